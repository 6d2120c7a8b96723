/*
 * Holds the globals through which the plug-in's functions share one editor call; all start null.
 */
#include "hostplugin/filter/FilterGlobals.h"

EdFilterRecord* gFilterRecord = nullptr;
intptr_t* gDataHandle = nullptr;
int16* gResult = nullptr;
EdBasicSuite* sSPBasic = nullptr;
piParam* gParams = nullptr;
int32* gData = nullptr;
IPCParams2* gIPCParams = nullptr;
CKVProcess* gIPCProc = nullptr;
EdPropertyProcs* propSuite = nullptr;
