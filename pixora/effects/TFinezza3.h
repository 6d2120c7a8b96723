#pragma once
// Local-contrast enhancement of a picture's luminance given as a smooth base
// and three fine-structure layers (16-bit, centred on 32768, a value v adding
// 2·(v − 32768)). Per region and decimation the layers are bent through tone
// curves, mixed by the base's shadows, midtones and highlights, the base is
// moved by colour and a light curve, and everything is added back into
// m_result. Crops are cached and recomputed only as the change flags say.
#include <opencv2/core.hpp>

class TProgress;

class TFinezza3 {
public:
    TFinezza3();
    ~TFinezza3();

    // Makes the base and the three layers of like's size and type for the
    // caller to fill. Always true.
    bool setup(const cv::Mat& like, TProgress* progress);
    // Shares the luminance planes and smooths the half-resolution colour
    // planes at full size. False when progress asked to stop.
    bool setup(const cv::Mat& base, const cv::Mat& layer0, const cv::Mat& layer1, const cv::Mat& layer2,
               const cv::Mat& halfDr, cv::Mat halfDb, TProgress* progress);
    void setRoi(cv::Rect roi, int dec);
    // Renders roi (x, y in picture pixels, size in output pixels) at dec into
    // m_result. extra: an optional further layer-0 plane of the output size.
    bool proc(cv::Rect roi, int dec, cv::Mat extra);

    void mixSMH(const cv::Mat& y, const cv::Mat& s, const cv::Mat& m, cv::Mat& h);
    void addEdges(const cv::Mat& l0, const cv::Mat& l1, const cv::Mat& l2, cv::Mat& out);
    void modYWithC(const cv::Mat& dr, const cv::Mat& db, float w0, float w1, float w2, cv::Mat& y);
    bool bNeedSHMix(int k);
    bool neq(float a, float b);
    bool bNZ(float v);
    void computeYCurve(int* x, int* y, int* n);

    float m_contrast[3][3];
    float m_threshold[3][3];
    float m_lightParams[6];
    float m_chromaWeights[3];
    bool m_layerChanged[3];
    bool m_baseChanged;
    cv::Mat m_base;
    cv::Mat m_layer[3];
    cv::Mat m_smoothDr;
    cv::Mat m_smoothDb;
    cv::Rect m_roi;
    int m_dec;
    bool m_roiChanged;
    cv::Mat m_baseRoi;
    cv::Mat m_layerRoi[3];
    cv::Mat m_result;

private:
    void cropBase();
    void cropLayer(int k, const cv::Mat& extra, class TLut16U& table);
    bool anyFlag() const;
    void clearFlags();
};
