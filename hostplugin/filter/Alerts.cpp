/*
 * Tells the user and the editor what went wrong through stderr, the trace, errorString and
 * gResult, skipping globals that are null.
 */
#include "hostplugin/filter/Alerts.h"

#include <cstdio>
#include <cstring>

#include "app/exchange/TraceFile.h"
#include "hostplugin/filter/FilterGlobals.h"

void putErrorString(const char* text)
{
    if (!gFilterRecord || !gFilterRecord->errorString || !text)
        return;
    unsigned char* dst = *gFilterRecord->errorString;
    // The length goes first and no zero follows: a 300-byte text gives dst[0] = 254 and fills
    // bytes 1 to 254.
    size_t n = strnlen(text, 254);
    dst[0] = static_cast<unsigned char>(n);
    std::memcpy(dst + 1, text, n);
}

void userCanceled(const char* text)
{
    if (gResult)
        *gResult = edUserCanceledErr;
    if (!text)
        return;
    std::fprintf(stderr, "Cannot Proceed: %s\n", text);
    KVTRACE("KA-userCanceled(), Cannot Proceed", text);
    putErrorString(text);
}

void warnUser(const char* text)
{
    std::fprintf(stderr, "Warning: %s\n", text);
    KVTRACE("KA-warnUser(), Warning", text);
}

void setError(const char* text)
{
    putErrorString(text);
    if (gResult)
        *gResult = edReportStringErr;
}
