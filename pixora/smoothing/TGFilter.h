#pragma once
// Guided filter: within every (2r+1) x (2r+1) window the input p is fitted as
// a*I + b of a guide I of one or three planes (regularised by eps); the
// averaged models give q = mean(a)*I + mean(b).
//
// A set-up fits the model and keeps the averaged coefficient planes; an apply
// evaluates them with a guide that may be larger than the set-up's (each
// coefficient then serves a block of guide pixels). Planes handed to the
// set-ups are float planes normalised to full scale 1.0; eps is in the squared
// units of that scale.
//
// The thirteen planes are the object's only members, in this order: plug-ins
// hold the object by value.
#include <vector>

#include <opencv2/core.hpp>

#include "pixora/primitives/kittypes.h"

class TGFilter {
public:
    TGFilter();
    ~TGFilter();

    // Entry points: a guide list of 1 or 3 planes picks the form.
    void setup(const std::vector<cv::Mat>& guide, const cv::Mat& in, int r, float eps);
    // Radius 1, with the guide's statistics kept for the next set-up with the
    // same guide.
    void setupFixedR(const std::vector<cv::Mat>& guide, const cv::Mat& in, float eps);
    // 3 planes: 8-bit output. 1 plane: 8-bit, 16-bit or float output.
    void proc(const std::vector<cv::Mat>& guide, cv::Mat& out) const;
    // 3 planes only: 16-bit output.
    void proc16U(const std::vector<cv::Mat>& guide, cv::Mat& out) const;
    // One-pass filter of large float planes in parallel strips; leaves the
    // fitted model alone and a frame of 4r input samples around the result.
    void stripProc(const cv::Mat& guide, const cv::Mat& in, cv::Mat& out, int r, float eps) const;

    // The rows [outTop, outTop + out.rows) of what setup({g}, g, r, eps) and
    // proc({in}, out) give for a whole 16-bit picture `height` rows tall, with
    // g = in.convertTo(CV_32F, 1/65535): the same fit, with no whole-picture
    // plane. `in` holds picture rows [inTop, inTop + in.rows), at least the
    // output rows widened by 2r within the picture; out is a 16-bit plane as
    // wide as in. Threads share the columns, so a band is streamed once.
    void selfFilterRows16U(const cv::Mat& in, int inTop, int height, int r, float eps, int outTop,
                           cv::Mat& out) const;

    // Three-plane guide.
    void gFc3_estimate(const std::vector<cv::Mat>& guide, const cv::Mat& in, int r, float eps);
    void gFc3_estimateFixedR(const std::vector<cv::Mat>& guide, const cv::Mat& in, float eps);
    // Float output of the guide's size; coefficients resized nearest-neighbour.
    void gFc3_apply(const std::vector<cv::Mat>& guide, cv::Mat& out) const;
    void gFc3_applyLoop(const std::vector<cv::Mat>& guide, cv::Mat& out) const;
    void gFc3_applyLoop16U(const std::vector<cv::Mat>& guide, cv::Mat& out) const;
    void gFc3_applyLoop32F(const std::vector<cv::Mat>& guide, cv::Mat& out) const;

    // One-plane guide.
    void gFc1_estimate(const cv::Mat& guide, const cv::Mat& in, int r, float eps);
    void gFc1_estimateFixedR(const cv::Mat& guide, const cv::Mat& in, float eps);
    // Float output of the guide's size; coefficients up-sized cubically.
    void gFc1_apply(const cv::Mat& guide, cv::Mat& out) const;
    void gFc1_applyLoop8U(const cv::Mat& guide, cv::Mat& out) const;
    void gFc1_applyLoop16U(const cv::Mat& guide, cv::Mat& out) const;
    void gFc1_applyLoop32F(const cv::Mat& guide, cv::Mat& out) const;

    // Strip-wise one-plane filter.
    void gFc1_stripproc(const cv::Mat& guide, const cv::Mat& in, cv::Mat& out, int r, float eps,
                        int stripHeight) const;
    // Filters a block whose windows all lie inside it: out(y, x) is the result
    // at block position (y + 2r, x + 2r).
    void gFc1_blkGuide(const cv::Mat& guide, const cv::Mat& in, cv::Mat& out, int r, float eps) const;
    static int checkBlkSz(int cols, int rows);

    // out := box mean of I*p minus meanI*meanP (calvar2: I*I and meanI^2).
    // The box reads `large` from the anchor position; with interior set, out
    // is a bordered plane written from the anchor position.
    void calcov2(cv::Mat& out, const cv::Mat& I, const cv::Mat& p, const cv::Mat& meanI, const cv::Mat& meanP,
                 cv::Mat& workLarge, cv::Mat& workSmall, IppiSize large, IppiSize size, IppiSize mask,
                 IppiPoint anchor, bool interior) const;
    void calvar2(cv::Mat& out, const cv::Mat& I, const cv::Mat& meanI, cv::Mat& workLarge, cv::Mat& workSmall,
                 IppiSize large, IppiSize size, IppiSize mask, IppiPoint anchor, bool interior) const;

    // Averaged coefficients of the last set-up (one-plane: m_meanA0, m_meanB).
    cv::Mat m_meanA0;
    cv::Mat m_meanA1;
    cv::Mat m_meanA2;
    cv::Mat m_meanB;
    // Radius-1 statistics of the guide, kept between set-ups with one guide.
    cv::Mat m_meanI0;
    cv::Mat m_meanI1;
    cv::Mat m_meanI2;
    cv::Mat m_sigma00;
    cv::Mat m_sigma01;
    cv::Mat m_sigma02;
    cv::Mat m_sigma11;
    cv::Mat m_sigma12;
    cv::Mat m_sigma22;
};
