/*
 * Exports the one function the editor calls, stores the call's pointers in the shared globals and
 * hands the selector to its handler. About takes a separate path, because its record has another
 * layout, and returns without UnlockHandles().
 */
#include <cstdint>
#include <exception>

#include "app/exchange/TraceFile.h"
#include "hostplugin/filter/FilterGlobals.h"
#include "hostplugin/filter/RectRoutines.h"
#include "hostplugin/filter/Selectors.h"

namespace {

void runSelector(int16 selector)
{
    switch (selector) {
    case edSelectorParameters: DoParameters(); break;
    case edSelectorPrepare: DoPrepare(); break;
    case edSelectorStart: DoStart(); break;
    case edSelectorContinue: DoContinue(); break;
    case edSelectorFinish: DoFinish(); break;
    // An unknown selector is ignored and leaves the result as it was.
    default: break;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void PluginMain(int16 selector, void* record, intptr_t* data,
                                                                  int16* result)
{
    if (!record || !data || !result)
        return;
    gFilterRecord = static_cast<EdFilterRecord*>(record);
    gDataHandle = data;
    gResult = result;
    // No exception may reach the editor's code.
    try {
        KVTRACE_INIT("KA-Entry Velmor Finezza 3");
        KVTRACE("KA-PluginMain()", "begin");
        if (selector == edSelectorAbout) {
            // The about record is no filter record: nothing may read one through it.
            gFilterRecord = nullptr;
            sSPBasic = static_cast<EdAboutRecord*>(record)->sSPBasic;
            KVTRACE("KA-Selector", 0);
            DoAbout();
            KVTRACE("KA-PluginMain()", "end");
            return;
        }
        // The 32-bit coordinate switch must be set before runSelector(), since the rectangle
        // routines consult it on every access.
        sSPBasic = gFilterRecord->sSPBasic;
        if (gFilterRecord->bigDocumentData)
            gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates = 1;
        KVTRACE("KA-Selector", static_cast<int>(selector));
        runSelector(selector);
    } catch (...) {
        *result = edUserCanceledErr;
    }
    // A separate try block, so the handles are unlocked even when the selector has thrown.
    try {
        UnlockHandles();
        KVTRACE("KA-PluginMain()", "end");
    } catch (...) {
        *result = edUserCanceledErr;
    }
}
