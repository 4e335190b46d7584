// The tests' way in to what only they touch in the drivers: the handles of
// the boards and libraries they check, the waits they shorten to keep a run
// short, the boards behind a driver. Declared a friend in each of those
// classes (drivers/driver.h declares it).
#pragma once

#include <cstdint>

#include "drivers/boards/counter_timer.h"
#include "drivers/jeol_rlogin/jeol_rlogin_driver.h"
#include "drivers/jeol_socket/jeol_socket_driver.h"
#include "drivers/orvik/orvik_driver.h"
#include "drivers/sesame/sesame_driver.h"
#include "drivers/sx50/sx50_driver.h"
#include "drivers/tracor/tracor_driver.h"

namespace velcarn::test {

struct TestAccess {
    // Whether a driver has a reply wait to shorten.
    template <class D>
    static constexpr bool kHasReplySeconds = requires(D& d) {
        d.replySeconds;
    };

    template <class D>
    static double& ReplySeconds(D& d) {
        return d.replySeconds;
    }
    template <class D>
    static double& MoveSeconds(D& d) {
        return d.moveSeconds;
    }
    static double& RemoteSeconds(TracorDriver& d) { return d.remoteSeconds; }
    static double& SettleSeconds(OrvikDriver& d) { return d.settleSeconds; }
    static double& CountGraceSeconds(OrvikDriver& d) { return d.countGraceSeconds; }
    static double& RecoverSeconds(SX50Driver& d) { return d.recoverSeconds; }
    static double& SetupSeconds(SX50Driver& d) { return d.setupSeconds; }

    static std::int16_t Handle(const OrvikDriver& d, int board) { return d.Handle(board); }
    static int ControllerType(const OrvikDriver& d, int board) { return d.ControllerType(board); }
    static CounterTimerBoard& Counter(OrvikDriver& d) { return d.Counter(); }
    static std::int32_t Handle(const SX50Driver& d) { return d.Handle(); }
};

}  // namespace velcarn::test

// The serial controllers' rig shortens their reply waits through this.
static_assert(velcarn::test::TestAccess::kHasReplySeconds<velcarn::SesameDriver> &&
              velcarn::test::TestAccess::kHasReplySeconds<velcarn::TracorDriver>);
