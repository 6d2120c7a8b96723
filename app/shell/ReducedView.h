#pragma once
// A reduced view of a colour picture shown from the picture itself: the
// block means of the full-size display picture over the view's dec x dec
// blocks, plus what the effects changed in the working space's display
// (after - before). The working space's 8-bit quantisation and its clipping
// of saturated colours then cancel in the difference, and a view no effect
// changed shows the picture's own means.
//
// Built on the GUI thread; once built, addChange() only reads it, so the
// preset thumbnails' workers share one.
#include <QImage>

class TCMS;
class TPImage;

class ReducedView {
public:
    // Makes the bases for src, a reduced source view image, unless they were
    // made for it already (same stamp). False, leaving nothing usable, when
    // src is no reduced view inside picture or cannot be converted.
    bool prepare(const QImage& picture, const TPImage& src, TCMS& cms);
    void clear();
    bool readyFor(const TPImage& src) const;

    // The picture's block means over the view's blocks.
    const QImage& picture() const { return m_picture; }
    // after (the working space's display of the view's output, detached)
    // becomes picture + after - before; false, after untouched, when its
    // size is not the view's.
    bool addChange(QImage& after) const;

    // Rows of 32-bit pixels: after = picture + after - before per colour
    // channel, clipped to 0..255, alpha left as after has it.
    static void addChangeRows(const uchar* picture, size_t pictureLine, const uchar* before, size_t beforeLine,
                              uchar* after, size_t afterLine, int w, int h);
    // The rounded means of picture's 32-bit pixels over the blocks of dec x
    // dec pixels from (x, y), w x h of them (opaque); blocks cut by the
    // picture's edge average what lies inside. False for a block origin
    // outside the picture or sizes below 1.
    static bool blockMeans(const QImage& picture, int x, int y, int w, int h, int dec, QImage& out);

private:
    int m_sourceId = -1;
    QImage m_picture;
    QImage m_before;
};
