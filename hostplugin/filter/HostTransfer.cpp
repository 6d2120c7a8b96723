/*
 * Moves pixels between the editor's buffers and the caller's, one request at a time through
 * gFilterRecord. Each transfer first checks the image mode, which may throw before the record is
 * changed, then sets rectangles and planes and calls request(). Only after that are the data
 * pointer and row bytes read, since they belong to the latest request. The plane routines
 * getPlane, getPlaneByTiles and savePlane convert samples to or from the exchange range, while
 * getAInPlane, saveAOutPlane, getInData and saveOutData copy the editor's bytes unchanged.
 */
#include "hostplugin/filter/HostTransfer.h"

#include <cstdio>
#include <cstring>

#include "app/exchange/TraceFile.h"
#include "hostplugin/filter/Alerts.h"
#include "hostplugin/filter/FilterGlobals.h"
#include "hostplugin/filter/RectRoutines.h"

namespace {

// 64-bit sizes keep products with row bytes and sample sizes from overflowing int32.
struct Extent {
    int64_t width;
    int64_t height;
};

Extent extentOf(const EdRect32& r)
{
    // Widening comes before the subtraction: left -2000000000 and right 2000000000 give
    // 4000000000, which no int32 holds. An inverted rectangle counts as 0, so the copy loops do
    // nothing.
    int64_t w = static_cast<int64_t>(r.right) - r.left;
    int64_t h = static_cast<int64_t>(r.bottom) - r.top;
    return Extent{w > 0 ? w : 0, h > 0 ? h : 0};
}

int sampleSize()
{
    return is16Bits() ? 2 : 1;
}

EdResult request()
{
    EdFilterRecord* fr = gFilterRecord;
    // These optional fields are written only when the editor announces support for them.
    if (fr->supportsPadding) {
        fr->inputPadding = edPaddingError;
        fr->outputPadding = edPaddingError;
    }
    if (fr->samplingSupport)
        fr->inputRate = 0x10000;
    // Without the callback an error code is returned, so callers treat it like a refused request.
    return fr->advanceState ? fr->advanceState() : static_cast<EdResult>(edBadParametersErr);
}

void setInPlanes(int lo, int hi)
{
    gFilterRecord->inLoPlane = static_cast<int16>(lo);
    gFilterRecord->inHiPlane = static_cast<int16>(hi);
}

void setOutPlanes(int lo, int hi)
{
    gFilterRecord->outLoPlane = static_cast<int16>(lo);
    gFilterRecord->outHiPlane = static_cast<int16>(hi);
}

// The editor's buffer must hold the rectangle we asked for.
bool usable(const void* data, int32 rowBytes, int64_t width, int64_t bytesPerPixel)
{
    // Rows may be longer than needed, which is why callers step by the editor's row bytes. 100
    // pixels of three 16-bit samples need at least 600 bytes; the number of rows cannot be checked
    // here.
    return data && rowBytes >= width * bytesPerPixel;
}

// One editor row into one exchange row.
void convertIn(const uint8_t* src, uint16_t* dst, int64_t width, bool wide)
{
    // 16-bit editor samples run to 32768, and toExchange16 caps that at 32767. An 8-bit 255
    // becomes 255 << 7 = 32640.
    if (wide) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(src);
        for (int64_t x = 0; x < width; ++x)
            dst[x] = toExchange16(s[x]);
    } else {
        for (int64_t x = 0; x < width; ++x)
            dst[x] = toExchange8(src[x]);
    }
}

void convertOut(const uint16_t* src, uint8_t* dst, int64_t width, bool wide)
{
    // 32767 goes back to 32768, so full white survives the round trip. For 8 bits, 32640 gives
    // (32640 + 64) >> 7 = 255, and 32767 would give 256 but is capped at 255.
    if (wide) {
        uint16_t* d = reinterpret_cast<uint16_t*>(dst);
        for (int64_t x = 0; x < width; ++x)
            d[x] = fromExchange16(src[x]);
    } else {
        for (int64_t x = 0; x < width; ++x)
            dst[x] = fromExchange8(src[x]);
    }
}

// The caller must already have set r as the input rectangle and chosen the plane; here r only
// gives the size. rowOffset shifts the target row, so a one-row request with rowOffset 5 lands at
// dst + 5 * rowBytes.
bool readRect(const EdRect32& r, uint8_t* dst, int rowBytes, int64_t rowOffset)
{
    bool wide = is16Bits();
    Extent e = extentOf(r);
    if (request() != 0)
        return false;
    if (!dst)
        return true;
    const EdFilterRecord* fr = gFilterRecord;
    if (!usable(fr->inData, fr->inRowBytes, e.width, wide ? 2 : 1))
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(fr->inData);
    for (int64_t y = 0; y < e.height; ++y)
        convertIn(in + y * fr->inRowBytes, reinterpret_cast<uint16_t*>(dst + (y + rowOffset) * rowBytes), e.width,
                  wide);
    return true;
}

// Raw copies of every step-th sample; direction true copies into the editor.
void copyStrided(uint8_t* editor, int32 editorRowBytes, uint8_t* buffer, int rowBytes, Extent e, int step, int ss,
                 bool intoEditor)
{
    for (int64_t y = 0; y < e.height; ++y) {
        uint8_t* er = editor + y * editorRowBytes;
        uint8_t* br = buffer + y * rowBytes;
        for (int64_t x = 0; x < e.width; ++x) {
            // step counts samples, not bytes, and applies to the caller's buffer only. With step 3
            // and 2-byte samples, pixel 4 sits at byte 24 there but at byte 8 in the editor's row,
            // which holds a single plane.
            uint8_t* b = br + x * step * ss;
            if (intoEditor)
                std::memcpy(er + x * ss, b, ss);
            else
                std::memcpy(b, er + x * ss, ss);
        }
    }
}

} // namespace

bool isSupportedMode(int16 mode)
{
    return mode == edModeBitmap || mode == edModeGrayScale || mode == edModeRGBColor || mode == edModeGray16 ||
           mode == edModeRGB48;
}

bool is16Bits()
{
    int16 mode = gFilterRecord->imageMode;
    // Throwing keeps callers from working with a guessed sample size. If it reaches PluginMain,
    // the call ends with edUserCanceledErr.
    if (!isSupportedMode(mode))
        throw static_cast<int>(edBadModeErr);
    return mode == edModeGray16 || mode == edModeRGB48;
}

bool isGrayScale()
{
    // Unlike is16Bits(), this never throws; an unsupported mode simply counts as not gray.
    return gFilterRecord->imageMode == edModeGrayScale || gFilterRecord->imageMode == edModeGray16;
}

bool isPartialImage()
{
    Extent f = extentOf(GetFilterRect());
    Extent w = extentOf(GetWholeSize());
    // Only sizes are compared: a filter rectangle of 800 x 600 in a 1000 x 600 image is partial.
    return f.width < w.width || f.height < w.height;
}

bool getPlane(int plane, uint8_t* dst, int rowBytes)
{
    // Called only for its throw; the result is not needed.
    is16Bits();
    EdRect32 r = GetFilterRect();
    SetInRect(r);
    SetOutRect(emptyRect());
    SetMaskRect(emptyRect());
    // Equal low and high planes ask for one plane, so neighbouring samples are neighbouring
    // pixels, as convertIn expects.
    setInPlanes(plane, plane);
    return readRect(r, dst, rowBytes, 0);
}

bool getPlaneByTiles(int plane, uint8_t* dst, int rowBytes)
{
    is16Bits();
    EdRect32 f = GetFilterRect();
    Extent e = extentOf(f);
    setInPlanes(plane, plane);
    for (int64_t row = 0; row < e.height; ++row) {
        int32 top = static_cast<int32>(f.top + row);
        EdRect32 r{top, f.left, top + 1, f.right};
        SetInRect(r);
        if (!readRect(r, dst, rowBytes, row))
            return false;
    }
    return true;
}

bool savePlane(int plane, const uint8_t* src, int rowBytes)
{
    bool wide = is16Bits();
    EdRect32 r = GetFilterRect();
    Extent e = extentOf(r);
    SetInRect(emptyRect());
    SetMaskRect(emptyRect());
    SetOutRect(r);
    setInPlanes(0, 0);
    setOutPlanes(plane, plane);
    // The request comes before the copy, because outData and outRowBytes describe this plane only
    // afterwards.
    if (request() != 0)
        return false;
    if (!src)
        return true;
    const EdFilterRecord* fr = gFilterRecord;
    if (!usable(fr->outData, fr->outRowBytes, e.width, wide ? 2 : 1))
        return false;
    uint8_t* out = static_cast<uint8_t*>(fr->outData);
    for (int64_t y = 0; y < e.height; ++y)
        convertOut(reinterpret_cast<const uint16_t*>(src + y * rowBytes), out + y * fr->outRowBytes, e.width, wide);
    return true;
}

bool savePlanarData(const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2, int rowBytes)
{
    const uint8_t* planes[3] = {plane0, plane1, plane2};
    for (int p = 0; p < 3; ++p) {
        // The first failure alerts and throws, so this function never returns false and later
        // planes are not attempted.
        if (!savePlane(p, planes[p], rowBytes)) {
            userCanceled("Error: saveOutData failure.");
            throw 1;
        }
    }
    return true;
}

bool getAInPlane(int plane, const EdRect32& r, uint8_t* dst, int rowBytes, int step)
{
    int ss = sampleSize();
    SetInRect(r);
    SetOutRect(emptyRect());
    SetMaskRect(emptyRect());
    setInPlanes(plane, plane);
    setOutPlanes(0, 0);
    if (request() != 0)
        return false;
    if (!dst)
        return true;
    const EdFilterRecord* fr = gFilterRecord;
    Extent e = extentOf(r);
    if (!usable(fr->inData, fr->inRowBytes, e.width, ss))
        return false;
    // Only every step-th sample of dst is written, so three calls with step 3 and dst moved on by
    // one sample each can build interleaved pixels.
    copyStrided(static_cast<uint8_t*>(fr->inData), fr->inRowBytes, dst, rowBytes, e, step, ss, false);
    return true;
}

bool saveAOutPlane(int plane, const EdRect32& r, const uint8_t* src, int rowBytes, int step)
{
    int ss = sampleSize();
    SetInRect(emptyRect());
    SetMaskRect(emptyRect());
    SetOutRect(r);
    setInPlanes(0, 0);
    setOutPlanes(plane, plane);
    if (request() != 0)
        return false;
    if (!src)
        return true;
    const EdFilterRecord* fr = gFilterRecord;
    Extent e = extentOf(r);
    if (!usable(fr->outData, fr->outRowBytes, e.width, ss))
        return false;
    // The const_cast is needed because copyStrided serves both directions; with intoEditor true it
    // only reads the buffer.
    copyStrided(static_cast<uint8_t*>(fr->outData), fr->outRowBytes, const_cast<uint8_t*>(src), rowBytes, e, step,
                ss, true);
    return true;
}

bool getInData(const EdRect32& r, uint8_t* dst, int rowBytes)
{
    int ss = sampleSize();
    KVTRACE("KA-getInData()", "begin");
    SetInRect(r);
    SetOutRect(emptyRect());
    SetMaskRect(emptyRect());
    // Planes 0 to 2 in one request come interleaved, so a pixel takes 3 * ss bytes, 6 in a 16-bit
    // mode.
    setInPlanes(0, 2);
    setOutPlanes(0, 2);
    if (request() != 0)
        return false;
    Extent e = extentOf(r);
    char text[64];
    // Four int32 values of up to 11 characters, three spaces and the terminator take 48 bytes,
    // within the 64.
    std::snprintf(text, sizeof text, "%d %d %d %d", r.left, r.top, static_cast<int>(e.width),
                  static_cast<int>(e.height));
    KVTRACE("KA-getInData(), inRect", text);
    const EdFilterRecord* fr = gFilterRecord;
    if (dst) {
        if (!usable(fr->inData, fr->inRowBytes, e.width, 3 * ss))
            return false;
        // Rows are copied singly since the two row lengths may differ; padding at the end of each
        // dst row is left alone.
        for (int64_t y = 0; y < e.height; ++y)
            std::memcpy(dst + y * rowBytes, static_cast<const uint8_t*>(fr->inData) + y * fr->inRowBytes,
                        static_cast<size_t>(e.width * 3 * ss));
    }
    KVTRACE("KA-getInData() - end", static_cast<const void*>(dst));
    return true;
}

bool saveOutData(const EdRect32& r, const uint8_t* src, int rowBytes)
{
    int ss = sampleSize();
    KVTRACE("KA-saveOutData()", "begin");
    SetInRect(emptyRect());
    SetMaskRect(emptyRect());
    SetOutRect(r);
    setInPlanes(0, 2);
    setOutPlanes(0, 2);
    if (request() != 0)
        return false;
    Extent e = extentOf(r);
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", r.left, r.top, static_cast<int>(e.width),
                  static_cast<int>(e.height));
    KVTRACE("KA-saveOutData(), outRect", text);
    const EdFilterRecord* fr = gFilterRecord;
    if (src) {
        // Checked before the first row is written, so a buffer with rows too short is refused
        // untouched.
        if (!usable(fr->outData, fr->outRowBytes, e.width, 3 * ss))
            return false;
        for (int64_t y = 0; y < e.height; ++y)
            std::memcpy(static_cast<uint8_t*>(fr->outData) + y * fr->outRowBytes, src + y * rowBytes,
                        static_cast<size_t>(e.width * 3 * ss));
    }
    KVTRACE("KA-saveOutData()", "end");
    return true;
}
