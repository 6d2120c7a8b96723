/*
 * Runs chains of fake gain effects through a TfxStack and reads three records of each run: how
 * often every effect computed, which signals came out and which trace lines were written. The
 * Chain fixture links a source picture, three effects and two signal listeners before each of its
 * tests, so those tests begin with a complete chain that has computed nothing. The ChainLinks
 * tests build their own stacks, because they look at the links between effects, the current index
 * and the case of no effects at all. Counts add up within a test, so each expected total depends
 * on the runs before it.
 */
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "engine/trace.h"
#include "fakes.h"
#include "pixora/image/Pixora.h"

#include <gtest/gtest.h>

#include <vector>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <functional>

namespace {

const TIm::CImId kPreview = TIm::PREVIEWROI;

// Three gains of 1.0, 1.1 and 1.2 in a row over a 96 x 64 source, with a preview and a thumbnail
// of 24 x 16 each. The gain an effect is built with is also its default value.
class Chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillSource(cd, 96, 64);
        cd.m_im_p->updateCIms(kPreview, TRoi(24, 16, 8, 4, 2));
        cd.m_im_p->updateCIms(TIm::THUMBNAIL, TRoi(24, 16, 0, 0, 4));
        for (int i = 0; i < 3; ++i) {
            fx[i] = new FakeGain(QString("fx%1").arg(i), &stack, 1.0f + 0.1f * static_cast<float>(i));
            stack.insertTFx(fx[i], i);
        }
        stack.setCommonData(&cd);
        // The listeners record component image ids and progress values in the order they arrive;
        // tests clear the vector before a step whose signals they want to see alone.
        QObject::connect(&stack, &TFx::outputChanged, [this](int cid) { changed.push_back(cid); });
        QObject::connect(&stack, &TFx::progress, [this](int v) { progress.push_back(v); });
    }

    // Computations of each effect in chain order, summed over the component images, so {1, 2, 2}
    // means the first effect ran once and the others twice.
    std::vector<int> totals() const { return {fx[0]->total(), fx[1]->total(), fx[2]->total()}; }

    // Declared first, so it is destroyed last and catches trace lines from the other members'
    // whole lives.
    TraceCapture trace;
    // Stands before the stack so that it outlives it: the first effect's input points into this
    // object.
    TFxCommonData cd;
    TfxStack stack{"stack", nullptr};
    // Borrowed pointers; the stack is the parent and deletes the effects.
    FakeGain* fx[3] = {};
    std::vector<int> changed;
    std::vector<int> progress;
};

} // namespace

TEST_F(Chain, RecomputesOnlyWhatARequestNeedsAndWhatChanged)
{
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_EQ(totals(), (std::vector<int>{1, 1, 1}));
    // With a total of 1, an entry for the preview shows that the single computation was the one
    // asked for.
    for (FakeGain* f : fx)
        EXPECT_EQ(f->computed.count(kPreview), 1u);
    EXPECT_EQ(changed, std::vector<int>{kPreview});
    EXPECT_EQ(stack.outImagePtr()->width(kPreview), 24);

    changed.clear();
    // The same request again finds nothing dirty, so it succeeds with no computation and no
    // outputChanged.
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_EQ(totals(), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(trace.has("<- do nothing"));

    // The gain's uid is a dependency of effect 1 alone. Effect 0 stays clean; effect 1 recomputes
    // and renews its output's uid, which in turn makes effect 2 dirty.
    fx[1]->m_gain->setValue(1.5f);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_EQ(totals(), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(changed, std::vector<int>{kPreview});

    // A component image not asked for before is computed on its own.
    ASSERT_TRUE(stack.procOutput({kPreview, TIm::THUMBNAIL}));
    // One more for each effect, all for the thumbnail: the preview is still clean from the run
    // before.
    EXPECT_EQ(totals(), (std::vector<int>{2, 3, 3}));
}

TEST_F(Chain, RunsUpToTheCurrentEffect)
{
    changed.clear();
    // Having no current effect is no failure: the call returns true and computes nothing.
    EXPECT_TRUE(stack.procCurrentTFx({kPreview}));
    EXPECT_TRUE(trace.has("<- no current tfx "));
    EXPECT_EQ(totals(), (std::vector<int>{0, 0, 0}));

    stack.setCurrentTfx(1);
    ASSERT_TRUE(stack.procCurrentTFx({kPreview}));
    EXPECT_EQ(totals(), (std::vector<int>{1, 1, 0}));
    const TPImage& out = *stack.outImagePtr()->m_cims[kPreview];
    // Equal uids show that the stack's output now stands for the current effect's output, not for
    // that of the last effect.
    EXPECT_EQ(out.m_uid->id(), fx[1]->outImagePtr()->m_cims[kPreview]->m_uid->id());

    // A change behind the current effect must not cost anything, so the totals stay as they were.
    fx[2]->m_gain->setValue(0.5f);
    ASSERT_TRUE(stack.procCurrentTFx({kPreview}));
    EXPECT_EQ(totals(), (std::vector<int>{1, 1, 0}));
}

TEST_F(Chain, CancelDuringARunEndsItAndTheNextRunRecomputes)
{
    // The hook runs before prog() in each of the four steps. After the cancel prog() returns
    // false, and the effect leaves before it cleans its dependencies or counts the computation,
    // hence the 0 for effect 1.
    fx[1]->onReport = [this](int k) {
        if (k == 2)
            stack.cancelProc();
    };
    EXPECT_FALSE(stack.procOutput({kPreview}));
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(stack.outImagePtr()->bEmpty(kPreview));
    EXPECT_EQ(totals(), (std::vector<int>{1, 0, 0}));
    EXPECT_TRUE(trace.has("cancel called"));

    fx[1]->onReport = nullptr;
    ASSERT_TRUE(stack.procOutput({kPreview}));
    // Effect 0 finished before the cancel and is still clean, so only effects 1 and 2 compute now.
    EXPECT_EQ(totals(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(changed, std::vector<int>{kPreview});

    // A cancel between runs is forgotten.
    fx[0]->m_gain->setValue(1.9f);
    stack.cancelProc();
    EXPECT_TRUE(stack.procOutput({kPreview}));
    EXPECT_EQ(totals(), (std::vector<int>{2, 2, 2}));
}

TEST_F(Chain, ProgressRunsPerEffectOverEqualSubRanges)
{
    std::vector<int> first;
    // Listens to the first effect alone, to have one effect's values to compare with what the
    // stack passes on.
    QObject::connect(fx[0], &TFx::progress, [&first](int v) { first.push_back(v); });
    ASSERT_TRUE(stack.procOutput({kPreview, TIm::THUMBNAIL, TIm::LOUPEROI}));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 0);
    EXPECT_EQ(first.back(), 1000);
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_LE(first[i - 1], first[i]);
    // Three component images share 0 to 900 in ranges of 300. The effect's last step is 1000 of
    // 1000, which has to land on the end of its range: 300, 600 and 900.
    for (int edge : {300, 600, 900})
        EXPECT_NE(std::find(first.begin(), first.end(), edge), first.end()) << edge;
    // The value before the last is 900, so the step to 1000 is taken once, after the last range.
    EXPECT_EQ(first.end()[-2], 900);

    // The chain passes every effect's values on unchanged: three times 0..1000.
    ASSERT_EQ(progress.size(), 3 * first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), progress.begin()));
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1000), 3);
}

TEST_F(Chain, RefusesAReentrantRun)
{
    // Starts as true so that the test fails if the hook is never called. With no current effect
    // procCurrentTFx() returns true outside a run, so a false here comes from the run in progress.
    bool inner = true;
    fx[2]->onReport = [&](int) { inner = stack.procOutput({kPreview}) || stack.procCurrentTFx({kPreview}); };
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_FALSE(inner);
}

TEST_F(Chain, AnEffectThatThrowsFailsTheRunWhichRecomputesOnceTheFaultIsGone)
{
    struct Fault {
        const char* name;
        std::function<void(int)> raise;
        const char* text;
    };
    // One fault for each kind of exception: a plain text, a cv::Exception from adding a 2 x 2 to a
    // 3 x 3 matrix, and a standard exception. Part of each message must reach the trace.
    const Fault faults[] = {
        {"text", [](int) { throw "ERROR - boom"; }, "ERROR - boom"},
        {"OpenCV", [](int) { cv::Mat a(2, 2, CV_8UC1), b(3, 3, CV_8UC1), c; cv::add(a, b, c); }, "Sizes of input"},
        {"standard", [](int) { throw std::runtime_error("bad plane"); }, "bad plane"},
    };
    ASSERT_TRUE(stack.procOutput({kPreview}));
    float gain = 0.7f;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        trace.clear();
        changed.clear();
        // A new value each round, 0.8, 0.9 and then 1.0, makes effect 0 and so effect 1 dirty. A
        // clean effect 1 would return before its hook and raise nothing.
        fx[0]->m_gain->setValue(gain += 0.1f);
        const int before = fx[2]->total();
        fx[1]->onReport = f.raise;
        // Makes procCurrentTFx() pass through effect 1 as well, so both ways of running meet the
        // fault.
        stack.setCurrentTfx(2);
        EXPECT_FALSE(stack.procOutput({kPreview}));
        EXPECT_FALSE(stack.procCurrentTFx({kPreview}));
        EXPECT_TRUE(trace.has("run failed:"));
        EXPECT_TRUE(trace.has(f.text));
        EXPECT_TRUE(changed.empty());
        EXPECT_EQ(fx[2]->total(), before);

        fx[1]->onReport = nullptr;
        EXPECT_TRUE(stack.procOutput({kPreview}));
        // The throw came before effect 1 cleaned its dependencies, so it is still dirty and this
        // run carries the new gain to the end, once.
        EXPECT_EQ(fx[2]->total(), before + 1);
        EXPECT_EQ(changed, std::vector<int>{kPreview});
    }
}

TEST_F(Chain, RejectsUnknownComponentImages)
{
    // 7 is no known component image; the request is refused before any effect computes.
    EXPECT_FALSE(stack.procOutput({static_cast<TIm::CImId>(7)}));
    EXPECT_TRUE(trace.has("BUG!"));
    EXPECT_EQ(totals(), (std::vector<int>{0, 0, 0}));
}

TEST_F(Chain, ParameterLookupsThatMissReturnNullWithAUsageLine)
{
    // An index counts the groups alone, so 2 is the first one past the end, while a key also finds
    // the parameters inside the groups.
    EXPECT_EQ(fx[0]->numParams(), 2);
    EXPECT_EQ(fx[0]->paramPtr(0)->key(), "TFxCommon");
    EXPECT_EQ(fx[0]->paramPtr(QString("Opacity"))->name(), "Opacity");
    EXPECT_EQ(fx[0]->paramPtr(QString("Gain")), fx[0]->m_gain);
    EXPECT_EQ(fx[0]->paramPtr(2), nullptr);
    EXPECT_TRUE(trace.has("USAGE - TFx::params() - param not found: 2"));
    EXPECT_EQ(fx[0]->paramPtr(-1), nullptr);
    EXPECT_EQ(fx[0]->paramPtr(QString("Nope")), nullptr);
    EXPECT_TRUE(trace.has("USAGE - TFx::params() - param key not exist: \"Nope\""));

    EXPECT_TRUE(stack.bParamsDefault());
    // One changed parameter in one effect is enough to take the whole stack off its defaults.
    fx[2]->m_gain->setValue(0.1f);
    EXPECT_FALSE(stack.bParamsDefault());
    stack.paramsReset();
    EXPECT_TRUE(stack.bParamsDefault());
}

TEST(ChainLinks, InsertsAndRewiresInputs)
{
    TraceCapture trace;
    TfxStack stack("stack", nullptr);
    TFxCommonData cd;
    stack.setCommonData(&cd);
    const TIm* src = cd.m_im_p;
    // An index past the end appends. The effects come without a parent and the stack takes them
    // over.
    TFx* a = stack.insertTFx(new FakeGain("A", nullptr, 1.0f), 9);
    TFx* b = stack.insertTFx(new FakeGain("B", nullptr, 1.0f), 9);
    EXPECT_EQ(a->parent(), &stack);
    EXPECT_EQ(a->inImagePtr(), src);
    EXPECT_EQ(b->inImagePtr(), a->outImagePtr());

    // The order becomes A, N, B. Both the input and the mix image of N and of its successor have
    // to be rewired.
    TFx* n = stack.insertTFx(new FakeGain("N", nullptr, 1.0f), 1);
    EXPECT_EQ(n->inImagePtr(), a->outImagePtr());
    EXPECT_EQ(n->mixImagePtr(), a->outImagePtr());
    EXPECT_EQ(b->inImagePtr(), n->outImagePtr());
    EXPECT_EQ(b->mixImagePtr(), n->outImagePtr());

    // A negative index inserts at the front, giving F, A, N, B; A loses the source as its input
    // and takes F's output.
    TFx* f = stack.insertTFx(new FakeGain("F", nullptr, 1.0f), -5);
    EXPECT_EQ(stack.tfxPtr(0), f);
    EXPECT_EQ(f->inImagePtr(), src);
    EXPECT_EQ(a->inImagePtr(), f->outImagePtr());
    EXPECT_EQ(a->mixImagePtr(), f->outImagePtr());
    EXPECT_EQ(stack.tfxPtr(4), nullptr);
    // The answer is the index of the effect that makes the image: N is at 2. The source gives -1,
    // and an image foreign to the chain gives -3 with a trace line.
    EXPECT_EQ(stack.connectedToTFx(n->outImagePtr()), 2);
    EXPECT_EQ(stack.connectedToTFx(src), -1);
    TIm stray;
    EXPECT_EQ(stack.connectedToTFx(&stray), -3);
    EXPECT_TRUE(trace.has("ERROR: must be BAD TfxStack!"));

    // A new source set reaches the first effect only.
    TFxCommonData cd2;
    stack.setCommonData(&cd2);
    EXPECT_EQ(f->inImagePtr(), cd2.m_im_p);
    EXPECT_EQ(a->inImagePtr(), f->outImagePtr());
    stack.setCommonData(&cd);

    // Without a plug-in that makes the type, nothing is added.
    EXPECT_EQ(stack.addTFx("TFxNone", "None", 0), nullptr);
    EXPECT_TRUE(trace.has("createTFx failed"));
    EXPECT_EQ(stack.numTfxs(), 4);
}

TEST(ChainLinks, CurrentEffectIsBoundedAndSignalledOnChange)
{
    TraceCapture trace;
    TfxStack stack("stack", nullptr);
    for (int i = 0; i < 3; ++i)
        stack.insertTFx(new FakeGain("X", nullptr, 1.0f), i);
    std::vector<int> seen;
    QObject::connect(&stack, &TfxStack::currentTfxChanged, [&seen](int i) { seen.push_back(i); });
    // -1 is already the state of a new stack, so nothing is signalled. Later 7 is cut to the last
    // index, 2, and -4 to -1; setting 2 again stays silent, which leaves {2, -1}.
    stack.setCurrentTfx(-1);
    EXPECT_TRUE(seen.empty());
    stack.setCurrentTfx(7);
    EXPECT_EQ(stack.currentTfx(), 2);
    stack.setCurrentTfx(2);
    stack.setCurrentTfx(-4);
    EXPECT_EQ(seen, (std::vector<int>{2, -1}));
    EXPECT_TRUE(stack.moveTFx(0, 1));
    EXPECT_TRUE(stack.deleteTFx(0));
}

TEST(ChainLinks, EmptyChainCopiesItsInput)
{
    TraceCapture trace;
    TfxStack stack("stack", nullptr);
    // Without common data there is no input to pass on, so the run fails.
    EXPECT_FALSE(stack.procOutput({kPreview}));
    EXPECT_EQ(Pixora::m_tDebug_p, &qDebugFunc);

    TFxCommonData cd;
    fillSource(cd, 20, 10);
    stack.setCommonData(&cd);
    int emitted = 0;
    QObject::connect(&stack, &TFx::outputChanged, [&emitted](int) { ++emitted; });
    EXPECT_TRUE(stack.procOutput({TIm::FULLIMAGE}));
    EXPECT_EQ(emitted, 0);
    // The same data address means that the output shares the input's pixels and none were
    // duplicated.
    EXPECT_EQ(stack.outImagePtr()->m_cims[0]->m_Y.data, cd.m_im_p->m_cims[0]->m_Y.data);
    EXPECT_TRUE(trace.has("--> empty stack <--"));
}
