// Undo and redo of whole parameter records.
#include "app/shell/ParamHistory.h"

#include "app/shell/KvImageDataHost.h"

#include <gtest/gtest.h>

namespace {

// Takes the place of the window: it keeps the first slot of each applied record, so a test can
// list which records the history sent and in what order.
class RecordingHost : public KvImageDataHost {
public:
    ICCInfo getICCInfo() override { return {nullptr, 0, nullptr, 0}; }
    piParam getParamsFromTfxStack() override { return piParam{}; }
    void setParamsForTFxs(piParam) override {}
    void applyParams(piParam params) override { applied.append(params.fp[0][0]); }
    piParam currentParams() const override { return piParam{}; }
    QVector<double> applied;
};

piParam tagged(int tag)
{
    // The tag goes into the first slot and into a flag of the other row, so a check of both shows
    // that the record was kept whole.
    piParam p = {};
    p.fp[0][0] = tag;
    p.ip[1][5] = tag;
    return p;
}

} // namespace

TEST(ParamHistory, UndoAndRedoStepThroughRecordsThroughTheWindow)
{
    RecordingHost host;
    ParamHistory history(&host);
    EXPECT_EQ(history.status(), 0);
    EXPECT_FALSE(history.undo());
    // The first record is the state to return to, so a lone one leaves nothing to undo.
    history.add(tagged(1));
    EXPECT_EQ(history.status(), 0);
    EXPECT_FALSE(history.undo());
    history.add(tagged(2));
    history.add(tagged(3));
    // Status adds 1 when undo is possible and 2 when redo is, so 3 means both.
    EXPECT_EQ(history.status(), 1);
    EXPECT_TRUE(history.undo());
    EXPECT_TRUE(history.undo());
    EXPECT_EQ(history.status(), 2);
    EXPECT_FALSE(history.undo());
    EXPECT_TRUE(history.redo());
    EXPECT_EQ(history.status(), 3);
    EXPECT_TRUE(history.redo());
    EXPECT_FALSE(history.redo());
    EXPECT_EQ(host.applied, (QVector<double>{2, 1, 2, 3}));
    EXPECT_EQ(history.undoStack().last().ip[1][5], 3);

    history.undo();
    history.add(tagged(4));   // a new change forgets what could be redone
    EXPECT_EQ(history.status(), 1);
    EXPECT_TRUE(history.redoStack().isEmpty());
    history.clearAll();
    EXPECT_EQ(history.status(), 0);
    EXPECT_TRUE(history.undoStack().isEmpty());
}

TEST(ParamHistory, FullHistoryDropsTheOldestEntry)
{
    RecordingHost host;
    ParamHistory history(&host);
    // One record more than the limit of 1000 pushes out tag 1.
    for (int k = 1; k <= 1001; ++k)
        history.add(tagged(k));
    ASSERT_EQ(history.undoStack().size(), 1000);
    EXPECT_EQ(history.undoStack().first().fp[0][0], 2.0);
    EXPECT_EQ(history.undoStack().last().fp[0][0], 1001.0);

    EXPECT_TRUE(history.undo());
    EXPECT_EQ(host.applied.last(), 1000.0);
    // With the one above this makes 999 undos, down from 1001 to 2, the oldest record left.
    for (int k = 0; k < 998; ++k)
        EXPECT_TRUE(history.undo());
    EXPECT_EQ(host.applied.last(), 2.0);
    EXPECT_FALSE(history.undo());

    // Redo refills without passing the size the stack had.
    while (history.redo()) {
    }
    EXPECT_EQ(history.undoStack().size(), 1000);
    EXPECT_EQ(host.applied.last(), 1001.0);
}
