#pragma once
// Local tone filter of one 16-bit plane: local Laplacian filtering at sampled
// reference levels. A 65536-entry remap table R holds, at 32768 + d, 32768
// plus the amount added to a halved difference d from the reference level;
// T_g(v) = v + 2 R[round((v - g) / 2 + 32768)] - 65536, clamped.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class TProgress;

class LocalFilter {
public:
    LocalFilter(int pyrDepth, int toneLevels);
    ~LocalFilter();
    LocalFilter(const LocalFilter&) = delete;
    LocalFilter& operator=(const LocalFilter&) = delete;

    // Remap table by the strength rule; the second argument is not used.
    void calRemapLut(float strength, float unused);
    bool setup(float strength, int pyrDepth, int toneLevels);
    // Strength rule with 64 tone levels.
    bool setup(float strength);
    // Control points: CV_32FC1, one (position, contrast factor) per row.
    // Builds the tone-level table too. Throws a const char* on a bad matrix.
    bool setup(const cv::Mat& points, int toneLevels, float sigma);
    // Four amounts (fine to coarse); builds the tone-level table too.
    bool setup(float* amounts);
    // Curve of 256 floats, stored as its deviation from the diagonal.
    // Throws a const char* when the matrix holds fewer than 256 floats.
    bool adjustRemap(const cv::Mat& curve);
    // Tone-level table of m rows (m - 1 filled); throws for m < 1.
    void setupLUT(int m);

    // in: CV_16UC1 of at least 2 x 2 (throws a const char* otherwise); out
    // may be in. False when progress asked to stop; out then holds the
    // converted input.
    bool proc3(const cv::Mat& in, cv::Mat& out, TProgress* progress);
    bool proc4(const cv::Mat& in, cv::Mat& out, TProgress* progress);
    // Needs a tone-level table of at least m_toneLevels - 1 rows.
    bool proc5(const cv::Mat& in, cv::Mat& out, TProgress* progress);
    bool procP(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, TProgress* progress);

    // Integer pyramid steps on CV_16UC1 planes; throw a const char* on planes
    // of another type or too small. A coarse pixel stands for the fine
    // position (2h + 1, 2j + 1).
    bool spd(cv::Mat& fine, cv::Mat& coarse);
    bool spu(cv::Mat& coarse, cv::Mat& fine, cv::Size_<int> fineSize);
    // out = a - b + 32768 and a + b - 32768, clamped, over a's size.
    bool ssubstract(cv::Mat& a, cv::Mat& b, cv::Mat& out);
    bool sadd(cv::Mat& a, cv::Mat& b, cv::Mat& out);

    float m_strength;
    float m_rangeScale;
    int m_pyrDepth;
    int m_toneLevels;
    int m_flag;
    uint16_t* m_remap_p;
    uint16_t* m_toneLut_p;

private:
    enum class Variant { Cv, Simple, Table };
    // Pyramids of one processing call, kept so that repeated calls on planes
    // of one size touch no fresh memory.
    struct Work {
        std::vector<cv::Mat> g, o, up;
        std::vector<cv::Mat> slot[2];
        std::vector<uint16_t> row;
        std::vector<float> weight;
    };

    bool process(const cv::Mat& in, cv::Mat& out, TProgress* progress, Variant variant, const char* method);
    void pyramidDown(std::vector<cv::Mat>& p, int depth, Variant variant, bool bands);
    void collapse(int depth, Variant variant);
    void blend(int j, int n, float step, int depth, Variant variant);
    void strengthRule(float strength);
    void buildToneLevels(int rows);

    int m_toneRows = 0;
    Work m_work;
};
