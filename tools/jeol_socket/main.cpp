// A JEOL instrument reached over a TCP socket, for trying the program and
// for its tests: it listens on 127.0.0.1 and answers the command blocks the
// program sends (inside the socket link's frames) from a small model. Its
// frames and blocks are read and written by wire.{h,cpp}, not by the
// program's code, so the two sides check each other's bytes.
//
//   velcarn_jeol_socket_sim --port N [fault switches]
//
// Model: tunable spectrometers 1 to 5 whose positions creep towards a
// target (each read moves one a step), and the stage at X, Y, Z.
//   SPOR, unit name P, unit n (1-5) -> SPOR n, data: position of spectrometer n
//   GPOR, unit name G, unit 1       -> GPOR 1, data: X Y Z
//   anything else                   -> the same name with error code -1, no data
// A request must come as the program sends it (device code "A", logical
// device 1, error code and both IDs 0, no data) or it is "anything else".
// The command ID is echoed whatever it is.
// Frames are cut however the reads split them, and a frame may carry
// several blocks, each answered in its own frame. What cannot be read:
//   a header announcing 0 or fewer bytes (or over a megabyte): nothing after
//     it can be trusted to start a frame, so the connection is closed, as
//     the program does with such a header; answers not yet sent are dropped;
//   a block shorter than its header or running past its frame: the rest of
//     that frame is skipped;
//   a block whose data are not whole 4-byte values: that block is skipped.
// Each of these prints one line saying so.
// Fault switches:
//   --slow S          every reply waits S seconds
//   --late S          the first reply comes S seconds late (after a requester
//                     with a shorter limit has given up); later ones as usual
//   --split           every reply is written a byte at a time, 2 ms apart
//   --silent          never reply
//   --drop-after N    close the connection on the N-th request
//   --garble          reply with a frame header announcing no bytes
//   --error CODE      reply with error code CODE (-32768 to 32767) and no data
//   --out-of-range N  the first N position replies are far outside any limit
// It prints "listening on PORT" once it listens, and one line per request.
#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "wire.h"

namespace {

using namespace jeolsim;

// The program only logs the identification code it receives.
constexpr std::uint32_t kInstrumentId = 1;

struct Options {
    quint16 port = 0;
    double slow = 0, late = 0;
    bool silent = false, garble = false, split = false;
    int dropAfter = 0, error = 0, outOfRange = 0;
};

struct Model {
    std::array<double, 6> spectrometer{0, 30000, 40000, 50000, 60000, 70000};
    std::array<double, 6> target{0, 30500, 40500, 50500, 60500, 70500};
    std::array<std::int32_t, 3> stage{1000, -2000, 10000};
};

void Say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// A request laid out as the program sends one.
bool AsSent(const Block& b) {
    return b.deviceCode == 'A' && b.logicalDevice == 1 && b.errorCode == 0 && b.programId == 0 &&
           b.processId == 0 && b.data.empty();
}

class Instrument {
  public:
    explicit Instrument(const Options& o) : o_(o) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server_.nextPendingConnection()) {
                auto reader = std::make_shared<FrameReader>();
                QObject::connect(c, &QTcpSocket::readyRead, c,
                                 [this, c, reader] { Heard(*c, *reader); });
                QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
            }
        });
    }
    bool Listen() {
        if (!server_.listen(QHostAddress::LocalHost, o_.port)) return false;
        Say(QStringLiteral("listening on %1").arg(server_.serverPort()));
        return true;
    }

  private:
    void Heard(QTcpSocket& c, FrameReader& reader) {
        const QByteArray bytes = c.readAll();
        if (c.state() != QAbstractSocket::ConnectedState) return;  // hanging up already
        reader.Append(bytes);
        QByteArray frame;
        std::int64_t announced = 0;
        for (;;) {
            switch (reader.Next(frame, announced)) {
                case FrameReader::Got::Nothing:
                    return;
                case FrameReader::Got::BadHeader:
                    Say(QStringLiteral("bad frame header announcing %1 bytes: hanging up")
                            .arg(announced));
                    return c.disconnectFromHost();
                case FrameReader::Got::Frame:
                    break;
            }
            const FrameBlocks got = ReadBlocks(frame);
            for (const QString& problem : got.problems) Say(QStringLiteral("skipped: ") + problem);
            for (const Block& b : got.blocks)
                if (!Request(c, b)) return;
        }
    }
    // False when it hung up.
    bool Request(QTcpSocket& c, const Block& b) {
        ++requests_;
        Say(QStringLiteral("request %1: %2 %3")
                .arg(requests_)
                .arg(QString::fromLatin1(b.name))
                .arg(b.unitNumber));
        if (o_.dropAfter > 0 && requests_ >= o_.dropAfter) {
            c.disconnectFromHost();
            return false;
        }
        if (o_.silent) return true;
        const QByteArray reply = o_.garble ? WriteHeader(kInstrumentId, 0)
                                           : WriteFrame(kInstrumentId, WriteBlock(Answer(b)));
        const double delay = o_.slow + (requests_ == 1 ? o_.late : 0);
        Send(c, reply, static_cast<int>(delay * 1000));
        return true;
    }
    // Writes reply after ms milliseconds: whole, or a byte at a time.
    void Send(QTcpSocket& c, const QByteArray& reply, int ms) {
        QPointer<QTcpSocket> to(&c);
        const qsizetype pieces = o_.split ? reply.size() : 1;
        for (qsizetype i = 0; i < pieces; ++i) {
            const QByteArray piece = o_.split ? reply.mid(i, 1) : reply;
            QTimer::singleShot(ms + static_cast<int>(2 * i), [to, piece] {
                if (to && to->state() == QAbstractSocket::ConnectedState) {
                    to->write(piece);
                    to->flush();
                }
            });
        }
    }
    Block Answer(const Block& request) {
        Block b = request;
        b.data.clear();
        const bool far = outOfRangeSent_ < o_.outOfRange;
        const bool plain = AsSent(request);
        if (o_.error != 0) {
            b.errorCode = static_cast<std::int16_t>(o_.error);
        } else if (plain && b.name == "SPOR" && b.unitName == 'P' && b.unitNumber >= 1 &&
                   b.unitNumber <= 5) {
            double& p = m_.spectrometer[static_cast<std::size_t>(b.unitNumber)];
            p += (m_.target[static_cast<std::size_t>(b.unitNumber)] - p) / 4;  // creeping
            b.data = {far ? 99999999 : static_cast<std::int32_t>(p)};
        } else if (plain && b.name == "GPOR" && b.unitName == 'G' && b.unitNumber == 1) {
            b.data = {m_.stage.begin(), m_.stage.end()};
            if (far) b.data[0] = 99999999;
        } else {
            b.errorCode = -1;
        }
        if (far) ++outOfRangeSent_;
        return b;
    }

    Options o_;
    Model m_;
    QTcpServer server_;
    int requests_ = 0, outOfRangeSent_ = 0;
};

// The switches, or nullopt after saying which one is wrong.
std::optional<Options> ReadOptions(const QStringList& a) {
    Options o;
    for (int i = 1; i < a.size(); ++i) {
        const QString& name = a[i];
        bool ok = true;
        // The value after a switch that takes one.
        const auto value = [&]() -> QString {
            if (i + 1 < a.size()) return a[++i];
            ok = false;
            return {};
        };
        const auto whole = [&](int lowest, int highest) {
            const int v = value().toInt(&ok);
            ok = ok && v >= lowest && v <= highest;
            return v;
        };
        if (name == QLatin1String("--port")) {
            o.port = static_cast<quint16>(whole(0, 65535));
        } else if (name == QLatin1String("--slow")) {
            o.slow = value().toDouble(&ok);
            ok = ok && o.slow >= 0 && o.slow <= 3600;
        } else if (name == QLatin1String("--late")) {
            o.late = value().toDouble(&ok);
            ok = ok && o.late >= 0 && o.late <= 3600;
        } else if (name == QLatin1String("--split")) {
            o.split = true;
        } else if (name == QLatin1String("--silent")) {
            o.silent = true;
        } else if (name == QLatin1String("--garble")) {
            o.garble = true;
        } else if (name == QLatin1String("--drop-after")) {
            o.dropAfter = whole(0, 1 << 30);
        } else if (name == QLatin1String("--error")) {
            o.error = whole(-32768, 32767);
        } else if (name == QLatin1String("--out-of-range")) {
            o.outOfRange = whole(0, 1 << 30);
        } else {
            std::fprintf(stderr, "velcarn_jeol_socket_sim: unknown argument %s\n",
                         name.toLocal8Bit().constData());
            return std::nullopt;
        }
        if (!ok) {
            std::fprintf(stderr, "velcarn_jeol_socket_sim: %s wants a number in range\n",
                         name.toLocal8Bit().constData());
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> o = ReadOptions(app.arguments());
    if (!o) return 2;
    Instrument instrument(*o);
    if (!instrument.Listen()) {
        std::fprintf(stderr, "velcarn_jeol_socket_sim: cannot listen on port %u\n", o->port);
        return 1;
    }
    return app.exec();
}
