// The operator as the program reaches them: every box, prompt and dialog goes
// through this one interface. The Qt front end implements it with real
// windows, the headless check prints to the terminal, and tests use a scripted
// double that records each box and answers from a script.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace velcarn {

// Box styles and answers keep the classic message-box numbering, because the
// suite's operations speak in those numbers (48 = exclamation, 16 = critical).
namespace Box {
inline constexpr int OKOnly = 0;
inline constexpr int OKCancel = 1;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
// Retry and Quit (the classic Retry/Cancel): giving up ends the program.
inline constexpr int RetryQuit = 5;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
inline constexpr int DefaultButton2 = 256;
inline constexpr int DefaultButton3 = 512;

inline constexpr int AnswerOK = 1;
inline constexpr int AnswerCancel = 2;  // also Quit
inline constexpr int AnswerRetry = 4;
inline constexpr int AnswerYes = 6;
inline constexpr int AnswerNo = 7;

// The buttons of a style (its low nibble) and the answer of its default button.
int Buttons(int style);
int DefaultAnswer(int style);
}  // namespace Box

struct FileDialogRequest {
    bool save = true;
    QString title;
    QString filter;  // "Name (*.EXT)|*.EXT|All Files (*.*)|*.*|"
    QString initialDir;
    QString defaultExt;  // without the dot
    QString fileName;    // suggestion
    bool confirmOverwrite = false;
    bool mustExist = false;
    bool folder = false;  // choose a folder instead of a file (the answer is its path)
};

struct FontChoice {
    QString name;
    double size = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethru = false;
};

enum class Cursor { Normal, Hourglass };

// What the progress of a reading is counted in: seconds of a count time, or
// readings of an average.
enum class ProgressUnit { Seconds, Readings };

// The text and caption of the instrument password prompt.
inline const QString kPasswordPromptText = QStringLiteral(
    "A password is required to make the TCP/IP instrument connection. Please enter it in the "
    "field below. Note that this password will not be saved. However, if you prefer to not "
    "enter the passwrod each time, it may be specified in the ZENTROVA.INI file. See the "
    "[hardware] section for more  information.");
inline const QString kPasswordPromptTitle = QStringLiteral("Password Required");

class Operator {
  public:
    virtual ~Operator() = default;
    // Modal box; returns the answer (Box::Answer...).
    virtual int MsgBox(const QString& text, int style, const QString& title) = 0;
    // Empty optional: the operator cancelled.
    virtual std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                            const QString& defaultText) = 0;
    // The instrument password: empty optional after Cancel; after OK the text
    // typed, and an empty text when the prompt was closed without either.
    virtual std::optional<QString> PasswordPrompt(const QString& prompt, const QString& title) = 0;
    // The chosen full path; a name typed without extension gets defaultExt.
    virtual std::optional<QString> FileDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<FontChoice> FontDialog(const FontChoice& initial) = 0;
    // Printer choice; true when the operator confirmed. setupOnly: choose the
    // printer for later jobs without printing.
    virtual bool PrinterDialog(bool setupOnly, bool selectionAvailable) = 0;
    virtual void StatusShow(const QString& caption, const QString& text) = 0;
    virtual void StatusHide() = 0;
    virtual bool StatusVisible() const { return false; }
    // How far the reading the status window tells of has got: `done` of
    // `total`. A new text in the window ends what it showed of the last one.
    virtual void StatusProgress(ProgressUnit, double /*done*/, double /*total*/) {}
    virtual void SetCursor(Cursor cursor) = 0;
    virtual void Beep() = 0;
    // Start a program without waiting for it (the log viewer).
    virtual bool StartDetached(const QString& program, const QStringList& arguments,
                               QString* error) = 0;
};

}  // namespace velcarn
