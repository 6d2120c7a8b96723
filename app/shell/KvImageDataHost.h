#pragma once
// What the engine bridge (KvImageData) and the parameter history
// (ParamHistory) need of the main window, as a small abstract seam: the
// window implements it as a second base, tests use a plain fake.
#include "app/exchange/piParam.h"

// The window's colour profiles. The bytes are not copied: the window keeps
// them alive for its lifetime. A null pointer or a size below 1 means none.
struct ICCInfo {
    const void* srcIcc_p;      // picture (source) profile
    int srcIccSize;
    const void* displayIcc_p;  // display profile
    int displayIccSize;
};

class KvImageDataHost {
public:
    virtual ~KvImageDataHost() = default;

    // The picture and display profiles for the bridge's colour management.
    virtual ICCInfo getICCInfo() = 0;
    // A zero-filled record with every effect's row read from the stack.
    virtual piParam getParamsFromTfxStack() = 0;
    // Writes rows 0 .. count - 1 of the record into the stack's effects.
    virtual void setParamsForTFxs(piParam params) = 0;
    // Makes a record current without a history entry and asks for a
    // recomputation (undo and redo restore through it).
    virtual void applyParams(piParam params) = 0;
    // The window's current record (the one a history entry stores).
    virtual piParam currentParams() const = 0;
};
