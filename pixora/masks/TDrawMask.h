#pragma once
// The brush mask of one effect: an 8-bit mask at half the picture's resolution
// (255 = effect in full, 0 = hidden). Editing requests are queued by the cmd...
// writers and painted by proc during the engine's processing pass; cut-outs of
// the mask as shown come from getMaskRoi. Eight mask states are kept for undo.
// Driven from one thread; row loops run in parallel inside the calls.
#include "pixora/masks/TMaskCmd.h"
#include "pixora/masks/TMaskParam.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class TPImage;
class TGFilter;

class TDrawMask {
public:
    enum MASK_CMD {
        CMD_SET_VALUE = 0,
        CMD_INVERT = 1,
        CMD_SET_COLOR_PICKER = 2,
        CMD_DRAW_START = 3,
        CMD_DRAW_A_DOT = 4,
        CMD_DRAW_END = 5,
        CMD_DRAW_SUPER_MASK = 6,
        CMD_DRAW_GRADIENT_MASK = 7,
        CMD_POST_FILTER = 9,
        CMD_APPLY_BUTTON = 10,
        CMD_COPY_MASK_FROM = 11,
    };
    enum GRADIENT_TYPE {
        GRADIENT_LINEAR = 0,
        GRADIENT_RADIAL = 1,
        GRADIENT_ANGULAR = 2,
        GRADIENT_REFLECTED = 3,
        GRADIENT_TWO_LINE = 4,
    };

    TDrawMask();
    ~TDrawMask();
    TDrawMask(const TDrawMask&) = delete;
    TDrawMask& operator=(const TDrawMask&) = delete;

    // Queue writers: points and radii in full-resolution pixels, stored halved.
    void cmdSetValue(unsigned char value);
    void cmdInvert();
    void cmdSetColorPicker(const cv::Point& p);
    void cmdDrawStart();
    void cmdDrawADot(const cv::Point& pos, unsigned char maskValue, int radius);
    void cmdDrawADot(const cv::Point& pos, unsigned char maskValue, int radius, int inRadius, float flow,
                     bool bColorSensEnabled, bool bColorPickerEnabled);
    void cmdDrawEnd();
    void cmdDrawSuperMask(const cv::Point& centerPos, float size, float hardness, float featherSize,
                          float colorAware, bool bInverted);
    void cmdDrawGradientMask(const cv::Point& p1, const cv::Point& p2, int type);
    void cmdPostFilter(float featherRadius, float featherEps, float featherContrast, float featherStrength);
    void applyButtonClicked(bool bApply);
    void cmdCopyMaskFrom(TDrawMask* src);

    // Binding, execution and cut-outs.
    void setInImage(TPImage* image, bool bResize);
    bool proc();
    cv::Mat getMaskRoi(const cv::Rect& roi, int dec);
    void reset();
    bool bNeedUpdate() const;

    // Act at once.
    void setMaskBlendValue(unsigned char v);
    void setMaskBlendMode(int mode);
    void copyMaskFrom(TDrawMask* src);
    // Takes the mask as src shows it now (its pending stroke or result
    // included) as this mask's committed state, bound to src's picture;
    // src is only read, so several masks may copy one source at once. Queued
    // commands here are dropped; later ones paint over the copy. The copy
    // is one undo step when this mask was bound to a picture of that size,
    // otherwise it starts without undo steps. False, nothing changed, when
    // src has no mask yet.
    bool copyShownMask(const TDrawMask& src);

    // Undo ring.
    void snapshot();
    void undo();
    void redo();
    void addHist(cv::Mat& plane);
    bool undoMask(cv::Mat& plane);
    bool redoMask(cv::Mat& plane);
    void clearRedos();
    int histStatus();
    void clearMaskHist();
    void copyInHist(cv::Mat& plane);
    void copyOutHist(cv::Mat& plane);

    // Plane operations.
    bool renderMask(cv::Mat& out, cv::Mat& stroke, cv::Mat& base, unsigned char value, int mode);
    void postFilter(cv::Mat& out, cv::Mat& in, int radius, float eps);
    bool boxFilterSmooth(cv::Mat& out, cv::Mat& in, int radius, int passes);
    bool scaleAlpha(cv::Mat& a, cv::Mat& b);
    void setMaskContrast(float contrast);
    void setMaskOffset(float offset);
    bool contrastMask(float contrast, cv::Mat& a, cv::Mat& b);
    bool offsetMask(float offset, cv::Mat& a, cv::Mat& b);
    bool resetMask(cv::Mat& plane, unsigned char value);
    bool invertMask(cv::Mat& plane);
    bool bilateralSmooth(cv::Mat& guide, cv::Mat& inOut, int spatialSampling, int rangeSampling);
    void setPointInsideMat(cv::Point& out, cv::Point& p, cv::Mat& plane, cv::Point& fallback);
    void emptyCmdStack();

    // Brush dabs on the stroke plane (half-resolution coordinates).
    void drawStrokeDot(bool, TMaskParam* param);
    void brushDumbDot(unsigned char value, float flow, cv::Point_<int> pt, int radius);
    void brushMaskDotLUT(unsigned char value, float flow, cv::Point_<int> pt, int radius, bool bColorSens,
                         bool bColorPicker);
    void updateLUT(int radius, int radiusIn);
    void brushMaskDot(unsigned char value, float flow, cv::Point_<int> pt, int radius, int radiusIn,
                      bool bColorSens, bool bColorPicker);
    void checkBoundary(cv::Point_<int>& pt, int radius);

    // Gradients and colour ranges.
    void drawGradientMask(cv::Mat& plane, int type, cv::Point_<int>& sP, cv::Point_<int>& eP);
    void drawSuperMask(cv::Mat& plane, cv::Point_<int>& center, float size, float, float, float colorAware);
    void comSinCosLUT();
    void drawSuperShapeLUT(cv::Mat& plane, int value, int cx, int cy, int a, int b, float n1, float n2, float n3);

    // Read by the engine.
    bool m_bChanged = false;
    int m_imgWidth = 0;
    int m_imgHeight = 0;

private:
    bool isSized() const;
    void buildGuide();
    const cv::Mat& guide();
    void shownMask(cv::Mat& out) const;
    bool isInside(const cv::Point& p) const;
    void sizePlanes(int W, int H, bool freshRing);
    void restart();
    void allocRing(bool releaseAll);
    void startAfresh();
    void execute(const TMaskCmd& cmd);
    void execFill();
    void execInvert();
    void execDrawStart();
    void execDab(const TMaskParam& p);
    void execColorRange(const TMaskParam& p);
    void execGradient(const TMaskParam& p);
    void execPostFilter(const TMaskParam& p);
    void execApply(const TMaskParam* p);
    void commit();
    void renderPendingStroke();
    void markAllDirty();
    void noteStrokeWindow();
    void queue(int code, TMaskParam* param);
    bool ringExists() const;
    int nextSlot(int i) const;
    int previousSlot(int i) const;
    bool usableSlot(int i) const;
    int ringRows() const;
    void copyToSlot(const cv::Mat& plane, int slot);
    void copyFromSlot(cv::Mat& plane, int slot);

    cv::Mat m_baseMask;
    cv::Mat m_mask;
    cv::Mat m_strokeMask;
    cv::Mat m_resultMask;
    unsigned char m_maskBlendValue = 0;
    bool m_bResultPending = false;
    bool m_bStrokePending = false;
    bool m_bApply = false;
    int m_blendMode = 0;
    std::vector<TMaskCmd*> m_cmds;
    int m_lastCmd = -1;
    std::unique_ptr<float[]> m_falloffLUT_p;
    int m_lutRadius = -1;
    int m_lutRadiusIn = -1;
    cv::Point m_pickerPt{0, 0};
    int m_gradientType = 0;
    cv::Point m_gradientStart{0, 0};
    cv::Point m_gradientEnd{0, 0};
    std::unique_ptr<float[]> m_sinLUT_p;
    std::unique_ptr<float[]> m_cosLUT_p;
    cv::Point m_superPt{0, 0};
    int m_featherRadius = 1;
    float m_featherEps = 0.0f;
    float m_maskOffset = 0.0f;
    float m_maskContrast = 0.0f;
    int m_levelLow = 0;
    int m_levelHigh = 255;
    int m_histOldest = -1;
    int m_histCurrent = -1;
    int m_histNewest = -1;
    std::unique_ptr<unsigned char[]> m_hist_p[32];
    int m_histStep = 0;
    int m_histMax = 7;
    int m_histMin = 0;
    TPImage* m_image_p = nullptr;
    cv::Mat m_guideY;
    int m_dabCol0 = 0, m_dabCol1 = 0, m_dabRow0 = 0, m_dabRow1 = 0, m_dabX = 0, m_dabY = 0;
    int m_validX0 = 0, m_validY0 = 0, m_validX1 = -1, m_validY1 = -1;
    int m_minHalfSide = 0;
    std::unique_ptr<TGFilter> m_gFilter_p;

    // Outside this rectangle m_mask already equals the stroke rendered over
    // the base, so rendering the pending stroke touches only this part.
    cv::Rect m_renderRect;
    cv::Mat m_boxWork; // bordered work plane of the box feather
};
