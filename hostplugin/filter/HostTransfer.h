#pragma once
#include <cstdint>

#include "hostplugin/api/EditorPluginAPI.h"

// Moving pixels between the editor and the 16-bit exchange planes (samples
// 0..32767). Each routine sets up one request, calls the editor's
// advanceState and converts; true on success, false when the editor refuses
// or hands back an unusable buffer. A null buffer only issues the request.
// An image mode outside 0, 1, 3, 10, 11 throws the int -30101.

bool getPlane(int plane, uint8_t* dst, int rowBytes);
bool getPlaneByTiles(int plane, uint8_t* dst, int rowBytes);
bool savePlane(int plane, const uint8_t* src, int rowBytes);
// Throws the int 1 after the "Error: saveOutData failure." alert.
bool savePlanarData(const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2, int rowBytes);

// Raw variants that no selector calls.
bool getAInPlane(int plane, const EdRect32& r, uint8_t* dst, int rowBytes, int step);
bool saveAOutPlane(int plane, const EdRect32& r, const uint8_t* src, int rowBytes, int step);
bool getInData(const EdRect32& r, uint8_t* dst, int rowBytes);
bool saveOutData(const EdRect32& r, const uint8_t* src, int rowBytes);

bool isGrayScale();
bool isPartialImage();
bool isSupportedMode(int16 mode);
bool is16Bits(); // throws -30101 for an unsupported mode

// Sample conversions between the editor and the exchange.
inline uint16_t toExchange8(uint8_t s)
{
    return static_cast<uint16_t>(s << 7);
}
inline uint16_t toExchange16(uint16_t s)
{
    return s < 32768 ? s : 32767;
}
inline uint16_t fromExchange16(uint16_t v)
{
    return v > 32768 ? 0 : (v == 32767 ? 32768 : v);
}
// Rounded to the nearest level, as the stand-alone road saves 8-bit files:
// a plain shift took half a level off every edited picture. Samples that
// came in unedited (byte << 7) still give their byte back.
inline uint8_t fromExchange8(uint16_t v)
{
    if (v > 32768)
        return 0;
    unsigned s = (v + 64u) >> 7u;
    return static_cast<uint8_t>(s > 255 ? 255 : s);
}
