/*
 * Owns the component images of a set and cuts the reduced views out of the full picture.
 * updateCIms either keeps a view, empties it or cuts it again, and renews the view's stamp only
 * when its content or region changed, which is how dependent results learn that they are out of
 * date.
 */
#include "engine/TIm.h"

#include "engine/TRoi.h"
#include "engine/trace.h"
#include "pixora/image/TUid.h"
#include "pixora/image/viewcut.h"

#include <algorithm>

TIm::TIm()
    : m_keeper(viewcut::newKeeper())
{
    // Each slot gets an empty image at once, so code can dereference any of the seven ids before a
    // picture is loaded.
    for (int i = 0; i < NUM_CIMS; ++i)
        m_cims.append(new TPImage(0, 0));
}

TIm::~TIm()
{
    qDeleteAll(m_cims);
}

TIm& TIm::operator=(const TIm& other)
{
    if (this == &other)
        return *this;
    for (int i = 0; i < NUM_CIMS; ++i) {
        // The copy is made before the old image is deleted, so a failed allocation leaves this
        // slot intact. TPImage pointers taken from this set earlier are invalid afterwards. The
        // keeper is not copied: each set keeps its own smoothed rows.
        TPImage* copy = new TPImage(*other.m_cims[i]);
        delete m_cims[i];
        m_cims[i] = copy;
    }
    return *this;
}

bool TIm::bEmpty(CImId cid) const
{
    const cv::Mat& y = m_cims[cid]->m_Y;
    // Widened before multiplying: 50000 by 50000 pixels would overflow an int.
    return static_cast<long long>(y.rows) * y.cols < 1;
}

bool TIm::dirty(CImId cid) const
{
    return m_cims[cid]->m_depends.dirty(nullptr);
}

void TIm::updateUid(CImId cid)
{
    m_cims[cid]->m_uid->update();
}

cv::Mat& TIm::getMat(MatId id, CImId cid)
{
    TPImage* im = m_cims[cid];
    switch (id) {
    case MAT_Y:
        return im->m_Y;
    case MAT_DR:
        return im->m_Dr;
    case MAT_DB:
        return im->m_Db;
    case MAT_ALPHA:
        return im->m_alpha;
    }
    // An unknown id falls back to luma, so the caller still gets a valid reference.
    FX_TRACE("invalid id") << static_cast<int>(id);
    return im->m_Y;
}

const cv::Mat& TIm::getMat(MatId id, CImId cid) const
{
    return const_cast<TIm*>(this)->getMat(id, cid);
}

namespace {

// Pictures whose larger side passes these lengths reduce without a
// pre-filter up to a larger decimation.
int sizeClass(const cv::Mat& y)
{
    const int l = std::max(y.rows, y.cols);
    if (l >= 6601)
        return 4;
    if (l >= 4801)
        return 3;
    if (l >= 3101)
        return 2;
    return 1;
}

} // namespace

bool TIm::updateCIms(CImId cid, const TRoi& roi)
{
    if (cid == FULLIMAGE) {
        FX_TRACE("full image - no update: cid, roi") << cid << roi.x << roi.y << roi.dec;
        return true;
    }
    TPImage& full = *m_cims[FULLIMAGE];
    TPImage& im = *m_cims[cid];
    // A region that holds no pixel of the picture gives an empty view, not a
    // stale one.
    if (roi.dec < 1 || roi.w < 1 || roi.h < 1 || roi.x < 0 || roi.y < 0 || roi.x >= full.m_Y.cols
        || roi.y >= full.m_Y.rows) {
        // Repeating the same empty region leaves the stamp alone, so dependents are not recomputed
        // for nothing.
        if (!im.m_Y.empty() || im.m_dec != roi.dec || im.m_roiX != roi.x || im.m_roiY != roi.y) {
            im.m_Y = cv::Mat();
            im.m_Dr = cv::Mat();
            im.m_Db = cv::Mat();
            im.m_alpha = cv::Mat();
            im.m_dec = roi.dec;
            im.m_roiX = roi.x;
            im.m_roiY = roi.y;
            im.m_uid->update();
        }
        FX_TRACE("region outside the picture: cid, roi") << cid << roi.x << roi.y << roi.w << roi.h << roi.dec;
        return false;
    }
    // x and y are positions in the full picture, while w and h are compared with the view's own
    // plane, after reduction.
    if (im.m_dec == roi.dec && im.m_roiX == roi.x && im.m_roiY == roi.y && im.m_Y.cols == roi.w
        && im.m_Y.rows == roi.h) {
        FX_TRACE(" Nochange: cid, roi") << cid << roi.x << roi.y << roi.dec;
        return true;
    }
    // A 6000 by 4000 picture is class 3, so decimation 3 is cut without smoothing and 4 with it.
    const bool smooth = roi.dec > sizeClass(full.m_Y);
    // A pan at a decimation already seen reads the smoothed rows kept for the
    // picture's stamp.
    im.m_Y = viewcut::keptCut(m_keeper, full.m_uid->id(), full.m_Y, roi.x, roi.y, roi.w, roi.h, roi.dec, false,
                              smooth);
    im.m_Dr = TPImage::MatRoi(full.m_Dr, roi.x, roi.y, roi.w, roi.h, roi.dec, true, false);
    im.m_Db = TPImage::MatRoi(full.m_Db, roi.x, roi.y, roi.w, roi.h, roi.dec, true, false);
    im.m_alpha = TPImage::MatRoi(full.m_alpha, roi.x, roi.y, roi.w, roi.h, roi.dec, true, false);
    im.m_dec = roi.dec;
    im.m_roiX = roi.x;
    im.m_roiY = roi.y;
    // Renewed last, once planes and position agree.
    im.m_uid->update();
    FX_TRACE("CIm updated cid, roi") << cid << roi.x << roi.y << roi.dec;
    return true;
}

void TIm::dropKeptRows()
{
    viewcut::dropKept(m_keeper);
}
