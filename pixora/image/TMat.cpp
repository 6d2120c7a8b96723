/*
 * Gives a matrix a stamp object of its own: the constructors here create it and the destructor
 * deletes it. Copy construction shares the source's pixels, while assignment from another TMat
 * clones them and renews the stamp.
 */
#include "pixora/image/TMat.h"

#include "pixora/image/TUid.h"

TMat::TMat(TFx* parent)
    : m_uid(new TUid(this)), m_parent_p(parent)
{
}

TMat::TMat(TFx* parent, int rows, int cols, int type)
    : cv::Mat(rows, cols, type), m_uid(new TUid(this)), m_parent_p(parent)
{
}

TMat::TMat(TFx* parent, const cv::Mat& m)
    : cv::Mat(m), m_uid(new TUid(this)), m_parent_p(parent)
{
}

TMat::TMat(const TMat& other)
    : cv::Mat(other), m_uid(new TUid(this)), m_parent_p(other.m_parent_p), m_depends(other.m_depends)
{
}

TMat::~TMat()
{
    delete m_uid;
}

TMat& TMat::operator=(const TMat& other)
{
    if (this != &other) {
        other.copyTMat(*this);
        m_uid->update();
    }
    return *this;
}

TMat& TMat::operator=(const cv::Mat& m)
{
    cv::Mat::operator=(m);
    return *this;
}

void TMat::copyTMat(TMat& dst) const
{
    if (&dst == this)
        return;
    // Cloning into a new matrix leaves alone any header still sharing dst's old pixels.
    cv::Mat copy;
    copyTo(copy);
    dst.cv::Mat::operator=(copy);
    dst.m_parent_p = m_parent_p;
    dst.m_depends = m_depends;
}
