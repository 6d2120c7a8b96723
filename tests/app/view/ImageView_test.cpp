// The preview container: its widget tree, mode and brush selection, and the
// copies of the main canvas that make a split view.
#include "app/view/ImageView.h"

#include "app/view/canvas_support.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QVBoxLayout>

#include <vector>

using namespace canvas;

namespace {

// The picture belongs to the fixture and so outlives the views in the test bodies, which keep a
// pointer to it and no copy.
class Container : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        m_picture = coordinatePicture(3000, 2000);
    }
    QImage m_picture;
};

TEST_F(Container, WidgetTreeNamesAndSizes)
{
    ImageView v(&m_picture, nullptr);
    EXPECT_EQ(v.objectName(), "ImageView");
    EXPECT_EQ(v.minimumSize(), QSize(300, 490));
    EXPECT_EQ(v.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(v.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    ASSERT_NE(v.verticalLayout, nullptr);
    EXPECT_EQ(v.verticalLayout->objectName(), "verticalLayout");
    EXPECT_EQ(v.verticalLayout->spacing(), 1);
    EXPECT_EQ(v.verticalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_NE(v.m_image, nullptr);
    EXPECT_EQ(v.m_image->parent(), &v);
    EXPECT_TRUE(v.m_image->objectName().isEmpty());
    EXPECT_EQ(v.m_image->minimumSize(), QSize(324, 469));
    EXPECT_EQ(v.m_image->m_image_p, &m_picture);
    EXPECT_EQ(v.m_image->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(Container, MouseModeAndBrushReachTheCanvas)
{
    ImageView v(&m_picture, nullptr);
    v.resize(800, 600);
    v.show();
    // Lets the show and layout events through, so the canvas has its real size before the zoom is
    // set and the loupe is placed in the visible part.
    QApplication::processEvents();
    v.m_image->setZoom(1.0);
    std::vector<int> modes;
    std::vector<QRect> rois;
    // Connected before the first mode change, so the list at the end holds the complete sequence.
    QObject::connect(&v, &ImageView::mouseModeChanged, [&](KvImage::MMODE m) { modes.push_back(m); });
    QObject::connect(v.m_image, &KvImage::setRoi, [&](QRect& r) { rois.push_back(r); });

    v.setMouseMode(KvImage::MM_LOUPE_SELECT);
    EXPECT_EQ(v.m_image->m_mouseMode, KvImage::MM_LOUPE_SELECT);
    EXPECT_EQ(v.m_image->cursor().shape(), Qt::CrossCursor);
    ASSERT_FALSE(rois.empty());
    EXPECT_EQ(rois.back().size(), QSize(325, 244)) << "loupe placed in the visible centre";

    v.setMouseMode(KvImage::MM_PAN);
    // Leaving the loupe mode for panning also drops the selection that the loupe had set.
    EXPECT_TRUE(v.m_image->m_selection.isNull());
    EXPECT_EQ(v.m_image->cursor().shape(), Qt::OpenHandCursor);

    v.setBrush(KvImage::MM_PAINT, 1, 100, 0.25f);
    EXPECT_EQ(v.m_image->m_mouseMode, KvImage::MM_PAINT);
    EXPECT_EQ(v.m_image->m_brushMode, 1);
    EXPECT_EQ(v.m_image->m_brushSize, 100);
    // The line width is half the brush size: 100 gives 50.
    EXPECT_EQ(v.m_image->m_lineWidth, 50);
    EXPECT_EQ(v.m_image->m_brushHardness, 0.25f);
    EXPECT_EQ(v.m_image->cursor().shape(), Qt::BitmapCursor);
    // One signal per change, in order: 14 for the loupe, 4 for panning and 11 for painting. The
    // last shows that setBrush switches the mode by the same announced route as setMouseMode.
    EXPECT_EQ(modes, (std::vector<int>{14, 4, 11}));
}

TEST_F(Container, CopyTakesTheViewStateButNoPicture)
{
    ImageView main(&m_picture, nullptr);
    main.resize(800, 600);
    main.show();
    QApplication::processEvents();
    KvImage* src = main.m_image;
    // The fields get values that differ from those a new canvas starts with, so the checks below
    // can tell a copied field from an untouched one.
    src->setZoom(2.0);
    src->m_orig = QPoint(-700, -300);
    src->m_tmValue = 2;
    src->m_lineWidth = 9;
    src->m_brushHardness = 0.3f;
    src->m_mouseMode = KvImage::MM_PAINT;
    src->m_brushMode = 1;
    src->m_brushStep = 7;
    src->changeBGColor();
    ASSERT_EQ(src->bgColor(), "Dark");
    src->m_selection = QRect(400, 200, 50, 40);

    ImageView copy(&m_picture, nullptr);
    int announced = 0;
    // Connected before the copy is made, so the count of 0 below proves that taking over zoom and
    // origin sends no viewRectChanged.
    QObject::connect(copy.m_image, &KvImage::viewRectChanged, [&](QRect&, int, int) { ++announced; });
    copy.copyFromImage(src, 1);
    KvImage* c = copy.m_image;
    EXPECT_EQ(c->m_zoom, 2.0);
    EXPECT_EQ(c->m_orig, QPoint(-700, -300));
    EXPECT_EQ(c->m_tmValue, 2);
    EXPECT_EQ(c->m_lineWidth, 9);
    EXPECT_EQ(c->m_selection, QRect(400, 200, 50, 40)) << "kept after the cursor cleared it";
    EXPECT_EQ(c->m_id, 1);
    EXPECT_EQ(c->m_brushHardness, 0.3f);
    EXPECT_EQ(announced, 0);
    // From here on come the parts that are not taken over: the source was painting with brush mode
    // 1, step 7 and a dark background, while the copy pans with brush mode 0, step 0 and the
    // default background.
    EXPECT_EQ(c->m_mouseMode, KvImage::MM_PAN);
    EXPECT_EQ(c->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(c->m_brushMode, 0);
    EXPECT_EQ(c->m_brushStep, 0);
    EXPECT_EQ(c->bgColor(), "Default");
    EXPECT_TRUE(c->m_imageDeviceRect.isNull()) << "nothing shown until the first delivery";

    // The copy reports its own index from then on.
    std::vector<int> ids;
    QObject::connect(c, &KvImage::viewRectChanged, [&](QRect&, int, int id) { ids.push_back(id); });
    // Makes the canvas announce its view rectangle. The signal carries the 1 given to
    // copyFromImage, by which a receiver can tell the copy from the main canvas.
    c->confineOrig();
    EXPECT_EQ(ids, std::vector<int>{1});
}

} // namespace
