#include "pixora/tone/TLut3D.h"

#include "pixora/primitives/threads.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Low 16 bits of trunc(v); 0 for values no integer holds.
unsigned short low16(float v)
{
    if (!(std::fabs(v) < 9.0e18f))
        return 0;
    return static_cast<unsigned short>(static_cast<long long>(v) & 0xFFFF);
}

// 1 / d from the processor's reciprocal estimate and one Newton-Raphson step.
float reciprocal(float d)
{
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d)));
    return 2.0f * r - d * (r * r);
}

inline unsigned short trunc16(float v)
{
    return static_cast<unsigned short>(static_cast<int>(v));
}

inline int saturateIndex(float v)
{
    return static_cast<int>(std::min(65535.0f, std::max(0.0f, v)));
}

} // namespace

void TLut3D::initialize(int size, int channels, COLOR_ORDER order)
{
    if (channels < 3)
        throw "Cannot generate identity 3d lookup table with less than 3 channels";
    if (order != CHANNEL0_FASTEST && order != CHANNEL2_FASTEST)
        throw "Unknown pixels order";
    if (size < 2)
        throw "ERROR - TLut3D::initialize - size < 2";
    if (m_table == nullptr)
        throw "ERROR - TLut3D::initialize - !m_table";
    const long long n = size, total = n * n * n;
    const float e = 1.0f / static_cast<float>(size - 1);
    for (long long i = 0; i < total; ++i) {
        const long long fast = i % n, mid = (i / n) % n, slow = (i / (n * n)) % n;
        const long long k[3] = {order == CHANNEL0_FASTEST ? fast : slow, mid, order == CHANNEL0_FASTEST ? slow : fast};
        unsigned short* entry = m_table + i * channels;
        for (int c = 0; c < 3; ++c)
            entry[c] = low16((m_inMax[c] * e) * static_cast<float>(k[c]));
    }
}

void TLut3D::getLut3DAsMat16UC3(cv::Mat& out)
{
    if (m_cubeSize < 1)
        throw "ERROR - TLut3D::getLut3DAsMat16UC3 - m_cubeSize < 1";
    if (m_table == nullptr)
        throw "ERROR - TLut3D::getLut3DAsMat16UC3 - !m_table";
    const int n = m_cubeSize;
    out = cv::Mat(n, n * n, CV_16UC3, m_table, static_cast<size_t>(n) * n * 6);
}

void TLut3D::applyLutOn16UC3Mat(cv::Mat& in, cv::Mat& out, LUT3D_INTERP interp) const
{
    if ((in.flags & 0xFFF) != CV_16UC3 || (out.flags & 0xFFF) != CV_16UC3)
        throw "Currently, we only handle 16UC3 type matrix";
    if (interp == LUT3D_LINEAR)
        LookupLinear(in, out);
}

void TLut3D::LookupLinear(cv::Mat& in, cv::Mat& out) const
{
    if (m_gridSize[0] < 1 || m_gridSize[1] < 1 || m_gridSize[2] < 1)
        throw "ERROR - TLut3D::LookupLinear - grid size < 1";
    if (m_table == nullptr)
        throw "ERROR - TLut3D::LookupLinear - !m_table";
    if (in.type() != CV_16UC3 || out.type() != CV_16UC3 || in.dims > 2 || out.dims > 2)
        throw "Currently, we only handle 16UC3 type matrix";
    if (out.rows < in.rows || out.cols < in.cols)
        throw "ERROR - TLut3D::LookupLinear - out smaller than in";
    const int n1 = m_gridSize[1], n2 = m_gridSize[2];
    float top[3], scale[3];
    for (int c = 0; c < 3; ++c)
        top[c] = static_cast<float>(m_gridSize[c] - 1);
    scale[0] = top[0] * reciprocal(m_inMax[0] - m_inMin[0]);
    scale[1] = top[1] * reciprocal(m_inMax[1] - m_inMin[1]);
    scale[2] = top[2] / (m_inMax[2] - m_inMin[2]);
    const int rows = in.rows, cols = in.cols;
    unsigned short* table = m_table;
    auto entry = [&](int i0, int i1, int i2) { return table + (static_cast<size_t>(i0 * n1 + i1) * n2 + i2) * 3; };
#pragma omp parallel for schedule(static) if (prim::worthThreads(static_cast<long long>(rows) * cols * 12))
    for (int y = 0; y < rows; ++y) {
        const unsigned short* p = in.ptr<unsigned short>(y);
        unsigned short* q = out.ptr<unsigned short>(y);
        for (int x = 0; x < cols; ++x, p += 3, q += 3) {
            int lo[3], hi[3];
            float f[3][3];
            for (int c = 0; c < 3; ++c) {
                float t = (static_cast<float>(p[c]) - m_inMin[c]) * scale[c];
                if (t > top[c])
                    t = top[c];
                if (!(t >= 0.0f))
                    t = 0.0f;
                lo[c] = saturateIndex(std::floor(t));
                hi[c] = saturateIndex(std::ceil(t));
                f[c][0] = f[c][1] = f[c][2] = t - static_cast<float>(lo[c]);
            }
            linearInterpolateRGB(q, entry(lo[0], lo[1], lo[2]), entry(lo[0], lo[1], hi[2]), entry(lo[0], hi[1], lo[2]),
                                 entry(lo[0], hi[1], hi[2]), entry(hi[0], lo[1], lo[2]), entry(hi[0], lo[1], hi[2]),
                                 entry(hi[0], hi[1], lo[2]), entry(hi[0], hi[1], hi[2]), f[0], f[1], f[2]);
        }
    }
}

void TLut3D::linearInterpolateRGB(unsigned short* q, unsigned short* v0, unsigned short* v1, unsigned short* v2,
                                  unsigned short* v3, unsigned short* v4, unsigned short* v5, unsigned short* v6,
                                  unsigned short* v7, float* fa, float* fb, float* fc) const
{
    auto mix = [](int a, int b, float t) { return trunc16(static_cast<float>(a) + static_cast<float>(b - a) * t); };
    for (int c = 0; c < 3; ++c) {
        const unsigned short a0 = mix(v0[c], v1[c], fc[c]), a1 = mix(v2[c], v3[c], fc[c]);
        const unsigned short b0 = mix(a0, a1, fb[c]);
        const unsigned short a2 = mix(v4[c], v5[c], fc[c]), a3 = mix(v6[c], v7[c], fc[c]);
        const unsigned short b1 = mix(a2, a3, fb[c]);
        q[c] = mix(b0, b1, fa[c]);
    }
}
