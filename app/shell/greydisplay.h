#pragma once
// The display of a grey picture's images (grey documents and colour ones of
// three equal planes, which the engine carries as luma alone): what OK
// writes for them, through the picture's own profile. The bridge and the
// preset thumbnails' workers share it, so both give the same pixels.
#include <QImage>

#include <cstdint>
#include <vector>

class TCMS;
class TPImage;

namespace greydisplay {

// im over source (the same view's source image, or null): the source's luma
// is twice the host sample and OK adds half the luma's change, toward zero,
// to it; without a source the luma is halved to the nearest. samples is
// scratch (kept by the caller for the next image of that size). False, with
// qim left as the conversion left it, when nothing could be converted.
bool toDisplay(TCMS& cms, const TPImage& im, const TPImage* source, std::vector<uint16_t>& samples, QImage& qim);

} // namespace greydisplay
