#pragma once
// The host-exchange road: the host plug-in has created the exchange
// segments and started us as its child; we work on its planes in place and
// write the verdict into the exchange record.
#include <cstdint>

class KVApp;
struct IPCParams2;

namespace hostroad {

// The record's sizes against the segments, in 64 bits: no negative size,
// 0 <= iccSize <= the profile segment's count, planeRowBytes even and at
// least 2 x width, planeRowBytes x height within every plane segment.
bool recordMatchesSegments(const IPCParams2& record, uint64_t planeCount, uint64_t iccCount);

// The window's image mode (ShellCodes.h) for the record's gray flag and
// sample size; 0 for a sample size other than 1 or 2.
int imageModeOf(const IPCParams2& record);

// Runs the road and returns the process's exit value. `noDisplay`: the
// platform was chosen because no display exists, so a run that needs the
// dialog ends at once. Locks are given up after `lockTimeoutMs`.
int runHostRoad(KVApp& app, bool noDisplay, int lockTimeoutMs = 10000);

} // namespace hostroad
