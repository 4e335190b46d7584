// Places and sizes are designed in twips (1/1440 inch); this converts them
// with the screen's logical resolution.
#pragma once

#include <QLabel>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <algorithm>

namespace velcarn {

// A fixed-size dialog with a title and no control box.
inline constexpr Qt::WindowFlags kFixedDialog =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// A word-wrapped label designed for a narrower font than this one may need
// more lines: it grows downwards, the controls below it move down and the
// fixed-size window grows with it. Returns how much it grew.
inline int GrowToFit(QLabel* label, QWidget* window) {
    const QRect r = label->geometry();
    const int extra = std::max(0, label->heightForWidth(r.width()) - r.height());
    if (extra == 0) return 0;
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != label && w->y() >= r.bottom()) w->move(w->x(), w->y() + extra);
    label->setFixedHeight(r.height() + extra);
    window->setFixedSize(window->width(), window->height() + extra);
    return extra;
}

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
