/*
 * Gives an effect half-resolution luma, made by downsampling when the input has none, and lets
 * procHalfYHalfDrDb write the half-size result beside the input's shared full luma.
 */
#include "engine/TFxHalfProc.h"

#include "engine/trace.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"
#include "pixora/image/resampling.h"

#include <QVariant>

TFxHalfProc::TFxHalfProc(const QString& name, QObject* parent)
    : TFxCImIndProc(name, parent)
{
    setProperty("canDoHalfProc", true);
}

bool TFxHalfProc::procTPImage(TIm::CImId cid, const TPImage& in, TPImage& out)
{
    FX_TRACE("->") << cid;
    m_progress_p->prog(0, 1000);
    // This shares pixels with the input, so writing into out.m_Y in place would alter the input
    // too.
    out.m_Y = in.m_Y;
    out.m_scaleFactor = in.m_scaleFactor;
    out.m_alpha = in.m_alpha;
    out.m_dec = in.m_dec;
    out.m_roiX = in.m_roiX;
    out.m_roiY = in.m_roiY;

    TPImage work(in);
    if (in.m_halfY.empty()) {
        FX_TRACE("Full image, convert to half Image");
        // Odd sides round up: 5 rows by 7 columns give 3 by 4.
        work.m_halfY = cv::Mat((in.m_Y.rows + 1) / 2, (in.m_Y.cols + 1) / 2, CV_16UC1);
        downSize2X(in.m_Y, work.m_halfY, 4);
    }
    FX_TRACE(" start half proc");
    const bool ok = procHalfYHalfDrDb(cid, work, out);
    m_progress_p->prog(1000, 1000);
    FX_TRACE("<-") << cid << out.m_scaleFactor;
    return ok;
}
