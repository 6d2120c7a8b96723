#pragma once
// An image set: seven component images, the whole picture (0) and reduced
// crops of it for the views. Each effect computes only the ones requested.
#include "pixora/image/TPImage.h"

#include <QList>
#include <QMetaType>
#include <QSet>

#include <opencv2/core.hpp>

class TRoi;

class TIm {
public:
    // Value 1 has no name and no role; it is still one of the seven.
    enum CImId { FULLIMAGE = 0, PRESETTHUMB = 2, THUMBNAIL = 3, PREVIEWROI = 4, PREVIEWCENTER = 5, LOUPEROI = 6 };
    // Planes reachable through getMat.
    enum MatId { MAT_Y = 0, MAT_DR = 1, MAT_DB = 2, MAT_ALPHA = 3 };
    static const int NUM_CIMS = 7;

    TIm();
    TIm(const TIm&) = delete;
    ~TIm();
    // Shares the other set's planes; each component image keeps a stamp
    // object of its own holding the other's value.
    TIm& operator=(const TIm& other);

    int width(CImId cid) const { return m_cims[cid]->m_Y.cols; }
    int height(CImId cid) const { return m_cims[cid]->m_Y.rows; }
    bool bEmpty(CImId cid) const;
    bool dirty(CImId cid) const;
    void updateUid(CImId cid);

    cv::Mat& getMat(MatId id, CImId cid);
    const cv::Mat& getMat(MatId id, CImId cid) const;

    // Cuts and reduces component image 0 into a view's component image.
    bool updateCIms(CImId cid, const TRoi& roi);
    // Frees the smoothed rows kept for quick view cuts; a later cut makes
    // them again.
    void dropKeptRows();

    QList<TPImage*> m_cims;

private:
    // Names this set's smoothed rows kept between view cuts.
    long long m_keeper;
};

Q_DECLARE_METATYPE(TIm::CImId)
Q_DECLARE_METATYPE(const TIm*)
