/*
 * Runs an effect one component image at a time: each requested id takes the input image of that id
 * to procTPImage, which writes its result into the same slot of m_effectIm. Dependencies are
 * declared in two layers, the composited output's by the base class and the effect result's by
 * setTPImageDepends.
 */
#include "engine/TFxCImIndProc.h"

#include "engine/trace.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"

TFxCImIndProc::TFxCImIndProc(const QString& name, QObject* parent)
    : TFxBasic(name, parent)
{
    for (int i = 0; i < TIm::NUM_CIMS; ++i) {
        const TIm::CImId cid = static_cast<TIm::CImId>(i);
        m_inportDepends[INIMAGE][i] = {cid};
        m_inportDepends[MIXIMAGE][i] = {cid};
    }
}

void TFxCImIndProc::setOutImageDepends()
{
    // Without an input set nothing is redeclared, so the stamps declared earlier stay in force.
    if (!m_inIm_p)
        return;
    TFxBasic::setOutImageDepends();
    for (int i = 0; i < TIm::NUM_CIMS; ++i) {
        TPImage& res = *m_effectIm.m_cims[i];
        res.m_depends.clearUids();
        setTPImageDepends(static_cast<TIm::CImId>(i), *m_inIm_p->m_cims[i], res);
    }
}

bool TFxCImIndProc::procEffect(const QSet<TIm::CImId>& cids)
{
    FX_TRACE("->") << cids;
    // An empty request passes even without an input set, because the loop below then dereferences
    // nothing.
    if (!m_inIm_p && !cids.isEmpty()) {
        FX_TRACE("USAGE - no input image set");
        return false;
    }
    // A run ended by an exception may have left sub-ranges open.
    m_progress_p->reset();
    m_progress_p->prog(0, 1000);
    // Divided in double, kept in single precision: three ids give 300 each.
    const float share = static_cast<float>(0.9 / cids.size());
    for (TIm::CImId cid : cids) {
        m_progress_p->start(share);
        TPImage& res = *m_effectIm.m_cims[cid];
        if (!procTPImage(cid, *m_inIm_p->m_cims[cid], res)) {
            // Closes the sub-range before leaving; results finished for earlier ids stay in
            // m_effectIm.
            m_progress_p->end();
            m_progress_p->prog(1000, 1000);
            return false;
        }
        FX_TRACE("successfully updated and output parameters after processing:")
            << res.m_dec << res.m_roiX << res.m_roiY;
        m_progress_p->end();
    }
    m_progress_p->prog(1000, 1000);
    FX_TRACE("<-") << cids;
    return true;
}
