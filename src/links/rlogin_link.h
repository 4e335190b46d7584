// A link over an rlogin session (RFC 1282), our own client on a TCP socket.
//
// Open() connects from a privileged source port (512..1023: the server takes
// that as the sign of a trusted client and drops any other; only root can
// bind one, so without it the link connects from any port and says so in the
// trace), sends the handshake
//     NUL, local user, NUL, remote user, NUL, terminal/speed, NUL
// and reports Connected() once the server's first byte, a NUL, has come back.
// Anything else in that place is the server's refusal, given as text after a
// byte 1. The login itself (the server asking "Password:") is plain text for
// the layer above: the password is not a property of the link.
//
// The server's control bytes. They are sent as TCP urgent data, which a Qt
// socket receives inline, in its place in the stream, with nothing to mark
// them. Seen against Debian's in.rlogind: the session starts "\0Password: ";
// after the password come "\n\r", the urgent byte 0x80 (TIOCPKT_WINDOW: tell
// me your window size), "\r\n" and the login's own output. Each later control
// packet of its pty is sent as the packet's flags OR-ed with 0x80 -- 0x82 when
// a program flushes its terminal output, 0x90 when it turns off ^S/^Q (raw),
// 0xa0 when it turns them on again -- but only until the client has answered
// the window-size request: from then on the server sends the bare flags, 0x02,
// 0x10 and 0x20, the last of which is a blank. Inline, those cannot be told
// from text, so this client never answers (the host's terminal keeps the size
// 0 by 0, which a line-by-line host does not use). As the host's text is
// 7-bit, every byte with the high bit set is then a control byte: 0x02 in it
// discards what arrived and was not yet read (the host threw that output
// away), 0x10/0x20 are noted (we never stop output on ^S ourselves).
// Control bytes and the handshake are traced as the link's own; Read() and
// BytesWaiting() see the data bytes only.
#pragma once

#include <QHostAddress>
#include <QTcpSocket>

#include "links/link.h"

namespace velcarn {

class RloginLink final : public Link {
    Q_OBJECT
  public:
    static constexpr quint16 kLoginPort = 513;  // the "login" service

    explicit RloginLink(QObject* parent = nullptr);
    ~RloginLink() override;

    // The host, by name or by IPv4 address, either of them optionally with
    // ":port" (513 when there is none). Setting one clears the other; once
    // Open() has resolved it the other is read back (with the same ":port"
    // unless it is 513), until then it is empty.
    void SetHostName(const QString& name) { SetHost(name, true); }
    void SetHostAddress(const QString& address) { SetHost(address, false); }
    QString HostName() const { return WithPort(hostName_); }
    QString HostAddress() const { return WithPort(hostAddress_); }
    quint16 Port() const { return port_; }

    // The remote account, and the local user the server is told about (the
    // same as the remote one unless set).
    void SetUserName(const QString& user) { remoteUser_ = user; }
    QString UserName() const { return remoteUser_; }
    void SetLocalUserName(const QString& user) { localUser_ = user; }
    QString LocalUserName() const { return localUser_.isEmpty() ? remoteUser_ : localUser_; }
    // Terminal type and speed as the server's environment gets them.
    void SetTerminal(const QString& terminal) { terminal_ = terminal; }
    QString Terminal() const { return terminal_; }

    [[nodiscard]] bool Open() override;
    void Close() override;
    qint64 BytesWaiting() const override { return inbox_.size() - inboxStart_; }
    LinkState State() const override;

    // Our end of the connection (0 when there is none): below 1024 when the
    // privileged port could be had.
    quint16 LocalPort() const { return socket_.localPort(); }
    // False after the server's 0x10 (its pty passes ^S/^Q through), true
    // at the start and after 0x20.
    bool HostStopsOutput() const { return hostStopsOutput_; }
    // How many times the server flushed its output (0x02) this session.
    int Flushes() const { return flushes_; }

  protected:
    [[nodiscard]] bool WriteBytes(QByteArrayView bytes) override;
    QByteArray ReadBytes(qint64 most) override;
    QByteArray TakeAllBytes() override;

  private:
    enum class Stage { Closed, Resolving, Connecting, Handshake, Open };

    void SetHost(const QString& text, bool byName);
    static bool ParseHost(const QString& text, QString& host, quint16& port);
    QString WithPort(const QString& host) const;
    void Connect(const QHostAddress& address);
    bool BindPrivilegedPort();
    void OnConnected();
    void OnReadyRead();
    void Announce();
    void AckAtOnce();
    void TakeControl(char control);
    void OnError(QAbstractSocket::SocketError error);
    void Refuse(int code, const QString& text);
    void Stop();

    QTcpSocket socket_;
    QString hostName_, hostAddress_;
    quint16 port_ = kLoginPort;
    bool byName_ = false;  // the host was given by name
    QString givenHost_;    // as it was given, for the message when it is no host
    bool hostOk_ = false;
    QString remoteUser_, localUser_;
    QString terminal_ = QStringLiteral("vt100/9600");
    Stage stage_ = Stage::Closed;
    int lookupId_ = -1;
    int lookups_ = 0;  // which lookup the last opening started
    bool binding_ = false;
    bool announcing_ = false;  // Connected is on its way
    QByteArray refusal_;       // the server's text after a byte 1 in place of the NUL
    QByteArray inbox_;         // data bytes; read from inboxStart_
    qsizetype inboxStart_ = 0;
    bool hostStopsOutput_ = true;
    int flushes_ = 0;
};

}  // namespace velcarn
