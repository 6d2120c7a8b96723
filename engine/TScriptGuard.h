#pragma once
// The base of every graph object a script reaches (filters, ports). Scripts
// see an object's signals as callable functions; QObject's own ones must not
// be: a script emitting destroyed() makes the script engine drop its record
// of a live object and crash. These slots of the same names and signatures
// come first in the script's lookup, so a call reaches them and ends in a
// script error; QObject's signals themselves are untouched for C++ code.
#include <QObject>
#include <QScriptable>

class TScriptGuard : public QObject, protected QScriptable {
    Q_OBJECT
public:
    explicit TScriptGuard(QObject* parent = nullptr) : QObject(parent) {}

public slots:
    void destroyed(QObject* object = nullptr);
    void objectNameChanged(const QString& name);
};
