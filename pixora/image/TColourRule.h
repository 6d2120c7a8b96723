#pragma once
// A per-pixel colour rule that an effect worked out on half-resolution
// samples, kept with the image it made. A 2 x 2 block that straddles an edge
// has a sample of the mixed colour, whose change is meant for neither side;
// a full-size composition asks the rule instead for the change meant for
// each pixel's own colour.
#include <opencv2/core.hpp>

#include <cstdint>

class TPImage;

class TColourRule {
public:
    virtual ~TColourRule();

    // The chroma change the rule makes at n pixels of the image it made, as
    // the changes of red and of blue less the luma's (16-bit codes: twice the
    // change of Dr and Db, without their halving's rounding), for the colours
    // the effect was given there (16-bit Y, Dr, Db), with the mean chroma of
    // each pixel's neighbourhood of
    // (2 kReach + 1)^2 pixels (the picture's edges repeated), by which a
    // rule may calm noise without asking where the picture's 2 x 2 blocks
    // lie. Called from several threads at once.
    static constexpr int kReach = 3;
    virtual void chromaChange(int n, const uint16_t* Y, const uint16_t* Dr, const uint16_t* Db,
                              const uint16_t* meanDr, const uint16_t* meanDb, int* dRed, int* dBlue) const = 0;

    // Whether the rule made im's chroma: im carries the stamp of the image
    // the rule made (copies and clones keep it; a change draws a new one), or
    // shares that image's colour planes (kept here, so their buffers are not
    // reused while the rule lives), and its planes have the sizes of those
    // the rule was applied to.
    bool made(const TPImage& im) const;

    // The image the rule was applied to (full-resolution luma, half-resolution
    // chroma); the stamp and the chroma planes of the image it made.
    cv::Mat m_inY;
    cv::Mat m_inDr;
    cv::Mat m_inDb;
    int m_made = 0;
    cv::Mat m_outDr;
    cv::Mat m_outDb;
};
