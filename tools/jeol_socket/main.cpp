// A JEOL instrument reached over a TCP socket, for trying the program and
// for its tests: it listens on 127.0.0.1 and answers the command blocks the
// program sends (inside the socket link's frames) from a small model.
//
//   velcarn_jeol_socket_sim --port N [fault switches]
//
// Model: tunable spectrometers 1 to 5 whose positions creep towards a
// target (each read moves one a step), and the stage at X, Y, Z.
//   SPOR unit n   -> SPOR n, data: position of spectrometer n
//   GPOR unit 1   -> GPOR 1, data: X Y Z
//   anything else -> the same name with error code -1 and no data
// Fault switches:
//   --slow S          every reply waits S seconds
//   --silent          never reply
//   --drop-after N    close the connection on the N-th request
//   --garble          reply with a frame header announcing no bytes
//   --error CODE      reply with this error code (and no data)
//   --out-of-range N  the first N position replies are far outside any limit
// It prints "listening on PORT" once it listens, and one line per request.
#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <array>
#include <cstdio>
#include <map>

#include "drivers/jeol_socket/jeol_socket_protocol.h"
#include "links/socket2_protocol.h"

namespace {

using namespace velcarn;

struct Options {
    quint16 port = 0;
    double slow = 0;
    bool silent = false, garble = false;
    int dropAfter = 0, error = 0, outOfRange = 0;
};

struct Model {
    std::array<double, 6> spectrometer{0, 30000, 40000, 50000, 60000, 70000};
    std::array<double, 6> target{0, 30500, 40500, 50500, 60500, 70500};
    std::array<std::int32_t, 3> stage{1000, -2000, 10000};
};

class Instrument {
  public:
    explicit Instrument(const Options& o) : o_(o) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server_.nextPendingConnection()) {
                QObject::connect(c, &QTcpSocket::readyRead, c, [this, c] { Heard(*c); });
                QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
            }
        });
    }
    bool Listen() {
        if (!server_.listen(QHostAddress::LocalHost, o_.port)) return false;
        std::printf("listening on %u\n", server_.serverPort());
        std::fflush(stdout);
        return true;
    }

  private:
    void Heard(QTcpSocket& c) {
        QByteArray& in = received_[&c];
        in += c.readAll();
        for (;;) {
            const Cut cut = CutJeolFrame(in);
            if (cut.kind == CutKind::Incomplete) return;
            const QByteArray payload = in.mid(cut.skip, cut.size - cut.skip);
            in.remove(0, cut.size);
            if (cut.kind != CutKind::Frame) continue;
            for (JeolCommandBlock b : JeolReadBlocks(payload).blocks) Request(c, b);
        }
    }
    void Request(QTcpSocket& c, JeolCommandBlock& b) {
        ++requests_;
        std::printf("request %d: %.4s %d\n", requests_, b.CommandName.constData(), b.UnitNumber);
        std::fflush(stdout);
        if (o_.dropAfter > 0 && requests_ >= o_.dropAfter) return c.disconnectFromHost();
        if (o_.silent) return;
        QByteArray reply;
        if (o_.garble) {
            reply = BuildJeolFrame(kJeolOurId, {}).first(kJeolHeaderSize);
        } else {
            Answer(b);
            reply = JeolBlockFrame(b);
        }
        QPointer<QTcpSocket> to(&c);
        QTimer::singleShot(static_cast<int>(o_.slow * 1000), [to, reply] {
            if (to) to->write(reply);
        });
    }
    void Answer(JeolCommandBlock& b) {
        b.Data.clear();
        const bool far = outOfRangeSent_ < o_.outOfRange;
        if (o_.error != 0) {
            b.ErrorCode = static_cast<std::int16_t>(o_.error);
        } else if (b.CommandName == "SPOR" && b.UnitNumber >= 1 && b.UnitNumber <= 5) {
            double& p = m_.spectrometer[b.UnitNumber];
            p += (m_.target[b.UnitNumber] - p) / 4;  // creeping towards its target
            b.Data = {far ? 99999999 : static_cast<std::int32_t>(p)};
        } else if (b.CommandName == "GPOR") {
            b.Data = {m_.stage.begin(), m_.stage.end()};
            if (far) b.Data[0] = 99999999;
        } else {
            b.ErrorCode = -1;
        }
        if (far) ++outOfRangeSent_;
    }

    Options o_;
    Model m_;
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> received_;
    int requests_ = 0, outOfRangeSent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        const QString next = i + 1 < a.size() ? a[i + 1] : QString();
        if (a[i] == QLatin1String("--port")) {
            o.port = static_cast<quint16>(next.toUInt());
            ++i;
        } else if (a[i] == QLatin1String("--slow")) {
            o.slow = next.toDouble();
            ++i;
        } else if (a[i] == QLatin1String("--silent")) {
            o.silent = true;
        } else if (a[i] == QLatin1String("--garble")) {
            o.garble = true;
        } else if (a[i] == QLatin1String("--drop-after")) {
            o.dropAfter = next.toInt();
            ++i;
        } else if (a[i] == QLatin1String("--error")) {
            o.error = next.toInt();
            ++i;
        } else if (a[i] == QLatin1String("--out-of-range")) {
            o.outOfRange = next.toInt();
            ++i;
        } else {
            std::fprintf(stderr, "velcarn_jeol_socket_sim: unknown argument %s\n",
                         a[i].toLocal8Bit().constData());
            return 2;
        }
    }
    Instrument instrument(o);
    if (!instrument.Listen()) {
        std::fprintf(stderr, "velcarn_jeol_socket_sim: cannot listen on port %u\n", o.port);
        return 1;
    }
    return app.exec();
}
