/*
 * Builds the mask panel of one effect and turns its buttons, sliders and mouse positions into
 * calls on the effect's "Mask" parameter. Three stacked pages hold the drawing tools, the colour
 * range and the smart feather; the last two work as previews that end with OK or CANCEL through
 * returnToTools. After a mask operation the panel emits maskChanged, and when the parameter
 * reports drawChanged it sends out a reduced mask picture. Snapshots of the mask are taken at the
 * end of an operation, in some cases only at the next drawChanged, by way of m_snapshotPending.
 * Without a mask parameter the controls still work and emit, but draw nothing.
 */
#include "app/view/KvEffectMaskWidget.h"

#include "app/view/KvSlider.h"
#include "app/view/controlsResources.h"
#include "engine/TFx.h"
#include "engine/TParamDrawMask.h"
#include "engine/TParamFloat.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Cursor pictures beyond this side are not drawn larger: a brush at a high
// zoom would otherwise ask for a pixmap of many megabytes.
const int kMaxCursorSide = 1024;

QFont fontPlusOne()
{
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() + 1.0);
    return f;
}

QFont fontMinusOne()
{
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() - 1.0);
    return f;
}

QLabel* dividerLabel(QWidget* parent, const QString& path, int w, int h)
{
    QLabel* label = new QLabel(parent);
    label->setPixmap(QIcon(path).pixmap(w, h));
    return label;
}

QHBoxLayout* dividerRow(QWidget* parent)
{
    QHBoxLayout* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(25);
    row->addWidget(dividerLabel(parent, QStringLiteral(":images/horizontal-divider.png"), 290, 2));
    row->addSpacing(10);
    return row;
}

} // namespace

// Draws a brush outline into a pixmap that must be size + 2 on each side. Example for size 100 and
// crossSize 10: the centre c is 51 and the cross runs from a = 47 to b = 55, four pixels to each
// side. The result is 0 in each case.
int createBrushCursorPixmap(QPixmap* pixmap, int size, int crossSize, int inner, const QColor& colour)
{
    const int c = size / 2 + 1;
    const int a = c - crossSize / 2 + 1;
    const int b = size - a + 2;
    pixmap->fill(Qt::transparent);
    QPainter painter(pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Halving first makes the diameter even, so the circle stays centred on c: an inner of 31
    // gives a square of 30.
    const QRect innerSquare(c - inner / 2, c - inner / 2, 2 * (inner / 2), 2 * (inner / 2));
    // A white line three wide under a black one of width one keeps the cross and the inner circle
    // visible on dark and light pictures.
    const QColor crossColours[2] = {Qt::white, Qt::black};
    const int widths[2] = {3, 1};
    for (int k = 0; k < 2; ++k) {
        painter.setPen(QPen(crossColours[k], widths[k], Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        painter.drawLine(a, c, b, c);
        painter.drawLine(c, a, c, b);
        if (inner >= 11)
            painter.drawEllipse(innerSquare);
    }
    painter.setPen(QPen(colour, 1, Qt::DotLine, Qt::RoundCap, Qt::BevelJoin));
    // Under 11 pixels a ring would run into the cross, so only the cross is left. For size 100 the
    // radius is 49 and the ring fills 2 to 100 in the 102-pixel pixmap.
    if (size >= 11) {
        const int r = size / 2 - 1;
        painter.drawEllipse(QRect(c - r, c - r, 2 * r, 2 * r));
    }
    return 0;
}

KvEffectMaskWidget::KvEffectMaskWidget(TFx* tfx, TParamGroup*, int imageWidth, int imageHeight, int feedbackWidth,
                                       QWidget* parent)
    : QWidget(parent), m_maskMode(1), m_tfx_p(tfx), m_drawMask_p(nullptr), m_imageWidth(imageWidth),
      m_imageHeight(imageHeight), m_feedbackWidth(feedbackWidth), m_maskToolId(0), m_smartBrush(true),
      m_pickerBrush(false), m_newPoint(false), m_snapshotPending(false), m_brushId(-1), m_zoom(1.0)
{
    // Must come before setupUI, which reads icons and style sheets from the resources.
    initControlsResources();
    // Feedback picture of F x 3F/4 less a border; small or degenerate sizes
    // fall back to full resolution.
    const int f = m_feedbackWidth;
    const int dw = f - 2;
    const int dh = (3 * f) / 4 - 2;
    int dec = 1;
    // Example: a feedback width of 300 gives 298 x 223. A 6000 x 4000 photo yields 6000 / 298 = 20
    // and 4000 / 223 = 17, and the smaller one wins, so the reduced picture is not smaller than
    // the frame on either side. The cap is 32.
    if (dw > 0 && dh > 0)
        dec = std::min(std::min(m_imageWidth / dw, m_imageHeight / dh), 32);
    // A photo smaller than the frame divides to 0, which is no usable step.
    if (dec <= 0)
        dec = 1;
    m_feedbackRoi = TRoi(m_imageWidth, m_imageHeight, 0, 0, dec);

    // Null when there is no effect, no such parameter or one of another type. The later uses test
    // for this, so keep the test in new code.
    m_drawMask_p = qobject_cast<TParamDrawMask*>(tfx ? tfx->paramPtr(QStringLiteral("Mask")) : nullptr);
    m_maskMode = 1;
    setupUI();
    setupConnections();
    // The middle of the picture serves as colour range centre until setVignetteCenter brings a
    // clicked one.
    m_vignetteCenter = QPoint(m_imageWidth / 2, m_imageHeight / 2);

    // The order is strength, size, hardness, as saveBrushPreset writes it. Slots 0 and 1 belong to
    // the buttons A and B; slot 2 has no button in the group.
    m_brushSlots[0] = {1.0, 0.25, 0.3};
    m_brushSlots[1] = {0.5, 0.25, 0.75};
    m_brushSlots[2] = {1.0, 0.25, 1.0};
    // With -1 no brush is current. The first click on A is therefore not dismissed as a repeat,
    // and the sliders' start values are not saved over a slot.
    m_brushId = -1;
    const BrushRecord presets[13] = {{0.5, 0.25, 0.75}, {0, 0.1, 0.25}, {0, 0.1, 0.25}, {0, 0.1, 0.75},
                                     {0, 0.1, 0.75},    {0, 0.3, 0.25}, {0, 0.3, 0.25}, {0, 0.3, 0.75},
                                     {0, 0.3, 0.75},    {0, 0.6, 0.25}, {0, 0.6, 0.25}, {0, 0.6, 0.75},
                                     {0, 0.6, 0.75}};
    // Thirteen records are given for sixteen places; 13, 14 and 15 repeat the first, so each index
    // that applyPreset accepts has a value.
    for (int i = 0; i < 16; ++i)
        m_brushPresets[i] = presets[i < 13 ? i : 0];
    // Without a focus policy the widget would not take the keyboard on a click, and keyPressEvent
    // would miss the slash key.
    setFocusPolicy(Qt::ClickFocus);
}

KvSlider* KvEffectMaskWidget::makeSlider(const QString& label, const QString& key, float vmin, float vmax, float value,
                                         const QString& colorKey, int layout, const QString& tip)
{
    KvSlider* s = new KvSlider(this, label, key, vmin, vmax, value, QStringLiteral("%5.2f"), true, colorKey, layout);
    s->setToolTip(tip);
    return s;
}

QPushButton* KvEffectMaskWidget::makeButton(const QString& tip, const QSize& size, const QString& style)
{
    QPushButton* b = new QPushButton(this);
    b->setToolTip(tip);
    b->setFixedSize(size);
    b->setStyleSheet(style);
    return b;
}

void KvEffectMaskWidget::setupUI()
{
    m_pageStack_p = new QStackedWidget(this);
    // The page order is fixed: getMaskToolId and the page switches use 0 for the tools, 1 for the
    // colour range and 2 for the feather.
    m_pageStack_p->addWidget(buildToolsPage());
    m_pageStack_p->addWidget(buildColorRangePage());
    m_pageStack_p->addWidget(buildFeatherPage());
    m_pageStack_p->setCurrentIndex(0);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 13, 0);
    layout->setSpacing(1);
    layout->setAlignment(Qt::AlignCenter);
    layout->addSpacing(8);
    layout->addSpacing(10);
    layout->addWidget(m_pageStack_p, 1);
    layout->addSpacing(8);
}

QWidget* KvEffectMaskWidget::buildToolsPage()
{
    const QString toolStyle = readStyleSheet(QStringLiteral(":/qss/toolbutton.qss"));
    const QString maskStyle = readStyleSheet(QStringLiteral(":/qss/maskbutton.qss"));
    const QString skinnyStyle = readStyleSheet(QStringLiteral(":/qss/skinnybutton.qss"));
    const QSize small(20, 20);
    const QSize icon15(15, 15);

    // Keep and Hide stand in no button group. Their click handlers set both checked states, so the
    // pair stays exclusive only through them. Hide starts checked to match m_maskMode 1.
    m_keepButton_p = makeButton(tr("Keep Mode"), QSize(74, 21), readStyleSheet(QStringLiteral(":/qss/masksplitleftbutton.qss")));
    m_keepButton_p->setCheckable(true);
    m_keepButton_p->setChecked(false);
    m_hideButton_p = makeButton(tr("Hide Mode"), QSize(74, 21), readStyleSheet(QStringLiteral(":/qss/masksplitrightbutton.qss")));
    m_hideButton_p->setCheckable(true);
    m_hideButton_p->setChecked(true);

    m_undoButton_p = makeButton(tr("Undo the last mask operation."), small, toolStyle);
    m_undoButton_p->setIcon(QIcon(QStringLiteral(":/images/icons/187Icons/BWIcons187_0000s_0027_ic_action_goleft.png")));
    m_undoButton_p->setIconSize(icon15);
    m_redoButton_p = makeButton(tr("Redo the last mask undo."), small, toolStyle);
    m_redoButton_p->setIcon(QIcon(QStringLiteral(":/images/icons/187Icons/BWIcons187_0000s_0026_ic_action_goright.png")));
    m_redoButton_p->setIconSize(icon15);
    m_invertButton_p = makeButton(tr("Invert the mask."), small, toolStyle);
    m_invertButton_p->setIcon(QIcon(QStringLiteral(":/images/invert.png")));
    m_invertButton_p->setIconSize(icon15);
    m_resetButton_p = makeButton(tr("Reset the mask."), small, QStringLiteral("QToolTip{ color: rgb(40,40,40);}"));
    m_resetButton_p->setIcon(QIcon(QStringLiteral(":/resources/reset_button.png")));
    m_resetButton_p->setIconSize(icon15);

    m_brushToolButton_p = makeButton(tr("Brush tool"), QSize(32, 32), maskStyle);
    m_brushToolButton_p->setIcon(QIcon(QStringLiteral(":/images/brush.png")));
    m_brushToolButton_p->setIconSize(QSize(24, 24));
    m_brushToolButton_p->setCheckable(true);
    m_brushToolButton_p->setChecked(true);
    m_gradientToolButton_p = makeButton(tr("Create a gradient mask"), QSize(32, 32), maskStyle);
    m_gradientToolButton_p->setIcon(QIcon(QStringLiteral(":/images/gradient.png")));
    m_gradientToolButton_p->setIconSize(QSize(24, 24));
    m_gradientToolButton_p->setCheckable(true);
    // The ids 0 and 1 have two uses: they are the page numbers in m_toolStack_p and the tool ids
    // sent with maskToolEnabled.
    m_toolGroup_p = new QButtonGroup(this);
    m_toolGroup_p->setExclusive(true);
    m_toolGroup_p->addButton(m_brushToolButton_p, 0);
    m_toolGroup_p->addButton(m_gradientToolButton_p, 1);

    m_colorRangeButton_p = makeButton(tr("Select a specified color within an image (by clicking on the desired \n"
                                         "color) and create a mask based upon that color."),
                                      QSize(96, 22), skinnyStyle);
    m_colorRangeButton_p->setText(tr("COLOR RANGE"));
    m_colorRangeButton_p->setFont(fontMinusOne());
    m_featherButton_p = makeButton(tr("The Smart Feather tool blurs the edges of the mask to create a softer \n"
                                      "transition between the masked and unmasked areas. "),
                                   QSize(96, 22), skinnyStyle);
    m_featherButton_p->setText(tr("SMART FEATHER"));
    m_featherButton_p->setFont(fontMinusOne());

    QFrame* page = new QFrame(this);
    QVBoxLayout* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);

    QHBoxLayout* top = new QHBoxLayout();
    top->setContentsMargins(25, 0, 15, 0);
    top->setSpacing(0);
    top->addSpacing(4);
    top->addWidget(m_keepButton_p);
    top->addWidget(m_hideButton_p);
    top->addStretch();
    top->addWidget(m_undoButton_p);
    top->addSpacing(6);
    top->addWidget(m_redoButton_p);
    top->addSpacing(6);
    top->addWidget(m_invertButton_p);
    top->addSpacing(6);
    top->addWidget(m_resetButton_p);
    column->addLayout(top);
    column->addSpacing(6);
    column->addLayout(dividerRow(page));
    column->addSpacing(8);

    m_toolStack_p = new QStackedWidget(page);
    // Brush options first, gradient second, to agree with the ids in m_toolGroup_p.
    m_toolStack_p->addWidget(buildBrushOptions());
    m_toolStack_p->addWidget(buildGradientOptions());
    m_toolStack_p->setCurrentIndex(0);

    QVBoxLayout* tools = new QVBoxLayout();
    tools->setContentsMargins(9, 0, 5, 0);
    tools->addWidget(m_brushToolButton_p);
    tools->addSpacing(8);
    tools->addWidget(m_gradientToolButton_p);
    tools->addStretch();
    QHBoxLayout* toolRow = new QHBoxLayout();
    toolRow->setContentsMargins(15, 0, 5, 0);
    toolRow->addLayout(tools);
    toolRow->addSpacing(5);
    toolRow->addWidget(dividerLabel(page, QStringLiteral(":images/vertical-divider2.png"), 2, 140));
    toolRow->addSpacing(5);
    toolRow->addWidget(m_toolStack_p, 1);
    column->addLayout(toolRow);
    column->addSpacing(6);
    column->addLayout(dividerRow(page));

    QHBoxLayout* bottom = new QHBoxLayout();
    bottom->setContentsMargins(5, 10, 5, 5);
    bottom->addStretch();
    bottom->addWidget(m_colorRangeButton_p);
    bottom->addSpacing(10);
    bottom->addWidget(m_featherButton_p);
    bottom->addStretch();
    column->addLayout(bottom);
    return page;
}

QWidget* KvEffectMaskWidget::buildBrushOptions()
{
    const QString maskStyle = readStyleSheet(QStringLiteral(":/qss/maskbutton.qss"));
    QFrame* page = new QFrame(this);
    QVBoxLayout* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 5);
    column->setSpacing(2);
    column->setAlignment(Qt::AlignCenter);

    QLabel* brushLabel = new QLabel(tr("Brush: "), page);
    brushLabel->setFont(fontPlusOne());
    m_brushTypeCombo_p = new QComboBox(page);
    // onBrushTypeChanged tells the kinds apart by their position, so a new entry belongs at the
    // end or needs its case numbers changed.
    m_brushTypeCombo_p->addItems({QStringLiteral("Normal"), QStringLiteral("Edge Aware"), QStringLiteral("Color Aware")});
    // Agrees with the constructor's m_smartBrush true and m_pickerBrush false. No signal reaches
    // the panel yet, as the connections are made after the pages.
    m_brushTypeCombo_p->setCurrentIndex(1);
    m_colorPickerButton_p = makeButton(tr("Pick a color from preview image"), QSize(20, 20),
                                       readStyleSheet(QStringLiteral(":/qss/toolbutton.qss")));
    m_colorPickerButton_p->setIcon(QIcon(QStringLiteral(":/resources/color_picker.png")));
    m_colorPickerButton_p->setIconSize(QSize(15, 15));
    // Shown only for the colour-aware brush, by onBrushTypeChanged or onColorSelectionEnabled.
    m_colorPickerButton_p->hide();
    QHBoxLayout* typeRow = new QHBoxLayout();
    typeRow->setContentsMargins(26, 0, 0, 0);
    typeRow->setSpacing(0);
    typeRow->addWidget(brushLabel);
    typeRow->addSpacing(7);
    typeRow->addWidget(m_brushTypeCombo_p);
    typeRow->addStretch();
    typeRow->addWidget(m_colorPickerButton_p);
    typeRow->addSpacing(10);
    column->addLayout(typeRow);
    column->addSpacing(4);
    column->addSpacing(1);

    const QString bw = QStringLiteral("SLIDER_BW");
    m_brushSizeSlider_p = makeSlider(tr("Brush Size"), QString(), 0, 1, 0.25f, bw, 2, tr("Controls the size of the brush."));
    m_brushSizeSlider_p->updateSlider(0.25f);
    // Strength starts at 0 and gets a useful value when a brush slot is loaded, for which
    // setDefaultBrush is the usual start.
    m_strengthSlider_p = makeSlider(tr("Strength"), QString(), 0, 1, 0, bw, 2,
                                    tr("Controls the strength of the brush value being applied. At 1, the\n"
                                       "strength is 100% and will apply at the strongest value of the \n"
                                       "brush....at lower values it will only apply a percentage of the \n"
                                       "strength each time."));
    m_hardnessSlider_p = makeSlider(tr("Hardness"), QString(), 0, 1, 0.3f, bw, 2,
                                    tr("Controls the edge hardness of the brush. A value of 0 is 100% soft, \n"
                                       "while a value of 1.00 is 100% hard."));
    m_hardnessSlider_p->updateSlider(0.3f);
    KvSlider::alignLabels({m_brushSizeSlider_p, m_strengthSlider_p, m_hardnessSlider_p});
    column->addWidget(m_strengthSlider_p);
    column->addWidget(m_brushSizeSlider_p);
    column->addWidget(m_hardnessSlider_p);
    column->addSpacing(5);

    QLabel* presetLabel = new QLabel(tr("Preset"), page);
    presetLabel->setFont(fontPlusOne());
    m_brushAButton_p = makeButton(QString(), QSize(20, 20), maskStyle);
    m_brushAButton_p->setText(QStringLiteral("A"));
    m_brushAButton_p->setFlat(true);
    m_brushAButton_p->setCheckable(true);
    // Only the button's look: slot A is not loaded by this, since m_brushId is still -1.
    m_brushAButton_p->setChecked(true);
    m_brushBButton_p = makeButton(QString(), QSize(20, 20), maskStyle);
    m_brushBButton_p->setText(QStringLiteral("B"));
    m_brushBButton_p->setFlat(true);
    m_brushBButton_p->setCheckable(true);
    m_brushGroup_p = new QButtonGroup(this);
    m_brushGroup_p->setExclusive(true);
    m_brushGroup_p->addButton(m_brushAButton_p, 0);
    m_brushGroup_p->addButton(m_brushBButton_p, 1);
    QHBoxLayout* brushRow = new QHBoxLayout();
    brushRow->setContentsMargins(29, 0, 0, 0);
    brushRow->addWidget(presetLabel);
    brushRow->addSpacing(7);
    brushRow->addWidget(m_brushAButton_p);
    brushRow->addSpacing(4);
    brushRow->addWidget(m_brushBButton_p);
    brushRow->addStretch();
    column->addLayout(brushRow);
    column->addStretch();
    return page;
}

QWidget* KvEffectMaskWidget::buildGradientOptions()
{
    QFrame* page = new QFrame(this);
    QVBoxLayout* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(2);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(new QLabel(tr("Gradient Type:"), page), 0, Qt::AlignLeft);
    column->addSpacing(4);
    m_linearRadio_p = new QRadioButton(tr("Linear"), page);
    m_radialRadio_p = new QRadioButton(tr("Radial"), page);
    m_reflectedRadio_p = new QRadioButton(tr("Reflected"), page);
    m_gradientGroup_p = new QButtonGroup(this);
    m_gradientGroup_p->setExclusive(true);
    for (QRadioButton* r : {m_linearRadio_p, m_radialRadio_p, m_reflectedRadio_p}) {
        r->setStyleSheet(QStringLiteral("background-color: rgb(68,73,77);"));
        // No ids are given, so the group only keeps the choice exclusive; drawGradientMask asks
        // the radio buttons themselves.
        m_gradientGroup_p->addButton(r);
        column->addWidget(r, 0, Qt::AlignLeft);
    }
    m_linearRadio_p->setChecked(true);
    return page;
}

QWidget* KvEffectMaskWidget::buildColorRangePage()
{
    const QString bottomStyle = readStyleSheet(QStringLiteral(":/qss/bottombutton.qss"));
    const QString neutral = QStringLiteral("SLIDER_NEUTRAL");
    QFrame* page = new QFrame(this);
    QVBoxLayout* outer = new QVBoxLayout(page);
    QGroupBox* box = new QGroupBox(QStringLiteral(" ") + tr("COLOR RANGE") + QStringLiteral(" "), page);
    outer->addWidget(box);
    QVBoxLayout* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 5);
    column->setSpacing(2);
    column->setAlignment(Qt::AlignCenter);

    // Both sliders of this page end in onVignetteSliderChanged, which sends the two values
    // together.
    m_sizeSlider_p = makeSlider(tr("Size"), QStringLiteral("vignetteSize"), 0, 1, 0.5f, neutral, 1,
                                tr("Controls the size of the area effected by the Color Range selection."));
    m_sizeSlider_p->updateSlider(0.5f);
    m_sensitivitySlider_p =
        makeSlider(tr("Sensitivity"), QStringLiteral("vignetteFeather"), 0, 1, 0.05f, neutral, 1,
                   tr("Set a high Sensitivity value to restrict the color range to only the \n"
                      "selected color, a lower value to increase the range."));
    m_sensitivitySlider_p->updateSlider(0.6f);
    KvSlider::alignLabels({m_sizeSlider_p, m_sensitivitySlider_p});
    column->addWidget(m_sizeSlider_p);
    column->addWidget(m_sensitivitySlider_p);
    column->addSpacing(30);

    m_cancelCRButton_p = makeButton(tr("Cancel and return back to the drawing tools."), QSize(72, 22), bottomStyle);
    m_cancelCRButton_p->setText(tr("CANCEL"));
    m_cancelCRButton_p->setFont(fontMinusOne());
    m_okCRButton_p = makeButton(tr("Apply the feathering, return back to the drawing tools."), QSize(72, 22), bottomStyle);
    m_okCRButton_p->setText(tr("OK"));
    m_okCRButton_p->setFont(fontMinusOne());
    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 25, 0);
    buttons->addStretch();
    buttons->addWidget(m_cancelCRButton_p);
    buttons->addSpacing(10);
    buttons->addWidget(m_okCRButton_p);
    column->addLayout(buttons);
    return page;
}

QWidget* KvEffectMaskWidget::buildFeatherPage()
{
    const QString bottomStyle = readStyleSheet(QStringLiteral(":/qss/bottombutton.qss"));
    const QString neutral = QStringLiteral("SLIDER_NEUTRAL");
    QFrame* page = new QFrame(this);
    QVBoxLayout* outer = new QVBoxLayout(page);
    QGroupBox* box = new QGroupBox(QStringLiteral(" ") + tr("SMART FEATHER") + QStringLiteral(" "), page);
    outer->addWidget(box);
    QVBoxLayout* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 5, 25, 5);
    column->setSpacing(1);
    column->setAlignment(Qt::AlignCenter);

    // The four sliders of this page are read together by sendPostFilter. Mask Strength is the one
    // whose range reaches below zero, from -1 to 1.
    m_maskContrastSlider_p = makeSlider(tr("Mask Contrast"), QStringLiteral("MaskContrast"), 0, 1, 0, neutral, 2,
                                        tr("Determines the edge brightness of the mask."));
    m_maskContrastSlider_p->updateSlider(0);
    m_maskStrengthSlider_p =
        makeSlider(tr("Mask Strength"), QStringLiteral("MaskStrength"), -1, 1, 0, neutral, 2,
                   tr("Determines how hard your mask is applied to subject \n"
                      "edges in your image. The higher the parameter the \n"
                      "harder your edges will be. The lower the parameter, \n"
                      "the softer your edges will be."));
    m_maskStrengthSlider_p->updateSlider(0);
    m_featherRadiusSlider_p =
        makeSlider(tr("Feather Radius"), QStringLiteral("FeatherRadius"), 0, 1, 0, neutral, 2,
                   tr("Determines the size of the feathered edge. Use a small radius for \n"
                      "harder edges, and a large one for softer edges."));
    m_featherRadiusSlider_p->updateSlider(0);
    m_featherAwareSlider_p =
        makeSlider(tr("Feather Aware"), QStringLiteral("FeatherAware"), 0, 1, 1, neutral, 2,
                   tr("Controls how edge aware the feathered area is.  Higher values \n"
                      "increase awareness, which is good for precise yet natural \n"
                      "transitions.  Lower values indicate less awareness, allowing \n"
                      "for a more soft and blurred transition."));
    m_featherAwareSlider_p->updateSlider(0);
    KvSlider::alignLabels({m_maskContrastSlider_p, m_maskStrengthSlider_p, m_featherRadiusSlider_p, m_featherAwareSlider_p});
    column->addWidget(m_featherRadiusSlider_p);
    column->addWidget(m_featherAwareSlider_p);
    column->addWidget(m_maskContrastSlider_p);
    column->addWidget(m_maskStrengthSlider_p);
    column->addSpacing(10);

    m_cancelFeatherButton_p = makeButton(tr("Cancel and return back to the drawing tools."), QSize(72, 22), bottomStyle);
    m_cancelFeatherButton_p->setText(tr("CANCEL"));
    m_cancelFeatherButton_p->setFont(fontMinusOne());
    m_okFeatherButton_p = makeButton(tr("Apply the feathering, return back to the drawing tools."), QSize(72, 22),
                                     bottomStyle);
    m_okFeatherButton_p->setText(tr("OK"));
    m_okFeatherButton_p->setFont(fontMinusOne());
    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setContentsMargins(10, 0, 10, 0);
    buttons->setAlignment(Qt::AlignRight);
    buttons->addStretch();
    buttons->addWidget(m_cancelFeatherButton_p);
    buttons->addSpacing(10);
    buttons->addWidget(m_okFeatherButton_p);
    column->addLayout(buttons);
    return page;
}

void KvEffectMaskWidget::setupConnections()
{
    // Needs the finished pages, so it runs after setupUI. The updateSlider calls made while
    // building came before these connections and cannot start a mask operation.
    for (KvSlider* s : {m_brushSizeSlider_p, m_strengthSlider_p, m_hardnessSlider_p})
        connect(s, &KvSlider::sliderChanged, this, &KvEffectMaskWidget::onSliderChanged);
    connect(m_colorPickerButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onColorPickerClicked);
    // Size and hardness are also followed through sliderMoved, for the outline cursors. Strength
    // does not change the outline and is read when a dot is drawn.
    connect(m_brushSizeSlider_p, &KvSlider::sliderMoved, this, &KvEffectMaskWidget::onSliderMoved);
    connect(m_hardnessSlider_p, &KvSlider::sliderMoved, this, &KvEffectMaskWidget::onSliderMoved);
    connect(m_undoButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onUndoClicked);
    connect(m_redoButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onRedoClicked);
    connect(m_resetButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onResetClicked);
    connect(m_invertButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onInvertMaskClicked);
    connect(m_featherButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onFeatherBtnClicked);
    connect(m_colorRangeButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onColorRangeBtnClicked);
    // idClicked comes from a user's click or a call to click(), not from setChecked. The methods
    // that switch brushes from code therefore use click().
    connect(m_brushGroup_p, &QButtonGroup::idClicked, this, &KvEffectMaskWidget::onBrushButtonClicked);
    if (m_drawMask_p)
        connect(m_drawMask_p, &TParamDrawMask::drawChanged, this, &KvEffectMaskWidget::onDrawChanged);
    for (KvSlider* s : {m_maskContrastSlider_p, m_maskStrengthSlider_p, m_featherRadiusSlider_p, m_featherAwareSlider_p})
        connect(s, &KvSlider::sliderChanged, this, &KvEffectMaskWidget::onPostFilterSliderChanged);
    connect(m_toolGroup_p, &QButtonGroup::idClicked, this, &KvEffectMaskWidget::onMaskToolBtnClicked);
    connect(m_sizeSlider_p, &KvSlider::sliderChanged, this, &KvEffectMaskWidget::onVignetteSliderChanged);
    connect(m_sensitivitySlider_p, &KvSlider::sliderChanged, this, &KvEffectMaskWidget::onVignetteSliderChanged);
    // Unlike a click, this signal also fires when code changes the index. The overload is named
    // because some Qt versions have a second one that takes a string.
    connect(m_brushTypeCombo_p, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &KvEffectMaskWidget::onBrushTypeChanged);
    connect(m_hideButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onHideBtnClicked);
    connect(m_keepButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onKeepBtnClicked);
    connect(m_cancelCRButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onCancelCRClicked);
    connect(m_okCRButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onOkCRClicked);
    connect(m_cancelFeatherButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onCancelFeatherClicked);
    connect(m_okFeatherButton_p, &QPushButton::clicked, this, &KvEffectMaskWidget::onOkFeatherClicked);
}

// --- Read by the main window ---------------------------------------------------

float KvEffectMaskWidget::brushSize() const
{
    return m_brushSizeSlider_p->m_value;
}

float KvEffectMaskWidget::hardness() const
{
    return m_hardnessSlider_p->m_value;
}

float KvEffectMaskWidget::strength() const
{
    return m_strengthSlider_p->m_value;
}

int KvEffectMaskWidget::getMaskToolId() const
{
    // The ids are 0 brush, 1 gradient, 2 colour range and 3 feather. An open page wins over
    // m_maskToolId, which remembers the drawing tool to return to.
    if (m_pageStack_p->currentIndex() == 1)
        return 2;
    if (m_pageStack_p->currentIndex() == 2)
        return 3;
    return m_maskToolId;
}

int KvEffectMaskWidget::getBrushSize(double zoom) const
{
    // Two thirds of the shorter side, at the given zoom, and without the slider's value: a 6000 x
    // 4000 photo at zoom 0.25 gives 4000 * 0.25 * 0.66667, cut to 666.
    return static_cast<int>(std::min(m_imageWidth, m_imageHeight) * zoom * 0.66667);
}

// --- Brushes ---------------------------------------------------------------------

void KvEffectMaskWidget::showBrush(const BrushRecord& r)
{
    m_strengthSlider_p->updateSlider(static_cast<float>(r.strength));
    m_brushSizeSlider_p->updateSlider(static_cast<float>(r.size));
    m_hardnessSlider_p->updateSlider(static_cast<float>(r.hardness));
}

// The click goes through the button so that its checked state, the slot and the sliders change
// together. A click on the checked button of an exclusive group still emits idClicked, so index 0
// loads slot A at the start.
void KvEffectMaskWidget::setDefaultBrush(int i)
{
    if (i == 0)
        m_brushAButton_p->click();
    else if (i == 1)
        m_brushBButton_p->click();
    // Hide mode (1) paints towards 0 and Keep mode towards 255, the same values the two button
    // handlers set.
    if (m_drawMask_p)
        m_drawMask_p->setMaskBlendValue(m_maskMode == 1 ? 0 : 255);
}

void KvEffectMaskWidget::onBrushButtonClicked(int id)
{
    // Reloading the current slot would throw away slider changes that have not been saved yet.
    if (id == m_brushId)
        return;
    // The old slot is saved before the new one is loaded, as loading overwrites the sliders.
    // Example: with A lowered to strength 0.6, a switch to B stores 0.6 in slot 0, and a return to
    // A shows 0.6 again.
    if (m_brushId >= 0 && m_brushId <= 2)
        saveBrushPreset(m_brushId);
    m_brushId = id;
    updateBrushSliders(id);
    refreshCursors();
    emit brushSizeChanged(m_tfx_p);
}

void KvEffectMaskWidget::saveBrushPreset(int i)
{
    // -1 stands for no current brush and must not index the three slots.
    if (i < 0 || i > 2)
        return;
    m_brushSlots[i] = {m_strengthSlider_p->m_value, m_brushSizeSlider_p->m_value, m_hardnessSlider_p->m_value};
}

void KvEffectMaskWidget::updateBrushSliders(int i)
{
    if (i < 0 || i > 2)
        return;
    showBrush(m_brushSlots[i]);
}

void KvEffectMaskWidget::applyPreset(int i)
{
    // The cast turns a negative index into a huge number, so one comparison refuses both ends: -1
    // becomes far more than 15.
    if (static_cast<unsigned>(i) > 15u) {
        qDebug() << "KvEffectMaskWidget::applyPreset, out of bounds, i = " << i;
        return;
    }
    // m_brushId stays as it is, so the preset's values count as changes to the current brush and
    // are stored in its slot at the next switch between A and B.
    showBrush(m_brushPresets[i]);
    refreshCursors();
    emit brushSizeChanged(m_tfx_p);
}

void KvEffectMaskWidget::toggleABBrush()
{
    // Nothing happens while no brush is current (-1) or for id 2, which has no partner to switch
    // to.
    if (m_brushId == 0)
        m_brushBButton_p->click();
    else if (m_brushId == 1)
        m_brushAButton_p->click();
}

void KvEffectMaskWidget::toggleMaskMode()
{
    // The other pages hold an unfinished preview, and the mode is not switched under it.
    if (m_pageStack_p->currentIndex() != 0)
        return;
    if (m_maskMode == 0)
        m_hideButton_p->click();
    else
        m_keepButton_p->click();
}

void KvEffectMaskWidget::keyPressEvent(QKeyEvent* event)
{
    // The slash is used up here; other keys go to QWidget, which lets the parent see them.
    if (event->key() == Qt::Key_Slash) {
        toggleABBrush();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KvEffectMaskWidget::onBrushTypeChanged(int type)
{
    switch (type) {
    case 0:
        m_smartBrush = false;
        m_pickerBrush = false;
        break;
    case 1:
        m_smartBrush = true;
        m_pickerBrush = false;
        break;
    case 2:
        // Colour-aware is edge-aware with a picked colour added, so both flags are set and the
        // window is asked for a colour at once.
        m_smartBrush = true;
        m_pickerBrush = true;
        emit pickAColor();
        break;
    default:
        break;
    }
    // For an index outside the three cases the flags are unchanged, and so is the button.
    m_colorPickerButton_p->setVisible(m_pickerBrush);
}

void KvEffectMaskWidget::onColorPickerClicked()
{
    emit pickAColor();
}

void KvEffectMaskWidget::onColorSelectionEnabled(bool b)
{
    // Changes the picker flag alone; the brush type shown in the combo box and m_smartBrush
    // remain.
    m_colorPickerButton_p->setVisible(b);
    m_pickerBrush = b;
}

void KvEffectMaskWidget::onMaskToolBtnClicked(int id)
{
    m_toolStack_p->setCurrentIndex(id);
    // Sent before m_maskToolId changes: a directly connected slot should use the id in the signal,
    // since getMaskToolId still gives the old tool.
    emit maskToolEnabled(m_tfx_p, id);
    m_maskToolId = id;
    // Coming back to the brush with the colour-aware type chosen asks for a colour again, as
    // choosing that type does.
    if (id == 0 && m_brushTypeCombo_p->currentIndex() == 2)
        emit pickAColor();
}

void KvEffectMaskWidget::onDoneBtnClicked()
{
    // Only turns the page. Unlike returnToTools it neither applies nor cancels a preview and emits
    // nothing.
    m_pageStack_p->setCurrentIndex(0);
}

void KvEffectMaskWidget::enableMaskTools(bool b)
{
    // Keep, Hide and the brush sliders are not in this list and stay usable when the tools are
    // disabled.
    for (QPushButton* button : {m_invertButton_p, m_resetButton_p, m_undoButton_p, m_redoButton_p,
                                m_brushToolButton_p, m_featherButton_p, m_gradientToolButton_p, m_colorRangeButton_p})
        button->setEnabled(b);
}

void KvEffectMaskWidget::toggleEraser() {}

void KvEffectMaskWidget::onPostProcEnabled(bool) {}

void KvEffectMaskWidget::enableUndoRedo(int) {}

void KvEffectMaskWidget::onSliderChanged(KvSlider* slider)
{
    // Strength does not alter the outline, so it raises no size signal.
    if (slider == m_brushSizeSlider_p || slider == m_hardnessSlider_p)
        emit brushSizeChanged(m_tfx_p);
}

void KvEffectMaskWidget::onSliderMoved(KvSlider* slider)
{
    // Redraws the cursors during the move; the window is told through onSliderChanged instead.
    if (slider == m_brushSizeSlider_p || slider == m_hardnessSlider_p)
        refreshCursors();
}

// --- Brush-outline cursors ------------------------------------------------------

void KvEffectMaskWidget::onZoomChanged(double zoom)
{
    m_zoom = zoom;
    refreshCursors();
}

void KvEffectMaskWidget::refreshCursors()
{
    // Worked out in picture pixels, with the zoom left to setBrushCursor. A 6000 x 4000 photo with
    // size 0.25 and hardness 0.3 gives d = 666 and inner = 199.
    const int d = static_cast<int>(std::min(m_imageWidth, m_imageHeight) * static_cast<double>(brushSize()) * 0.66667);
    const int inner = static_cast<int>(static_cast<float>(d) * hardness());
    setBrushCursor(m_brushSizeSlider_p, d, inner, m_zoom);
    setBrushCursor(m_hardnessSlider_p, d, inner, m_zoom);
}

void KvEffectMaskWidget::setBrushCursor(KvSlider* slider, int size, int inner, double zoom)
{
    slider->unsetCursor();
    // Example: 666 and 199 at zoom 0.25 become 166 and 49, drawn in a pixmap of 168.
    int d = static_cast<int>(size * zoom);
    int innerD = static_cast<int>(inner * zoom);
    // The lower bound keeps the pixmap size positive. At the upper bound only the outer ring is
    // held back, so the inner one looks relatively larger until it reaches the same limit.
    d = std::max(0, std::min(d, kMaxCursorSide));
    innerD = std::min(innerD, d);
    // An inner ring this small would hide in the cross; 0 tells the drawing function to leave it
    // out.
    if (innerD < 10)
        innerD = 0;
    QPixmap pixmap(d + 2, d + 2);
    // The dotted ring takes the colour of what the brush paints: black for Hide, white for Keep.
    createBrushCursorPixmap(&pixmap, d, 10, innerD, m_maskMode == 1 ? QColor(Qt::black) : QColor(Qt::white));
    // With -1 for both coordinates Qt puts the hot spot in the middle of the pixmap, which is
    // where the cross is.
    slider->setCursor(QCursor(pixmap, -1, -1));
}

// --- Mask operations --------------------------------------------------------------

void KvEffectMaskWidget::drawStart()
{
    // Opens a stroke: drawStart, then drawADot for each position, then drawEnd, which announces
    // the change and arranges the snapshot.
    if (m_drawMask_p)
        m_drawMask_p->drawStart();
}

void KvEffectMaskWidget::drawADot(const QPoint& pos, int radius)
{
    // Sliders become mask units here: strength 0.25 gives 63.75, cut to 63, and a radius of 80
    // with hardness 0.75 gives a hard core of 60.
    const int value = static_cast<int>(static_cast<double>(strength()) * 255.0);
    const int inner = static_cast<int>(static_cast<float>(radius) * hardness());
    // Brush id 2 does not use the picked colour, even with the colour-aware type chosen.
    const bool picker = m_pickerBrush && m_brushId != 2;
    if (m_drawMask_p)
        m_drawMask_p->drawADot(pos, static_cast<unsigned char>(value & 0xff), radius, inner, 1.0f, m_smartBrush,
                               picker);
}

void KvEffectMaskWidget::drawEnd()
{
    if (m_drawMask_p)
        m_drawMask_p->drawEnd();
    // Sent before the snapshot, which waits for the event loop.
    emit maskChanged(m_tfx_p);
    // From the event loop; bound to the parameter, so a destroyed effect
    // gets no late call.
    if (m_drawMask_p)
        QTimer::singleShot(0, m_drawMask_p, &TParamDrawMask::snapshot);
}

void KvEffectMaskWidget::drawGradientMask(const QPoint& start, const QPoint& end)
{
    // The numbers the parameter gets are 0 linear, 1 radial and 3 reflected. 2 is not sent from
    // here, so the value cannot be taken from the radio buttons' order.
    int type = 0;
    if (m_radialRadio_p->isChecked())
        type = 1;
    else if (m_reflectedRadio_p->isChecked())
        type = 3;
    if (m_drawMask_p)
        m_drawMask_p->drawGradientMask(start, end, type);
    emit maskChanged(m_tfx_p);
    // The gradient is not recorded at once; the next drawChanged takes the snapshot in
    // onDrawChanged.
    m_snapshotPending = true;
}

void KvEffectMaskWidget::sendSuperMask()
{
    // The whole state goes out on each call, so the centre, either slider or the new-point flag
    // may change alone and the mask still follows from all of them.
    if (m_drawMask_p)
        m_drawMask_p->drawSuperMask(m_vignetteCenter, m_sizeSlider_p->m_value, 1.0f, 1.0f,
                                    m_sensitivitySlider_p->m_value, m_newPoint);
}

void KvEffectMaskWidget::setVignetteCenter(QPoint& pos)
{
    // Stored as well as sent, so later slider moves work around the same point.
    m_vignetteCenter = pos;
    sendSuperMask();
    emit maskChanged(m_tfx_p);
    // Cleared after the send: one click counts as the new point, and slider moves after it refine
    // that point.
    m_newPoint = false;
}

void KvEffectMaskWidget::onVignetteSliderChanged(KvSlider*)
{
    sendSuperMask();
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onColorRangeBtnClicked()
{
    // The page changes before the signal, so getMaskToolId already answers 2 when the window
    // reacts.
    m_pageStack_p->setCurrentIndex(1);
    emit maskToolEnabled(m_tfx_p, 2);
    // Previews a mask straight away from the stored centre and sliders, without waiting for a
    // click.
    sendSuperMask();
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::returnToTools(bool apply)
{
    // Shared end of the colour range and feather pages. The page goes back first, so getMaskToolId
    // no longer reports 2 or 3.
    m_pageStack_p->setCurrentIndex(0);
    // Repeats the remembered tool's click to tell the window that drawing is active again. With
    // the gradient in use before, the signal carries id 1.
    onMaskToolBtnClicked(m_maskToolId);
    if (m_drawMask_p) {
        m_drawMask_p->applyButtonClicked(apply);
        // Only an accepted result becomes a snapshot; a cancelled preview leaves none.
        if (apply)
            m_drawMask_p->snapshot();
    }
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onOkCRClicked()
{
    returnToTools(true);
}

void KvEffectMaskWidget::onCancelCRClicked()
{
    returnToTools(false);
}

void KvEffectMaskWidget::sendPostFilter()
{
    // All four values go out together, whichever slider moved, since the filter takes them as one
    // set.
    if (m_drawMask_p)
        m_drawMask_p->postFilter(m_featherRadiusSlider_p->m_value, m_featherAwareSlider_p->m_value,
                                 m_maskContrastSlider_p->m_value, m_maskStrengthSlider_p->m_value);
}

void KvEffectMaskWidget::onFeatherBtnClicked()
{
    // This page sends no maskToolEnabled; the window can learn of it from getMaskToolId, which now
    // gives 3.
    m_pageStack_p->setCurrentIndex(2);
    sendPostFilter();
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onPostFilterSliderChanged(KvSlider*)
{
    sendPostFilter();
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onOkFeatherClicked()
{
    returnToTools(true);
}

void KvEffectMaskWidget::onCancelFeatherClicked()
{
    returnToTools(false);
}

// A click on a checkable button flips it, so a second click on Keep would leave it unchecked.
// Setting both states afterwards repairs that, and as setChecked emits no clicked signal, the
// handlers do not call each other.
void KvEffectMaskWidget::onKeepBtnClicked()
{
    m_maskMode = 0;
    if (m_drawMask_p)
        m_drawMask_p->setMaskBlendValue(255);
    m_hideButton_p->setChecked(false);
    m_keepButton_p->setChecked(true);
    // Sent only when the brush is the remembered drawing tool.
    if (m_maskToolId == 0)
        emit brushSizeChanged(m_tfx_p);
}

void KvEffectMaskWidget::onHideBtnClicked()
{
    // The counterpart of onKeepBtnClicked: new strokes work towards 0, the value that hides the
    // effect.
    m_maskMode = 1;
    if (m_drawMask_p)
        m_drawMask_p->setMaskBlendValue(0);
    m_hideButton_p->setChecked(true);
    m_keepButton_p->setChecked(false);
    if (m_maskToolId == 0)
        emit brushSizeChanged(m_tfx_p);
}

void KvEffectMaskWidget::onUndoClicked()
{
    // Moves within the snapshots already taken and asks for no new one; redo does the same.
    if (m_drawMask_p)
        m_drawMask_p->undo();
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onRedoClicked()
{
    if (m_drawMask_p)
        m_drawMask_p->redo();
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onResetClicked()
{
    if (m_drawMask_p)
        m_drawMask_p->setValue(255);
    emit maskChanged(m_tfx_p);
    // With the brush as remembered tool, the reset becomes a snapshot at the next drawChanged, so
    // it can be undone like a stroke.
    if (m_maskToolId == 0)
        m_snapshotPending = true;
}

void KvEffectMaskWidget::reset()
{
    // Sets the same value as the reset button but leaves m_snapshotPending alone, so this call
    // asks for no snapshot of its own.
    if (m_drawMask_p)
        m_drawMask_p->setValue(255);
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onInvertMaskClicked()
{
    if (m_drawMask_p)
        m_drawMask_p->invert();
    emit maskChanged(m_tfx_p);
    // Follows the rule of the reset button: a snapshot is asked for only when the brush is the
    // remembered tool.
    if (m_maskToolId == 0)
        m_snapshotPending = true;
}

void KvEffectMaskWidget::onDrawChanged()
{
    if (!m_drawMask_p)
        return;
    // Reads the mask through the region set up in the constructor, so listeners get a picture
    // reduced by its step and not the full-size mask.
    emit drawChanged(m_drawMask_p->getMask(m_feedbackRoi, 1.0f));
    if (m_snapshotPending) {
        // Cleared before the snapshot, so that a drawChanged raised by it could not start a second
        // one.
        m_snapshotPending = false;
        m_drawMask_p->snapshot();
    }
}

void KvEffectMaskWidget::onBlendModeChanged(int mode)
{
    if (m_drawMask_p)
        m_drawMask_p->setMaskBlendMode(mode);
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onNewPointClicked()
{
    emit maskToolEnabled(m_tfx_p, 2);
    // Holds until the next setVignetteCenter. A slider moved before that click sends the flag too,
    // still with the old centre.
    m_newPoint = true;
}

void KvEffectMaskWidget::drawSuperMask(const QPoint& center, float size, float hardness, float featherSize,
                                       float colorAware, bool inverted)
{
    if (m_drawMask_p)
        m_drawMask_p->drawSuperMask(center, size, hardness, featherSize, colorAware, inverted);
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::drawVignetteMask(const QPoint& center, float size, float feather, float roundness)
{
    // Like drawSuperMask, a direct call with the caller's values that changes no control of the
    // panel.
    if (m_drawMask_p)
        m_drawMask_p->drawVignetteMask(center, size, feather, roundness);
    emit maskChanged(m_tfx_p);
}

void KvEffectMaskWidget::onOpacitySliderChanged(KvSlider* slider)
{
    // The parameter is looked up by name on each call. If it is missing or no float, the value is
    // dropped but the signal still goes out.
    if (TParamFloat* opacity = qobject_cast<TParamFloat*>(m_tfx_p->paramPtr(QStringLiteral("Opacity"))))
        opacity->setValue(slider->m_value);
    emit opacityValueChanged(m_tfx_p);
}

void KvEffectMaskWidget::onOpacitySliderMoved(KvSlider* slider)
{
    // The value is written during the move as well; only the signal differs, and it names no
    // effect.
    if (TParamFloat* opacity = qobject_cast<TParamFloat*>(m_tfx_p->paramPtr(QStringLiteral("Opacity"))))
        opacity->setValue(slider->m_value);
    emit opacitySliderMoved();
}
