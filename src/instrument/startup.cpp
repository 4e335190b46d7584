#include "instrument/startup.h"

#include "config/files.h"
#include "config/init_ini.h"
#include "config/loaders.h"
#include "instrument/realtime.h"

namespace velcarn {

bool LoadInstallation(ConfigSession& s, const QString& exePath, const QString& programDir) {
    return InitFiles(s, exePath, programDir) && InitINI(s) && InitData(s) &&
           RecalbLoadCrystalMotorPositions(s);
}

bool StartInstrument(Session& s, bool* interfaceUp) {
    s.InterfaceEnabled = true;
    const bool up = RealTimeInitInterface(s);
    if (interfaceUp != nullptr) *interfaceUp = up;
    return up && RealTimeSetDefaultState(s);
}

}  // namespace velcarn
