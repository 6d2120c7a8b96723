#pragma once
// Enlargement of a half-resolution chroma plane C to the size of its
// full-resolution luma Y (H x W; C is ceil(H/2) x ceil(W/2) for the 2x forms).
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// guided false: out becomes H x W of C's type unless it already is, then the
// plain upSize2X of C with `mode`. guided true: a radius-1 guided filter fitted
// between the halved luma and C, evaluated with Y into out, which the caller
// supplies at Y's size as an 8-bit or float plane (other types: the fit runs,
// nothing is written).
void upSize2XGuidedByY(cv::Mat Y, const cv::Mat& C, cv::Mat& out, bool guided, int mode);
// The same by a whole factor, with C of the reduced size of the caller's choice.
void upSizeNXGuidedByY(cv::Mat Y, const cv::Mat& C, cv::Mat& out, int factor, bool guided, int mode);

// Every full-resolution sample copies the nearby known chroma sample whose
// luma is closest to its own, so colour edges follow luma edges and no value
// is invented. Y and C 16-bit; out becomes H x W 16-bit unless it already is.
// A picture of one row or one column takes the nearest chroma sample.
void upSize2XGuidedByYSimple(cv::Mat Y, const cv::Mat& C, cv::Mat& out);

namespace chromaup {

// Row y of a chroma change enlarged for a composition: the change
// a - b of two half-resolution planes (both Dr and Db: a0 - b0 into d0,
// a1 - b1 into d1) at every full-resolution pixel of Y's row y. Each pixel
// weighs the one, two or four samples around it (a sample sits at full
// position (2i, 2j)) by how much farther their luma lies from its own than
// the nearest one's: 1 for the nearest, falling to 0 at kSoftReach more. A
// clear nearest sample gives its change alone, as the picks of the guided
// enlargement would; near-ties share it, so a luma one level different
// moves the result a little instead of flipping it between two samples.
// Planes checked with checkSimple against Y.
constexpr int kSoftReach = 1024;
void softChangeRow(const cv::Mat& Y, const cv::Mat& a0, const cv::Mat& b0, const cv::Mat& a1, const cv::Mat& b1,
                   int y, int* d0, int* d1);

// The instruction set of the display rows: 0 baseline, 1 AVX2, 2 AVX-512
// (x86-64-v4); the best the processor has unless set lower (tests run every
// level this processor can). Not for use while rows are being made.
int displayLevel();
void setDisplayLevel(int level);

// Throws unless Y and C are 16-bit one-channel planes and C is the half size.
void checkSimple(const cv::Mat& Y, const cv::Mat& C);

// Rows of upSize2XGuidedByYSimple one at a time, for conversions that use the
// enlarged chroma row by row without a full-size plane; one or two chroma
// planes guided by the same luma (the luma picks are made once for both). One
// object per thread; rows in non-decreasing order (each inner row is then
// computed once).
class GuidedRows {
public:
    // Y and the chroma planes checked with checkSimple; all must outlive the object.
    GuidedRows(const cv::Mat& Y, const cv::Mat& C);
    GuidedRows(const cv::Mat& Y, const cv::Mat& C0, const cv::Mat& C1);

    // Writes the W samples of output row y (0 <= y < H) of each plane.
    void row(int y, uint16_t* dst);
    void row(int y, uint16_t* dst0, uint16_t* dst1);

    // Row y of the display picture (displayconv::packRow of Y's row y and the
    // two enlarged chroma rows), written straight from the picks without
    // 16-bit chroma rows. For objects made with two planes (Dr, Db).
    void displayRow(int y, uint8_t* bgra);

private:
    void rows(int y, uint16_t* const* dst);
    // The odd inner rows, where each odd column takes the best of its four
    // diagonal neighbours, kept for the rows around them (both planes' values
    // packed low and high in one word).
    const uint32_t* oddRow(int r);
    uint32_t packed(int y, int k) const;
    void inner(int y, uint16_t* const* dst);
    void innerEven(int y, uint16_t* const* dst);
    void innerOdd(int y, uint16_t* const* dst);
    void nearestRow(const cv::Mat& C, int y, uint16_t* dst) const;
    const uint32_t* belowEven(int y);
    uint32_t evenAt(int y, int x, const uint32_t* up, const uint32_t* down) const;
    uint32_t oddAt(int y, int x, const uint32_t* own) const;
    void displayEven(int y, const uint16_t* luma, uint8_t* bgra);
    void displayOdd(int y, const uint16_t* luma, uint8_t* bgra);

    const cv::Mat& m_Y;
    const cv::Mat* m_C[2];
    int m_n;
    int m_H;
    int m_W;
    std::vector<uint32_t> m_odd[2];
    std::vector<uint32_t> m_last;
    std::vector<uint16_t> m_rows[2];
    int m_oddIndex[2];
};

} // namespace chromaup
