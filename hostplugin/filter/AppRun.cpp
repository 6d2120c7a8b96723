/*
 * Runs the separate application on the editor's image and brings its result back. DoStart checks
 * mode and size; runApplication then takes the run lock, creates and fills the record, profile and
 * plane segments, starts the child and waits for its verdict. Pixels and parameters are copied
 * back only after an accepted verdict and an intact record. RunState owns these objects, while
 * gIPCParams and gIPCProc merely point at them until release(). Failures are thrown and turned
 * into the editor's result in DoStart; a thrown 1 means the alert has already been given.
 */
#include "hostplugin/filter/AppRun.h"

#include <time.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/exchange/CKVIPC.h"
#include "app/exchange/IpcRunLock.h"
#include "app/exchange/SegmentError.h"
#include "app/exchange/SegmentFiles.h"
#include "app/exchange/TraceFile.h"
#include "hostplugin/filter/Alerts.h"
#include "hostplugin/filter/CKVProcess.h"
#include "hostplugin/filter/FilterGlobals.h"
#include "hostplugin/filter/HostTransfer.h"
#include "hostplugin/filter/RectRoutines.h"
#include "hostplugin/filter/RunTimings.h"
#include "hostplugin/filter/ScriptParameters.h"
#include "hostplugin/filter/Selectors.h"

RunTimings gLastRunTimings;

double runClockSeconds()
{
    // The monotonic clock keeps laps right when the wall clock is set; only the difference between
    // two readings means anything.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {

using Segment = CKVIPC<unsigned char>;
using RecordSegment = CKVIPC<IPCParams2>;

const char* const kSegmentFailure = "IPC Memory in use or \n Image size is too big for the system. ";
const char* const kSizeRefused = "Error: image size not supported.";
const char* const kRecordDamaged = "Error: IPC memory verify fail.";

// Everything one run creates; destroyed planes 2, 1, 0, then the record.
struct RunState {
    // Declared first, so destroyed last: release() does not touch it, and the lock object outlives
    // the segments of the run.
    IpcRunLock lock;
    std::unique_ptr<RecordSegment> record;
    std::unique_ptr<Segment> icc;
    std::unique_ptr<Segment> planes[3];
    std::unique_ptr<CKVProcess> process;
    PlaneGeometry geometry;

    ~RunState() { release(); }

    // DoStart calls this on success and the destructor calls it again; the second pass finds only
    // null pointers. The two globals are cleared because they point at objects destroyed here.
    void release()
    {
        process.reset(); // reaps the child before its segments go
        icc.reset();
        for (int p = 2; p >= 0; --p)
            planes[p].reset();
        record.reset();
        gIPCProc = nullptr;
        gIPCParams = nullptr;
    }
};

uint8_t* planeData(RunState& run, int p)
{
    return run.planes[p]->m_data_p;
}

// Keeps the editor's profile handle locked while its bytes are copied.
struct ProfileLock {
    EdHandleProcs* procs;
    EdHandle handle;
    const void* bytes;

    // A null procs or handle gives null bytes, and then the destructor unlocks nothing.
    ProfileLock(EdHandleProcs* p, EdHandle h) : procs(p), handle(h), bytes(p && h ? p->lockProc(h, 1) : nullptr) {}
    ~ProfileLock()
    {
        if (bytes)
            procs->unlockProc(handle);
    }
    // A copy would unlock the same handle a second time.
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
};

void createProfileSegment(RunState& run)
{
    EdFilterRecord* fr = gFilterRecord;
    int32 size = fr->iCCprofileSize;
    bool wanted = fr->canUseICCProfiles && fr->iCCprofileData && size >= 1;
    ProfileLock profile(fr->handleProcs, wanted ? fr->iCCprofileData : nullptr);
    if (profile.bytes) {
        // A profile of 560 bytes asks for a segment of 660, but iccSize records the 560 that hold
        // data.
        run.icc.reset(new Segment(kIpcSrcIccName, static_cast<unsigned long>(size) + 100));
        gIPCParams->iccSize = size;
        std::memcpy(run.icc->m_data_p, profile.bytes, static_cast<size_t>(size));
    } else {
        // An unlockable profile counts as none.
        run.icc.reset(new Segment(kIpcSrcIccName, 16));
        gIPCParams->iccSize = 0;
    }
}

void fillRecord(const PlaneGeometry& g, uint8_t displayDialog)
{
    IPCParams2* rec = gIPCParams;
    std::memcpy(&rec->params, gParams, sizeof(piParam));
    rec->runMode = displayDialog ? 1 : 0;
    if (EdPropertyProcs* props = gFilterRecord->propertyProcs) {
        propSuite = props;
        intptr_t plip = 0;
        if (props->getPropertyProc)
            props->getPropertyProc(ED_FOUR_CC('8', 'B', 'I', 'M'), ED_FOUR_CC('p', 'l', 'i', 'p'), 0, &plip, nullptr);
        // plip starts at 0, so a missing procedure leaves runMode at 0 or 1; only a nonzero answer
        // together with a dialog makes it 2.
        if (plip != 0 && displayDialog)
            rec->runMode = 2;
    }
    // Set before the child starts: a child that ends without writing a verdict leaves this value,
    // which handleError reports as a crash.
    rec->status = kIpcStatusPending;
    rec->errorText[0] = 0;
    rec->width = static_cast<int32_t>(g.width);
    rec->height = static_cast<int32_t>(g.height);
    rec->isGray = 0;
    rec->bytesPerSample = 2;
    rec->interleavedRowBytes = static_cast<int32_t>(g.interleavedRowBytes);
    rec->planeRowBytes = static_cast<int32_t>(g.planeRowBytes);
}

void createPlanes(RunState& run)
{
    const PlaneGeometry& g = run.geometry;
    for (int p = 0; p < 3; ++p) {
        static const char* const names[3] = {kIpcPlane0Name, kIpcPlane1Name, kIpcPlane2Name};
        // Gray images get all three planes too, and recordIntact checks the guard of each.
        run.planes[p].reset(new Segment(names[p], static_cast<unsigned long>(g.planeCount)));
        ipcfiles::prefaultForWrite(planeData(run, p), static_cast<uint64_t>(g.planeRowBytes * g.height));
        // Fills the rows but not the 64 bytes that planeCount adds after them.
        std::memset(planeData(run, p), 0xFF, static_cast<size_t>(g.planeRowBytes * g.height));
    }
}

void readPixels(RunState& run)
{
    const int rowBytes = static_cast<int>(run.geometry.planeRowBytes);
    const bool partial = isPartialImage();
    const int planes = isGrayScale() ? 1 : 3;
    // fillRecord resets this to 0, so it has to run before this function.
    if (planes == 1)
        gIPCParams->isGray = 1;
    for (int p = 0; p < planes; ++p) {
        bool ok = partial ? getPlane(p, planeData(run, p), rowBytes) : getPlaneByTiles(p, planeData(run, p), rowBytes);
        // A plane left at its fill would come back black.
        if (!ok) {
            // The alert is given here; the 1 thrown next tells reportException to add no other.
            userCanceled("Error: getInData failure.");
            throw 1;
        }
    }
}

void launchApplication(RunState& run)
{
    KVTRACE("KA-Create IPC", "begin");
    run.process.reset(new CKVProcess);
    gIPCProc = run.process.get();
    KVTRACE("KA-Create IPC - end, gIPCProc", static_cast<const void*>(gIPCProc));
    KVTRACE("KA-Launch GUI", "begin");
    char arg0[] = "Velmor Finezza 3";
    char* argv[] = {arg0, nullptr};
    KVTRACE("KA-Launch GUI 64-bit version", "begin");
    if (!run.process->launch(applicationPath(), argv)) {
        // The global is cleared along with the object it points to. The record and the planes stay
        // until RunState is destroyed.
        run.process.reset();
        gIPCProc = nullptr;
        run.icc.reset();
        KVTRACE("KA-doStart()", "Error: launch plug-in failure");
        userCanceled("Error: launch plug-in failure.");
        throw 1;
    }
    KVTRACE("KA-Launch GUI", "end");
}

// The application may only change the planes' samples, the verdict and the
// parameters; anything else means the record or a plane was overwritten.
bool recordIntact(RunState& run)
{
    const IPCParams2* rec = gIPCParams;
    const PlaneGeometry& g = run.geometry;
    // The expected sizes come from this process's own geometry, not from the record, which the
    // application can write to.
    if (rec->width != g.width || rec->height != g.height || rec->planeRowBytes != g.planeRowBytes)
        return false;
    // Multiplied in 64 bits because the product can pass the 32-bit range: 40016 bytes by 60000
    // rows is 2400960000.
    if (static_cast<int64_t>(rec->planeRowBytes) * rec->height > static_cast<int64_t>(run.planes[0]->m_count))
        return false;
    if (rec->iccSize < 0 || (run.icc && static_cast<uint64_t>(rec->iccSize) > run.icc->m_count))
        return false;
    if (!run.record->guardIntact())
        return false;
    for (auto& plane : run.planes)
        if (!plane->guardIntact())
            return false;
    return true;
}

void writeBack(RunState& run)
{
    const int rowBytes = static_cast<int>(run.geometry.planeRowBytes);
    if (isGrayScale()) {
        // Gray runs save plane 0 alone, the only one readPixels filled.
        if (!savePlane(0, planeData(run, 0), rowBytes)) {
            userCanceled("Error: saveOutData failure.");
            throw 1;
        }
    } else {
        savePlanarData(planeData(run, 0), planeData(run, 1), planeData(run, 2), rowBytes);
    }
}

void takeParameters(RunState& run)
{
    // One attempt, never waiting; a lock the peer left broken counts as not taken.
    bool locked = false;
    try {
        locked = run.record->m_info_p && run.record->try_lock();
    } catch (...) {
        locked = false;
    }
    // The copy is made with or without the lock, and has to come before release() destroys the
    // record that gIPCParams points to.
    std::memcpy(gParams, &gIPCParams->params, sizeof(piParam));
    if (locked)
        run.record->unlock();
}

void failTimedOut()
{
    // takeParameters has not run at this point, so gParams has received nothing from the record.
    LockHandles();
    WriteScriptParameters();
    KVTRACE("KA-doStart()", "Error: plug-in timed out.");
    userCanceled("Error: plug-in timed out.");
    throw 1;
}

// Steps inside the protected region; throws on every failure.
void runApplication(RunState& run, uint8_t displayDialog)
{
    RunTimings& t = gLastRunTimings;
    // Reset first, so a run that stops early does not show an earlier run's times.
    t = RunTimings{};
    double mark = runClockSeconds();
    // Each lap starts where the last one ended: readings of 10.0, 10.5 and 12.0 seconds give 0.5
    // and 1.5.
    auto lap = [&mark](double& into) {
        double now = runClockSeconds();
        into = now - mark;
        mark = now;
    };
    std::string why;
    int lockRc = run.lock.acquire(&why);
    if (lockRc != 0) {
        KVTRACE("KA-DoStart(), run lock", why.c_str());
        throw SegmentError{lockRc, why};
    }
    KVTRACE("KA-Create IPC Shared Memory for Parameters", "begin");
    // The record comes before the profile and the planes because createProfileSegment and
    // fillRecord write through gIPCParams.
    run.record.reset(new RecordSegment(kIpcParamName, 1));
    KVTRACE("KA-Create IPC Shared Memory for Parameters", "end");
    gIPCParams = run.record->m_data_p;
    if (!gIPCParams) {
        userCanceled("Error: cannot create paramsShMem.");
        throw 1;
    }
    createProfileSegment(run);
    fillRecord(run.geometry, displayDialog);
    createPlanes(run);
    lap(t.fill);
    readPixels(run);
    lap(t.copyIn);
    launchApplication(run);

    CKVProcess::Outcome outcome = run.process->waitForVerdict(gIPCParams, runTimeoutSeconds());
    lap(t.launchToVerdict);
    if (gData)
        *gData = 0;
    uint8_t status = ipcReadStatus(gIPCParams);
    KVTRACE("KA-IPC OutStatus", static_cast<int>(status));
    // Tested before the status: a timed-out run may still be pending, which handleError would call
    // a crash.
    if (outcome == CKVProcess::Outcome::TimedOut)
        failTimedOut();
    if (status != kIpcStatusAccepted) {
        handleError(*gIPCParams);
        // Reached only after a cancel; handleError throws for the other statuses that get here.
        return;
    }
    // Has to precede writeBack, which hands the planes to the editor.
    if (!recordIntact(run)) {
        KVTRACE("KA-doStart()", kRecordDamaged);
        userCanceled(kRecordDamaged);
        throw 1;
    }
    writeBack(run);
    takeParameters(run);
    lap(t.copyBack);
}

// Turns a thrown number into the editor's result. Codes -1000 and -1006 get the segment text with
// any reason, edBadModeErr is passed on without an alert, 1 adds nothing, and other codes get the
// general text.
void reportException(int code, const std::string& why = std::string())
{
    KVTRACE("KA-DoStart(), exception", code);
    if (code == -1000 || code == -1006) {
        // The headline alone leaves the user guessing; the reason follows it.
        userCanceled((std::string(kSegmentFailure) + (why.empty() ? "" : "\n (" + why + ")")).c_str());
    }
    else if (code == edBadModeErr)
        *gResult = edBadModeErr;
    else if (code != 1)
        userCanceled("Error: please report this error to Velmor Labs.");
}

} // namespace

bool planeGeometry(int64_t width, int64_t height, PlaneGeometry& g)
{
    if (width < 1 || height < 1)
        return false;
    g.width = width;
    g.height = height;
    // Rows are multiples of 16 with room past the last sample: at width 1001 a plane row needs
    // 2002 bytes and gets 125 * 16 + 16 = 2016, an interleaved row needs 6006 and gets 375 * 16 +
    // 16 = 6016.
    g.planeRowBytes = (width / 8) * 16 + 16;
    g.interleavedRowBytes = (width * 6 / 16) * 16 + 16;
    g.planeCount = g.planeRowBytes * height + 64;
    // fillRecord stores these sizes as int32_t. g is already filled when a limit refuses it, so
    // use it only after a true return.
    const int64_t limit = INT32_MAX;
    return width <= limit && height <= limit && g.planeRowBytes <= limit && g.interleavedRowBytes <= limit &&
           g.planeRowBytes <= INT64_MAX / height;
}

void handleError(IPCParams2& record)
{
    LockHandles();
    WriteScriptParameters();
    uint8_t status = ipcReadStatus(&record);
    if (status == kIpcStatusCancelled) {
        // Null text sets the result to -128 without an alert, and nothing is thrown.
        userCanceled(nullptr);
        KVTRACE("KA-DoStart()", "User Cancelled");
        return;
    }
    // Room for 257 copied bytes and the zero added after them.
    char text[258];
    if (status == kIpcStatusPending) {
        std::strcpy(text, "Error: plug-in has crashed.");
    } else if (status == kIpcStatusError) {
        // The peer may leave out the terminating zero.
        size_t n = strnlen(record.errorText, 257);
        std::memcpy(text, record.errorText, n);
        text[n] = 0;
    } else {
        std::strcpy(text, "Error: unknown.");
    }
    KVTRACE("KA-doStart()", text);
    userCanceled(text);
    throw 1;
}

void DoStart()
{
    KVTRACE("KA-DoStart()", "begin");
    LockHandles();
    if (!resultOk())
        return;
    ReadRegistryParameters();
    // The dialog is on unless ReadScriptParameters, given the address, changes this.
    uint8_t displayDialog = 1;
    ReadScriptParameters(&displayDialog);
    gIPCProc = nullptr;
    if (!isSupportedMode(gFilterRecord->imageMode)) {
        *gResult = edBadModeErr;
        return;
    }
    RunState run;
    // The differences are taken in 64 bits so that extreme edges cannot overflow; an empty
    // rectangle gives a size of 0 and is refused.
    EdRect32 r = GetFilterRect();
    if (!planeGeometry(static_cast<int64_t>(r.right) - r.left, static_cast<int64_t>(r.bottom) - r.top,
                       run.geometry)) {
        userCanceled(kSizeRefused);
        return;
    }
    try {
        runApplication(run, displayDialog);
        // The child and the segments go before DoContinue is called. After an exception the
        // destructor does this as DoStart returns.
        run.release();
    } catch (const SegmentError& e) {
        reportException(e.code, e.why);
        return;
    } catch (int code) {
        reportException(code);
        return;
    } catch (const std::exception& e) {
        KVTRACE("KA-DoStart(), standard C/C++ exception", e.what());
        userCanceled("Error: C++ exception");
        return;
    }
    DoContinue();
    if (gFilterRecord->advanceState)
        gFilterRecord->advanceState();
    KVTRACE("KA-DoStart()", "end");
}
