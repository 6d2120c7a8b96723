#pragma once
// Shared set-up of the control tests: the application object with the
// application style, trace capture, a small effect of our own, the real HSL
// effect from a "filters" folder beside the program, and screenshots.
#include "app/shell/KvStyle.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvSlider.h"
#include "engine/TFxFullProc.h"
#include "engine/TParamBool.h"
#include "engine/TParamDrawMask.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/TParamInt.h"
#include "engine/TfxStack.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

namespace controls_test {

// One application object per program, whoever asks first.
inline QApplication* app()
{
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_app_view";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    static bool styled = false;
    if (!styled) {
        qRegisterMetaType<TFx*>("TFx*");
        qRegisterMetaType<KvSlider*>("KvSlider*");
        qRegisterMetaType<KvEffectUiWidget*>("KvEffectUiWidget*");
        QApplication::setStyle(new KvStyle());
        styled = true;
    }
    return qobject_cast<QApplication*>(QApplication::instance());
}

inline QString exeDir()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

// Saves a widget's picture for a person to look at.
inline void screenshot(QWidget* w, const QString& name)
{
    QString dir = qEnvironmentVariable("ORVELLA_SCREENSHOTS");
    if (dir.isEmpty())
        dir = QDir(exeDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Keeps the debug and warning lines for inspection while it lives.
class Trace {
public:
    Trace() : m_old(qInstallMessageHandler(handler)) { s_lines = &m_lines; }
    ~Trace()
    {
        qInstallMessageHandler(m_old);
        s_lines = nullptr;
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& l : m_lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    bool has(const QString& text) const { return count(text) > 0; }
    void clear() { m_lines.clear(); }
    const QStringList& lines() const { return m_lines; }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (s_lines)
            s_lines->append(msg);
    }
    static inline QStringList* s_lines = nullptr;
    QtMessageHandler m_old;
    QStringList m_lines;
};

// What the small test effect holds beyond the common group.
struct TestEffectShape {
    int plainGroups = 1;      // plain groups "Plain0", "Plain1", ... of three floats
    bool withPreview = false; // a PREVIEW100 group "Fine" with one float and one int
    bool withOther = false;   // a group "Curves" of another type, before the plain groups
    bool withKinds = false;   // an int and a bool in "Plain0"
};

// A luma gain effect on the basic effect, with the parameter groups the
// panels render; the gain is the first float of "Plain0".
class TestEffect : public TFxFullProc {
public:
    explicit TestEffect(const TestEffectShape& shape = TestEffectShape(), QObject* parent = nullptr)
        : TFxFullProc(QStringLiteral("TestEffect"), parent)
    {
        setProperty("name", QStringLiteral("Test Effect"));
        if (shape.withOther)
            new TParamGroup(this, "Curves", "Curves", "", "CURVES", true, true);
        for (int g = 0; g < shape.plainGroups; ++g) {
            TParamGroup* group = new TParamGroup(this, QStringLiteral("Plain%1").arg(g), QStringLiteral("Plain %1").arg(g),
                                                 QStringLiteral("plain group %1").arg(g), "", true, true);
            group->presetNames() << QStringLiteral("Strong");
            for (int k = 0; k < 3; ++k) {
                TParamFloat* f = new TParamFloat(group, QStringLiteral("P%1F%2").arg(g).arg(k),
                                                 QStringLiteral("Float %1").arg(k), QStringLiteral("a float"),
                                                 k == 0 ? QStringLiteral("SLIDER_TEMP") : QString(), 0.0f, -1.0f, 1.0f);
                f->presets() << 0.5f;
                floats.append(f);
            }
            if (g == 0 && shape.withKinds) {
                ints = new TParamInt(group, "P0Int", "Count", "an int", "", 3, 0, 10);
                ints->presets() << 7;
                bools = new TParamBool(group, "P0Bool", "Switch", "a bool", "", false);
                bools->presets() << true;
            }
            groups.append(group);
        }
        if (shape.withPreview) {
            fine = new TParamGroup(this, "Fine", "Fine", "at 100 % only", "PREVIEW100", true, true);
            fineFloat = new TParamFloat(fine, "FineAmount", "Amount", "", "", 0.2f, 0.0f, 1.0f);
            fineInt = new TParamInt(fine, "FineRadius", "Radius", "", "", 2, 1, 9);
        }
    }

    void setTPImageDepends(TIm::CImId, const TPImage& in, TPImage& out) override
    {
        out.m_depends.addDepedentUid(in.m_uid);
        for (TParamGroup* g : groups)
            out.m_depends.addDepedentUid(g->uid());
        for (TParamFloat* f : floats)
            out.m_depends.addDepedentUid(f->uid());
    }

    bool procFullYHalfDrDb(TIm::CImId, const TPImage& in, TPImage& out) override
    {
        if (!out.m_depends.dirty(nullptr))
            return true;
        const double gain = 1.0 + (floats.isEmpty() ? 0.0 : floats.first()->value());
        cv::Mat y;
        in.m_Y.convertTo(y, CV_16U, gain);
        out.m_Y = y;
        out.m_Dr = in.m_Dr;
        out.m_Db = in.m_Db;
        out.m_depends.clean(nullptr);
        out.m_uid->update();
        return true;
    }

    TParamGroup* common() { return m_commonGroup_p; }
    TParamDrawMask* mask() { return m_mask_p; }
    TParamFloat* opacity() { return m_opacity_p; }

    QList<TParamGroup*> groups;
    QList<TParamFloat*> floats;
    TParamInt* ints = nullptr;
    TParamBool* bools = nullptr;
    TParamGroup* fine = nullptr;
    TParamFloat* fineFloat = nullptr;
    TParamInt* fineInt = nullptr;
};

// The built HSL plug-in in a "filters" folder beside this program for the
// program's whole run (the engine loads plug-ins once per process).
inline bool installHueShift()
{
    static const bool ok = [] {
        const QString dir = QDir(exeDir()).filePath(QStringLiteral("filters"));
        QDir().mkpath(dir);
        const QString target = QDir(dir).filePath(QStringLiteral("libhueshift.so"));
        QFile::remove(target);
        return QFile::copy(QStringLiteral(ORVELLA_HUESHIFT_PLUGIN), target);
    }();
    return ok;
}

} // namespace controls_test

namespace controls_test {

// An effect without the basic effect's common group and opacity.
class BareEffect : public TFx {
public:
    BareEffect() : TFx(QStringLiteral("Bare"), nullptr) { setProperty("name", QStringLiteral("Bare one")); }
    const QSet<TIm::CImId>& depends(const TIm::CImId&, TFx::InportId) const override { return m_none; }
    void setOutImageDepends() override {}
    bool procOutput(const QSet<TIm::CImId>&) override { return true; }
    void cancelProc() override {}

private:
    QSet<TIm::CImId> m_none;
};

} // namespace controls_test

#include "engine/TFxCommonData.h"
#include "engine/TRoi.h"

#include <memory>

namespace controls_test {

// A w x h source: a luma ramp, the left half reddish, the right half bluish.
inline void fillColourSource(TFxCommonData& cd, int w, int h)
{
    TPImage& full = *cd.m_im_p->m_cims[TIm::FULLIMAGE];
    full.create(w, h, false);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            full.m_Y.at<unsigned short>(y, x) = static_cast<unsigned short>(12000 + (x * 40 + y * 17) % 8000);
    }
    for (int y = 0; y < full.m_Dr.rows; ++y) {
        for (int x = 0; x < full.m_Dr.cols; ++x) {
            const bool left = x < full.m_Dr.cols / 2;
            full.m_Dr.at<unsigned short>(y, x) = left ? 46000 : 26000;
            full.m_Db.at<unsigned short>(y, x) = left ? 28000 : 44000;
        }
    }
    full.m_alpha.setTo(255);
    full.m_uid->update();
}

// An effect chain over a small coloured picture, processed at full size.
struct Chain {
    Chain(int w, int h) : width(w), height(h), stack(QStringLiteral("stack"), nullptr)
    {
        fillColourSource(cd, w, h);
    }
    ~Chain() { TFx::m_commonData_p = nullptr; }
    void start() { stack.setCommonData(&cd); }
    bool process() { return stack.procOutput({TIm::FULLIMAGE}); }
    // The mask value of an effect at a full-resolution point, read from the
    // whole mask picture at decimation 1, scaled to the point.
    static int maskAt(TParamDrawMask* mask, int w, int h, int x, int y)
    {
        const QImage m = mask->getMask(TRoi(w, h, 0, 0, 1), 1.0f);
        if (m.isNull())
            return -1;
        const int px = std::min(x * m.width() / w, m.width() - 1);
        const int py = std::min(y * m.height() / h, m.height() - 1);
        return m.constScanLine(py)[px];
    }
    const TPImage& output() const { return *stack.outImagePtr()->m_cims[TIm::FULLIMAGE]; }
    const TPImage& source() const { return *cd.m_im_p->m_cims[TIm::FULLIMAGE]; }

    int width;
    int height;
    TFxCommonData cd;
    TfxStack stack;
};

} // namespace controls_test
