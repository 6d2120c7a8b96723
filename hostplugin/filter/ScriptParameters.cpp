/*
 * Carries the plug-in's settings between gParams and the editor's scripting descriptor. Reading
 * walks the descriptor's keys and looks up the slot of each in the two key tables; writing walks
 * the same tables by index, so recorded values return to the slots they came from. Both replace or
 * drop the descriptor held in the record: a completed read disposes of it and a write puts a new
 * one in its place. Where the editor offers no scripting, both return 0 and change nothing.
 */
#include "hostplugin/filter/ScriptParameters.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/exchange/TraceFile.h"
#include "hostplugin/filter/Alerts.h"
#include "hostplugin/filter/FilterGlobals.h"
#include "hostplugin/text/printable.h"

#define K ED_FOUR_CC

// The position is the link: entry [e][i] belongs to gParams->fp[e][i]. Changing or moving a key
// makes scripts recorded earlier miss their slot.
const EdKey key_pDbl[2][30] = {
    {K('k', 'c', '0', '0'), K('k', 'c', '0', '1'), K('k', 'c', '0', '2'), K('k', 'c', '0', '3'), K('k', 'c', '0', '4'),
     K('k', 'c', '0', '5'), K('k', 'c', '0', '6'), K('k', 'c', '0', '7'), K('k', 'c', '0', '8'), K('k', 'c', '0', '9'),
     K('k', 'c', '1', '0'), K('k', 'c', '1', '1'), K('k', 'c', '1', '2'), K('k', 'c', '1', '3'), K('k', 'c', '1', '4'),
     K('k', 'c', '1', '5'), K('k', 'c', '1', '6'), K('k', 'c', '1', '7'), K('k', 'c', '1', '8'), K('k', 'c', '1', '9'),
     K('k', 'c', '2', '0'), K('k', 'c', '2', '1'), K('k', 'c', '2', '2'), K('k', 'c', '2', '3'), K('k', 'c', '2', '4'),
     K('k', 'c', '2', '5'), K('k', '2', '2', '6'), K('k', 'c', '2', '7'), K('k', 'c', '2', '8'), K('k', 'c', '2', '9')},
    {K('h', 's', '0', '0'), K('h', 's', '0', '1'), K('h', 's', '0', '2'), K('h', 's', '0', '3'), K('h', 's', '0', '4'),
     K('h', 's', '0', '5'), K('h', 's', '0', '6'), K('h', 's', '0', '7'), K('h', 's', '0', '8'), K('h', 's', '0', '9'),
     K('h', 's', '1', '0'), K('h', 's', '1', '1'), K('h', 's', '1', '2'), K('h', 's', '1', '3'), K('h', 's', '1', '4'),
     K('h', 's', '1', '5'), K('h', 's', '1', '6'), K('h', 's', '1', '7'), K('h', 's', '1', '8'), K('h', 's', '1', '9'),
     K('h', 's', '2', '0'), K('h', 's', '2', '1'), K('h', 's', '2', '2'), K('h', 's', '2', '3'), K('h', 's', '2', '4'),
     K('h', 's', '2', '5'), K('h', 's', '2', '6'), K('h', 's', '2', '7'), K('h', 's', '2', '8'), K('h', 's', '2', '9')}};

// Entry [g][j] belongs to gParams->ip[g][j], so gp13 is ip[1][3].
const EdKey key_pGrp[2][6] = {
    {K('g', 'p', '0', '0'), K('g', 'p', '0', '1'), K('g', 'p', '0', '2'), K('g', 'p', '0', '3'), K('g', 'p', '0', '4'),
     K('g', 'p', '0', '5')},
    {K('g', 'p', '1', '0'), K('g', 'p', '1', '1'), K('g', 'p', '1', '2'), K('g', 'p', '1', '3'), K('g', 'p', '1', '4'),
     K('g', 'p', '1', '5')}};

namespace {

// Null means the key is not a float key, and readValue() then tries the group table. gParams must
// not be null, which ReadScriptParameters() checks beforehand.
double* floatSlot(EdKey key)
{
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 30; ++i)
            if (key_pDbl[e][i] == key)
                return &gParams->fp[e][i];
    return nullptr;
}

int32_t* groupSlot(EdKey key)
{
    for (int g = 0; g < 2; ++g)
        for (int j = 0; j < 6; ++j)
            if (key_pGrp[g][j] == key)
                return &gParams->ip[g][j];
    return nullptr;
}

std::string keyName(EdKey key)
{
    std::string s(4, ' ');
    // Takes the highest byte first: 0x6B633035 yields kc05.
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((key >> (8 * (3 - i))) & 0xFF);
    return "\"" + printable(s) + "\"";
}

// A key of neither table is passed over, but said once: a mistyped key
// would otherwise leave its slot at the last run's value without a word.
void warnUnknown(EdKey key, std::vector<EdKey>& warned)
{
    // The list lives for one read, so a key that repeats within a descriptor is reported once.
    if (std::find(warned.begin(), warned.end(), key) != warned.end())
        return;
    warned.push_back(key);
    warnUser(("unknown parameter key " + keyName(key) + " ignored").c_str());
}

// One key's value into its slot; false when the value could not be read.
bool readValue(EdReadDescriptorProcs* procs, EdReadDescriptor reader, EdKey key, std::vector<EdKey>& warned)
{
    if (double* slot = floatSlot(key)) {
        // The value goes into a local first, so a failed read leaves the slot as it was.
        double v = 0.0;
        if (procs->getFloatProc(reader, &v) != 0)
            return false;
        // A non-finite value would poison every later computation.
        if (std::isfinite(v))
            *slot = v;
    } else if (int32_t* slot = groupSlot(key)) {
        int32 v = 0;
        if (procs->getIntegerProc(reader, &v) != 0)
            return false;
        *slot = v;
    } else {
        // The value is not fetched and the result stays true, so the keys after an unknown one are
        // still read.
        warnUnknown(key, warned);
    }
    return true;
}

void disposeDescriptor(EdDescriptorParameters* desc)
{
    EdHandleProcs* procs = gFilterRecord->handleProcs;
    if (desc->descriptor && procs)
        procs->disposeProc(desc->descriptor);
    // Clearing the pointer keeps later code from using a disposed handle.
    desc->descriptor = nullptr;
}

} // namespace

int16 ReadScriptParameters(uint8_t* displayDialog)
{
    KVTRACE("KA-ReadScriptParameters()", "begin");
    EdDescriptorParameters* desc = gFilterRecord->descriptorParameters;
    // This exit and the next two leave *displayDialog untouched, so the caller must have given it
    // a value.
    if (!desc) {
        KVTRACE("KA-ReadScriptParameters()", "return descParams == NULL");
        return 0;
    }
    EdReadDescriptorProcs* procs = desc->readDescriptorProcs;
    if (!procs) {
        KVTRACE("KA-ReadScriptParameters()", "return readProcs == NULL");
        return 0;
    }
    if (!desc->descriptor || !gParams) {
        KVTRACE("KA-ReadScriptParameters() - return", 0);
        return 0;
    }
    KVTRACE("KA-ReadScriptParameters()", "Reading param...");
    static const EdKey expected[] = {ED_FOUR_CC('K', 'C', '0', '0'), 0};
    EdReadDescriptor reader = procs->openReadDescriptorProc(desc->descriptor, expected);
    // Without a reader the descriptor is kept, but playInfo still decides about the dialog.
    if (!reader) {
        *displayDialog = desc->playInfo == edPlayDisplay;
        KVTRACE("KA-ReadScriptParameters() - return", 0);
        return 0;
    }
    EdKey key = 0, type = 0;
    int32 flags = 0;
    bool ok = true;
    std::vector<EdKey> warned;
    // ok is tested first, so after a failed value no further key is fetched and key still names
    // the culprit for the message below.
    while (ok && procs->getKeyProc(reader, &key, &type, &flags))
        ok = readValue(procs, reader, key, warned);
    // Slots filled before the failing key keep their new values.
    if (!ok)
        warnUser(("parameter key " + keyName(key) + " has a value of the wrong type; it and the keys after it "
                  "are ignored").c_str());
    // The reader is closed before the descriptor it reads from is disposed of. The function
    // returns the code of this close, so a value of the wrong type leads to a warning but is not
    // itself returned as an error.
    int16 err = procs->closeReadDescriptorProc(reader);
    disposeDescriptor(desc);
    *displayDialog = desc->playInfo == edPlayDisplay;
    KVTRACE("KA-ReadScriptParameters() - return", static_cast<int>(err));
    return err;
}

int WriteScriptParameters()
{
    KVTRACE("KA-WriteScriptParameters()", "begin");
    EdDescriptorParameters* desc = gFilterRecord->descriptorParameters;
    if (!desc || !desc->writeDescriptorProcs || !gParams)
        return 0;
    EdWriteDescriptorProcs* procs = desc->writeDescriptorProcs;
    EdWriteDescriptor writer = procs->openWriteDescriptorProc();
    // The old descriptor is still in place on this path.
    if (!writer)
        return edNoWriterErr;
    // All 60 floats and 12 integers are written whatever their value, so replaying the script does
    // not depend on what the slots held before.
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 30; ++i)
            procs->putFloatProc(writer, key_pDbl[e][i], &gParams->fp[e][i]);
    for (int g = 0; g < 2; ++g)
        for (int j = 0; j < 6; ++j)
            procs->putIntegerProc(writer, key_pGrp[g][j], gParams->ip[g][j]);
    // The old descriptor goes first, because its pointer in the record is about to be overwritten.
    // fresh starts as null, so the record holds no stray handle if the close call supplies none.
    disposeDescriptor(desc);
    EdHandle fresh = nullptr;
    procs->closeWriteDescriptorProc(writer, &fresh);
    desc->descriptor = fresh;
    desc->recordInfo = 0;
    KVTRACE("KA-WriteScriptParameters()", "written");
    return 0;
}

int ReadRegistryParameters()
{
    return 0;
}

int WriteRegistryParameters()
{
    return 0;
}

EdKey DialogToScript(short mode)
{
    // Mode 1 shares the default, so a mode outside 0 to 3, such as 7, is also recorded as moD1.
    switch (mode) {
    case 0: return K('m', 'o', 'D', '0');
    case 2: return K('m', 'o', 'D', '2');
    case 3: return K('m', 'o', 'D', '3');
    default: return K('m', 'o', 'D', '1');
    }
}

int ScriptToDialog(EdKey code)
{
    if (code == K('m', 'o', 'D', '0'))
        return 0;
    if (code == K('m', 'o', 'D', '2'))
        return 2;
    if (code == K('m', 'o', 'D', '3'))
        return 3;
    // Unknown codes give 1, the counterpart of the default in DialogToScript(); modes 0 to 3 thus
    // survive the round trip, while 7 comes back as 1.
    return 1;
}
