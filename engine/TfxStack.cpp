/*
 * Runs a chain of effects on demand. The links are plain image pointers: an effect reads the
 * output image of another or the chain's own input, and connectedToTFx turns such a pointer back
 * into a position. A run collects the needed components from the last effect to the first,
 * computes forwards, then copies the last output into the chain's own. m_bBusy refuses a run
 * inside a run, and m_bCancel ends one between two effects. All chains share one plug-in factory,
 * counted by m_refcount.
 */
#include "engine/TfxStack.h"

#include <exception>

#include "engine/BusyGuard.h"
#include "engine/TFxCommonData.h"
#include "engine/TPluginFactory.h"
#include "engine/trace.h"
#include "pixora/image/Pixora.h"
#include "pixora/image/TUid.h"

#include <QHash>
#include <QVector>

TPluginFactory* TfxStack::m_pluginFactory_p = nullptr;
int TfxStack::m_refcount = 0;

TfxStack::TfxStack(const QString& name, QObject* parent)
    : TFx(name, parent), m_curIdx(-1), m_bCancel(false)
{
    ++m_refcount;
    if (!m_pluginFactory_p) {
        m_pluginFactory_p = new TPluginFactory(nullptr);
        Pixora::m_tDebug_p = qDebugFunc;
    }
}

TfxStack::~TfxStack()
{
    --m_refcount;
    // The last chain alive takes the shared factory with it; a chain built later makes a new one.
    if (m_refcount <= 0 && m_pluginFactory_p) {
        delete m_pluginFactory_p;
        m_pluginFactory_p = nullptr;
    }
    // From the back, so an effect goes before the earlier ones whose outputs it may point at.
    while (!m_tfxs.isEmpty())
        delete m_tfxs.takeLast();
}

TFx* TfxStack::addTFx(const QString& type, const QString& accKey, int index)
{
    TFx* tfx = m_pluginFactory_p ? m_pluginFactory_p->createTFx(type, accKey, this) : nullptr;
    return insertTFx(tfx, index);
}

TFx* TfxStack::insertTFx(TFx* tfx, int index)
{
    if (!tfx) {
        fxTrace("addTFx", __LINE__, "createTFx failed");
        return nullptr;
    }
    if (tfx->parent() != this)
        tfx->setParent(this);
    connect(tfx, &TFx::progress, this, &TfxStack::emitProg);
    // Positions outside the chain are clamped: in a chain of 3, index 9 appends at 3 and -1
    // inserts at 0.
    relink(tfx, qBound(0, index, m_tfxs.size()));
    fxTrace("addTFx", __LINE__, "TFX created");
    return tfx;
}

// Puts tfx at p and hands it the image that fed that place. Later effects that read this displaced
// image are switched to tfx's output. With A, C in the chain and B inserted at 1, B reads A's
// output, and C, which read it until now, reads B's. Links to other images stay as they are.
void TfxStack::relink(TFx* tfx, int p)
{
    const int n = m_tfxs.size();
    const TIm* displaced = nullptr;
    bool rewire = false;
    if (n == 0 || p == 0) {
        m_tfxs.insert(p, tfx);
        tfx->setInImage(m_inIm_p);
        tfx->setMixImage(m_mixIm_p);
        // At the head only the chain's input counts as displaced; a later effect mixing with a
        // different chain mix image keeps it.
        displaced = m_inIm_p;
        rewire = n > 0;
    } else {
        const TIm* before = m_tfxs[p - 1]->outImagePtr();
        m_tfxs.insert(p, tfx);
        tfx->setInImage(before);
        tfx->setMixImage(before);
        displaced = before;
        rewire = p < n;
    }
    if (!rewire)
        return;
    for (int k = p + 1; k < m_tfxs.size(); ++k) {
        TFx* later = m_tfxs[k];
        if (later->inImagePtr() == displaced)
            later->setInImage(tfx->outImagePtr());
        if (later->mixImagePtr() == displaced)
            later->setMixImage(tfx->outImagePtr());
    }
}

void TfxStack::setCurrentTfx(int i)
{
    if (i == m_curIdx)
        return;
    // Any negative index means no selection, and one past the end selects the last effect: 9 in a
    // chain of 3 gives 2, in an empty chain -1.
    if (i < 0)
        m_curIdx = -1;
    else if (i < m_tfxs.size())
        m_curIdx = i;
    else
        m_curIdx = m_tfxs.size() - 1;
    emit currentTfxChanged(m_curIdx);
}

TFx* TfxStack::tfxPtr(int i)
{
    return (i >= 0 && i < m_tfxs.size()) ? m_tfxs[i] : nullptr;
}

const TFx* TfxStack::tfxPtr(int i) const
{
    return (i >= 0 && i < m_tfxs.size()) ? m_tfxs[i] : nullptr;
}

int TfxStack::connectedToTFx(const TIm* im) const
{
    // The input is tested first, so when input and mix are the same image, as after setCommonData,
    // the answer is -1.
    if (im == m_inIm_p)
        return -1;
    if (im == m_mixIm_p)
        return -2;
    for (int i = 0; i < m_tfxs.size(); ++i) {
        if (m_tfxs[i]->outImagePtr() == im)
            return i;
    }
    FX_TRACE("ERROR: must be BAD TfxStack!");
    return -3;
}

bool TfxStack::moveTFx(int, int)
{
    FX_TRACE("TBD!");
    return true;
}

bool TfxStack::deleteTFx(int)
{
    FX_TRACE("TBD!");
    return true;
}

void TfxStack::paramsReset()
{
    for (TFx* tfx : m_tfxs)
        tfx->paramsReset();
}

bool TfxStack::bParamsDefault() const
{
    bool all = true;
    for (const TFx* tfx : m_tfxs) {
        if (!tfx->bParamsDefault())
            all = false;
    }
    FX_TRACE("-") << (all ? "true" : "false");
    return all;
}

const QSet<TIm::CImId>& TfxStack::depends(const TIm::CImId&, TFx::InportId) const
{
    return m_depends;
}

void TfxStack::setCommonData(TFxCommonData* cd)
{
    m_commonData_p = cd;
    const TIm* source = cd ? cd->m_im_p : nullptr;
    setInImage(source);
    setMixImage(source);
}

void TfxStack::setInImage(const TIm* inIm_p)
{
    // Read before the base class call, because effects are matched against the input the chain had
    // until now. Those fed by another effect's output do not match and keep their link.
    const TIm* old = m_inIm_p;
    TFx::setInImage(inIm_p);
    for (TFx* tfx : m_tfxs) {
        if (tfx->inImagePtr() == old)
            tfx->setInImage(inIm_p);
    }
}

void TfxStack::setMixImage(const TIm* mixIm_p)
{
    const TIm* old = m_mixIm_p;
    TFx::setMixImage(mixIm_p);
    for (TFx* tfx : m_tfxs) {
        if (tfx->mixImagePtr() == old)
            tfx->setMixImage(mixIm_p);
    }
}

namespace {

// An effect's failure ends the run, not the application: the text goes to the
// trace and the run reports false. Outputs it did not finish stay dirty.
template <class Run>
bool guardedRun(Run run)
{
    try {
        // Thrown text needs its own handler, since a const char* is no std::exception.
        return run();
    } catch (const char* text) {
        FX_TRACE("run failed:") << (text ? text : "");
    } catch (const std::exception& e) {
        FX_TRACE("run failed:") << e.what();
    } catch (...) {
        FX_TRACE("run failed: unknown exception");
    }
    return false;
}

} // namespace

bool TfxStack::procOutput(const QSet<TIm::CImId>& updates)
{
    if (m_bBusy)
        return false;
    BusyGuard busy(m_bBusy);
    if (!m_tfxs.isEmpty())
        return guardedRun([&] { return procOutIm(updates, m_tfxs.size() - 1); });
    // An empty chain passes its input through as its output and emits no outputChanged; without an
    // input the run fails.
    if (!m_inIm_p)
        return false;
    m_outIm = *m_inIm_p;
    FX_TRACE("--> empty stack <--") << updates;
    return true;
}

bool TfxStack::procCurrentTFx(const QSet<TIm::CImId>& updates)
{
    if (m_bBusy)
        return false;
    BusyGuard busy(m_bBusy);
    // The run ends at the selected effect, whose output becomes the chain's; later effects are not
    // run. No selection counts as success with nothing computed.
    if (!m_tfxs.isEmpty() && m_curIdx >= 0)
        return guardedRun([&] { return procOutIm(updates, m_curIdx); });
    FX_TRACE("<- no current tfx ") << updates;
    return true;
}

void TfxStack::cancelProc()
{
    // The flag stops the loop in procOutIm before its next effect, while the calls below reach the
    // effects themselves. Each run clears the flag when it starts.
    m_bCancel = true;
    for (TFx* tfx : m_tfxs)
        tfx->cancelProc();
}

namespace {

bool validIds(const QSet<TIm::CImId>& ids)
{
    for (TIm::CImId c : ids) {
        if (c < 0 || c >= TIm::NUM_CIMS)
            return false;
    }
    return true;
}

} // namespace

// Adds what effect j needs to the entries of the effects that feed it. need[j] must be complete by
// then, so the caller goes from the last effect down. If component 0 of effect 2 depends on 0 and
// 1 of effect 1's output, need[1] gains both. Negative positions are the chain's own images, which
// no effect has to compute.
void TfxStack::requireInputs(int j, QVector<QSet<TIm::CImId>>& need) const
{
    const int last = need.size() - 1;
    const TFx* fx = m_tfxs[j];
    const int i = connectedToTFx(fx->inImagePtr());
    const int m = connectedToTFx(fx->mixImagePtr());
    // A copy, so that additions to need cannot change the set being walked.
    const QSet<TIm::CImId> wanted = need[j];
    for (const TIm::CImId& c : wanted) {
        if (i >= 0 && i <= last)
            need[i] |= fx->depends(c, TFx::INIMAGE);
        if (m >= 0 && m <= last)
            need[m] |= fx->depends(c, TFx::MIXIMAGE);
    }
}

bool TfxStack::procOutIm(const QSet<TIm::CImId>& updates, int last)
{
    m_bCancel = false;
    FX_TRACE("->") << updates << last;
    // Ids outside the set would index past the seven component images.
    if (last < 0 || last >= m_tfxs.size() || !m_tfxs[last] || !validIds(updates)) {
        FX_TRACE("BUG!");
        return false;
    }
    const TIm* lastOut = m_tfxs[last]->outImagePtr();
    QHash<int, int> before;
    // Remembers the image ids before the run, to tell afterwards which components were really
    // replaced.
    for (TIm::CImId c : updates)
        before.insert(c, lastOut->m_cims[c]->m_uid->id());

    QVector<QSet<TIm::CImId>> need(last + 1);
    need[last] = updates;
    for (int j = last; j >= 0; --j)
        requireInputs(j, need);

    for (int j = 0; j <= last; ++j) {
        if (m_bCancel) {
            FX_TRACE("Exist due to cancel in tfxstack");
            return false;
        }
        FX_TRACE("to update: ") << need[j].size() << " CIds.";
        if (!m_tfxs[j]->procOutput(need[j])) {
            FX_TRACE("Exist due to cancel in tfx: ") << j;
            // A failing effect empties the chain's output, whereas a cancel noticed between
            // effects leaves the former output in place.
            m_outIm = TIm();
            return false;
        }
    }
    // Stored before the signals go out, so that a slot called by outputChanged already finds the
    // new output.
    m_outIm = *lastOut;
    for (TIm::CImId c : updates) {
        FX_TRACE(" updated: ") << c << lastOut->width(c) << lastOut->height(c);
        if (before.value(c) != lastOut->m_cims[c]->m_uid->id())
            emit outputChanged(c);
    }
    FX_TRACE("Exist succesfully!") << updates;
    return true;
}
