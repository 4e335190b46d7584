// Where the windows were when they were last closed, so that they open there
// again. Each user keeps a small file of their own beside velcarn.conf
// (windows.conf): window places belong to a user and a screen, not to the
// installation, whose ZENTROVA.INI the suite's programs share.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace velcarn {

class WindowPlaces {
  public:
    // Without a file nothing is remembered (the self-test, most tests).
    explicit WindowPlaces(QString file = {}) : file_(std::move(file)) {}
    // windows.conf in the user's folder of Velcarn.
    static QString UserFile();
    // Puts the window where it was last, by its object name; false when
    // there is no usable place (none kept, a damaged file, no file).
    bool Restore(QWidget* window) const;
    // Keeps the window's place and size; a file that cannot be written
    // costs only the place.
    void Save(const QWidget* window) const;

  private:
    QString file_;
};

// Where a window of `size` (with its frame) goes beside `main` (its frame)
// on a screen whose free area is `screen`: right of it, else left, else
// below, else above; where none fits, below it, kept on the screen.
QRect PlaceBeside(const QRect& main, const QSize& size, const QRect& screen);
// Moves `window`, not yet shown, beside `owner` (a shown window) that way.
void MoveBeside(QWidget& window, const QWidget* owner);

}  // namespace velcarn
