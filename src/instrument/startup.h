// The start-up of a run, written once: the window, the measurement without a
// window, the installation check and the tests all load an installation and
// start its instrument through these two.
#pragma once

#include <QString>

#include "instrument/session.h"

namespace velcarn {

// Loads the installation: finds its files (the program directory of
// exePath, or programDir), reads ZENTROVA.INI, the definition and reference
// files and the motor positions kept between runs. A failure has been
// reported; EndRequested says whether the program ends.
[[nodiscard]] bool LoadInstallation(ConfigSession& s, const QString& exePath,
                                    const QString& programDir);

// Starts the instrument of a loaded installation: its interface, then its
// default state. `interfaceUp` (when given) says whether the interface
// started, which the caller must close even when the default state failed.
[[nodiscard]] bool StartInstrument(Session& s, bool* interfaceUp = nullptr);

}  // namespace velcarn
