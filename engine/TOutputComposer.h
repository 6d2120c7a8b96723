#pragma once
// Gives a render back as the caller's picture plus the effects' own change:
//   out = input + (render(processed) - render(source))
// per channel, saturated to the host's samples (0..32767). Both renders take
// the same way back (luma-guided chroma enlargement, colour transform), so
// the error of that round trip cancels and every pixel no effect changed
// comes back as it was; a render whose image equals the source gives the
// input itself without converting anything. The processed chroma is
// enlarged with the source's luma picks: a pixel takes its colour from the
// same half-resolution sample in both renders, so a luma the effect barely
// moved cannot flip its pick onto a sample of another colour.
//
// Only the rows whose conversion can differ are converted: those within the
// up-sizing's reach of a row where the processed image's planes differ from
// the source's. The others give the input back, as the whole conversion
// would; each row of the kept copy holds the difference once converted.
//
// The caller's planes are never transformed in place: the source is built
// from a copy kept here (one more set of three planes, the only extra
// memory), which the first render that changes something turns into
// input - render(source). Grey pictures have one plane and no colour to
// round-trip: their luma is the plane itself, kept as it came.
#include <cstdint>
#include <memory>
#include <vector>

class TCMS;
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
    // with the planes untouched, when a conversion fails or the sizes do
    // not fit the kept picture.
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

    // Whether some kept rows now hold input - render(source).
    bool holdsDifference() const { return m_difference; }

    // Whether two images have the same pixels (full luma, both chroma
    // planes); an image with a pending half-resolution luma never does.
    static bool samePixels(const TPImage& a, const TPImage& b);

private:
    bool render(const TPImage& im, TCMS& cms, unsigned short** planes, int stride, int w, int h);
    // Per full row: whether its conversion can differ between a and b
    // (both with full-resolution luma).
    std::vector<uint8_t> changedRows(const TPImage& a, const TPImage& b) const;
    bool reserve(size_t samples, int w, int h);

    std::unique_ptr<uint16_t[]> m_buffer;
    // render(source) of the last region, and which region it is.
    struct RegionKey {
        int stamp = -1, x = 0, y = 0, w = 0, h = 0;
        bool operator==(const RegionKey& o) const
        {
            return stamp == o.stamp && x == o.x && y == o.y && w == o.w && h == o.h;
        }
    };
    std::vector<uint16_t> m_regionSource[3];
    RegionKey m_regionKey;
    size_t m_capacity = 0;
    unsigned short* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_width = 0;
    int m_height = 0;
    // Per row: the kept row holds input - render(source); otherwise the
    // caller's row holds the input (at most kTop).
    std::vector<uint8_t> m_held;
    bool m_difference = false;
};
