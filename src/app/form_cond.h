// FormCOND: the default analytical conditions (takeoff, kilovolts, beam
// current, beam size) or a named column condition, checked, stored for the
// run and kept by name in COLUMN.DAT.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/window_access_seam.h"
#include "instrument/session.h"

namespace velcarn {

class FormCond : public QDialog {
    Q_OBJECT
  public:
    FormCond(Session& session, QWidget* parent);

    [[nodiscard]] bool CondLoad(int mode);
    [[nodiscard]] bool CondSave();
    [[nodiscard]] bool CondLoadColumn(const QString& name);
    [[nodiscard]] bool CondSaveColumn(const QString& name);
    bool DialogCancelled = false;

    QGroupBox* Frame1;
    QLineEdit *TextTakeOff, *TextKiloVolts, *TextBeamCurrent, *TextBeamSize;
    QGroupBox* FrameColumnConditionString;
    QLabel* LabelColumnConditionString;
    QRadioButton* OptionColumnConditionMethod[2];
    QLabel* Label5;
    QLineEdit *TextSX50PreAcquireString, *TextSX50PostAcquireString;
    QLabel *LabelPre, *LabelPost;
    QPushButton *Command1, *Command2;

  private:
    // Reached from outside only by the tests (tests/support/window_access.h).
    friend struct test::WindowAccess;
    QCheckBox* CheckForceSize;
    QLineEdit* TextColumnConditionString;
    // Names what the configuration says the instrument has but its
    // interface cannot set (those boxes are disabled); hidden otherwise.
    QLabel* LabelNotSent;

    QString ColumnPath() const;
    Session& s_;
};

// Conditions > Analytical Conditions: the dialog, then the conditions are sent.
[[nodiscard]] bool VelcarnChangeConditions(Session& s, QWidget* parent);

}  // namespace velcarn
