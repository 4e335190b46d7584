// Every interface type in the real main window on an X server (Xvfb), each
// against its simulator (see interface_window_rig.h). Each starts up, gives a
// reading for Measure and shuts down without a box. (The interfaces that read
// no current themselves take the reading the operator types in, as they
// would with a meter.)
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QTimer>

#include "app/form_cond.h"
#include "config/interfaces.h"
#include "interface_window_rig.h"
#include "util/format.h"

namespace velcarn {
namespace {

class EveryInterface : public testing::TestWithParam<int>, public test::InterfaceRig {};

TEST_P(EveryInterface, StartsGivesAReadingAndShutsDown) {
    VELCARN_NEEDS_XVFB();
    const QString why = Open(GetParam());
    if (why == test::kNoSocat) GTEST_SKIP() << "socat is missing";
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();

    QString log;
    const QString shown = test::MeasureOnce(*form, 30000, log);
    ASSERT_FALSE(shown.isEmpty()) << log.toStdString() << op.Describe().toStdString();
    const double expected = Expected(GetParam());
    EXPECT_NEAR(LeadingNumber(shown), expected, expected * 0.05) << shown.toStdString();

    form->close();
    ASSERT_TRUE(test::WaitFor([&] { return !form->isVisible(); }, 20000));
    form.reset();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

// Conditions > Analytical Conditions on each interface. Only the simulated
// instrument, the SX50, the JEOL 8900 host and the motion-control boards'
// column link (its demo set-up chooses a command set for each value) set the
// kilovolts, beam current and beam size from here (the others' drivers send a
// fixed preset or nothing): their boxes are open, new kilovolts reach the instrument, the status
// window shows what is sent with its units and the log says it was set.
// Elsewhere the boxes are closed, the dialog says what is not sent, the log
// says so and the kilovolts kept for the readings stay as they were.
TEST_P(EveryInterface, TheConditionsDialogOffersOnlyWhatReachesTheInstrument) {
    VELCARN_NEEDS_XVFB();
    const int type = GetParam();
    const QString why = Open(type, [](test::Install& i) {
        for (const char* delay :
             {"Software.KilovoltChangeDelay", "Software.BeamCurrentChangeDelay",
              "Software.BeamSizeChangeDelay", "Software.ColumnConditionChangeDelay"})
            i.Set(delay, QStringLiteral("0.3"));
    });
    if (why == test::kNoSocat) GTEST_SKIP() << "socat is missing";
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    const bool sets = type == 0 || type == 1 || type == 6 || type == 7;

    QAction* item = nullptr;
    for (QAction* m : form->menuBar()->actions())
        if (m->text() == QLatin1String("&Conditions"))
            for (QAction* a : m->menu()->actions())
                if (a->text() == QLatin1String("&Analytical Conditions")) item = a;
    ASSERT_TRUE(item);
    bool shown = false, kilovolts = false, current = false, size = false;
    QString note;
    test::WhenShown<FormCond>(*form, [&](FormCond* d) {
        shown = true;
        kilovolts = d->TextKiloVolts->isEnabled();
        current = d->TextBeamCurrent->isEnabled();
        size = d->TextBeamSize->isEnabled();
        if (auto* l = d->findChild<QLabel*>(QStringLiteral("LabelNotSent")); l && l->isVisible())
            note = l->text();
        if (kilovolts) d->TextKiloVolts->setText(QStringLiteral("25"));
        d->Command1->click();
    });
    QStringList status;
    QTimer sample;
    sample.setInterval(0);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (form->statusForm->isVisible() && !status.contains(form->statusForm->Label1->text()))
            status << form->statusForm->Label1->text();
    });
    sample.start();
    item->trigger();
    sample.stop();
    ASSERT_TRUE(shown);
    EXPECT_EQ(kilovolts, sets);
    EXPECT_EQ(current, sets);
    EXPECT_EQ(size, sets);
    const QString log = Log();
    const Session& s = form->session();
    if (sets) {
        EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        EXPECT_TRUE(status.contains(
            QStringLiteral("Setting operating conditions (TKCS): 25 kV, 30 nA, 2 \u00b5m")))
            << status.join(u'|').toStdString();
        EXPECT_TRUE(
            log.contains(QStringLiteral("Operating conditions set: 25 kV, 30 nA, 2 \u00b5m\n")))
            << log.toStdString();
        EXPECT_FLOAT_EQ(s.settings.KiloVolts, 25);
    } else {
        const QString name = InterfaceDisplayName(s.settings);
        EXPECT_EQ(note,
                  QStringLiteral("Not sent: ") + name +
                      QStringLiteral(" cannot set the kilovolts, beam current or beam size."));
        EXPECT_TRUE(
            log.contains(QStringLiteral("Operating conditions not sent: ") + name +
                         QStringLiteral(" cannot set the kilovolts, beam current or beam size\n")))
            << log.toStdString();
        EXPECT_FLOAT_EQ(s.settings.KiloVolts, 15);
    }
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Types, EveryInterface, testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Type" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace velcarn
