#pragma once
// Makes effects and filters by type name from the plug-ins of the "filters"
// folder, scanned once at construction. Plug-in libraries stay loaded for
// the life of the process and their root objects are shared by every
// factory, so what a factory made outlives it.
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class TFx;
class TFilter;
class TFxPluginIF;
class TFilterPluginIF;
class QScriptProgram;

class TPluginFactory : public QObject {
    Q_OBJECT
public:
    explicit TPluginFactory(QObject* parent);
    ~TPluginFactory() override;

    QStringList tfxs() const;
    QStringList filters() const;
    TFx* createTFx(const QString& type, const QString& accKey, QObject* parent);
    TFilter* createTFilter(const QString& type, const QString& accKey, QObject* parent);

    static TPluginFactory* findFactory(QObject* o);
    // "filters" beside the executable in exeDir, or beside its application
    // bundle when exeDir is the bundle's "MacOS" folder.
    static QString pluginFolder(const QString& exeDir);

private:
    void scan(const QString& folder);
    void loadLibrary(const QString& path);
    void addScript(const QString& path);

    QMap<QString, TFxPluginIF*> m_tfxPlugins;
    QMap<QString, TFilterPluginIF*> m_filterPlugins;
    QMap<QString, QScriptProgram*> m_scripts;
};
