/*
 * Checks image type and table before any pixel changes, then runs the palette look-up with one
 * matrix as source and destination.
 */
#include "pixora/tone/TLutC.h"

#include "pixora/primitives/palette.h"

void TLutC::apply(TImage& image)
{
    if (image.type() != TImage::Y)
        throw "ERROR - TLutC::apply - image type != 0";
    if (m_lutC_p == nullptr)
        throw "ERROR - TLutC::apply - !m_lutC_p";
    cv::Mat plane = image.toMat(0);
    prim::lutPalette16u(plane, plane, m_lutC_p);
}

void TLutC::apply(const TImage& in, TImage&)
{
    (void)in.halfY8U();
}
