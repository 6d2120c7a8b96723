/*
 * Walks an effect's parameter tree once, during construction, and builds the headers, sliders,
 * check boxes, tab pages and mask panel for it. The counters double as the next free index of the
 * widget lists: a renderer fills the slot at the counter, and the counter moves on only when that
 * item is complete. Afterwards the controls write to their parameters through direct connections,
 * while the panel's own slots switch groups on and emit signals. Reset and random values walk the
 * same groups and write to the parameters, not to the widgets.
 */
#include "app/view/KvEffectUiWidget.h"

#include "app/shell/KvParamSlots.h"
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvGroupHeader.h"
#include "app/view/KvSlider.h"
#include "app/view/controlsResources.h"
#include "engine/TFx.h"
#include "engine/TParamBool.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/TParamInt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The group types that decide how a group is drawn. The common type is looked for only at entry 0
// of the effect, the other two among the remaining entries.
const QString kCommon = QStringLiteral("EFFECTCOMMON");
const QString kTabGroup = QStringLiteral("TABGROUP");
const QString kPreview100 = QStringLiteral("PREVIEW100");

// Both kinds go through renderParamGroup, which adds a warning row for the preview type.
bool isPlain(const QString& type)
{
    return type.isEmpty() || type == kPreview100;
}

// Index i of a list that stands for a fixed array: replaced when present,
// appended when it is the next one.
template <typename T>
void putAt(QList<T*>& list, int i, T* item)
{
    // Padding with nulls keeps the index equal to the slot: writing index 2 into an empty list
    // gives null, null, item. Readers of a padded list must expect the nulls.
    while (list.size() < i)
        list.append(nullptr);
    // A replaced item is only dropped from the list, not deleted; a widget still belongs to its Qt
    // parent.
    if (i < list.size())
        list[i] = item;
    else
        list.append(item);
}

// Drops the fraction and clamps to the int range, since converting an out-of-range value to int is
// undefined. 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647. A NaN passes both comparisons,
// so callers must keep it out, as updateParams does.
int truncToInt(float v)
{
    // Compared as double because a float cannot hold 2147483647 exactly and would round it up to
    // 2147483648.
    const double t = std::trunc(static_cast<double>(v));
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// Sets a numeric or boolean parameter from a float; false for other kinds.
bool setFromFloat(TParam* p, float v)
{
    // qobject_cast gives null for a null pointer as well as for another type, so null and groups
    // fall through to the false at the end.
    if (TParamFloat* f = qobject_cast<TParamFloat*>(p)) {
        f->setValue(v);
        return true;
    }
    if (TParamInt* i = qobject_cast<TParamInt*>(p)) {
        i->setValue(truncToInt(v));
        return true;
    }
    if (TParamBool* b = qobject_cast<TParamBool*>(p)) {
        // Any value other than zero switches it on, so 0.2 and -1 both mean true.
        b->setValue(v != 0.0f);
        return true;
    }
    return false;
}

} // namespace

KvEffectUiWidget::KvEffectUiWidget(TFx* tfx, int imageWidth, int imageHeight, int previewSize, QWidget* parent)
    : QWidget(parent), m_tfx_p(tfx), m_imageWidth(imageWidth), m_imageHeight(imageHeight),
      m_previewSize(previewSize), m_numSliders(0), m_numGroups(0), m_numCheckBoxes(0), m_numTabGroups(0),
      m_numTabButtons(0), m_numParams(0), m_numPreview100Rows(0), m_updating(false), m_mainLayout_p(nullptr),
      m_maskWidget_p(nullptr), m_resetAllButton_p(nullptr), m_luckyButton_p(nullptr)
{
    // Comes before setupUI, which already reads icons and style sheets from resource paths while
    // it builds the controls.
    initControlsResources();
    setupUI();
}

void KvEffectUiWidget::setupUI()
{
    m_mainLayout_p = new QVBoxLayout();
    m_mainLayout_p->setContentsMargins(0, 0, 0, 1);
    m_mainLayout_p->setSpacing(0);
    m_mainLayout_p->setAlignment(Qt::AlignCenter);
    if (m_tfx_p)
        renderParams(m_tfx_p);
    // Has to follow renderParams, because the alignment works on the complete slider list. Sliders
    // added later would not be lined up.
    alignSliderLabels();
    setLayout(m_mainLayout_p);
    // The same numbering the parameter record, presets and history use.
    KvParamSlots::numberEffect(m_tfx_p, m_paramSlots, m_groupSlots, &m_paramGroupSlots);
}

void KvEffectUiWidget::alignSliderLabels()
{
    // Grooves in line page after page, and a value box's step moves a
    // handle by at least a pixel.
    KvSlider::alignLabels(m_sliders);
    for (KvSlider* s : m_sliders)
        s->keepStepsApart();
}

void KvEffectUiWidget::renderParams(TFx* tfx)
{
    const int n = tfx->numParams();
    qDebug() << "KvEffectUiWidget::renderParams - TFx: " << tfx->objectName() << ", " << n;
    // Starts at 1 because entry 0 is the place of the common group, which is drawn after the loop
    // so that its header ends up below all the others.
    for (int i = 1; i < n; ++i) {
        TParam* p = tfx->paramPtr(i);
        TParamGroup* g = qobject_cast<TParamGroup*>(p);
        if (!g) {
            // A top-level entry that is no group cannot be rendered.
            if (p)
                qDebug() << "KvEffectUiWidget::renderParams - " << p->name() << ", " << 0;
            continue;
        }
        qDebug() << "KvEffectUiWidget::renderParams - " << g->name() << ", " << g->numParams();
        KvGroupHeader* header = renderGroupFrame(g, 10, false);
        // renderGroupFrame has just filled this slot, and m_numGroups still points to it until the
        // group is finished.
        QVBoxLayout* body = m_groupLayouts.at(m_numGroups);
        if (isPlain(g->type())) {
            renderParamGroup(g, body, header);
        } else if (g->type() == kTabGroup) {
            renderParamTabGroup(g, body, header);
            m_numTabGroups += 1;
        } else {
            // Another type keeps its header and empty body; the next group
            // takes over the same slot.
            continue;
        }
        // Sets the starting state only; later changes come through the header's expanded signal.
        m_groupFrames.at(m_numGroups)->setVisible(g->expanded());
        m_numGroups += 1;
    }

    if (n > 0) {
        TParamGroup* common = qobject_cast<TParamGroup*>(tfx->paramPtr(0));
        if (common && common->type() == kCommon) {
            renderGroupFrame(common, 2, true);
            renderParamMaskGroup(common, m_groupLayouts.at(m_numGroups));
            // The mask tools start folded whatever the group's expanded flag says.
            m_groupFrames.at(m_numGroups)->setVisible(false);
            m_numGroups += 1;
        }
    }
}

// Creates the header and body at slot m_numGroups but leaves the counter alone; the caller raises
// it once the body is filled. Both widgets are also children of the panel, so Qt frees them with
// it.
KvGroupHeader* KvEffectUiWidget::renderGroupFrame(TParamGroup* g, int bottomMargin, bool common)
{
    KvGroupHeader* header = new KvGroupHeader(g, this);
    header->setToolTip(g->desc());
    header->setWhatsThis(g->desc());
    putAt(m_groupHeaders, m_numGroups, header);

    QFrame* frame = new QFrame(this);
    frame->setFrameShape(QFrame::NoFrame);
    QVBoxLayout* layout = new QVBoxLayout(frame);
    if (common)
        layout->setContentsMargins(5, 0, 5, bottomMargin);
    else
        layout->setContentsMargins(5, 5, 5, bottomMargin);
    layout->setSpacing(1);
    putAt(m_groupFrames, m_numGroups, frame);
    putAt(m_groupLayouts, m_numGroups, layout);

    m_mainLayout_p->addWidget(header);
    m_mainLayout_p->addWidget(frame);

    // The header folds its body directly. The panel's own slot for the group's expandedChanged
    // only reports the change.
    connect(header, &KvGroupHeader::expanded, frame, &QWidget::setVisible);
    connect(g, &TParamGroup::expandedChanged, this, &KvEffectUiWidget::onGroupExpanded);
    connect(g, &TParamGroup::enableChanged, this, &KvEffectUiWidget::onGroupEnabled);
    connect(g, &TParamGroup::enableChanged, header, &KvGroupHeader::onGroupEnabled);
    // A preset of the common group is a brush preset and goes to the mask panel, whereas a preset
    // of another group enables that group and is reported to the window.
    if (common)
        connect(g, &TParamGroup::presetChanged, this, &KvEffectUiWidget::onBrushPresetChanged);
    else
        connect(g, &TParamGroup::presetChanged, this, &KvEffectUiWidget::onGroupPresetChanged);

    return header;
}

// Files the control under its parameter key for control() and setPreview100Enabled. A repeated key
// replaces the earlier control in the map, while the count still goes up.
void KvEffectUiWidget::numberParam(const QString& key, QWidget* control)
{
    m_numParams += 1;
    m_controls[key] = control;
}

// The cast is unchecked, so param must already be known to be a TParamFloat; renderParamGroup
// tests it before the call.
void KvEffectUiWidget::addFloatSlider(TParamGroup* owner, QVBoxLayout* layout, QObject* param)
{
    TParamFloat* p = static_cast<TParamFloat*>(param);
    qDebug() << "KvEffectUiWidget::renderParamGroup - float param: " << p->key();
    KvSlider* s = new KvSlider(this, p->name(), p->key(), p->vmin(), p->vmax(), p->value(), QStringLiteral("%5.2f"),
                               true, p->type(), 1);
    s->setToolTip(p->desc());
    // onSliderMoved reads this to switch the right group on when the user drags.
    s->m_group_p = owner;
    layout->addWidget(s);
    // Placed before the connections, so setting the starting position writes nothing back to the
    // parameter and reports nothing to the window.
    s->updateSlider(p->value());
    // KvSlider has a float and an int signal of this name, and qOverload picks the one that
    // matches the parameter's setter.
    connect(s, qOverload<float>(&KvSlider::valueChanged), p, &TParamFloat::setValue);
    connect(s, &KvSlider::sliderChanged, this, &KvEffectUiWidget::onSliderChanged);
    connect(s, &KvSlider::sliderMoved, this, &KvEffectUiWidget::onSliderMoved);
    // Brings changes made on the parameter itself, such as a reset or a loaded preset, back to the
    // slider.
    connect(p, &TParamFloat::valueChanged, s, &KvSlider::updateSlider);
    putAt(m_sliders, m_numSliders, s);
    m_numSliders += 1;
    numberParam(p->key(), s);
}

// The slider works in floats, so limits and value are converted on the way in, and the int signal
// carries whole numbers back. A float holds integers exactly only up to 16777216.
void KvEffectUiWidget::addIntSlider(TParamGroup* owner, QVBoxLayout* layout, QObject* param)
{
    TParamInt* p = static_cast<TParamInt*>(param);
    KvSlider* s = new KvSlider(this, p->name(), p->key(), static_cast<float>(p->vmin()),
                               static_cast<float>(p->vmax()), static_cast<float>(p->value()),
                               QStringLiteral("%3.0f"), true, p->type(), 1);
    s->setToolTip(p->desc());
    s->m_group_p = owner;
    layout->addWidget(s);
    s->updateSlider(static_cast<float>(p->value()));
    connect(s, qOverload<int>(&KvSlider::valueChanged), p, &TParamInt::setValue);
    connect(s, &KvSlider::sliderChanged, this, &KvEffectUiWidget::onSliderChanged);
    connect(s, &KvSlider::sliderMoved, this, &KvEffectUiWidget::onSliderMoved);
    putAt(m_sliders, m_numSliders, s);
    m_numSliders += 1;
    numberParam(p->key(), s);
}

void KvEffectUiWidget::addCheckBox(QVBoxLayout* layout, QObject* param)
{
    TParamBool* p = static_cast<TParamBool*>(param);
    QCheckBox* box = new QCheckBox(p->name(), this);
    box->setChecked(p->value());
    layout->addWidget(box);
    putAt(m_checkBoxes, m_numCheckBoxes, box);
    m_numCheckBoxes += 1;
    // clicked fires for user clicks but not for setChecked, so setting the box from code does not
    // write to the parameter.
    connect(box, &QCheckBox::clicked, p, &TParamBool::setValue);
    numberParam(p->key(), box);
}

// Fills one body or one tab page with controls in parameter order. A group nested inside is not
// drawn, only logged.
void KvEffectUiWidget::renderParamGroup(TParamGroup* g, QVBoxLayout* layout, KvGroupHeader* header)
{
    if (g->type() == kPreview100) {
        QLabel* icon = new QLabel(this);
        icon->setFixedSize(16, 16);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(QPixmap(QStringLiteral(":/resources/warning.png")));
        QLabel* text = new QLabel(tr("Preview must be greater than 50% !"), this);
        QFont font = text->font();
        font.setPointSize(9);
        text->setFont(font);
        QHBoxLayout* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(icon);
        row->addWidget(text);
        row->addStretch();
        layout->addLayout(row);
        putAt(m_preview100Icons, m_numPreview100Rows, icon);
        putAt(m_preview100Texts, m_numPreview100Rows, text);
        m_numPreview100Rows += 1;
    }

    // For a tab page the header belongs to the enclosing tab group, so moving a slider on the page
    // enables the whole tab group and not just the page.
    TParamGroup* owner = header ? header->group() : g;
    // Counts with numParams but reads the QObject child list, so that list must hold at least as
    // many entries, in the same order.
    for (int i = 0; i < g->numParams(); ++i) {
        QObject* child = g->children().at(i);
        if (qobject_cast<TParamFloat*>(child)) {
            addFloatSlider(owner, layout, child);
        } else if (qobject_cast<TParamInt*>(child)) {
            addIntSlider(owner, layout, child);
        } else if (qobject_cast<TParamBool*>(child)) {
            addCheckBox(layout, child);
        } else {
            qDebug() << "KvEffectUiWidget::renderParamGroup - unsupported Parameters!";
        }
    }
}

void KvEffectUiWidget::renderParamTabGroup(TParamGroup* tg, QVBoxLayout* layout, KvGroupHeader* header)
{
    QStackedWidget* stack = new QStackedWidget(this);
    stack->setStyleSheet(QStringLiteral("background-color: rgb(68,73,77);"));
    putAt(m_tabStacks, m_numTabGroups, stack);
    QButtonGroup* buttons = new QButtonGroup(this);
    putAt(m_tabButtonGroups, m_numTabGroups, buttons);
    // Works because each button's id equals the index of its page in the stack.
    connect(buttons, &QButtonGroup::idClicked, stack, &QStackedWidget::setCurrentIndex);

    QHBoxLayout* tabRow = new QHBoxLayout();
    tabRow->setContentsMargins(40, 0, 0, 20);
    tabRow->setSpacing(0);
    tabRow->addStretch();

    const QString tabStyle = readStyleSheet(QStringLiteral(":/qss/huelumsat.qss"));
    // m_numTabButtons runs on across all tab groups, so the start of this group has to be
    // remembered. After a first group with three pages, the next one starts at 3, although the id
    // of its first button is again 0.
    const int firstButton = m_numTabButtons;
    for (int j = 0; j < tg->numParams(); ++j) {
        TParamGroup* page = qobject_cast<TParamGroup*>(tg->children().at(j));
        if (!page) {
            qDebug() << "KvEffectUiWidget::renderParamTabGroup - " << tg->name() << ", " << tg->numParams();
            continue;
        }
        QPushButton* button = new QPushButton(page->name().toUpper(), this);
        button->setCheckable(true);
        button->setFixedSize(50, 21);
        button->setStyleSheet(tabStyle);
        tabRow->addWidget(button);
        // The button's id is its page's index, also when an entry was skipped.
        buttons->addButton(button, stack->count());
        putAt(m_tabButtons, m_numTabButtons, button);

        QWidget* pageWidget = new QWidget(stack);
        QVBoxLayout* pageLayout = new QVBoxLayout(pageWidget);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(0);
        // Passes on the tab group's header, which makes the tab group the owner of the page's
        // sliders.
        renderParamGroup(page, pageLayout, header);
        pageLayout->addStretch();
        stack->addWidget(pageWidget);
        m_numTabButtons += 1;
    }

    if (m_numTabButtons == 0) {
        qDebug() << "KvEffectUiWidget::renderParamTabGroup - " << tg->name() << ", " << 0;
        // The row has not been added to a parent layout yet, so nothing else would free it.
        delete tabRow;
        return;
    }
    tabRow->addStretch();
    layout->addLayout(tabRow);
    layout->addWidget(stack, 1);
    // Page and button are set separately, since checking a button from code emits no idClicked and
    // would not switch the stack.
    stack->setCurrentIndex(0);
    if (firstButton < m_numTabButtons)
        m_tabButtons.at(firstButton)->setChecked(true);
}

void KvEffectUiWidget::renderParamMaskGroup(TParamGroup* group, QVBoxLayout* layout)
{
    m_maskWidget_p = new KvEffectMaskWidget(m_tfx_p, group, m_imageWidth, m_imageHeight, m_previewSize, this);
    layout->addWidget(m_maskWidget_p);
}

// sender() is only set while a slot runs in answer to a signal. A direct call of one of these
// slots gets null here, and the slots then do nothing.
TParamGroup* KvEffectUiWidget::senderGroup() const
{
    return qobject_cast<TParamGroup*>(sender());
}

void KvEffectUiWidget::onSliderMoved(KvSlider* s)
{
    // Moving a slider of a disabled group switches the group on first, so the window finds it
    // enabled when sliderMoved arrives.
    if (s->m_group_p && !s->m_group_p->enabled())
        s->m_group_p->setEnable(true);
    emit sliderMoved(this, s);
}

void KvEffectUiWidget::onSliderChanged(KvSlider* s)
{
    emit sliderChanged(this, s);
}

// Silent while updateParams runs, so loading stored flags is not reported as if the user had
// switched the groups.
void KvEffectUiWidget::onGroupEnabled(bool on)
{
    TParamGroup* g = senderGroup();
    if (!m_updating && g)
        emit groupEnabled(m_tfx_p, g->key(), on);
}

void KvEffectUiWidget::onGroupExpanded(bool on)
{
    // The group is reported by its type here, by its key in groupEnabled and by its name in
    // groupPresetChanged, so receivers cannot treat the three strings alike.
    if (TParamGroup* g = senderGroup())
        emit groupExpanded(m_tfx_p, g->type(), on);
}

void KvEffectUiWidget::onGroupPresetChanged(int)
{
    TParamGroup* g = senderGroup();
    if (!g)
        return;
    // Enabled before the signal goes out, so a receiver already sees the group switched on.
    if (!g->enabled())
        g->setEnable(true);
    emit groupPresetChanged(m_tfx_p, g->name());
}

void KvEffectUiWidget::onBrushPresetChanged(int i)
{
    qDebug() << "Brush Preset changed: " << i;
    if (m_maskWidget_p)
        m_maskWidget_p->applyPreset(i);
}

void KvEffectUiWidget::onOpacityChanged(float v)
{
    qDebug() << "KvEffectUiWidget opacityChanged, opacity = " << v;
    if (TParamFloat* opacity = qobject_cast<TParamFloat*>(m_tfx_p->paramPtr(QStringLiteral("Opacity"))))
        opacity->setValue(v);
    emit opacityChanged(m_tfx_p);
}

void KvEffectUiWidget::onZoomChanged(double zoom)
{
    // The margin below 1 lets a zoom that rounding has left slightly short, such as 0.99995, still
    // count as full size.
    if (m_numPreview100Rows > 0)
        setPreview100Enabled(zoom > 0.9999);
    if (m_maskWidget_p)
        m_maskWidget_p->onZoomChanged(zoom);
}

void KvEffectUiWidget::setPreview100Enabled(bool on)
{
    const int n = m_tfx_p->numParams();
    for (int i = 1; i < n; ++i) {
        TParamGroup* g = qobject_cast<TParamGroup*>(m_tfx_p->paramPtr(i));
        if (!g || g->type() != kPreview100)
            continue;
        // Controls were filed under the parameter's key, so objectName must equal that key for the
        // lookup to succeed. A miss returns null and is passed over.
        for (QObject* child : g->children()) {
            if (QWidget* c = m_controls.value(child->objectName()))
                c->setEnabled(on);
        }
    }
    // The warnings show exactly when the controls are disabled.
    for (QLabel* icon : m_preview100Icons)
        icon->setVisible(!on);
    for (QLabel* text : m_preview100Texts)
        text->setVisible(!on);
}

// Sorts groups by the same types as renderParams, so a new group type has to be added in both
// places. A tab group contributes its pages and not itself, as the parameters sit in the pages.
QList<TParamGroup*> KvEffectUiWidget::adjustableGroups() const
{
    QList<TParamGroup*> groups;
    const int n = m_tfx_p->numParams();
    for (int i = 1; i < n; ++i) {
        TParamGroup* g = qobject_cast<TParamGroup*>(m_tfx_p->paramPtr(i));
        if (!g)
            continue;
        if (isPlain(g->type())) {
            groups.append(g);
        } else if (g->type() == kTabGroup) {
            for (QObject* child : g->children()) {
                if (TParamGroup* page = qobject_cast<TParamGroup*>(child))
                    groups.append(page);
            }
        }
    }
    return groups;
}

// Emits no paramsChanged itself; doResetAll adds that signal once, after everything is back at its
// defaults.
void KvEffectUiWidget::resetAllParams()
{
    for (TParamGroup* g : adjustableGroups()) {
        for (QObject* child : g->children()) {
            if (TParam* p = qobject_cast<TParam*>(child))
                p->reset();
        }
    }
    // The list above leaves out entry 0, so the mask has to be reset separately.
    if (m_maskWidget_p)
        m_maskWidget_p->reset();
}

void KvEffectUiWidget::doResetAll()
{
    resetAllParams();
    emit paramsChanged(this);
}

// Applies stored flags first and then values, each looked up by key. Unknown keys are skipped, so
// a record holding more keys than the effect has can still be applied. No paramsChanged follows,
// which leaves any reprocessing to the caller.
void KvEffectUiWidget::updateParams(const QMap<QString, bool>& groupFlags, const QMap<QString, float>& values, bool)
{
    // Mutes groupEnabled through onGroupEnabled. It must be cleared again at the end, or later
    // switches by the user would go unreported.
    m_updating = true;
    for (auto it = groupFlags.constBegin(); it != groupFlags.constEnd(); ++it) {
        TParam* p = m_tfx_p->paramPtr(it.key());
        if (!p)
            continue;
        if (TParamGroup* g = qobject_cast<TParamGroup*>(p))
            g->setEnable(it.value());
        else
            qDebug() << "KvEffectUiWidget::updateParams - failed to cast to TParam!";
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        TParam* p = m_tfx_p->paramPtr(it.key());
        // A non-finite value counts as out of range: skipped.
        if (!p || !std::isfinite(it.value()) || !setFromFloat(p, it.value()))
            qDebug() << "KvEffectUiWidget::updateParams - failed to cast to TParam!";
    }
    m_updating = false;
}

void KvEffectUiWidget::doRandomParams()
{
    std::srand(static_cast<unsigned>(QDateTime::currentDateTime().time().msec()));
    for (TParamGroup* g : adjustableGroups()) {
        for (QObject* child : g->children()) {
            double r = std::rand() / 2147483647.0;
            // Moves the lower half below zero: 0.25 becomes -0.75, while 0.75 stays as it is.
            if (r < 0.5)
                r = r - 1.0;
            const float v = static_cast<float>(std::trunc(r * 100.0 + 0.5) / 100.0);
            if (TParam* p = qobject_cast<TParam*>(child))
                setFromFloat(p, v);
        }
    }
    // Sent once after all the values are set, so the window can react to the whole set together.
    emit paramsChanged(this);
}

// Adds the row to the layout the caller gives, not to the panel's own. The buttons still act on
// this panel's effect, while tfx only decides whether the random button appears.
void KvEffectUiWidget::renderButtons(TFx* tfx, QVBoxLayout* layout)
{
    const QString style = readStyleSheet(QStringLiteral(":/qss/toolbutton.qss"));
    QHBoxLayout* row = new QHBoxLayout();
    row->setContentsMargins(5, 3, 5, 3);

    QFont font11 = font();
    font11.setPointSize(11);
    m_resetAllButton_p = new QPushButton(tr("Reset All"), this);
    m_resetAllButton_p->setFont(font11);
    m_resetAllButton_p->setFixedSize(20, 20);
    m_resetAllButton_p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_resetAllButton_p->installEventFilter(this);
    m_resetAllButton_p->setToolTip(tr("(Ctrl-Alt-R) Reset all parameters to their default values."));
    m_resetAllButton_p->setShortcut(QKeySequence(tr("Ctrl+Alt+R")));
    m_resetAllButton_p->setIcon(QIcon(QStringLiteral(":/resources/reset_button.png")));
    m_resetAllButton_p->setStyleSheet(style);
    connect(m_resetAllButton_p, &QPushButton::clicked, this, &KvEffectUiWidget::doResetAll);
    row->addWidget(m_resetAllButton_p, 1);

    // A property that was never set yields an invalid QVariant, which converts to false, so the
    // random button is opt-in.
    if (tfx && tfx->property("hasLucky").toBool()) {
        m_luckyButton_p = new QPushButton(tr("I Feel Lucky!"), this);
        m_luckyButton_p->setFont(font11);
        m_luckyButton_p->setFixedHeight(25);
        m_luckyButton_p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_luckyButton_p->installEventFilter(this);
        m_luckyButton_p->setToolTip(tr("Apply randomly generated parameters to the image."));
        m_luckyButton_p->setIcon(QIcon(QStringLiteral(":/resources/tumbling_dice.png")));
        m_luckyButton_p->setStyleSheet(style);
        connect(m_luckyButton_p, &QPushButton::clicked, this, &KvEffectUiWidget::doRandomParams);
        row->addWidget(m_luckyButton_p, 1);
    }
    layout->addLayout(row);
}

void KvEffectUiWidget::syncAllParams()
{
    // Walks the disabled groups and changes nothing.
    for (TParamGroup* g : adjustableGroups()) {
        if (g->enabled())
            continue;
        for (QObject* child : g->children())
            (void)child;
    }
}

void KvEffectUiWidget::setupConnections() {}

// Empty because each control is connected at the point where it is created.
void KvEffectUiWidget::clickEffectMaskGroup()
{
    if (m_numGroups <= 0)
        return;
    // sendEvent delivers at once and does not take ownership, so an event on the stack is enough;
    // postEvent would need one from the heap.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The common group is drawn last, so its header sits at the last used slot. If the effect has
    // none, the press goes to the last group drawn in the loop.
    QCoreApplication::sendEvent(m_groupHeaders.at(m_numGroups - 1), &press);
}
