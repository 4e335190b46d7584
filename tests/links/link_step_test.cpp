// Keeping a link in step: a link in step lets the request go at once; one
// that is out of step drops whatever arrives until the line is quiet (or
// until the marker's answer), empties the protocol's store before and after,
// and is in step again only when that worked. Fake clock over the in-memory
// pair: late bytes are written by the peer "while events run".
#include <gtest/gtest.h>

#include "links/link_step.h"
#include "links/memory_link.h"
#include "support/scripted_operator.h"
#include "util/core.h"

namespace velcarn {
namespace {

using test::FakeEventLoop;
using test::ScriptedOperator;

struct StepRig {
    ScriptedOperator op;
    FakeEventLoop loop;
    Core core{op, loop};
    std::unique_ptr<MemoryLink> ours, peer;
    int forgotten = 0;
    StepRig() {
        std::tie(ours, peer) = MemoryLink::Pair();
        EXPECT_TRUE(ours->Open());
        EXPECT_TRUE(peer->Open());
    }
    StepKeeping Quiet() {
        StepKeeping how;
        how.forget = [this] { ++forgotten; };
        return how;
    }
};

TEST(LinkStep, ALinkInStepLetsTheRequestGoAtOnce) {
    StepRig r;
    ASSERT_TRUE(r.peer->Write("an answer already here"));
    const double start = r.loop.Now();
    EXPECT_EQ(KeepInStep(r.core, *r.ours, r.Quiet()), WaitEnd::Got);
    EXPECT_EQ(r.loop.Now(), start);
    EXPECT_EQ(r.forgotten, 0);
    EXPECT_EQ(r.ours->BytesWaiting(), 22) << "nothing is dropped while in step";
}

TEST(LinkStep, OutOfStepTheLateReplyIsDroppedAndTheLineMustBeQuiet) {
    // The given-up request's answer comes 0.3 s later, in two pieces: both
    // are dropped, and the settle time counts from the last byte.
    StepRig r;
    ASSERT_TRUE(r.peer->Write("tail of a packet"));
    r.ours->LoseStep();
    const double start = r.loop.Now();
    int pieces = 0;
    r.loop.onEvents = [&](int) {
        const double t = r.loop.Now() - start;
        if ((pieces == 0 && t >= 0.3) || (pieces == 1 && t >= 0.4)) {
            ++pieces;
            EXPECT_TRUE(r.peer->Write("late"));
        }
    };
    EXPECT_EQ(KeepInStep(r.core, *r.ours, r.Quiet()), WaitEnd::Got);
    EXPECT_EQ(pieces, 2);
    EXPECT_GE(r.loop.Now() - start, 0.4 + kQuietSettleSeconds);
    EXPECT_LT(r.loop.Now() - start, 0.4 + kQuietSettleSeconds + 0.05);
    EXPECT_EQ(r.ours->BytesWaiting(), 0);
    EXPECT_TRUE(r.ours->InStep());
    // Before, as the quiet wait starts and after each of the two pieces,
    // and once in step.
    EXPECT_EQ(r.forgotten, 5);
    // In step now: the next answer is kept.
    ASSERT_TRUE(r.peer->Write("fresh"));
    EXPECT_EQ(KeepInStep(r.core, *r.ours, r.Quiet()), WaitEnd::Got);
    EXPECT_EQ(r.ours->Read(100), QByteArray("fresh"));
}

TEST(LinkStep, BytesTheProtocolBuffersAtOnceStillCountAsArrivals) {
    // A protocol that takes bytes off the link as they are announced (the
    // socket and rlogin links do) leaves none waiting there: the late reply
    // must still be seen, and dropped from the protocol's store.
    StepRig r;
    QByteArray store;
    QObject::connect(r.ours.get(), &Link::Arrived, [&] { store += r.ours->Read(1000); });
    StepKeeping how;
    how.forget = [&] { store.clear(); };
    r.ours->LoseStep();
    const double start = r.loop.Now();
    bool sent = false;
    r.loop.onEvents = [&](int) {
        if (!sent && r.loop.Now() - start >= 0.3) sent = r.peer->Write("late");
    };
    EXPECT_EQ(KeepInStep(r.core, *r.ours, how), WaitEnd::Got);
    EXPECT_GE(r.loop.Now() - start, 0.3 + kQuietSettleSeconds);
    EXPECT_TRUE(store.isEmpty()) << store.toStdString();
}

TEST(LinkStep, AMarkerTakesThePlaceOfTheQuietRule) {
    StepRig r;
    r.ours->LoseStep();
    int markers = 0;
    StepKeeping how = r.Quiet();
    how.marker = [&] {
        ++markers;
        return WaitEnd::Got;
    };
    const double start = r.loop.Now();
    EXPECT_EQ(KeepInStep(r.core, *r.ours, how), WaitEnd::Got);
    EXPECT_EQ(markers, 1);
    EXPECT_EQ(r.loop.Now(), start) << "no settle time with a marker";
    EXPECT_TRUE(r.ours->InStep());
}

TEST(LinkStep, EveryOtherEndLeavesTheLinkOutOfStep) {
    const struct {
        const char* name;
        WaitEnd end;
    } cases[] = {{"cancelled", WaitEnd::Cancelled},
                 {"dropped", WaitEnd::Dropped},
                 {"the marker's answer did not come", WaitEnd::TimedOut}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig r;
        r.ours->LoseStep();
        StepKeeping how = r.Quiet();
        if (c.end == WaitEnd::Cancelled) {
            r.loop.onEvents = [&](int) { r.core.CancelRequested = true; };
        } else if (c.end == WaitEnd::Dropped) {
            r.peer->Close();
        } else {
            how.marker = [] { return WaitEnd::TimedOut; };
        }
        EXPECT_EQ(KeepInStep(r.core, *r.ours, how), c.end);
        EXPECT_FALSE(r.ours->InStep());
    }
}

TEST(LinkStep, OpeningALinkAfreshPutsItInStep) {
    StepRig r;
    r.ours->LoseStep();
    r.ours->Close();
    ASSERT_TRUE(r.ours->Open());
    EXPECT_TRUE(r.ours->InStep());
}

}  // namespace
}  // namespace velcarn
