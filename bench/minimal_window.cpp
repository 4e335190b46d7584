// The baseline of the start-up timing: a Qt Widgets program that shows a
// window with one line of text and exits once the window has been painted,
// as the program's start-up does before it can be used. The text matters:
// the first text painted starts the font system, which every real window
// pays for. (It used to exit before its first paint, so it paid for
// neither the font nor the painting.)
#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace {

class Label final : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Label window(QStringLiteral("Velcarn"));
    window.resize(333, 286);
    window.show();
    return app.exec();
}
