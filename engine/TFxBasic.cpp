#include "engine/TFxBasic.h"

#include "engine/BusyGuard.h"
#include "engine/TFxCommonData.h"
#include "engine/TParamDrawMask.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/trace.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"
#include "pixora/image/TUid.h"
#include "pixora/image/resampling.h"
#include "pixora/masks/TDrawMask.h"
#include "pixora/masks/blend.h"

bool _emitProgress(int oneThousandth, void* tfx)
{
    return static_cast<TFxBasic*>(tfx)->emitProgress(oneThousandth);
}

TFxBasic::TFxBasic(const QString& name, QObject* parent)
    : TFx(name, parent), m_bCancel(false), m_progress_p(nullptr), m_drawMask_p(nullptr)
{
    for (int i = 0; i < TIm::NUM_CIMS; ++i) {
        const TIm::CImId cid = static_cast<TIm::CImId>(i);
        m_inportDepends[INIMAGE][i] = {cid};
        m_inportDepends[MIXIMAGE][i] = {cid};
    }
    m_progress_p = new TProgress(_emitProgress, this);
    m_drawMask_p = new TDrawMask();
    m_commonGroup_p = new TParamGroup(this, "TFxCommon", tr("Masks"), tr("Mask is used to selectively apply the effects"),
                                      "EFFECTCOMMON", true, false);
    m_mask_p = new TParamDrawMask(m_commonGroup_p, "Mask", tr("Mask"), tr("brush"), "", m_drawMask_p);
    m_opacity_p = new TParamFloat(m_commonGroup_p, "Opacity", tr("Opacity"), tr("adjust opacity"), "", 1.0f, 0.0f, 1.0f);
}

TFxBasic::~TFxBasic()
{
    delete m_progress_p;
    delete m_drawMask_p;
}

const QSet<TIm::CImId>& TFxBasic::depends(const TIm::CImId& cid, TFx::InportId inport) const
{
    // Anything unknown gets the empty eighth entry.
    const int row = (inport == MIXIMAGE) ? 1 : 0;
    const int col = (cid >= 0 && cid < TIm::NUM_CIMS) ? cid : 7;
    return m_inportDepends[row][col];
}

void TFxBasic::setOutImageDepends()
{
    for (int i = 0; i < TIm::NUM_CIMS; ++i) {
        TUidDepends& deps = m_outIm.m_cims[i]->m_depends;
        deps.clearUids();
        deps.addDepedentUid(m_effectIm.m_cims[i]->m_uid);
        if (m_mixIm_p)
            deps.addDepedentUid(m_mixIm_p->m_cims[i]->m_uid);
        deps.addDepedentUid(m_commonGroup_p->uid());
        deps.addDepedentUid(m_mask_p->uid());
        deps.addDepedentUid(m_opacity_p->uid());
    }
}

bool TFxBasic::emitProgress(int oneThousandth)
{
    emit progress(oneThousandth);
    return !m_bCancel;
}

void TFxBasic::cancelProc()
{
    FX_TRACE("cancel called");
    m_bCancel = true;
}

bool TFxBasic::procOutput(const QSet<TIm::CImId>& cids)
{
    if (m_bBusy)
        return false;
    BusyGuard busy(m_bBusy);
    m_bCancel = false;
    FX_TRACE("->") << cids;
    for (TIm::CImId cid : cids) {
        if (cid < 0 || cid >= TIm::NUM_CIMS) {
            FX_TRACE("USAGE - invalid component image id:") << static_cast<int>(cid);
            return false;
        }
    }

    if (!procEffect(cids))
        return false;
    if (m_commonData_p)
        m_drawMask_p->setInImage(m_commonData_p->m_im_p->m_cims[TIm::FULLIMAGE], false);

    if (!m_mixIm_p)
        FX_TRACE("no mix image: nothing to composite over");
    if (!m_commonGroup_p->enabled() || !m_mixIm_p) {
        passThrough(cids);
        return true;
    }
    m_drawMask_p->proc();
    if (m_drawMask_p->m_bChanged) {
        emit m_mask_p->drawChanged();
        m_mask_p->uid()->update();
    }
    for (TIm::CImId cid : cids)
        composite(cid);
    return true;
}

void TFxBasic::passThrough(const QSet<TIm::CImId>& cids)
{
    for (TIm::CImId cid : cids) {
        TPImage& out = *m_outIm.m_cims[cid];
        out = *m_effectIm.m_cims[cid];
        out.m_depends.clean(m_commonGroup_p->uid());
        emit outputChanged(cid);
    }
    FX_TRACE("<- passthrough: mask disabled");
}

void TFxBasic::composite(TIm::CImId cid)
{
    TPImage& out = *m_outIm.m_cims[cid];
    const TPImage& res = *m_effectIm.m_cims[cid];
    const TPImage& mix = *m_mixIm_p->m_cims[cid];

    if (!out.m_depends.dirty(nullptr)) {
        FX_TRACE(" blend mode: ") << 3;
        FX_TRACE("<- do nothing");
        return;
    }
    const float opacity = m_opacity_p->value();
    out.m_depends.clean(nullptr);
    if (opacity < 0.01f) {
        FX_TRACE(" blend mode: ") << 1;
        out = mix.clone();
        emit outputChanged(cid);
        FX_TRACE("<- copy mix");
        return;
    }
    // A component image without pixels (a view never cut) has no mask region.
    const cv::Mat crop = res.m_Y.empty()
        ? cv::Mat()
        : m_drawMask_p->getMaskRoi(cv::Rect(res.m_roiX, res.m_roiY, res.m_Y.cols, res.m_Y.rows), res.m_dec);
    if (crop.empty() && (opacity >= 0.99f || res.m_Y.empty())) {
        FX_TRACE(" blend mode: ") << 0;
        out = res.clone();
        emit outputChanged(cid);
        FX_TRACE("<- copy in");
        return;
    }
    FX_TRACE(" blend mode: ") << 2;
    blend(cid, crop, opacity);
}

namespace {

// The plane a blend writes is always a new buffer with the result's size:
// never the result's, which later runs composite again, nor one another
// image still holds (a pass-through or a shared result leaves the output on
// its input's planes, the source's among them). Whether the old buffer is
// held elsewhere is not asked of OpenCV; a plane costs little beside the
// blend, and the old one goes with its last holder.
void ownPlane(cv::Mat& out, const cv::Mat& res)
{
    out = cv::Mat();
    out.create(res.size(), res.type());
}

// asResult: the blend would give res itself, so out shares it instead.
void blendInto(const cv::Mat& mix, const cv::Mat& res, const cv::Mat& mask, cv::Mat& out, float opacity,
               bool asResult)
{
    if (asResult) {
        out = res;
        return;
    }
    ownPlane(out, res);
    blendAlpha(mix, res, mask, out, opacity, 0);
}

// Every sample 255: with opacity 1 the blend moves each sample all the way
// to the result's (a = 255 * (1 / 255) is exactly 1 in float).
bool fullMask(const cv::Mat& crop)
{
    if (crop.empty() || crop.type() != CV_8UC1)
        return false;
    for (int y = 0; y < crop.rows; ++y) {
        const uchar* m = crop.ptr<uchar>(y);
        for (int x = 0; x < crop.cols; ++x)
            if (m[x] != 255)
                return false;
    }
    return true;
}

} // namespace

const cv::Mat& TFxBasic::upMask(const cv::Mat& crop, const cv::Mat& like)
{
    m_upMask.create(like.size(), CV_8UC1);
    upSize2X(crop, m_upMask, 2);
    return m_upMask;
}

void TFxBasic::blend(TIm::CImId cid, const cv::Mat& crop, float opacity)
{
    TPImage& out = *m_outIm.m_cims[cid];
    const TPImage& res = *m_effectIm.m_cims[cid];
    const TPImage& mix = *m_mixIm_p->m_cims[cid];

    out.m_scaleFactor = res.m_scaleFactor;
    out.m_dec = res.m_dec;
    out.m_roiX = res.m_roiX;
    out.m_roiY = res.m_roiY;
    FX_TRACE("output dec,x,y") << out.m_dec << out.m_roiX << out.m_roiY;

    // No work plane and no copy where the blend cannot change a sample.
    const bool asResult = opacity >= 1.0f && fullMask(crop);
    blendLuma(res, mix, out, crop, opacity, asResult);

    blendInto(mix.m_Dr, res.m_Dr, crop, out.m_Dr, opacity, asResult);
    FX_TRACE("- blending 5...") << mix.m_Dr.cols << mix.m_Dr.rows << res.m_Dr.cols << res.m_Dr.rows;
    blendInto(mix.m_Db, res.m_Db, crop, out.m_Db, opacity, asResult);
    FX_TRACE("- blending 6...") << opacity;
    blendInto(mix.m_alpha, res.m_alpha, crop, out.m_alpha, opacity, asResult);
    FX_TRACE("- blending 7...") << opacity;
    // Shared planes are the result's, made by its colour rule if it has one;
    // blended ones by no rule.
    out.m_colourRule = asResult ? res.m_colourRule : nullptr;

    out.m_uid->update();
    emit outputChanged(cid);
    FX_TRACE("<- blend done");
}

void TFxBasic::blendLuma(const TPImage& res, const TPImage& mix, TPImage& out, const cv::Mat& crop, float opacity,
                         bool asResult)
{
    const bool resHalf = !res.m_halfY.empty();
    const bool mixHalf = !mix.m_halfY.empty();
    const bool masked = !crop.empty();

    if (!resHalf) {
        const cv::Mat* mixY = &mix.m_Y;
        if (mixHalf && !asResult) {
            m_mixLuma.create(mix.m_Y.size(), mix.m_Y.type());
            TPImage::reconstructFull(mix.m_Y, mix.m_halfY, m_mixLuma, mix.m_scaleFactor, 0.01f);
            mixY = &m_mixLuma;
        }
        blendInto(*mixY, res.m_Y, masked && !asResult ? upMask(crop, res.m_Y) : cv::Mat(), out.m_Y, opacity,
                  asResult);
        out.m_halfY = cv::Mat();
        if (masked)
            FX_TRACE(mixHalf ? "- blending 2..." : "- blending 1...") << opacity;
        return;
    }

    if (!mixHalf) {
        if (!asResult) {
            m_mixLuma.create(res.m_halfY.size(), res.m_halfY.type());
            downSize2X(mix.m_Y, m_mixLuma, 4);
        }
        if (masked && !asResult)
            blendInto(mix.m_Y, res.m_Y, upMask(crop, res.m_Y), out.m_Y, opacity, false);
        else
            out.m_Y = res.m_Y;
        blendInto(m_mixLuma, res.m_halfY, crop, out.m_halfY, opacity, asResult);
        if (masked)
            FX_TRACE("- blending 3...") << opacity;
        return;
    }

    // The full luma no blend writes: the result's, which the half luma was
    // computed against (a later rebuild adds its fine structure back).
    out.m_Y = res.m_Y;
    blendInto(mix.m_halfY, res.m_halfY, crop, out.m_halfY, opacity, asResult);
    FX_TRACE("- blending 4...") << opacity;
}
