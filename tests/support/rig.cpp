/*
 * Rig loads a copy of the demo installation into a velcarn::Session through LoadInstall, and Start
 * adds instrument start-up. Record swaps the started driver for a RecordingDriver that appends
 * each call to the Rig's events list. Each of the driver's operations goes through Op, which
 * records the event and the session's busy and error flags, then fails the operation if its name
 * is in failing.
 */
#include "support/rig.h"

#include <QElapsedTimer>
#include <QThread>

#include "config/files.h"
#include "config/init_ini.h"
#include "config/item_reader.h"
#include "config/loaders.h"
#include "instrument/startup.h"
#include "output/log.h"

namespace velcarn::test {

bool LoadInstall(velcarn::Session& s, const Install& install) {
    return LoadInstallation(s, install.dir + QStringLiteral("velcarn"), install.dir);
}

// Polls every 10 ms in real time. A driver error ends the wait at once; otherwise the wait ends
// when the motor is done or after 10 s.
bool DriverArrives(Driver& driver, int motor) {
    QElapsedTimer t;
    t.start();
    bool done = false;
    while (!done && t.elapsed() < 10000) {
        if (!driver.GetMotorStatus(motor, done)) return false;
        if (!done) QThread::msleep(10);
    }
    return done;
}

bool Rig::Load() {
    return LoadInstall(s, install);
}

bool Rig::Start() {
    if (!Load()) return false;
    // BeamCountTime comes from the settings that Load has just read, before StartInstrument runs.
    s.BeamCountTime = s.settings.VelcarnCountTime;
    return StartInstrument(s);
}

RecordingDriver& Rig::Record() {
    // s.driver takes ownership, so the returned reference stays valid only while s keeps this
    // driver.
    auto* driver = new RecordingDriver(s, s, events);
    s.driver.reset(driver);
    return *driver;
}

// Reads the first n whole numbers and returns the nth; when n is 0 or less it returns 0.
int Rig::ProcessFlag(int n) const {
    ItemReader r = ItemReader::Open(s.paths.ProcessFlagsFile);
    int value = 0;
    for (int i = 1; i <= n; ++i) value = r.ReadWhole();
    return value;
}

bool RecordingDriver::Op(const char* name) {
    const QString op = QString::fromLatin1(name);
    events_ << op;
    // The flags are noted before any injected failure, so a failing operation still marks them.
    if (dynamic_cast<velcarn::Session&>(s).InterfaceBusy) busySeen = true;
    if (s.ErrorFlag) errorFlagSeen = true;
    if (failing.count(op))
        return Fail(QStringLiteral("Test") + op, QStringLiteral("injected failure"));
    return true;
}

bool RecordingDriver::DoVelcarn(int mode) {
    events_ << QStringLiteral("Velcarn(%1)").arg(mode);
    if (failing.count(QStringLiteral("Velcarn")))
        return IOMsgBox(s, QStringLiteral("injected failure"), Box::Critical,
                        QStringLiteral("TestVelcarn"));
    return true;
}

// The counter and the value are both set before Op runs, so they change even when GetVelcarn is
// made to fail.
bool RecordingDriver::DoGetVelcarn(float& current) {
    ++getVelcarnCalls;
    current = reading;
    return Op("GetVelcarn");
}

bool RecordingDriver::DoGetAbsorbed(float& current) {
    current = reading;
    return Op("GetAbsorbed");
}

bool RecordingDriver::DoGetMotorPosition(int motor, float& position) {
    position = s.motorState.MotorPositions[motor];
    return Op("GetMotorPosition");
}

}  // namespace velcarn::test
