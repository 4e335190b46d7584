/*
 * Drives the conditions dialog, the log printing and two Qt dialogs through the real main window
 * opened by the Window fixture. Each FormCond test builds the dialog on the open form, loads it
 * with CondLoad, edits its boxes and stores them with CondSave, then checks the held settings, the
 * boxes shown, or COLUMN.DAT byte for byte. COLUMN.DAT is a file of fixed-size text records: a
 * 12-character name followed by 8-character fields and CRLF. Typing a known name into the name box
 * fills the other boxes from its record. The later tests print the log to a PDF read back with
 * pdftotext, send new kilovolts to the demo driver, and check the print range and default
 * extension offered by the Qt dialogs.
 */
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextCursor>

#include <QApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/column_file.h"
#include "app/form_cond.h"
#include "app/window_fixture.h"
#include "config/settings_table.h"
#include "drivers/demo/demo_driver.h"
#include "output/log.h"
#include "support/rig.h"
#include "support/window_access.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Window;

// Adds a list of driver events and a reader for COLUMN.DAT to the window fixture.
class Conditions : public Window {
  protected:
    // Filled only when a test installs a RecordingDriver, as the cancel test does.
    QStringList events;  // what a recording driver saw
    // A missing or unreadable file gives empty bytes, so a file never written compares as empty.
    QByteArray ColumnBytes() {
        QFile f(install.dir + QStringLiteral("COLUMN.DAT"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(Conditions, TheDialogShowsTheSettingsAndRefusesValuesOutOfRange) {
    ASSERT_TRUE(Open());
    const struct {
        // Pointer to member, so one table can aim each case at a different box of a fresh dialog.
        QLineEdit* FormCond::*box;
        const char* value;
        const char* message;  // nullptr: stored
    } cases[] = {
        {&FormCond::TextKiloVolts, "50.1", "50.1 kilovolts is out of range!"},
        {&FormCond::TextKiloVolts, "50", nullptr},
        {&FormCond::TextBeamCurrent, "0.009", "Beam current is out of range!"},
        {&FormCond::TextBeamCurrent, "0.05", nullptr},
        {&FormCond::TextBeamSize, "500.5", "Beam size is out of range!"},
        {&FormCond::TextBeamSize, "0", nullptr},
        {&FormCond::TextTakeOff, "95", "95 takeOff is out of range!"},
    };
    // A new dialog for each case loads the stored settings again, so a refused value from the case
    // before never carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FormCond dialog(s(), form.get());
        ASSERT_TRUE(dialog.CondLoad(0));
        // The box shows the held kilovolts in 'g' format with 7 significant digits, so 15 shows as
        // "15".
        EXPECT_EQ(dialog.TextKiloVolts->text(),
                  QString::number(double(s().settings.KiloVolts), 'g', 7));
        // The take-off box is disabled, yet its last case still gets a refusal from CondSave, so
        // the range check covers disabled boxes too.
        EXPECT_FALSE(dialog.TextTakeOff->isEnabled());
        // Cleared so the count of one box below covers only this save.
        op.boxes.clear();
        (dialog.*c.box)->setText(QString::fromLatin1(c.value));
        // CondSave returns false and shows one box titled CondSave when a value is out of range.
        // Example: 50.1 kV is refused and 50 is stored.
        const bool ok = dialog.CondSave();
        if (!c.message) {
            EXPECT_TRUE(ok) << op.Describe().toStdString();
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(op.boxes.size(), 1u);
        EXPECT_EQ(op.boxes[0].title, QStringLiteral("CondSave"));
        EXPECT_EQ(op.boxes[0].text, QString::fromLatin1(c.message));
    }
    // Only the accepted values were stored: 50 kV from the second case and beam size 0 from the
    // sixth. The refused 50.1 and 500.5 left no trace.
    EXPECT_FLOAT_EQ(s().settings.KiloVolts, 50);
    EXPECT_FLOAT_EQ(s().settings.BeamSize, 0);
}

TEST_F(Conditions, NamedConditionsRoundTripThroughColumnDat) {
    ASSERT_TRUE(Open());
    {
        FormCond dialog(s(), form.get());
        ASSERT_TRUE(dialog.CondLoad(0));
        test::WindowAccess::TextColumnConditionString(dialog)->setText(QStringLiteral("Probe20"));
        dialog.TextKiloVolts->setText(QStringLiteral("20"));
        dialog.TextBeamCurrent->setText(QStringLiteral("12.5"));
        ASSERT_TRUE(dialog.CondSave());
    }
    QByteArray bytes = ColumnBytes();
    // One save writes exactly one record: 12 + 4 × 8 + 2 = 46 bytes in the literal below.
    ASSERT_EQ(bytes.size(), ColumnFile::kRecord);
    // Name "Probe20" padded to 12, then 8-wide fields: "40", the kilovolts "20" at offset 20, the
    // beam current "12.5" at offset 28 and the beam size "2" at offset 36, then CRLF.
    EXPECT_EQ(bytes, QByteArray("Probe20     40      20      12.5    2       \r\n"));
    {
        // A name typed in another case and with blanks fills the boxes at once.
        FormCond dialog(s(), form.get());
        ASSERT_TRUE(dialog.CondLoad(0));
        dialog.TextKiloVolts->setText(QStringLiteral("5"));
        test::WindowAccess::TextColumnConditionString(dialog)->setText(
            QStringLiteral("  PROBE20 "));
        // Setting the name looks the record up with case and surrounding blanks ignored, and
        // overwrites the 5 just typed with the stored 20.
        EXPECT_EQ(dialog.TextKiloVolts->text(), QStringLiteral("20"));
        EXPECT_EQ(dialog.TextBeamCurrent->text(), QStringLiteral("12.5"));
        dialog.TextBeamSize->setText(QStringLiteral("3"));
        ASSERT_TRUE(dialog.CondSave());
    }
    bytes = ColumnBytes();
    ASSERT_EQ(bytes.size(), ColumnFile::kRecord) << "the record is overwritten in place";
    EXPECT_TRUE(bytes.startsWith("Probe20 ")) << "the stored name stays";
    // Offset 36 is the beam size field, now holding the 3 typed before the second save.
    EXPECT_EQ(bytes.mid(36, 8), QByteArray("3       "));
}

TEST_F(Conditions, LongNamesAreCutAndDamagedRecordsSkipped) {
    // A record with a NUL name, one with an empty name, and a short last record.
    QByteArray damaged = QByteArray(12, '\0') + QByteArray("40      9       9       9       \r\n");
    // A name of twelve blanks, which trims to an empty name.
    damaged += QByteArray(12, ' ') + QByteArray("40      8       8       8       \r\n");
    // Only 24 bytes: the name, a field "40", and a kilovolts field cut to "7   " with nothing
    // after it.
    damaged += QByteArray("Short       40      7   ");
    QFile f(install.dir + QStringLiteral("COLUMN.DAT"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    ASSERT_TRUE(Open());
    FormCond dialog(s(), form.get());
    ASSERT_TRUE(dialog.CondLoad(0));
    dialog.TextKiloVolts->setText(QStringLiteral("1"));
    // Lower-case "short" still finds "Short", and its cut kilovolts field gives 7.
    test::WindowAccess::TextColumnConditionString(dialog)->setText(QStringLiteral("short"));
    EXPECT_EQ(dialog.TextKiloVolts->text(), QStringLiteral("7"))
        << "the short record is read as far as it goes";
    dialog.TextBeamCurrent->setText(QStringLiteral("30"));
    dialog.TextBeamSize->setText(QStringLiteral("2"));
    const QString longName = QStringLiteral("AVeryLongConditionName");
    // The name is cut to its first 12 characters, "AVeryLongCon", when stored. The second save
    // looks for the full name, misses the cut record and appends another one.
    for (int i = 0; i < 2; ++i) {
        test::WindowAccess::TextColumnConditionString(dialog)->setText(longName);
        ASSERT_TRUE(dialog.CondSave());
    }
    const QByteArray bytes = ColumnBytes();
    EXPECT_TRUE(bytes.startsWith(damaged))
        << "earlier records are untouched and the file never shrinks";
    // Two appended records with the same cut name show that the second save did not match the
    // first.
    EXPECT_EQ(bytes.count("AVeryLongCon"), 2) << "a cut name is never found again";
}

// Every setting as the program holds it, and the force-size choice.
QStringList AllSettings(Session& s) {
    // One "Section.Key=value" line for each key of the settings table, plus ForceSize, so
    // comparing two lists catches a change to any held setting.
    QStringList all;
    for (const KeyDef& key : SettingsTable())
        all << key.section + u'.' + key.key + u'=' + SettingValueText(s.settings, key);
    all << QStringLiteral("ForceSize=%1").arg(s.ForceSize);
    return all;
}

TEST_F(Conditions, CancelSendsNothingAndChangesNothing) {
    ASSERT_TRUE(Open());
    // Both timers are stopped so that, while the dialog is open, only it can make the recording
    // driver see anything.
    test::WindowAccess::TimerProcess(*form)->stop();
    test::WindowAccess::TimerPositionCount(*form)->stop();
    // The session takes ownership through reset, and the raw pointer is not used again.
    auto* driver = new test::RecordingDriver(s(), s(), events);
    s().driver.reset(driver);
    const QStringList before = AllSettings(s());
    QObject scope;
    bool cancelled = false;
    // Runs once the dialog is shown, changing every box and option before Command2 cancels it.
    test::WhenShown<FormCond>(scope, [&](FormCond* dialog) {
        // Everything is changed, then the dialog is cancelled.
        dialog->TextKiloVolts->setText(QStringLiteral("20"));
        dialog->TextBeamCurrent->setText(QStringLiteral("12"));
        dialog->TextBeamSize->setText(QStringLiteral("7"));
        test::WindowAccess::CheckForceSize(*dialog)->setChecked(
            !test::WindowAccess::CheckForceSize(*dialog)->isChecked());
        dialog->OptionColumnConditionMethod[1]->setChecked(true);
        test::WindowAccess::TextColumnConditionString(*dialog)->setText(QStringLiteral("hv20"));
        dialog->Command2->click();
        cancelled = dialog->DialogCancelled;
    });
    // Returns true even when the dialog is cancelled.
    EXPECT_TRUE(VelcarnChangeConditions(s(), form.get()));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(events, QStringList()) << "nothing reached the instrument";
    EXPECT_EQ(AllSettings(s()), before);
    // A cancelled dialog never creates COLUMN.DAT, even though a condition name was typed.
    EXPECT_FALSE(QFileInfo::exists(install.dir + QStringLiteral("COLUMN.DAT")));
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    form->close();  // while the recording driver's events live
}

TEST_F(Conditions, WithoutColumnConditionsTheMethodsAreHidden) {
    ASSERT_TRUE(Open());
    // The installation and the held settings are both changed, so the dialog built next sees no
    // column conditions.
    install.Set("Hardware.ColumnConditionPresent", QStringLiteral("0"));
    s().settings.ColumnConditionPresent = false;
    FormCond other(s(), form.get());
    ASSERT_TRUE(other.CondLoad(0));
    EXPECT_TRUE(other.OptionColumnConditionMethod[1]->isHidden());
    EXPECT_FALSE(test::WindowAccess::TextColumnConditionString(other)->isEnabled());
}

TEST_F(Window, TheLogPrintsToPdf) {
    ASSERT_TRUE(Open());
    // The path the print goes to, which pdftotext then reads back.
    op.pdf = install.dir + QStringLiteral("log.pdf");
    IOWriteLog(s(), QStringLiteral("Velcarn beam current = 30.001 nA"));
    // One step of the log window's timer, so the line just written is in the window that
    // IOPrintLog prints.
    test::WindowAccess::TimerLogWindowTick(*form);
    ASSERT_TRUE(IOPrintLog(s())) << op.Describe().toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {op.pdf, QStringLiteral("-")});
    // pdftotext writes the text to standard output ("-"). The wait is up to 20 s.
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Velcarn beam current = 30.001 nA")));
    EXPECT_TRUE(printed.contains(QStringLiteral("Welcome to velcarn")));

    // With a selection only the selection is printed.
    QTextCursor c = form->TextLog->document()->find(QStringLiteral("Velcarn beam current"));
    ASSERT_FALSE(c.isNull());
    form->TextLog->setTextCursor(c);
    ASSERT_TRUE(IOPrintLog(s()));
    text.start(QStringLiteral("pdftotext"), {op.pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString selected = QString::fromUtf8(text.readAllStandardOutput()).trimmed();
    // Only the selected words come back, without the surrounding line or the welcome text.
    EXPECT_EQ(selected, QStringLiteral("Velcarn beam current"));

    form->TextLog->clear();
    op.boxes.clear();
    // An empty log prints nothing and fails, with exactly one box.
    EXPECT_FALSE(IOPrintLog(s()));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("No text in log window to print"));
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

TEST_F(Window, TheConditionsCommandSendsTheConditionsToTheInstrument) {
    // The change delays are cut to 0.1 so the run does not wait the configured times.
    for (const char* key : {"Software.KilovoltChangeDelay", "Software.BeamCurrentChangeDelay",
                            "Software.BeamSizeChangeDelay"})
        install.Set(key, QStringLiteral("0.1"));
    ASSERT_TRUE(Open());
    // Fires 50 ms later, inside the modal loop that VelcarnChangeConditions runs, and presses
    // Command1 on the open dialog.
    QTimer::singleShot(50, [] {
        auto* dialog = qobject_cast<FormCond*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->TextKiloVolts->setText(QStringLiteral("20"));
        dialog->Command1->click();
    });
    ASSERT_TRUE(VelcarnChangeConditions(s(), form.get())) << op.Describe().toStdString();
    auto* demo = dynamic_cast<DemoDriver*>(s().driver.get());
    ASSERT_NE(demo, nullptr);
    EXPECT_FLOAT_EQ(s().settings.KiloVolts, 20);
    // The demo driver's column holds the new 20 kV, not just the held settings.
    EXPECT_FLOAT_EQ(demo->DemoColumn().kilovolts, 20);
    // The status window is hidden again once the conditions are sent.
    EXPECT_FALSE(form->statusForm->isVisible());
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

TEST(QtDialogs, ThePrintDialogOffersTheSelectionWhenTextIsSelected) {
    QObject scope;
    QtOperator op;
    for (const bool selection : {true, false}) {
        SCOPED_TRACE(selection ? "selection" : "no selection");
        // Starts at a value neither expected answer uses, so a callback that never ran fails the
        // check.
        QAbstractPrintDialog::PrintRange range = QAbstractPrintDialog::CurrentPage;
        test::WhenShown<QPrintDialog>(scope, [&](QPrintDialog* dialog) {
            range = dialog->printRange();
            dialog->reject();
        });
        // The dialog is rejected, so PrinterDialog returns false.
        EXPECT_FALSE(op.PrinterDialog(false, selection));
        EXPECT_EQ(range,
                  selection ? QAbstractPrintDialog::Selection : QAbstractPrintDialog::AllPages);
    }
}

TEST(QtDialogs, ANameTypedWithoutExtensionGetsTheSuitesExtension) {
    QTemporaryDir dir;
    QObject scope;
    QtOperator op;
    FileDialogRequest request;
    request.title = QStringLiteral("Open File To Output Zentrova Data To");
    // The filter has the form "description|pattern|" repeated, ending in a bar.
    request.filter = QStringLiteral("Zentrova Output Files (*.OUT)|*.OUT|All Files (*.*)|*.*|");
    request.initialDir = dir.path();
    request.defaultExt = QStringLiteral("OUT");
    request.fileName = QStringLiteral("untitled.out");
    test::WhenShown<QFileDialog>(scope, [](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("run"));
        // Return accepts the name "run", typed without an extension.
        QTest::keyClick(name, Qt::Key_Return);
    });
    const std::optional<QString> chosen = op.FileDialog(request);
    ASSERT_TRUE(chosen.has_value());
    // The default extension is appended as given, in upper case, to the typed name in the chosen
    // folder.
    EXPECT_EQ(*chosen, dir.path() + QStringLiteral("/run.OUT"));
}

}  // namespace
}  // namespace velcarn
