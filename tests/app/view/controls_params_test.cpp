// The point-list parameter and the image-parameter editor.
#include "app/view/KvParamImageWidget.h"
#include "app/view/TParamPoints.h"

#include "controls_support.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace controls_test;

TEST(TParamPoints, DefaultDirtyCleanAndReset)
{
    TParamPoints p(nullptr, "Points", "Points", "a list", "");
    EXPECT_EQ(p.numPresets(), 1);
    EXPECT_TRUE(p.bDefault());
    EXPECT_FALSE(p.dirty(0));
    QSignalSpy changed(&p, &TParamPoints::valueChanged);

    QList<QPoint> one = {QPoint(3, 4)};
    p.setValue(one);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(p.bDefault());
    // The change marks index 7 dirty too, although there is only one preset. The query does not
    // depend on that index having been used.
    EXPECT_TRUE(p.dirty(7));
    p.clean(0);
    EXPECT_FALSE(p.dirty(0));

    // An equal list: nothing.
    QList<QPoint> same = {QPoint(3, 4)};
    p.setValue(same);
    EXPECT_EQ(changed.count(), 1);
    // Only y differs from the stored point, which is enough to count as a change and to make the
    // cleaned index 0 dirty again.
    QList<QPoint> moved = {QPoint(3, 5)};
    p.setValue(moved);
    EXPECT_TRUE(p.dirty(0));

    // Applying a preset does not bring the default back; reset() does. The reset list is also
    // marked dirty, so being default does not mean being clean.
    p.applyPreset(1);
    EXPECT_FALSE(p.bDefault());
    p.reset();
    EXPECT_TRUE(p.bDefault());
    EXPECT_TRUE(p.dirty(0));
    // The two signals come from setting (3, 4) and (3, 5). The equal list, the preset and the
    // reset add none.
    EXPECT_EQ(changed.count(), 2) << "reset sends nothing";
}

namespace {

// Accepts the dialog once its folder listing has the file selected.
void acceptWhenListed(QPointer<QFileDialog> dialog, const QString& path, int tries)
{
    // The dialog lives on the opening function's stack: gone once answered.
    if (!dialog || !dialog->isVisible() || tries <= 0)
        return;
    // "fileNameEdit" is the object name inside Qt's own dialog, so this finds nothing in a native
    // one.
    if (QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    }
    // Return has no effect until the dialog accepts the name, so the entry is repeated every 100
    // ms. Fifty tries give it about five seconds.
    QTimer::singleShot(100, [dialog, path, tries]() { acceptWhenListed(dialog, path, tries - 1); });
}

// Answers the next file dialog: cancels it, or chooses a path.
void answerFileDialog(const QString& path)
{
    // This must be armed before the click that opens the dialog. That click does not return until
    // the dialog is answered, and the timer fires inside the dialog's own event loop.
    QTimer::singleShot(50, [path]() {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (QFileDialog* d = qobject_cast<QFileDialog*>(w))
                dialog = d->isVisible() ? d : dialog;
        }
        // The dialog may not be up yet, so the timer is set again until a visible one is found.
        if (!dialog) {
            answerFileDialog(path);
            return;
        }
        if (path.isEmpty())
            dialog->reject();
        else
            acceptWhenListed(QPointer<QFileDialog>(dialog), path, 50);
    });
}

} // namespace

TEST(KvParamImageWidget, OpensAPictureOrNothing)
{
    app();
    // Qt's own dialog, which a timer can answer.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    KvParamImageWidget w(nullptr, nullptr, nullptr);
    EXPECT_EQ(w.openButton()->text(), "Open File");
    EXPECT_EQ(w.openButton()->height(), 25);
    QSignalSpy images(&w, &KvParamImageWidget::imageChanged);

    // An empty path means cancel: no signal is sent and no picture is kept.
    answerFileDialog(QString());
    w.openButton()->click();
    EXPECT_EQ(images.count(), 0);
    EXPECT_TRUE(w.exampleImage().isNull());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath("example.png");
    // The sides differ, so a picture with width and height swapped would be noticed below.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(good));
    answerFileDialog(good);
    w.openButton()->click();
    ASSERT_EQ(images.count(), 1);
    EXPECT_EQ(images.at(0).at(0).value<QImage>().size(), QSize(8, 6));

    // Unreadable: the kept picture becomes null, nothing is sent.
    const QString bad = dir.filePath("broken.png");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closing writes the buffered text to disk before the widget tries to read the file.
    f.close();
    answerFileDialog(bad);
    w.openButton()->click();
    EXPECT_EQ(images.count(), 1);
    EXPECT_TRUE(w.exampleImage().isNull());
}
