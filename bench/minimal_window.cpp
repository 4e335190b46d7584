// The baseline of the start-up timing: a Qt Widgets program that shows a
// window with one line of text and exits. The text matters: the first text
// shown starts the font system, which every real window pays for.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Velcarn"));
    window.resize(333, 286);
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
