#pragma once
// Runs a whole-plane algorithm over a large 16-bit image one overlapping tile
// at a time: blocks are handed out with replicated edges, taken back,
// cross-faded with their left neighbour inside a strip, and each finished
// strip is cross-faded into the output with the strip above it.
#include <opencv2/core.hpp>

#include <vector>

enum EDGE_TAPER_TYPE {
    EDGE_TAPER_LINEAR = 0,
    EDGE_TAPER_KEEP = 2,
};

class BlockProcessor {
public:
    BlockProcessor();
    ~BlockProcessor();
    BlockProcessor(const BlockProcessor&) = delete;
    BlockProcessor& operator=(const BlockProcessor&) = delete;

    void initialize(std::vector<cv::Mat> input, std::vector<cv::Mat> output, int maxBlockWidth,
                    int maxBlockHeight, bool flag, int overlap, int border, EDGE_TAPER_TYPE taper);
    bool getBlockImage(int* rect, std::vector<cv::Mat>& blocks);
    void writeBackBlock();
    bool hasNextBlock();
    bool convertBlockDuplicateBorder(int* rect);
    void imageExtendBorder(cv::Mat& plane, int left, int top, int right, int bottom);
    int calculateBlockSizeInOneDimension(int length, int maxBlock, int overlap, int& blockSize, int& step,
                                         bool multipleOf16);
    int estimateNumOfBlocks(int length, int blockSize, float overlapFraction);
    void doEdgeTaperInX(int overlap, int rows);
    void writeStripToOutput(int overlapRows, int rows);
    void writeBlockToStrip(int w, int h);
    void edgeTaper();

    float* m_weights_p;
    int m_count;
    std::vector<cv::Mat> m_in;
    std::vector<cv::Mat> m_out;
    int m_layout;
    std::vector<cv::Mat> m_blocks;
    std::vector<cv::Mat> m_strips;
    int m_width;
    int m_height;
    int m_border;
    EDGE_TAPER_TYPE m_taper;
    int m_blockW;
    int m_blockH;
    int m_stepX;
    int m_stepY;
    int m_x;
    int m_y;
    int m_prevEndX;
    int m_prevEndY;

private:
    int m_flushX;  // in the rows of the current block row outside the vertical overlap, columns left of it are final in the output

    int nextBlockX() const;
    void writeBlockThrough(int bw, int bh, int overlapRows, int safe);
    void validate(const std::vector<cv::Mat>& input, const std::vector<cv::Mat>& output) const;
    void makeWeights(int n);
};
