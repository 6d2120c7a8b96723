#pragma once
// The numbers the roads, the window and the engine bridge pass each other as
// plain ints. The values are fixed: tests, the error box's headline and the
// knowledge-base search carry them.

// The window's image mode: which road made the planes, and from what.
enum ImageMode : int {
    kImageModeFile8 = 1,      // stand-alone, 8-bit file
    kImageModeFile16 = 3,     // stand-alone, 16-bit file
    kImageModeGray8 = 0x10,   // host, gray, 1 byte a sample: plane 0 alone
    kImageModeColor8 = 0x11,  // host, colour, 1 byte a sample
    kImageModeGray16 = 0x20,  // host, gray, 2 bytes a sample: plane 0 alone
    kImageModeColor16 = 0x21, // host, colour, 2 bytes a sample
};

inline bool isGrayImageMode(int mode)
{
    return mode == kImageModeGray8 || mode == kImageModeGray16;
}

// What an image view shows.
enum ViewMode : int {
    kViewOriginal = 0,
    kViewProcessed = 11,
};

// Codes of the fatal-error report. One code, 2004, stands for any text
// thrown at the road, whether by the image library's load or save or by
// the engine; the box's text tells them apart.
enum FatalError : int {
    kErrorImageIoEntries = 2001,   // "Image IO module loading failed"
    kErrorLibraryNotLoaded = 2002, // "Library Not Loaded"
    kErrorLoadRefused = 2003,      // "Cannot Load Image": non-zero result
    kErrorThrownText = 2004,       // "Cannot Load Image", "Cannot Save Image", "Proc Engine Error"
    kErrorMemoryVerify = 2005,     // "IPC Memory Verify Failed"
    kErrorImageType = 2006,        // "Unsupported image type"
    kErrorUnknownThrow = 2007,     // "Unknown Exception from GUI"
};

// The process's exit value for a wrong command line (the usage's "2").
constexpr int kExitWrongCommandLine = 2;
