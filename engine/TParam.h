#pragma once
// One adjustable value of an effect. Parameters form a QObject tree below
// their effect; the key is the object name. Each owns a change stamp that
// stamping kinds renew on every stored change.
#include <QObject>
#include <QString>

class TUid;

class TParam : public QObject {
    Q_OBJECT
public:
    TParam(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type);
    ~TParam() override;

    TUid* uid() const { return m_uid_p; }

public slots:
    virtual int numPresets() const = 0;
    virtual void applyPreset(int i) = 0;
    virtual bool bDefault() const = 0;
    virtual void reset();

    QString key() const { return objectName(); }
    const QString& name() const { return m_name; }
    const QString& desc() const { return m_desc; }
    const QString& type() const { return m_type; }

protected:
    TUid* m_uid_p;
    QString m_name;
    QString m_desc;
    QString m_type;
};
