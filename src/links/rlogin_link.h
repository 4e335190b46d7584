// A link over an rlogin session (RFC 1282), our own client on a TCP socket.
//
// The reserved port. An rlogin server takes only clients on a source port from
// 512 to 1023 -- the sign that root started them -- and drops any other. Open()
// binds one itself where it may (as root); an ordinary account may not, and
// then the helper velcarn-rlogin-port (installed with the capability to bind
// them) connects in its place, sends the handshake naming the account that
// runs it, and hands the connection back over a Unix socket. Without either
// the link connects from any port, and when the server turns that down its
// refusal says why and what to do about it.
//
// The handshake is
//     NUL, local user, NUL, remote user, NUL, terminal/speed, NUL
// and Connected() is reported once the server's first byte, a NUL, has come
// back. Anything else in that place is the server's refusal, given as text
// after a byte 1. The login itself (the server asking "Password:") is plain
// text for the layer above: the password is not a property of the link.
//
// The server's control bytes are TCP urgent data, one byte at a time at the
// urgent mark: the socket is read at the descriptor, with the urgent byte kept
// in its place in the stream (SO_OOBINLINE), so that a read stops at the mark
// and the kernel says when the next byte is the one there (SIOCATMARK). Every
// other byte is the host's text, 8-bit bytes included. Seen against Debian's
// in.rlogind: the session starts "\0Password: "; after the password come
// "\n\r", the control byte 0x80 (TIOCPKT_WINDOW: tell me your window size),
// "\r\n" and the login's own output. Later control bytes are its pty's packet
// flags with 0x80 (the window size is never told, so the host's terminal
// keeps the size 0 by 0, which a line-by-line host does not use): 0x02 when a
// program flushed its terminal output -- what arrived before the mark and was
// not yet read is thrown away with it -- 0x10 when the terminal stops passing
// ^S/^Q through (raw), 0x20 when it does again. Control bytes and the
// handshake are traced as the link's own; Read() and BytesWaiting() see the
// data bytes only.
#pragma once

#include <QHostAddress>
#include <QSocketNotifier>
#include <QStringList>
#include <memory>

#include "links/link.h"

namespace velcarn {

class RloginLink final : public Link {
    Q_OBJECT
  public:
    static constexpr quint16 kLoginPort = 513;  // the "login" service

    explicit RloginLink(QObject* parent = nullptr);
    ~RloginLink() override;

    // The host, by name or by IPv4 address, either of them optionally with
    // ":port" (513 when there is none); an "address" that is a name is looked
    // up as one. Setting one clears the other; once Open() has resolved it
    // the other is read back (with the same ":port" unless it is 513), until
    // then it is empty.
    void SetHostName(const QString& name) { SetHost(name, true); }
    void SetHostAddress(const QString& address) { SetHost(address, false); }
    QString HostName() const { return WithPort(hostName_); }
    QString HostAddress() const { return WithPort(hostAddress_); }
    quint16 Port() const { return port_; }

    // The remote account, and the local user the server is told about (the
    // same as the remote one unless set; through the helper it is always the
    // account the program runs under).
    void SetUserName(const QString& user) { remoteUser_ = user; }
    QString UserName() const { return remoteUser_; }
    void SetLocalUserName(const QString& user) { localUser_ = user; }
    QString LocalUserName() const { return localUser_.isEmpty() ? remoteUser_ : localUser_; }
    // Terminal type and speed as the server's environment gets them.
    void SetTerminal(const QString& terminal) { terminal_ = terminal; }
    QString Terminal() const { return terminal_; }

    // The helper that connects from a reserved port for an account that may
    // not bind one; empty: the one installed with the program, if any
    // (PortHelperPlaces()).
    void SetPortHelper(const QString& path) { portHelper_ = path; }
    QString PortHelper() const;
    // Where the program looks for its helper: beside it, then in
    // ../libexec/velcarn (the package's place).
    static QStringList PortHelperPlaces();

    [[nodiscard]] bool Open() override;
    qint64 BytesWaiting() const override { return inbox_.size() - inboxStart_; }
    // Once logged in, takes in at once what the connection has received.
    void Fetch() override;
    bool Fetches() const override { return stage_ == Stage::Open; }
    LinkState State() const override;
    QString Peer() const override { return HostAddress().isEmpty() ? HostName() : HostAddress(); }

    // Our end of the connection (0 when there is none): below 1024 when a
    // reserved port could be had.
    quint16 LocalPort() const { return localPort_; }
    // How the reserved port was had.
    enum class PortFrom { None, Self, Helper };
    PortFrom ReservedPortFrom() const { return portFrom_; }
    // False after the server's 0x10 (its pty passes ^S/^Q through), true
    // at the start and after 0x20.
    bool HostStopsOutput() const { return hostStopsOutput_; }
    // How many times the server flushed its output (0x02) this session.
    int Flushes() const { return flushes_; }

  protected:
    void Shut() override;
    [[nodiscard]] bool WriteBytes(QByteArrayView bytes) override;
    QByteArray ReadBytes(qint64 most) override;
    QByteArray TakeAllBytes() override;

  private:
    enum class Stage { Closed, Resolving, Helper, Connecting, Handshake, Open };
    enum class Bind { Bound, NotAllowed, NoneFree };

    void SetHost(const QString& text, bool byName);
    static bool ParseHost(const QString& text, QString& host, quint16& port);
    QString WithPort(const QString& host) const;
    void Connect(const QHostAddress& address);
    Bind BindReservedPort(int fd);
    void ConnectFrom(int fd);
    void Adopt(int fd);
    bool StartHelper(const QString& helper);
    void OnHelperAnswer();
    void EndHelper();
    void OnWritable();
    void OnReadable();
    void OnConnected();
    void Announce();
    void AckAtOnce();
    void Take(const char* bytes, qsizetype size, bool atMark);
    void TakeControl(char control);
    bool Flush();
    void OnHangUp();
    void OnSocketError(int error);
    QString RefusalText(const QString& why) const;
    void Refuse(int code, const QString& text);
    void CloseSocket();
    void Retire(std::unique_ptr<QSocketNotifier>& notifier);
    void Stop();

    QString hostName_, hostAddress_;
    quint16 port_ = kLoginPort;
    bool byName_ = false;  // the host was given by name
    bool lookUp_ = false;  // the host is looked up by name (also one given as an address)
    QString givenHost_;    // as it was given, for the message when it is no host
    bool hostOk_ = false;
    QString remoteUser_, localUser_;
    QString terminal_ = QStringLiteral("vt100/9600");
    QString portHelper_;
    QHostAddress peer_;
    Stage stage_ = Stage::Closed;
    int openings_ = 0;  // which opening the socket and the helper belong to
    bool destroying_ = false;
    int lookupId_ = -1;
    int lookups_ = 0;  // which lookup the last opening started

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> readable_, writable_;
    QByteArray outbox_;  // bytes the socket would not take yet
    quint16 localPort_ = 0;
    PortFrom portFrom_ = PortFrom::None;
    // Why no reserved port could be had, for the server's refusal.
    QString portWhy_;

    qint64 helperPid_ = -1;
    int helperFd_ = -1;
    QString helperPath_;
    std::unique_ptr<QSocketNotifier> helperAnswer_;

    bool announcing_ = false;  // Connected is on its way
    QByteArray refusal_;       // the server's text after a byte 1 in place of the NUL
    QByteArray inbox_;         // data bytes; read from inboxStart_
    qsizetype inboxStart_ = 0;
    bool hostStopsOutput_ = true;
    int flushes_ = 0;
};

}  // namespace velcarn
