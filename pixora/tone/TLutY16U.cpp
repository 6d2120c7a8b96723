/*
 * Samples the subclass mapping on a coarse luminance grid, expands it to a full table and applies
 * that to a plane. The constructor only allocates, since the mapping is pure virtual there;
 * computeLUT16U or proc has to run before applyYLUT has meaningful contents to use.
 */
#include "pixora/tone/TLutY16U.h"

#include "pixora/tone/tablememory.h"
#include "pixora/tone/ytable.h"

TLutY16U::TLutY16U()
    : m_lutY_p(static_cast<unsigned short*>(allocTable(65536 * sizeof(unsigned short))))
{
}

TLutY16U::~TLutY16U()
{
    freeTable(m_lutY_p);
    m_lutY_p = nullptr;
}

unsigned short* TLutY16U::setupYLUT()
{
    if (m_lutY_p == nullptr)
        m_lutY_p = static_cast<unsigned short*>(allocTable(65536 * sizeof(unsigned short)));
    return m_lutY_p;
}

void TLutY16U::computeLUT16U(bool compute)
{
    if (!compute || m_lutY_p == nullptr)
        return;
    // Fetched before the parallel loop so that all threads fill the same buffer, each at its own
    // indices.
    uint16_t* samples = lumaGridSamples();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 4096; ++i) {
        unsigned short y = static_cast<unsigned short>(16 * i), dr = 32767, db = 32767;
        mapYDrDb(y, dr, db);
        samples[i] = y;
    }
    upsampleLumaGrid(samples, m_lutY_p);
}

bool TLutY16U::proc(cv::Mat& inOutY16U)
{
    if (inOutY16U.type() != CV_16UC1)
        throw "ERROR - TLutYDrDb::proc - inOutY16U.type()!=CV_16UC1";
    computeLUT16U(m_lutY_p != nullptr);
    cv::Mat out = inOutY16U;
    applyYLUT(inOutY16U, out);
    return true;
}

void TLutY16U::applyYLUT(const cv::Mat& inY, cv::Mat& outY)
{
    applyLumaTable(m_lutY_p, inY, outY);
}
