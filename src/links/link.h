// The one byte-stream interface every link of the program offers (TCP socket,
// rlogin session, serial line, and the in-memory pair the tests use), so that
// a driver's protocol code runs the same over any of them. A link hands out
// the bytes that arrived, in order and untouched; cutting them into frames or
// lines is done above it (see frame_buffer.h).
//
// A link that was open and is lost (the peer hung up, the serial adaptor
// was pulled out) stays lost until it is back. Once told to keep trying
// (KeepTrying), it opens itself again after a pause, and again after each
// try that fails, the pause doubling up to a most; Close() on purpose ends
// the trying. While it is lost nothing is sent over it, and whoever uses it
// learns at its next request that it came back (TakeComeBack), so that the
// instrument can be brought to a known state before anything else goes out.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>
#include <utility>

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

// How a lost link is tried again: the first try `first` seconds after the
// loss, each pause after a failed try twice the one before, at most `most`;
// a try that has not brought the link back within `attempt` seconds (the
// connection made, and a login where the peer asks for one) has failed.
struct RetryPauses {
    double first = 1;
    double most = 30;
    double attempt = 30;
};

class Link : public QObject {
    Q_OBJECT
  public:
    explicit Link(QObject* parent = nullptr);
    ~Link() override = default;

    // Starts the connection; true when it could be started. A link that needs
    // time to connect reports Connecting until it is Open.
    [[nodiscard]] virtual bool Open() = 0;
    // Closes at once, on purpose: bytes not yet read are dropped, and a lost
    // link is tried no more. Never reported as a drop.
    void Close();
    // Queues the whole of bytes for sending; false (see ErrorText) when the
    // link is not open or refuses them. Secret bytes (a password) are
    // sent as they are but never shown in the trace.
    [[nodiscard]] bool Write(QByteArrayView bytes, Secret secret = Secret::No);
    virtual qint64 BytesWaiting() const = 0;
    // Takes in what the transport has received and not yet handed over,
    // without waiting and without a pass of the event loop, where the
    // transport can (a serial line reads its device); the others get their
    // bytes as the event loop runs.
    virtual void Fetch() {}
    // True when Fetch() takes bytes in by itself.
    virtual bool Fetches() const { return false; }
    // At most `most` of the bytes waiting, in arrival order.
    QByteArray Read(qint64 most);
    // Drops the bytes waiting (the trace still shows them).
    void Clear();
    virtual LinkState State() const = 0;
    // The other end, as a message names it ("127.0.0.1:4000", "/dev/ttyS0").
    virtual QString Peer() const { return {}; }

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

    // From now on a lost link is tried again by itself, with these pauses.
    void KeepTrying(const RetryPauses& pauses = {});
    const RetryPauses& Pauses() const { return pauses_; }
    // Lost after it had been open, and not back yet (an Open() of the
    // caller's own starts afresh).
    bool Lost() const { return lost_; }
    // Why it was lost (the fault's text).
    QString LostWhy() const { return lostWhy_; }
    // Lost, and a try is due or under way.
    bool TryingAgain() const { return lost_ && trying_; }
    // A try is under way (its faults are the try's, not news of their own).
    bool TryUnderWay() const { return attempting_; }
    // The tries that failed since it was lost.
    int FailedTries() const { return failedTries_; }
    // For a peer that wants more than the connection before it can be used
    // (an rlogin host's login): the layer above calls LoggedInAgain() once
    // that is done, and only then is the link back.
    void SetBackAfterLogin(bool wait) { backAfterLogin_ = wait; }
    void LoggedInAgain() { ComeBack(); }
    // A try's login could not be done and never will be (the host refuses
    // the password): no more tries; the link stays lost.
    void GiveUp(const QString& why);
    // Whether it came back since this was last asked; asking clears it.
    bool TakeComeBack() { return std::exchange(cameBack_, false); }

  Q_SIGNALS:
    // The link has become Open (for a connection: it is made, and any login
    // handshake of the transport itself is done).
    void Connected();
    // New bytes are waiting (`count` of them in all).
    void Arrived(qint64 count);
    // Reported once per fault; code is the transport's own error number.
    void Failed(velcarn::LinkFault fault, int code, const QString& text);
    // Lost after it had been open; `trying` when it will be tried again.
    void LinkLost(const QString& why, bool trying);
    // A try is about to open it again (the `tries`th): what arrived before
    // the loss is no longer wanted by anyone.
    void Reopening(int tries);
    // A try failed; the next comes in `pause` seconds.
    void TryFailed(int tries, const QString& why, double pause);
    // It is back, after `tries` tries.
    void CameBack(int tries);
    // No more tries (GiveUp): why.
    void GaveUp(const QString& why);

  protected:
    // The transport's own closing, for Close() and for a try given up: no
    // fault, and nothing about trying again.
    virtual void Shut() = 0;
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
    // For implementations that fetch: what poll(2) says of fd at once
    // (POLLIN when it has bytes or its end; 0 when nothing is there).
    static short ReadableNow(int fd);
    // For implementations, when nothing is queued before `bytes`: hands the
    // descriptor at once as much of them as it takes, without waiting, and
    // says how much (0 when it takes nothing or fails: the caller's own
    // writing then queues the rest or reports the failure). A socket is
    // sent to without a SIGPIPE.
    static qsizetype WriteNow(int fd, QByteArrayView bytes, bool socket);
    // For implementations, at the start of Open(). An Open() of a try keeps
    // the link lost until it is back; any other starts afresh.
    void ResetFaults();

  private:
    void StopTrying();
    void Try();
    void TryFailedWith(const QString& why);
    void ComeBack();

    LinkTrace* trace_ = nullptr;
    QString traceName_;
    Secret receivingSecret_ = Secret::No;
    QString errorText_;
    bool dropped_ = false;
    bool refused_ = false;
    bool inStep_ = true;

    RetryPauses pauses_;
    bool keepTrying_ = false;      // KeepTrying() was asked for
    bool backAfterLogin_ = false;  // back once the layer above has logged in
    bool lost_ = false;
    bool trying_ = false;      // this loss is being tried again
    bool attempting_ = false;  // a try is under way
    bool cameBack_ = false;    // back since TakeComeBack() was last asked
    int failedTries_ = 0;
    QString lostWhy_;
    QTimer nextTry_;     // the pause before the next try
    QTimer tryTimeout_;  // a try's time to come back
};

}  // namespace velcarn
