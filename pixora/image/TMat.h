#pragma once
// A matrix that names the effect owning it and carries its own change stamp
// and the stamps its content was computed from.
#include "pixora/image/TUidDepends.h"

#include <opencv2/core.hpp>

class TFx;
class TUid;

class TMat : public cv::Mat {
public:
    explicit TMat(TFx* parent);
    TMat(TFx* parent, int rows, int cols, int type);
    TMat(TFx* parent, const cv::Mat& m);
    TMat(const TMat& other);
    ~TMat();

    // Deep copy of the pixels, a stamp of its own, the same owner and depends.
    TMat& operator=(const TMat& other);
    // Shares m's pixels; stamp, owner and depends stay.
    TMat& operator=(const cv::Mat& m);

    TFx* parent() const { return m_parent_p; }
    void setParent(TFx* parent) { m_parent_p = parent; }
    void copyTMat(TMat& dst) const;

    TUid* m_uid;
    TFx* m_parent_p;
    TUidDepends m_depends;
};
