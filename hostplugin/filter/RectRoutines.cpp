/*
 * Reads and writes the rectangles of gFilterRecord, hiding whether the editor works with 16-bit or
 * 32-bit coordinates. The getters take the 32-bit fields when usesBigDocument() says so; the
 * setters then fill both forms. The setters need gFilterRecord to be set, while the getters answer
 * with an empty rectangle when it is null.
 */
#include "hostplugin/filter/RectRoutines.h"

#include <cstdint>

#include "hostplugin/filter/FilterGlobals.h"

namespace {

int16 clamp16(int32 v)
{
    // Clamps instead of wrapping: 40000 becomes 32767, not -25536.
    return static_cast<int16>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

EdRect16 to16(const EdRect32& r)
{
    return EdRect16{clamp16(r.top), clamp16(r.left), clamp16(r.bottom), clamp16(r.right)};
}

EdRect32 to32(const EdRect16& r)
{
    return EdRect32{r.top, r.left, r.bottom, r.right};
}

int32 low16(int64_t v)
{
    // Wraps, unlike clamp16: 40000 comes out as -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

} // namespace

bool usesBigDocument()
{
    return gFilterRecord && gFilterRecord->bigDocumentData &&
           gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates;
}

EdRect32 GetFilterRect()
{
    if (!gFilterRecord)
        return emptyRect();
    return usesBigDocument() ? gFilterRecord->bigDocumentData->filterRect32 : to32(gFilterRecord->filterRect);
}

EdRect32 GetWholeSize()
{
    if (!gFilterRecord)
        return emptyRect();
    if (usesBigDocument()) {
        const EdPoint32& p = gFilterRecord->bigDocumentData->wholeSize32;
        // The order is top, left, bottom, right, so the vertical size comes first.
        return EdRect32{0, 0, p.v, p.h};
    }
    return EdRect32{0, 0, gFilterRecord->wholeSize.v, gFilterRecord->wholeSize.h};
}

void SetInRect(const EdRect32& r)
{
    if (usesBigDocument())
        gFilterRecord->bigDocumentData->inRect32 = r;
    // The 16-bit form is written in either case, clamped if need be.
    gFilterRecord->inRect = to16(r);
}

void SetOutRect(const EdRect32& r)
{
    if (usesBigDocument())
        gFilterRecord->bigDocumentData->outRect32 = r;
    gFilterRecord->outRect = to16(r);
}

void SetMaskRect(const EdRect32& r)
{
    if (usesBigDocument())
        gFilterRecord->bigDocumentData->maskRect32 = r;
    gFilterRecord->maskRect = to16(r);
}

void ScaleRect(EdRect32& r, short num, short den)
{
    if (den == 0)
        return;
    // The product is formed in 64 bits before dividing, and the division drops the fraction
    // towards zero: 101 * 1 / 2 gives 50, and -101 gives -50.
    r.left = low16(static_cast<int64_t>(r.left) * num / den);
    r.top = low16(static_cast<int64_t>(r.top) * num / den);
    r.right = low16(static_cast<int64_t>(r.right) * num / den);
    r.bottom = low16(static_cast<int64_t>(r.bottom) * num / den);
}

void ShrinkRect(EdRect32& r, short dh, short dv)
{
    // Each side moves inwards: left 10 and right 50 with dh 5 become 15 and 45. Negative amounts
    // enlarge the rectangle.
    r.left = low16(static_cast<int64_t>(r.left) + dh);
    r.top = low16(static_cast<int64_t>(r.top) + dv);
    r.right = low16(static_cast<int64_t>(r.right) - dh);
    r.bottom = low16(static_cast<int64_t>(r.bottom) - dv);
}

void CopyRect(EdRect32& dst, const EdRect32& src)
{
    dst = src;
}

int readWinOrMacPath()
{
    return 1;
}
