// The floor of rest: a Qt Widgets program with a window of one line of text
// and the three timers the main window runs while it waits
// (TimerProcess and TimerPositionCount every 200 ms, TimerLogWindow every
// 500 ms), each doing nothing, until it is ended. The program at rest on
// any interface is measured beside it (tests/perf/rest_test.cpp): what it
// costs beyond this is its own work on each tick and anything else that
// wakes it.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <utility>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Velcarn"));
    window.resize(333, 286);
    window.show();
    QTimer process, positionCount, logWindow;
    for (auto [timer, ms] :
         {std::pair{&logWindow, 500}, std::pair{&positionCount, 200}, std::pair{&process, 200}}) {
        QObject::connect(timer, &QTimer::timeout, &app, [] {});
        timer->start(ms);
    }
    return app.exec();
}
