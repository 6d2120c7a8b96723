/*
 * Renders one picture per preset record by running the records through private copies of the
 * window's effect chain, several at once. render() first reads the live parameters, values and key
 * maps on the calling thread, then lets makeWorkers() grow the pool and resolves the keys to
 * parameter pointers. In the parallel part each thread takes the worker at its own index, puts its
 * parameters back to the values read, lays the record over them and processes. The pictures go
 * into a vector by index and become a map only after the threads have finished.
 */
#include "app/presets/PresetThumbRenderer.h"

#include "app/shell/KvImageData.h"
#include "app/shell/KvTrace.h"
#include "app/shell/MyMainWindow.h"
#include "app/shell/greydisplay.h"
#include "engine/TCMS.h"
#include "engine/TFxCommonData.h"
#include "engine/TParamBool.h"
#include "engine/TParamChoices.h"
#include "engine/TParamCurve.h"
#include "engine/TParamDrawMask.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/TParamInt.h"
#include "engine/TfxStack.h"

#include <QDebug>

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>

namespace {

enum class Kind { Float, Int, Bool, Group, Choices, Curve, Mask, Other };

// Worked out once for each live parameter and then reused for its twins, which pairTrees() has
// checked to be of the same class. Other means that no value is carried over.
Kind kindOf(const TParam* p)
{
    if (qobject_cast<const TParamFloat*>(p))
        return Kind::Float;
    if (qobject_cast<const TParamInt*>(p))
        return Kind::Int;
    if (qobject_cast<const TParamBool*>(p))
        return Kind::Bool;
    if (qobject_cast<const TParamGroup*>(p))
        return Kind::Group;
    if (qobject_cast<const TParamChoices*>(p))
        return Kind::Choices;
    if (qobject_cast<const TParamCurve*>(p))
        return Kind::Curve;
    if (qobject_cast<const TParamDrawMask*>(p))
        return Kind::Mask;
    return Kind::Other;
}

// A parameter's value as read on the GUI thread before the workers start.
struct Value {
    // Only the member that fits the parameter's kind is filled: i serves Int and Choices, b serves
    // Bool and Group.
    float f = 0.0f;
    int i = 0;
    bool b = false;
    QList<QPointF> curve;
};

Value valueOf(Kind kind, const TParam* p)
{
    Value v;
    switch (kind) {
    case Kind::Float:
        v.f = static_cast<const TParamFloat*>(p)->value();
        break;
    case Kind::Int:
        v.i = static_cast<const TParamInt*>(p)->value();
        break;
    case Kind::Bool:
        v.b = static_cast<const TParamBool*>(p)->value();
        break;
    case Kind::Group:
        v.b = static_cast<const TParamGroup*>(p)->enabled();
        break;
    case Kind::Choices:
        v.i = static_cast<const TParamChoices*>(p)->value();
        break;
    case Kind::Curve:
        v.curve = static_cast<const TParamCurve*>(p)->value();
        break;
    // Masks carry no value here; the worker threads copy them with copyMaskFrom().
    default:
        break;
    }
    return v;
}

// Sets exactly v, also where the float's own setter would ignore the change
// as too small: the worker must start from the window's values to the bit.
void forceFloat(TParamFloat* p, float v)
{
    if (p->value() == v)
        return;
    // When the step is too small for the setter, the value first jumps to the end of the range
    // farther from v, so that the second call is a large change. With a range of 0 to 100, a
    // current value of 50 and v = 50.05, it goes to 0 and then to 50.05.
    if (!p->neq(v, p->value()))
        p->setValue(v - p->vmin() > p->vmax() - v ? p->vmin() : p->vmax());
    p->setValue(v);
}

// The casts are unchecked, so kind must be the one kindOf() gave for the live parameter at the
// same index.
void force(Kind kind, TParam* p, const Value& v)
{
    switch (kind) {
    case Kind::Float:
        forceFloat(static_cast<TParamFloat*>(p), v.f);
        break;
    case Kind::Int:
        static_cast<TParamInt*>(p)->setValue(v.i);
        break;
    case Kind::Bool:
        static_cast<TParamBool*>(p)->setValue(v.b);
        break;
    case Kind::Group:
        static_cast<TParamGroup*>(p)->setEnable(v.b);
        break;
    case Kind::Choices:
        static_cast<TParamChoices*>(p)->setValue(v.i);
        break;
    case Kind::Curve:
        static_cast<TParamCurve*>(p)->setValue(v.curve);
        break;
    default:
        break;
    }
}

// A slot value as the effect panel's updateParams sets it: floats through
// their setter (range and thousandth rule), integers truncated, booleans
// true for non-zero.
void setFromSlot(TParam* p, float v)
{
    if (TParamFloat* f = qobject_cast<TParamFloat*>(p)) {
        f->setValue(v);
    } else if (TParamInt* i = qobject_cast<TParamInt*>(p)) {
        // Converting a float beyond the int range is undefined, so the value is clamped first, in
        // double, which holds both int limits exactly. -2.7 gives -2 and 3e9 gives 2147483647. A
        // NaN would pass both comparisons and reach the cast; render() hands over finite values
        // only.
        const double t = std::trunc(static_cast<double>(v));
        const int n = t >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
            : t <= static_cast<double>(std::numeric_limits<int>::min())        ? std::numeric_limits<int>::min()
                                                                                : static_cast<int>(t);
        i->setValue(n);
    } else if (TParamBool* b = qobject_cast<TParamBool*>(p)) {
        b->setValue(v != 0.0f);
    }
}

// Direct children only, in the order QObject keeps them. pairTrees() relies on that order being
// the same in both trees.
QList<TParam*> childParams(const QObject* o)
{
    QList<TParam*> list;
    for (QObject* c : o->children())
        if (TParam* p = qobject_cast<TParam*>(c))
            list.append(p);
    return list;
}

// The parameters of two trees of one effect type, depth first, side by side.
bool pairTrees(const QObject* live, const QObject* worker, QList<TParam*>& lives, QList<TParam*>& workers)
{
    // A group comes before its own children: G holding A and B, followed by C, gives G, A, B, C.
    // On a mismatch the lists may already be partly filled, so the caller must discard them after
    // a false return.
    const QList<TParam*> a = childParams(live);
    const QList<TParam*> b = childParams(worker);
    if (a.size() != b.size())
        return false;
    for (int k = 0; k < a.size(); ++k) {
        if (a[k]->objectName() != b[k]->objectName() || a[k]->metaObject() != b[k]->metaObject())
            return false;
        lives.append(a[k]);
        workers.append(b[k]);
        if (qobject_cast<TParamGroup*>(a[k]) && !pairTrees(a[k], b[k], lives, workers))
            return false;
    }
    return true;
}

// Null when any link is missing, the window included, so render() can call it before it has
// checked the window.
const TIm* sourceSet(MyMainWindow* w)
{
    KvImageData* data = w ? w->imageData() : nullptr;
    TFxCommonData* common = data ? data->commonData() : nullptr;
    return common ? common->m_im_p : nullptr;
}

} // namespace

// The live side of one effect: its parameters in tree order, their values
// and the panel's maps, taken afresh by every render().
struct PresetThumbRenderer::LiveState {
    // These three run in parallel: index k means the same parameter in each of them and in
    // Worker::params for the same effect.
    QList<TParam*> params;
    std::vector<Kind> kinds;
    std::vector<Value> values;
    QMap<QString, int> slotMap;
    QMap<QString, int> groupMap;
};

// One worker chain with its twins of the live parameters.
struct PresetThumbRenderer::Worker {
    // The parameter pointers below lead into this chain's effects, so they are of use only as long
    // as the chain lives.
    std::unique_ptr<TfxStack> stack;
    TCMS cms;
    std::vector<uint16_t> greySamples;
    // Per effect: the twins of LiveState::params, and the parameters the
    // record's slots and flags reach, looked up by key as the panel does.
    std::vector<QList<TParam*>> params;
    // Each pair is a parameter and its column in the record, fp for slots and ip for group flags.
    // Every render() fills both lists anew.
    std::vector<std::vector<std::pair<TParam*, int>>> slotParams;
    std::vector<std::vector<std::pair<TParamGroup*, int>>> groupParams;
};

PresetThumbRenderer::PresetThumbRenderer(MyMainWindow* window)
    : m_window_p(window)
{
}

// Defined here because Worker is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
PresetThumbRenderer::~PresetThumbRenderer() = default;

// Only adds what is lacking: with 4 chains kept and n = 8, it makes 4. The window, its chain and
// its image data must exist, which render() has checked. On false the unfinished worker is
// dropped, but those finished before it stay in the pool until render() clears them.
bool PresetThumbRenderer::makeWorkers(int n)
{
    TfxStack* live = m_window_p->tfxStack();
    const KvImageData* data = m_window_p->imageData();
    const TIm* source = sourceSet(m_window_p);
    while (static_cast<int>(m_workers.size()) < n) {
        std::unique_ptr<Worker> w(new Worker);
        w->stack.reset(new TfxStack(QStringLiteral("thumbs"), nullptr));
        for (int i = 0; i < live->numTfxs(); ++i) {
            const TFx* fx = live->tfxPtr(i);
            TFx* twin = w->stack->addTFx(QString::fromLatin1(fx->metaObject()->className()), fx->objectName(), 10000);
            if (!twin)
                return false;
            // Progress from a worker thread would be queued to the GUI thread.
            QObject::disconnect(twin, &TFx::progress, w->stack.get(), nullptr);
            QList<TParam*> lives, twins;
            if (!pairTrees(fx, twin, lives, twins))
                return false;
            w->params.push_back(twins);
        }
        w->stack->setInImage(source);
        w->stack->setMixImage(source);
        // Profiles, bit depth and rounding are taken from the window's colour management, so that
        // a worker converts as the window does.
        w->cms.setQImageICC(data->cms().m_qImageIcc_p, data->cms().m_qImageIccSize);
        w->cms.setPImageICC(data->cms().m_pImageIcc_p, data->cms().m_pImageIccSize);
        w->cms.setPictureBits(data->cms().pictureBits(), data->cms().roundsDown());
        m_workers.push_back(std::move(w));
    }
    return true;
}

QMap<int, QImage> PresetThumbRenderer::renderOneAtATime(const QMap<int, piParam>& presets)
{
    QMap<int, QImage> out;
    for (auto it = presets.cbegin(); it != presets.cend(); ++it) {
        // A null picture leaves its key out of the map, just as render() does with a failed
        // record.
        const QImage image = m_window_p->imageData()->procPresetThumbView(it.value());
        if (!image.isNull())
            out.insert(it.key(), image);
    }
    return out;
}

QMap<int, QImage> PresetThumbRenderer::render(const QMap<int, piParam>& presets, int threads)
{
    QMap<int, QImage> result;
    TfxStack* live = m_window_p ? m_window_p->tfxStack() : nullptr;
    const TIm* source = sourceSet(m_window_p);
    // The order of the tests matters: a non-null chain implies a window, so imageData() is not
    // reached through a null pointer.
    if (presets.isEmpty() || !live || !m_window_p->imageData())
        return result;
    if (live->isBusy() || !source || source->bEmpty(TIm::PRESETTHUMB))
        return result;

    // The live side, read on this thread only.
    const int effects = live->numTfxs();
    std::vector<LiveState> states(static_cast<size_t>(effects));
    for (int i = 0; i < effects; ++i) {
        LiveState& s = states[static_cast<size_t>(i)];
        QList<TParam*> twins;
        // Pairing a tree with itself yields the flat list in the very order makeWorkers() got for
        // the twins; the second list is not needed.
        pairTrees(live->tfxPtr(i), live->tfxPtr(i), s.params, twins);
        for (const TParam* p : s.params) {
            s.kinds.push_back(kindOf(p));
            s.values.push_back(valueOf(s.kinds.back(), p));
            const TParamDrawMask* mask = qobject_cast<const TParamDrawMask*>(p);
            // Decided before any worker is made or changed, so leaving here needs no clean-up.
            if (mask && mask->hasQueuedCommands())
                return renderOneAtATime(presets);
        }
        s.slotMap = m_window_p->slotMapOf(i);
        s.groupMap = m_window_p->groupMapOf(i);
    }

    const int wanted = threads > 0 ? threads : omp_get_num_procs();
    // With threads = 0, 8 processors and 3 records, n is 3. The pool may hold more chains than n
    // from an earlier call; the rest stay idle.
    const int n = std::max(1, std::min(wanted, presets.size()));
    if (!makeWorkers(n)) {
        KvTrace::Inst()->put("PresetThumbRenderer - worker chains not made", QVariant(n));
        // Drops a partly made pool, so that the next call starts from nothing.
        m_workers.clear();
        return renderOneAtATime(presets);
    }
    for (int k = 0; k < n; ++k) {
        Worker& w = *m_workers[static_cast<size_t>(k)];
        // Clears what an earlier call left, since the maps are read afresh each time. Looking the
        // keys up here spares a search for every record.
        w.slotParams.assign(static_cast<size_t>(effects), {});
        w.groupParams.assign(static_cast<size_t>(effects), {});
        for (int i = 0; i < effects; ++i) {
            const LiveState& s = states[static_cast<size_t>(i)];
            TFx* twin = w.stack->tfxPtr(i);
            // The column limits are applied here, 0 to 5 for flags and 0 to 29 for slots, because
            // the record loop indexes with them unchecked. Keys without a matching parameter are
            // passed over.
            for (auto it = s.groupMap.cbegin(); it != s.groupMap.cend(); ++it)
                if (it.value() >= 0 && it.value() < 6)
                    if (TParamGroup* g = qobject_cast<TParamGroup*>(twin->paramPtr(it.key())))
                        w.groupParams[static_cast<size_t>(i)].push_back({g, it.value()});
            for (auto it = s.slotMap.cbegin(); it != s.slotMap.cend(); ++it)
                if (it.value() >= 0 && it.value() < 30)
                    if (TParam* p = twin->paramPtr(it.key()))
                        w.slotParams[static_cast<size_t>(i)].push_back({p, it.value()});
        }
    }

    // QMap gives keys and values in the same order, so index j joins a key, its record and its
    // picture.
    const QList<int> keys = presets.keys();
    const QList<piParam> records = presets.values();
    // One element per record, made beforehand: each thread writes only the elements of its own
    // records, so no lock is needed. Inserting into the result map from several threads would be a
    // race.
    std::vector<QImage> images(static_cast<size_t>(keys.size()));
    const int count = keys.size();
    // A record row exists for the first two effects only.
    const int rows = std::min(effects, 2);

    // Grey pictures show what OK writes, reduced colour ones the picture's
    // block means plus the effects' change (the quick form: a composition
    // per thumbnail would double a collection's time), as the bridge shows
    // them.
    const bool grey = m_window_p->imageData()->composedGrey();
    const TPImage* thumbSource = source->m_cims[TIm::PRESETTHUMB];
    const ReducedView* base = grey ? nullptr : m_window_p->imageData()->presetThumbBase();

#pragma omp parallel num_threads(n)
    {
        // Thread numbers run from 0 to n - 1 and the pool holds at least n workers, so no two
        // threads share a chain, colour management or sample buffer.
        Worker& w = *m_workers[static_cast<size_t>(omp_get_thread_num())];
        // Each worker copies the live masks itself: the copies' first touch
        // of their memory is spread over the threads.
        bool masked = true;
        // An exception must not leave an OpenMP region, or the program ends. A failed copy is only
        // noted, because every thread of the team still has to reach the shared loop below.
        try {
            for (int i = 0; i < effects; ++i) {
                const LiveState& s = states[static_cast<size_t>(i)];
                for (int k = 0; k < s.params.size(); ++k)
                    if (s.kinds[static_cast<size_t>(k)] == Kind::Mask)
                        static_cast<TParamDrawMask*>(w.params[static_cast<size_t>(i)][k])
                            ->copyMaskFrom(*static_cast<const TParamDrawMask*>(s.params[k]));
            }
        } catch (...) {
            masked = false;
        }
#pragma omp for schedule(dynamic, 1)
        for (int j = 0; j < count; ++j) {
            // One thread per worker chain: the effects' own teams on such
            // small pictures cost more than they give.
            omp_set_num_threads(1);
            const piParam& rec = records[j];
            for (int i = 0; i < effects; ++i) {
                const LiveState& s = states[static_cast<size_t>(i)];
                const QList<TParam*>& twins = w.params[static_cast<size_t>(i)];
                // The worker's previous record left its values behind. Without this reset a
                // picture would depend on which records the same worker had drawn before. It also
                // covers effects that have no record row.
                for (int k = 0; k < twins.size(); ++k)
                    force(s.kinds[static_cast<size_t>(k)], twins[k], s.values[static_cast<size_t>(k)]);
                if (i >= rows)
                    continue;
                for (const auto& g : w.groupParams[static_cast<size_t>(i)])
                    g.first->setEnable(rec.ip[i][g.second] != 0);
                for (const auto& p : w.slotParams[static_cast<size_t>(i)]) {
                    // A NaN or infinite slot is skipped, so the window's value stays. Finite
                    // doubles are clamped before narrowing: 1e300 becomes FLT_MAX, since an
                    // out-of-range conversion to float is undefined.
                    const double v = rec.fp[i][p.second];
                    if (std::isfinite(v))
                        setFromSlot(p.first, static_cast<float>(std::fmax(-FLT_MAX, std::fmin(FLT_MAX, v))));
                }
            }
            QImage image;
            try {
                // Caught just below, so each record this thread takes ends as a null picture and
                // its key is left out.
                if (!masked)
                    throw "mask not copied";
                w.stack->procOutput({TIm::PRESETTHUMB});
                const TPImage* out = w.stack->outImagePtr()->m_cims[TIm::PRESETTHUMB];
                const bool shown = out && (grey ? greydisplay::toDisplay(w.cms, *out, thumbSource, w.greySamples, image)
                                               : w.cms.convert(*out, image));
                // Whatever a failed conversion left in the image is dropped, so that no half-made
                // picture is returned.
                if (!shown)
                    image = QImage();
                else if (base)
                    base->addChange(image);
            } catch (...) {
                image = QImage();
            }
            images[static_cast<size_t>(j)] = image;
        }
    }

    for (int j = 0; j < count; ++j)
        if (!images[static_cast<size_t>(j)].isNull())
            result.insert(keys[j], images[static_cast<size_t>(j)]);
    return result;
}
