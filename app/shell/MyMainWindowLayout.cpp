// The main window's widget tree, actions and menu.
#include "app/shell/MyMainWindow.h"

#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvTrace.h"
#include "app/shell/ShellCodes.h"
#include "app/presets/KvPresets.h"
#include "app/view/ImageView.h"
#include "app/view/KVVisualFeedbackFrame.h"
#include "app/view/KvEfxStackUi.h"
#include "app/view/KvHistView.h"
#include "app/view/KvLoupeView.h"
#include "app/view/NavView.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>

namespace {

// A style sheet resource read whole as Latin-1; empty when unreadable.
QString readSheet(const char* path)
{
    QFile file(QString::fromLatin1(path));
    // A missing sheet is not treated as an error: callers pass the empty string to setStyleSheet,
    // and the widget then keeps the look it inherits.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

// The application font a half point larger, for the view and navigator tabs.
QFont tabFont()
{
    // QApplication::font() returns a copy, so enlarging it leaves the rest of the application
    // alone. With a 9 point application font the tabs get 9.5.
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() + 0.5);
    return font;
}

// A tab row's buttons share one width: the given one, or more when the
// widest text would not fit inside the tab image's border with the font we
// run with.
int tabWidth(const QFont& font, const QStringList& texts, int width)
{
    const QFontMetrics fm(font);
    // Texts are trimmed because some captions, such as "   MASK   ", carry padding spaces that
    // must not widen the row. The extra 8 pixels are room for the border. With a width of 73, a
    // widest text of 60 pixels needs 68 and the row stays at 73; one of 80 pixels raises it to 88.
    for (const QString& t : texts)
        width = std::max(width, fm.horizontalAdvance(t.trimmed()) + 2 + 6);
    return width;
}

// A side of 0 keeps the style's default icon size; a positive side asks for a square icon of that
// many pixels.
void setIcon(QPushButton* button, const char* path, int side)
{
    button->setIcon(QIcon(QString::fromLatin1(path)));
    if (side > 0)
        button->setIconSize(QSize(side, side));
}

} // namespace

// Returns a button without a parent: the caller must put it in a layout, and it gets its owner
// once that layout is installed on a widget. Clicks are not connected here. Empty tip or shortcut
// strings are skipped. With filtered set, the button's events pass through
// MyMainWindow::eventFilter, which swallows its tool tips while ENABLE_TOOLTIP is off.
QPushButton* MyMainWindow::makeButton(const QString& text, const QString& tip, const QString& shortcut,
                                      const QSize& size, const QString& sheet, bool filtered)
{
    QPushButton* button = new QPushButton(text);
    if (!tip.isEmpty())
        button->setToolTip(tip);
    // The shortcut has to follow the text, which the constructor has already set. A later
    // setText() replaces the shortcut with the text's mnemonic, or clears it when there is none,
    // so code that changes a caption must set the shortcut again.
    if (!shortcut.isEmpty())
        button->setShortcut(QKeySequence(shortcut));
    button->setFixedSize(size);
    button->setStyleSheet(sheet);
    // Enter must not press a button of the window by accident.
    button->setAutoDefault(false);
    if (filtered)
        button->installEventFilter(this);
    return button;
}

// Builds the window from the inside out: leaf widgets first, then the header, the three panels,
// the splitter and the window's own layout. It reads m_tfxStack_p, m_imageData_p, m_width,
// m_height and m_zoomButtonSpacing, directly or through its helpers, so these must be set before
// the call. The create helpers fill members that the layout code further down uses, which fixes
// their place in the order.
void MyMainWindow::setupUI(TfxStack* stack, QImage* image)
{
    Q_UNUSED(stack);
    KvTrace::Inst()->put("KQ-MainWindow::setupUI()", QVariant(QStringLiteral("begin")));
    const QString bottomSheet = readSheet(":/qss/bottombutton.qss");

    m_imageViews_p[0] = new ImageView(image, this);
    m_imageViews_p[0]->setWhatsThis(tr("The Preview area displays the original and processed preview of the image. "
                                       "The view tabs offer multiple ways to view your image in the Preview area."));

    m_presets_p = new KvPresets(image, this);
    m_presets_p->setWhatsThis(
        tr("The Presets displays a list of pre-defined parameter settings that can be easily recalled and applied."));
    m_presets_p->setBackgroundRole(QPalette::Window);

    m_headerFrame_p = new QFrame;
    m_okButton_p = makeButton(tr("OK"), tr("(Ctrl-Enter) Close Velmor plug-in and apply the result."),
                              QStringLiteral("Ctrl+Return"), QSize(96, 28), bottomSheet, true);
    m_okButton_p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // As a button shortcut, Esc is taken before QDialog's own key handling, so while this button
    // is visible and enabled Esc clicks it instead of going straight to reject().
    m_cancelButton_p = makeButton(tr("CANCEL"), tr("(Esc) Cancel Velmor plug-in and do not save changes."),
                                  QStringLiteral("Esc"), QSize(96, 28), bottomSheet, true);
    m_cancelButton_p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This one is set up by hand because makeButton produces a QPushButton, while the instant
    // popup mode belongs to QToolButton. The steps mirror makeButton, including text before
    // shortcut and the event filter for tool tips.
    m_menuButton_p = new QToolButton;
    m_menuButton_p->setText(tr("MENU") + QStringLiteral("..."));
    m_menuButton_p->setToolTip(tr("More options"));
    m_menuButton_p->setShortcut(QKeySequence(QStringLiteral("O")));
    m_menuButton_p->setFixedSize(96, 28);
    m_menuButton_p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menuButton_p->setStyleSheet(bottomSheet);
    // A press opens the menu at once, with no separate click action. The menu itself is attached
    // later by createMenu, which therefore needs this button to exist.
    m_menuButton_p->setPopupMode(QToolButton::InstantPopup);
    m_menuButton_p->installEventFilter(this);

    m_progressBar_p = new QProgressBar;
    m_progressBar_p->setMinimumWidth(200);
    // Hidden widgets take no room in a layout, so the bottom bar shows just its buttons until the
    // bar and its label are shown.
    m_progressBar_p->hide();
    m_progressLabel_p = new QLabel;
    m_progressLabel_p->hide();

    m_bottomFrame_p = new QFrame;
    m_bottomFrame_p->setFrameStyle(QFrame::NoFrame);
    m_bottomFrame_p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The rule has no selector, so Qt applies it to the frame's children too. The buttons' own
    // sheets win over it wherever both set the same property.
    m_bottomFrame_p->setStyleSheet(
        QStringLiteral("background-image: url(:/images/bottom-mid-repeat-x.png);background-repeat: repeat-x;"));
    QHBoxLayout* bottom = new QHBoxLayout(m_bottomFrame_p);
    bottom->setContentsMargins(12, 3, 12, 3);
    bottom->addWidget(m_menuButton_p);
    // This stretch and the one after the label share the spare width, which keeps the progress
    // widgets between the menu button on the left and the two closing buttons on the right.
    bottom->addStretch();
    bottom->addWidget(m_progressBar_p);
    bottom->addWidget(m_progressLabel_p);
    bottom->addStretch();
    bottom->addWidget(m_cancelButton_p);
    bottom->addWidget(m_okButton_p);

    // Both helpers must run before the layouts are put together: the first makes m_undoRedoBox_p
    // for the right panel, the second m_zoomLayout_p for the header. Neither result has a parent
    // until it is added there.
    createSnapToolButtons();
    createZoomButtons();

    const QString thinSheet = readSheet(":/qss/thintoolbutton.qss");
    m_leftPanelButton_p = makeButton(QString(), tr("Show/hide left panel"), QString(), QSize(16, 21), thinSheet, false);
    setIcon(m_leftPanelButton_p, ":/images/left-carrot.png", 0);
    connect(m_leftPanelButton_p, &QPushButton::clicked, this, &MyMainWindow::handleLeftPanelBtn);
    m_rightPanelButton_p =
        makeButton(QString(), tr("Show/hide right panel"), QString(), QSize(16, 21), thinSheet, false);
    setIcon(m_rightPanelButton_p, ":/images/right-carrot.png", 0);
    connect(m_rightPanelButton_p, &QPushButton::clicked, this, &MyMainWindow::handleRightPanelBtn);

    const QString toolSheet = readSheet(":/qss/toolbutton.qss");
    m_bgButton_p =
        makeButton(QString(), tr("Change preview background color"), QString(), QSize(20, 20), toolSheet, false);
    setIcon(m_bgButton_p, ":/images/bulb.png", 0);
    connect(m_bgButton_p, &QPushButton::clicked, this, &MyMainWindow::changePhotoBG);

    const QString tabSheet = readSheet(":/qss/tabbutton.qss");
    const QFont font = tabFont();
    // Both captions are measured together so that the two tabs come out equally wide, at 73 pixels
    // or more.
    const int viewTab = tabWidth(font, {tr("ORIGINAL"), tr("PROCESSED")}, 73);
    m_originalButton_p = makeButton(tr("ORIGINAL"), tr("(1) Click to view Original image."), QStringLiteral("Ctrl+1"),
                                    QSize(viewTab, 21), tabSheet, true);
    m_originalButton_p->setCheckable(true);
    m_originalButton_p->setFont(font);
    m_originalButton_p->setWhatsThis(tr("Displays the original image"));
    m_processedButton_p = makeButton(tr("PROCESSED"), tr("(2) Click to view the Processed result."),
                                     QStringLiteral("Ctrl+2"), QSize(viewTab, 21), tabSheet, true);
    m_processedButton_p->setCheckable(true);
    m_processedButton_p->setFont(font);
    m_processedButton_p->setWhatsThis(tr("Displays the preview of the processed images"));
    // The tab starts hidden and the header closes up around it. Its shortcut is inactive as well,
    // since Qt does not fire the shortcut of a hidden button.
    m_processedButton_p->hide();
    // A button group is exclusive by default, so checking one tab releases the other. The ids are
    // the view codes, which lets a handler work with the id instead of comparing button pointers.
    // The group does not own its buttons.
    m_viewButtonGroup_p = new QButtonGroup(this);
    m_viewButtonGroup_p->addButton(m_originalButton_p, kViewOriginal);
    m_viewButtonGroup_p->addButton(m_processedButton_p, kViewProcessed);

    const QString unsplitSheet = readSheet(":/qss/unsplitbutton.qss");
    const QString splitSheet = readSheet(":/qss/splitbutton.qss");
    m_unsplitButton_p =
        makeButton(QString(), tr("Switch from split screen preview \nback to one screen view."), QString(),
                   QSize(24, 21), unsplitSheet, true);
    m_unsplitButton_p->setCheckable(true);
    // Marks the single view as the starting state. The pair becomes exclusive once both buttons
    // join the group below.
    m_unsplitButton_p->setChecked(true);
    m_unsplitButton_p->setWhatsThis(QString());
    m_splitButton_p = makeButton(QString(), tr("Split the preview to two side-by-side views."), QString(),
                                 QSize(25, 21), splitSheet, true);
    m_splitButton_p->setCheckable(true);
    m_splitButton_p->setWhatsThis(QString());
    m_splitButtonGroup_p = new QButtonGroup(this);
    m_splitButtonGroup_p->addButton(m_unsplitButton_p, 0);
    m_splitButtonGroup_p->addButton(m_splitButton_p, 1);

    m_headerLeftLayout_p = new QHBoxLayout;
    m_headerLeftLayout_p->setSpacing(0);
    m_headerLeftLayout_p->addSpacing(8);
    m_headerLeftLayout_p->addWidget(m_leftPanelButton_p);
    m_headerLeftLayout_p->addSpacing(6);
    // The two buttons sit in a layout of their own with no spacing, so they touch and read as one
    // switch.
    QHBoxLayout* splitPair = new QHBoxLayout;
    splitPair->setSpacing(0);
    splitPair->addWidget(m_unsplitButton_p);
    splitPair->addWidget(m_splitButton_p);
    m_headerLeftLayout_p->addLayout(splitPair);
    m_headerLeftLayout_p->addSpacing(6);
    m_headerLeftLayout_p->addWidget(m_originalButton_p);
    m_headerLeftLayout_p->addWidget(m_processedButton_p);

    m_headerLayout_p = new QHBoxLayout;
    m_headerLayout_p->setContentsMargins(0, 0, 0, 0);
    m_headerLayout_p->addLayout(m_headerLeftLayout_p);
    m_headerLayout_p->addStretch();
    // The zoom controls stand between two stretches and so float in the middle of the header,
    // while the left group and the right-hand buttons keep to the edges.
    m_headerLayout_p->addLayout(m_zoomLayout_p);
    m_headerLayout_p->addStretch();
    m_headerLayout_p->addSpacing(4);
    m_headerLayout_p->addWidget(m_bgButton_p);
    m_headerLayout_p->addWidget(m_rightPanelButton_p);
    m_headerLayout_p->addSpacing(8);
    m_headerFrame_p->setFixedHeight(31);
    m_headerFrame_p->setStyleSheet(
        QStringLiteral("background-image: url(:/images/header-top-repeat-x.png);background-repeat: repeat-x;"));
    // Installing the layout gives the frame ownership of the header widgets, including those in
    // the nested layouts, which had no parent until now.
    m_headerFrame_p->setLayout(m_headerLayout_p);

    m_previewGrid_p = new QGridLayout;
    m_previewGrid_p->setContentsMargins(0, 0, 0, 0);
    m_previewGrid_p->setSpacing(0);
    // The view goes in column 1 and column 0 stays empty. With zero spacing an empty column takes
    // up no width, so the view still fills the frame.
    m_previewGrid_p->addWidget(m_imageViews_p[0], 0, 1);
    m_previewFrame_p = new QFrame;
    m_previewFrame_p->setLayout(m_previewGrid_p);
    QFrame* centre = new QFrame;
    // This also has no selector and reaches the children, so the dark grey shows behind the
    // preview unless a child sets its own background.
    centre->setStyleSheet(QStringLiteral("background-color: rgb(40,40,40);"));
    QVBoxLayout* centreBox = new QVBoxLayout(centre);
    centreBox->setContentsMargins(0, 0, 0, 0);
    centreBox->setSpacing(0);
    centreBox->setAlignment(Qt::AlignLeft);
    centreBox->addWidget(m_headerFrame_p);
    centreBox->addWidget(m_previewFrame_p);

    QFrame* left = new QFrame;
    left->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    left->setFrameStyle(QFrame::StyledPanel);
    left->setMaximumWidth(350);
    QVBoxLayout* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->setSpacing(0);
    leftBox->addWidget(m_presets_p);

    // The panel is built on the member m_tfxStack_p, so that pointer has to be in place before
    // setupUI runs.
    m_efxStackUi_p = new KvEfxStackUi(m_tfxStack_p, m_width, m_height, 324, this);

    // The returned pointer is the same as m_navStack_p and can be ignored. The call also creates
    // m_tabGroupBox_p, so it must come before the two are added to the navigator column.
    createNavStackedWidget();
    QWidget* navigator = new QWidget;
    QVBoxLayout* navBox = new QVBoxLayout(navigator);
    navBox->setContentsMargins(0, 0, 0, 0);
    navBox->setSpacing(0);
    navBox->addWidget(m_tabGroupBox_p);
    navBox->addWidget(m_navStack_p);
    QFrame* right = new QFrame;
    right->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    right->setFrameStyle(QFrame::NoFrame);
    right->setMaximumWidth(372);
    QVBoxLayout* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    rightBox->setSpacing(0);
    rightBox->addWidget(navigator, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    rightBox->addSpacing(0);
    // The stretch of 1 gives the effect panel the spare height; the navigator above and the undo
    // row below have a stretch of 0 and keep their natural size.
    rightBox->addWidget(m_efxStackUi_p, 1);
    rightBox->addSpacing(0);
    rightBox->addWidget(m_undoRedoBox_p);

    m_splitter_p = new QSplitter(Qt::Horizontal);
    m_splitter_p->addWidget(left);
    m_splitter_p->addWidget(centre);
    m_splitter_p->addWidget(right);
    // The side panels have stretch 0 and the centre 1, so widening the window by 200 pixels gives
    // those 200 to the preview. The user can still drag the handles, up to the maximum widths of
    // 350 on the left and 372 on the right.
    m_splitter_p->setStretchFactor(0, 0);
    m_splitter_p->setStretchFactor(1, 1);
    m_splitter_p->setStretchFactor(2, 0);
    QHBoxLayout* splitterBox = new QHBoxLayout;
    splitterBox->addWidget(m_splitter_p);
    QVBoxLayout* windowBox = new QVBoxLayout;
    windowBox->setContentsMargins(0, 0, 0, 0);
    windowBox->setSpacing(0);
    windowBox->addLayout(splitterBox);
    windowBox->addWidget(m_bottomFrame_p);
    // From here on the window owns the splitter, the bottom bar and, through them, the widgets
    // inside. Deleting the window deletes the tree.
    setLayout(windowBox);
    KvTrace::Inst()->put("KQ-MainWindow::setupUI()", QVariant(QStringLiteral("end")));
}

// Finds the whole-number step by which the image is thinned for the 322 by 241 mask preview. The
// smaller of the two ratios is taken so that the thinned image still covers the frame both ways:
// 6000 by 2000 gives 18 and 8, hence 8, and an image of 750 by 250.
int MyMainWindow::maskFeedbackDecimation(int width, int height)
{
    // The cap of 32 applies to very large images: 20000 by 15000 gives 62 both ways and is cut to
    // 32, so the result is 625 by 468 and larger than the frame.
    const int dec = std::min(std::min(width / 322, height / 241), 32);
    // Integer division yields 0 when a side is shorter than the frame, as with 300 by 200. The
    // step is then 1, because callers divide by it.
    return dec > 0 ? dec : 1;
}

// Creates the tab row and the pages it switches between, and leaves both in members for setupUI to
// place. It needs m_imageData_p, m_width and m_height to be set.
QStackedWidget* MyMainWindow::createNavStackedWidget()
{
    m_navStack_p = new QStackedWidget;
    m_navStack_p->setStyleSheet(QStringLiteral("background-color: rgb(68,73,77);"));
    const QString tabSheet = readSheet(":/qss/tabbutton.qss");
    const QFont font = tabFont();
    const int width =
        tabWidth(font, {tr("NAVIGATOR"), tr("   MASK   "), tr("  LOUPE  "), tr("HISTOGRAM")}, 73);
    // The lambda captures locals by reference and must not outlive this function. Its buttons have
    // neither tool tip nor shortcut, so they do not need the window's event filter.
    auto tab = [&](const QString& text, bool checked) {
        QPushButton* button = makeButton(text, QString(), QString(), QSize(width, 21), tabSheet, false);
        button->setCheckable(true);
        button->setChecked(checked);
        button->setFont(font);
        return button;
    };
    m_navButton_p = tab(tr("NAVIGATOR"), true);
    m_maskButton_p = tab(tr("   MASK   "), false);
    m_loupeButton_p = tab(tr("  LOUPE  "), false);
    m_histButton_p = tab(tr("HISTOGRAM"), false);
    m_navButtonGroup_p = new QButtonGroup(this);
    // The ids run in the same order as the pages added to m_navStack_p below: navigator, loupe,
    // mask, histogram. The tab row follows that order too. Moving or inserting a tab means
    // changing all three places, or an id no longer equals its page index.
    m_navButtonGroup_p->addButton(m_navButton_p, 0);
    m_navButtonGroup_p->addButton(m_loupeButton_p, 1);
    m_navButtonGroup_p->addButton(m_maskButton_p, 2);
    m_navButtonGroup_p->addButton(m_histButton_p, 3);
    m_navTabLayout_p = new QHBoxLayout;
    m_navTabLayout_p->setSpacing(0);
    m_navTabLayout_p->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {m_navButton_p, m_loupeButton_p, m_maskButton_p, m_histButton_p})
        m_navTabLayout_p->addWidget(b);
    m_tabGroupBox_p = new QGroupBox;
    m_tabGroupBox_p->setObjectName(QStringLiteral("tabGroupBox"));
    m_tabGroupBox_p->setFixedHeight(31);
    m_tabGroupBox_p->setStyleSheet(
        QStringLiteral("background-image: url(:/images/der-repeat-x.png);background-repeat: repeat-x;border: none;"));
    m_tabGroupBox_p->setLayout(m_navTabLayout_p);

    // The view is handed the address of the image inside m_imageData_p, so that object must
    // already exist. The four pages are created without a parent and pass to the stack in
    // addWidget.
    m_navView_p = new NavView(&m_imageData_p->m_image, nullptr);
    // The view does not come from makeButton, so the filter that honours the tool-tip setting is
    // installed here directly.
    m_navView_p->installEventFilter(this);
    m_navView_p->setToolTip(tr("Preview Navigator"));
    m_navView_p->setWhatsThis(
        tr("The Preview Navigator displays the region of the preview currently being focused on, and it is used to "
           "pan the preview image by moving the red navigation rectangle."));
    m_loupeView_p = new KvLoupeView(nullptr);
    m_histView_p = new KvHistView(nullptr);

    const int dec = maskFeedbackDecimation(m_width, m_height);
    // The region and the blank image below are built with the same step. Change one and the other
    // must follow.
    m_maskFeedbackRoi = TRoi(m_width, m_height, 0, 0, dec);
    m_maskFeedback_p = new KVVisualFeedbackFrame(nullptr, 322, 241);
    // The lower bound of 1 matters when m_width or m_height is 0, since a QImage with a zero side
    // is a null image. For positive sizes the step is never larger than the side it divides.
    QImage blank(std::max(1, m_width / dec), std::max(1, m_height / dec), QImage::Format_Indexed8);
    // An indexed image needs a colour table before its pixels mean anything. Entry i is set to
    // grey level i, so a byte value doubles as its brightness and the fill with 255 gives a plain
    // white picture to start with.
    blank.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        blank.setColor(i, qRgb(i, i, i));
    blank.fill(255);
    m_maskFeedback_p->updateView(blank, true);

    m_navStack_p->addWidget(m_navView_p);
    m_navStack_p->addWidget(m_loupeView_p);
    m_navStack_p->addWidget(m_maskFeedback_p);
    m_navStack_p->addWidget(m_histView_p);
    // Page 0 is the navigator, matching the tab that was created checked.
    m_navStack_p->setCurrentIndex(0);
    // idClicked reports clicks but not setChecked(), so code that checks a tab itself must also
    // switch the page.
    connect(m_navButtonGroup_p, &QButtonGroup::idClicked, this, &MyMainWindow::onNavGrpBtnClicked);
    return m_navStack_p;
}

// Creates the zoom buttons and the percentage label, then collects them in m_zoomLayout_p, which
// setupUI places in the header.
void MyMainWindow::createZoomButtons()
{
    const QString sheet = readSheet(":/qss/toolbutton.qss");
    m_zoomOutButton_p =
        makeButton(QString(), tr("(-) Zoom out of the image."), QStringLiteral("Ctrl+-"), QSize(20, 20), sheet, true);
    setIcon(m_zoomOutButton_p, ":/images/zoomout.png", 13);
    m_zoomOutButton_p->setObjectName(QStringLiteral("zoomOutButton"));
    // The shortcut names the "=" key, which carries "+" on common keyboards, so zooming in works
    // without Shift.
    m_zoomInButton_p =
        makeButton(QString(), tr("(+) Zoom into the image."), QStringLiteral("Ctrl+="), QSize(20, 20), sheet, true);
    setIcon(m_zoomInButton_p, ":/images/zoomin.png", 13);
    m_zoomInButton_p->setObjectName(QStringLiteral("zoomInButton"));
    m_zoomFitButton_p = makeButton(QString(), tr("(Ctrl-0) Fit image to window."), QStringLiteral("Ctrl+0"),
                                   QSize(20, 20), sheet, true);
    setIcon(m_zoomFitButton_p, ":/resources/fitscreen.png", 16);
    m_zoomFitButton_p->setObjectName(QStringLiteral("zoomFitButton"));
    m_zoom100Button_p = makeButton(QStringLiteral("1:1"), tr("(Ctrl-Shift-0) Zoom to 100%"),
                                   QStringLiteral("Ctrl+Shift+0"), QSize(20, 20), sheet, true);
    m_zoom100Button_p->setObjectName(QStringLiteral("zoom100Button"));
    // The buttons start disabled, which also silences their shortcuts. Nothing in this function
    // enables them again.
    for (QPushButton* b : {m_zoomOutButton_p, m_zoomInButton_p, m_zoomFitButton_p, m_zoom100Button_p})
        b->setEnabled(false);

    m_zoomLabel_p = new QLabel;
    m_zoomLabel_p->setObjectName(QStringLiteral("zoomLabel"));
    QFont font = m_zoomLabel_p->font();
    font.setPointSize(10);
    m_zoomLabel_p->setFont(font);
    // The fixed size stops the header from shifting when the label's text gets longer or shorter.
    m_zoomLabel_p->setFixedSize(50, 20);
    m_zoomLabel_p->setStyleSheet(QStringLiteral("border: none;"));

    m_zoomLayout_p = new QHBoxLayout;
    m_zoomLayout_p->setContentsMargins(0, 0, 0, 0);
    // The order on screen differs from the order of creation. A gap follows the last button as
    // well, which separates it from the label. m_zoomButtonSpacing must have its value by now.
    for (QPushButton* b : {m_zoom100Button_p, m_zoomFitButton_p, m_zoomInButton_p, m_zoomOutButton_p}) {
        m_zoomLayout_p->addWidget(b);
        m_zoomLayout_p->addSpacing(m_zoomButtonSpacing);
    }
    m_zoomLayout_p->addWidget(m_zoomLabel_p);
}

// Builds the undo, redo and reset row in m_undoRedoBox_p. The box has no parent until setupUI adds
// it under the effect panel.
void MyMainWindow::createSnapToolButtons()
{
    const QString toolSheet = readSheet(":/qss/toolbutton.qss");
    m_undoButton_p = makeButton(QString(), tr("(Ctrl-Z) Undo"), QStringLiteral("Ctrl+Z"), QSize(23, 23), toolSheet, true);
    setIcon(m_undoButton_p, ":/images/icons/187Icons/BWIcons187_0000s_0027_ic_action_goleft.png", 15);
    m_redoButton_p =
        makeButton(QString(), tr("(Ctrl-Shift-Z) Redo"), QStringLiteral("Ctrl+Shift+Z"), QSize(23, 23), toolSheet, true);
    setIcon(m_redoButton_p, ":/images/icons/187Icons/BWIcons187_0000s_0026_ic_action_goright.png", 15);
    m_undoRedoBox_p = new QGroupBox;
    m_undoRedoBox_p->setFixedHeight(30);
    m_undoRedoBox_p->setStyleSheet(QStringLiteral(
        "background: rgb(66,69,73);border-color: rgb(0,0,0);border-width: 1px;border-style: solid;"));
    const QString bottomSheet = readSheet(":/qss/bottombutton.qss");
    m_resetButton_p = makeButton(tr("RESET"), tr("Reset all parameters of all effects."),
                                 QStringLiteral("Ctrl+Shift+R"), QSize(66, 23), bottomSheet, true);
    QHBoxLayout* box = new QHBoxLayout(m_undoRedoBox_p);
    box->setContentsMargins(10, 0, 12, 0);
    box->setSpacing(4);
    box->addWidget(m_undoButton_p);
    box->addWidget(m_redoButton_p);
    // The stretch keeps undo and redo together on the left and pushes RESET to the far right, away
    // from them.
    box->addStretch();
    box->addWidget(m_resetButton_p);
}

// Creates the commands that createMenu later lists, so it has to run first. The window is the
// parent of the actions and deletes them.
void MyMainWindow::createActions()
{
    // Takes a pointer to a slot without arguments; the checked flag that triggered() carries is
    // dropped by the connection.
    auto action = [this](const QString& text, void (MyMainWindow::*slot)()) {
        QAction* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_prefsAction_p = action(tr("Preferences..."), &MyMainWindow::doPreferences);
    // Where no update check is offered the member is left untouched, and createMenu tests it, so
    // it must be null before this call.
    if (KvAppIdentity::updateCheckOffered())
        m_updateAction_p = action(tr("Check for Update..."), &MyMainWindow::checkForUpdate);
    m_userGuideAction_p = action(tr("Users Guide..."), &MyMainWindow::getUserGuide);
    m_supportAction_p = action(tr("Tech Support..."), &MyMainWindow::goToSupportUrl);
    m_productAction_p = action(tr("Product Info..."), &MyMainWindow::goToProductUrl);
    m_aboutAction_p = action(tr("About..."), &MyMainWindow::doAbout);
    m_galleryAction_p = action(tr("Gallery ..."), &MyMainWindow::goToGalleryUrl);
    m_forumAction_p = action(tr("MyVelmor ..."), &MyMainWindow::goToForumUrl);
    m_tutorialAction_p = action(tr("Tutorials ..."), &MyMainWindow::goToTutorialUrl);
}

// Needs the actions from createActions and the menu button from setupUI, so it runs after both.
void MyMainWindow::createMenu()
{
    m_menu_p = new QMenu(this);
    m_menu_p->addAction(m_prefsAction_p);
    if (m_updateAction_p)
        m_menu_p->addAction(m_updateAction_p);
    m_menu_p->addSeparator();
    // Starts Qt's What's This mode, in which a click on a widget shows the text given to it with
    // setWhatsThis.
    m_menu_p->addAction(QWhatsThis::createAction(this));
    for (QAction* a : {m_userGuideAction_p, m_supportAction_p, m_productAction_p, m_galleryAction_p, m_forumAction_p,
                       m_tutorialAction_p, m_aboutAction_p})
        m_menu_p->addAction(a);
    // setMenu does not take ownership; the menu belongs to the window, its parent.
    m_menuButton_p->setMenu(m_menu_p);
}
