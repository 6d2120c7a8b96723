/*
 * Converts pictures between three colour spaces: the picture's own profile, the ProPhoto working
 * space and the display's profile. Setting a profile only records it and drops the transforms that
 * depend on it; each transform is built on first use and then kept. Host samples, 0 to 32767,
 * travel at 16 bits, through a MatrixShaper's tables where one could be built and otherwise
 * through the Little CMS transform, while QImages travel as 8-bit BGRA. The picture-to-display
 * methods skip the working space, grey ones by a lookup table. The row methods need
 * canComposeRows() to have succeeded first.
 */
#include "engine/TCMS.h"

#include "engine/ICCProfile.h"
#include "engine/MatrixShaper.h"
#include "engine/TIm.h"
#include "engine/trace.h"
#include "pixora/image/ColorManagement.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/chromaup.h"
#include "pixora/image/colormodel.h"
#include "pixora/primitives/threads.h"

#include <QImage>

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Takes the pointer by reference so that the owner's copy becomes null, which is what makes the
// getters build the transform anew.
void dropTransform(void*& t)
{
    if (t)
        cmsDeleteTransform(t);
    t = nullptr;
}

// The caller closes the handle whichever profile it turns out to be.
cmsHPROFILE openOrSRGB(const void* bytes, int size)
{
    if (bytes && size > 0) {
        if (cmsHPROFILE p = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size)))
            return p;
        fxTrace("openProfile", __LINE__, "unusable profile - sRGB instead");
    }
    return cmsCreate_sRGBProfile();
}

// A transform between the caller's profile (sRGB when none) and the working
// space. A profile that opens but gives no transform for the pixel format
// (a grey profile for RGB samples) is replaced by sRGB as well.
// Row strips share one transform, so it keeps no cache of the last pixel.
// The 16-bit transforms carry the picture in and out: lcms's precalculated
// table for them moves saturated colours by up to 30 levels on the way
// there and back, so they evaluate the profiles' curves and matrices
// exactly (within a tenth of a level). Little CMS then evaluates every
// curve per sample; between matrix-shaper profiles a MatrixShaper built
// beside the transform does the same work from tables, several times faster.
void* buildTransform(const void* bytes, int size, bool toWorking, cmsUInt32Number format,
                     MatrixShaper** shaper = nullptr)
{
    // T_BYTES gives 2 for TYPE_RGB_16 and 1 for TYPE_BGRA_8, so only the 16-bit transforms give up
    // Little CMS's optimisation.
    const cmsUInt32Number flags =
        cmsFLAGS_NOCACHE | (T_BYTES(format) == 2 ? cmsFLAGS_NOOPTIMIZE : 0);
    cmsHPROFILE working = ICCProfile::createICCProfile(ICCProfile::ProPhoto);
    if (!working) {
        fxTrace("buildTransform", __LINE__, "working-space profile missing - no transform");
        return nullptr;
    }
    cmsHPROFILE device = openOrSRGB(bytes, size);
    auto make = [&] {
        return toWorking
            ? cmsCreateTransform(device, format, working, format, INTENT_ABSOLUTE_COLORIMETRIC, flags)
            : cmsCreateTransform(working, format, device, format, INTENT_ABSOLUTE_COLORIMETRIC, flags);
    };
    cmsHTRANSFORM t = make();
    // Without caller bytes the device profile was sRGB already, so a second try could not end
    // differently.
    if (!t && bytes && size > 0) {
        fxTrace("buildTransform", __LINE__, "profile gives no transform - sRGB instead");
        cmsCloseProfile(device);
        device = cmsCreate_sRGBProfile();
        t = make();
    }
    // The shaper reads the tone curves out of both profiles and is checked against t, so it is
    // built before the profiles are closed. When build() declines, the pointer becomes null and
    // the converters use t itself.
    if (t && shaper) {
        std::unique_ptr<MatrixShaper> s = toWorking
            ? MatrixShaper::build(device, working, t, INTENT_ABSOLUTE_COLORIMETRIC)
            : MatrixShaper::build(working, device, t, INTENT_ABSOLUTE_COLORIMETRIC);
        *shaper = s.release();
    }
    // A Little CMS transform does not need its profiles once it is created, so both are closed
    // here whether or not it succeeded.
    cmsCloseProfile(device);
    cmsCloseProfile(working);
    if (!t)
        fxTrace("buildTransform", __LINE__, "no transform");
    return t;
}

// From the picture's profile (sRGB when none or unusable for RGB) to the
// display's, 16-bit RGB in, 8-bit blue, green, red, alpha out, with the
// intent of the two transforms through the working space.
void* buildPictureToDisplay(const void* picture, int pictureSize, const void* display, int displaySize)
{
    cmsHPROFILE from = openOrSRGB(picture, pictureSize);
    cmsHPROFILE to = openOrSRGB(display, displaySize);
    // No cache, because convertPicture() runs one transform from several threads at once. The
    // optimisation stays on, unlike in the 16-bit transforms, since the result has only 8 bits.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    cmsHTRANSFORM t =
        cmsCreateTransform(from, TYPE_RGB_16, to, TYPE_BGRA_8, INTENT_ABSOLUTE_COLORIMETRIC, flags);
    if (!t && picture && pictureSize > 0) {
        cmsCloseProfile(from);
        from = cmsCreate_sRGBProfile();
        t = cmsCreateTransform(from, TYPE_RGB_16, to, TYPE_BGRA_8, INTENT_ABSOLUTE_COLORIMETRIC, flags);
    }
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    if (!t)
        fxTrace("buildPictureToDisplay", __LINE__, "no transform");
    return t;
}

// The working space as the display bytes of a TPImage read: those keep the
// high byte of a 16-bit code, so byte b stands for codes 256 b .. 256 b +
// 255 and is read at their middle, not at 257 b as a plain 8-bit profile
// reads it (which shows a reduced view about half a level dark). The 8-bit
// transform from it costs what the plain one costs. A 32-bit working-space
// QImage is read the same way.
void* buildWorkingBytesToDisplay(const void* display, int displaySize)
{
    cmsHPROFILE working = ICCProfile::createICCProfile(ICCProfile::ProPhoto);
    if (!working) {
        fxTrace("buildWorkingBytesToDisplay", __LINE__, "working-space profile missing - no transform");
        return nullptr;
    }
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    cmsToneCurve* read[3] = {nullptr, nullptr, nullptr};
    bool curves = true;
    for (int c = 0; c < 3 && curves; ++c) {
        const cmsToneCurve* trc = static_cast<const cmsToneCurve*>(cmsReadTag(working, tags[c]));
        std::vector<cmsFloat32Number> table(4096);
        // Little CMS widens byte b to 257 b, so scaling by 256/257 and adding 127.5 lands in the
        // middle of the byte's codes. For b = 128 the code 32896 becomes 32768 + 127.5 = 32895.5;
        // for b = 255, 65535 becomes 65407.5.
        for (size_t k = 0; trc && k < table.size(); ++k) {
            const double code = k * 65535.0 / (table.size() - 1);
            table[k] = cmsEvalToneCurveFloat(trc, static_cast<cmsFloat32Number>((code * 256 / 257 + 127.5) / 65535));
        }
        read[c] = trc ? cmsBuildTabulatedToneCurveFloat(nullptr, static_cast<cmsUInt32Number>(table.size()), table.data())
                      : nullptr;
        curves = read[c] != nullptr;
    }
    // This changes only the opened profile in memory, not the resource. Writing a tag stores a
    // copy of the curve, so the curves built above are still ours and are freed next, also after a
    // failure.
    for (int c = 0; c < 3 && curves; ++c)
        curves = cmsWriteTag(working, tags[c], read[c]);
    for (cmsToneCurve* r : read)
        if (r)
            cmsFreeToneCurve(r);
    cmsHPROFILE device = openOrSRGB(display, displaySize);
    // If a curve could not be read, built or written there is no transform at all, rather than one
    // that reads the bytes at the wrong place.
    auto make = [&] {
        return curves ? cmsCreateTransform(working, TYPE_BGRA_8, device, TYPE_BGRA_8, INTENT_ABSOLUTE_COLORIMETRIC,
                                           cmsFLAGS_NOCACHE)
                      : nullptr;
    };
    cmsHTRANSFORM t = make();
    if (!t && curves && display && displaySize > 0) {
        fxTrace("buildWorkingBytesToDisplay", __LINE__, "profile gives no transform - sRGB instead");
        cmsCloseProfile(device);
        device = cmsCreate_sRGBProfile();
        t = make();
    }
    cmsCloseProfile(device);
    cmsCloseProfile(working);
    if (!t)
        fxTrace("buildWorkingBytesToDisplay", __LINE__, "no transform");
    return t;
}

// Byte order blue, green, red, alpha: what the 8-bit transforms expect.
bool isBGRA(const QImage& q)
{
    // These formats are 0xAARRGGBB words, which lie in memory as blue, green, red, alpha on a
    // little-endian machine.
    const QImage::Format f = q.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// Has the shape of the row callback that TPImage::convertFrom() takes, hence the untyped
// transform; convertPicture() calls it directly as well.
void transformRow(void* transform, const unsigned char* in, unsigned char* out, int n)
{
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), in, out, static_cast<cmsUInt32Number>(n));
}

// One stride serves source and destination, and callers pass the same buffer for both to convert
// in place.
void applyRows(void* transform, const unsigned char* src, unsigned char* dst, int stride, int w, int h)
{
    ColorManagement cm;
    cm.m_transform_p = transform;
    cm.convert(src, dst, stride, w, h);
}

} // namespace

// With no half-size luma the result is a cv::Mat header on the image's own pixels, so it must not
// be written to. Otherwise the full-size plane is rebuilt into a new Mat from m_Y and m_halfY, and
// the image stays as it was.
cv::Mat TCMS::fullLuma(const TPImage& im)
{
    if (im.m_halfY.empty())
        return im.m_Y;
    cv::Mat y(im.m_Y.size(), CV_16UC1);
    TPImage::reconstructFull(im.m_Y, im.m_halfY, y, im.m_scaleFactor, 0.01f);
    return y;
}

TCMS::TCMS()
    : m_qImageIcc_p(nullptr), m_qImageIccSize(0), m_pImageIcc_p(nullptr), m_pImageIccSize(0),
      m_qImageToProPhoto(nullptr), m_proPhotoToQImage(nullptr), m_proPhotoToPImage(nullptr),
      m_pImageToProPhoto(nullptr)
{
    setPictureBits(16);
}

// Tabulates, for each host sample 0 to 32767, the 16-bit value the file held. For 8 bits, sample
// 100 gives (100 + 64) >> 7 = level 1, stored as 257, or level 0 with roundDown. Rounding takes
// 32767 to level 256, which the minimum holds at 255. Any other depth is scaled, 32767 becoming
// 65535; the largest product, about 2.147e9, still fits 32 bits.
void TCMS::setPictureBits(int bits, bool roundDown)
{
    m_pictureBits = bits;
    m_roundDown = roundDown;
    m_fileSamples.resize(32768);
    for (unsigned v = 0; v < 32768; ++v) {
        const unsigned level = std::min(255u, (v + (roundDown ? 0 : 64)) >> 7);
        m_fileSamples[v] = static_cast<uint16_t>(bits == 8 ? level * 257 : (v * 65535u + 16383u) / 32767u);
    }
    // The grey table was computed from these samples. The transforms do not depend on them and
    // stay.
    m_greyToDisplay.clear();
}

TCMS::~TCMS()
{
    dropTransform(m_qImageToProPhoto);
    dropTransform(m_proPhotoToQImage);
    dropPictureTransforms();
}

// Drops everything built from the picture's profile. The shapers must go with their transforms:
// the converters prefer a shaper when there is one, so an old one would go on applying the former
// profile, and a rebuild would overwrite its pointer without freeing it.
void TCMS::dropPictureTransforms()
{
    m_greyToDisplay.clear();
    dropTransform(m_pImageToQImage);
    dropTransform(m_proPhotoToPImage);
    dropTransform(m_pImageToProPhoto);
    delete m_pictureToWorkingShaper;
    delete m_workingToPictureShaper;
    m_pictureToWorkingShaper = nullptr;
    m_workingToPictureShaper = nullptr;
}

// Profiles are told apart by address, not content, and the bytes are read only when a transform is
// built. The caller therefore keeps the buffer alive and unchanged while it is set. Null means
// sRGB.
void TCMS::setPImageICC(const void* bytes, int size)
{
    if (bytes == m_pImageIcc_p)
        return;
    m_pImageIcc_p = bytes;
    m_pImageIccSize = bytes ? size : 0;
    dropPictureTransforms();
}

// Follows the same address rule as setPImageICC(). The picture-to-display transform and the grey
// table depend on both profiles, so they go here too, while the transforms between picture and
// working space remain.
void TCMS::setQImageICC(const void* bytes, int size)
{
    if (bytes == m_qImageIcc_p)
        return;
    m_qImageIcc_p = bytes;
    m_qImageIccSize = bytes ? size : 0;
    m_greyToDisplay.clear();
    dropTransform(m_pImageToQImage);
    dropTransform(m_qImageToProPhoto);
    dropTransform(m_proPhotoToQImage);
}

// A failed build leaves the pointer null, so the next call tries again. Nothing guards the members
// against two threads building at once.
void* TCMS::pictureToWorking()
{
    if (!m_pImageToProPhoto)
        m_pImageToProPhoto =
            buildTransform(m_pImageIcc_p, m_pImageIccSize, true, TYPE_RGB_16, &m_pictureToWorkingShaper);
    return m_pImageToProPhoto;
}

void* TCMS::workingToPicture()
{
    if (!m_proPhotoToPImage)
        m_proPhotoToPImage =
            buildTransform(m_pImageIcc_p, m_pImageIccSize, false, TYPE_RGB_16, &m_workingToPictureShaper);
    return m_proPhotoToPImage;
}

// Goes straight from one profile to the other, so this road works without the ProPhoto resource.
void* TCMS::pictureToDisplay()
{
    if (!m_pImageToQImage)
        m_pImageToQImage = buildPictureToDisplay(m_pImageIcc_p, m_pImageIccSize, m_qImageIcc_p, m_qImageIccSize);
    return m_pImageToQImage;
}

void* TCMS::displayToWorking()
{
    if (!m_qImageToProPhoto)
        m_qImageToProPhoto = buildTransform(m_qImageIcc_p, m_qImageIccSize, true, TYPE_BGRA_8);
    return m_qImageToProPhoto;
}

void* TCMS::workingToDisplay()
{
    if (!m_proPhotoToQImage)
        m_proPhotoToQImage = buildWorkingBytesToDisplay(m_qImageIcc_p, m_qImageIccSize);
    return m_proPhotoToQImage;
}

bool TCMS::convert(unsigned short** planes, int stride, int w, int h, TIm& im)
{
    return convert(planes, stride, w, h, *im.m_cims[TIm::FULLIMAGE]);
}

// Works in place: the caller's planes hold working-space codes afterwards, no longer host samples.
// They may already be changed when an exception makes this return false.
bool TCMS::convert(unsigned short** planes, int stride, int w, int h, TPImage& pim)
{
    void* t = pictureToWorking();
    if (!t || w < 1 || h < 1) {
        FX_TRACE("nothing converted") << w << h;
        return false;
    }
    try {
        // The flags double the host samples on the way in and leave the results as full 16-bit
        // codes.
        if (m_pictureToWorkingShaper) {
            m_pictureToWorkingShaper->applyPlanes(planes, stride, w, h, true, false);
        } else {
            ColorManagement cm;
            cm.m_transform_p = t;
            cm.convertDeviceOrSRGBToProPhoto(planes, stride, w, h);
        }
        pim.convertFrompRGB(planes, w, h, stride);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    return true;
}

// The planes serve as the work buffer: they first receive working-space codes and are then
// converted in place to host samples. After a failure part-way they may hold either.
bool TCMS::convert(const TPImage& im, unsigned short** planes, int stride, int w, int h)
{
    void* t = workingToPicture();
    FX_TRACE("TCMS Convert!");
    // The planes are the caller's w x h buffers: a larger image would write
    // past them.
    if (!t || w < 1 || h < 1 || im.m_Y.cols != w || im.m_Y.rows != h) {
        FX_TRACE("nothing converted") << w << h << im.m_Y.cols << im.m_Y.rows;
        return false;
    }
    FX_TRACE(im.m_halfY.empty() ? "Full Proced" : "Half Proced ");
    try {
        // A temporary image carries the full-size luma beside the unchanged chroma, so im itself
        // need not be modified.
        TPImage full(0, 0);
        full.m_Y = fullLuma(im);
        full.m_Dr = im.m_Dr;
        full.m_Db = im.m_Db;
        full.convertTopRGB(planes, stride);
        if (m_workingToPictureShaper) {
            m_workingToPictureShaper->applyPlanes(planes, stride, w, h, false, true);
        } else {
            ColorManagement cm;
            cm.m_transform_p = t;
            cm.convertProPhotoToDeviceOrSRGB(planes, stride, w, h);
        }
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    return true;
}

// Builds both transforms and any shapers ahead of the row methods, which use the members directly
// and never build them. Ask again after setPImageICC(), which drops them.
bool TCMS::canComposeRows()
{
    if (!pictureToWorking() || !workingToPicture()) {
        FX_TRACE("no transforms to compose rows with");
        return false;
    }
    return true;
}

// The conversion works in place, so the samples are copied to out first and in keeps its values.
// Stride 0 marks the single row as packed.
void TCMS::hostToWorkingRow(const uint16_t* const* in, uint16_t* const* out, int n)
{
    unsigned short* row[3];
    for (int c = 0; c < 3; ++c) {
        std::copy(in[c], in[c] + n, out[c]);
        row[c] = reinterpret_cast<unsigned short*>(out[c]);
    }
    if (m_pictureToWorkingShaper) {
        m_pictureToWorkingShaper->applyPlanes(row, 0, n, 1, true, false);
    } else {
        ColorManagement cm;
        cm.m_transform_p = m_pImageToProPhoto;
        cm.convertDeviceOrSRGBToProPhoto(row, 0, n, 1);
    }
}

// Input codes may lie outside 0 to 65535. The shaper carries them past the range, and its results
// may be negative or exceed 32767; the Little CMS road clips them. Only that road uses scratch,
// which must hold 3 n samples.
void TCMS::workingToHostRow(const int* const* in, int* const* out, int n, uint16_t* scratch)
{
    if (m_workingToPictureShaper) {
        m_workingToPictureShaper->toHostExtended(in, out, n);
        return;
    }
    unsigned short* row[3];
    for (int c = 0; c < 3; ++c) {
        row[c] = reinterpret_cast<unsigned short*>(scratch + static_cast<size_t>(c) * n);
        // Clipping comes before the narrowing, which would otherwise wrap: 70000 would turn into
        // 4464 instead of 65535.
        for (int x = 0; x < n; ++x)
            row[c][x] = static_cast<unsigned short>(std::min(65535, std::max(0, in[c][x])));
    }
    ColorManagement cm;
    cm.m_transform_p = m_proPhotoToPImage;
    cm.convertProPhotoToDeviceOrSRGB(row, 0, n, 1);
    for (int c = 0; c < 3; ++c)
        std::copy(row[c], row[c] + n, out[c]);
}

// An image of the right size and a 32-bit format is reused, any other is replaced. An empty
// picture counts as success and needs no transform.
bool TCMS::convert(const TPImage& im, QImage& qim)
{
    const int w = im.m_Y.cols;
    const int h = im.m_Y.rows;
    if (qim.width() != w || qim.height() != h || !isBGRA(qim))
        qim = QImage(w, h, QImage::Format_ARGB32);
    if (w < 1 || h < 1)
        return true;
    void* t = workingToDisplay();
    if (!t)
        return false;
    try {
        TPImage full(0, 0);
        full.m_Y = fullLuma(im);
        full.m_Dr = im.m_Dr;
        full.m_Db = im.m_Db;
        // qim holds working-space bytes until applyRows() converts them in place, so its pixels
        // mean nothing if this returns false after that step.
        full.convertTo(qim.bits(), qim.bytesPerLine());
        applyRows(t, qim.bits(), qim.bits(), qim.bytesPerLine(), w, h);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    return true;
}

bool TCMS::convertPicture(unsigned short* const* planes, int stride, int w, int h, QImage& qim)
{
    void* t = pictureToDisplay();
    if (!t || !planes || !planes[0] || !planes[1] || !planes[2] || w < 1 || h < 1) {
        FX_TRACE("nothing converted") << w << h;
        return false;
    }
    if (qim.width() != w || qim.height() != h || !isBGRA(qim))
        qim = QImage(w, h, QImage::Format_ARGB32);
    // A stride of zero or less means packed rows: 2 bytes a sample, so 200 bytes for a width of
    // 100.
    const size_t step = stride > 0 ? static_cast<size_t>(stride) : 2 * static_cast<size_t>(w);
    uchar* bits = qim.bits(); // detaches once, before the threads
    const size_t line = static_cast<size_t>(qim.bytesPerLine());
#pragma omp parallel
    {
        // One interleaved row per thread, allocated once and reused for each row that thread
        // handles.
        std::vector<uint16_t> rgb(3 * static_cast<size_t>(w));
#pragma omp for schedule(static)
        for (int y = 0; y < h; ++y) {
            for (int c = 0; c < 3; ++c) {
                const uint16_t* in = reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(planes[c]) + y * step);
                // The table has 32768 entries, so a sample above the host range is read as 32767
                // rather than past the end.
                for (int x = 0; x < w; ++x)
                    rgb[3 * x + c] = m_fileSamples[std::min<int>(in[x], 32767)];
            }
            uchar* out = bits + y * line;
            transformRow(t, reinterpret_cast<const unsigned char*>(rgb.data()), out, w);
            // Little CMS leaves the extra channel unwritten unless told to copy alpha, and a new
            // QImage starts uninitialised.
            for (int x = 0; x < w; ++x)
                out[4 * x + 3] = 255;
        }
    }
    return true;
}

namespace {

// Host samples' file samples through a grey profile to the display: false
// when the profile is not a grey one or gives no transform.
bool greyThroughProfile(const void* picture, int pictureSize, const void* display, int displaySize,
                        const std::vector<uint16_t>& samples, std::vector<uint32_t>& table)
{
    // The caller sizes table to samples beforehand. A false return leaves it untouched, ready for
    // the colour road.
    if (!picture || pictureSize < 1)
        return false;
    cmsHPROFILE from = cmsOpenProfileFromMem(picture, static_cast<cmsUInt32Number>(pictureSize));
    if (!from)
        return false;
    cmsHTRANSFORM t = nullptr;
    if (cmsGetColorSpace(from) == cmsSigGrayData) {
        cmsHPROFILE to = openOrSRGB(display, displaySize);
        t = cmsCreateTransform(from, TYPE_GRAY_16, to, TYPE_BGRA_8, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        cmsCloseProfile(to);
        if (!t)
            fxTrace("greyThroughProfile", __LINE__, "grey profile gives no transform - RGB road instead");
    }
    cmsCloseProfile(from);
    if (!t)
        return false;
    // Each BGRA result is 4 bytes, exactly one table entry per sample.
    cmsDoTransform(t, samples.data(), table.data(), static_cast<cmsUInt32Number>(samples.size()));
    cmsDeleteTransform(t);
    return true;
}

} // namespace

// Makes the display pixel for each of the 32768 host samples once; the table then serves until a
// profile or the picture's depth changes.
bool TCMS::buildGreyToDisplay()
{
    if (!m_greyToDisplay.empty())
        return true;
    std::vector<uint32_t> table(m_fileSamples.size());
    // A grey profile reads one sample a pixel; with any other the picture
    // takes the colour road as three equal channels.
    if (!greyThroughProfile(m_pImageIcc_p, m_pImageIccSize, m_qImageIcc_p, m_qImageIccSize, m_fileSamples, table)) {
        void* t = pictureToDisplay();
        if (!t)
            return false;
        std::vector<uint16_t> rgb(3 * m_fileSamples.size());
        for (size_t i = 0; i < m_fileSamples.size(); ++i)
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = m_fileSamples[i];
        transformRow(t, reinterpret_cast<const unsigned char*>(rgb.data()), reinterpret_cast<unsigned char*>(table.data()),
                     static_cast<int>(m_fileSamples.size()));
    }
    // Swapped in only when complete: after a failure the member stays empty, which is how the next
    // call knows to build it.
    m_greyToDisplay.swap(table);
    return true;
}

// The table is built before the parallel loop, so the threads only read it and each pixel costs
// one lookup instead of a transform.
bool TCMS::convertGreyPicture(const unsigned short* plane, int stride, int w, int h, QImage& qim)
{
    if (!plane || w < 1 || h < 1 || !buildGreyToDisplay()) {
        FX_TRACE("nothing converted") << w << h;
        return false;
    }
    if (qim.width() != w || qim.height() != h || !isBGRA(qim))
        qim = QImage(w, h, QImage::Format_ARGB32);
    const size_t step = stride > 0 ? static_cast<size_t>(stride) : 2 * static_cast<size_t>(w);
    uchar* bits = qim.bits(); // detaches once, before the threads
    const size_t line = static_cast<size_t>(qim.bytesPerLine());
    const uint32_t* table = m_greyToDisplay.data();
#pragma omp parallel for schedule(static) if (prim::worthThreads(4LL * w * h))
    for (int y = 0; y < h; ++y) {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(plane) + y * step);
        uint32_t* out = reinterpret_cast<uint32_t*>(bits + y * line);
        // The top byte of the word is alpha, which the transform did not set; the OR makes every
        // pixel opaque.
        for (int x = 0; x < w; ++x)
            out[x] = table[std::min<int>(in[x], 32767)] | 0xff000000u;
    }
    return true;
}

bool TCMS::convert(const QImage& src, QImage& dst, bool toDisplay)
{
    // One row length serves both images.
    if (src.size() != dst.size() || !isBGRA(src) || !isBGRA(dst) || src.bytesPerLine() != dst.bytesPerLine()) {
        FX_TRACE("images do not match") << src.size() << dst.size() << src.format() << dst.format();
        return false;
    }
    void* t = toDisplay ? workingToDisplay() : displayToWorking();
    if (!t)
        return false;
    // bits() detaches dst if its pixels are shared, so other QImage copies of it keep theirs.
    applyRows(t, src.constBits(), dst.bits(), dst.bytesPerLine(), dst.width(), dst.height());
    return true;
}

// Converts in place, so an image of another format is refused instead of being replaced.
bool TCMS::convert(QImage& qim, bool toDisplay)
{
    if (!isBGRA(qim)) {
        FX_TRACE("not a 32-bit image") << qim.format();
        return false;
    }
    void* t = toDisplay ? workingToDisplay() : displayToWorking();
    if (!t)
        return false;
    applyRows(t, qim.bits(), qim.bits(), qim.bytesPerLine(), qim.width(), qim.height());
    return true;
}

bool TCMS::convert(const QImage& src, TPImage& pim)
{
    // The caller sizes pim to the image; rows are read at pim's size.
    const int w = pim.m_Y.cols;
    const int h = pim.m_Y.rows;
    if (src.width() != w || src.height() != h) {
        FX_TRACE("image and target differ in size") << src.size() << w << h;
        return false;
    }
    void* t = displayToWorking();
    if (!t)
        return false;
    if (w < 1 || h < 1)
        return true;
    // A 32-bit source is only shared here, not copied; other formats are converted whole first,
    // because the transform expects BGRA bytes.
    const QImage in = isBGRA(src) ? src : src.convertToFormat(QImage::Format_ARGB32);
    try {
        // Each row goes through the transform into a kept row and from there
        // into the planes: no converted copy of the whole picture.
        pim.convertFrom(in.constBits(), w, h, in.bytesPerLine(), transformRow, t);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    return true;
}

bool TCMS::convert(const QImage& src, TIm& im)
{
    return convert(src, *im.m_cims[TIm::FULLIMAGE]);
}
