/*
 * Moves effect settings between a tree of Qt objects and the arrays fp and ip of a piParam record.
 * Everything rests on one numbering: numberEffect walks an effect's groups in child order, and the
 * read, write and text-import paths look keys up in the maps it fills. Reading goes straight from
 * the parameters into a row. Writing first builds two key maps, so rowValues can filter the
 * numbers before applyValues touches the effect. Preset text fills only the record; a separate
 * write has to bring it into the effects.
 */
#include "app/shell/KvParamSlots.h"

#include "app/shell/KvTrace.h"
#include "engine/TFx.h"
#include "engine/TParamBool.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/TParamInt.h"
#include "engine/TfxStack.h"

#include <QDebug>
#include <QXmlStreamReader>

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// The message is an argument of "%s", so a percent sign in it is not taken as a format.
void trace(const char* function, int line, const char* message)
{
    qDebug("%s", KvTrace::traceMsg(function, line, message).c_str());
}

// Decides whether a group uses up a flag index. The types must match those groupSlotted gives
// slots to, or the parameters of a slotted group would share a flag with the next group.
bool handledType(const QString& type)
{
    return type.isEmpty() || type == QLatin1String("PREVIEW100") || type == QLatin1String("TABGROUP");
}

// Takes direct children only and keeps their order, because callers treat index 0 as the common
// group. The effect must not be null; both callers test it first.
QList<TParamGroup*> topGroups(const TFx* tfx)
{
    QList<TParamGroup*> list;
    for (QObject* c : tfx->children()) {
        if (TParamGroup* g = qobject_cast<TParamGroup*>(c))
            list.append(g);
    }
    return list;
}

// Pages have the type "TABPAGE"; their parameters are slotted as an
// untyped group's would be.
QList<TParam*> pageParams(const TParamGroup* page)
{
    QList<TParam*> list;
    for (QObject* c : page->children()) {
        TParam* p = qobject_cast<TParam*>(c);
        // A nested group takes no slot itself, and its own parameters are not visited either.
        if (p && !qobject_cast<TParamGroup*>(c))
            list.append(p);
    }
    return list;
}

// Numbering and readRow both get their parameters here, so they agree on what is slotted. A
// changed order moves slots, and records filled under the old numbering would then land in other
// parameters.
QList<TParam*> groupSlotted(const TParamGroup* g)
{
    const QString& type = g->type();
    if (type == QLatin1String("TABGROUP")) {
        QList<TParam*> list;
        // Pages follow one another: with pages of 3 and 2 parameters, the first fills list places
        // 0 to 2 and the second 3 and 4. A page's type is not tested, and parameters placed
        // directly in the tab group are left out.
        for (QObject* c : g->children()) {
            if (TParamGroup* page = qobject_cast<TParamGroup*>(c))
                list.append(pageParams(page));
        }
        return list;
    }
    if (type.isEmpty() || type == QLatin1String("PREVIEW100"))
        return pageParams(g);
    return QList<TParam*>();
}

bool validRow(int row, const char* function, int line)
{
    if (row >= 0 && row < KvParamSlots::kRows)
        return true;
    qDebug().noquote() << QString::fromStdString(KvTrace::traceMsg(function, line, "row outside the record:")) << row;
    return false;
}

// Callers gather all skipped entries in one bool and call this after their loops, which keeps the
// trace to a single line.
void traceOutside(bool outside, const char* function, int line)
{
    if (outside)
        trace(function, line, "slotMap or flags beyond the record skipped");
}

} // namespace

KvParamSlots::KvParamSlots(const TFx* tfx)
{
    numberEffect(tfx, slotMap, groupMap, &paramGroupMap);
}

void KvParamSlots::numberEffect(const TFx* tfx, KeyMap& slotMap, KeyMap& groupMap, KeyMap* paramGroupMap)
{
    // Clearing comes before the null test, so a null effect cannot leave keys of an earlier one
    // behind.
    slotMap.clear();
    groupMap.clear();
    if (paramGroupMap)
        paramGroupMap->clear();
    if (!tfx)
        return;
    const QList<TParamGroup*> top = topGroups(tfx);
    int slot = 0;
    int flag = 0;
    // For top-level types common, "", "OTHER", "TABGROUP" the flags become 2, 0, 1, 1: "OTHER"
    // does not advance the counter, so the tab group gets the same index.
    for (int j = 1; j < top.size(); ++j) {
        const TParamGroup* g = top[j];
        groupMap.insert(g->key(), flag);
        for (TParam* p : groupSlotted(g)) {
            slotMap.insert(p->key(), slot++);
            if (paramGroupMap)
                paramGroupMap->insert(p->key(), flag);
        }
        if (handledType(g->type()))
            ++flag;
    }
    // By now flag equals the number of handled groups; an effect with nothing but its common group
    // gives that group 0.
    if (!top.isEmpty())
        groupMap.insert(top[0]->key(), flag);
}

// Leaves v untouched when it returns false, which also happens for a null p. readRow relies on the
// result to skip such parameters.
bool KvParamSlots::paramValue(const TParam* p, double& v)
{
    if (const TParamFloat* f = qobject_cast<const TParamFloat*>(p)) {
        v = f->value();
        return true;
    }
    if (const TParamInt* i = qobject_cast<const TParamInt*>(p)) {
        v = i->value();
        return true;
    }
    if (const TParamBool* b = qobject_cast<const TParamBool*>(p)) {
        v = b->value() ? 1.0 : 0.0;
        return true;
    }
    return false;
}

bool KvParamSlots::setParamValue(TParam* p, double v)
{
    // NaN has to be refused before the clamping: fmin and fmax return the other operand, so it
    // would turn into FLT_MAX or INT_MAX.
    if (!p || std::isnan(v))
        return false;
    if (TParamFloat* f = qobject_cast<TParamFloat*>(p)) {
        f->setValue(static_cast<float>(std::fmax(-FLT_MAX, std::fmin(FLT_MAX, v))));
        return true;
    }
    if (TParamInt* i = qobject_cast<TParamInt*>(p)) {
        // The clamp must precede the cast, as converting a double outside int's range is
        // undefined. 3e9 becomes 2147483647; halves round away from zero, so 2.5 gives 3 and -2.5
        // gives -3.
        const double r = std::round(std::fmax(double(INT_MIN), std::fmin(double(INT_MAX), v)));
        i->setValue(static_cast<int>(r));
        return true;
    }
    if (TParamBool* b = qobject_cast<TParamBool*>(p)) {
        b->setValue(v != 0.0);
        return true;
    }
    return false;
}

void KvParamSlots::readRow(const TFx* tfx, const KeyMap& slotMap, const KeyMap& groupMap, int row, piParam& params)
{
    if (!tfx || !validRow(row, __func__, __LINE__))
        return;
    bool outside = false;
    const QList<TParamGroup*> top = topGroups(tfx);
    // This loop includes the common group, unlike the slot loop below. Where groups share an
    // index, the later child overwrites the flag of the earlier one.
    for (const TParamGroup* g : top) {
        const int idx = groupMap.value(g->key(), -1);
        if (idx < 0)
            continue;
        if (idx >= kFlags) {
            outside = true;
            continue;
        }
        params.ip[row][idx] = g->enabled() ? 1 : 0;
    }
    for (int j = 1; j < top.size(); ++j) {
        for (const TParam* p : groupSlotted(top[j])) {
            const int slot = slotMap.value(p->key(), -1);
            double v = 0.0;
            if (slot < 0 || !paramValue(p, v))
                continue;
            if (slot >= kSlots) {
                outside = true;
                continue;
            }
            params.fp[row][slot] = v;
        }
    }
    traceOutside(outside, __func__, __LINE__);
}

void KvParamSlots::rowValues(const piParam& params, int row, const KeyMap& slotMap, const KeyMap& groupMap,
                             QMap<QString, bool>& enables, QMap<QString, float>& values)
{
    enables.clear();
    values.clear();
    // Both maps are already empty here, so a bad row makes a following applyValues change nothing.
    if (!validRow(row, __func__, __LINE__))
        return;
    bool outside = false;
    for (auto it = groupMap.cbegin(); it != groupMap.cend(); ++it) {
        if (it.value() < 0 || it.value() >= kFlags) {
            outside = true;
            continue;
        }
        enables.insert(it.key(), params.ip[row][it.value()] != 0);
    }
    for (auto it = slotMap.cbegin(); it != slotMap.cend(); ++it) {
        if (it.value() < 0 || it.value() >= kSlots) {
            outside = true;
            continue;
        }
        const double v = params.fp[row][it.value()];
        // Infinities are dropped, not clamped, so the parameter keeps its present value. A finite
        // 1e300 does pass and becomes FLT_MAX.
        if (!std::isfinite(v))
            continue;
        values.insert(it.key(), static_cast<float>(std::fmax(-FLT_MAX, std::fmin(FLT_MAX, v))));
    }
    traceOutside(outside, __func__, __LINE__);
}

void KvParamSlots::applyValues(TFx* tfx, const QMap<QString, bool>& enables, const QMap<QString, float>& values)
{
    if (!tfx)
        return;
    // A key that finds no group is passed over silently here, whereas a missing parameter below is
    // logged.
    for (auto it = enables.cbegin(); it != enables.cend(); ++it) {
        if (TParamGroup* g = qobject_cast<TParamGroup*>(tfx->paramPtr(it.key())))
            g->setEnable(it.value());
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        TParam* p = tfx->paramPtr(it.key());
        if (!p) {
            qDebug() << "KvEffectUiWidget::updateParams - failed to cast to TParam!";
            continue;
        }
        setParamValue(p, it.value());
    }
}

void KvParamSlots::writeRow(TFx* tfx, const KeyMap& slotMap, const KeyMap& groupMap, int row, const piParam& params)
{
    QMap<QString, bool> enables;
    QMap<QString, float> values;
    rowValues(params, row, slotMap, groupMap, enables, values);
    applyValues(tfx, enables, values);
}

QList<KvParamSlots> KvParamSlots::stackMaps(TfxStack* stack)
{
    QList<KvParamSlots> list;
    if (!stack)
        return list;
    // Each position gets an entry, with empty maps for a null effect, so the list index stays the
    // chain position.
    for (int i = 0; i < stack->numTfxs(); ++i)
        list.append(KvParamSlots(stack->tfxPtr(i)));
    return list;
}

piParam KvParamSlots::readStack(TfxStack* stack)
{
    piParam params = {};
    // A null stack gives an empty list, so the loop never dereferences it. Effects past the second
    // are numbered but not read.
    const QList<KvParamSlots> maps = stackMaps(stack);
    for (int i = 0; i < maps.size() && i < kRows; ++i)
        readRow(stack->tfxPtr(i), maps[i].slotMap, maps[i].groupMap, i, params);
    return params;
}

void KvParamSlots::writeStack(TfxStack* stack, const piParam& params)
{
    // The maps are numbered afresh from the present tree, so the record must have been filled for
    // the same order of effects and parameters.
    const QList<KvParamSlots> maps = stackMaps(stack);
    for (int i = 0; i < maps.size() && i < kRows; ++i)
        writeRow(stack->tfxPtr(i), maps[i].slotMap, maps[i].groupMap, i, params);
}

// --- The preset-exchange walk ---------------------------------------------
//
// The walk is token-driven on purpose: it reads documents as the preset
// writer formats them and, like the program the text comes from expects,
// reads only the first of two "TFx" elements that touch without text
// between them.

namespace {

// The nested read methods share one forward-only position in m_xml, and none of them tracks depth.
// Each relies on the token where the inner one stopped, so the step counts given to advance are
// part of the logic.
class ExchangeWalk {
public:
    ExchangeWalk(const QString& text, const QList<KvParamSlots>& maps, piParam& params,
                 QList<KvParamSlots::Unread>* unread)
        : m_xml(text), m_maps(maps), m_params(params), m_unread(unread)
    {
    }

    void run()
    {
        while (!ended()) {
            m_xml.readNext();
            if (!m_xml.isStartElement() || !m_xml.name().startsWith(QLatin1String("VelmorOrvella")))
                continue;
            const QString filter = m_xml.attributes().value(QLatin1String("FILTER")).toString();
            // Only the first character counts: "12" gives 1, while a missing attribute or a
            // leading letter gives 0 and ends the whole walk.
            const int first = filter.mid(0, 1).toInt();
            if (first <= 0)
                return;
            // Reads on to the end of the document, so a second product element never gets its own
            // FILTER check.
            readPresetElement();
        }
    }

private:
    bool ended() const
    {
        // A parse error also makes atEnd true, which lets all loops finish on malformed text.
        return m_xml.atEnd() || m_xml.tokenType() == QXmlStreamReader::EndDocument ||
               m_xml.tokenType() == QXmlStreamReader::Invalid;
    }
    bool stops() const { return ended() || m_xml.isEndElement(); }
    void advance(int n)
    {
        for (int k = 0; k < n && !ended(); ++k)
            m_xml.readNext();
    }

    // Positions restart at 0 with each call of readPresetElements, so a later preset overwrites
    // the rows of an earlier one.
    int readPresetElement()
    {
        int count = 0;
        while (!ended()) {
            m_xml.readNext();
            if (m_xml.isStartElement()) {
                readPresetElements();
                ++count;
            }
        }
        return count;
    }

    void readPresetElements()
    {
        int position = 0;
        while (!stops()) {
            if (m_xml.isStartElement() && m_xml.name() == QLatin1String("TFx")) {
                readTfxElement(position++);
                // One step leaves the closing tag, the next passes the text behind it and reaches
                // the next "TFx" or the preset's end.
                advance(2);
            } else {
                advance(1);
            }
        }
    }

    void readTfxElement(int position)
    {
        advance(1);
        while (!stops()) {
            if (m_xml.isStartElement() && m_xml.name() == QLatin1String("Parameters")) {
                readParameters(m_xml.attributes(), position);
                // For an empty element, the first step reaches its end tag, which would stop the
                // loop; the second moves past it.
                advance(2);
            } else {
                advance(1);
            }
        }
    }

    void readParameters(const QXmlStreamAttributes& attrs, int position)
    {
        // The text comes from another program: more "TFx" than effects.
        if (position >= m_maps.size() || position >= KvParamSlots::kRows) {
            qDebug().noquote() << QString::fromStdString(
                                      KvTrace::traceMsg("readParameters", __LINE__, "no effect for TFx element"))
                               << position;
            return;
        }
        const KvParamSlots& maps = m_maps[position];
        bool outside = false;
        for (auto it = maps.slotMap.cbegin(); it != maps.slotMap.cend(); ++it) {
            if (it.value() < 0 || it.value() >= KvParamSlots::kSlots) {
                outside = true;
                continue;
            }
            bool ok = false;
            double v = attrs.value(it.key()).toDouble(&ok);
            if (!ok || !std::isfinite(v)) {
                v = 0.0;
                noteUnread(attrs, it.key(), position);
            }
            // The text "1500" is stored as 1.5. A missing or unreadable attribute stores 0 and
            // does not keep the former value.
            m_params.fp[position][it.value()] = v / 1000.0;
        }
        for (auto it = maps.groupMap.cbegin(); it != maps.groupMap.cend(); ++it) {
            if (it.value() < 0 || it.value() >= KvParamSlots::kFlags) {
                outside = true;
                continue;
            }
            bool ok = false;
            // A failed toInt yields 0, so a text such as "1.0" switches the flag off and is noted.
            m_params.ip[position][it.value()] = attrs.value(it.key()).toInt(&ok);
            if (!ok)
                noteUnread(attrs, it.key(), position);
        }
        traceOutside(outside, "readParameters", __LINE__);
    }

    // A missing attribute also fails to parse as a number; hasAttribute tells it from one that is
    // present but empty or malformed.
    void noteUnread(const QXmlStreamAttributes& attrs, const QString& key, int position)
    {
        if (m_unread && attrs.hasAttribute(key))
            m_unread->append({position, key, attrs.value(key).toString()});
    }

    QXmlStreamReader m_xml;
    // The maps and the record are held by reference and must outlive the walk.
    const QList<KvParamSlots>& m_maps;
    piParam& m_params;
    QList<KvParamSlots::Unread>* m_unread;
};

} // namespace

void KvParamSlots::readExchangePreset(const QString& text, const QList<KvParamSlots>& maps, piParam& params,
                                      QList<Unread>* unread)
{
    // Changes the record in place; entries the walk does not reach keep what the caller put there.
    ExchangeWalk(text, maps, params, unread).run();
}
