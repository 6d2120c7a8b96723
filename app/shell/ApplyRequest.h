#pragma once
// What `velmor-orvella --apply PHOTO [--preset FILE] [--set EFFECT/KEY=VALUE]...
// [--out FILE] [-v]` asks for: the command line read before Qt sees it, and
// the files it names checked by name before any work.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace standalone {

struct ApplyRequest {
    QString photo;
    QString preset;        // the preset file; empty: none
    QStringList sets;      // "EFFECT/KEY=VALUE", applied after the preset
    QString out;           // empty: save over the photo
    bool verbose = false;  // -v / --verbose: Qt's and the engine's messages on standard error
};

// Whether the option takes the next argument as its value, whatever it reads
// ("--out --help" names a file "--help").
bool takesValue(const QString& arg);

// Whether the arguments (argv[1] on) ask for the --apply road: "--apply" as
// an argument of its own, anywhere but as an option's value.
bool isApplyLine(const QStringList& args);

// "-h", "--help" or "--version" when one stands as an argument of its own
// (the first wins), else empty.
QString infoOption(const QStringList& args);

// The arguments (argv[1] on; "--apply" may stand anywhere) into the request.
// False with the reason when the line's form is wrong: an option not ours
// (Qt's included), a missing or empty value, a repeated --out or --preset, a
// --set not of the form EFFECT/KEY=VALUE, no photo or more than one. Reads
// no file.
bool parseApplyArgs(const QStringList& args, ApplyRequest& request, QString& error);

// The three parts of "EFFECT/KEY=VALUE"; false when one is empty or the
// separators are missing.
bool splitSet(const QString& set, QString& effect, QString& key, QString& value);

// The request's files by name, the photo's trouble before the target's and
// both before the target's kind of name: the photo a regular file, the
// target one the save may create or replace, and named like the photo (the
// result keeps the photo's format). False with one line saying why.
bool checkApplyFiles(const ApplyRequest& request, QString& error);

// A stored preset file (no "FILTER" attribute) as a preset-exchange text:
// the product element gains FILTER="11"; a present FILTER is kept. Refuses
// files over 1 MiB and documents without a product element.
bool presetFileText(const QString& path, QString& text, QString& error);
bool presetExchangeText(const QByteArray& document, QString& text, QString& error);

} // namespace standalone
