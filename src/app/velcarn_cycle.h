// The measurement cycle: start a cup or absorbed-current reading, poll it
// from the position/count timer, show and log the current, start the next
// one while Cycle is checked, and keep the insert/remove button in step with
// the cup state.
#pragma once

namespace velcarn {

class FormMain;

[[nodiscard]] bool VelcarnSave(FormMain& f);
[[nodiscard]] bool VelcarnStartVelcarn(FormMain& f);
[[nodiscard]] bool VelcarnStartAbsorbed(FormMain& f);
[[nodiscard]] bool VelcarnDoVelcarn(FormMain& f);
[[nodiscard]] bool VelcarnDoAbsorbed(FormMain& f);
void VelcarnStop(FormMain& f);
void VelcarnUpdateVelcarn(FormMain& f);
void VelcarnUpdateForm(FormMain& f);
void VelcarnLoad(FormMain& f);
// The Measure button and the insert/remove button.
[[nodiscard]] bool CommandCurrentClick(FormMain& f);
[[nodiscard]] bool CommandBeamOnOffClick(FormMain& f);

}  // namespace velcarn
