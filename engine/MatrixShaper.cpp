#include "engine/MatrixShaper.h"

#include "pixora/primitives/threads.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace {

const int kTolerance = 16;

const cmsTagSignature kTRC[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

bool rgbMatrixShaper(cmsHPROFILE p)
{
    if (cmsGetColorSpace(p) != cmsSigRgbData || !cmsIsMatrixShaper(p))
        return false;
    for (cmsTagSignature s : kTRC)
        if (!cmsReadTag(p, s))
            return false;
    return true;
}

const cmsToneCurve* trc(cmsHPROFILE p, int c)
{
    return static_cast<const cmsToneCurve*>(cmsReadTag(p, kTRC[c]));
}

// 3x3 inverse by cofactors; false when singular.
bool invert3(const double* a, double* inv)
{
    const double c0 = a[4] * a[8] - a[5] * a[7];
    const double c1 = a[5] * a[6] - a[3] * a[8];
    const double c2 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    if (!(std::fabs(det) > 1e-12))
        return false;
    inv[0] = c0 / det;
    inv[1] = (a[2] * a[7] - a[1] * a[8]) / det;
    inv[2] = (a[1] * a[5] - a[2] * a[4]) / det;
    inv[3] = c1 / det;
    inv[4] = (a[0] * a[8] - a[2] * a[6]) / det;
    inv[5] = (a[2] * a[3] - a[0] * a[5]) / det;
    inv[6] = c2 / det;
    inv[7] = (a[1] * a[6] - a[0] * a[7]) / det;
    inv[8] = (a[0] * a[4] - a[1] * a[3]) / det;
    return true;
}

// The curve's value at every 16-bit code.
std::vector<float> inputTable(const cmsToneCurve* curve)
{
    std::vector<float> t(65536);
#pragma omp parallel for schedule(static)
    for (int k = 0; k < 65536; ++k)
        t[static_cast<size_t>(k)] = cmsEvalToneCurveFloat(curve, static_cast<float>(k / 65535.0));
    return t;
}

// Where each code's rounding interval ends, and the first code of each of
// the buckets linear values are sorted into; false when the curve does not
// rise (its thresholds would not name one code).
bool outputTables(const cmsToneCurve* curve, std::vector<float>& threshold, std::vector<uint16_t>& bucket)
{
    threshold.resize(65535);
    float* th = threshold.data();
#pragma omp parallel for schedule(static)
    for (int k = 0; k < 65535; ++k)
        th[k] = cmsEvalToneCurveFloat(curve, static_cast<float>((k + 0.5) / 65535.0));
    if (!std::is_sorted(th, th + 65535))
        return false;
    const int buckets = static_cast<int>(bucket.size());
    int k = 0;
    for (int b = 0; b < buckets; ++b) {
        const float start = static_cast<float>(static_cast<double>(b) / buckets);
        while (k < 65535 && th[k] <= start)
            ++k;
        bucket[static_cast<size_t>(b)] = static_cast<uint16_t>(k);
    }
    return true;
}

} // namespace

std::unique_ptr<MatrixShaper> MatrixShaper::build(void* from, void* to, void* reference, int intent)
{
    if (!from || !to || !reference || !rgbMatrixShaper(from) || !rgbMatrixShaper(to))
        return nullptr;
    // The linear part, as Little CMS composes it for this intent, from three
    // colours inside both gamuts: linear out = M x linear in.
    cmsHTRANSFORM f = cmsCreateTransform(from, TYPE_RGB_FLT, to, TYPE_RGB_FLT, static_cast<cmsUInt32Number>(intent),
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (!f)
        return nullptr;
    float in[9] = {0.9f, 0.8f, 0.8f, 0.8f, 0.9f, 0.8f, 0.8f, 0.8f, 0.9f}, out[9];
    cmsDoTransform(f, in, out, 3);
    cmsDeleteTransform(f);
    double lin[9], lout[9], linInv[9];
    for (int j = 0; j < 3; ++j)     // sample j is column j
        for (int c = 0; c < 3; ++c) {
            lin[3 * c + j] = cmsEvalToneCurveFloat(trc(from, c), in[3 * j + c]);
            lout[3 * c + j] = cmsEvalToneCurveFloat(trc(to, c), out[3 * j + c]);
        }
    if (!invert3(lin, linInv))
        return nullptr;
    std::unique_ptr<MatrixShaper> s(new MatrixShaper());
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += lout[3 * r + k] * linInv[3 * k + c];
            s->m_matrix[3 * r + c] = static_cast<float>(v);
        }
    for (std::vector<uint16_t>& b : s->m_bucket)
        b.resize(kBuckets);
    for (int c = 0; c < 3; ++c) {
        // Channels usually share one curve: its tables are made once.
        const cmsToneCurve* ci = trc(from, c);
        const cmsToneCurve* co = trc(to, c);
        if (c > 0 && ci == trc(from, c - 1))
            s->m_in[c] = s->m_in[c - 1];
        else
            s->m_in[c] = inputTable(ci);
        if (c > 0 && co == trc(to, c - 1)) {
            s->m_threshold[c] = s->m_threshold[c - 1];
            s->m_bucket[c] = s->m_bucket[c - 1];
        } else if (!outputTables(co, s->m_threshold[c], s->m_bucket[c])) {
            return nullptr;
        }
    }
    // Checked against Little CMS's own unoptimised transform. Both work in
    // single precision; near black, where a steep inverse curve meets a
    // matrix row with cancelling terms, they may part by a few 16-bit codes
    // (hundredths of an 8-bit level). A wrong model parts by thousands.
    const uint16_t probe[] = {0, 1, 2, 9, 64, 300, 1000, 4096, 10000, 20000, 32768, 45000, 60000, 65534, 65535};
    const int n = sizeof(probe) / sizeof(probe[0]);
    std::vector<uint16_t> px, want(3 * static_cast<size_t>(n * n * n)), got(want.size());
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b)
                px.insert(px.end(), {probe[r], probe[g], probe[b]});
    cmsDoTransform(reference, px.data(), want.data(), static_cast<cmsUInt32Number>(n * n * n));
    s->apply(px.data(), got.data(), n * n * n);
    for (size_t i = 0; i < want.size(); ++i)
        if (std::abs(static_cast<int>(want[i]) - static_cast<int>(got[i])) > kTolerance)
            return nullptr;
    return s;
}

inline uint16_t MatrixShaper::encode(int c, float linear) const
{
    const float* th = m_threshold[c].data();
    const uint16_t* bucket = m_bucket[c].data();
    const float scaled = linear * static_cast<float>(kBuckets);
    const int b = scaled <= 0.0f ? 0 : scaled >= static_cast<float>(kBuckets - 1) ? kBuckets - 1 : static_cast<int>(scaled);
    int k = bucket[b];
    const int hi = b + 1 < kBuckets ? bucket[b + 1] : 65535;
    // Most buckets hold at most two thresholds; near black, where the
    // inverse curve is steep, they hold many.
    if (hi - k > 2)
        return static_cast<uint16_t>(std::upper_bound(th + k, th + hi, linear) - th);
    k += k < hi && th[k] <= linear;
    k += k < hi && th[k] <= linear;
    return static_cast<uint16_t>(k);
}

inline int MatrixShaper::encodeExtended(int c, float linear) const
{
    if (linear < 0.0f)
        return -static_cast<int>(encode(c, -linear));
    if (linear > 1.0f)
        return 2 * 65535 - static_cast<int>(encode(c, std::max(0.0f, 2.0f - linear)));
    return encode(c, linear);
}

inline float MatrixShaper::decodeExtended(int c, int code) const
{
    const float* t = m_in[c].data();
    if (code < 0)
        return -t[std::min(-code, 65535)];
    if (code > 65535)
        return 2.0f * t[65535] - t[std::max(0, 2 * 65535 - code)];
    return t[code];
}

inline void MatrixShaper::pixel(uint16_t r, uint16_t g, uint16_t b, uint16_t* out) const
{
    const float lr = m_in[0][r], lg = m_in[1][g], lb = m_in[2][b];
    const float* m = m_matrix;
    const float o0 = m[0] * lr + m[1] * lg + m[2] * lb;
    const float o1 = m[3] * lr + m[4] * lg + m[5] * lb;
    const float o2 = m[6] * lr + m[7] * lg + m[8] * lb;
    out[0] = encode(0, o0);
    out[1] = encode(1, o1);
    out[2] = encode(2, o2);
}

void MatrixShaper::apply(const uint16_t* in, uint16_t* out, int n) const
{
    for (int i = 0; i < n; ++i)
        pixel(in[3 * i], in[3 * i + 1], in[3 * i + 2], out + 3 * i);
}

void MatrixShaper::applyPlanes(unsigned short** planes, int stride, int width, int height, bool hostIn,
                               bool hostOut) const
{
    if (width <= 0 || height <= 0)
        return;
    if (planes == nullptr || !planes[0] || !planes[1] || !planes[2])
        throw "ERROR - MatrixShaper - no planes";
    const long long rowBytes = 2LL * width;
    const long long step = stride == 0 || height == 1 ? rowBytes : stride;
    if (step < rowBytes)
        throw "ERROR - MatrixShaper - stride shorter than a row";
    const int shiftOut = hostOut ? 1 : 0;
#pragma omp parallel for schedule(static) if (prim::worthThreads(3 * rowBytes * height))
    for (int i = 0; i < height; ++i) {
        uint16_t* row[3];
        for (int c = 0; c < 3; ++c)
            row[c] = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(planes[c]) + i * step);
        for (int x = 0; x < width; ++x) {
            uint16_t v[3] = {row[0][x], row[1][x], row[2][x]};
            if (hostIn)
                for (uint16_t& s : v)
                    s = static_cast<uint16_t>(std::min<int>(s, 32767) * 2);
            uint16_t o[3];
            pixel(v[0], v[1], v[2], o);
            for (int c = 0; c < 3; ++c)
                row[c][x] = static_cast<uint16_t>(o[c] >> shiftOut);
        }
    }
}

void MatrixShaper::toHostExtended(const int* const* in, int* const* out, int n) const
{
    const float* m = m_matrix;
    const float *t0 = m_in[0].data(), *t1 = m_in[1].data(), *t2 = m_in[2].data();
    for (int x = 0; x < n; ++x) {
        const int r = in[0][x], g = in[1][x], b = in[2][x];
        // Codes within range, as nearly all are, read the tables directly.
        const bool inside = static_cast<unsigned>(r | g | b) <= 65535u;
        const float lr = inside ? t0[r] : decodeExtended(0, r), lg = inside ? t1[g] : decodeExtended(1, g),
                    lb = inside ? t2[b] : decodeExtended(2, b);
        // The matrix as pixel() applies it, so codes within range give its results.
        const float o[3] = {m[0] * lr + m[1] * lg + m[2] * lb, m[3] * lr + m[4] * lg + m[5] * lb,
                            m[6] * lr + m[7] * lg + m[8] * lb};
        for (int c = 0; c < 3; ++c) {
            const int code = o[c] >= 0.0f && o[c] <= 1.0f ? encode(c, o[c]) : encodeExtended(c, o[c]);
            out[c][x] = code >> 1; // halved as host samples, negatives floored
        }
    }
}
