// A link over a TCP connection (IPv4, byte-transparent, event-driven). Open()
// starts the connection and returns at once; arriving bytes and faults come as
// the link's signals while the program's events run.
#pragma once

#include <QTcpSocket>

#include "links/link.h"

namespace velcarn {

class TcpLink final : public Link {
    Q_OBJECT
  public:
    explicit TcpLink(QObject* parent = nullptr);
    ~TcpLink() override;

    // Where Open() connects to: an IPv4 address (or a name) and a port.
    void SetPeer(const QString& host, quint16 port);
    QString Host() const { return host_; }
    quint16 Port() const { return port_; }

    [[nodiscard]] bool Open() override;
    qint64 BytesWaiting() const override { return socket_.bytesAvailable(); }
    // Once connected, takes in at once what the connection has received.
    void Fetch() override;
    bool Fetches() const override { return socket_.state() == QAbstractSocket::ConnectedState; }
    LinkState State() const override;
    QString Peer() const override { return QStringLiteral("%1:%2").arg(host_).arg(port_); }

  protected:
    void Shut() override;
    [[nodiscard]] bool WriteBytes(QByteArrayView bytes) override;
    QByteArray ReadBytes(qint64 most) override { return socket_.read(most); }
    QByteArray TakeAllBytes() override { return socket_.readAll(); }

  private:
    void OnError(QAbstractSocket::SocketError error);

    QTcpSocket socket_;
    QString host_;
    quint16 port_ = 0;
    bool connected_ = false;  // since the last Open(): a later loss is a drop
    bool closing_ = false;    // our own Close() is not a fault
};

}  // namespace velcarn
