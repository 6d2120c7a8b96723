#pragma once
// The base of every graph object a script reaches (filters, ports). Scripts
// see an object's signals, slots and properties; what QObject itself offers
// there must not be usable: a script emitting destroyed() makes the script
// engine drop its record of a live object and crash, and deleteLater or a
// new objectName (a key of the graph) pull an object from under the filter
// that holds it. These members of the same names and signatures come first
// in the script's lookup, so a use from a script, called or connected, ends
// in a script error; from C++ they do what QObject's own do.
#include <QObject>
#include <QScriptable>

class TScriptGuard : public QObject, protected QScriptable {
    Q_OBJECT
    Q_PROPERTY(QString objectName READ objectName WRITE renameFromProperty)
public:
    explicit TScriptGuard(QObject* parent = nullptr) : QObject(parent) {}

    // Connections to this object's signals, all of them together.
    int signalConnections() const;

public slots:
    void destroyed(QObject* object = nullptr);
    void objectNameChanged(const QString& name);
    void deleteLater();

private:
    void renameFromProperty(const QString& name);
};
