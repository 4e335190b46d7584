// Output > Save Readings As CSV in the window: the file chosen through the
// suite's file dialog, a row for each reading the window takes while the
// item is checked, read back by Python's CSV reader.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/window_fixture.h"
#include "support/csv_reader.h"
#include "support/file_size_limit.h"
#include "support/window_access.h"

namespace velcarn {
namespace {

using test::Window;

// Takes one reading of the kind selected (the timer's tick driven by hand)
// and gives the number its log line shows.
double Measure(FormMain& form, bool absorbed) {
    form.CheckCycle->setChecked(false);
    (absorbed ? form.OptionAbsorbed : form.OptionVelcarn)->setChecked(true);
    form.CommandCurrent->click();
    test::WindowAccess::TimerPositionCountTick(form);
    test::WindowAccess::TimerLogWindowTick(form);
    const QString log = form.TextLog->toPlainText();
    const QString label = absorbed ? QStringLiteral("Absorbed sample current = ")
                                   : QStringLiteral("Velcarn beam current = ");
    const int at = log.lastIndexOf(label);
    return at < 0 ? -1 : log.mid(at + label.size()).section(u' ', 0, 0).toDouble();
}

test::CsvRecords Records(const QString& path) {
    QString error;
    const auto records = test::ReadCsv(path, error);
    EXPECT_TRUE(records) << error.toStdString();
    return records ? *records : test::CsvRecords{};
}

int Count(const test::CsvRecords& records, const QString& first) {
    int n = 0;
    for (const QStringList& r : records) n += r.value(0) == first;
    return n;
}

TEST_F(Window, SavedReadingsHaveARowForEachReadingWhileTheItemIsChecked) {
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    test::WindowAccess::TimerPositionCount(*form)->stop();  // ticks are driven by hand
    QTemporaryDir dir;
    // A name typed without its extension gets the dialog's.
    op.files = {dir.filePath(QStringLiteral("beam"))};
    test::WindowAccess::menuSaveReadingsCsv(*form)->trigger();
    const QString path = dir.filePath(QStringLiteral("beam.CSV"));
    ASSERT_TRUE(s().readingsCsv.IsOpen()) << op.Describe().toStdString();
    EXPECT_EQ(s().readingsCsv.Path(), path);
    EXPECT_TRUE(test::WindowAccess::menuSaveReadingsCsv(*form)->isChecked());
    ASSERT_EQ(op.fileRequests.size(), 1u);
    EXPECT_TRUE(op.fileRequests[0].filter.contains(QStringLiteral("*.CSV")));
    EXPECT_TRUE(op.fileRequests[0].save);

    const bool kinds[] = {false, false, true};
    std::vector<double> shown;
    for (bool absorbed : kinds) shown.push_back(Measure(*form, absorbed));
    test::WindowAccess::menuSaveReadingsCsv(*form)->trigger();  // closes it
    EXPECT_FALSE(s().readingsCsv.IsOpen());
    EXPECT_FALSE(test::WindowAccess::menuSaveReadingsCsv(*form)->isChecked());
    (void)Measure(*form, false);  // not in the file
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();

    const test::CsvRecords records = Records(path);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[1], (QStringList{QStringLiteral("# interface"),
                                       QStringLiteral("Demonstration (Internal)")}));
    EXPECT_EQ(records[2],
              (QStringList{QStringLiteral("# program directory"), s().paths.ProgramPath}));
    const test::CsvRecords rows = test::CsvRows(records);
    ASSERT_EQ(rows.size(), std::size(kinds));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // The log shows the row's current to its three decimals.
        EXPECT_NEAR(rows[i][3].toDouble(), shown[i], 0.0005 + 1e-9);
        EXPECT_EQ(rows[i][2], kinds[i] ? QStringLiteral("absorbed") : QStringLiteral("cup"));
        EXPECT_EQ(rows[i].mid(4, 5),
                  (QStringList{QStringLiteral("nA"), QStringLiteral("1"), QString(),
                               QStringLiteral("15"), QStringLiteral("2")}));
    }

    // The same file again: No appends a run of its own, Cancel leaves it.
    op.files = {path};
    op.answers = {Box::AnswerNo};
    test::WindowAccess::menuSaveReadingsCsv(*form)->trigger();
    ASSERT_TRUE(s().readingsCsv.IsOpen());
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("VelcarnSaveReadingsCsv"));
    EXPECT_TRUE(op.boxes[0].text.contains(path));
    (void)Measure(*form, false);
    test::WindowAccess::menuSaveReadingsCsv(*form)->trigger();
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    op.files = {path};
    op.answers = {Box::AnswerCancel};
    test::WindowAccess::menuSaveReadingsCsv(*form)->trigger();
    EXPECT_FALSE(s().readingsCsv.IsOpen());
    EXPECT_FALSE(test::WindowAccess::menuSaveReadingsCsv(*form)->isChecked());
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    const test::CsvRecords both = Records(path);
    EXPECT_EQ(test::CsvRows(both).size(), std::size(kinds) + 1);
    EXPECT_EQ(Count(both, QStringLiteral("time")), 1) << "the column names once";
    EXPECT_EQ(Count(both, QStringLiteral("# started")), 2);
}

// A readings file the disk refuses is reported once and closed, its menu
// mark cleared; the cycle goes on in the log.
TEST_F(Window, AReadingsFileTheDiskRefusesIsClosedAndTheCycleGoesOn) {
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    op.files = {path};
    test::WindowAccess::menuSaveReadingsCsv(*form)->trigger();
    ASSERT_TRUE(s().readingsCsv.IsOpen()) << op.Describe().toStdString();
    {
        const test::FileSizeLimit full(QFileInfo(path).size() + 10);
        ASSERT_TRUE(full.Set());
        form->CheckCycle->setChecked(true);
        form->CommandCurrent->click();
        for (int i = 0; i < 3; ++i) test::WindowAccess::TimerPositionCountTick(*form);
    }
    EXPECT_EQ(Log().count(QStringLiteral("Velcarn beam current = ")), 3);
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("VelcarnWriteReadingCsv"));
    EXPECT_EQ(op.boxes[0].style, Box::Critical);
    EXPECT_TRUE(op.boxes[0].text.contains(path));
    EXPECT_FALSE(s().readingsCsv.IsOpen());
    EXPECT_FALSE(test::WindowAccess::menuSaveReadingsCsv(*form)->isChecked());
    EXPECT_TRUE(test::CsvRows(Records(path)).empty());
    form->statusForm->Command1->click();  // Cancel
    test::WindowAccess::TimerPositionCountTick(*form);
}

}  // namespace
}  // namespace velcarn
