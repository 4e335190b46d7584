// FormVELCARNSTAGE: the stored cup stage position (X, Y, Z, W, tilt,
// rotation), checked against the stage limits when stored, read from the
// stage with Update, and measured once with Measure.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <array>

#include "instrument/session.h"

namespace velcarn {

class FormVelcarnStage : public QDialog {
    Q_OBJECT
  public:
    FormVelcarnStage(Session& session, QWidget* parent);

    [[nodiscard]] bool VelcarnStageLoad();
    [[nodiscard]] bool VelcarnStageSave();
    [[nodiscard]] bool VelcarnStageUpdate();
    [[nodiscard]] bool VelcarnStageMeasure();

    std::array<QLineEdit*, 6> TextPosition{};
    QPushButton *CommandUpdate, *CommandMeasure, *CommandOK, *CommandCancel;

  protected:
    void reject() override;

  private:
    // Update and Measure work the stage: each runs as one operation, with
    // the dialog's buttons held; meanwhile Cancel (or Esc) cancels it.
    void Run(bool (FormVelcarnStage::*work)());
    bool SaveAndMeasure() { return VelcarnStageSave() && VelcarnStageMeasure(); }

    Session& s_;
    bool working_ = false;
};

// The check made before the dialog opens.
[[nodiscard]] bool VelcarnStageLoad(Session& s);

}  // namespace velcarn
