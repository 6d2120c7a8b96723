#pragma once
#include <cstdint>

#include "hostplugin/api/EditorPluginAPI.h"

// Descriptor keys of the float slots fp[e][i] and the group flags ip[g][j].
extern const EdKey key_pDbl[2][30];
extern const EdKey key_pGrp[2][6];

// Reads the editor's recorded descriptor into gParams and sets *displayDialog
// from the play information. Result: the reader's closing code, or 0.
int16 ReadScriptParameters(uint8_t* displayDialog);

// Writes all 72 values of gParams into a fresh descriptor: 0, or -1715 when
// the editor offers no writer.
int WriteScriptParameters();

int ReadRegistryParameters();
int WriteRegistryParameters();

EdKey DialogToScript(short mode);
int ScriptToDialog(EdKey code);
