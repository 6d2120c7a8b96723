#pragma once
#include "hostplugin/api/EditorPluginAPI.h"

// Rectangles of the filter record. With big-document data switched on the
// 32-bit rectangles are used, else the 16-bit ones.
EdRect32 GetFilterRect();
EdRect32 GetWholeSize(); // top and left 0
void SetInRect(const EdRect32& r);
void SetOutRect(const EdRect32& r);
void SetMaskRect(const EdRect32& r);
bool usesBigDocument();

inline EdRect32 emptyRect()
{
    return EdRect32{0, 0, 0, 0};
}

// Small rectangle routines of the bundle that no selector calls.
void ScaleRect(EdRect32& r, short num, short den);
void ShrinkRect(EdRect32& r, short dh, short dv);
void CopyRect(EdRect32& dst, const EdRect32& src);
int readWinOrMacPath();
