// The in-memory pair and the waits on a link: bytes cross in order and
// untouched, a hang-up is seen as a dropped connection, and every wait ends
// in the one way that happened (fake clock: no real time passes).
#include <gtest/gtest.h>

#include "links/link_wait.h"
#include "links/memory_link.h"
#include "support/scripted_operator.h"
#include "util/core.h"

namespace velcarn {
namespace {

using test::FakeEventLoop;
using test::ScriptedOperator;

struct PairRig {
    ScriptedOperator op;
    FakeEventLoop loop;
    Core core{op, loop};
    std::unique_ptr<MemoryLink> a, b;
    PairRig() {
        std::tie(a, b) = MemoryLink::Pair();
        EXPECT_TRUE(a->Open());
        EXPECT_TRUE(b->Open());
    }
};

TEST(MemoryLink, CarriesEveryByteValueInOrderAndReadsInPieces) {
    PairRig r;
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    qint64 announced = 0;
    QObject::connect(r.b.get(), &Link::Arrived, [&](qint64 n) { announced = n; });
    ASSERT_TRUE(r.a->Write(all.first(100)));
    ASSERT_TRUE(r.a->Write(all.sliced(100)));
    EXPECT_EQ(announced, 256);
    EXPECT_EQ(r.b->BytesWaiting(), 256);
    QByteArray got = r.b->Read(10);
    EXPECT_EQ(r.b->BytesWaiting(), 246);
    got += r.b->Read(1000);
    EXPECT_EQ(got, all);
    EXPECT_EQ(r.b->BytesWaiting(), 0);
    EXPECT_EQ(r.a->BytesWaiting(), 0);  // nothing echoes back
}

TEST(MemoryLink, ClearDropsOnlyWhatIsWaiting) {
    PairRig r;
    ASSERT_TRUE(r.a->Write("stale"));
    r.b->Clear();
    EXPECT_EQ(r.b->BytesWaiting(), 0);
    ASSERT_TRUE(r.a->Write("fresh"));
    EXPECT_EQ(r.b->Read(100), QByteArray("fresh"));
}

TEST(MemoryLink, CloseIsADropForThePeerButNotForItself) {
    PairRig r;
    std::vector<LinkFault> faults;
    QObject::connect(r.b.get(), &Link::Failed,
                     [&](LinkFault f, int, const QString&) { faults.push_back(f); });
    ASSERT_TRUE(r.a->Write("last words"));
    r.a->Close();
    EXPECT_FALSE(r.a->Dropped());
    EXPECT_TRUE(r.b->Dropped());
    EXPECT_EQ(faults, std::vector<LinkFault>{LinkFault::Dropped});
    EXPECT_EQ(r.b->State(), LinkState::Closed);
    // What came before the hang-up is kept; writing to a closed link fails.
    EXPECT_EQ(r.b->Read(100), QByteArray("last words"));
    EXPECT_FALSE(r.b->Write("x"));
    EXPECT_FALSE(r.b->ErrorText().isEmpty());
    // Opening again starts clean.
    ASSERT_TRUE(r.a->Open());
    ASSERT_TRUE(r.b->Open());
    EXPECT_FALSE(r.b->Dropped());
    EXPECT_TRUE(r.a->Write("again"));
}

TEST(MemoryLink, DestroyingOneEndDropsTheOther) {
    PairRig r;
    r.a.reset();
    EXPECT_TRUE(r.b->Dropped());
    EXPECT_FALSE(r.b->Open());
    EXPECT_TRUE(r.b->Refused());
}

// Each way a wait can end, and how long it took on the wait's own clock.
struct WaitCase {
    const char* name;
    double arriveAt;  // seconds into the wait; < 0: never
    double dropAt;
    double cancelAt;
    WaitEnd end;
    double tookAbout;
};

const WaitCase kWaits[] = {
    {"BytesInTime", 0.2, -1, -1, WaitEnd::Got, 0.2},
    {"NothingComes", -1, -1, -1, WaitEnd::TimedOut, 1.0},
    {"OperatorCancels", -1, -1, 0.3, WaitEnd::Cancelled, 0.3},
    {"PeerHangsUp", -1, 0.4, -1, WaitEnd::Dropped, 0.4},
    {"BytesBeforeTheHangUpStillCount", 0.1, 0.1, -1, WaitEnd::Got, 0.1},
};

class LinkWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(LinkWaitTest, EndsTheWayItHappened) {
    const WaitCase& c = GetParam();
    PairRig r;
    const double start = r.loop.Now();
    r.loop.onEvents = [&](int) {
        const double t = r.loop.Now() - start;
        if (c.arriveAt >= 0 && t >= c.arriveAt && r.a->State() == LinkState::Open &&
            r.b->BytesWaiting() == 0) {
            ASSERT_TRUE(r.a->Write("x"));
        }
        if (c.dropAt >= 0 && t >= c.dropAt) r.a->Close();
        if (c.cancelAt >= 0 && t >= c.cancelAt) r.core.CancelRequested = true;
    };
    const WaitEnd end = WaitOnLink(r.core, *r.b, 1.0, [&]() -> std::optional<WaitEnd> {
        if (r.b->BytesWaiting() > 0) return WaitEnd::Got;
        return std::nullopt;
    });
    EXPECT_EQ(end, c.end) << WaitEndName(end);
    EXPECT_NEAR(r.loop.Now() - start, c.tookAbout, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Ends, LinkWaitTest, testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velcarn
