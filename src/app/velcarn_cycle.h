// The measurement cycle: start a cup or absorbed-current reading, poll it
// from the position/count timer, show and log the current, start the next
// one while Cycle is checked, and keep the insert/remove button in step with
// the cup state.
#pragma once

#include <QString>

namespace velcarn {

class FormMain;
class Session;

[[nodiscard]] bool VelcarnSave(FormMain& f);
[[nodiscard]] bool VelcarnStartVelcarn(FormMain& f);
[[nodiscard]] bool VelcarnStartAbsorbed(FormMain& f);
[[nodiscard]] bool VelcarnDoVelcarn(FormMain& f);
[[nodiscard]] bool VelcarnDoAbsorbed(FormMain& f);
void VelcarnStop(FormMain& f);
void VelcarnUpdateVelcarn(FormMain& f);
void VelcarnUpdateForm(FormMain& f);
void VelcarnLoad(FormMain& f);
// A finished reading as the program keeps it: its log line, a row of the
// readings file when one is open, a point of the stability record. `stage`:
// the cup stage dialog's reading.
void VelcarnRecordReading(FormMain& f, bool absorbed, float current, bool stage = false);
// While a reading runs nothing else works the instrument: a command that
// would (`command` names it) is refused with a beep and a word in the status
// window. True when it was refused.
// Logs that a reading ended before its value and that nothing is recorded
// for it; kind as the log names it ("Velcarn", "Absorbed", "Velcarn (stage)"),
// by: what ended it, when not a Cancel.
void VelcarnLogCancelled(Session& s, const QString& kind, const QString& by = {});
[[nodiscard]] bool VelcarnRefusedDuringReading(FormMain& f, const QString& command);
// The Measure button and the insert/remove button. While a reading runs the
// cup is not taken out (nor the beam unblanked): that is refused; putting
// it in (or blanking the beam) protects the specimen and is never refused:
// the reading ends first and nothing is recorded for it.
[[nodiscard]] bool CommandCurrentClick(FormMain& f);
[[nodiscard]] bool CommandBeamOnOffClick(FormMain& f);

}  // namespace velcarn
