// The communication trace: what crosses a link is in the file, in order and
// one line per chunk, unprintable bytes as \xNN, and a password never.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "links/link_trace.h"
#include "links/memory_link.h"

namespace velcarn {
namespace {

QStringList TraceLines(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Drop the time stamp (date and time) so the cases compare the rest.
    for (QString& line : lines) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"))
                        .match(line)
                        .hasMatch())
            << line.toStdString();
        line = line.mid(24);
    }
    return lines;
}

TEST(LinkTrace, ShowsPrintableBytesAsTextAndTheRestAsHex) {
    struct Case {
        QByteArray bytes;
        QByteArray shown;
    } cases[] = {
        {"xm_command stg_bmcur 2", "xm_command stg_bmcur 2"},
        {"ok\r\n", "ok\\x0d\\x0a"},
        {QByteArray("\x00\x7f\x80\xff", 4), "\\x00\\x7f\\x80\\xff"},
        {"a\\b", "a\\\\b"},  // a backslash cannot be taken for an escape
    };
    for (const Case& c : cases) EXPECT_EQ(LinkTrace::Shown(c.bytes), c.shown);
}

TEST(LinkTrace, RecordsBothDirectionsClearsAndFaultsButNeverSecrets) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.trace"));
    {
        QFile earlier(path);  // a file named by mistake, or an earlier trace
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("2026-12-12 10:00:00.000 x ! kept\n");
    }
    LinkTrace trace;
    QString why;
    ASSERT_TRUE(trace.Open(path, why)) << why.toStdString();
    auto [a, b] = MemoryLink::Pair();
    a->SetTrace(&trace, QStringLiteral("rlogin[0]"));
    ASSERT_TRUE(a->Open());
    ASSERT_TRUE(b->Open());

    ASSERT_TRUE(a->Write("login\r\n"));
    ASSERT_TRUE(a->Write("hunter2\r\n", Secret::Yes));
    ASSERT_TRUE(b->Write("Password:"));
    EXPECT_EQ(a->Read(100), QByteArray("Password:"));
    a->SetReceivingSecret(true);
    ASSERT_TRUE(b->Write("hunter2\r\n"));  // a host echoing the password
    EXPECT_EQ(a->Read(100), QByteArray("hunter2\r\n"));
    a->SetReceivingSecret(false);
    ASSERT_TRUE(b->Write("stale"));
    a->Clear();
    b->Close();

    const QStringList lines = TraceLines(path);
    const QStringList want = {
        QStringLiteral("x ! kept"),
        QStringLiteral("velcarn ! trace started"),
        QStringLiteral("rlogin[0] > login\\x0d\\x0a"),
        QStringLiteral("rlogin[0] > ********"),
        QStringLiteral("rlogin[0] < Password:"),
        QStringLiteral("rlogin[0] < ********"),
        QStringLiteral("rlogin[0] < stale"),
        QStringLiteral("rlogin[0] ! cleared 5 bytes"),
        QStringLiteral("rlogin[0] ! fault 0: The connection was closed by the other end"),
    };
    EXPECT_EQ(lines, want);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("hunter2"));
}

TEST(LinkTrace, ALinkWithoutATraceWritesNothingAndAnUnwritableFileIsReported) {
    LinkTrace trace;
    QString why;
    EXPECT_FALSE(trace.Open(QStringLiteral("/nonexistent-dir/run.trace"), why));
    EXPECT_FALSE(why.isEmpty());
    auto [a, b] = MemoryLink::Pair();
    a->SetTrace(&trace, QStringLiteral("x"));  // a trace that is not open
    ASSERT_TRUE(a->Open());
    ASSERT_TRUE(b->Open());
    ASSERT_TRUE(a->Write("still sent"));
    EXPECT_EQ(b->Read(100), QByteArray("still sent"));
}

}  // namespace
}  // namespace velcarn
