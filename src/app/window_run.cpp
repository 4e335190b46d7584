#include "app/window_run.h"

#include "app/measure.h"
#include "app/qt_operator.h"
#include "config/interfaces.h"
#include "output/log.h"

namespace velcarn {

namespace {
const QString kTitle = QStringLiteral("Velcarn Start-Up");
}  // namespace

WindowRun::WindowRun(QtOperator& op, StartOptions options, bool selfTest, QTextStream& out,
                     QTextStream& err)
    : op_(op), options_(std::move(options)), selfTest_(selfTest), out_(out), err_(err) {}

WindowRun::~WindowRun() {
    if (form_) form_->disconnect(this);
}

void WindowRun::Start() {
    Open({});
}

void WindowRun::Open(const QByteArray& geometry) {
    ++tries_;
    form_ = std::make_unique<FormMain>(op_, options_);
    if (!geometry.isEmpty()) form_->restoreGeometry(geometry);
    if (!retryNote_.isEmpty()) IOWriteLog(form_->session(), retryNote_);
    // Queued: a failed window is replaced only after its start-up has
    // returned.
    connect(form_.get(), &FormMain::startUpEnded, this, &WindowRun::StartUpEnded,
            Qt::QueuedConnection);
    connect(form_.get(), &FormMain::startUpFinished, this, [this] {
        Q_EMIT started();
        // The self-test closes through the normal shut-down at once.
        if (selfTest_) form_->close();
    });
    connect(form_.get(), &FormMain::windowClosed, this, &WindowRun::Closed);
    form_->show();
}

void WindowRun::StartUpEnded() {
    FormMain& form = *form_;
    const auto quit = [&](const QString& what) {
        failure_ = what;
        if (!selfTest_)
            err_ << "velcarn: the start-up failed, Velcarn ends: " << what << Qt::endl;
        else if (form.InstallationLoaded())
            out_ << "velcarn: self-test failed: the start-up of the "
                 << InterfaceDisplayName(form.session().settings) << " interface failed: " << what
                 << Qt::endl;
        else
            out_ << "velcarn: self-test failed: the installation could not be read: " << what
                 << Qt::endl;
        form.disconnect(this);
        form.close();
        Finish(1);
    };
    // A start-up cut short by a request to close ends as that close does.
    if (form.CloseAsked()) {
        form.disconnect(this);
        form.close();
        return Finish(form.SignalCloseFailed() ? 1 : 0);
    }
    const QString what = form.StartUpFailure();
    if (selfTest_) {
        // The password prompt is the one question a self-test meets: its
        // cancel is nobody's, the missing setting is what to say.
        const Session& s = form.session();
        if (what.startsWith(QStringLiteral("the start-up was cancelled")) &&
            form.InstallationLoaded() && PasswordToAsk(s.settings))
            return quit(PasswordNotGivenText(s.paths.MainIniPath));
        return quit(what);
    }
    if (form.session().PasswordRefused) {
        if (++refusals_ < kMostPasswords) {
            retryNote_ = QStringLiteral(
                             "The host did not accept the password: it is asked for "
                             "again (%1 of %2)")
                             .arg(refusals_ + 1)
                             .arg(kMostPasswords);
            return Retry(true);
        }
        (void)op_.MsgBox(QStringLiteral("The host did not accept the password %1 times. Velcarn "
                                        "asks for it no more in this run, so that the account is "
                                        "not locked: check the password, then start Velcarn "
                                        "again.")
                             .arg(kMostPasswords),
                         Box::OKOnly | Box::Exclamation, kTitle);
        return quit(what + QStringLiteral(" (%1 times)").arg(kMostPasswords));
    }
    const int answer =
        op_.MsgBox(QStringLiteral("Velcarn could not start:\n\n") + what +
                       QStringLiteral("\n\nRetry: start again (once what failed is put right). "
                                      "Quit: end Velcarn."),
                   Box::RetryQuit | Box::Exclamation, kTitle);
    // A close asked for while the box was open is a Quit.
    if (answer != Box::AnswerRetry || form.CloseAsked()) return quit(what);
    retryNote_ = QStringLiteral("Start-up tried again after: ") + what;
    Retry(false);
}

void WindowRun::Retry(bool askPassword) {
    // The password of this try (kept in memory only) serves the next one,
    // unless the host turned it down.
    options_.askPassword = askPassword;
    options_.password = askPassword ? QString() : form_->session().settings.Rlogin_Password;
    form_->ReleaseInterface();
    // The new window takes the place of the old one.
    const QByteArray geometry = form_->saveGeometry();
    form_->disconnect(this);
    form_->close();
    form_.reset();
    Open(geometry);
}

void WindowRun::Closed() {
    FormMain& form = *form_;
    if (!selfTest_ || !form.StartUpDone()) return Finish(form.SignalCloseFailed() ? 1 : 0);
    // The self-test says in one line which interface it tried, and how that
    // went: a start-up that logs nothing of its own looks no different.
    const QString name = InterfaceDisplayName(form.session().settings);
    const bool clean = !form.InterfaceCloseFailed() && !form.SignalCloseFailed();
    out_ << "velcarn: self-test " << (clean ? "passed" : "failed") << ": the " << name
         << (clean ? " interface started and closed cleanly"
                   : " interface started but did not close cleanly")
         << Qt::endl;
    Finish(clean ? 0 : 1);
}

void WindowRun::ToFront() {
    if (!form_) return;
    if (form_->isMinimized()) form_->showNormal();
    form_->show();
    form_->raise();
    form_->activateWindow();
}

void WindowRun::CloseBySignal() {
    if (form_) form_->CloseBySignal();
}

void WindowRun::Finish(int code) {
    if (finished_) return;
    finished_ = true;
    Q_EMIT finished(code);
}

}  // namespace velcarn
