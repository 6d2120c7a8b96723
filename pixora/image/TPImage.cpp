#include "pixora/image/TPImage.h"

#include "pixora/image/TUid.h"
#include "pixora/image/resampling.h"
#include "pixora/primitives/border.h"
#include "pixora/primitives/boxfilter.h"

#include <algorithm>

int TPImage::m_count = 0;
unsigned char* TPImage::m_lutFullToEdge_p = nullptr;
unsigned short* TPImage::m_lutEdgeToFull_p = nullptr;

TPImage::TPImage(int w, int h)
    : m_scaleFactor(1.0f), m_roiX(0), m_roiY(0), m_dec(1), m_uid(new TUid(this)), m_uidBorrowed(false)
{
    create(w, h, false);
    ++m_count;
}

TPImage::TPImage(const TPImage& other)
    : m_scaleFactor(1.0f), m_roiX(0), m_roiY(0), m_dec(1), m_uid(new TUid(this)), m_uidBorrowed(false)
{
    *this = other;
    ++m_count;
}

TPImage::~TPImage()
{
    if (!m_uidBorrowed)
        delete m_uid;
    --m_count;
}

TPImage& TPImage::operator=(const TPImage& other)
{
    if (this != &other) {
        m_Y = other.m_Y;
        m_halfY = other.m_halfY;
        m_Dr = other.m_Dr;
        m_Db = other.m_Db;
        m_alpha = other.m_alpha;
    }
    m_scaleFactor = other.m_scaleFactor;
    m_roiX = other.m_roiX;
    m_roiY = other.m_roiY;
    m_dec = other.m_dec;
    m_uid->set(other.m_uid->id());
    return *this;
}

namespace {

void ensurePlane(cv::Mat& m, int rows, int cols, int type)
{
    if (m.rows != rows || m.cols != cols || m.type() != type || m.dims != 2)
        m = cv::Mat(rows, cols, type);
}

} // namespace

void TPImage::create(int w, int h, bool)
{
    if (w != m_Y.cols || h != m_Y.rows) {
        m_Y = cv::Mat(h, w, CV_16UC1);
        m_halfY = cv::Mat();
        const int hr = h / 2 + h % 2;
        const int wr = w / 2 + w % 2;
        ensurePlane(m_Dr, hr, wr, CV_16UC1);
        ensurePlane(m_Db, hr, wr, CV_16UC1);
        ensurePlane(m_alpha, hr, wr, CV_8UC1);
    }
    m_scaleFactor = 1.0f;
    m_roiX = 0;
    m_roiY = 0;
    m_dec = 1;
}

void TPImage::release()
{
    m_Y.release();
    m_halfY.release();
    m_Dr.release();
    m_Db.release();
    m_alpha.release();
    m_dec = 1;
}

TPImage TPImage::clone() const
{
    TPImage c(0, 0);
    c.m_Y = m_Y.clone();
    c.m_halfY = m_halfY.clone();
    c.m_Dr = m_Dr.clone();
    c.m_Db = m_Db.clone();
    c.m_alpha = m_alpha.clone();
    c.m_scaleFactor = m_scaleFactor;
    c.m_roiX = m_roiX;
    c.m_roiY = m_roiY;
    c.m_dec = m_dec;
    c.m_uid->set(m_uid->id());
    return c;
}

cv::Mat TPImage::getfY() const
{
    if (m_halfY.empty())
        return m_Y;
    cv::Mat full;
    if (!m_Y.empty())
        full.create(m_Y.size(), CV_16UC1);
    upSize2X(m_halfY, full, 4);
    return full;
}

void TPImage::setUid(const TUid* uid)
{
    if (!m_uidBorrowed)
        delete m_uid;
    // A borrowed stamp is re-stamped through assignment, never deleted here.
    m_uid = const_cast<TUid*>(uid);
    m_uidBorrowed = true;
}

namespace {

// Box half-width and pass count of the smoothing before a reduction.
void smoothingShape(int dec, const cv::Mat& region, int& m, int& n)
{
    if (dec < 5) {
        m = 1;
        n = dec / 4 + 1;
        return;
    }
    m = std::max((dec + 1) / 3, std::min(region.rows, region.cols) / 2000 + 1);
    n = ((dec + 1) % 3) + 1;
}

cv::Mat reduce(const cv::Mat& region, int w, int h, int dec)
{
    if (dec == 1)
        return region.clone();
    cv::Mat out(h, w, region.type());
    downSizeNX(region, out, dec, 4);
    return out;
}

cv::Mat smoothAndReduce(const cv::Mat& region, int w, int h, int dec)
{
    const int type = region.type();
    if (type != CV_8UC1 && type != CV_16UC1 && type != CV_32FC1)
        throw "ERROR TPImage::MatRoi - input type";
    int m = 1, n = 1;
    smoothingShape(dec, region, m, n);
    cv::Mat work;
    prim::copyReplicateBorder(region, work, m, m, m, m);
    cv::Mat middle = work(cv::Rect(m, m, region.cols, region.rows));
    const cv::Size k(2 * m + 1, 2 * m + 1);
    const cv::Point anchor(m, m);
    if (dec == 1) {
        cv::Mat out;
        prim::boxMean(middle, out, k, anchor);
        return out;
    }
    for (int pass = 0; pass < n; ++pass) {
        if (pass > 0)
            prim::copyReplicateBorder(middle, work, m, m, m, m);
        prim::boxMean(middle, middle, k, anchor);
    }
    return reduce(middle, w, h, dec);
}

} // namespace

cv::Mat TPImage::MatRoi(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth)
{
    if (dec < 1)
        throw "ERROR TPImage::MatRoi - decimation below 1";
    if (half) {
        x /= 2;
        y /= 2;
        w = w / 2 + w % 2;
        h = h / 2 + h % 2;
    }
    if (x < 0 || y < 0 || x >= src.cols || y >= src.rows)
        throw "ERROR TPImage::MatRoi - origin outside the plane";
    if (w < 1 || h < 1)
        throw "ERROR TPImage::MatRoi - empty region";
    const int x1 = static_cast<int>(std::min<long long>(x + static_cast<long long>(dec) * w, src.cols));
    const int y1 = static_cast<int>(std::min<long long>(y + static_cast<long long>(dec) * h, src.rows));
    const cv::Mat region = src(cv::Rect(x, y, x1 - x, y1 - y));
    if (smooth)
        return smoothAndReduce(region, w, h, dec);
    return reduce(region, w, h, dec);
}
