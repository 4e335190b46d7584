// The real program run as a user runs it, in an environment of the test's
// choosing, with its exit status and what it printed. A run that does not
// end within a minute is killed and reported as code -2.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace velcarn::test {

struct ProgramRun {
    int code = -1;
    QString out, err;
};

// inChild runs in the child before the program starts (to drop privileges).
inline ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& env,
                             const std::function<void()>& inChild = {}) {
    QProcess p;
    if (inChild) p.setChildProcessModifier(inChild);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-2, {}, QStringLiteral("timed out")};
    }
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

}  // namespace velcarn::test
