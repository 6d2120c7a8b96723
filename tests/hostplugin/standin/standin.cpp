// A stand-in for the application on its host road: a real process that opens
// the exchange segments the plug-in created, does what $ORVELLA_STANDIN asks
// and writes a verdict. It records what it saw in $ORVELLA_STANDIN_LOG.
//   identity | invert | cancel | error:<text> | longerror | status:<n> |
//   crash | hang | deafhang (deaf to SIGTERM) | tamper | overrun |
//   linger (accepts, then never ends)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/exchange/CKVIPC.h"
#include "app/exchange/IPCParams2.h"

namespace {

using Plane = CKVIPC<unsigned char>;

// XORs a byte in before each multiplication, and the product wraps modulo 2^64. With n = 0 the
// loop body does not run, so the start value comes back and p is not read; writeLog relies on that
// for an ICC size it rejects.
uint64_t fnv1a(const unsigned char* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// planeRowBytes counts bytes while x counts two-byte samples, hence the factor 2 on x alone. Both
// are widened before multiplying so large planes cannot overflow int, and memcpy avoids an
// unaligned read. Nothing here checks x or y against the plane.
uint16_t sampleAt(const Plane& plane, const IPCParams2& rec, int x, int y)
{
    uint16_t v;
    std::memcpy(&v, plane.m_data_p + static_cast<size_t>(y) * rec.planeRowBytes + 2 * static_cast<size_t>(x), 2);
    return v;
}

// Gives -1 when stat fails, so a segment without a file can be told from one whose file is empty.
long long fileBytes(const char* name)
{
    struct stat st;
    return stat(ipcfiles::segmentPath(name).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs before the chosen mode touches anything, so the log shows the exchange as it was found.
// Without a log path, or when the file cannot be opened, it returns quietly and the run goes on.
void writeLog(int argc, char** argv, const IPCParams2& rec, std::unique_ptr<Plane>* planes, const Plane& icc,
              bool guardsOk)
{
    const char* path = std::getenv("ORVELLA_STANDIN_LOG");
    if (!path)
        return;
    FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    std::fprintf(f, "argc %d\nargv0 %s\n", argc, argv[0]);
    std::fprintf(f, "runMode %d\nstatus %d\nisGray %d\n", rec.runMode, rec.status, rec.isGray);
    std::fprintf(f, "width %d\nheight %d\nplaneRowBytes %d\ninterleavedRowBytes %d\nbytesPerSample %d\n",
                 rec.width, rec.height, rec.planeRowBytes, rec.interleavedRowBytes, rec.bytesPerSample);
    std::fprintf(f, "planeCount %lu\niccCount %lu\niccSize %d\n", planes[0]->m_count, icc.m_count, rec.iccSize);
    // The size in the record is believed only if it is positive and fits in the mapped profile.
    // Otherwise n is 0, which keeps the hash from reading past the segment.
    size_t n = rec.iccSize > 0 && static_cast<uint64_t>(rec.iccSize) <= icc.m_count ? rec.iccSize : 0;
    std::fprintf(f, "iccHash %016llx\n", static_cast<unsigned long long>(fnv1a(icc.m_data_p, n)));
    std::fprintf(f, "guards %d\n", guardsOk ? 1 : 0);
    std::fprintf(f, "recordFile %lld\nrecordInfoFile %lld\nplaneFile %lld\nplaneInfoFile %lld\n",
                 fileBytes(kIpcParamName), fileBytes("__velmorOrvella_paramInfo"), fileBytes(kIpcPlane0Name),
                 fileBytes("__velmorOrvella_plane0Info"));
    for (int p = 0; p < 3; ++p)
        std::fprintf(f, "plane%d %u\n", p, sampleAt(*planes[p], rec, 0, 0));
    // The first spare sample after row 0.
    std::fprintf(f, "spare %u\n", sampleAt(*planes[0], rec, rec.width, 0));
    for (int e = 0; e < 2; ++e) {
        std::fprintf(f, "fp%d", e);
        // 17 significant digits are enough to read a double back bit for bit.
        for (double v : rec.params.fp[e])
            std::fprintf(f, " %.17g", v);
        std::fprintf(f, "\nip%d", e);
        for (int32_t v : rec.params.ip[e])
            std::fprintf(f, " %d", v);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

// Walks rows by planeRowBytes but changes just the first width samples, so the padding keeps its
// values. A gray image has its first plane inverted and the other two left alone.
void invert(std::unique_ptr<Plane>* planes, const IPCParams2& rec)
{
    const int count = rec.isGray ? 1 : 3;
    for (int p = 0; p < count; ++p)
        for (int y = 0; y < rec.height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(planes[p]->m_data_p + static_cast<size_t>(y) * rec.planeRowBytes);
            // Samples above 32767 are capped first, which keeps the result from going negative: 0
            // becomes 32767, 32767 becomes 0, and 40000 also becomes 0.
            for (int x = 0; x < rec.width; ++x)
                row[x] = static_cast<uint16_t>(32767 - (row[x] > 32767 ? 32767 : row[x]));
        }
}

} // namespace

int main(int argc, char** argv)
{
    const char* modeEnv = std::getenv("ORVELLA_STANDIN");
    const std::string mode = modeEnv ? modeEnv : "identity";
    try {
        // The record is locked before the planes, and the unlocking below runs in the opposite
        // order. Failing to get this first lock ends the process with code 3, before a log or
        // status is written.
        CKVIPC<IPCParams2> record(kIpcParamName, 0);
        if (!record.lockWithin(10000))
            return 3;
        IPCParams2& rec = *record.m_data_p;
        std::unique_ptr<Plane> planes[3];
        const char* names[3] = {kIpcPlane0Name, kIpcPlane1Name, kIpcPlane2Name};
        bool guardsOk = true;
        for (int p = 0; p < 3; ++p) {
            planes[p].reset(new Plane(names[p], 0));
            planes[p]->lockWithin(10000);
            guardsOk = guardsOk && planes[p]->guardIntact();
        }
        Plane icc(kIpcSrcIccName, 0);
        writeLog(argc, argv, rec, planes, icc, guardsOk);

        uint8_t status = kIpcStatusAccepted;
        if (mode == "identity") {
        } else if (mode == "invert") {
            invert(planes, rec);
            rec.params.fp[1][29] = 29.5;
            rec.params.ip[0][0] = 0;
        } else if (mode == "cancel") {
            status = kIpcStatusCancelled;
        } else if (mode.rfind("error:", 0) == 0) {
            // Skips the six characters of "error:"; the text after it may be empty.
            ipcSetErrorText(&rec, mode.c_str() + 6);
            status = kIpcStatusError;
        } else if (mode == "longerror") {
            // Fills the array to its last byte, leaving no terminating zero, so a reader has to
            // stop at the array's size.
            std::memset(rec.errorText, 'x', sizeof rec.errorText);
            status = kIpcStatusError;
        } else if (mode.rfind("status:", 0) == 0) {
            // atoi yields 0 for text that is no number, and the cast keeps the low eight bits:
            // status:300 is written as 44.
            status = static_cast<uint8_t>(std::atoi(mode.c_str() + 7));
        } else if (mode == "crash") {
            // SIGKILL cannot be caught, so no destructor runs, nothing is unlocked and no status
            // is written.
            kill(getpid(), SIGKILL);
        } else if (mode == "hang" || mode == "deafhang") {
            if (mode == "deafhang")
                signal(SIGTERM, SIG_IGN);
            // Stays here with the record and planes still locked and no status written. A plain
            // hang still ends on SIGTERM; deafhang does not.
            for (;;)
                pause();
        } else if (mode == "tamper") {
            rec.width += 1;
        } else if (mode == "overrun") {
            // Index m_count is the first byte behind the plane's samples, while the status still
            // says accepted.
            planes[0]->m_data_p[planes[0]->m_count] = 0;
        }
        for (int p = 2; p >= 0; --p)
            planes[p]->unlock();
        // Written after the planes are released but with the record still locked, so whoever locks
        // the record next finds the status in place.
        ipcWriteStatus(&rec, status);
        record.unlock();
        if (mode == "linger") {
            // Unlike the hang modes, this comes after the status is written and the locks are
            // released: the answer is complete, only the process does not end.
            signal(SIGTERM, SIG_IGN);
            for (;;)
                pause();
        }
    } catch (const SegmentError& e) {
        std::fprintf(stderr, "standin: exchange error %d: %s\n", e.code, e.why.c_str());
        return 4;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "standin: %s\n", e.what());
        return 4;
    }
    return 0;
}
