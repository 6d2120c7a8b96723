/*
 * Answers the editor's selector calls by managing two host handles, one for the parameter block
 * and one for a single int32. Parameters and Prepare create missing handles, lock them and set
 * start values; Finish makes sure they are locked before the values are recorded. LockHandles
 * publishes the locked addresses as gParams and gData, and UnlockHandles withdraws them. Failures
 * go into *gResult, so the steps test resultOk() before relying on the one before.
 */
#include "hostplugin/filter/Selectors.h"

#include <syslog.h>

#include <cstdint>
#include <cstdio>

#include "app/exchange/TraceFile.h"
#include "hostplugin/filter/FilterGlobals.h"
#include "hostplugin/filter/RectRoutines.h"
#include "hostplugin/filter/ScriptParameters.h"

namespace {

constexpr int32 kParamBytes = static_cast<int32>(sizeof(piParam));

EdHandle dataHandle()
{
    // The host's slot holds the handle as an integer; zero there means none has been made yet.
    return gDataHandle ? reinterpret_cast<EdHandle>(*gDataHandle) : nullptr;
}

// Lock both handles and set every value to its start.
void lockAndInit()
{
    LockHandles();
    if (!resultOk())
        return;
    InitParameters();
    InitData();
}

void ensureParametersHandle()
{
    if (!gFilterRecord->parameters)
        CreateParametersHandle();
}

} // namespace

void LockHandles()
{
    EdHandleProcs* procs = gFilterRecord->handleProcs;
    if (!gFilterRecord->parameters || !dataHandle() || !procs) {
        *gResult = edBadParametersErr;
        return;
    }
    // Locking is not counted: a second call within one entry changes nothing.
    if (gParams && gData)
        return;
    gParams = static_cast<piParam*>(procs->lockProc(gFilterRecord->parameters, 1));
    gData = static_cast<int32*>(procs->lockProc(dataHandle(), 1));
    if (!gParams || !gData)
        *gResult = edMemFullErr;
}

void UnlockHandles()
{
    EdHandleProcs* procs = gFilterRecord->handleProcs;
    if (!procs)
        return;
    if (dataHandle())
        procs->unlockProc(dataHandle());
    if (gFilterRecord->parameters)
        procs->unlockProc(gFilterRecord->parameters);
    // Cleared so that the next LockHandles locks again instead of returning early with old
    // addresses.
    gParams = nullptr;
    gData = nullptr;
}

void CreateDataHandle()
{
    EdHandleProcs* procs = gFilterRecord->handleProcs;
    EdHandle h = procs ? procs->newProc(static_cast<int32>(sizeof(int32))) : nullptr;
    if (!h) {
        *gResult = edMemFullErr;
        return;
    }
    *gDataHandle = reinterpret_cast<intptr_t>(h);
    procs->lockProc(h, 1);
    procs->unlockProc(h);
}

void CreateParametersHandle()
{
    EdHandleProcs* procs = gFilterRecord->handleProcs;
    gFilterRecord->parameters = procs ? procs->newProc(kParamBytes) : nullptr;
    if (!gFilterRecord->parameters)
        *gResult = edMemFullErr;
}

void InitParameters()
{
    if (!gParams)
        return;
    for (auto& row : gParams->fp)
        for (double& v : row)
            v = 0.0;
    for (auto& row : gParams->ip)
        for (int32_t& v : row)
            v = 1;
}

void InitData()
{
    if (gData)
        *gData = 0;
}

void DoParameters()
{
    KVTRACE("KA-DoParameters() - begin, imageMode", static_cast<int>(gFilterRecord->imageMode));
    ensureParametersHandle();
    if (resultOk() && !dataHandle())
        CreateDataHandle();
    if (resultOk())
        lockAndInit();
    KVTRACE("KA-DoParameters() - end, gResult", static_cast<int>(*gResult));
}

void DoPrepare()
{
    KVTRACE("KA-DoPrepare()", "begin");
    // Existing handles are only locked, so values set since Parameters survive. If either is
    // missing, lockAndInit resets both blocks, the surviving one too.
    if (gFilterRecord->parameters && dataHandle()) {
        LockHandles();
    } else {
        ensureParametersHandle();
        if (resultOk() && !dataHandle())
            CreateDataHandle();
        if (resultOk())
            lockAndInit();
    }
    // 64-bit: a 24-bit-per-side big document overflows int32.
    EdRect32 r = GetFilterRect();
    int64_t w = static_cast<int64_t>(r.right) - r.left;
    int64_t h = static_cast<int64_t>(r.bottom) - r.top;
    int64_t n = (w > 0 && h > 0) ? w * h : 0;
    // For 4000 by 3000, n is 12000000, so a larger maxSpace drops to 24000000. The cast cannot
    // overflow, since 2 * n is below an int32 here.
    if (2 * n < gFilterRecord->maxSpace)
        gFilterRecord->maxSpace = static_cast<int32>(2 * n);
    // 50000 by 50000 gives 2500000000, which is capped at INT32_MAX.
    gFilterRecord->bufferSpace = static_cast<int32>(n > INT32_MAX ? INT32_MAX : n);
    if (n <= INT32_MAX)
        KVTRACE("KA-DoPrepare() - end, image size", static_cast<int>(n));
    else
        KVTRACE("KA-DoPrepare() - end, image size", static_cast<double>(n));
}

void DoContinue()
{
    SetInRect(emptyRect());
    SetOutRect(emptyRect());
    SetMaskRect(emptyRect());
}

void DoFinish()
{
    KVTRACE("KA-DoFinish()", "begin");
    LockHandles();
    // Without locked parameters there is nothing sound to record.
    if (resultOk()) {
        // Both return codes are dropped here, so a writer that reports -1715 does not stop the
        // registry write.
        WriteScriptParameters();
        WriteRegistryParameters();
    }
    KVTRACE("KA-DoFinish()", "end");
}

// Opens no window: both log lines are written at once, with no wait for a click. It uses no filter
// record, which suits EditorHost, as that passes an About record for this selector.
void DoAbout()
{
    syslog(LOG_INFO, "DoAbout is: %d\n", 16000);
    std::fprintf(stderr,
                 "About Velmor Orvella\n"
                 "Velmor Orvella - Halo-free contrast enhancement that brings orvella to your images.\n");
    syslog(LOG_INFO, "DoAbout ok clicked.\n");
}
