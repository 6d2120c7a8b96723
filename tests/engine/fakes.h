/*
 * Gives tests two minimal effects, a source picture and a catcher for trace lines. Both effects
 * keep the same order: setTPImageDepends() names the uids a result rests on, and the proc method
 * returns early while none of them has changed. Otherwise it computes, cleans the dependencies and
 * renews the output's uid, which makes the next effect dirty. A run that is cancelled or throws
 * skips those last steps and so stays dirty.
 */
#pragma once
// Small effects that drive the chain in tests and benchmarks: each counts
// its computations per component image.
#include "engine/TFxCommonData.h"
#include "engine/TFxFullProc.h"
#include "engine/TFxHalfProc.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"
#include "pixora/image/TUid.h"

#include <QStringList>

#include <functional>
#include <map>

// Keeps the engine's trace lines for inspection instead of printing them.
class TraceCapture {
public:
    // The handler goes in before m_lines is constructed; until s_lines is set it drops what it
    // gets. Use one capture at a time, since they share s_lines.
    TraceCapture() : m_old(qInstallMessageHandler(handler)) { s_lines = &m_lines; }
    ~TraceCapture()
    {
        qInstallMessageHandler(m_old);
        s_lines = nullptr;
    }
    bool has(const QString& text) const
    {
        for (const QString& l : m_lines) {
            if (l.contains(text))
                return true;
        }
        return false;
    }
    void clear() { m_lines.clear(); }
    const QStringList& lines() const { return m_lines; }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (s_lines)
            s_lines->append(msg);
    }
    // Static because Qt's message handler is a plain function with no object to reach.
    static inline QStringList* s_lines = nullptr;
    QtMessageHandler m_old;
    QStringList m_lines;
};

// Full-resolution luma times a gain; colour planes passed on.
class FakeGain : public TFxFullProc {
public:
    FakeGain(const QString& name, QObject* parent, float gain)
        : TFxFullProc(name, parent)
    {
        m_group = new TParamGroup(this, "Adjust", "Adjust", "", "", true, false);
        m_gain = new TParamFloat(m_group, "Gain", "Gain", "", "", gain, 0.0f, 2.0f);
    }

    // A new input, a change in the group or a change of the gain each make the output dirty.
    void setTPImageDepends(TIm::CImId, const TPImage& in, TPImage& out) override
    {
        out.m_depends.addDepedentUid(in.m_uid);
        out.m_depends.addDepedentUid(m_group->uid());
        out.m_depends.addDepedentUid(m_gain->uid());
    }

    bool procFullYHalfDrDb(TIm::CImId cid, const TPImage& in, TPImage& out) override
    {
        if (!out.m_depends.dirty(nullptr))
            return true;
        // The hook comes before the report, so it can cancel or throw ahead of prog().
        for (int k = 1; k <= 4; ++k) {
            if (onReport)
                onReport(k);
            if (!m_progress_p->prog(k * 250, 1000))
                return false;
        }
        // Converts into a fresh matrix, so memory the old output may share is not overwritten.
        // Values saturate: 50000 at a gain of 1.5 gives 65535, not 75000.
        cv::Mat y;
        in.m_Y.convertTo(y, CV_16U, m_gain->value());
        out.m_Y = y;
        out.m_Dr = in.m_Dr;
        out.m_Db = in.m_Db;
        out.m_depends.clean(nullptr);
        out.m_uid->update();
        ++computed[cid];
        return true;
    }

    int total() const
    {
        int n = 0;
        for (const auto& kv : computed)
            n += kv.second;
        return n;
    }

    TParamGroup* m_group;
    TParamFloat* m_gain;
    // Finished computations by component image id; clean, cancelled and failed passes are not
    // counted.
    std::map<int, int> computed;
    std::function<void(int)> onReport;
    TParamFloat* opacity() { return m_opacity_p; }
    TParamGroup* common() { return m_commonGroup_p; }
    TIm& effectIm() { return m_effectIm; }
};

// Half-resolution luma plus an offset.
class FakeHalfLift : public TFxHalfProc {
public:
    FakeHalfLift(const QString& name, QObject* parent, double lift)
        : TFxHalfProc(name, parent), m_lift(lift)
    {
    }

    void setTPImageDepends(TIm::CImId, const TPImage& in, TPImage& out) override
    {
        // The lift is no dependency, so changing m_lift alone does not cause a recomputation.
        out.m_depends.addDepedentUid(in.m_uid);
    }

    bool procHalfYHalfDrDb(TIm::CImId, const TPImage& in, TPImage& out) override
    {
        // Recorded before the dirty check, so a clean pass sets it too.
        seenHalfSize = in.m_halfY.size();
        if (!out.m_depends.dirty(nullptr))
            return true;
        cv::Mat half;
        in.m_halfY.convertTo(half, CV_16U, 1.0, m_lift);
        out.m_halfY = half;
        out.m_Dr = in.m_Dr;
        out.m_Db = in.m_Db;
        out.m_depends.clean(nullptr);
        out.m_uid->update();
        return true;
    }

    TIm& effectIm() { return m_effectIm; }

    double m_lift;
    cv::Size seenHalfSize;
};

// A source picture of w x h: a luma ramp, neutral colour planes.
inline void fillSource(TFxCommonData& cd, int w, int h)
{
    TPImage& full = *cd.m_im_p->m_cims[TIm::FULLIMAGE];
    full.create(w, h, false);
    for (int y = 0; y < h; ++y) {
        // At x = 10, y = 2 this is 96 + 112 + 1000 = 1208. The largest possible sum is 32011, well
        // within 16 bits.
        for (int x = 0; x < w; ++x)
            full.m_Y.at<unsigned short>(y, x) = static_cast<unsigned short>((x * 7 + y * 13) % 30000 + (x * x + 3 * y * y) % 1013 + 1000);
    }
    full.m_Dr.setTo(32768);
    full.m_Db.setTo(32768);
    full.m_alpha.setTo(255);
    // Comes last, so that effects depending on the source see the new pixels as a change.
    full.m_uid->update();
}
