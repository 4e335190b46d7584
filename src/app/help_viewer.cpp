#include "app/help_viewer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "app/installation.h"
#include "output/log.h"

namespace velcarn {

QString HelpViewer::HelpFile() {
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/help/velcarn.html");
    if (QFileInfo::exists(beside)) return beside;
    return SharedDataPath(QCoreApplication::applicationFilePath(), QStringLiteral("help"),
                          QStringLiteral(VELCARN_HELP_DIR)) +
           QStringLiteral("/velcarn.html");
}

QString HelpViewer::PageOf(int context) {
    const QString contents = HelpFile();
    if (context <= 1) return contents;
    const QString page =
        QFileInfo(contents).absolutePath() + QStringLiteral("/topic-%1.html").arg(context);
    return QFileInfo::exists(page) ? page : contents;
}

HelpViewer::HelpViewer(QWidget* parent, int context) : QDialog(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Velcarn Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    browser = new QTextBrowser(this);
    browser->setOpenLinks(true);
    layout->addWidget(browser);
    browser->setSource(QUrl::fromLocalFile(PageOf(context)));
    resize(560, 480);
}

HelpViewer* ShowHelp(QWidget* parent, int context) {
    auto* viewer = new HelpViewer(parent, context);
    viewer->show();
    return viewer;
}

void InstallHelpKey(QWidget* window, OutputSession& session, const QString& windowName) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window, &session, windowName] {
        ShowHelp(window, IOGetHelpContextID(session, windowName));
    });
}

}  // namespace velcarn
