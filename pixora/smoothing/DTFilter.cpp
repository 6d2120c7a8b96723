#include "pixora/smoothing/DTFilter.h"

#include "pixora/primitives/expf.h"
#include "pixora/primitives/threads.h"
#include "pixora/smoothing/recursive.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>

const double myinf = std::numeric_limits<double>::infinity();

namespace {

// A zero sigma_r would make the transform slope infinite and every derivative
// NaN (inf * 0); a tiny floor keeps flat regions at slope 1.
const float kSigmaRFloor = 1e-6f;

// Column band of the vertical passes: wide enough for long vector runs, narrow
// enough to spread a plane over the team.
const int kBand = 256;
// Widest column band of the recursive vertical pass: wide bands stream well,
// and there should be a whole number of them per thread.
const int kVBandMax = 1024;

// Below this many samples a team costs more than it saves.
bool threaded(size_t samples)
{
    return samples >= (size_t(1) << 15);
}

// A spatial sigma at or below zero gives no filter at all: the recursive
// weights become NaN.
void checkSigma(float sigma_s, const char* msg)
{
    if (!(sigma_s > 0.0f))
        throw msg;
}

float slope(float sigma_s, float sigma_r)
{
    return sigma_s / std::max(sigma_r, kSigmaRFloor);
}

// Work planes of the filters, kept per calling thread: fresh pages cost far
// more than the filtering itself on large planes.
struct Work {
    cv::Mat dH, dV, ctV, trans;
};

Work& work()
{
    thread_local Work w;
    return w;
}

void createZero(cv::Mat& m, int rows, int cols, int type)
{
    m.create(rows, cols, type);
    m.setTo(0);
}

void checkFloat(const cv::Mat& m, const char* msg)
{
    if (m.dims > 2 || (!m.empty() && m.depth() != CV_32F))
        throw msg;
}

// A pass reads its derivative or coordinates at the image's coordinates.
void checkCovers(const cv::Mat& img, const cv::Mat& d, const char* msg)
{
    checkFloat(img, msg);
    if (d.type() != CV_32FC1 || d.rows < img.rows || d.cols < img.cols)
        throw msg;
}

// The guide as planes with interleaved channels; the channel sum runs over
// planes in order, then over each plane's channels in order.
struct Guide {
    std::vector<const cv::Mat*> planes;
    int rows() const { return planes[0]->rows; }
    int cols() const { return planes[0]->cols; }
};

// dH = 1 + k * S(diffx(guide)) and dV = 1 + k * S(diffy(guide)) at rows x cols.
// The derivative at x measures the step x -> x+1. The last guide column is
// never differenced; the last guide row is cut from the horizontal sum too
// unless fullRows (the plane-list filter sums whole planes).
void derivatives(const Guide& g, int rows, int cols, int metric, float k, bool fullRows,
                 cv::Mat& dH, cv::Mat& dV)
{
    dH.create(rows, cols, CV_32FC1);
    dV.create(rows, cols, CV_32FC1);
    const int gr = g.rows(), gc = g.cols();
    const bool summed = metric == DTFilter::METRIC_L1 || metric == DTFilter::METRIC_L2SQR;
    const bool l1 = metric == DTFilter::METRIC_L1;
    const int xe = std::max(0, std::min(cols, gc - 1));
#pragma omp parallel if (threaded(static_cast<size_t>(rows) * cols))
    {
        std::vector<float> sx(static_cast<size_t>(cols)), sy(static_cast<size_t>(cols));
#pragma omp for schedule(static)
        for (int y = 0; y < rows; ++y) {
            std::fill(sx.begin(), sx.end(), 0.0f);
            std::fill(sy.begin(), sy.end(), 0.0f);
            const bool hRow = summed && (fullRows || y < gr - 1);
            const bool vRow = summed && y < gr - 1;
            for (const cv::Mat* p : g.planes) {
                const int ch = p->channels();
                const float* a = p->ptr<float>(y);
                const float* b = vRow ? p->ptr<float>(y + 1) : a;
                for (int c = 0; c < ch; ++c) {
                    if (hRow) {
                        for (int x = 0; x < xe; ++x) {
                            const float d = a[(x + 1) * ch + c] - a[x * ch + c];
                            sx[x] += l1 ? std::fabs(d) : d * d;
                        }
                    }
                    if (vRow) {
                        for (int x = 0; x < xe; ++x) {
                            const float d = b[x * ch + c] - a[x * ch + c];
                            sy[x] += l1 ? std::fabs(d) : d * d;
                        }
                    }
                }
            }
            float* h = dH.ptr<float>(y);
            float* v = dV.ptr<float>(y);
            for (int x = 0; x < cols; ++x) {
                h[x] = 1.0f + k * sx[x];
                v[x] = 1.0f + k * sy[x];
            }
        }
    }
}

// Spatial sigma of each recursive iteration: each derived from the previous.
std::vector<float> rfSigmas(float sigma_s, int N)
{
    std::vector<float> s;
    const double g = std::sqrt(3.0) / std::sqrt(std::pow(4.0, N) - 1.0);
    float sigma = sigma_s;
    for (int i = 0; i < N; ++i) {
        sigma = static_cast<float>(std::pow(2.0, N - 1 - i) * g * sigma);
        s.push_back(sigma);
    }
    return s;
}

// Horizontal pass; weights exp(f * d) are formed per row (or, with fd, the
// product is taken in double precision first).
void horizontalPass(cv::Mat& img, const cv::Mat& d, float f, bool parallel, const double* fd)
{
    const int rows = img.rows, cols = img.cols, ch = img.channels();
    const int groups = (rows + 3) / 4;
#pragma omp parallel if (parallel && threaded(img.total() * img.channels()))
    {
        std::vector<float> v(static_cast<size_t>(cols) * 4);
#pragma omp for schedule(static)
        for (int gi = 0; gi < groups; ++gi) {
            const int y0 = gi * 4, n = std::min(4, rows - y0);
            float* rp[4];
            const float* vp[4];
            for (int r = 0; r < n; ++r) {
                const float* dr = d.ptr<float>(y0 + r);
                float* vr = v.data() + static_cast<size_t>(r) * cols;
                if (fd) {
                    for (int x = 0; x < cols; ++x)
                        vr[x] = static_cast<float>(*fd * dr[x]);
                    prim::expScaled(vr, 1.0f, vr, cols);
                } else {
                    prim::expScaled(dr, f, vr, cols);
                }
                rp[r] = img.ptr<float>(y0 + r);
                vp[r] = vr;
            }
            Velmor::Recursive::smoothRows(rp, vp, 0.0f, n, cols, ch);
        }
    }
}

// Vertical pass over the columns [x0, x1): every column is its own recursion,
// so a band of columns walks down (and back up) the rows together.
void verticalBand(cv::Mat& img, const cv::Mat& d, float f, int x0, int x1, std::vector<float>& v,
                  std::vector<float>& vc)
{
    const int ch = img.channels(), n = x1 - x0, m = n * ch;
    // A band's weights are formed once on the way down and kept for the way
    // back up.
    v.resize(static_cast<size_t>(n) * img.rows);
    vc.resize(static_cast<size_t>(m));
    auto spread = [&](int y) -> const float* {
        const float* w = v.data() + static_cast<size_t>(y) * n;
        if (ch == 1)
            return w;
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < ch; ++c)
                vc[j * ch + c] = w[j];
        return vc.data();
    };
    for (int y = 1; y < img.rows; ++y) {
        prim::expScaled(d.ptr<float>(y) + x0, f, v.data() + static_cast<size_t>(y) * n, n);
        const float* w = spread(y);
        const float* a = img.ptr<float>(y - 1) + x0 * ch;
        float* b = img.ptr<float>(y) + x0 * ch;
        for (int j = 0; j < m; ++j)
            b[j] = b[j] + w[j] * (a[j] - b[j]);
    }
    for (int y = img.rows - 1; y >= 1; --y) {
        const float* w = spread(y);
        float* a = img.ptr<float>(y - 1) + x0 * ch;
        const float* b = img.ptr<float>(y) + x0 * ch;
        for (int j = 0; j < m; ++j)
            a[j] = a[j] + w[j] * (b[j] - a[j]);
    }
}

void verticalPass(cv::Mat& img, const cv::Mat& d, float f, bool parallel)
{
    const bool team = parallel && threaded(img.total() * img.channels());
    const int threads = team ? std::max(1, omp_get_max_threads()) : 1;
    const int perThread = (img.cols + threads * kVBandMax - 1) / (threads * kVBandMax);
    const int bands = std::max(1, std::min(img.cols, threads * perThread));
    const int width = (img.cols + bands - 1) / bands;
#pragma omp parallel if (team)
    {
        std::vector<float> v, vc;
#pragma omp for schedule(static)
        for (int b = 0; b < bands; ++b) {
            const int x0 = b * width, x1 = std::min(img.cols, x0 + width);
            if (x0 < x1)
                verticalBand(img, d, f, x0, x1, v, vc);
        }
    }
}

float weightFactor(float sigma)
{
    return static_cast<float>(-std::sqrt(2.0) / sigma);
}

// sat(k+1) = sat(k) + src(k) per channel, sat(0) = 0; the running sums stay in
// registers rather than being reloaded from the entry just stored.
template <int C>
void runningSumsOf(const float* src, float* sat, int w)
{
    float acc[C];
    for (int c = 0; c < C; ++c)
        sat[c] = acc[c] = 0.0f;
    for (int k = 0; k < w; ++k)
        for (int c = 0; c < C; ++c) {
            acc[c] = acc[c] + src[k * C + c];
            sat[(k + 1) * C + c] = acc[c];
        }
}

void runningSums(const float* src, float* sat, int w, int ch)
{
    switch (ch) {
    case 1: runningSumsOf<1>(src, sat, w); return;
    case 2: runningSumsOf<2>(src, sat, w); return;
    case 3: runningSumsOf<3>(src, sat, w); return;
    case 4: runningSumsOf<4>(src, sat, w); return;
    default: break;
    }
    for (int c = 0; c < ch; ++c)
        sat[c] = 0.0f;
    for (int k = 0; k < w * ch; ++k)
        sat[k + ch] = sat[k] + src[k];
}

// Box means over domain intervals: for every pixel of row y the mean of the
// samples k with ct(y,x) - r < ct(y,k) <= ct(y,x) + r, and of x itself. Rows are independent
// and each row's running sums are taken before its results are written, so
// res may be img.
void boxPass(const cv::Mat& img, cv::Mat& res, const cv::Mat& ct, float r)
{
    const int rows = img.rows, w = img.cols, ch = img.channels();
#pragma omp parallel if (threaded(img.total() * ch))
    {
        std::vector<float> pos(static_cast<size_t>(w) + 1);
        std::vector<int> lo(static_cast<size_t>(w)), hi(static_cast<size_t>(w));
        std::vector<float> sat((static_cast<size_t>(w) + 1) * static_cast<size_t>(ch));
#pragma omp for schedule(static)
        for (int y = 0; y < rows; ++y) {
            const float* c = ct.ptr<float>(y);
            std::copy(c, c + w, pos.begin());
            pos[static_cast<size_t>(w)] = static_cast<float>(myinf);
            int p = 0, q = 0;
            for (int x = 0; x < w; ++x) {
                const float l = c[x] - r, u = c[x] + r;
                while (p < w && !(pos[p] > l))
                    ++p;
                while (q < w && !(pos[q] > u))
                    ++q;
                // Far along a row ct +- r can round back to ct itself; the box
                // still holds its own sample, never 0 of them.
                lo[x] = std::min(p, x);
                hi[x] = std::max(q, x + 1);
            }
            const float* src = img.ptr<float>(y);
            runningSums(src, sat.data(), w, ch);
            float* dst = res.ptr<float>(y);
            for (int x = 0; x < w; ++x) {
                const float n = static_cast<float>(hi[x] - lo[x]);
                for (int c0 = 0; c0 < ch; ++c0)
                    dst[x * ch + c0] = (sat[hi[x] * ch + c0] - sat[lo[x] * ch + c0]) / n;
            }
        }
    }
}

// Transposition cut into row strips of the source.
void transposeRows(const cv::Mat& src, cv::Mat& dst)
{
    dst.create(src.cols, src.rows, src.type());
    prim::parallelRows(src.rows, [&](int b, int e) {
        cv::Mat part = dst.colRange(b, e);
        cv::transpose(src.rowRange(b, e), part);
    });
}

// Normalized (or interpolated) convolution filter, three iterations.
void convolutionFilter(DTFilter& f, const cv::Mat& in, cv::Mat& out, float sigma_s, float sigma_r,
                       bool interpolated)
{
    checkFloat(in, "ERROR - DTFilter::NCF - input must be a float image");
    checkSigma(sigma_s, "ERROR - DTFilter::NCF - spatial sigma must be positive");
    const int rows = in.rows, cols = in.cols;
    Work& wk = work();
    Guide g{{&in}};
    derivatives(g, rows, cols, f.m_metric, slope(sigma_s, sigma_r), false, wk.dH, wk.dV);

    // Domain coordinates: running sums along rows (ctH in place of dH) and
    // down columns, the latter stored transposed.
    cv::Mat& ctH = wk.dH;
    prim::parallelRows(rows, [&](int b, int e) {
        for (int y = b; y < e; ++y) {
            float* c = ctH.ptr<float>(y);
            for (int x = 1; x < cols; ++x)
                c[x] = c[x - 1] + c[x];
        }
    });
    const int bands = (cols + kBand - 1) / kBand;
#pragma omp parallel for if (threaded(static_cast<size_t>(rows) * cols)) schedule(static)
    for (int b = 0; b < bands; ++b) {
        const int x0 = b * kBand, x1 = std::min(cols, x0 + kBand);
        for (int y = 1; y < rows; ++y) {
            const float* a = wk.dV.ptr<float>(y - 1);
            float* c = wk.dV.ptr<float>(y);
            for (int x = x0; x < x1; ++x)
                c[x] = a[x] + c[x];
        }
    }
    transposeRows(wk.dV, wk.ctV);

    cv::Mat own;
    cv::Mat& img = interpolated ? own : out;
    if (interpolated) {
        own = in.clone();
    } else {
        out.create(in.size(), in.type());
        if (out.data != in.data)
            in.copyTo(out);
    }
    for (int j = 0; j < 3; ++j) {
        const float sj =
            static_cast<float>(std::pow(2.0, 2 - j) * sigma_s * std::sqrt(3.0) / std::sqrt(63.0));
        const float r = static_cast<float>(static_cast<double>(sj) * std::sqrt(3.0));
        if (interpolated)
            f.IC(img, ctH, r);
        else
            f.NC(img, ctH, r);
        transposeRows(img, wk.trans);
        if (interpolated)
            f.IC(wk.trans, wk.ctV, r);
        else
            f.NC(wk.trans, wk.ctV, r);
        transposeRows(wk.trans, img);
    }
    if (interpolated) {
        out.create(in.size(), in.type());
        own.copyTo(out);
    }
}

} // namespace

bool DTFilter::setup(float sigma_s, float sigma_r, int iterations, METRIC metric)
{
    m_sigmaS = sigma_s;
    m_sigmaR = sigma_r;
    m_iterations = static_cast<float>(iterations);
    m_metric = metric;
    prim::setThreadPolicy(4, true);
    return true;
}

bool DTFilter::diffx(const cv::Mat& in, cv::Mat& out)
{
    createZero(out, in.rows, in.cols, in.type());
    const int ch = in.channels(), n = std::max(0, in.cols - 1) * ch;
#pragma omp parallel for if (threaded(in.total() * ch)) schedule(static)
    for (int y = 0; y < in.rows; ++y) {
        const float* a = in.ptr<float>(y);
        float* o = out.ptr<float>(y);
        for (int i = 0; i < n; ++i)
            o[i] = a[i + ch] - a[i];
    }
    return true;
}

bool DTFilter::diffy(const cv::Mat& in, cv::Mat& out)
{
    createZero(out, in.rows, in.cols, in.type());
    const int n = std::max(0, in.cols - 1) * in.channels();
#pragma omp parallel for if (threaded(in.total() * in.channels())) schedule(static)
    for (int y = 0; y < in.rows - 1; ++y) {
        const float* a = in.ptr<float>(y);
        const float* b = in.ptr<float>(y + 1);
        float* o = out.ptr<float>(y);
        for (int i = 0; i < n; ++i)
            o[i] = b[i] - a[i];
    }
    return true;
}

bool DTFilter::csum(const cv::Mat& d, cv::Mat& out, METRIC metric)
{
    createZero(out, d.rows, d.cols, CV_32FC1);
    if (metric != METRIC_L1 && metric != METRIC_L2SQR)
        return true;
    const int ch = d.channels(), xe = std::max(0, d.cols - 1);
#pragma omp parallel for if (threaded(d.total() * ch)) schedule(static)
    for (int y = 0; y < d.rows - 1; ++y) {
        const float* a = d.ptr<float>(y);
        float* o = out.ptr<float>(y);
        for (int x = 0; x < xe; ++x) {
            float s = 0.0f;
            for (int c = 0; c < ch; ++c) {
                const float v = a[x * ch + c];
                s += metric == METRIC_L1 ? std::fabs(v) : v * v;
            }
            o[x] = s;
        }
    }
    return true;
}

bool DTFilter::diffx(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out)
{
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        diffx(in[i], out[i]);
    return true;
}

bool DTFilter::diffy(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out)
{
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        diffy(in[i], out[i]);
    return true;
}

bool DTFilter::csum(const std::vector<cv::Mat>& d, cv::Mat& out, METRIC metric)
{
    if (d.empty())
        throw "ERROR - DTFilter::csum - the plane list is empty";
    createZero(out, d[0].rows, d[0].cols, CV_32FC1);
    for (const cv::Mat& p : d) {
        if (metric == METRIC_L1)
            out += cv::abs(p);
        else if (metric == METRIC_L2SQR)
            out += p.mul(p);
    }
    return true;
}

bool DTFilter::RF(const cv::Mat& in, cv::Mat& out, float sigma_s, float sigma_r, int N)
{
    return CRF(in, in, out, sigma_s, sigma_r, N);
}

bool DTFilter::CRF(const cv::Mat& in, const cv::Mat& guide, cv::Mat& out, float sigma_s,
                   float sigma_r, int N)
{
    checkFloat(in, "ERROR - DTFilter::CRF - input must be a float image");
    checkSigma(sigma_s, "ERROR - DTFilter::CRF - spatial sigma must be positive");
    checkFloat(guide, "ERROR - DTFilter::CRF - guide must be a float image");
    if (guide.rows < in.rows || guide.cols < in.cols)
        throw "ERROR - DTFilter::CRF - guide smaller than input";
    Work& wk = work();
    if (!in.empty()) {
        Guide g{{&guide}};
        derivatives(g, in.rows, in.cols, m_metric, slope(sigma_s, sigma_r), false, wk.dH, wk.dV);
    }
    out.create(in.size(), in.type());
    if (out.data != in.data)
        in.copyTo(out);
    if (in.empty())
        return true;
    for (float sigma : rfSigmas(sigma_s, std::max(0, N))) {
        RFCH(out, wk.dH, sigma);
        RFCV(out, wk.dV, sigma);
    }
    return true;
}

bool DTFilter::RF(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, float sigma_s,
                  float sigma_r, std::vector<cv::Mat>& guide)
{
    if (in.empty())
        throw "ERROR - DTFilter::RF - the plane list is empty";
    checkSigma(sigma_s, "ERROR - DTFilter::RF - spatial sigma must be positive");
    const int N = static_cast<int>(m_iterations);
    out.resize(in.size());
    if (guide.empty())
        guide = in;
    Guide g;
    for (const cv::Mat& p : guide) {
        checkFloat(p, "ERROR - DTFilter::RF - guide planes must be float");
        if (p.size() != guide[0].size() || p.channels() != 1)
            throw "ERROR - DTFilter::RF - guide planes differ in size";
        g.planes.push_back(&p);
    }
    const int rows = in[0].rows, cols = in[0].cols;
    for (const cv::Mat& p : in) {
        checkFloat(p, "ERROR - DTFilter::RF - input planes must be float");
        if (p.size() != in[0].size() || p.channels() != 1)
            throw "ERROR - DTFilter::RF - input planes differ in size";
    }
    if (g.rows() < rows || g.cols() < cols)
        throw "ERROR - DTFilter::RF - guide smaller than input";
    Work& wk = work();
    derivatives(g, rows, cols, m_metric, slope(sigma_s, sigma_r), true, wk.dH, wk.dV);
    for (size_t i = 0; i < in.size(); ++i)
        in[i].copyTo(out[i]);
    for (float sigma : rfSigmas(sigma_s, std::max(0, N))) {
        for (cv::Mat& p : out) {
            RFCH(p, wk.dH, sigma);
            RFCV(p, wk.dV, sigma);
        }
    }
    return true;
}

bool DTFilter::RFCH(cv::Mat& img, cv::Mat& dH, float sigma)
{
    checkCovers(img, dH, "ERROR - DTFilter::RFCH - derivative must be float and cover the image");
    horizontalPass(img, dH, weightFactor(sigma), true, nullptr);
    return true;
}

bool DTFilter::RFCV(cv::Mat& img, cv::Mat& dV, float sigma)
{
    checkCovers(img, dV, "ERROR - DTFilter::RFCV - derivative must be float and cover the image");
    verticalPass(img, dV, weightFactor(sigma), true);
    return true;
}

bool DTFilter::RFCV1(cv::Mat& img, cv::Mat& dV, float sigma)
{
    checkCovers(img, dV, "ERROR - DTFilter::RFCV1 - derivative must be float and cover the image");
    verticalPass(img, dV, weightFactor(sigma), false);
    return true;
}

bool DTFilter::RFC(std::vector<cv::Mat>& planes, cv::Mat& dH, float sigma)
{
    if (planes.empty())
        return true;
    const double f = -std::sqrt(2.0) / sigma;
    for (const cv::Mat& p : planes)
        checkCovers(p, dH, "ERROR - DTFilter::RFC - derivative must be float and cover the planes");
    for (cv::Mat& p : planes)
        horizontalPass(p, dH, 0.0f, false, &f);
    return true;
}

bool DTFilter::NC(cv::Mat& img, cv::Mat& ct, float r)
{
    checkCovers(img, ct, "ERROR - DTFilter::NC - coordinates must be float and cover the image");
    boxPass(img, img, ct, r);
    return true;
}

bool DTFilter::IC(cv::Mat& img, cv::Mat& ct, float r)
{
    checkCovers(img, ct, "ERROR - DTFilter::IC - coordinates must be float and cover the image");
    cv::Mat res = cv::Mat::zeros(img.rows, img.cols, img.type());
    boxPass(img, res, ct, r);
    res.copyTo(img);
    return true;
}

bool DTFilter::NCF(const cv::Mat& in, cv::Mat& out, float sigma_s, float sigma_r)
{
    convolutionFilter(*this, in, out, sigma_s, sigma_r, false);
    return true;
}

bool DTFilter::ICF(const cv::Mat& in, cv::Mat& out, float sigma_s, float sigma_r)
{
    convolutionFilter(*this, in, out, sigma_s, sigma_r, true);
    return true;
}

bool DTFilter::proc(const cv::Mat& in, cv::Mat& out, int mode)
{
    if (mode == 0)
        return RF(in, out, m_sigmaS, m_sigmaR, 3);
    if (mode == 1)
        return NCF(in, out, m_sigmaS, m_sigmaR);
    return true;
}

bool DTFilter::proc(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int mode,
                    std::vector<cv::Mat>& guide)
{
    if (mode == 0)
        return RF(in, out, m_sigmaS, m_sigmaR, guide);
    return true;
}

bool DTFilter::proc(const cv::Mat& in, const cv::Mat& guide, cv::Mat& out, int mode)
{
    if (mode == 0)
        return CRF(in, guide, out, m_sigmaS, m_sigmaR, 3);
    return true;
}
