/*
 * Specifies the Operation guard, which lets only one piece of work run on a Core at a time.
 * Building a guard tries to claim the core, its bool conversion tells whether the claim succeeded,
 * and its end releases the core. The kinds behave differently: a refused Command beeps, a refused
 * Poll is quiet, an Event may run inside a running operation or on its own, and after a close
 * request only Close is admitted. When an operation ends, the guard keeps or drops CancelRequested
 * depending on CycleRunning, and WhenFree holds dialog commands until the core is free. CycleCore
 * lets each test set the cycle state directly.
 */
#include "util/operation.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

#include "support/scripted_operator.h"

namespace velcarn {
namespace {

class CycleCore : public Core {
  public:
    using Core::Core;
    // The override lets a test decide what the guard sees about a running cycle when an operation
    // ends.
    bool CycleRunning() const override { return cycle; }
    bool cycle = false;
};

class Operations : public ::testing::Test {
  protected:
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    CycleCore core{op, loop};
};

TEST_F(Operations, OnlyOneRunsAndOnlyTheOperatorsCommandBeeps) {
    const Operation first(core, Operation::Kind::Command);
    ASSERT_TRUE(first);
    EXPECT_TRUE(core.OperationRunning());
    {
        const Operation tick(core, Operation::Kind::Poll);
        // The refused guards are destroyed at the end of this block without releasing the first
        // one.
        EXPECT_FALSE(tick);
        EXPECT_EQ(op.beeps, 0) << "a skipped tick is quiet";
        const Operation click(core, Operation::Kind::Command);
        EXPECT_FALSE(click);
        EXPECT_EQ(op.beeps, 1);
    }
    EXPECT_TRUE(core.OperationRunning()) << "a refused one does not end the running one";
}

// A command that only opens a dialog is held while an operation runs (once
// per name; a second request beeps) and runs when it has ended; a close
// drops it.
TEST_F(Operations, ADialogCommandIsHeldUntilTheRunningOneEnds) {
    int argc = 1;
    char name[] = "operation_test";
    char* argv[] = {name};
    // Held commands run only when events are processed, so the test needs an application object
    // for processEvents to dispatch them.
    QCoreApplication app(argc, argv);
    QObject context;
    int ran = 0;
    // Events for up to a second, until `want` commands have run.
    const auto wait = [&](int want) {
        // A hundred rounds of 10 ms bound the wait at one second.
        for (int i = 0; i < 100 && ran < want; ++i) {
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
    };
    {
        const Operation running(core, Operation::Kind::Command);
        Operation::WhenFree(core, &context, QStringLiteral("export"), [&ran] { ++ran; });
        // The same name is already held, so this request only beeps; ran ends at 1, not 2.
        Operation::WhenFree(core, &context, QStringLiteral("export"), [&ran] { ++ran; });
        EXPECT_EQ(op.beeps, 1) << "the second request for the same dialog";
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 0) << "nothing opens inside the running operation";
    }
    wait(1);
    EXPECT_EQ(ran, 1);
    // With the core free, WhenFree runs the command at once instead of holding it.
    Operation::WhenFree(core, &context, QStringLiteral("export"), [&ran] { ++ran; });
    EXPECT_EQ(ran, 2) << "nothing runs: at once";
    {
        const Operation running(core, Operation::Kind::Command);
        Operation::WhenFree(core, &context, QStringLiteral("export"), [&ran] { ++ran; });
        // The close is held because an operation is running, and it discards the command held
        // under that name.
        EXPECT_TRUE(core.RequestClose());
    }
    wait(3);
    EXPECT_EQ(ran, 2) << "a close dropped the held command";
    Operation::WhenFree(core, &context, QStringLiteral("export"), [&ran] { ++ran; });
    EXPECT_EQ(ran, 2) << "nothing starts under a close";
    EXPECT_EQ(op.beeps, 1);
}

TEST_F(Operations, ACancelBelongsToItsOperationOrCycle) {
    const struct {
        const char* what;
        Operation::Kind kind;
        bool cycleAfter;
        bool cancelKept;
    } cases[] = {
        {"a command ends", Operation::Kind::Command, false, false},
        {"a command starts a cycle", Operation::Kind::Command, true, true},
        {"a poll ends the cycle", Operation::Kind::Poll, false, false},
        {"a poll leaves the cycle going", Operation::Kind::Poll, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core.cycle = false;
        {
            const Operation o(core, c.kind);
            ASSERT_TRUE(o);
            core.CancelRequested = true;  // Cancel pressed during it
            core.cycle = c.cycleAfter;
        }
        // After either kind ends, the cancel survives only if a cycle is still running.
        EXPECT_EQ(core.CancelRequested, c.cancelKept);
    }
    // A poll sees the cancel pressed between two polls; a command does not.
    core.CancelRequested = true;
    {
        const Operation poll(core, Operation::Kind::Poll);
        // Starting a poll keeps a cancel set earlier, while starting a command clears it.
        EXPECT_TRUE(core.CancelRequested);
    }
    core.CancelRequested = true;
    {
        const Operation click(core, Operation::Kind::Command);
        EXPECT_FALSE(core.CancelRequested);
    }
}

TEST_F(Operations, ACloseIsHeldWhileOneRunsAndThenOnlyTheShutDownStarts) {
    {
        const Operation o(core, Operation::Kind::Command);
        // A close requested during an operation returns true, meaning it waits for that operation.
        EXPECT_TRUE(core.RequestClose()) << "held";
        EXPECT_TRUE(core.CancelRequested) << "so that the running one ends soon";
    }
    EXPECT_TRUE(core.CancelRequested) << "kept for what is still winding down";
    // Once nothing runs, a second request returns false, so the caller closes now.
    EXPECT_FALSE(core.RequestClose()) << "nothing runs: the close goes ahead";
    // Each guard here is a temporary that is tested and destroyed at once.
    EXPECT_FALSE(Operation(core, Operation::Kind::Command));
    EXPECT_FALSE(Operation(core, Operation::Kind::Poll));
    EXPECT_EQ(op.beeps, 0) << "nothing to beep about while closing";
    EXPECT_FALSE(Operation(core, Operation::Kind::Event)) << "no login starts under a close";
    EXPECT_TRUE(Operation(core, Operation::Kind::Close));
}

TEST_F(Operations, ALinkEventRunsInsideTheRunningOperationOrAsItsOwn) {
    {
        const Operation start(core, Operation::Kind::Command);
        {
            // An Event nested in a running Command is accepted as part of it.
            const Operation login(core, Operation::Kind::Event);
            EXPECT_TRUE(login) << "part of the work under way";
            core.CancelRequested = true;
        }
        EXPECT_TRUE(core.OperationRunning()) << "its end does not end the running one";
        EXPECT_TRUE(core.CancelRequested) << "nor drop the cancel meant for it";
    }
    // The outer command ends with no cycle running, so its cancel is cleared.
    EXPECT_FALSE(core.CancelRequested);
    const Operation alone(core, Operation::Kind::Event);
    EXPECT_TRUE(alone);
    // A standalone Event holds the core, so this command is refused, and the refusal is the only
    // beep.
    EXPECT_FALSE(Operation(core, Operation::Kind::Command)) << "a click waits for the login";
    EXPECT_EQ(op.beeps, 1);
}

}  // namespace
}  // namespace velcarn
