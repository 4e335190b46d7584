/*
 * F1 help for the program's windows and boxes. A HelpKey object is attached to a window and works
 * out its topic each time F1 is pressed, then opens a HelpViewer at that topic's page. A topic
 * comes from the program's own table (OwnHelpTopic) first, else from IOGetHelpContextID. A box can
 * instead inherit a topic by walking up from its owner to the nearest window that carries a
 * HelpKey.
 */
#include "app/help_viewer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

#include "app/installation.h"
#include "output/log.h"

namespace velcarn {

namespace {

// The topic of the window it belongs to, worked out when F1 is pressed (the
// window may open before its installation is read).
class HelpKey final : public QObject {
  public:
    // The window is the parent, so the key is deleted with it. The shortcut's WindowShortcut
    // context limits F1 to this window. The lambda has the window as its context, so it is
    // disconnected once the window is gone.
    HelpKey(QWidget* window, std::function<int()> topic)
        : QObject(window), topic_(std::move(topic)) {
        setObjectName(kName);
        auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, window,
                         [window, this] { ShowHelp(window, topic_()); });
    }
    int Topic() const { return topic_(); }
    // Found by name: the class has no meta-object of its own.
    static constexpr const char* kName = "HelpKey";

  private:
    std::function<int()> topic_;
};

}  // namespace

int OwnHelpTopic(const QString& name) {
    const struct {
        const char* name;
        int topic;
    } own[] = {
        // Windows, by object name.
        {"FormSTATUSAUTO", HelpTopic::Status},
        {"FormSTABILITY", HelpTopic::Stability},
        // Boxes and file dialogs, by title.
        {"Velcarn Installation", HelpTopic::Installation},
        {"Folder of the Zentrova Installation", HelpTopic::Installation},
        {"Velcarn Start-Up", HelpTopic::StartUp},
        {"VELCARN", HelpTopic::StartUp},  // already running
        {"StabilityExport", HelpTopic::Stability},
        {"Export Beam Stability Chart To", HelpTopic::Stability},
        {"VelcarnSaveReadingsCsv", HelpTopic::ReadingsFile},
        {"Open File To Output Beam Readings To", HelpTopic::ReadingsFile},
    };
    // The match is exact and case-sensitive, and the first entry that matches wins.
    for (const auto& o : own)
        if (name == QLatin1String(o.name)) return o.topic;
    // Contents (0) is also the "none of its own" answer that HelpTopicOf and InstallDialogHelp
    // test for.
    return HelpTopic::Contents;
}

QString HelpViewer::HelpFile() {
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/help/velcarn.html");
    // A help folder beside the executable wins. Otherwise SharedDataPath gives share/velcarn/help
    // when it is installed, else the build-tree folder, whose existence is not checked.
    if (QFileInfo::exists(beside)) return beside;
    return SharedDataPath(QCoreApplication::applicationFilePath(), QStringLiteral("help"),
                          QStringLiteral(VELCARN_HELP_DIR)) +
           QStringLiteral("/velcarn.html");
}

QString HelpViewer::PageOf(int context) {
    const QString contents = HelpFile();
    // Topic 0, topic 1 and any negative topic all give the contents.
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
    // F1 in the help itself: the contents.
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this,
            [this] { browser->setSource(QUrl::fromLocalFile(HelpFile())); });
    resize(560, 480);
}

HelpViewer* ShowHelp(QWidget* parent, int context) {
    auto* viewer = new HelpViewer(parent, context);
    viewer->show();
    return viewer;
}

int HelpTopicOf(OutputSession& session, const QString& windowName) {
    const int own = OwnHelpTopic(windowName);
    return own != HelpTopic::Contents ? own : IOGetHelpContextID(session, windowName);
}

void InstallHelpKey(QWidget* window, OutputSession& session, const QString& windowName) {
    new HelpKey(window, [&session, windowName] { return HelpTopicOf(session, windowName); });
}

int HelpTopicOfWindow(const QWidget* window) {
    // Starts at the top-level window and climbs through each parent's window, so the nearest
    // window that has a help key gives the topic.
    for (const QWidget* w = window ? window->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (const auto* key = dynamic_cast<const HelpKey*>(w->findChild<QObject*>(
                QString::fromLatin1(HelpKey::kName), Qt::FindDirectChildrenOnly)))
            return key->Topic();
    return HelpTopic::Contents;
}

void InstallDialogHelp(QWidget* dialog, QWidget* owner, int topic) {
    // An owner inside the dialog itself would lead back to the dialog's own key, so it is dropped.
    // QPointer becomes null if the owner is destroyed before F1 is pressed.
    const QPointer<QWidget> from = owner && owner->window() != dialog ? owner : nullptr;
    new HelpKey(dialog, [from, topic] {
        // An explicit topic always wins. With topic 0 and no owner (or a destroyed one), the
        // result is 0, the contents.
        if (topic != HelpTopic::Contents || !from) return topic;
        return HelpTopicOfWindow(from);
    });
}

}  // namespace velcarn
