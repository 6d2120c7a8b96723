/*
 * Turns the command line into one of the program's roads and its exit value. readCommandLine comes
 * first and settles help, version and a malformed --apply line; quietenMessages and
 * chooseHeadlessPlatform follow while no application object exists, because Qt reads the handler
 * and the platform as it is built. setupApplication then gives the application its look and
 * language, and run picks the road. The CommandLine filled at the start tells the later steps
 * whether --apply was given. quietenMessages, the --apply message handler and run share one
 * message state, held in a function-local static.
 */
#include "app/shell/startup.h"

#include "app/exchange/TraceFile.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvResources.h"
#include "app/shell/KvStyle.h"
#include "app/shell/KvTrace.h"
#include "app/shell/ShellCodes.h"
#include "app/shell/errorline.h"
#include "app/shell/filenames.h"
#include "app/shell/hostroad.h"
#include "app/shell/standalone.h"
#include "app/view/controlsResources.h"
#include "engine/TPluginFactory.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initStartupResources()
{
    // The flag makes repeated calls harmless, since applyLook may run more than once in a process.
    static bool done = false;
    if (!done)
        Q_INIT_RESOURCE(startup);
    done = true;
}

namespace startup {
namespace {

const char kSynopsis[] =
    "Usage: velmor-orvella [PHOTO [-v]]\n"
    "       velmor-orvella --apply PHOTO [--preset FILE] [--set EFFECT/KEY=VALUE]... [--out FILE] [-v]\n";

// An unknown option or a malformed --apply line.
int usageError(const QString& what)
{
    std::fprintf(stderr, "velmor-orvella: %s\n%sTry 'velmor-orvella --help' for more.\n",
                 errorline::escaped(what).toLocal8Bit().constData(), kSynopsis);
    return kExitWrongCommandLine;
}

// The --apply road's messages: Qt's own during start-up never, the rest only
// when asked for (-v, KVTRACE); a fatal one always, as the run's one line.
struct ApplyMessages {
    QtMessageHandler qt = nullptr;  // Qt's handler, to pass messages on
    bool passOn = false;            // after start-up, when asked for
    QString lastDropped;            // names what a fatal message only hints at
};

ApplyMessages& applyMessages()
{
    // A Qt message handler is a plain function without a user pointer, so its state sits in this
    // static, built on first use.
    static ApplyMessages m;
    return m;
}

// Until run sets passOn, a message only replaces lastDropped; afterwards it goes on to the handler
// that was installed before. A fatal message takes neither way and ends the process here.
void applyRunMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    ApplyMessages& m = applyMessages();
    if (type == QtFatalMsg) {
        // Qt would abort without a word: the road's failure value instead.
        const QString why = text.simplified();
        // The last dropped message often holds the real cause, so it follows in brackets: a fatal
        // "A" after a dropped "B" is printed as "A (B)".
        errorline::print(m.lastDropped.isEmpty() ? why : why + QStringLiteral(" (") + m.lastDropped + ')');
        // _Exit runs no destructors and no atexit handlers, so half-built application state is not
        // torn down. 255 is the value the usage text gives for a failed run.
        std::_Exit(255);
    }
    if (!m.passOn)
        m.lastDropped = text;
    else if (m.qt)
        m.qt(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
}

// The window and host roads' messages when nobody asked for them: only a
// fatal one is printed (Qt aborts after it).
void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "velmor-orvella: %s\n", text.toLocal8Bit().constData());
}

bool isVerboseOption(const char* arg)
{
    return std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--verbose") == 0;
}

bool unsetOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return !v || !*v;
}

// A file that cannot be opened gives an empty array. applyLook counts on this: empty font data
// fails to register and leads to the fallback font, and an empty style sheet styles nothing.
QByteArray readResource(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString usageText()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString presets = PresetStore::defaultRoot();
    // On Linux this link points at the running binary, so the plug-in folder follows from where
    // the program lies and not from the working directory or argv[0].
    const QString exe = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    // The four values go in through a single arg call, which fills all places in one pass. Chained
    // calls would take a "%2" inside a path for another place to fill.
    return QString::fromLatin1(kSynopsis) + QStringLiteral(
        "\n"
        "Enhances a photograph (TIFF, PNG or JPEG, 8 or 16 bits a sample) with the\n"
        "effects found in the plug-in folder. Saves keep the file's format, depth and\n"
        "colour profile and replace the file only once the new one is complete.\n"
        "\n"
        "  (no arguments)          run as the plug-in's application (a photo editor\n"
        "                          starts it so)\n"
        "  PHOTO                   edit PHOTO in the window; OK saves it in place,\n"
        "                          CANCEL leaves it as it was\n"
        "  --apply PHOTO           render PHOTO without a window and save the result;\n"
        "                          writes no settings\n"
        "    --preset FILE         apply a stored preset file first\n"
        "    --set EFFECT/KEY=VALUE\n"
        "                          then set one slider (within its range) or switch one\n"
        "                          group on (1) or off (0), e.g.\n"
        "                          --set Adjust/SelectiveHueReds=0.5; may be repeated\n"
        "    --out FILE            save to FILE (same format as PHOTO) instead of over\n"
        "                          PHOTO\n"
        "  -v, --verbose           print the engine's trace on standard error (with\n"
        "                          PHOTO or --apply)\n"
        "  -h, --help              print this help and exit\n"
        "  --version               print the version and exit\n"
        "\n"
        "Exit status: 0 the result was saved; 2 the command line is wrong; 255 the\n"
        "photo could not be loaded, rendered or saved, or the window was cancelled.\n"
        "\n"
        "Files:\n"
        "  settings        %1/VelmorLabs/velmororvella.conf\n"
        "  presets         %2 (ORVELLA_PRESETS_DIR)\n"
        "  effect plug-ins %3\n"
        "Environment: KVTRACE (set, even empty) writes a trace to %4 and the\n"
        "engine's trace to standard error.\n")
        .arg(config, presets, TPluginFactory::pluginFolder(exe), QString::fromStdString(kvTraceFilePath()));
}

bool readCommandLine(int argc, char** argv, CommandLine& line, int& exitCode)
{
    // As the application object would, so names convert as they will later.
    std::setlocale(LC_ALL, "");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << filenames::fromBytes(argv[i]);
    // Asked before the --apply line is parsed, so help and version are answered even when the rest
    // of that line is wrong.
    const QString info = standalone::infoOption(args);
    exitCode = 0;
    if (info == QLatin1String("--version")) {
        std::printf("velmor-orvella (Velmor Orvella) %s\n", KvAppIdentity::kVersion);
        return true;
    }
    if (!info.isEmpty()) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return true;
    }
    line.apply = standalone::isApplyLine(args);
    QString error;
    // On a parse error the caller gets true with exit value 2 and must not go on with the
    // half-filled request.
    if (line.apply && !standalone::parseApplyArgs(args, line.request, error)) {
        exitCode = usageError(error);
        return true;
    }
    // Runs only off the --apply road, whose own -v is kept in the request instead.
    for (int i = 1; i < argc && !line.apply; ++i)
        line.verbose = line.verbose || isVerboseOption(argv[i]);
    return false;
}

int qtArgumentCount(int argc, const CommandLine& line)
{
    return line.apply ? 1 : argc;
}

void quietenMessages(int argc, const CommandLine& line)
{
    if (line.apply) {
        applyMessages().qt = qInstallMessageHandler(applyRunMessage);
        return;
    }
    // Without arguments there is no -v to look for, so the environment decides: ORVELLA_VERBOSE=1
    // keeps the messages, an empty ORVELLA_VERBOSE does not. KVTRACE counts as soon as it exists,
    // even empty.
    const bool asked = argc < 2 ? !unsetOrEmpty("ORVELLA_VERBOSE") : line.verbose;
    if (!asked && !std::getenv("KVTRACE"))
        qInstallMessageHandler(dropMessage);
}

bool chooseHeadlessPlatform()
{
    if (!unsetOrEmpty("DISPLAY") || !unsetOrEmpty("WAYLAND_DISPLAY") || !unsetOrEmpty("QT_QPA_PLATFORM"))
        return false;
    // The last argument lets setenv replace a present value. A QT_QPA_PLATFORM that is set but
    // empty passes the test above and would otherwise stay empty.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

void applyLook()
{
    // The core library is static: its resources register only when asked.
    KvResources::init();
    initStartupResources();
    // The application sheet's check-box tick is a controls picture.
    initControlsResources();
    // QApplication takes ownership of the style object.
    QApplication::setStyle(new KvStyle);

    const QSettings settings;
    const int fontSize = settings.value(QStringLiteral("UserFontSize"), 9).toInt();
    // Both font calls return -1 on failure, so the choice falls from the resource to the system
    // file and at last to a family name that Qt has to match.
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
    // The window icon is a resource path and is set before applyLook makes its own registrations,
    // so this call cannot be left to applyLook.
    KvResources::init();
    KvAppIdentity::apply();
    app.setWindowIcon(QIcon(QStringLiteral(":/resources/myApp_icon.png")));
    applyLook();

    KvTrace* trace = KvTrace::Inst();
    trace->put("KQ-Main() Quorin - begin", QVariant(QDateTime::currentDateTime().toString(Qt::TextDate)));
    trace->put("Mac OSX Version", QVariant(QSysInfo::prettyProductName()));
    trace->put("KQ-Main() - load Translator", QVariant(QStringLiteral("begin")));
    auto* translator = new QTranslator(&app);
    // For the locale de_DE the search begins with kvorvella_de_DE, and QTranslator then shortens
    // the name, so kvorvella_de serves too. If nothing matches, the texts stay as written in the
    // source.
    translator->load(QStringLiteral("kvorvella_") + QLocale::system().name(), QStringLiteral(":/translations"));
    app.installTranslator(translator);
    trace->put("KQ-Main() - load Translator, end", QVariant(QLocale::system().name()));
}

const char* photoArgument(int argc, char** argv)
{
    // The count includes the program name: "a.tif" alone makes 2 and gives argv[1], "a.tif b.tif"
    // makes 3 and gives b.tif.
    if (argc >= 3)
        return argv[2];
    return argc == 2 ? argv[1] : nullptr;
}

int run(KVApp& app, int argc, char** argv, const CommandLine& line, bool noDisplay)
{
    if (line.apply) {
        // The application object is built by now, so messages from here on belong to the render
        // and may pass when asked for.
        applyMessages().passOn = line.request.verbose || std::getenv("KVTRACE");
        return standalone::runApplyRoad(line.request, argv);
    }
    // Qt took its own options when the application object was built.
    std::vector<char*> args{argv[0]};
    // The verbose options go before anything is counted. "photo.tif -v" leaves two entries and
    // photoArgument gives photo.tif; with the raw line it would give "-v".
    for (int i = 1; i < argc; ++i)
        if (!isVerboseOption(argv[i]))
            args.push_back(argv[i]);
    // Starts behind the program name. A lone "-" is not taken for an option and goes on as a photo
    // name.
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i][0] == '-' && args[i][1] != 0) {
            delete KvTrace::Inst();
            return usageError(QStringLiteral("unknown option ") + filenames::fromBytes(args[i]));
        }
    if (line.verbose && args.size() < 2) {
        delete KvTrace::Inst();
        return usageError(QStringLiteral("-v needs a photo (or --apply)"));
    }
    const int count = static_cast<int>(args.size());
    if (count >= 2)
        return standalone::runWindowRoad(app, filenames::fromBytes(photoArgument(count, args.data())), argv,
                                         noDisplay);
    return hostroad::runHostRoad(app, noDisplay);
}

} // namespace startup
