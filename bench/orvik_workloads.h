// A motor move and a position read through the motion-control driver, on the
// simulated boards' library loaded as the program loads it, against the same
// library calls made directly. A move is more than the move itself: the
// driver asks for the crystal-flip input, reads the present position (the
// motor's error bit first), asks where the axis is headed (a move given up
// still counts from its own target), asks whether the axis is on, then
// moves; a read checks the error bit, then reads. The baseline makes those
// eight calls, so the ratio is what the loading and the driver's own
// bookkeeping add (the bare move and read alone, two calls, take about a
// third of the time).
#pragma once

#include <QString>
#include <memory>

#include "drivers/orvik/orvik_driver.h"
#include "instrument/realtime.h"
#include "support/install.h"
#include "support/rig.h"
#include "support/sim_libs.h"

namespace velcarn::bench {

class OrvikMoves {
  public:
    static constexpr int kMoves = 100;

    OrvikMoves() : s(op, loop, view) {
        install.Set("Hardware.InterfaceType", QStringLiteral("1"));
        install.Set("Hardware.CounterTimerType", QStringLiteral("-1"));
        install.Set("PHA.PHAHardwarePresent", QStringLiteral("0"));
        if (!mc_.PlaceIn(install.dir) || !mc_.Control(QStringLiteral("speed 0"))) return;
        move_ = mc_.Function<decltype(MCMoveRelative)>("MCMoveRelative");
        read_ = mc_.Function<decltype(MCGetPositionEx)>("MCGetPositionEx");
        status_ = mc_.Function<decltype(MCGetStatus)>("MCGetStatus");
        target_ = mc_.Function<decltype(MCGetTargetEx)>("MCGetTargetEx");
        input_ = mc_.Function<decltype(MCGetDigitalIO)>("MCGetDigitalIO");
        if (!move_ || !read_ || !status_ || !target_ || !input_ || !test::LoadInstall(s, install))
            return;
        s.driver = std::make_unique<OrvikDriver>(s, s);
        driver = static_cast<OrvikDriver*>(s.driver.get());
        ok = driver->InitInterface() && driver->MoveMotor(2, 52005.0F);  // the axis on
    }
    ~OrvikMoves() {
        if (driver != nullptr) (void)driver->CloseInterface();
    }

    // Spectrometer 2 moves 10 units out and back, its position read after
    // each move.
    bool ThroughLink() {
        float position = 0;
        for (int i = 0; i < kMoves && ok; ++i)
            ok = driver->MoveMotor(2, i % 2 == 0 ? 52010.0F : 52000.0F) &&
                 driver->GetMotorPosition(2, position);
        return ok;
    }
    bool Bare() {
        double steps = 0, headed = 0;
        for (int i = 0; i < kMoves; ++i) {
            if (input_(1, 6) != 0 || (status_(1, 2) & MC_STAT_ERROR) != 0) return ok = false;
            read_(1, 2, &steps);
            target_(1, 2, &headed);
            if ((status_(1, 2) & MC_STAT_MTR_ENABLE) == 0) return ok = false;
            move_(1, 2, i % 2 == 0 ? 10.0 : -10.0);
            if ((status_(1, 2) & MC_STAT_ERROR) != 0) return ok = false;
            read_(1, 2, &steps);
        }
        return ok;
    }

    test::Install install;
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    MemoryLogView view;
    Session s;
    OrvikDriver* driver = nullptr;
    bool ok = false;

  private:
    test::SimLib mc_{"libmcapi32.so", "MCSim_Control"};
    decltype(&MCMoveRelative) move_ = nullptr;
    decltype(&MCGetPositionEx) read_ = nullptr;
    decltype(&MCGetStatus) status_ = nullptr;
    decltype(&MCGetTargetEx) target_ = nullptr;
    decltype(&MCGetDigitalIO) input_ = nullptr;
};

}  // namespace velcarn::bench
