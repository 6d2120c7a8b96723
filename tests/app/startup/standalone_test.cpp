// The stand-alone road in-process: the image-file library by path, the
// window run by timers, and the failures before the window.
#include "startupenv.h"
#include "windowfixture.h"

#include "app/samples/samplepicture.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/standalone.h"
#include "app/view/KvSlider.h"
#include "app/shell/KvImageData.h"
#include "engine/TfxStack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSlider>
#include <QSettings>
#include <QTimer>

#ifdef ORVELLA_KVIMAGEIO

namespace {

// All tests share the one KVApp, so the fixture empties the settings store before each test and
// sets the two run flags to the same values on both sides of it.
class StandAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        startuptest::app();
        startuptest::clearSettings();
        KvRunMode::setUserPresent(true);
        KvTrace::setQuiet(false);
    }
    void TearDown() override
    {
        // The apply road leaves the user-present flag off, so it is put back here for whichever
        // test runs next.
        KvRunMode::setUserPresent(true);
        KvTrace::setQuiet(false);
    }
    // Writes an 80 x 60 16-bit TIFF with an sRGB profile and hands its samples back in pic, so
    // that a test can compare a result with the source. EXPECT is used because gtest's ASSERT
    // macros need a function returning void.
    QString photo(const QString& name, samples::Picture& pic)
    {
        const QString path = QDir(startuptest::scratchDir()).filePath(name);
        pic = samples::makeSamplePicture(80, 60);
        EXPECT_TRUE(samples::writeTiff16(path.toStdString(), pic, samples::srgbProfile()));
        return path;
    }
    // A null apply takes the window road, anything else the apply road; noDisplay reaches only the
    // window road. Returns the road's exit code, which these tests expect to be 0 after a save and
    // -1 otherwise.
    int road(const QString& path, const standalone::ApplyRequest* apply = nullptr, bool noDisplay = false,
             const QString& library = QStringLiteral(ORVELLA_KVIMAGEIO))
    {
        // Shaped like main's argv: a writable name followed by a null pointer.
        char name[] = "velmor-orvella";
        char* argv[] = {name, nullptr};
        if (!apply)
            return standalone::runWindowRoad(startuptest::app(), path, argv, noDisplay, library);
        // The photo goes into a copy, so the caller's request stays as it was and can serve
        // several calls.
        standalone::ApplyRequest request = *apply;
        request.photo = path;
        return standalone::runApplyRoad(request, argv, library);
    }
    // Presses the window's OK or CANCEL once it is shown and free of boxes.
    void pressWhenShown(const QString& label)
    {
        // Must be set up before road() is called, because the road returns only after the window
        // has closed; the press therefore happens from inside the road's event loop.
        startuptest::whenWindowShown([label](MyMainWindow* w) {
            if (QPushButton* b = startuptest::windowButton(w, label))
                b->click();
        });
    }
};

// Takes channel c of the pixel at the patch's centre from the interleaved samples. With a width of
// 80, a patch at 10, 20 of size 8 x 6 has its centre at column 14, row 23, so the index is (23 *
// 80 + 14) * 3 + c = 5562 + c.
uint16_t sampleAt(const samples::Picture& p, const samples::Patch& patch, int c)
{
    return p.rgb[(static_cast<size_t>(patch.y + patch.h / 2) * p.width + patch.x + patch.w / 2) * 3 + c];
}

} // namespace

// CANCEL comes first because it must leave the file byte for byte as it was; the OK run then
// overwrites the same photo. Running both also shows that a second road works in the same process.
TEST_F(StandAlone, OkSavesInPlaceCancelSavesNothing)
{
    samples::Picture pic;
    const QString path = photo("window-road.tif", pic);
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    samples::Picture unused;
    std::vector<unsigned char> iccBefore;
    int bitsBefore = 0;
    // The profile is read back from the file before any run, so the check after OK compares like
    // with like.
    ASSERT_TRUE(samples::readTiff(path.toStdString(), unused, iccBefore, bitsBefore));

    pressWhenShown("CANCEL");
    EXPECT_EQ(road(path), -1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    // The road must clear the application's window pointer before it returns, or the next wait for
    // a window could find the old one.
    EXPECT_EQ(startuptest::app().m_mainWindow_p, nullptr);

    pressWhenShown("OK");
    EXPECT_EQ(road(path), 0);
    samples::Picture back;
    std::vector<unsigned char> icc;
    int bits = 0;
    ASSERT_TRUE(samples::readTiff(path.toStdString(), back, icc, bits));
    EXPECT_EQ(back.width, pic.width);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(icc, iccBefore);
    // The window was shown, so its settings were kept.
    EXPECT_TRUE(QSettings().contains("geometry"));
}

// Applies a preset and one further setting to a photo and writes the result to another file, with
// neither a window nor a trace in the settings store.
TEST_F(StandAlone, ApplyRendersThePresetAndTheSetsWithoutWindow)
{
    samples::Picture pic;
    const QString path = photo("apply-road.tif", pic);
    const QString out = QDir(startuptest::scratchDir()).filePath("apply-road-out.tif");
    standalone::ApplyRequest request;
    // The preset turns the reds; the set after it turns them further.
    request.preset = QDir(startuptest::scratchDir()).filePath("apply-road.vmp");
    QFile preset(request.preset);
    ASSERT_TRUE(preset.open(QIODevice::WriteOnly | QIODevice::Truncate));
    preset.write("<root><VelmorLabs><VelmorOrvella Version=\"1\">\n<P>\n<TFx>\n"
                 "<Parameters SelectiveHueReds=\"300\" Selective=\"1\" TFxCommon=\"1\"/>\n</TFx>\n</P>\n"
                 "</VelmorOrvella></VelmorLabs></root>");
    // Closing flushes the buffered text, which the road reads from disk.
    preset.close();
    request.sets = QStringList{"Adjust/SelectiveSatReds=0.4"};
    request.out = out;
    EXPECT_EQ(road(path, &request, true), 0);
    EXPECT_FALSE(KvRunMode::userPresent());
    // The store was emptied in SetUp, so a single key here would mean that the road had saved
    // window settings.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    samples::Picture back;
    std::vector<unsigned char> icc;
    int bits = 0;
    ASSERT_TRUE(samples::readTiff(out.toStdString(), back, icc, bits));
    // Channel 1 is green. In the red patch it has to move by more than 2000 of 65535, about 3 %,
    // which rounding alone would not reach.
    for (const samples::Patch& patch : pic.patches) {
        if (patch.name == "red") {
            EXPECT_GT(std::abs(int(sampleAt(back, patch, 1)) - int(sampleAt(pic, patch, 1))), 2000);
        }
    }
}

// Each case breaks one thing the road needs before it can show a window. The result must be -1
// with some text on standard error and no modal box left open.
TEST_F(StandAlone, FailuresBeforeTheWindow)
{
    samples::Picture pic;
    const QString good = photo("fail-road.tif", pic);
    const QString junk = QDir(startuptest::scratchDir()).filePath("junk.tif");
    {
        // The block ends the file's life, which closes it and puts the text on disk before a road
        // opens it.
        QFile f(junk);
        f.open(QIODevice::WriteOnly);
        f.write("not a picture");
    }
    standalone::ApplyRequest quiet;  // --apply: no box, the text on standard error
    struct Case {
        const char* name;
        QString path, library;
        // Null selects the window road. The other cases all point to the same request, so a change
        // to it reaches each of them.
        const standalone::ApplyRequest* apply;
        bool noDisplay;
    };
    const Case cases[] = {
        {"no image library", good, "libNoSuchImageIO.so", &quiet, false},
        {"library without the entries", good, QStringLiteral(ORVELLA_HUESHIFT_PLUGIN), &quiet, false},
        {"missing photo", QDir(startuptest::scratchDir()).filePath("missing.tif"), ORVELLA_KVIMAGEIO, &quiet, false},
        {"not a picture", junk, ORVELLA_KVIMAGEIO, &quiet, false},
        {"window without a display", good, ORVELLA_KVIMAGEIO, nullptr, true},
    };
    for (const Case& c : cases) {
        // Output is aimed at the case's own photo; road() copies the request afterwards, so it has
        // to be set before the call.
        quiet.out = c.path;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(road(c.path, c.apply, c.noDisplay, c.library), -1) << c.name;
        // gtest allows one capture of standard error at a time, so it is ended in each round
        // before the next begins.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(err.empty()) << c.name;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.name;
    }
}

// A save that fails after OK keeps the window open with the user's settings
// and says why; once the cause is gone a second OK saves the same picture as
// a run that never failed.
TEST_F(StandAlone, FailedSaveKeepsTheWindowAndItsSettings)
{
    struct Run {
        bool failFirst = false;
        QString folder, photo;
        // Neither 0 nor -1, so a run that stopped before its road cannot pass for one that
        // finished.
        int exitCode = -2;
        QString boxText;
        bool shownAfterFailure = false, paramsKept = false, slidersKept = false;
        std::vector<unsigned char> icc;  // the photo's profile
        bool okWhileBusy = false;
    };
    auto sliderValues = [](MyMainWindow* w) {
        QList<int> values;
        for (KvSlider* s : w->findChildren<KvSlider*>())
            values << s->groove()->value();
        return values;
    };
    // Fills its argument instead of returning a value, since a failing ASSERT returns from the
    // lambda. Both runs make the same slider move and differ only in how OK is first pressed.
    auto runRoad = [&](Run& run) {
        samples::Picture pic;
        // Starting from an empty folder means that files found at the end come from this run.
        QDir(run.folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(run.folder));
        run.photo = run.folder + "/photo.tif";
        pic = samples::makeSamplePicture(80, 60);
        run.icc = samples::srgbProfile();
        ASSERT_TRUE(samples::writeTiff16(run.photo.toStdString(), pic, run.icc));
        const QString gone = run.folder + ".gone";
        int step = 0;
        piParam before;
        QList<int> slidersBefore;
        QTimer timer;  // ends with the road: the steps refer to this frame
        // Works as a small state machine, ticking every 30 ms inside the road's event loop: close
        // a box if one is up, wait for the window, make the edit in step 0, press OK in a later
        // tick.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->done(QMessageBox::Ok);  // the missing first effect
                return;
            }
            MyMainWindow* w = startuptest::app().m_mainWindow_p;
            if (!w || !w->isVisible())
                return;
            if (step == 0) {
                // The user moves a slider of Adjust.
                KvSlider* slider = w->findChildren<KvSlider*>().value(0);
                ASSERT_NE(slider, nullptr);
                // A slider action goes the way of user input, one page step up, and the events are
                // then processed so that the parameters read next include it.
                slider->groove()->triggerAction(QAbstractSlider::SliderPageStepAdd);
                QApplication::processEvents();
                before = w->getParamsFromTfxStack();
                slidersBefore = sliderValues(w);
                step = 1;
                if (!run.failFirst) {
                    // OK pressed while a render for the view still runs (it
                    // lets input through) waits for it instead of failing.
                    bool viewRender = true;
                    const auto c = QObject::connect(w->tfxStack(), &TFx::progress, w, [w, &run, &viewRender] {
                        if (!viewRender || run.okWhileBusy || !w->tfxStack()->isBusy())
                            return;
                        // Set before the click, because the click can bring further progress
                        // signals and OK must be pressed only once.
                        run.okWhileBusy = true;
                        startuptest::windowButton(w, "OK")->click();
                    });
                    w->imageData()->doProcImage(false);
                    // Together with the disconnect this keeps later renders from reaching the
                    // slot, which refers to this local flag.
                    viewRender = false;
                    QObject::disconnect(c);
                }
                if (run.failFirst) {
                    // The photo's folder is gone: the save cannot write its file.
                    ASSERT_TRUE(QDir().rename(run.folder, gone));
                    // The box needs a second timer: OK is clicked inside the first timer's slot,
                    // and Qt on Unix does not fire a timer again while its slot is still running.
                    auto* answer = new QTimer;
                    QObject::connect(answer, &QTimer::timeout, [&run, answer] {
                        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                        if (!box)
                            return;
                        answer->stop();
                        // Deleted later rather than at once, because this code runs in the timer's
                        // own slot.
                        answer->deleteLater();
                        run.boxText = box->text();
                        box->grab().save(QDir(startuptest::screenshotDir()).filePath("save-failed-box.png"));
                        box->buttons().value(0)->click();
                    });
                    answer->start(20);
                    // Returns only after the box has been answered, so the lines below see the
                    // window as the failed save left it.
                    startuptest::windowButton(w, "OK")->click();
                    run.shownAfterFailure = w->isVisible() && startuptest::app().m_mainWindow_p == w;
                    const piParam after = w->getParamsFromTfxStack();
                    run.paramsKept = std::memcmp(&after, &before, sizeof after) == 0;
                    run.slidersKept = sliderValues(w) == slidersBefore;
                    w->grab().save(QDir(startuptest::screenshotDir()).filePath("save-failed-window.png"));
                    // The folder returns under its old name, so the OK of the next tick can write
                    // to the same path.
                    ASSERT_TRUE(QDir().rename(gone, run.folder));
                }
                return;
            }
            // Stopped before the click, so no tick follows once the window is closing. A run whose
            // OK was already pressed during the render needs no second press.
            timer.stop();
            if (!run.okWhileBusy)
                startuptest::windowButton(w, "OK")->click();
        });
        timer.start(30);
        run.exitCode = road(run.photo);
    };

    Run failing, plain;
    failing.failFirst = true;
    failing.folder = QDir(startuptest::scratchDir()).filePath("save-fails");
    runRoad(failing);
    plain.failFirst = false;
    plain.folder = QDir(startuptest::scratchDir()).filePath("save-works");
    runRoad(plain);

    EXPECT_TRUE(failing.shownAfterFailure);
    EXPECT_TRUE(failing.paramsKept);
    EXPECT_TRUE(failing.slidersKept);
    EXPECT_TRUE(failing.boxText.contains("No such file or directory")) << failing.boxText.toStdString();
    EXPECT_TRUE(failing.boxText.contains("press OK to save again")) << failing.boxText.toStdString();
    EXPECT_EQ(failing.exitCode, 0);
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(plain.okWhileBusy);
    samples::Picture a, b, original = samples::makeSamplePicture(80, 60);
    std::vector<unsigned char> iccA, iccB;
    int bitsA = 0, bitsB = 0;
    ASSERT_TRUE(samples::readTiff(failing.photo.toStdString(), a, iccA, bitsA));
    ASSERT_TRUE(samples::readTiff(plain.photo.toStdString(), b, iccB, bitsB));
    EXPECT_EQ(a.rgb, b.rgb);  // rendered once from the source, not twice
    EXPECT_NE(a.rgb, original.rgb);
    EXPECT_EQ(iccA, failing.icc);
    // Hidden files are listed too, so a temporary file left by the failed save would show up.
    QStringList leftovers = QDir(failing.folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList{"photo.tif"});
}

#endif
