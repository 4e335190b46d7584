// The communication trace (--trace FILE): every byte sent and received on
// every link, one line per chunk, with the time to the millisecond, the link's
// name and the direction. Printable bytes are written as text, the others as
// \xNN (a backslash as \\), so a line is one line whatever came over the wire.
// Bytes marked secret (a password, or what a host echoes while it asks for
// one) are written as ******** and their count is not given away either.
// Without --trace no LinkTrace exists and a link only tests a null pointer.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace velcarn {

enum class Secret { No, Yes };

class LinkTrace {
  public:
    LinkTrace() = default;
    LinkTrace(const LinkTrace&) = delete;
    LinkTrace& operator=(const LinkTrace&) = delete;

    // Starts a trace at the end of path (made when missing); false with the
    // reason in error when the file cannot be written.
    [[nodiscard]] bool Open(const QString& path, QString& error);
    bool IsOpen() const { return file_.isOpen(); }
    QString FileName() const { return file_.fileName(); }

    // way is '>' for sent, '<' for received, or '!' for an event of the link
    // (opened, closed, dropped) given as text.
    void Record(const QString& link, char way, QByteArrayView bytes, Secret secret);
    void Event(const QString& link, const QString& text);

    // The shown form of a chunk (public for the tests).
    static QByteArray Shown(QByteArrayView bytes);

  private:
    void WriteLine(const QString& link, char way, QByteArrayView body);

    QFile file_;
};

}  // namespace velcarn
