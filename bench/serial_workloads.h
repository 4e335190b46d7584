// One request and its reply over the serial line, the way a driver exchanges
// a short command: through SerialLink and the serial operations, against the
// same exchange with plain write and read on a pty's non-blocking descriptor
// (bare_io.h, the floor). Each side has its own socat pty pair whose far end
// echoes every byte from a thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "bench/bare_io.h"
#include "links/serial_line.h"
#include "output/log_view.h"
#include "support/pty_pair.h"
#include "support/scripted_operator.h"
#include "util/qt_event_loop.h"

namespace velcarn::bench {

// A pty pair whose far end sends back whatever comes, until socat goes.
class EchoPty {
  public:
    EchoPty()
        : fd_(pair.Ready() ? ::open(QFile::encodeName(pair.theirs).constData(), O_RDWR | O_NOCTTY)
                           : -1) {
        if (fd_ < 0) return;
        echo_ = std::thread([fd = fd_] {
            char chunk[256];
            for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
                if (::write(fd, chunk, static_cast<size_t>(n)) != n) break;
        });
    }
    ~EchoPty() {
        pair.Kill();  // the echo's read ends with its pty
        if (echo_.joinable()) echo_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ready() const { return fd_ >= 0; }

    test::PtyPair pair;

  private:
    int fd_;
    std::thread echo_;
};

class SerialRoundTrip {
  public:
    explicit SerialRoundTrip(EventLoop& loop) : s(op, loop, view) {
        if (!test::PtyPair::SocatInstalled() || !viaLink_.Ready() || !bare_.Ready()) return;
        s.settings.Device = viaLink_.pair.ours;
        s.settings.Baud = 9600;
        s.settings.Parity = QStringLiteral("N");
        s.settings.DataBits = 8;
        s.settings.StopBits = 1;
        bareFd_ = ::open(QFile::encodeName(bare_.pair.ours).constData(), O_RDWR | O_NOCTTY);
        ok = BareNonBlocking(bareFd_) && SerialOpenPort(s, link);
    }
    ~SerialRoundTrip() {
        link.Close();
        if (bareFd_ >= 0) ::close(bareFd_);
    }

    // The request out and its reply back through the link, read as it
    // arrives (as the TRACOR driver reads a packet).
    bool ThroughLink() {
        if (!SerialWrite(s, link, kRequest)) return ok = false;
        QByteArray reply, bytes;
        while (reply.size() < kRequest.size()) {
            if (SerialRead(s, link, 5, kRequest.size() - reply.size(), bytes) != WaitEnd::Got)
                return ok = false;
            reply += bytes;
        }
        return ok = ok && reply == kRequest;
    }
    // The same with plain write and read on the descriptor.
    bool Bare() {
        QByteArray reply;
        return ok = ok && BareExchange(bareFd_, kRequest, kRequest.size(), &reply) &&
                    reply == kRequest;
    }

    inline static const QByteArray kRequest = QByteArrayLiteral("ACCS\r");
    test::ScriptedOperator op;
    MemoryLogView view;
    OutputSession s;
    SerialLink link;
    bool ok = false;

  private:
    EchoPty viaLink_, bare_;
    int bareFd_ = -1;
};

}  // namespace velcarn::bench
