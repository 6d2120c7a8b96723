#pragma once
// Colour management of the image flow: the host's planes (picture space,
// samples 0..32767), display QImages and the working space ProPhoto RGB.
// Holds the caller's profile bytes without copying them and builds each of
// its four transforms once, when first needed. A profile Little CMS cannot
// use is replaced by sRGB, with a trace line.
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

class MatrixShaper;
class QImage;
class TIm;
class TPImage;

class TCMS {
public:
    TCMS();
    ~TCMS();
    TCMS(const TCMS&) = delete;
    TCMS& operator=(const TCMS&) = delete;

    void setPImageICC(const void* bytes, int size);
    void setQImageICC(const void* bytes, int size);

    // Every conversion returns false, with a trace line, when it converts
    // nothing: no usable transform, or sizes that do not fit.

    // Host planes (red, green, blue; stride in bytes, 0 packed) into the
    // working space, in place, then into component image 0 of im or pim.
    bool convert(unsigned short** planes, int stride, int w, int h, TIm& im);
    bool convert(unsigned short** planes, int stride, int w, int h, TPImage& pim);
    // A processed image of w x h back into the host planes, picture space.
    bool convert(const TPImage& im, unsigned short** planes, int stride, int w, int h);
    // Rows for a composition that works from the picture's own colours, n
    // samples each: host samples into working codes, as the conversion into
    // the working space gives them; and working codes, which may lie past
    // 0..65535, into host samples, carried past the picture's gamut where
    // the transform allows (matrix-shaper profiles; otherwise clipped as the
    // conversion back clips them). scratch holds 3n samples. Callable from
    // several threads once canComposeRows() said true (false, with a trace
    // line, without the two transforms).
    bool canComposeRows();
    // Whether a picture sample taken into the working space and back comes
    // within a few host samples of itself (both transforms matrix-shapers:
    // at most about a tenth of a level of 8 bits, at saturated colours; a
    // profile made of tables need not invert itself that closely). After
    // canComposeRows().
    bool closeRoundTrip() const { return m_pictureToWorkingShaper && m_workingToPictureShaper; }
    void hostToWorkingRow(const uint16_t* const* in, uint16_t* const* out, int n);
    void workingToHostRow(const int* const* in, int* const* out, int n, uint16_t* scratch);
    // Full-resolution luma of a processed image: rebuilt from its half luma
    // when an effect worked at half resolution, as the conversions see it.
    static cv::Mat fullLuma(const TPImage& im);
    // A processed image into a display image (resized to it when needed).
    bool convert(const TPImage& im, QImage& qim);
    // Host planes (picture space, samples 0..32767) straight into a display
    // image of w x h (resized to it when needed): the picture as its own
    // profile shows it, without the working space's round trip. Each sample
    // reaches the profile as the file's own sample (setPictureBits).
    bool convertPicture(unsigned short* const* planes, int stride, int w, int h, QImage& qim);
    // The same for a grey picture's one plane: through the picture's profile
    // when it is a grey one, else as three equal channels.
    bool convertGreyPicture(const unsigned short* plane, int stride, int w, int h, QImage& qim);
    // The file's depth, for the display of host samples: 8 bits take host
    // sample v as the level the save writes (to the nearest level of
    // b << 7, or down when roundDown) at 257 b, so an sRGB or untagged
    // picture shows its own levels; 16 bits as v x 65535 / 32767, rounded
    // (the default).
    void setPictureBits(int bits, bool roundDown = false);
    int pictureBits() const { return m_pictureBits; }
    bool roundsDown() const { return m_roundDown; }
    // 32-bit QImages between the display and the working space.
    bool convert(const QImage& src, QImage& dst, bool toDisplay);
    bool convert(QImage& qim, bool toDisplay);
    // A display-space QImage into the working space; pim (component image 0
    // of im) must already have the QImage's size.
    bool convert(const QImage& src, TPImage& pim);
    bool convert(const QImage& src, TIm& im);

    const void* m_qImageIcc_p;
    int m_qImageIccSize;
    const void* m_pImageIcc_p;
    int m_pImageIccSize;
    // Little CMS transform handles (cmsHTRANSFORM), null until built.
    void* m_qImageToProPhoto;
    void* m_proPhotoToQImage;
    void* m_proPhotoToPImage;
    void* m_pImageToProPhoto;
    void* m_pImageToQImage = nullptr;
    // Host sample (0..32767) -> the file's sample on the 16-bit scale.
    std::vector<uint16_t> m_fileSamples;
    int m_pictureBits = 16;
    bool m_roundDown = false;
    // Host sample -> display pixel of a grey picture; empty until needed.
    std::vector<uint32_t> m_greyToDisplay;

private:
    // The 16-bit transforms evaluated without Little CMS's per-sample curve
    // work when both profiles are matrix-shapers; null otherwise.
    MatrixShaper* m_pictureToWorkingShaper = nullptr;
    MatrixShaper* m_workingToPictureShaper = nullptr;

    void dropPictureTransforms();
    bool buildGreyToDisplay();
    void* pictureToWorking();
    void* workingToPicture();
    void* displayToWorking();
    void* pictureToDisplay();
    void* workingToDisplay();
};
