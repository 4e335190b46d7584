/*
 * The dialog for the default analytical conditions. CondLoad fills the boxes from the session's
 * settings and enables only what the interface can send. OK runs CondSave, which checks the
 * ranges, writes the settings and stores the entry by name in COLUMN.DAT. Typing a column
 * condition name looks it up in COLUMN.DAT and fills the four boxes from a match.
 * VelcarnChangeConditions runs the dialog and then sends the stored conditions to the instrument
 * inside a command operation.
 */
#include "app/form_cond.h"

#include <QTimer>

#include "app/column_file.h"
#include "app/form_main.h"
#include "app/help_viewer.h"
#include "app/twips.h"
#include "instrument/realtime.h"
#include "util/format.h"
#include "util/operation.h"
#include "util/paths.h"

namespace velcarn {

FormCond::FormCond(Session& session, QWidget* parent) : QDialog(parent, kFixedDialog), s_(session) {
    setObjectName(QStringLiteral("FormCOND"));
    setWindowTitle(QStringLiteral("Analytical Conditions"));
    // Every position and size below goes through t, in the same units as the numbers written here.
    const Twips t(this);
    setFixedSize(t.Size(9015, 3465));
    Frame1 = new QGroupBox(QStringLiteral("Enter Default Analytical Conditions"), this);
    Frame1->setGeometry(t.Rect(120, 60, 4335, 1575));
    // Each box is a label 255 high with its edit 240 below the label's top. The label is returned
    // as well, for the callers that enable or disable it later.
    const auto box = [&](QWidget* parentWidget, const char* label, int left, int top, int width) {
        auto* l = new QLabel(QString::fromLatin1(label), parentWidget);
        l->setGeometry(t.Rect(left, top, width, 255));
        auto* e = new QLineEdit(parentWidget);
        e->setGeometry(t.Rect(left, top + 240, width, 285));
        SelectTextOnFocus(e);
        return std::pair{l, e};
    };
    TextTakeOff = box(Frame1, "Take Off", 120, 240, 1950).second;
    TextKiloVolts = box(Frame1, "Kilovolts", 2190, 240, 1950).second;
    TextBeamCurrent = box(Frame1, "Beam Current (nA)", 120, 780, 1950).second;
    TextBeamSize = box(Frame1, "Beam Size (u)", 2190, 780, 1950).second;
    CheckForceSize = new QCheckBox(QStringLiteral("Force Size"), Frame1);
    CheckForceSize->setGeometry(t.Rect(2190, 1290, 1950, 255));
    FrameColumnConditionString =
        new QGroupBox(QStringLiteral("Enter Default Column Condition"), this);
    FrameColumnConditionString->setGeometry(t.Rect(4560, 60, 4335, 1575));
    auto column = box(FrameColumnConditionString, "Column Condition String", 120, 240, 4095);
    LabelColumnConditionString = column.first;
    TextColumnConditionString = column.second;
    OptionColumnConditionMethod[0] =
        new QRadioButton(QStringLiteral("Use Analytical Conditions (TKCS)"), this);
    OptionColumnConditionMethod[0]->setGeometry(t.Rect(4680, 900, 4095, 255));
    OptionColumnConditionMethod[1] =
        new QRadioButton(QStringLiteral("Use Column Condition String"), this);
    OptionColumnConditionMethod[1]->setGeometry(t.Rect(4680, 1200, 4095, 255));
    Label5 = new QLabel(
        QStringLiteral(
            "Note: When using a column condition string for the analytical setup, be sure "
            "that the analytical conditions (Kilovolts, Beam Current and Beam Size) are "
            "specified correctly."),
        this);
    Label5->setWordWrap(true);
    Label5->setGeometry(t.Rect(120, 1680, 8775, 495));
    auto pre = box(this, "SX50 Pre Acquire String (e.g., MODE FIX)", 120, 2220, 4335);
    LabelPre = pre.first;
    TextSX50PreAcquireString = pre.second;
    auto post = box(this, "SX50/51 Post Acquire String (e.g., MODE TV)", 4560, 2220, 4335);
    LabelPost = post.first;
    TextSX50PostAcquireString = post.second;
    LabelNotSent = new QLabel(this);
    LabelNotSent->setObjectName(QStringLiteral("LabelNotSent"));
    LabelNotSent->setWordWrap(true);
    LabelNotSent->setGeometry(t.Rect(120, 2820, 6240, 495));
    LabelNotSent->hide();
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setGeometry(t.Rect(6480, 2880, 1095, 375));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setGeometry(t.Rect(7680, 2880, 1095, 375));
    // accept runs only when CondSave succeeds; after a warning the dialog stays open so the values
    // can be corrected.
    connect(Command1, &QPushButton::clicked, this, [this] {
        if (CondSave()) accept();
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        // DialogCancelled is set before reject so that VelcarnChangeConditions can tell Cancel
        // apart from a dialog closed some other way.
        DialogCancelled = true;
        reject();
    });
    // Every edit of the name looks it up again, so the boxes are overwritten as soon as the typed
    // text matches a stored record.
    connect(TextColumnConditionString, &QLineEdit::textChanged, this,
            [this](const QString& text) { (void)CondLoadColumn(text); });
    MiscCenterForm(this);
    InstallHelpKey(this, s_, QStringLiteral("FormCOND"));
}

QString FormCond::ColumnPath() const {
    // The file is found by FindNoCase inside the program directory of the session's paths.
    return FindNoCase(s_.paths.ProgramPath, QStringLiteral("COLUMN.DAT"));
}

bool FormCond::CondLoad(int mode) {
    Session& s = s_;
    s.ErrorFlag = false;
    const Settings& v = s.settings;
    // Only 1 selects the column string; any other stored value falls back to the analytical
    // conditions.
    const int method = v.ColumnConditionMethod == 1 ? 1 : 0;
    OptionColumnConditionMethod[method]->setChecked(true);
    TextKiloVolts->setText(GeneralNumber(v.KiloVolts));
    TextTakeOff->setText(GeneralNumber(v.Takeoff));
    TextBeamCurrent->setText(GeneralNumber(v.BeamCurrent));
    TextBeamSize->setText(GeneralNumber(v.BeamSize));
    CheckForceSize->setChecked(s.ForceSize);
    OptionColumnConditionMethod[method]->setChecked(true);
    // Set after the number boxes on purpose: textChanged then runs CondLoadColumn, so a matching
    // COLUMN.DAT record replaces the values just taken from the settings.
    TextColumnConditionString->setText(v.ColumnConditionString.trimmed());  // fills from COLUMN.DAT
    // The takeoff box is always read-only; its value comes from the settings or from a COLUMN.DAT
    // record.
    TextTakeOff->setEnabled(false);
    // A box is open only for what reaches the instrument: what the
    // configuration says it has and its interface sets. What the interface
    // cannot set is named below the boxes.
    const bool column = ConditionSent(v, Condition::ColumnCondition);
    // Only mode 0 changes which boxes are enabled; with any other mode they stay as the
    // constructor left them.
    if (mode == 0) {
        TextKiloVolts->setEnabled(ConditionSent(v, Condition::Kilovolts));
        TextBeamCurrent->setEnabled(ConditionSent(v, Condition::BeamCurrent));
        TextBeamSize->setEnabled(ConditionSent(v, Condition::BeamSize));
        CheckForceSize->setEnabled(ConditionSent(v, Condition::BeamSize));
        for (QWidget* w : {static_cast<QWidget*>(FrameColumnConditionString),
                           static_cast<QWidget*>(LabelColumnConditionString),
                           static_cast<QWidget*>(TextColumnConditionString),
                           static_cast<QWidget*>(OptionColumnConditionMethod[1])})
            w->setEnabled(column);
    }
    OptionColumnConditionMethod[0]->setVisible(column);
    OptionColumnConditionMethod[1]->setVisible(column);
    const QString notSent = ConditionsNotSent(v);
    // The note has the form "Not sent: <interface> cannot set the <conditions>." and is shown only
    // when something is left out.
    LabelNotSent->setText(notSent.isEmpty()
                              ? QString()
                              : QStringLiteral("Not sent: ") + InterfaceDisplayName(v) +
                                    QStringLiteral(" cannot set the ") + notSent + u'.');
    LabelNotSent->setVisible(!notSent.isEmpty());
    // The acquire strings are stored only for the interfaces that send them.
    const bool acquire = AcquireStringsApply(v);
    for (QWidget* w : {static_cast<QWidget*>(TextSX50PreAcquireString),
                       static_cast<QWidget*>(TextSX50PostAcquireString),
                       static_cast<QWidget*>(LabelPre), static_cast<QWidget*>(LabelPost)})
        w->setEnabled(acquire);
    if (acquire) {
        TextSX50PreAcquireString->setText(v.SX50PreAcquireString);
        TextSX50PostAcquireString->setText(v.SX50PostAcquireString);
    }
    // ErrorFlag was cleared on entry, so only a failure raised by the calls above makes this
    // false.
    return !s.ErrorFlag;
}

bool FormCond::CondSave() {
    Session& s = s_;
    s.ErrorFlag = false;
    Settings& v = s.settings;
    const QString title = QStringLiteral("CondSave");
    const auto number = [](const QLineEdit* e) {
        // LeadingNumber reads the number at the start of the text; the check below is written as
        // "not inside", so a value that is not a number also fails.
        return static_cast<float>(LeadingNumber(e->text()));
    };
    const float kv = number(TextKiloVolts), takeoff = number(TextTakeOff);
    const float current = number(TextBeamCurrent), size = number(TextBeamSize);
    // For example 0.5 kV fails here and the result of Warn is returned at once. The settings below
    // stay untouched until every check has passed.
    if (!(kv >= 1 && kv <= 50))
        return s.Warn(title, TextKiloVolts->text() + QStringLiteral(" kilovolts is out of range!"));
    if (!(takeoff >= 1 && takeoff <= 90))
        return s.Warn(title, TextTakeOff->text() + QStringLiteral(" takeOff is out of range!"));
    if (!(current >= 0.01f && current <= 1000))
        return s.Warn(title, QStringLiteral("Beam current is out of range!"));
    if (!(size >= 0 && size <= 500))
        return s.Warn(title, QStringLiteral("Beam size is out of range!"));
    // ForceSize is stored before the column check, so it is kept even when that check then
    // refuses.
    s.ForceSize = CheckForceSize->isChecked();
    if (OptionColumnConditionMethod[1]->isChecked() &&
        TextColumnConditionString->text().trimmed().isEmpty())
        return s.Warn(title, QStringLiteral("No column condition was specified"));
    v.KiloVolts = kv;
    v.Takeoff = takeoff;
    v.BeamCurrent = current;
    v.BeamSize = size;
    v.ColumnConditionMethod = OptionColumnConditionMethod[0]->isChecked() ? 0 : 1;
    v.ColumnConditionString = TextColumnConditionString->text().trimmed();
    if (AcquireStringsApply(v)) {
        v.SX50PreAcquireString = TextSX50PreAcquireString->text().trimmed();
        v.SX50PostAcquireString = TextSX50PostAcquireString->text().trimmed();
    }
    // Save does nothing for an empty name, so with the analytical conditions method and no name
    // this returns true without touching COLUMN.DAT.
    return CondSaveColumn(v.ColumnConditionString);
}

bool FormCond::CondSaveColumn(const QString& name) {
    Session& s = s_;
    s.ErrorFlag = false;
    try {
        // The record is built from the box texts as typed; Encode cuts each field to its width in
        // the file.
        ColumnFile(ColumnPath())
            .Save(name, {TextColumnConditionString->text(), TextTakeOff->text(),
                         TextKiloVolts->text(), TextBeamCurrent->text(), TextBeamSize->text()});
        return true;
    } catch (const RunTimeError& e) {
        // A file that cannot be opened or written is reported as a critical box, and its result is
        // returned.
        return s.Critical(QStringLiteral("CondSaveColumn"), e.Text());
    }
}

bool FormCond::CondLoadColumn(const QString& name) {
    Session& s = s_;
    s.ErrorFlag = false;
    try {
        const std::optional<ColumnRecord> r = ColumnFile(ColumnPath()).Find(name);
        // No match, an empty name or a missing file all leave the boxes as they are and count as
        // success.
        if (!r) return true;
        TextTakeOff->setText(r->takeoff);
        TextKiloVolts->setText(r->kilovolts);
        TextBeamCurrent->setText(r->beamCurrent);
        TextBeamSize->setText(r->beamSize);
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(QStringLiteral("CondLoadColumn"), e.Text());
    }
}

bool VelcarnChangeConditions(Session& s, QWidget* parent) {
    FormCond dialog(s, parent);
    // A dialog that cannot be filled is never shown, and the failure is passed on.
    if (!dialog.CondLoad(0)) return false;
    dialog.DialogCancelled = false;
    dialog.exec();
    // Cancel is not a failure: the caller is told true and nothing is sent.
    if (dialog.DialogCancelled || dialog.result() != QDialog::Accepted) return true;
    const Operation operation(s, Operation::Kind::Command);
    // When the command operation is not granted, nothing is sent and this still returns true.
    if (!operation) return true;
    s.op.StatusShow(QStringLiteral("Automation Status"), QString());
    // Lets the status window paint before the possibly long call that sets the conditions.
    s.loop.ProcessEvents();
    const Settings& v = s.settings;
    // Sends what CondSave stored in the settings, not the box texts.
    const bool ok = RealTimeSetConditions(s, v.Takeoff, v.KiloVolts, v.BeamCurrent, v.BeamSize,
                                          v.ColumnConditionMethod, v.ColumnConditionString);
    s.op.StatusHide();
    return ok;
}

}  // namespace velcarn
