/*
 * Checks image type and table first, then looks the luminance plane up onto itself.
 */
#include "pixora/tone/TLutY.h"

#include "pixora/primitives/palette.h"

void TLutY::apply(TImage& image)
{
    if (image.type() != TImage::Y)
        throw "ERROR - TLutY::apply - image type != 0";
    if (m_lutY_p == nullptr)
        throw "ERROR - TLutY::apply - !m_lutY_p";
    cv::Mat plane = image.toMat(0);
    prim::lutPalette16u(plane, plane, m_lutY_p);
}
