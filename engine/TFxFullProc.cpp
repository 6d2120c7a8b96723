/*
 * Prepares full-resolution luma for an effect, rebuilding it in a working copy when the input
 * carries half luma, and passes that copy to procFullYHalfDrDb along with an output whose position
 * and alpha are already set.
 */
#include "engine/TFxFullProc.h"

#include "engine/trace.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"

#include <QVariant>

TFxFullProc::TFxFullProc(const QString& name, QObject* parent)
    : TFxCImIndProc(name, parent)
{
    setProperty("canDoHalfProc", true);
}

bool TFxFullProc::procTPImage(TIm::CImId cid, const TPImage& in, TPImage& out)
{
    FX_TRACE("->") << cid;
    m_progress_p->prog(0, 1000);
    // A half plane left from an earlier run would send blendLuma down its half-luma path.
    out.m_halfY = cv::Mat();
    out.m_alpha = in.m_alpha;
    out.m_dec = in.m_dec;
    out.m_roiX = in.m_roiX;
    out.m_roiY = in.m_roiY;

    TPImage work(in);
    work.setUid(in.m_uid);
    if (in.m_halfY.empty()) {
        out.m_scaleFactor = in.m_scaleFactor;
    } else {
        work.m_Y = cv::Mat(in.m_Y.size(), CV_16UC1);
        TPImage::reconstructFull(in.m_Y, in.m_halfY, work.m_Y, in.m_scaleFactor, 0.01f);
        // The rebuild has already applied the input's scale factor.
        out.m_scaleFactor = 1.0f;
    }
    const bool ok = procFullYHalfDrDb(cid, work, out);
    m_progress_p->prog(1000, 1000);
    FX_TRACE("<-") << cid << out.m_scaleFactor;
    return ok;
}
