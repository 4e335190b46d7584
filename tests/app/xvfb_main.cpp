// The window tests that need a real X server: an Xvfb of their own on a free
// display, the Qt xcb platform on it. Without Xvfb they are skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// Runs the whole gtest suite under a private Xvfb. If no Xvfb executable is found, it sets
// VELCARN_NO_XVFB and the offscreen platform so window tests can skip, and still runs. Otherwise
// it probes displays from 90 plus pid mod 100 (pid 1234 gives 124) up to 399, skipping any with a
// lock file and polling for the server socket up to 100 times at 50 ms before killing that server
// and trying the next. DISPLAY and xcb are set before QApplication is built, and the application
// is destroyed before the server is terminated.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        qputenv("VELCARN_NO_XVFB", "Xvfb is not installed");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    QProcess server;
    int display = 0;
    for (int n = 90 + getpid() % 100; n < 400; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
        server.start(
            xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
        server.waitForStarted();
        for (int i = 0; i < 100 && server.state() == QProcess::Running; ++i) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                display = n;
                break;
            }
            QThread::msleep(50);
        }
        if (display != 0) break;
        server.kill();
        server.waitForFinished();
    }
    if (display == 0) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.terminate();
    server.waitForFinished(5000);
    return result;
}
