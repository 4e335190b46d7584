/*
 * Checks the waiting helpers against a scripted operator and a fake event loop whose clock and
 * pass count the tests read. A delay runs event passes until its span has passed since a given
 * start, showing the hourglass meanwhile. A cancel request ends any wait at once with failure.
 */
#include "util/waits.h"

#include <gtest/gtest.h>

#include "support/scripted_operator.h"

namespace velcarn {
namespace {

class Waits : public ::testing::Test {
  protected:
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    // Declared after op and loop, so both already exist when core is built on them.
    Core core{op, loop};
};

TEST_F(Waits, DelayLastsItsTimeWithTheHourglassAndRestoresTheCursor) {
    const double start = loop.Now();
    Cursor during = Cursor::Normal;
    // Records the cursor on each pass, so the test sees what was shown during the wait and not
    // after it.
    loop.onEvents = [&](int) { during = op.cursor(); };
    ASSERT_TRUE(MiscDelay(core, 2.5, start));
    EXPECT_GT(loop.Now(), start + 2.5);
    EXPECT_LT(loop.Now(), start + 2.6);
    EXPECT_EQ(during, Cursor::Hourglass);
    EXPECT_EQ(op.cursor(), Cursor::Normal);
    EXPECT_FALSE(core.ErrorFlag);
}

TEST_F(Waits, DelayOfNothingDoesNotWait) {
    EXPECT_TRUE(MiscDelay(core, 0, loop.Now()));
    EXPECT_TRUE(MiscDelay(core, -3, loop.Now()));
    EXPECT_EQ(loop.passes, 0);
}

TEST_F(Waits, DelayCountsFromItsStartNotFromTheCall) {
    const double start = loop.Now();
    // The clock is already past start + 5, so the delay has nothing left and runs no pass.
    loop.Advance(10);
    ASSERT_TRUE(MiscDelay(core, 5, start));
    EXPECT_EQ(loop.passes, 0);
}

TEST_F(Waits, CancelEndsEveryWaitAtOnceWithFailure) {
    loop.onEvents = [&](int pass) {
        // Cancels on the third pass, so each wait below must stop at exactly three passes.
        if (pass == 3) core.CancelRequested = true;
    };
    const double start = loop.Now();
    EXPECT_FALSE(MiscDelay(core, 3600, start));
    EXPECT_TRUE(core.ErrorFlag);
    EXPECT_EQ(loop.passes, 3);
    EXPECT_EQ(op.cursor(), Cursor::Normal);
    EXPECT_LT(loop.Now(), start + 1);

    // Only the flag and count are reset; onEvents still cancels on pass 3, so MiscDelay2 stops
    // there too.
    loop.passes = 0;
    core.CancelRequested = false;
    EXPECT_FALSE(MiscDelay2(core, 1000000));
    EXPECT_EQ(loop.passes, 3);
    EXPECT_EQ(op.cursor(), Cursor::Normal);
}

TEST_F(Waits, DoEventsAndDelay2RunEventsTheGivenNumberOfTimes) {
    MiscDoEvents(core, 7);
    EXPECT_EQ(loop.passes, 7);
    loop.passes = 0;
    ASSERT_TRUE(MiscDelay2(core, 5));
    EXPECT_EQ(loop.passes, 5);
    MiscDoEvents(core, 0);
    EXPECT_EQ(loop.passes, 5);
}

}  // namespace
}  // namespace velcarn
