#pragma once
// Maps luma through a 65536-entry table and chroma through 1..32 tables of
// 256 x 256 entries (one per luma band), all filled from a derived class's
// per-sample mapping mapYC.
#include "engine/TFilterYC.h"

class TFilterLUT : public TFilterYC {
    Q_OBJECT
public:
    TFilterLUT(const QString& key, QObject* parent);
    ~TFilterLUT() override;

    void setupYLUT();
    void setupCLUT(int nc);
    void computeLUT();
    // These throw the image core's style of C-string errors.
    void applyYLUT(const TImage* in, TImage* out) const;
    void applyCLUT(const TImage* inC_p, TImage* outC_p) const;
    void applyCLUT(const TImage* inY_p, const TImage* inC_p, TImage* outC_p) const;

    const unsigned short* yLUT() const { return m_yLUT_p; }
    const unsigned short* cLUT(int k) const { return m_cLUT_p[k]; }
    int nc() const { return m_NC; }
    // The luma at which band k of n is sampled.
    static unsigned short bandLuma(int k, int n);

public slots:
    QString proc() override;
    virtual void setupParams() {}

protected:
    virtual void mapYC(unsigned short& y, unsigned char& c0, unsigned char& c1) = 0;

private:
    void fillCTable(unsigned short y, unsigned short* table);

    cv::Mat m_grid[4];

    unsigned short* m_yLUT_p = nullptr;
    int m_NC = -1;
    unsigned short* m_cLUT_p[32] = {};
};
