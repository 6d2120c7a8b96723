#pragma once
#include <cstdint>

#include "app/exchange/piParam.h"
#include "hostplugin/api/EditorPluginAPI.h"

struct IPCParams2;
class CKVProcess;

// State of the plug-in for the duration of one call from the editor. Only the
// editor's calling thread touches it; one call runs at a time.
extern EdFilterRecord* gFilterRecord; // the about record for the About selector
extern intptr_t* gDataHandle;          // editor's slot holding our data handle
extern int16* gResult;
extern EdBasicSuite* sSPBasic;
extern piParam* gParams;               // locked parameter handle
extern int32* gData;                   // locked data handle, always 0
extern IPCParams2* gIPCParams;         // mapped record, only inside Start
extern CKVProcess* gIPCProc;           // the running application, only inside Start
extern EdPropertyProcs* propSuite;

// The result code once set stays for the rest of the call.
inline bool resultOk()
{
    return gResult && *gResult == 0;
}
