/*
 * Builds small filter graphs in memory and checks how ports are created, fed with images,
 * connected and asked for changes. Most tests share one fixture filter and a trace recorder; a
 * refusal shows in the return value and at times in the trace text. A port's changed state is
 * relative to its last marking, so the tests set an image, mark it and then alter it, in that
 * order. Connected ports pass a new image down the chain, which is why loops and deleted followers
 * get tests of their own. The last two tests build other parents to see which one counts as the
 * context.
 */
#include "engine/TFilter.h"
#include "engine/TFilterContext.h"
#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "fakes.h"
#include "graphfakes.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

// Members are initialized in declaration order, so root has to stand before f, which is built with
// root as its parent.
struct Graph : ::testing::Test {
    QObject root;
    PlainFilter* f = new PlainFilter("f", &root);
    TraceCapture trace;
};

} // namespace

TEST_F(Graph, PortKeysAreSharedAndTypesExact)
{
    EXPECT_TRUE(f->createInport("inY", "Y"));
    EXPECT_FALSE(f->createInport("inY", "Y"));
    EXPECT_TRUE(trace.has("failed"));
    // Inputs and outputs share one set of keys. The type "C" is valid, so the taken key alone
    // causes the refusal.
    EXPECT_FALSE(f->createOutport("inY", "C"));
    trace.clear();
    // The key is new here; the lower-case type name is what fails.
    EXPECT_FALSE(f->createInport("inY2", "y"));
    EXPECT_TRUE(trace.has("failed"));
    // A type name must match as a whole: "RGBA" is refused although "RGBA16U" is accepted below.
    EXPECT_FALSE(f->createOutport("o", "RGBA"));
    EXPECT_TRUE(f->createOutport("outY", "Y"));
    EXPECT_TRUE(trace.has("TFilter::createOutport( \"outY\" ) success - type \"Y\""));
    EXPECT_TRUE(f->createInport("opt", "RGBA16U", true));
    EXPECT_TRUE(f->inportPtr("opt")->bOptional());
    EXPECT_FALSE(f->inportPtr("inY")->bOptional());
    EXPECT_EQ(f->inportPtr("opt")->type(), TImage::RGBA16U);
}

TEST_F(Graph, ChildListsAndLookUps)
{
    EXPECT_FALSE(f->bParamsChanged());
    ASSERT_TRUE(f->createInport("inY", "Y"));
    // A new port counts as a parameter change, because ports are found as parameters too (see
    // paramPtr below).
    EXPECT_TRUE(f->bParamsChanged());
    ASSERT_TRUE(f->createOutport("outY", "Y"));
    new PlainFilter("toplevel", f);
    // The four lists don't sort by kind: each gives the names of all three children in order of
    // creation.
    const QStringList keys{"inY", "outY", "toplevel"};
    EXPECT_EQ(f->filters(), keys);
    EXPECT_EQ(f->inports(), keys);
    EXPECT_EQ(f->outports(), keys);
    EXPECT_EQ(f->params(), keys);
    // createParam reports success, yet the lists keep their three names.
    EXPECT_TRUE(f->createParam("float", "p", "P", "d"));
    EXPECT_EQ(f->params(), keys);

    trace.clear();
    // The const look-up traces a miss and the non-const one stays silent, so the same query is
    // made through both. "outY" exists but is an output, hence a miss for inportPtr.
    const TFilter* cf = f;
    EXPECT_EQ(cf->inportPtr("outY"), nullptr);
    EXPECT_TRUE(trace.has("ptr=null"));
    EXPECT_TRUE(trace.has("\"outY\" \"f\""));
    trace.clear();
    EXPECT_EQ(f->inportPtr("outY"), nullptr);
    EXPECT_TRUE(trace.lines().isEmpty());
    EXPECT_EQ(cf->outportPtr("inY"), nullptr);
    EXPECT_TRUE(trace.has("failed"));
    EXPECT_NE(f->filterPtr("toplevel"), nullptr);
    EXPECT_EQ(f->paramPtr("inY"), f->inportPtr("inY"));
    EXPECT_EQ(f->paramPtr("none"), nullptr);
    EXPECT_FALSE(f->setInImage("outY", nullptr));
}

TEST_F(Graph, ChangeDetectionAndMarking)
{
    ASSERT_TRUE(f->createInport("inY", "Y"));
    TInport* in = f->inportPtr("inY");
    EXPECT_FALSE(in->changed());
    EXPECT_FALSE(f->bInsChanged());
    TImage y(TImage::Y, TSize{4, 4});
    ASSERT_TRUE(f->setInImage("inY", &y));
    EXPECT_TRUE(in->changed());
    f->setProccessed();
    EXPECT_FALSE(in->changed());
    EXPECT_FALSE(f->bInsChanged());
    // The port holds a pointer to y, so a resize in place is noticed without another setImage.
    y.resize(TSize{6, 4});
    EXPECT_TRUE(f->bInsChanged());
    // This takes y's present record as the marking, so an image with an equal record reads as
    // unchanged afterwards.
    in->setChanged();
    TImage other(TImage::Y, TSize{4, 4});
    // other is another object of another size, 4 x 4 against 6 x 4. With the stamp copied the port
    // still sees no change, since it compares records and not addresses or sizes.
    other.m_stamp = y.m_stamp;
    ASSERT_TRUE(in->setImage(&other));
    EXPECT_FALSE(in->changed()) << "same record, same content as far as the graph knows";
    // The extra version numbers belong to the record: one differing entry is enough, even with
    // equal stamps.
    other.m_versionExtra[3] = 7;
    EXPECT_TRUE(in->changed());
}

TEST_F(Graph, FirstImageCountsAsChangedWhateverItsStamp)
{
    // A fresh port has no marking to compare with, even when the random
    // stamp of the port and of the image happen to agree.
    for (int stamp : {0, 1, -1}) {
        // The port is made anew in each round, so no marking from the stamp before can take part.
        TInport in(f, "p", TImage::Y, false, nullptr);
        TImage y(TImage::Y, TSize{2, 2});
        y.m_stamp = stamp;
        y.m_versionExtra[0] = y.m_versionExtra[1] = y.m_versionExtra[2] = y.m_versionExtra[3] = 0;
        ASSERT_TRUE(in.setImage(&y));
        EXPECT_TRUE(in.changed()) << stamp;
    }
}

TEST_F(Graph, WrongKindIsRefused)
{
    ASSERT_TRUE(f->createInport("inY", "Y"));
    ASSERT_TRUE(f->createInport("inC", "C"));
    ASSERT_TRUE(f->createOutport("outY", "Y"));
    TImage y(TImage::Y, TSize{2, 2});
    TImage c(TImage::C, TSize{2, 2});
    TInport* inY = f->inportPtr("inY");
    ASSERT_TRUE(inY->setImage(&y));
    // A refused image must leave the held one in place, not clear the port.
    EXPECT_FALSE(inY->setImage(&c));
    EXPECT_EQ(inY->imagePtr(), &y);
    EXPECT_TRUE(f->bCompatible("inY", &y));
    EXPECT_FALSE(f->bCompatible("inY", &c));
    EXPECT_FALSE(f->bCompatible("inC", &c)) << "no image held";
    EXPECT_TRUE(inY->bCompatible(nullptr));
    ASSERT_TRUE(f->setInImage("inC", &c));
    // The types differ, so the connection fails before anything is taken over: inY still holds y
    // although inC has an image to offer.
    EXPECT_FALSE(inY->connectTo(f->inportPtr("inC")));
    EXPECT_EQ(inY->imagePtr(), &y);
    EXPECT_FALSE(f->outportPtr("outY")->connectTo(f->inportPtr("inC")));
    EXPECT_TRUE(f->outportPtr("outY")->bOwnImage());
}

TEST_F(Graph, FollowersCarryLaterImages)
{
    TInport a(f, "a", TImage::Y, false, nullptr);
    TInport b(f, "b", TImage::Y, false, nullptr);
    TImage y1(TImage::Y, TSize{2, 2});
    TImage y2(TImage::Y, TSize{2, 2});
    // The link is made while a is still empty; b gets its image later, when a.setImage passes it
    // on.
    ASSERT_TRUE(b.connectTo(&a));
    ASSERT_TRUE(a.setImage(&y1));
    EXPECT_EQ(b.imagePtr(), &y1);
    TOutport out(f, "out", TImage::Y, true);
    ASSERT_TRUE(out.connectTo(&b));
    EXPECT_FALSE(out.bOwnImage());
    EXPECT_EQ(out.imagePtr(), &y1);
    // One call has to travel two links, from a to b and from b to out.
    ASSERT_TRUE(a.setImage(&y2));
    EXPECT_EQ(b.imagePtr(), &y2);
    EXPECT_EQ(out.imagePtr(), &y2);

    // The next port takes the output's current image once, without
    // following it.
    TInport c(f, "c", TImage::Y, false, nullptr);
    ASSERT_TRUE(c.connectTo(&out));
    EXPECT_EQ(c.imagePtr(), &y2);
    ASSERT_TRUE(a.setImage(&y1));
    EXPECT_EQ(c.imagePtr(), &y2);
}

TEST_F(Graph, CyclesAndNullsAreRefused)
{
    TInport a(f, "a", TImage::Y, false, nullptr);
    TInport b(f, "b", TImage::Y, false, nullptr);
    TInport c(f, "c", TImage::Y, false, nullptr);
    EXPECT_FALSE(a.connectTo(&a));
    ASSERT_TRUE(b.connectTo(&a));
    ASSERT_TRUE(c.connectTo(&b));
    trace.clear();
    // c already follows b and b follows a. Letting a follow c would close the ring, and setImage
    // would pass an image round without end.
    EXPECT_FALSE(a.connectTo(&c));
    EXPECT_TRUE(trace.has("cycle"));
    // connectTo is overloaded for both port kinds, so a bare nullptr would be ambiguous; the casts
    // pick the overload.
    EXPECT_FALSE(a.connectTo(static_cast<TInport*>(nullptr)));
    EXPECT_FALSE(a.connectTo(static_cast<const TOutport*>(nullptr)));
    TOutport out(f, "out", TImage::Y, true);
    EXPECT_FALSE(out.connectTo(static_cast<TInport*>(nullptr)));
    EXPECT_FALSE(out.connectTo(&out));
    EXPECT_TRUE(out.bOwnImage());
    TImage y(TImage::Y, TSize{2, 2});
    EXPECT_TRUE(a.setImage(&y)); // terminates
    EXPECT_EQ(c.imagePtr(), &y);
}

TEST_F(Graph, DeletedFollowerIsSkipped)
{
    TInport a(f, "a", TImage::Y, false, nullptr);
    // On the heap, so that it can go before a does. a.setImage must then not call into the dead
    // follower.
    auto* b = new TInport(f, "b", TImage::Y, false, nullptr);
    ASSERT_TRUE(b->connectTo(&a));
    delete b;
    TImage y(TImage::Y, TSize{2, 2});
    EXPECT_TRUE(a.setImage(&y));
}

TEST_F(Graph, OwningOutputDropsItsImageWhenConnected)
{
    ASSERT_TRUE(f->createOutport("o1", "M"));
    ASSERT_TRUE(f->createOutport("o2", "M"));
    TOutport* o1 = f->outportPtr("o1");
    TOutport* o2 = f->outportPtr("o2");
    // Gives o2 a size other than 0 x 0, so that the release below has something to show.
    o2->ownImage()->resize(TSize{4, 4});
    ASSERT_TRUE(o1->connectTo(o2));
    EXPECT_FALSE(o1->bOwnImage());
    EXPECT_EQ(o1->imagePtr(), o2->imagePtr());
    // The image is emptied but the object stays, so the pointer o1 shares with o2 remains valid.
    f->freeOutImages();
    EXPECT_EQ(o2->imagePtr()->size(), (TSize{0, 0}));
    delete o1; // must not delete o2's image
    EXPECT_EQ(o2->imagePtr()->type(), TImage::M);
}

TEST_F(Graph, SlotsOfState)
{
    // A user cancel is known by the leading "UC" with any text after it, while procOK accepts the
    // empty text alone; a single blank already fails.
    EXPECT_TRUE(f->procUserCancel("UC"));
    EXPECT_TRUE(f->procUserCancel("UC: stopped"));
    EXPECT_FALSE(f->procUserCancel("U"));
    EXPECT_FALSE(f->procUserCancel(""));
    EXPECT_TRUE(f->procOK(""));
    EXPECT_FALSE(f->procOK(" "));

    f->enableUpdateView(3, true);
    // Repeating a value must not shift the history: the previous state stays false after the
    // second true and becomes true only with the switch to false.
    f->enableUpdateView(3, true);
    EXPECT_TRUE(f->updateView(3));
    EXPECT_FALSE(f->updateViewPrev(3));
    f->enableUpdateView(3, false);
    EXPECT_TRUE(f->updateViewPrev(3));
    f->enableUpdateView(-1, true);
    f->enableUpdateView(16, true);

    EXPECT_TRUE(f->setProcROI(4, QRect(0, 0, 8, 8)));
    f->cancelProc();
    EXPECT_TRUE(f->cancelled());
    // init clears the cancelled state, and dec() reads 1 again although setProcROI was given 4.
    f->init();
    EXPECT_FALSE(f->cancelled());
    EXPECT_EQ(f->dec(), 1);
    EXPECT_FALSE(f->updateView(3));
    EXPECT_TRUE(f->createGUI("g"));
    EXPECT_TRUE(f->guis().isEmpty());
    f->setName("n");
    f->setDescription("d");
    EXPECT_EQ(f->property("name").toString(), "n");
    EXPECT_EQ(f->property("description").toString(), "d");
}

TEST(GraphFilter, NullContextThrows)
{
    try {
        PlainFilter f("f", nullptr);
        // Reached only if the constructor returns. The exception is a plain char*, so a handler
        // for std::exception would not catch it.
        FAIL();
    } catch (char* text) {
        EXPECT_STREQ(text, "TFilter::TFilter - !m_context_p");
    }
}

TEST(GraphContext, ChildFiltersReachTheNearestContext)
{
    TraceCapture trace;
    TFilterContext ctx(nullptr);
    PlainFilter* top = new PlainFilter("top", &ctx);
    PlainFilter* child = new PlainFilter("child", top);
    EXPECT_EQ(top->context(), &ctx);
    // The parent of child is a filter, so the search has to go on upwards to ctx.
    EXPECT_EQ(child->context(), &ctx);
    EXPECT_FALSE(child->kickProgress());
    EXPECT_TRUE(trace.has("enter"));
    EXPECT_TRUE(trace.has("\"child\""));
    // No provider makes this type: false after the look-up's miss line.
    trace.clear();
    EXPECT_FALSE(child->createFilter("k", "NoSuchType"));
    EXPECT_TRUE(trace.has("failed"));
    EXPECT_FALSE(top->createFilter("child", "NoSuchType"));

    // A parent without a context is allowed, unlike a null parent; calls that need the context
    // then return false. loose stands before orphan so that orphan is destroyed first and leaves
    // its parent, which would otherwise delete an object on the stack.
    QObject loose;
    PlainFilter orphan("o", &loose);
    EXPECT_EQ(orphan.context(), nullptr);
    EXPECT_FALSE(orphan.kickProgress());
    EXPECT_FALSE(orphan.createFilter("k", "NoSuchType"));
}
