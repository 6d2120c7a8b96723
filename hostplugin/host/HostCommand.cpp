/*
 * Carries out one orvella-host command. The arguments are parsed into one Arguments record, which
 * then drives either an about call on a tiny stand-alone document or a filter run on a picture
 * file. A run reads the picture, checks the output name, rectangle and parameter file, loads the
 * plug-in, and calls it through EditorHost on a document made from the raster. Only a result of 0
 * leads on to writing the picture and then the parameter file. Failures become one line on
 * standard error plus an exit code.
 */
#include "hostplugin/host/HostCommand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/fileguard/fileguard.h"
#include "hostplugin/host/DescriptorStore.h"
#include "hostplugin/host/EditorDocument.h"
#include "hostplugin/host/EditorHost.h"
#include "hostplugin/host/ImageFiles.h"
#include "hostplugin/host/PluginLibrary.h"
#include "hostplugin/text/printable.h"

namespace {

constexpr int kExitAccepted = 0;
constexpr int kExitError = 1;
// Returned only when a run ends in edUserCanceledErr without any error text.
constexpr int kExitCancelled = 2;

// rect means something only while haveRect is true. An empty params or plugin means the option was
// not given, which holds because the parser refuses empty values.
struct Arguments {
    std::string command, in, out, params, plugin;
    bool dialog = false, plip = false, haveRect = false, verbose = false;
    EdRect32 rect{0, 0, 0, 0};
};

const char* const kUsage =
    "usage: orvella-host about\n"
    "       orvella-host run IN OUT [--params FILE] [--dialog] [--plip] [--rect t,l,b,r] [--plugin PATH] [-v]\n";

int error(const std::string& text)
{
    std::fprintf(stderr, "orvella-host: %s\n", text.c_str());
    return kExitError;
}

// Takes exactly four decimal numbers in the order top, left, bottom, right: "0,0,10,20" is 10 rows
// by 20 columns. Negative numbers pass here and are refused by runFilter, which knows the
// picture's size.
bool parseRect(const char* text, EdRect32& r)
{
    long v[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        v[i] = std::strtol(p, &end, 10);
        // end == p means no digits were found. A comma must follow the first three numbers and the
        // end of the string the fourth, so "1,2,3" and "1,2,3,4,5" both fail.
        if (end == p || v[i] < INT32_MIN || v[i] > INT32_MAX || (i < 3 && *end != ',') || (i == 3 && *end != 0))
            return false;
        p = end + 1;
    }
    r = EdRect32{static_cast<int32>(v[0]), static_cast<int32>(v[1]), static_cast<int32>(v[2]),
                 static_cast<int32>(v[3])};
    // Bottom and right are exclusive, so "5,0,5,9" has no rows and is refused.
    return r.top < r.bottom && r.left < r.right;
}

// Options and file names may come in any order after the command. On false, `why` holds the
// message and `a` may be half filled.
bool parseArguments(int argc, char** argv, Arguments& a, std::string& why)
{
    if (argc < 2) {
        why = "missing command";
        return false;
    }
    a.command = argv[1];
    int positional = 0;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty value would pass for a missing option: --params "" would
        // turn a scripted run into one that waits on a window.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc || !argv[i + 1][0]) {
                why = arg + " needs a value";
                return false;
            }
            // Moves the loop's own index on, so the value is not parsed again as an argument. It
            // is taken even if it starts with a dash: "--params -v" names a file "-v".
            into = argv[++i];
            return true;
        };
        if (arg == "--dialog") {
            a.dialog = true;
        } else if (arg == "--plip") {
            a.plip = true;
        } else if (arg == "-v" || arg == "--verbose") {
            a.verbose = true;
        } else if (arg == "--params") {
            if (!value(a.params))
                return false;
        } else if (arg == "--plugin") {
            if (!value(a.plugin))
                return false;
        } else if (arg == "--rect") {
            std::string text;
            if (!value(text))
                return false;
            if (!parseRect(text.c_str(), a.rect)) {
                why = "bad rectangle \"" + text + "\" (want top,left,bottom,right)";
                return false;
            }
            a.haveRect = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            why = "unknown option " + arg;
            return false;
        } else if (positional == 0) {
            a.in = arg;
            ++positional;
        } else if (positional == 1) {
            a.out = arg;
            ++positional;
        } else {
            why = "unexpected argument " + arg;
            return false;
        }
    }
    if (a.command == "run" && positional != 2) {
        why = "run needs IN and OUT";
        return false;
    }
    if (a.command != "run" && a.command != "about") {
        why = "unknown command " + a.command;
        return false;
    }
    return true;
}

// The --plugin path wins, then ORVELLA_FILTER_PLUGIN, then the default path. A variable set to
// nothing counts as unset.
bool loadPlugin(const Arguments& a, PluginLibrary& lib, std::string& why)
{
    std::string path = a.plugin;
    if (path.empty()) {
        const char* env = std::getenv("ORVELLA_FILTER_PLUGIN");
        path = env && env[0] ? env : PluginLibrary::defaultPath();
    }
    return lib.load(path, &why);
}

int runAbout(const Arguments& a)
{
    PluginLibrary lib;
    std::string why;
    if (!loadPlugin(a, lib, why))
        return error("cannot load the plug-in: " + why);
    EditorDocument doc;
    // The host is built around a document, and about reads no picture to make one from.
    doc.allocate(1, 1, 3, 8);
    EditorHost host(doc, {}, EditorHost::Options{});
    int16 rc = host.call(lib.entry(), edSelectorAbout);
    return rc == 0 ? kExitAccepted : kExitError;
}

int runFilter(const Arguments& a)
{
    RasterImage image;
    try {
        image = readImageFile(a.in);
    } catch (const std::exception& e) {
        return error(std::string("cannot read the picture: ") + e.what());
    }
    // The input's format stands unless the output name has a known extension: a TIFF saved as
    // "out.dat" stays TIFF, as "out.png" it becomes PNG.
    RasterImage::Format outFormat = image.format;
    formatFromName(a.out, outFormat);
    // Both files are written after the run: refuse before it rather than
    // report a failure while the output stays.
    if (const fileguard::Reason why = fileguard::saveProblem(a.out.c_str()))
        return error("cannot write the picture: " + a.out + ": " + fileguard::text(why));

    EditorHost::Options options;
    options.dialog = a.dialog;
    options.plip = a.plip;
    options.haveRect = a.haveRect;
    options.rect = a.rect;
    // An edge equal to the size is still inside: with a width of 100, right may be 100 but not
    // 101.
    if (a.haveRect && (a.rect.right > image.width || a.rect.bottom > image.height || a.rect.top < 0 ||
                       a.rect.left < 0))
        return error("the rectangle lies outside the picture");
    // The parameter file is both input and output. It has to load now, and the same name is
    // written again after the run.
    if (!a.params.empty()) {
        std::string why;
        if (!options.descriptor.load(a.params, &why))
            return error("bad parameter file: " + why);
        options.haveDescriptor = true;
        if (const fileguard::Reason problem = fileguard::saveProblem(a.params.c_str()))
            return error("cannot write the parameter file: " + printable(a.params) + ": " + fileguard::text(problem));
    }
    PluginLibrary lib;
    std::string why;
    if (!loadPlugin(a, lib, why))
        return error("cannot load the plug-in: " + why);
    // The application the plug-in starts is quiet on success unless told.
    if (a.verbose)
        setenv("ORVELLA_VERBOSE", "1", 1);

    EditorDocument doc = documentFromRaster(image);
    EditorHost host(doc, image.icc, options);
    int16 rc = host.run(lib.entry());
    if (rc != 0) {
        std::string text = host.errorText();
        // A cancel that comes with a message falls through to the error below, so the message is
        // not lost.
        if (rc == edUserCanceledErr && text.empty()) {
            std::fprintf(stderr, "orvella-host: cancelled\n");
            return kExitCancelled;
        }
        return error("plug-in result " + std::to_string(rc) + (text.empty() ? "" : ": " + text));
    }
    // Reached only with result 0, so a failed or cancelled run never gets as far as writing the
    // picture here.
    rasterFromDocument(doc, image);
    try {
        writeImageFile(a.out, image, outFormat);
    } catch (const std::exception& e) {
        return error(std::string("cannot write the picture: ") + e.what());
    }
    DescriptorStore recorded;
    // With nothing recorded the file is left alone and the run still succeeds. The picture is
    // already in place by now, so exit code 1 from here does not mean that the output is missing.
    if (!a.params.empty() && host.descriptorAfter(recorded) && !recorded.save(a.params, &why))
        return error("cannot write the parameter file: " + why);
    return kExitAccepted;
}

} // namespace

int runHostCommand(int argc, char** argv)
{
    Arguments a;
    std::string why;
    if (!parseArguments(argc, argv, a, why)) {
        std::fprintf(stderr, "orvella-host: %s\n%s", why.c_str(), kUsage);
        return kExitError;
    }
    // parseArguments lets only "about" and "run" through, so anything else here is a run.
    return a.command == "about" ? runAbout(a) : runFilter(a);
}
