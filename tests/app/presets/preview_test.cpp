// The hover pop-up: sizes, unscaled picture, plain text, hiding.
#include "../window/windowsupport.h"

#include "app/presets/KVPresetPreviewWidget.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Builds the preview pop-up directly, with no panel around it, and checks its look and its hiding.
// The constructor that takes a side fixes the size and creates the labels, hide timer and close
// button, while the default one leaves picture label and timer null. setPixmap and setInfo then
// fill the pop-up, and setInfo also starts the countdown that hides it. Colours are read from
// grabbed images, so those checks depend on the real layout.
TEST(PresetPreview, SideGivesTheFixedSquareAndPicture)
{
    struct Row {
        int side, picture;
    };
    // The picture's side is nine tenths of the pop-up's, rounded down: 333 gives 299.7 and so 299.
    for (const Row& r : {Row{333, 299}, Row{550, 495}, Row{600, 540}}) {
        KVPresetPreviewWidget pop(r.side, nullptr);
        EXPECT_EQ(pop.size(), QSize(r.side, r.side));
        EXPECT_EQ(pop.minimumSize(), pop.maximumSize());
        EXPECT_EQ(pop.pictureLabel()->size(), QSize(r.picture, r.picture)) << r.side;
        EXPECT_EQ(pop.pictureLabel()->minimumSize(), pop.pictureLabel()->maximumSize());
    }
    KVPresetPreviewWidget bare;
    EXPECT_EQ(bare.pictureLabel(), nullptr);
    EXPECT_EQ(bare.hideTimer(), nullptr);
    bare.setInfo("x");  // nothing built: only the text is kept
    EXPECT_EQ(bare.name(), QString("x"));
}

TEST(PresetPreview, PictureUnscaledTextPlainNameUntranslated)
{
    KVPresetPreviewWidget pop(333, nullptr);
    QImage big(1000, 800, QImage::Format_RGB32);
    big.fill(QColor(200, 30, 30));
    pop.setPixmap(QPixmap::fromImage(big));
    EXPECT_EQ(pop.pixmap().size(), QSize(1000, 800));
    const QString rich = "<img src=\"/etc/hosts\"><b>Soft</b>";
    pop.setInfo(rich);
    EXPECT_EQ(pop.name(), rich);
    EXPECT_EQ(pop.infoLabel()->text(), rich);
    EXPECT_EQ(pop.infoLabel()->textFormat(), Qt::PlainText);
    pop.show();
    const QImage shot = pop.grab().toImage();
    saveShot(&pop, "preview-333");
    // The centre of the big picture fills the square; the frame's own
    // background lies outside it.
    const QRect sq = pop.pictureLabel()->geometry();
    EXPECT_EQ(shot.pixelColor(sq.center()), QColor(200, 30, 30));
    // Fitted into the 299 square, a 1000 x 800 picture would be 239 high and leave about 30 rows
    // of background above it, so red in the corner shows that it was not shrunk.
    EXPECT_EQ(shot.pixelColor(sq.left() + 1, sq.top() + 1), QColor(200, 30, 30));
    EXPECT_EQ(shot.pixelColor(3, pop.height() - 3), QColor(0x27, 0x27, 0x27));

    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::green);
    pop.setPixmap(QPixmap::fromImage(small));
    const QImage shot2 = pop.grab().toImage();
    EXPECT_EQ(shot2.pixelColor(sq.center()), QColor(Qt::green));
    EXPECT_EQ(shot2.pixelColor(sq.left() + 2, sq.top() + 2), QColor(0x27, 0x27, 0x27)) << "a small picture is centred";
}

TEST(PresetPreview, PressAndCloseButtonHide)
{
    KVPresetPreviewWidget pop(333, nullptr);
    pop.show();
    QTest::mouseClick(&pop, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(pop.isVisible());
    pop.show();
    QTest::mouseClick(&pop, Qt::RightButton, {}, QPoint(5, pop.height() - 5));
    EXPECT_FALSE(pop.isVisible());
    pop.show();
    // click() sends no mouse press, so this hide comes from the button itself and not from the
    // press handling above.
    pop.findChild<QPushButton*>()->click();
    EXPECT_FALSE(pop.isVisible());
}

// A repeating 3000 ms timer that every setInfo restarts (a coarse timer:
// it may fire up to 5 % early).
TEST(PresetPreview, HidesThreeSecondsAfterTheLatestSetInfo)
{
    KVPresetPreviewWidget pop(333, nullptr);
    QTimer* t = pop.hideTimer();
    EXPECT_FALSE(t->isActive());
    pop.show();
    pop.setInfo("first");
    EXPECT_TRUE(t->isActive());
    EXPECT_FALSE(t->isSingleShot());
    EXPECT_EQ(t->interval(), 3000);
    QTest::qWait(600);
    // About 2400 ms are left after 600; the limit allows 250 more for the coarse timer.
    EXPECT_LE(t->remainingTime(), 2650);
    // Checked against the time that passed, however long the machine took.
    QElapsedTimer since;
    // Started before setInfo and read after remainingTime(), so a stall can only raise the sum:
    // 3000 less the 5 % tolerance of 150 gives 2850.
    since.start();
    pop.setInfo("second");
    const int remaining = t->remainingTime();
    EXPECT_GE(remaining + since.elapsed(), 2850) << "restarted by the second setInfo";
    // The 60 s cap ends the loop if the pop-up never hides.
    while (pop.isVisible() && since.elapsed() < 60000)
        QTest::qWait(20);
    EXPECT_FALSE(pop.isVisible());
    EXPECT_GE(since.elapsed(), 2800);
    EXPECT_TRUE(t->isActive()) << "the timer goes on";
}
