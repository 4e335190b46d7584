// The headless check, run as operators run it: the real program on a copy of
// the demo installation.
#include <gtest/gtest.h>
#include <QProcess>

#include "config/settings_table.h"
#include "support/install.h"

namespace velcarn {
namespace {

struct CheckRun {
    int code = -1;
    QString out, err;
};

CheckRun CheckConfig(const QString& dir) {
    QProcess p;
    p.start(QStringLiteral(VELCARN_BINARY), {QStringLiteral("--check-config"), dir});
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(CheckConfig, TheDemoInstallationPassesAndEverySettingIsListed) {
    test::Install install;
    const CheckRun run = CheckConfig(install.dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, QString());
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Welcome to velcarn")));
    QStringList settings;
    for (const QString& line : run.out.split(u'\n'))
        if (line.contains(QStringLiteral(" = ")))
            settings << line.section(QStringLiteral(" = "), 0, 0);
    QStringList expected;
    for (const KeyDef& key : SettingsTable()) expected << key.section + u'.' + key.key;
    EXPECT_EQ(settings, expected);
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nGeneral.KiloVolts = 15\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nSoftware.LogWindowFontBold = 0\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nHardware.OperatingVoltageTolerance = 0.002\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nVelcarn.DefaultBlankBeamFlag = -1\n")));
}

TEST(CheckConfig, BoxesGoToStandardErrorAndAnEndExitsWithOne) {
    test::Install reset;
    reset.SetIni(QStringLiteral("General"), QStringLiteral("KiloVolts"), QStringLiteral("500"));
    CheckRun run = CheckConfig(reset.dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, QStringLiteral("InitINI: Default kilovolts out of range in ") + reset.dir +
                           QStringLiteral("ZENTROVA.INI\n"));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nGeneral.KiloVolts = 15\n")));

    test::Install end;
    end.Remove(QStringLiteral("XFLUR.DAT"));
    run = CheckConfig(end.dir);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, QStringLiteral("InitCheckFiles: The ") + end.dir +
                           QStringLiteral("XFLUR.DAT file was not found\n"));
}

}  // namespace
}  // namespace velcarn
