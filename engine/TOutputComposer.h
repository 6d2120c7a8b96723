#pragma once
// Gives a render back as the caller's picture plus the effects' own change,
// laid on the input's own colours:
//   out = input + T(W + dW) - T(W)
// per channel, saturated to the host's samples (0..32767) only there. W is
// the input in the working space, pixel by pixel; dW the working-space
// change from the source to the processed image (the luma's change, and
// the chroma's enlarged with the source's luma picks for both images, so a
// pixel no effect reached has dW = 0 and comes back exactly); T the way
// back to the picture, carried past the gamuts rather than clipped. A
// render whose image equals the source gives the input itself without
// converting anything.
//
// Where the processed image's chroma was made by a per-pixel colour rule
// that an effect left with it (TColourRule), the chroma change of each pixel
// is the rule's for the pixel's own colour instead of its half-resolution
// samples' change; the luma's change stays the processed image's. The rule
// is asked on the rows below only.
//
// Only the rows whose change can be non-zero are composed: those within the
// up-sizing's reach of a row where the processed image's planes differ from
// the source's. The others give the input back.
//
// The caller's planes are never transformed in place: the source is built
// from a copy kept here (one more set of three planes, the only extra
// memory), which the first composition fills with the input again, from the
// caller's planes before it writes them; later renders read the input
// there. Grey pictures have one plane and no colour to round-trip: their
// luma is the plane itself, kept as it came.
#include <cstdint>
#include <memory>
#include <vector>

class TCMS;
class TColourRule;
class TPImage;

class TOutputComposer {
public:
    TOutputComposer();
    ~TOutputComposer();
    TOutputComposer(const TOutputComposer&) = delete;
    TOutputComposer& operator=(const TOutputComposer&) = delete;

    // Copies the caller's three planes (host samples; rows stride bytes
    // apart, 0 packed) and returns the copies, packed, for the source's
    // conversion to work on. Null, with a trace line, when the copy cannot
    // be made. The buffer is kept for the next picture of the same size.
    unsigned short** keep(unsigned short* const* planes, int stride, int w, int h);
    // Forgets the picture (the buffer stays for reuse).
    void reset();

    // The result of a render into the caller's planes, as above. False,
    // with the planes untouched, when there are no transforms or the sizes
    // do not fit the kept picture.
    bool compose(const TPImage& processed, const TPImage& source, TCMS& cms, unsigned short** planes,
                 int stride);

    // The same result for a full-size region of the picture (processed and
    // source cut at x, y, decimation 1) into three packed planes of the
    // region's size (resized when needed), host samples; the caller's
    // planes are those given to keep(). False, with a trace line, when a
    // conversion fails or the region does not lie in the picture.
    bool composeRegion(const TPImage& processed, const TPImage& source, TCMS& cms, unsigned short* const* planes,
                       int stride, std::vector<uint16_t> (&out)[3]);

    // Grey pictures: the one plane is kept; the source's luma is twice its
    // sample, its chroma neutral. Back, half the luma's change is added to
    // the kept samples, so an unchanged luma gives the sample again. False,
    // with a trace line, when there is no plane or no memory for the copy.
    bool loadGrey(const unsigned short* plane, int stride, int w, int h, TPImage& im);
    bool composeGrey(const TPImage& processed, unsigned short* plane, int stride);

    // Whether some of the caller's rows now hold an output.
    bool holdsOutput() const { return m_inputKept; }
    // Row y of the input's plane c (host samples): the caller's planes
    // (those given to keep()) until a composition wrote them, then the copy
    // kept here. Null outside the kept picture.
    const unsigned short* inputRow(unsigned short* const* planes, int stride, int c, int y) const;

    // Whether two images have the same pixels (full luma, both chroma
    // planes); an image with a pending half-resolution luma never does.
    static bool samePixels(const TPImage& a, const TPImage& b);

private:
    // The processed and source images with full-resolution luma (sharing
    // their chroma) into p and s; false, with a trace line, when they cannot
    // be composed.
    static bool fullImages(const TPImage& processed, const TPImage& source, TCMS& cms, TPImage& p, TPImage& s);
    // The processed image's colour rule when it made that image's chroma
    // from planes of the source's (full-luma) size; null otherwise.
    static std::shared_ptr<const TColourRule> fitRule(const TPImage& processed, const TPImage& s);
    // Copies the caller's planes, still the input, over the kept copy.
    void keepInput(unsigned short* const* planes, int stride);
    // Per full row: whether its conversion can differ between a and b
    // (both with full-resolution luma).
    std::vector<uint8_t> changedRows(const TPImage& a, const TPImage& b) const;
    bool reserve(size_t samples, int w, int h);

    std::unique_ptr<uint16_t[]> m_buffer;
    // The last region's input in the working space and its render back,
    // and which region it is.
    struct RegionKey {
        int stamp = -1, x = 0, y = 0, w = 0, h = 0;
        bool operator==(const RegionKey& o) const
        {
            return stamp == o.stamp && x == o.x && y == o.y && w == o.w && h == o.h;
        }
    };
    std::vector<uint16_t> m_regionWorking[3];
    std::vector<uint16_t> m_regionBase[3];
    RegionKey m_regionKey;
    size_t m_capacity = 0;
    unsigned short* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_width = 0;
    int m_height = 0;
    // Per row: the caller's row holds an output.
    std::vector<uint8_t> m_held;
    // The kept planes hold the input again (after the source was built from
    // them in place), copied from the caller's at the first composition.
    bool m_inputKept = false;
};
