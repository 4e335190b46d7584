// Every window shows all its controls whole: each control lies inside its
// parent, and its text fits it. The same checks run again with the windows
// scaled by QT_SCALE_FACTOR (a second run of this test program).
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "app/form_about.h"
#include "app/form_cond.h"
#include "app/form_password.h"
#include "app/form_stability.h"
#include "app/form_stage.h"
#include "app/window_fixture.h"

namespace velcarn {
namespace {

using test::Window;

// Ampersands mark mnemonics, which are drawn as underlines and not as characters. Measuring with
// them left in would overstate the width.
QString Plain(QString text) {
    return text.remove(u'&');
}

// What does not show whole in `window`, one line a control.
QString CutControls(QWidget* window) {
    QString cut;
    // Each line reads window name/class object name, then the caption or the first 30 characters
    // of a label in quotes, then the reason.
    const auto report = [&](QWidget* w, const QString& why) {
        cut += window->objectName() + u'/' + w->metaObject()->className() + u' ' + w->objectName() +
               QStringLiteral(" \"");
        if (auto* b = qobject_cast<QAbstractButton*>(w)) cut += b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) cut += l->text().left(30);
        cut += QStringLiteral("\": ") + why + u'\n';
    };
    // findChildren also returns controls of dialogs parented to this window. Those, and any hidden
    // control, are skipped so each control is judged only in its own window.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window)) continue;
        QWidget* parent = w->parentWidget();
        // Only buttons, labels, line edits and group boxes are checked. Group boxes get only the
        // containment check.
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w) &&
            !qobject_cast<QLineEdit*>(w) && !qobject_cast<QGroupBox*>(w))
            continue;
        // The geometry is in the parent's coordinates, and rect() starts at the origin, so the two
        // share one frame. For example, a 60×20 control at x=150 in a 200-wide parent ends at 209,
        // which lies outside.
        if (!parent->rect().contains(w->geometry()))
            report(w, QStringLiteral("outside its parent"));
        const QFontMetrics fm(w->font());
        const QSize size = w->size();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // Empty labels and labels showing a picture have no text to measure.
            if (l->text().isEmpty() || !l->pixmap().isNull()) continue;
            // A wrapping label needs the height it takes at its current width. Otherwise the text
            // is measured in a huge box, so only its own line breaks add height.
            const int need =
                l->wordWrap()
                    ? l->heightForWidth(size.width())
                    : fm.boundingRect(QRect(0, 0, 100000, 100000), 0, Plain(l->text())).height();
            if (need > size.height()) report(w, QStringLiteral("text taller than the label"));
            if (!l->wordWrap() && fm.horizontalAdvance(Plain(l->text())) > size.width())
                report(w, QStringLiteral("text wider than the label"));
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // Check boxes and radio buttons draw an indicator and a gap before the caption, which
            // the caption's width must be added to.
            int indicator = 0;
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                indicator = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                            w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
            if (indicator + fm.horizontalAdvance(Plain(b->text())) > size.width())
                report(w, QStringLiteral("caption wider than the control"));
            if (fm.height() > size.height())
                report(w, QStringLiteral("caption taller than the control"));
        } else if (qobject_cast<QLineEdit*>(w)) {
            if (fm.height() > size.height()) report(w, QStringLiteral("text taller than the box"));
        }
    }
    return cut;
}

// Every window is shown at once, each dialog as its own top-level window parented to the main
// form.
TEST_F(Window, EveryWindowShowsAllItsControlsWhole) {
    ASSERT_TRUE(Open());
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.push_back(std::make_unique<FormVelcarnStage>(s(), form.get()));
    dialogs.push_back(std::make_unique<FormCond>(s(), form.get()));
    dialogs.push_back(std::make_unique<FormAbout>(s(), form.get()));
    dialogs.push_back(std::make_unique<FormMsgBoxPassword>(form.get()));
    form->statusForm->show();
    for (auto& d : dialogs) d->show();
    form->stability->Show();
    // Pending events are processed so that layouts have set the geometry before anything is
    // measured.
    QCoreApplication::processEvents();
    QString cut = CutControls(form.get()) + CutControls(form->statusForm) +
                  CutControls(form->stability->Panel());
    for (auto& d : dialogs) cut += CutControls(d.get());
    // The scale factor is printed so that a failure in the scaled run can be told apart from one
    // in the plain run.
    EXPECT_TRUE(cut.isEmpty()) << "scale factor " << qgetenv("QT_SCALE_FACTOR").constData() << ":\n"
                               << cut.toStdString();
}

}  // namespace
}  // namespace velcarn
