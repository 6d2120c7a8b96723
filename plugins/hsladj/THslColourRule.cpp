/*
 * Works out, from each pixel's own colour, how far the hue, saturation and luminance sliders move
 * its two chroma values. The constructor folds the sliders and the eight range tables into one
 * flag per 16-bit hue code. chromaChange then takes each pixel through RGB to HLS, drops greys and
 * unflagged hues, and runs the rest through the filter in chunks. An index list leads the results
 * back to their pixels; dropped pixels get 0.
 */
#include "plugins/hsladj/THslColourRule.h"

#include "plugins/hsladj/hslpixel.h"

#include "pixora/image/colormodel.h"
#include "pixora/primitives/hls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

void toRgb(int y, int dr, int db, uint16_t* rgb)
{
    using namespace colormodel;
    const int r = colourI16(y, dr), b = colourI16(y, db);
    rgb[0] = static_cast<uint16_t>(r);
    rgb[1] = static_cast<uint16_t>(greenI16(y, r, b));
    rgb[2] = static_cast<uint16_t>(b);
}

// A chroma pulled toward the mean by how near it lies.
int calmed(int own, int mean, float near)
{
    return own + static_cast<int>(std::lround(near * float(mean - own)));
}

} // namespace

THslColourRule::THslColourRule(std::shared_ptr<const SelectiveColorFilter> filter, const Params& lum,
                               const Params& sat, const Params& hue, const Overall& overall)
    : m_filter(std::move(filter)), m_lum(lum), m_sat(sat), m_hue(hue), m_overall(overall), m_reach(65536, 0)
{
    const float* l = &m_lum.reds;
    const float* s = &m_sat.reds;
    const float* h = &m_hue.reds;
    // An overall slider acts on every hue, so one that is not 0 flags all 65536 codes whatever the
    // range tables hold.
    const bool everywhere = m_overall.lightness != 0 || m_overall.saturation != 0 || m_overall.hue != 0;
    for (int k = 0; k < SelectiveColorFilter::kRanges; ++k) {
        if (!everywhere && l[k] == 0 && s[k] == 0 && h[k] == 0)
            continue;
        const unsigned short* table = m_filter->m_hueLut_p[k];
        for (int code = 0; code < 65536; ++code)
            m_reach[static_cast<size_t>(code)] |= everywhere || table[code] != 0;
    }
}

void THslColourRule::chromaChange(int n, const uint16_t* Y, const uint16_t* Dr, const uint16_t* Db,
                                  const uint16_t* meanDr, const uint16_t* meanDb, int* dRed, int* dBlue) const
{
    // The colours the sliders reach are gathered a chunk at a time and
    // adjusted twice, by the sliders and by none: the difference is the
    // sliders' own change, as on the half-resolution samples.
    constexpr int kChunk = 128;
    uint16_t moved[3 * kChunk], still[3 * kChunk];
    int at[kChunk];
    for (int b = 0; b < n; b += kChunk) {
        const int e = std::min(n, b + kChunk);
        int m = 0;
        for (int i = b; i < e; ++i) {
            dRed[i] = dBlue[i] = 0;
            // A distance of 1536 gives (2048 - 1536) / 1024 = 0.5, so the colour read lies halfway
            // between the pixel's own and the mean.
            const float near = hslpixel::nearness(std::abs(meanDr[i] - Dr[i]) + std::abs(meanDb[i] - Db[i]));
            uint16_t rgb[3];
            toRgb(Y[i], calmed(Dr[i], meanDr[i], near), calmed(Db[i], meanDb[i], near), rgb);
            // A grey keeps its (lack of) chroma under every slider.
            if (rgb[0] == rgb[1] && rgb[1] == rgb[2])
                continue;
            // m grows only once the pixel is kept, so the slot of a dropped one is overwritten by
            // the next.
            uint16_t* hls = moved + 3 * m;
            prim::rgbToHlsPixel(rgb, hls);
            if (!m_reach[hls[0]])
                continue;
            at[m++] = i;
        }
        if (m == 0)
            continue;
        // The filter works in place, so the second copy has to be taken before the first call.
        std::copy(moved, moved + 3 * m, still);
        m_filter->procInHLSRowSimple(moved, m, m_lum, m_sat, m_hue, m_overall);
        m_filter->procInHLSRowSimple(still, m, hslpixel::kZeroSet, hslpixel::kZeroSet, hslpixel::kZeroSet,
                                     hslpixel::kZeroOverall);
        for (int k = 0; k < m; ++k) {
            double a[3], z[3];
            prim::hlsToRgbPixel(moved + 3 * k, a);
            prim::hlsToRgbPixel(still + 3 * k, z);
            const double r = a[0] - z[0], g = a[1] - z[1], bl = a[2] - z[2];
            // Taking the luma of the change away leaves its chroma part: an equal step in all
            // three channels gives 0 and 0.
            const double luma = colormodel::kWr * r + colormodel::kWg * g + colormodel::kWb * bl;
            dRed[at[k]] = static_cast<int>(std::lround(r - luma));
            dBlue[at[k]] = static_cast<int>(std::lround(bl - luma));
        }
    }
}
