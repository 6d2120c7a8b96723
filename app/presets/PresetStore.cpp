/*
 * Keeps presets as files in collection folders under one root and carries out the changes to them.
 * Names become paths through collectionDir, fileNameFor and safeTarget, which compare resolved
 * folders with m_root; an empty path means refused. Reading goes through openRegular and
 * readCapped, rewriting through QSaveFile or PresetWriter, and failures mostly end in fail, which
 * keeps the text in m_error. Create the root with ensureBuiltInCollections before constructing a
 * store, since m_root is resolved once. Ask existingPreset before writePreset, which replaces a
 * preset without asking.
 */
#include "app/presets/PresetStore.h"
#include "app/fileguard/fileguard.h"

#include "app/presets/PresetItem.h"
#include "app/presets/PresetReader.h"
#include "app/presets/PresetWriter.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/ioreason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFavorites = QStringLiteral("Favorites");
const QString kSnapshots = QStringLiteral("Snapshots");

// Cuts text to at most maxBytes of UTF-8 without splitting a character.
QString cutToBytes(const QString& text, int maxBytes)
{
    // A character counts only if it fits whole: with 199 of 200 bytes used, a two-byte "é" stops
    // the loop and the result stays at 199 bytes.
    QString out;
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        int len = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            len = 2;
        const int need = text.mid(i, len).toUtf8().size();
        if (bytes + need > maxBytes)
            break;
        bytes += need;
        out += text.mid(i, len);
        i += len - 1;
    }
    return out;
}

bool hasControl(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// Leaving out QDir::Hidden skips dot files; QDir::System adds FIFOs, sockets and broken links, so
// removing a collection clears those too.
QStringList visibleFiles(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::System, QDir::Unsorted);
}

// Replaces or adds the two rating attributes inside the start tag
// text[from, to); the tag is known to be well formed.
bool patchRatings(QString& text, int from, int to, int myRating, int sharedRating)
{
    // Offsets of an attribute's value between its quotes; begin stays -1 while the attribute has
    // not been found.
    struct Span {
        int begin = -1, end = -1;
    } spans[2];
    const QString names[2] = {QStringLiteral("MyRating"), QStringLiteral("SharedRating")};
    int i = from + 1;
    while (i < to && !text.at(i).isSpace() && text.at(i) != QLatin1Char('>') && text.at(i) != QLatin1Char('/'))
        ++i;
    int tagEnd = to - 1;  // the closing '>' or "/>"
    if (tagEnd > from && text.at(tagEnd - 1) == QLatin1Char('/'))
        --tagEnd;
    while (i < tagEnd) {
        while (i < tagEnd && text.at(i).isSpace())
            ++i;
        const int nameStart = i;
        while (i < tagEnd && !text.at(i).isSpace() && text.at(i) != QLatin1Char('='))
            ++i;
        const QString name = text.mid(nameStart, i - nameStart);
        while (i < tagEnd && text.at(i) != QLatin1Char('"') && text.at(i) != QLatin1Char('\''))
            ++i;
        if (i >= tagEnd)
            break;
        const QChar quote = text.at(i++);
        const int valueStart = i;
        while (i < tagEnd && text.at(i) != quote)
            ++i;
        if (i >= tagEnd)
            return false;
        for (int k = 0; k < 2; ++k)
            if (name == names[k] && spans[k].begin < 0)
                spans[k] = {valueStart, i};
        ++i;
    }
    // An absent attribute is appended: a tag holding only MyRating="3", patched with 1 and 2,
    // gains SharedRating="2" before its closing bracket and then has the 3 replaced by 1.
    const int values[2] = {myRating, sharedRating};
    QString added;
    for (int k = 0; k < 2; ++k)
        if (spans[k].begin < 0)
            added += QStringLiteral(" %1=\"%2\"").arg(names[k]).arg(values[k]);
    // Inserting behind the last attribute shifts none of the recorded spans.
    text.insert(tagEnd, added);
    // Later spans first, so earlier offsets stay valid.
    const int order[2] = {spans[0].begin > spans[1].begin ? 0 : 1, spans[0].begin > spans[1].begin ? 1 : 0};
    for (int k : order)
        if (spans[k].begin >= 0)
            text.replace(spans[k].begin, spans[k].end - spans[k].begin, QString::number(values[k]));
    return true;
}

} // namespace

// --- rules ---------------------------------------------------------------------

QString PresetStore::defaultRoot()
{
    // The environment variable wins when it is set and not empty. A folder that does not exist has
    // no canonical path, so the cleaned absolute path stands in for it.
    QString root = qEnvironmentVariable("ORVELLA_PRESETS_DIR");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/VelmorLabs/velmororvella/Presets");
    const QString canonical = QFileInfo(root).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(root).absolutePath()) : canonical;
}

const QStringList& PresetStore::builtInCollections()
{
    // Built on the first call from copies of the two constants above, which must therefore be
    // constructed by then.
    static const QStringList names = {QStringLiteral("Wedding"),     QStringLiteral("Portrait"),
                                      QStringLiteral("Macro"),       QStringLiteral("Landscape"),
                                      QStringLiteral("General"),     QStringLiteral("Fashion"),
                                      QStringLiteral("Documentary"), QStringLiteral("Architecture"),
                                      kSnapshots,                    kFavorites};
    return names;
}

bool PresetStore::ensureBuiltInCollections(const QString& root)
{
    QDir dir(root);
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    bool ok = true;
    // mkpath comes before ok in the condition, so one failure does not stop the remaining folders
    // from being tried; a folder that exists counts as success.
    for (const QString& name : builtInCollections())
        ok = dir.mkpath(name) && ok;
    return ok;
}

// Different names can share a file: "A B" and "A_B" both give "A_B.vmp". The prefix goes on before
// the cut and the suffix after it, so a file name takes at most 204 bytes.
QString PresetStore::fileNameFor(const QString& presetName)
{
    QString name = presetName.split(QLatin1Char(' '), Qt::KeepEmptyParts).join(QLatin1Char('_'));
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return cutToBytes(name, kMaxNameBytes) + QStringLiteral(".vmp");
}

// Stricter than collectionDir: a folder already on disk with, say, a colon in its name can be
// opened, though neither addCollection nor renameCollection would give it that name.
bool PresetStore::isAcceptableCollectionName(const QString& name)
{
    static const QString illegal = QStringLiteral("/?<>\\:*|\"^");
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || hasControl(name) ||
        name.toUtf8().size() > kMaxNameBytes)
        return false;
    for (QChar c : name)
        if (illegal.contains(c))
            return false;
    return true;
}

// Counts up to 9 get a zero in front, which keeps the names in number order through 99.
QString PresetStore::snapshotName(int count)
{
    return QObject::tr("Snapshot") + QLatin1Char(' ') + (count <= 9 ? QStringLiteral("0") : QString()) +
           QString::number(count);
}

void PresetStore::showBox(const QString& text)
{
    if (!KvRunMode::userPresent()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox box;
    box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool PresetStore::openRegular(QFile& file, const QString& path, QString& why, QIODevice::OpenMode mode)
{
    const fileguard::Opened in = fileguard::openInput(QFile::encodeName(path).constData());
    if (!in.ok()) {
        why = in.err ? QString::fromLocal8Bit(std::strerror(in.err)) : QStringLiteral("not a regular file");
        return false;
    }
    // From here the descriptor has to be closed: file does so after a successful open, this method
    // when that open fails.
    const int fd = in.fd;
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = file.errorString();
        return false;
    }
    return true;
}

bool PresetStore::readCapped(QFile& file, qint64 maxBytes, QByteArray& bytes, QString& why)
{
    // One byte more than allowed is requested: a file of exactly maxBytes passes, and the extra
    // byte alone shows that there is more, without relying on the reported size.
    bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return false;
    }
    if (bytes.size() > maxBytes) {
        bytes.clear();
        why = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    }
    return true;
}

QString PresetStore::foreignFileText()
{
    return QStringLiteral("a file that is not a regular preset file already has this name");
}

// --- paths ---------------------------------------------------------------------

PresetStore::PresetStore(const QString& root)
{
    // For a root that does not exist yet the unresolved path is kept; should it lead through a
    // link, later canonical paths would not begin with it and underRoot would refuse them.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    m_root = canonical.isEmpty() ? QDir::cleanPath(QDir(root).absolutePath()) : canonical;
}

bool PresetStore::fail(const QString& text) const
{
    m_error = text;
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return false;
}

bool PresetStore::underRoot(const QString& canonicalPath) const
{
    // The added slash keeps a sibling such as "/data/Presets2" from passing for a path under
    // "/data/Presets". The root itself does not pass either, nor does an empty path, which is what
    // an unresolvable one gives.
    return !canonicalPath.isEmpty() && canonicalPath.startsWith(m_root + QLatin1Char('/')) &&
           canonicalPath.size() > m_root.size() + 1;
}

// Only the folder has to exist, so a file about to be created can pass. That folder must lie
// strictly below the root, which refuses files placed directly in it. A dangling link resolves to
// nothing and is refused.
bool PresetStore::safeTarget(const QString& path) const
{
    const QFileInfo info(path);
    if (!underRoot(QFileInfo(info.absolutePath()).canonicalFilePath()))
        return false;
    // A link would be written through: where it leads must be ours too.
    if (info.isSymLink())
        return underRoot(info.canonicalFilePath());
    return true;
}

QString PresetStore::collectionDir(const QString& collection) const
{
    // Without a slash or a leading dot the name is a single folder entry, so "../x" and ".." are
    // stopped before the disk is touched. A linked folder is accepted as long as it resolves under
    // the root.
    if (collection.isEmpty() || collection.contains(QLatin1Char('/')) || collection.startsWith(QLatin1Char('.')) ||
        hasControl(collection))
        return QString();
    const QString path = m_root + QLatin1Char('/') + collection;
    const QFileInfo info(path);
    if (!info.isDir() || !underRoot(info.canonicalFilePath()))
        return QString();
    return path;
}

QString PresetStore::presetPath(const QString& collection, const QString& presetName) const
{
    const QString dir = collectionDir(collection);
    if (dir.isEmpty())
        return QString();
    const QString path = dir + QLatin1Char('/') + fileNameFor(presetName);
    return safeTarget(path) ? path : QString();
}

// --- collections -----------------------------------------------------------------

QStringList PresetStore::collections() const
{
    QStringList names;
    const QStringList all = QDir(m_root).entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : all)
        if (name != kFavorites && name != kSnapshots && !collectionDir(name).isEmpty())
            names << name;
    // Both are listed even when their folders are missing; collectionDir then gives an empty path
    // for them, and writePreset creates the folder when it is first needed.
    names << kFavorites << kSnapshots;
    return names;
}

QStringList PresetStore::presetFiles(const QString& collection) const
{
    const QString dir = collectionDir(collection);
    if (dir.isEmpty())
        return QStringList();
    QDir folder(dir);
    folder.setNameFilters({QStringLiteral("*.vmp")});
    folder.setFilter(QDir::Files);
    return folder.entryList();
}

PresetItem* PresetStore::loadPresetFile(const QString& collection, const QString& fileName,
                                        const QString& productTag, MyMainWindow* window, int& count) const
{
    count = 0;
    const QString dir = collectionDir(collection);
    const QString path = dir + QLatin1Char('/') + fileName;
    if (dir.isEmpty() || fileName.contains(QLatin1Char('/')) || !safeTarget(path))
        return nullptr;
    PresetReader reader(productTag, nullptr, window);
    count = reader.readFile(path);
    if (count == 0)
        return nullptr;
    // A count above 0 guarantees a current record. Calling currentPreset passes ownership on;
    // otherwise the reader's destructor would delete the record on return.
    PresetItem* item = reader.currentPreset();
    item->m_collection = collection;
    return item;
}

bool PresetStore::addCollection(const QString& name)
{
    if (!isAcceptableCollectionName(name))
        return fail(QStringLiteral("Error: Cannot create collection %1: not a collection name").arg(name));
    const QString path = m_root + QLatin1Char('/') + name;
    if (QFileInfo::exists(path) || !QDir(m_root).mkdir(name))
        return fail(QStringLiteral("Error: Cannot create collection %1").arg(path));
    return true;
}

// Built-in collections keep their names. Only the folder is renamed: records loaded earlier still
// carry the old m_filePath and m_collection.
bool PresetStore::renameCollection(const QString& from, const QString& to)
{
    const QString dir = collectionDir(from);
    if (dir.isEmpty() || builtInCollections().contains(from) || !isAcceptableCollectionName(to))
        return fail(QStringLiteral("Error: Cannot rename collection %1 to %2").arg(from, to));
    const QString target = m_root + QLatin1Char('/') + to;
    if (QFileInfo::exists(target) || !QDir(m_root).rename(from, to))
        return fail(QStringLiteral("Error: Cannot rename collection %1 to %2").arg(dir, target));
    return true;
}

bool PresetStore::hasVisibleFiles(const QString& collection) const
{
    const QString dir = collectionDir(collection);
    return !dir.isEmpty() && !visibleFiles(dir).isEmpty();
}

bool PresetStore::removeCollection(const QString& collection)
{
    // Through a linked folder the loop below would delete files that live elsewhere, so a link is
    // refused.
    const QString dir = collectionDir(collection);
    if (dir.isEmpty() || builtInCollections().contains(collection) || QFileInfo(dir).isSymLink())
        return fail(QStringLiteral("Error: Cannot remove collection %1").arg(collection));
    bool ok = true;
    // A file that cannot be removed does not stop the others from being removed, so a false result
    // may leave the collection partly emptied.
    for (const QString& name : visibleFiles(dir))
        ok = QFile::remove(dir + QLatin1Char('/') + name) && ok;
    if (!ok)
        return fail(QStringLiteral("Error: Cannot remove every file of %1").arg(dir));
    // Hidden files or sub-folders keep the folder, and with it the collection.
    if (::rmdir(QFile::encodeName(dir).constData()) != 0)
        return fail(QStringLiteral("Error: Cannot remove collection %1: %2")
                        .arg(dir, errno == ENOTEMPTY || errno == EEXIST
                                      ? QStringLiteral("it still holds hidden files or folders")
                                      : QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

// --- preset files -----------------------------------------------------------------

bool PresetStore::writePreset(const QString& collection, PresetItem* item)
{
    if (!item)
        return fail(QStringLiteral("Error: Cannot write file: no preset"));
    // These two folders are created on demand; another collection must already exist, or
    // presetPath returns an empty path.
    if ((collection == kFavorites || collection == kSnapshots) && collectionDir(collection).isEmpty())
        QDir(m_root).mkdir(collection);
    const QString path = presetPath(collection, item->m_name);
    if (path.isEmpty())
        return fail(QStringLiteral("Error: Cannot write file %1/%2/%3: outside the presets folder")
                        .arg(m_root, collection, fileNameFor(item->m_name)));
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile())
        return fail(QStringLiteral("Error: Cannot write file %1: %2").arg(path, foreignFileText()));
    PresetWriter writer(nullptr);
    if (!writer.writeXmlFile(path, item)) {
        m_error = writer.lastError();
        return false;
    }
    // Updated only after the write succeeded, so a failed one leaves the record tied to its
    // earlier file.
    item->m_filePath = path;
    item->m_collection = collection;
    return true;
}

int PresetStore::existingPreset(const QString& collection, const QString& presetName) const
{
    const QString dir = collectionDir(collection);
    if (dir.isEmpty())
        return -1;
    const QString path = dir + QLatin1Char('/') + fileNameFor(presetName);
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which still occupies the name; hence
    // the second test.
    if (!info.exists() && !info.isSymLink())
        return -1;
    QFile file;
    QString why;
    QByteArray bytes;
    if (info.isSymLink() || !safeTarget(path) || !openRegular(file, path, why) ||
        !readCapped(file, PresetReader::kMaxFileBytes, bytes, why))
        return kForeignFile;
    // The preset element is the first element inside the product element.
    QXmlStreamReader xml(bytes);
    // Turns true on the product element itself, and the next start element is then taken as the
    // preset.
    bool inProduct = false;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (inProduct) {
            bool ok = false;
            // A missing or non-numeric Mod counts as 0, a predefined preset, while a Mod of "1"
            // gives 1. The first preset decides, and nothing after it is parsed.
            const int mod = xml.attributes().value(QLatin1String("Mod")).toInt(&ok);
            return ok && mod != 0 ? 1 : 0;
        }
        inProduct = xml.name().startsWith(QLatin1String("VelmorOrvella"));
    }
    return kForeignFile;
}

bool PresetStore::removePresetFile(const QString& path)
{
    if (!safeTarget(path) || QFileInfo(path).isSymLink())
        return fail(QStringLiteral("Error: Cannot remove file %1: outside the presets folder").arg(path));
    QFile file(path);
    if (!file.remove())
        return fail(QStringLiteral("Error: Cannot remove file %1: %2").arg(path, file.errorString()));
    return true;
}

bool PresetStore::setRatings(const QString& path, int myRating, int sharedRating)
{
    if (!safeTarget(path))
        return fail(QStringLiteral("Error: Cannot write file %1: outside the presets folder").arg(path));
    QFile in;
    QString why;
    QByteArray bytes;
    if (!openRegular(in, path, why) || !readCapped(in, PresetReader::kMaxFileBytes, bytes, why))
        return fail(QStringLiteral("Error: Cannot read file %1: %2").arg(path, why));
    in.close();
    // Invalid bytes become replacement characters here, which the comparison below reveals.
    QString text = QString::fromUtf8(bytes);
    // Only text that comes back byte for byte is rewritten.
    if (text.toUtf8() != bytes)
        return fail(QStringLiteral("Error: Cannot write file %1: not UTF-8 text").arg(path));
    QXmlStreamReader xml(text);
    bool inProduct = false;
    int tagFrom = -1, tagTo = -1;
    // The loop runs to the end of the document even after the tag is found, so a fault further
    // down also prevents the rewrite. Only the first preset's tag is recorded.
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (inProduct && tagFrom < 0) {
            // The offset lies just past the tag; no raw "<" can stand in
            // an attribute value.
            tagTo = int(xml.characterOffset());
            tagFrom = tagTo > 0 ? text.lastIndexOf(QLatin1Char('<'), tagTo - 1) : -1;
        }
        if (!inProduct)
            inProduct = xml.name().startsWith(QLatin1String("VelmorOrvella"));
    }
    if (xml.hasError() || tagFrom < 0 || tagTo <= tagFrom || text.at(tagTo - 1) != QLatin1Char('>'))
        return fail(QStringLiteral("Error: Failed to parse file %1: %2")
                        .arg(path, xml.hasError() ? xml.errorString() : QStringLiteral("no preset")));
    if (!patchRatings(text, tagFrom, tagTo, myRating, sharedRating))
        return fail(QStringLiteral("Error: Failed to parse file %1").arg(path));
    // The new text goes to a temporary file, and commit() puts it in place of the old one; when an
    // earlier step fails, the old file stays as it was.
    QSaveFile out(path);
    const QByteArray patched = text.toUtf8();
    // Cleared so that a value seen after a failure cannot stem from an earlier call.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly) || out.write(patched) != patched.size() || !out.flush() || !out.commit())
        return fail(QStringLiteral("Error: Cannot write file %1: %2").arg(path, ioReason(out)));
    return true;
}

// The source's own file name is kept, without going through fileNameFor, and the bytes are copied
// unparsed. A name that does not end in ".vmp" is therefore stored but not listed by presetFiles.
bool PresetStore::importFile(const QString& source, const QString& collection)
{
    const QString dir = collectionDir(collection);
    const QString name = QFileInfo(source).fileName();
    const QString target = dir + QLatin1Char('/') + name;
    if (dir.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('.')) || !safeTarget(target))
        return fail(QStringLiteral("Error: Cannot write file %1: outside the presets folder").arg(target));
    // The second test catches a dangling link, for which exists() is false.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        return fail(QStringLiteral("Error: Cannot write file %1: the file exists").arg(target));
    QFile in;
    QString why;
    QByteArray bytes;
    if (!openRegular(in, source, why) || !readCapped(in, PresetReader::kMaxFileBytes, bytes, why))
        return fail(QStringLiteral("Error: Cannot read file %1: %2").arg(source, why));
    QSaveFile out(target);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush() || !out.commit())
        return fail(QStringLiteral("Error: Cannot write file %1: %2").arg(target, ioReason(out)));
    return true;
}

// Unlike writePreset, this accepts a path outside the root and leaves the record's m_filePath and
// m_collection alone, so the record stays tied to its collection.
bool PresetStore::exportPreset(PresetItem* item, const QString& path)
{
    PresetWriter writer(nullptr);
    if (!writer.writeXmlFile(path, item)) {
        m_error = writer.lastError();
        return false;
    }
    return true;
}

// --- favourites and snapshots -------------------------------------------------------

bool PresetStore::deleteFavorite(const QString& presetName)
{
    const QString dir = collectionDir(kFavorites);
    // Looking the name up among the folder's visible files makes a missing favourite a plain
    // false, with no message through fail.
    const QString name = fileNameFor(presetName);
    if (dir.isEmpty() || !visibleFiles(dir).contains(name))
        return false;
    return removePresetFile(dir + QLatin1Char('/') + name);
}

// Files are matched by name alone, those in Snapshots included. The result counts files actually
// rewritten; one whose rewrite fails is left out and the rest go on.
int PresetStore::clearFavoriteMark(const QString& presetName)
{
    int count = 0;
    for (const QString& collection : collections()) {
        if (collection == kFavorites)
            continue;
        const QString dir = collectionDir(collection);
        const QString path = dir + QLatin1Char('/') + fileNameFor(presetName);
        if (!dir.isEmpty() && QFileInfo(path).isFile() && setRatings(path, 1, 1))
            ++count;
    }
    return count;
}

// Every visible file goes, whatever its suffix, while the folder stays. A file that cannot be
// removed only lowers the count.
int PresetStore::deleteSnapshotPresets()
{
    const QString dir = collectionDir(kSnapshots);
    if (dir.isEmpty())
        return 0;
    int count = 0;
    for (const QString& name : visibleFiles(dir))
        if (QFile::remove(dir + QLatin1Char('/') + name))
            ++count;
    return count;
}
