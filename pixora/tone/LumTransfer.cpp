/*
 * Runs a filter-then-curve loop in which the working plane carries the result of one pass into the
 * next, so later passes work on what still differs from the reference. The reference tables must
 * be set first. Both matching steps share one scratch table, so a match has to be applied before
 * the next one is computed.
 */
#include "pixora/tone/LumTransfer.h"

#include "pixora/tone/HistMatch.h"
#include "pixora/tone/LocalFilter.h"

LumTransfer::LumTransfer()
    : m_filter_p(new LocalFilter(8, 16))
{
    m_filter_p->setup(0.4f, 8, 8);
}

LumTransfer::~LumTransfer()
{
    delete m_filter_p;
}

bool LumTransfer::setup(const cv::Mat& ref, int iterations)
{
    if (ref.empty() || ref.type() != CV_16UC1 || ref.dims != 2)
        throw "ERROR - LumTransfer::setup - reference must be a non-empty CV_16UC1 plane";
    // Locals keep the stored reference and count intact if either computation throws.
    cv::Mat gradCdf, cdf;
    HistMatch::computeGradientCDF(ref, gradCdf, 256);
    HistMatch::computeCDF(ref, cdf, 256);
    m_iterations = iterations;
    m_refGradCdf = gradCdf;
    m_refCdf = cdf;
    return true;
}

bool LumTransfer::proc(const cv::Mat& in, cv::Mat& out)
{
    if (in.type() != CV_16UC1 || in.dims != 2 || in.rows < 2 || in.cols < 2)
        throw "ERROR - LumTransfer::proc - input must be CV_16UC1 of at least 2 x 2";
    // Working on a copy lets out be the same matrix as in.
    in.copyTo(m_work);
    out.create(in.rows, in.cols, in.type());
    if (m_iterations < 1 || m_refCdf.empty()) {
        m_work.copyTo(out);
        return true;
    }
    for (int pass = 0; pass < m_iterations; ++pass) {
        HistMatch::computeGradientCDF(m_work, m_curGradCdf, 256);
        HistMatch::match(m_curGradCdf, m_refGradCdf, m_lut);
        m_filter_p->adjustRemap(m_lut);
        m_filter_p->proc3(m_work, out, nullptr);
        HistMatch::computeCDF(out, m_curCdf, 256);
        HistMatch::match(m_curCdf, m_refCdf, m_lut);
        HistMatch::remap(out, m_lut, m_work);
    }
    m_work.copyTo(out);
    return true;
}
