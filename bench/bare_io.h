// The floor every link benchmark is measured against: the fastest plain loop
// over the same transport, with no event loop and no layer of the program.
// The descriptor is non-blocking; a request is written whole, and its reply
// is read as it arrives, everything that has come in one read. While nothing
// has come the loop first looks again without sleeping, for as long as the
// program's own waits do (links/link_wait.h: a reply over a local link comes
// within that), then sleeps in poll(2) until the descriptor is readable. So
// the floor wakes as early as the program can, and a ratio above 1 is what
// the program's layers cost, not a slower way of waiting.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <cerrno>
#include <functional>

#include "links/link_wait.h"

namespace velcarn::bench {

// Makes fd non-blocking (and, for a terminal, raw): false when it cannot.
inline bool BareNonBlocking(int fd) {
    if (fd < 0) return false;
    if (::isatty(fd) != 0) {
        termios raw{};
        if (::tcgetattr(fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            (void)::tcsetattr(fd, TCSANOW, &raw);
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Writes all of bytes, waiting in poll(2) when the descriptor is full.
inline bool BareWrite(int fd, QByteArrayView bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
    }
    return true;
}

// Reads into `got` until `complete(got)`: each read takes everything that
// has arrived (and `afterRead`, when given, runs after it); false on an
// error, an end of file or 5 s without a byte.
inline bool BareReadUntil(int fd, QByteArray& got,
                          const std::function<bool(const QByteArray&)>& complete,
                          const std::function<void()>& afterRead = {}) {
    static const qint64 spinNs = static_cast<qint64>(kLinkWaitSpinSeconds * 1e9);
    char chunk[4096];
    QElapsedTimer waiting;
    waiting.start();
    while (!complete(got)) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            got.append(chunk, n);
            if (afterRead) afterRead();
            waiting.start();
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        if (waiting.nsecsElapsed() < spinNs) continue;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
    }
    return true;
}

// A request out and its reply of at least `replySize` bytes back.
inline bool BareExchange(int fd, QByteArrayView request, qsizetype replySize,
                         QByteArray* reply = nullptr) {
    QByteArray got;
    if (!BareWrite(fd, request) ||
        !BareReadUntil(fd, got, [replySize](const QByteArray& g) { return g.size() >= replySize; }))
        return false;
    if (reply != nullptr) *reply = got;
    return true;
}

}  // namespace velcarn::bench
