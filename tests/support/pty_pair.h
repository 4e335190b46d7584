// Two joined pseudo-terminals made by socat, for running the serial line
// without hardware: the program opens one end, the test or benchmark plays
// the instrument on the other. socat is killed when the pair goes.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace velcarn::test {

class PtyPair {
  public:
    PtyPair() {
        ours = dir_.filePath(QStringLiteral("ours"));
        theirs = dir_.filePath(QStringLiteral("theirs"));
        (void)Start();
    }
    ~PtyPair() { Kill(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    static bool SocatInstalled() {
        return !QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty();
    }
    bool Ready() const { return QFile::exists(ours) && QFile::exists(theirs); }
    // Makes the pair (again, after Unplug), at the same two paths.
    bool Start() {
        if (socat_.state() != QProcess::NotRunning) return Ready();
        socat_.setStandardErrorFile(QProcess::nullDevice());
        socat_.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                               QStringLiteral("pty,raw,echo=0,link=") + ours,
                                               QStringLiteral("pty,raw,echo=0,link=") + theirs});
        QElapsedTimer t;
        t.start();
        while (!Ready() && t.elapsed() < 5000 && socat_.state() != QProcess::NotRunning) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
        }
        // socat makes the links just before it starts relaying.
        QThread::msleep(20);
        return Ready();
    }
    // Ends the pair at once, as a pulled cable would.
    void Kill() {
        if (socat_.state() == QProcess::NotRunning) return;
        socat_.kill();
        socat_.waitForFinished(5000);
    }
    // Ends the pair as an adaptor pulled out of its socket: both devices go
    // away, their paths with them (socat removes its links when it ends).
    void Unplug() {
        if (socat_.state() == QProcess::NotRunning) return;
        socat_.terminate();
        if (!socat_.waitForFinished(5000)) Kill();
        QFile::remove(ours);
        QFile::remove(theirs);
    }

    QString ours, theirs;  // the two ends' paths

  private:
    QTemporaryDir dir_;
    QProcess socat_;
};

}  // namespace velcarn::test
