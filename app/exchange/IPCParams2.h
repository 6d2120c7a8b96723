#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "app/exchange/piParam.h"

// The exchange record between the host plug-in (creator) and the application
// (opener). Both builds map the same bytes, so every offset is fixed.
struct IPCParams2 {
    uint8_t runMode;            // 0 scripted, 1 dialog, 2 dialog ('plip' set), 4 dialog with defaults
    uint8_t status;             // 0xFF pending, 0 accepted, 1 cancelled, 2 error; written last
    char errorText[258];        // at most 257 characters and the NUL
    int32_t width;
    int32_t height;
    int32_t interleavedRowBytes;
    int32_t planeRowBytes;
    int32_t bytesPerSample;     // 1 or 2
    uint8_t reserved[8];
    int32_t isGray;             // 1: only plane 0 carries the image
    int32_t iccSize;            // profile bytes in the profile segment
    int32_t presetExchange;     // non-zero: the preset segment holds a text
    int32_t gap;
    piParam params;
};

static_assert(std::is_standard_layout<IPCParams2>::value, "IPCParams2 must stay a plain record");
static_assert(sizeof(IPCParams2) == 832, "IPCParams2 is 832 bytes");
static_assert(offsetof(IPCParams2, runMode) == 0, "runMode");
static_assert(offsetof(IPCParams2, status) == 1, "status");
static_assert(offsetof(IPCParams2, errorText) == 2, "errorText");
static_assert(offsetof(IPCParams2, width) == 260, "width");
static_assert(offsetof(IPCParams2, height) == 264, "height");
static_assert(offsetof(IPCParams2, interleavedRowBytes) == 268, "interleavedRowBytes");
static_assert(offsetof(IPCParams2, planeRowBytes) == 272, "planeRowBytes");
static_assert(offsetof(IPCParams2, bytesPerSample) == 276, "bytesPerSample");
static_assert(offsetof(IPCParams2, isGray) == 288, "isGray");
static_assert(offsetof(IPCParams2, iccSize) == 292, "iccSize");
static_assert(offsetof(IPCParams2, presetExchange) == 296, "presetExchange");
static_assert(offsetof(IPCParams2, params) == 304, "params");
static_assert(offsetof(IPCParams2, params) + offsetof(piParam, ip) == 784, "group flags");

// Segment names; each has an info twin named with "Info" appended.
constexpr const char* kIpcParamName = "__velmorOrvella_param";
constexpr const char* kIpcSrcIccName = "__velmorOrvella_srcIcc";
constexpr const char* kIpcPlane0Name = "__velmorOrvella_plane0";
constexpr const char* kIpcPlane1Name = "__velmorOrvella_plane1";
constexpr const char* kIpcPlane2Name = "__velmorOrvella_plane2";
constexpr const char* kIpcPresetName = "__velmorOrvella_xchgPreset";

constexpr uint8_t kIpcStatusAccepted = 0;
constexpr uint8_t kIpcStatusCancelled = 1;
constexpr uint8_t kIpcStatusError = 2;
constexpr uint8_t kIpcStatusPending = 0xFF;

// Bytes from one plane row to the next: (width / 8 + 1) * 16.
inline int32_t ipcPlaneRowBytes(int32_t width)
{
    return (width / 8 + 1) * 16;
}

// Width * 6 rounded down to a multiple of 16, plus 16.
inline int32_t ipcInterleavedRowBytes(int32_t width)
{
    return static_cast<int32_t>((static_cast<int64_t>(width) * 6 / 16) * 16 + 16);
}

// The status byte is the peer's signal that everything else is complete:
// every earlier store must be visible before it.
inline void ipcWriteStatus(IPCParams2* rec, uint8_t status)
{
    __atomic_store_n(&rec->status, status, __ATOMIC_RELEASE);
}

inline uint8_t ipcReadStatus(const IPCParams2* rec)
{
    return __atomic_load_n(&rec->status, __ATOMIC_ACQUIRE);
}

// Copies at most 257 characters and always terminates.
inline void ipcSetErrorText(IPCParams2* rec, const char* text)
{
    size_t n = 0;
    if (text)
        for (; n < sizeof rec->errorText - 1 && text[n]; ++n)
            rec->errorText[n] = text[n];
    rec->errorText[n] = 0;
}
