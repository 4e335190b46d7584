// The JEOL 8900 driver's requests, reply checks, voltage table and column
// condition files, from text fixtures.
#include "drivers/jeol_rlogin/jeol_rlogin_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velcarn {
namespace {

// Each case pairs a request with the exact line the host must read. JeolDisplacement's first
// number picks which of the three stage positions carries the distance, and the other two are sent
// as 0: axis 1 with -250.5 gives "-250.5 0 0", and axis 3 with 12 gives "0 0 12".
TEST(JeolRloginCommands, RequestLinesCarryUnitAndDataAsTheHostReadsThem) {
    const struct {
        JeolRloginCommand request;
        const char* line;
    } cases[] = {
        {JeolRequest(QStringLiteral("eos_pcd"), 1, 0, {QStringLiteral("1")}),
         "xm_command eos_pcd 1 1"},
        {JeolRequest(QStringLiteral("spc_posit"), 2, 2), "xm_command spc_posit 2 2"},
        {JeolRequest(QStringLiteral("stg_displ"), 1, 0, JeolDisplacement(1, -250.5f)),
         "xm_command stg_displ 1 -250.5 0 0"},
        {JeolRequest(QStringLiteral("stg_displ"), 1, 0, JeolDisplacement(3, 12)),
         "xm_command stg_displ 1 0 0 12"},
        // Baseline and window in tenths of a volt, worked out from the
        // single-precision values; the flag without its sign.
        {JeolRequest(QStringLiteral("spc_pha"), 1, 3, JeolPhaData(1.5f, 8, 800, 1700, -1)),
         "xm_command spc_pha 1 3 15 80 1 800 1700"},
        {JeolRequest(QStringLiteral("spc_pha"), 1, 1, JeolPhaData(1.2f, 0.25f, 32, 1650.5f, 0)),
         "xm_command spc_pha 1 1 12.0000004768372 2.5 0 32 1650.5"},
    };
    // The built line is compared as Latin-1 text, so spacing and number formatting must match the
    // fixture character for character.
    for (const auto& c : cases) EXPECT_EQ(JeolCommandLine(c.request), QLatin1String(c.line));
    // The beam current is given in nanoamps and written in amps in exponent form: 20 becomes 2E-08
    // and 150 becomes 1.5E-07.
    EXPECT_EQ(JeolAutoMdaCommand(20), QStringLiteral("auto_mda -v 2E-08"));
    EXPECT_EQ(JeolAutoMdaCommand(150), QStringLiteral("auto_mda -v 1.5E-07"));
}

TEST(JeolRloginCommands, RepliesAreCheckedForTheirCodeAndTheirCount) {
    // NumberOfData is set from the list's size, so each case's count check depends only on the
    // data it is given.
    const auto reply = [](int code, QStringList data) {
        JeolRloginCommand r;
        r.ErrorCode = static_cast<std::int16_t>(code);
        r.NumberOfData = static_cast<std::int16_t>(data.size());
        r.Data = data;
        return r;
    };
    // The caller's table maps an error code to its own text. Here only -6 is listed, so -2 falls
    // through to the generic unknown-code message.
    const std::map<int, QString> own{{-6, QStringLiteral("Spectrometer  2 does not exist")}};
    const struct {
        JeolRloginCommand reply;
        int expected;
        std::optional<QString> problem;
    } cases[] = {
        {reply(0, {QStringLiteral("1"), QStringLiteral("1.5E-08")}), 2, std::nullopt},
        {reply(0, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}), 2,
         QStringLiteral("Wrong number of data values returned:  3")},
        {reply(0, {}), -1, std::nullopt},  // a set reply: any count
        {reply(-6, {}), 2, QStringLiteral("Spectrometer  2 does not exist")},
        {reply(-2, {}), 2,
         QStringLiteral("Unknown error code returned from Jeol Rlogin interface -2")},
    };
    // A nullopt result means the reply was accepted. Any other result is the message that would be
    // shown.
    for (const auto& c : cases) EXPECT_EQ(JeolReplyProblem(c.reply, c.expected, own), c.problem);
    const JeolRloginCommand beam = reply(0, {QStringLiteral("1"), QStringLiteral("1.5E-08")});
    // The data index counts from 1. Index 2 reads "1.5E-08", and scaling it by 1e9 gives 15
    // nanoamps. Index 3 lies past the two values and yields 0.
    EXPECT_FLOAT_EQ(static_cast<float>(JeolDataValue(beam, 2) * 1e9), 15);
    EXPECT_EQ(JeolDataValue(beam, 3), 0);
}

TEST(JeolRloginCommands, TheVoltageTableHoldsTenthsToTenAndHalvesToForty) {
    const std::vector<float> t = JeolKilovoltTable();
    // The 160 entries are 100 tenths from 0.1 to 10.0 and 60 halves from 10.5 to 40.0, so the step
    // changes between t[99] and t[100].
    ASSERT_EQ(t.size(), 160u);
    EXPECT_FLOAT_EQ(t.front(), 0.1f);
    EXPECT_EQ(t[99], 10.0f);
    EXPECT_EQ(t[100], 10.5f);
    EXPECT_EQ(t.back(), 40.0f);
    // The lookup uses exact float equality, so 5.3f counts only if the table holds that very
    // float.
    const auto has = [&](float kv) { return std::find(t.begin(), t.end(), kv) != t.end(); };
    for (const float good : {1.0f, 5.3f, 9.9f, 10.0f, 10.5f, 15.0f, 40.0f})
        EXPECT_TRUE(has(good)) << good;
    // 10.2 falls in the half-volt range, 15.25 is a quarter step, 40.5 lies above the top and 0.05
    // lies below the first tenth.
    for (const float bad : {10.2f, 40.5f, 15.25f, 0.05f}) EXPECT_FALSE(has(bad)) << bad;
}

TEST(JeolRloginCommands, AColumnConditionNameBecomesAFileInTheUserDataFolder) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"hv15", "/data/user/hv15.PCC"},
        {" hv15.pcc ", "/data/user/hv15.pcc"},
        {"/elsewhere/hv20", "/elsewhere/hv20.PCC"},
        {"C:\\probe\\hv20.PCC", "/probe/hv20.PCC"},
    };
    // A bare name goes into the user folder with .PCC added. Surrounding spaces are trimmed and an
    // extension already given is kept in its own case. A full path keeps its folder, and a drive
    // path loses its drive letter and has its backslashes turned into slashes.
    for (const auto& c : cases)
        EXPECT_EQ(JeolColumnPath(QString::fromLatin1(c.name), QStringLiteral("/data/user")),
                  QLatin1String(c.path))
            << c.name;
}

TEST(JeolRloginCommands, AColumnFileIsWrittenAndReadBackLineByLine) {
    JeolColumnRecord record;
    // Each value starts with a space, so the round trip also shows that whitespace inside quoted
    // values is kept.
    for (int i = 0; i < kJeolColumnParameters; ++i) record[i] = QStringLiteral(" %1").arg(i);
    record[3] = QStringLiteral(" 1,5");  // a comma inside the quotes
    const QByteArray text = JeolColumnFileText(record);
    // Each line is a quoted key padded to five characters, a comma and the quoted value, ended by
    // CR LF.
    EXPECT_TRUE(text.startsWith("\"LAMP \",\" 0\"\r\n\"OPTV \",\" 1\"\r\n"));
    EXPECT_TRUE(text.endsWith("\"FS   \",\" 32\"\r\n"));
    // One CR LF per parameter means there is no extra blank line at the end.
    EXPECT_EQ(text.count("\r\n"), kJeolColumnParameters);
    EXPECT_EQ(JeolReadColumnFile(text), record);

    // Keys are not checked, unquoted fields are taken trimmed, LF alone
    // ends a line too, and a file that ends early is damaged.
    QByteArray loose;
    for (int i = 0; i < kJeolColumnParameters; ++i)
        loose += "anything,  " + QByteArray::number(i) + " \n";
    const std::optional<JeolColumnRecord> read = JeolReadColumnFile(loose);
    ASSERT_TRUE(read);
    // The unquoted value " 32 " comes back trimmed as "32".
    EXPECT_EQ((*read)[32], QStringLiteral("32"));
    int lines = 0;
    // Only the first 16 lines are kept. The read fails, and its out-parameter reports how many
    // lines it got through.
    EXPECT_FALSE(JeolReadColumnFile(text.split('\n').mid(0, 16).join('\n') + '\n', &lines));
    EXPECT_EQ(lines, 16);
    // Empty input also fails, and it reports zero lines.
    EXPECT_FALSE(JeolReadColumnFile(QByteArray(), &lines));
    EXPECT_EQ(lines, 0);
}

}  // namespace
}  // namespace velcarn
