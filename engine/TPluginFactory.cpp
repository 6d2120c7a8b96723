/*
 * Finds filters and effects in a folder beside the program and creates them by type name. The
 * constructor scans that folder once, sorting what it finds into three maps: script programs,
 * effect plugins and filter plugins. The create methods then only look up these maps, and an
 * unknown type gives null. Script programs belong to the factory, while plugin objects stay with
 * their loaded libraries.
 */
#include "engine/TPluginFactory.h"

#include "engine/TFilterPluginIF.h"
#include "engine/TFilterScript.h"
#include "engine/TFxPluginIF.h"
#include "engine/trace.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QScriptProgram>

namespace {

// The running executable's folder, also before (or without) an application
// object, as in tests and command-line tools.
QString executableDir()
{
    // applicationDirPath needs an application object, so it is asked only when there is one.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#ifdef Q_OS_LINUX
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
#else
    return QString();
#endif
}

bool endsWith(const QString& name, const char* suffix)
{
    return name.right(static_cast<int>(qstrlen(suffix))).toLower() == QLatin1String(suffix);
}

bool isLibrary(const QString& name)
{
    return endsWith(name, ".dll") || endsWith(name, ".dylib") || endsWith(name, ".so");
}

} // namespace

TPluginFactory::TPluginFactory(QObject* parent)
    : QObject(parent)
{
    const QString dir = executableDir();
    if (!dir.isEmpty())
        scan(pluginFolder(dir));
    qDebug() << "TPluginFactory::TPluginFactory found: ";
    qDebug() << "    script: " << m_scripts;
    qDebug() << "    tfx: " << m_tfxPlugins;
    qDebug() << "    filter: " << m_filterPlugins;
}

TPluginFactory::~TPluginFactory()
{
    // Only the scripts were allocated here; the plugin maps hold pointers to library root objects,
    // and one plugin may appear under several names.
    qDeleteAll(m_scripts);
    m_scripts.clear();
    m_tfxPlugins.clear();
    m_filterPlugins.clear();
}

QString TPluginFactory::pluginFolder(const QString& exeDir)
{
    QString base = QDir::cleanPath(exeDir);
    // In a Mac bundle the filters lie beside the bundle: /Apps/X.app/Contents/MacOS goes up three
    // levels to /Apps, giving /Apps/filters.
    if (QFileInfo(base).fileName() == QLatin1String("MacOS"))
        base = QDir::cleanPath(base + QStringLiteral("/../../.."));
    return QDir(base).filePath(QStringLiteral("filters"));
}

void TPluginFactory::scan(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    // The order matters: when two files offer the same type within one map, the later one by name
    // replaces the earlier.
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files) {
        const QString name = f.fileName();
        if (endsWith(name, ".js"))
            addScript(f.absoluteFilePath());
        else if (isLibrary(name))
            loadLibrary(f.absoluteFilePath());
    }
}

void TPluginFactory::addScript(const QString& path)
{
    // Scripts are outside input: a file too big to be a filter script is
    // not read at all.
    static const qint64 kMaxScriptBytes = 1 << 20;
    QFile file(path);
    if (file.size() > kMaxScriptBytes) {
        FX_TRACE("skipped: too large").quote() << path << file.size();
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // The script text ends at the first zero byte; a file that starts with one is left out as
    // empty.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // An empty text still makes a program that is not null: test the text.
    if (bytes.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    // Drops the three characters of ".js", so Blur.js gives the type Blur.
    const QString type = name.left(name.size() - 3);
    // The suffix test ignores case, so Blur.js and Blur.JS can both arrive as Blur; the old
    // program is freed before insert overwrites its pointer.
    delete m_scripts.value(type, nullptr);
    // Latin-1 maps each byte to one character, so a non-ASCII letter saved as UTF-8 arrives as
    // several characters.
    m_scripts.insert(type, new QScriptProgram(QString::fromLatin1(bytes), name, 1));
}

void TPluginFactory::loadLibrary(const QString& path)
{
    // Destroying the loader leaves the library loaded: its root object stays
    // valid for the process.
    QPluginLoader loader(path);
    QObject* root = loader.instance();
    if (!root)
        return;
    // The filter interface is tried first; a root object offering both is registered for filters
    // only.
    if (TFilterPluginIF* fp = qobject_cast<TFilterPluginIF*>(root)) {
        for (const QString& name : fp->filters()) {
            m_filterPlugins.insert(name, fp);
            qDebug() << "  fitler - " << name;
        }
    } else if (TFxPluginIF* tp = qobject_cast<TFxPluginIF*>(root)) {
        for (const QString& name : tp->tfxs()) {
            m_tfxPlugins.insert(name, tp);
            qDebug() << "  tfx - " << name;
        }
    }
}

QStringList TPluginFactory::tfxs() const
{
    return m_tfxPlugins.keys();
}

QStringList TPluginFactory::filters() const
{
    // A type present both as plugin and as script is listed twice.
    return m_filterPlugins.keys() + m_scripts.keys();
}

TFx* TPluginFactory::createTFx(const QString& type, const QString& accKey, QObject* parent)
{
    qDebug() << "TPluginFactory::createTFx " << type << accKey << tfxs();
    TFxPluginIF* plugin = m_tfxPlugins.value(type, nullptr);
    return plugin ? plugin->create(type, accKey, parent) : nullptr;
}

TFilter* TPluginFactory::createTFilter(const QString& type, const QString& accKey, QObject* parent)
{
    qDebug() << "TPluginFactory::createTFilter " << type << accKey << filters();
    // Plugins come before scripts, so a script of the same type is not reached, even when the
    // plugin returns null.
    if (TFilterPluginIF* plugin = m_filterPlugins.value(type, nullptr))
        return plugin->create(type, accKey, parent);
    // A script filter is made only with a parent. It uses the program stored here, which the
    // factory deletes at its end.
    if (QScriptProgram* program = m_scripts.value(type, nullptr))
        return parent ? new TFilterScript(program, accKey, parent) : nullptr;
    return nullptr;
}

TPluginFactory* TPluginFactory::findFactory(QObject* o)
{
    // A checked cast: an object that is no factory gives null.
    return qobject_cast<TPluginFactory*>(o);
}
