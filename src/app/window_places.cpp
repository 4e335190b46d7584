/*
 * Keeps each window's geometry in an INI file under a key built from its object name, and places a
 * window beside its owner. Restore is false when there is no file, no saved entry, or the saved
 * geometry is refused. PlaceBeside tries right, left, below and above the owner in that order,
 * each 8 pixels off. If none of these fits on the screen, it clamps the place below onto the
 * screen.
 */
#include "app/window_places.h"

#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

#include "config/program_dir.h"

namespace velcarn {

namespace {
QString Key(const QWidget* window) {
    // All windows share one file, so two windows with the same objectName share one entry.
    return window->objectName() + QStringLiteral("/geometry");
}
}  // namespace

QString WindowPlaces::UserFile() {
    return UserConfigDir() + QStringLiteral("/windows.conf");
}

bool WindowPlaces::Restore(QWidget* window) const {
    if (file_.isEmpty() || !QFileInfo::exists(file_)) return false;
    const QSettings settings(file_, QSettings::IniFormat);
    const QByteArray geometry = settings.value(Key(window)).toByteArray();
    return !geometry.isEmpty() && window->restoreGeometry(geometry);
}

void WindowPlaces::Save(const QWidget* window) const {
    // The directory is made first; if that fails, nothing is saved.
    if (file_.isEmpty() || !QDir().mkpath(QFileInfo(file_).absolutePath())) return;
    QSettings settings(file_, QSettings::IniFormat);
    settings.setValue(Key(window), window->saveGeometry());
}

QRect PlaceBeside(const QRect& main, const QSize& size, const QRect& screen) {
    const int gap = 8;
    const QRect tries[] = {
        {QPoint(main.right() + 1 + gap, main.top()), size},
        {QPoint(main.left() - gap - size.width(), main.top()), size},
        {QPoint(main.left(), main.bottom() + 1 + gap), size},
        {QPoint(main.left(), main.top() - gap - size.height()), size},
    };
    for (const QRect& r : tries)
        if (screen.contains(r)) return r;
    // Right and bottom are clamped first, then left and top, so a window larger than the screen
    // keeps its top-left corner on it. For example, on a screen spanning x 0..1919, a rect at left
    // 1800 with width 300 moves to right 1919 and left 1620.
    QRect r = tries[2];
    r.moveRight(std::min(r.right(), screen.right()));
    r.moveBottom(std::min(r.bottom(), screen.bottom()));
    r.moveLeft(std::max(r.left(), screen.left()));
    r.moveTop(std::max(r.top(), screen.top()));
    return r;
}

void MoveBeside(QWidget& window, const QWidget* owner) {
    if (!owner || !owner->isVisible() || !owner->screen()) return;
    // Before it is shown the window has no frame yet: it gets its owner's.
    const QSize frame = owner->frameGeometry().size() - owner->size();
    window.move(PlaceBeside(owner->frameGeometry(), window.size() + frame,
                            owner->screen()->availableGeometry())
                    .topLeft());
}

}  // namespace velcarn
