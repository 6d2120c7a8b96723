#include "app/shell/startup.h"

#include "app/shell/KVApp.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvResources.h"
#include "app/shell/KvStyle.h"
#include "app/shell/KvTrace.h"
#include "app/shell/hostroad.h"
#include "app/shell/standalone.h"

#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QSettings>
#include <QSysInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initStartupResources()
{
    static bool done = false;
    if (!done)
        Q_INIT_RESOURCE(startup);
    done = true;
}

namespace startup {
namespace {

bool unsetOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return !v || !*v;
}

QByteArray readResource(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool chooseHeadlessPlatform()
{
    if (!unsetOrEmpty("DISPLAY") || !unsetOrEmpty("WAYLAND_DISPLAY") || !unsetOrEmpty("QT_QPA_PLATFORM"))
        return false;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

void applyLook()
{
    // The core library is static: its resources register only when asked.
    KvResources::init();
    initStartupResources();
    QApplication::setStyle(new KvStyle);

    const QSettings settings;
    const int fontSize = settings.value(QStringLiteral("UserFontSize"), 9).toInt();
    int fontId = QFontDatabase::addApplicationFontFromData(readResource(QStringLiteral(":/fonts/OpenSans-Semibold.ttf")));
    // We ship no font of our own: the system's copy (Debian's fonts-open-sans) is the same face.
    if (fontId < 0)
        fontId = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf"));
    QFont font(fontId < 0 ? QStringLiteral("Lucida Sans Unicode") : QStringLiteral("Open Sans Semibold"), fontSize,
               QFont::Normal, false);
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);

    qApp->setStyleSheet(QString::fromLatin1(readResource(QStringLiteral(":/qss/kvstylesheet_mac.qss"))));
}

void setupApplication(KVApp& app)
{
    KvResources::init();
    KvAppIdentity::apply();
    app.setWindowIcon(QIcon(QStringLiteral(":/resources/myApp_icon.png")));
    applyLook();

    KvTrace* trace = KvTrace::Inst();
    trace->put("KQ-Main() Quorin - begin", QVariant(QDateTime::currentDateTime().toString(Qt::TextDate)));
    trace->put("Mac OSX Version", QVariant(QSysInfo::prettyProductName()));
    trace->put("KQ-Main() - load Translator", QVariant(QStringLiteral("begin")));
    auto* translator = new QTranslator(&app);
    translator->load(QStringLiteral("kvorvella_") + QLocale::system().name(), QStringLiteral(":/translations"));
    app.installTranslator(translator);
    trace->put("KQ-Main() - load Translator, end", QVariant(QLocale::system().name()));
}

const char* photoArgument(int argc, char** argv)
{
    if (argc >= 3)
        return argv[2];
    return argc == 2 ? argv[1] : nullptr;
}

int run(KVApp& app, int argc, char** argv, bool noDisplay)
{
    if (argc >= 2 && QLatin1String(argv[1]) == QLatin1String("--apply")) {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        standalone::ApplyRequest request;
        QString error;
        if (!standalone::parseApplyArgs(args, request, error)) {
            std::fprintf(stderr, "velmor-orvella: %s\n", error.toLocal8Bit().constData());
            delete KvTrace::Inst();
            return -1;
        }
        return standalone::runStandAloneRoad(app, request.photo, argv, &request, noDisplay);
    }
    if (argc >= 2)
        return standalone::runStandAloneRoad(app, QString::fromLocal8Bit(photoArgument(argc, argv)), argv, nullptr,
                                             noDisplay);
    return hostroad::runHostRoad(app, noDisplay);
}

} // namespace startup
