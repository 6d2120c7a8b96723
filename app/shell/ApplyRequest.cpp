/*
 * Turns the arguments of an --apply run into an ApplyRequest, checks the files it names, and
 * prepares preset text. isApplyLine and infoOption scan the arguments without judging them, while
 * parseApplyArgs reads them strictly and stops at the first error. All three use takesValue to
 * tell options from their values, so they agree on what each argument is. checkApplyFiles works on
 * a parsed request, and presetFileText reads a preset file and passes its bytes to
 * presetExchangeText. Functions that can fail return false and put the reason in error, except
 * splitSet, which leaves the wording to its caller.
 */
#include "app/shell/ApplyRequest.h"

#include "app/fileguard/fileguard.h"
#include "app/presets/PresetReader.h"
#include "app/presets/PresetStore.h"
#include "app/shell/filenames.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace standalone {
namespace {

bool isVerbose(const QString& arg)
{
    return arg == QLatin1String("-v") || arg == QLatin1String("--verbose");
}

// Calls `use` with each argument that is not an option's value, in order,
// until it answers true; whether it did.
template <typename Use>
bool anyArgument(const QStringList& args, Use use)
{
    for (int i = 0; i < args.size(); ++i) {
        if (use(args.at(i)))
            return true;
        // The option itself has been offered to `use`, but its value is skipped: in "--out --help"
        // the "--help" is never seen as an option.
        if (takesValue(args.at(i)))
            ++i;
    }
    return false;
}

// One option's value into the request; false with the reason when the
// value is empty, repeated where one is allowed, or not of its form.
bool takeValue(const QString& option, const QString& value, ApplyRequest& request, QString& error)
{
    // Refusing empty values here lets an empty field mean "not given yet", which the repeat check
    // below relies on.
    if (value.isEmpty()) {
        error = QStringLiteral("%1 has an empty value").arg(option);
        return false;
    }
    // splitSet serves only as a check here; the whole text is stored, and repeated --set options
    // add up in the order given.
    if (option == QLatin1String("--set")) {
        QString effect, key, number;
        if (!splitSet(value, effect, key, number)) {
            error = QStringLiteral("--set %1: expected EFFECT/KEY=VALUE").arg(value);
            return false;
        }
        request.sets.append(value);
        return true;
    }
    // Any option other than --set and --out is taken as --preset, so a new option added to
    // takesValue needs its own branch above.
    QString& field = option == QLatin1String("--out") ? request.out : request.preset;
    if (!field.isEmpty()) {
        error = QStringLiteral("%1 given twice").arg(option);
        return false;
    }
    field = value;
    return true;
}

// The image-file library saves in the format the photo was read in, so the
// output must carry the photo's kind of name.
QString formatOf(const QString& path)
{
    // Lower-casing and the two aliases make "A.TIFF" and "b.tif" count as the same format; other
    // suffixes are compared as they are.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("tiff"))
        return QStringLiteral("tif");
    if (suffix == QLatin1String("jpeg"))
        return QStringLiteral("jpg");
    return suffix;
}

} // namespace

bool takesValue(const QString& arg)
{
    return arg == QLatin1String("--preset") || arg == QLatin1String("--set") || arg == QLatin1String("--out");
}

bool isApplyLine(const QStringList& args)
{
    return anyArgument(args, [](const QString& a) { return a == QLatin1String("--apply"); });
}

QString infoOption(const QStringList& args)
{
    QString found;
    anyArgument(args, [&found](const QString& a) {
        if (a == QLatin1String("-h") || a == QLatin1String("--help") || a == QLatin1String("--version"))
            found = a;
        return !found.isEmpty();
    });
    return found;
}

bool parseApplyArgs(const QStringList& args, ApplyRequest& request, QString& error)
{
    // Starts from a fresh request, so nothing is left from an earlier call; after a failure it
    // holds what was read up to the error.
    request = ApplyRequest();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--apply")) {
            continue;
        } else if (isVerbose(a)) {
            request.verbose = true;
        } else if (takesValue(a)) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            // ++i consumes the value before the loop can classify it, so a value may begin with a
            // dash.
            if (!takeValue(a, args.at(++i), request, error))
                return false;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            error = QStringLiteral("unknown option ") + a;
            return false;
        } else if (a.isEmpty()) {
            error = QStringLiteral("the photo's name is empty");
            // An empty name must be refused, because an empty request.photo stands for no photo
            // seen so far.
            return false;
        } else if (!request.photo.isEmpty()) {
            error = QStringLiteral("more than one photo: ") + a;
            return false;
        } else {
            // A lone "-" also arrives here as a name, since the option test asks for more than one
            // character.
            request.photo = a;
        }
    }
    if (request.photo.isEmpty()) {
        error = QStringLiteral("--apply needs a photo");
        return false;
    }
    return true;
}

bool splitSet(const QString& set, QString& effect, QString& key, QString& value)
{
    const int slash = set.indexOf(QLatin1Char('/')), eq = set.indexOf(QLatin1Char('='));
    // The three tests demand a non-empty effect, key and value, and also catch a separator that is
    // absent (-1). "hsl/red=5" has slash 3 and eq 7, giving "hsl", "red" and "5". The first "="
    // ends the key, so "a/b=c=d" has the value "c=d". The outputs are untouched on failure.
    if (slash < 1 || eq < slash + 2 || eq == set.size() - 1)
        return false;
    effect = set.left(slash);
    key = set.mid(slash + 1, eq - slash - 1);
    value = set.mid(eq + 1);
    return true;
}

bool checkApplyFiles(const ApplyRequest& request, QString& error)
{
    // A zero Reason means no problem, so the body runs only when there is something to report.
    if (const fileguard::Reason why = fileguard::inputProblem(filenames::toBytes(request.photo).constData())) {
        error = QStringLiteral("the photo %1 %2").arg(request.photo, QLatin1String(fileguard::text(why)));
        return false;
    }
    const QString target = request.out.isEmpty() ? request.photo : request.out;
    // The save replaces what a link points at.
    const QByteArray name = filenames::toBytes(target);
    char real[PATH_MAX];
    // realpath fails for a target that does not exist yet; the name is then checked as given.
    const char* resolved = realpath(name.constData(), real) ? real : name.constData();
    if (const fileguard::Reason why = fileguard::saveProblem(resolved)) {
        error = QStringLiteral("cannot save the result: %1 %2").arg(target, QLatin1String(fileguard::text(why)));
        return false;
    }
    // Can differ only when --out was given, since otherwise the target is the photo itself; hence
    // the message names request.out.
    if (formatOf(target) != formatOf(request.photo)) {
        error = QStringLiteral("--out %1: the result is saved in the photo's own format (.%2)")
                    .arg(request.out, QFileInfo(request.photo).suffix());
        return false;
    }
    return true;
}

bool presetFileText(const QString& path, QString& text, QString& error)
{
    // Opened once, without waiting on a FIFO swapped in for the file.
    const fileguard::Opened in = fileguard::openInput(filenames::toBytes(path).constData());
    // Once open succeeds, AutoCloseHandle makes this object close the descriptor; when open fails,
    // the branch below closes it.
    QFile file;
    QByteArray bytes;
    QString why;
    // Each failing branch sets why and falls through to the shared message at the end; the
    // system's error text is used only for an unreadable file with an error number.
    if (!in.ok()) {
        why = in.why == fileguard::Unreadable && in.err ? QString::fromLocal8Bit(std::strerror(in.err))
                                                         : QStringLiteral("it ") + QLatin1String(fileguard::text(in.why));
    } else if (!file.open(in.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(in.fd);
        why = file.errorString();
    } else if (PresetStore::readCapped(file, PresetReader::kMaxFileBytes, bytes, why)) {
        if (presetExchangeText(bytes, text, error))
            return true;
        // The two-argument arg fills both places in one pass, so a "%2" inside the path is not
        // taken for a marker.
        error = QStringLiteral("the preset %1: %2").arg(path, error);
        return false;
    }
    error = QStringLiteral("cannot read the preset %1: %2").arg(path, why);
    return false;
}

bool presetExchangeText(const QByteArray& document, QString& text, QString& error)
{
    text = QString::fromUtf8(document);
    // The reader parses the decoded string, not the bytes, so that its character offset can serve
    // as an index into text.
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement ||
            !reader.name().startsWith(QLatin1String("VelmorOrvella")))
            continue;
        if (reader.attributes().hasAttribute(QLatin1String("FILTER")))
            return true;
        // Insert before the start tag's closing ">" (or "/>").
        int at = static_cast<int>(reader.characterOffset()) - 1;
        // After a start tag the offset lies just past its ">", so at should point to that
        // character; the insertion is refused when it does not.
        if (at < 1 || at > text.size() - 1 || text.at(at) != QLatin1Char('>')) {
            error = QStringLiteral("cannot place the FILTER attribute");
            return false;
        }
        // For "<VelmorOrvella/>" the offset is 16 and at is 15; stepping back over the slash to 14
        // gives <VelmorOrvella FILTER="11"/>.
        if (text.at(at - 1) == QLatin1Char('/'))
            --at;
        text.insert(at, QStringLiteral(" FILTER=\"11\""));
        return true;
    }
    // Reached when the document ends or stops parsing before a matching element; a parse error
    // takes precedence in the message.
    error = reader.hasError() ? reader.errorString() : QStringLiteral("no VelmorOrvella element");
    return false;
}

} // namespace standalone
