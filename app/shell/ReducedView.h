#pragma once
// A reduced view of a colour picture shown from the picture itself: the
// block means of the input's host samples over the view's dec x dec blocks,
// shown through the picture's profile, plus what the effects changed.
//
// The change comes two ways. Quickly (slider moves, preset thumbnails):
// the working space's display of the output minus that of the source,
// added in the display; the working space's 8-bit steps and its clipping
// of saturated colours then cancel while the output stays near the source,
// and the correction fades out as it moves away. Exactly (final runs, the
// navigator): the reduced picture composed as OK composes the full one
// (TOutputComposer), then shown through the profile.
//
// Built on the GUI thread; addChange() only reads it, so the preset
// thumbnails' workers share one.
#include "engine/TOutputComposer.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <vector>

class TCMS;
class TPImage;

class ReducedView {
public:
    // Row y of the input's plane c, host samples.
    using InputRow = std::function<const unsigned short*(int c, int y)>;

    // Makes the bases for src, a reduced source view image of the width x
    // height input, unless they were made for it already (same stamp).
    // False, leaving nothing usable, when src is no reduced view inside the
    // input or a conversion fails.
    bool prepare(const InputRow& input, int width, int height, const TPImage& src, TCMS& cms);
    void clear();
    bool readyFor(const TPImage& src) const;

    // The picture's block means as its profile shows them.
    const QImage& picture() const { return m_picture; }
    // after (the working space's display of the view's output, detached)
    // becomes the picture plus the change, as above; false, after
    // untouched, when its size is not the view's.
    bool addChange(QImage& after) const;
    // The exact form into shown; false when it cannot be made (the caller
    // then takes the quick one).
    bool composeExactly(const TPImage& out, const TPImage& src, TCMS& cms, QImage& shown);

    // Rows of 32-bit pixels: after = picture + after - before per colour
    // channel, clipped to 0..255, alpha left as after has it.
    static void addChangeRows(const uchar* picture, size_t pictureLine, const uchar* before, size_t beforeLine,
                              uchar* after, size_t afterLine, int w, int h);
    // The rounded means of the input's samples over the blocks of dec x
    // dec pixels from (x, y), w x h of them, into packed planes; blocks cut
    // by the input's edge average what lies inside. False for a block
    // origin outside the input or sizes below 1.
    static bool blockMeans(const InputRow& input, int width, int height, int x, int y, int w, int h, int dec,
                           std::vector<uint16_t> (&out)[3]);

private:
    int m_sourceId = -1;
    std::vector<uint16_t> m_input[3];
    QImage m_picture;
    QImage m_before;
    // The exact form's composer and its samples.
    TOutputComposer m_composer;
    std::vector<uint16_t> m_composed[3];
};
