// Places and sizes are designed in twips (1/1440 inch); this converts them
// with the screen's logical resolution.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

namespace velcarn {

// A fixed-size dialog with a title and no control box.
inline constexpr Qt::WindowFlags kFixedDialog =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

class Twips {
  public:
    explicit Twips(const QWidget* w) : dpiX_(w->logicalDpiX()), dpiY_(w->logicalDpiY()) {}
    int X(int twips) const { return twips * dpiX_ / 1440; }
    int Y(int twips) const { return twips * dpiY_ / 1440; }
    QRect Rect(int left, int top, int width, int height) const {
        return {X(left), Y(top), X(width), Y(height)};
    }
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

  private:
    int dpiX_, dpiY_;
};

}  // namespace velcarn
