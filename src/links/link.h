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

#include "links/link_trace.h"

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
    // link is not open or refuses them. Secret bytes (a password) are
    // sent as they are but never shown in the trace.
    [[nodiscard]] bool Write(QByteArrayView bytes, Secret secret = Secret::No);
    virtual qint64 BytesWaiting() const = 0;
    // At most `most` of the bytes waiting, in arrival order.
    QByteArray Read(qint64 most);
    // Drops the bytes waiting (the trace still shows them).
    void Clear();
    virtual LinkState State() const = 0;

    // Every byte this link sends and receives goes to trace (none when it is
    // null), under name. The trace must outlive the link or be unset first.
    void SetTrace(LinkTrace* trace, const QString& name);
    QString TraceName() const { return traceName_; }
    LinkTrace* Trace() const { return trace_; }
    // While set, received bytes are traced as ******** (a login is asking
    // for the password, and the host could echo it).
    void SetReceivingSecret(bool secret) { receivingSecret_ = secret ? Secret::Yes : Secret::No; }
    // The last fault's text, for the caller's own report.
    QString ErrorText() const { return errorText_; }
    // True once an open connection was lost without Close() (until the next
    // Open()): a wait reports a dropped connection, not a time-out.
    bool Dropped() const { return dropped_; }
    // True once a connection attempt failed (until the next Open()).
    bool Refused() const { return refused_; }

    // Whether what arrives can be taken as the answer to the next request
    // (see link_step.h). A request given up leaves the link out of step
    // until KeepInStep has brought it back; opening it afresh puts it in
    // step, since nothing from before can arrive on a new connection.
    bool InStep() const { return inStep_; }
    void LoseStep() { inStep_ = false; }
    void RegainStep() { inStep_ = true; }

  Q_SIGNALS:
    // The link has become Open (for a connection: it is made, and any login
    // handshake of the transport itself is done).
    void Connected();
    // New bytes are waiting (`count` of them in all).
    void Arrived(qint64 count);
    // Reported once per fault; code is the transport's own error number.
    void Failed(velcarn::LinkFault fault, int code, const QString& text);

  protected:
    // The transport's own sending, reading and dropping, behind the traced
    // Write, Read and Clear.
    [[nodiscard]] virtual bool WriteBytes(QByteArrayView bytes) = 0;
    virtual QByteArray ReadBytes(qint64 most) = 0;
    virtual QByteArray TakeAllBytes() = 0;

    // For bytes a link exchanges on its own (a login handshake) and its
    // events; cheap when there is no trace.
    void TraceSent(QByteArrayView bytes, Secret secret = Secret::No) {
        if (trace_ != nullptr) trace_->Record(traceName_, '>', bytes, secret);
    }
    void TraceReceived(QByteArrayView bytes) {
        if (trace_ != nullptr) trace_->Record(traceName_, '<', bytes, receivingSecret_);
    }
    void TraceEvent(const QString& text) {
        if (trace_ != nullptr) trace_->Event(traceName_, text);
    }

    // For implementations: record a fault, then emit Failed.
    void Fault(LinkFault fault, int code, const QString& text);
    void ResetFaults() {
        dropped_ = refused_ = false;
        inStep_ = true;
        errorText_.clear();
    }

  private:
    LinkTrace* trace_ = nullptr;
    QString traceName_;
    Secret receivingSecret_ = Secret::No;
    QString errorText_;
    bool dropped_ = false;
    bool refused_ = false;
    bool inStep_ = true;
};

}  // namespace velcarn
