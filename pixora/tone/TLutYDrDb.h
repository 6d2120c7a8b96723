#pragma once
// A luminance table like TLutY16U plus 2^m_NC chroma tables (none when m_NC
// is negative, at most 32). A chroma table maps the 8-bit difference pair
// (Dr << 8) | Db to the new pair in the same layout; it is computed from the
// mapping on a 128 x 128 grid and up-sampled to 256 x 256. With several
// tables, table t belongs to luminance band t. The mapping is called from
// several threads at once and must not write shared state.
#include <opencv2/core.hpp>

class TLutYDrDb {
public:
    explicit TLutYDrDb(int nc);
    TLutYDrDb(const TLutYDrDb&) = delete;
    TLutYDrDb& operator=(const TLutYDrDb&) = delete;

    virtual void mapYDrDb(unsigned short& Y, unsigned char& Dr, unsigned char& Db) = 0;
    // Declared after the mapping so the mapping keeps the first slot.
    virtual ~TLutYDrDb();

    unsigned short* setupYLUT();
    // m_NC = min(nc, 5); allocates missing tables below the new count and
    // releases those above it. Returns the count. Contents are not computed.
    int setupCLUT(int nc);
    void computeLUT();
    bool proc(cv::Mat& inOutY16U);
    bool proc(const cv::Mat& inY16U, const cv::Mat& inDr8U, const cv::Mat& inDb8U, cv::Mat& outY, cv::Mat& outDr,
              cv::Mat& outDb);
    void applyYLUT(const cv::Mat& inY, cv::Mat& outY);
    // Chroma table 0 whatever the count.
    void applyCLUT(const cv::Mat& inDr, const cv::Mat& inDb, cv::Mat& outDr, cv::Mat& outDb);
    // Tables chosen by luminance band.
    void applyCLUT(const cv::Mat& inY, const cv::Mat& inDr, const cv::Mat& inDb, cv::Mat& outDr, cv::Mat& outDb);

    unsigned short* m_lutY_p;
    int m_NC;
    unsigned short* m_lutC_p[32];

private:
    int tableCount() const { return m_NC < 0 ? 0 : 1 << m_NC; }
    void computeChromaTable(unsigned short yc, unsigned short* table);
};
