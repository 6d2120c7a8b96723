#pragma once
// 16-bit RGB <-> HLS on interleaved three-channel pixels.
//
// Forward, with mx / mn the largest / smallest of R, G, B and C = mx - mn:
//   L = (mx + mn) / 2,
//   S = C / (1 - |2L - 1|) x 65535 (L as a fraction; 0 when C = 0),
//   H = hue angle in degrees x 65535 / 360, the angle in [0, 360) (0 when
//       C = 0); a code that rounds up to 65535 (360 degrees) is stored as 0.
// Backward, with L, S as codes and H x 6 / 65535 the hexcone sector position
// (65535 is 360 degrees, the same as 0):
//   C = (65535 - |2L - 65535|) x S / 65535, m = L - C / 2,
//   X = C x (1 - |h mod 2 - 1|), (R, G, B) = m + the sector's (C, X, 0) order.
// Everything is worked out in double precision and rounded to nearest, ties
// to even, then saturated to 0..65535.
//
// The pixel forms are inline so that callers can fuse the conversions with
// their own per-pixel work.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace prim {

namespace hlsdetail {

inline uint16_t sat16(double v)
{
    const int r = cvRound(v);
    return static_cast<uint16_t>(std::min(std::max(r, 0), 65535));
}

} // namespace hlsdetail

// rgb: R, G, B; hls: H, L, S. The two may not overlap partly (the same
// pointer is fine).
inline void rgbToHlsPixel(const uint16_t* rgb, uint16_t* hls)
{
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    const int mx = std::max(r, std::max(g, b));
    const int mn = std::min(r, std::min(g, b));
    const int c = mx - mn, sum = mx + mn;
    const uint16_t l = hlsdetail::sat16(sum * 0.5);
    if (c == 0) {
        hls[0] = 0;
        hls[1] = l;
        hls[2] = 0;
        return;
    }
    const int denom = sum <= 65535 ? sum : 131070 - sum;
    const double s = static_cast<double>(c) * 65535.0 / denom;
    double sector;
    if (mx == r)
        sector = static_cast<double>(g - b) / c + (g < b ? 6.0 : 0.0);
    else if (mx == g)
        sector = static_cast<double>(b - r) / c + 2.0;
    else
        sector = static_cast<double>(r - g) / c + 4.0;
    int h = cvRound(sector * (65535.0 / 6.0));
    if (h >= 65535)
        h = 0;
    hls[0] = static_cast<uint16_t>(h);
    hls[1] = l;
    hls[2] = hlsdetail::sat16(s);
}

// The same before the rounding, for callers that take differences of
// conversions.
inline void hlsToRgbPixel(const uint16_t* hls, double* rgb)
{
    const int l = hls[1];
    const double c = static_cast<double>(65535 - std::abs(2 * l - 65535)) * hls[2] / 65535.0;
    const double m = l - c * 0.5;
    double pos = hls[0] * (6.0 / 65535.0);
    if (pos >= 6.0)
        pos -= 6.0;
    const int sector = std::min(static_cast<int>(pos), 5);
    const double f = pos - (sector & ~1);
    const double x = c * (1.0 - std::abs(f - 1.0));
    double r, g, b;
    switch (sector) {
    case 0: r = c; g = x; b = 0; break;
    case 1: r = x; g = c; b = 0; break;
    case 2: r = 0; g = c; b = x; break;
    case 3: r = 0; g = x; b = c; break;
    case 4: r = x; g = 0; b = c; break;
    default: r = c; g = 0; b = x; break;
    }
    rgb[0] = r + m;
    rgb[1] = g + m;
    rgb[2] = b + m;
}

inline void hlsToRgbPixel(const uint16_t* hls, uint16_t* rgb)
{
    double exact[3];
    hlsToRgbPixel(hls, exact);
    for (int c = 0; c < 3; ++c)
        rgb[c] = hlsdetail::sat16(exact[c]);
}

// n interleaved pixels; src and dst may be the same row.
void rgbToHlsRow(const uint16_t* src, uint16_t* dst, int n);
void hlsToRgbRow(const uint16_t* src, uint16_t* dst, int n);

// src is CV_16UC3 (rows may be padded); dst is (re)created with src's size
// and type and may be src itself. Rows run in parallel.
void rgbToHls16u(const cv::Mat& src, cv::Mat& dst);
void hlsToRgb16u(const cv::Mat& src, cv::Mat& dst);

} // namespace prim
