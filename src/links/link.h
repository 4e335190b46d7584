// The one byte-stream interface every link of the program offers (TCP socket,
// rlogin session, serial line, and the in-memory pair the tests use), so that
// a driver's protocol code runs the same over any of them. A link hands out
// the bytes that arrived, in order and untouched; cutting them into frames or
// lines is done above it (see frame_buffer.h).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

namespace velcarn {

// The numbering is the one the suite's socket error handling speaks in
// (1 and 3 are the two states of a link that is or is becoming connected).
enum class LinkState { Closed = 0, Connecting = 1, Closing = 2, Open = 3 };

enum class LinkFault {
    Dropped,    // the peer closed the connection, or the port went away
    Refused,    // the connection could not be made (refused, no such host)
    LineError,  // anything else the transport reports
};

class Link : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~Link() override = default;

    // Starts the connection; true when it could be started. A link that needs
    // time to connect reports Connecting until it is Open.
    [[nodiscard]] virtual bool Open() = 0;
    // Closes at once; bytes not yet read are dropped. Closing on purpose is
    // never reported as a drop.
    virtual void Close() = 0;
    // Queues the whole of bytes for sending; false (see ErrorText) when the
    // link is not open or refuses them.
    [[nodiscard]] virtual bool Write(QByteArrayView bytes) = 0;
    virtual qint64 BytesWaiting() const = 0;
    // At most `most` of the bytes waiting, in arrival order.
    virtual QByteArray Read(qint64 most) = 0;
    // Drops the bytes waiting.
    virtual void Clear() = 0;
    virtual LinkState State() const = 0;
    // The last fault's text, for the caller's own report.
    QString ErrorText() const { return errorText_; }
    // True once an open connection was lost without Close() (until the next
    // Open()): a wait reports a dropped connection, not a time-out.
    bool Dropped() const { return dropped_; }
    // True once a connection attempt failed (until the next Open()).
    bool Refused() const { return refused_; }

  Q_SIGNALS:
    // New bytes are waiting (`count` of them in all).
    void Arrived(qint64 count);
    // Reported once per fault; code is the transport's own error number.
    void Failed(velcarn::LinkFault fault, int code, const QString& text);

  protected:
    // For implementations: record a fault, then emit Failed.
    void Fault(LinkFault fault, int code, const QString& text);
    void ResetFaults() {
        dropped_ = refused_ = false;
        errorText_.clear();
    }

  private:
    QString errorText_;
    bool dropped_ = false;
    bool refused_ = false;
};

}  // namespace velcarn
