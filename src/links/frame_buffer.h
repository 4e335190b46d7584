// The receive buffer of a framed link, written once for every protocol: bytes
// are appended as they arrive and whole messages taken from the front by the
// protocol's own cut. Taken bytes are skipped with an offset and the buffer is
// compacted only when it runs out of whole messages, so taking many messages
// costs no more than their size.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace velcarn {

enum class CutKind { Incomplete, Frame, Garbage };

struct Cut {
    CutKind kind = CutKind::Incomplete;
    qsizetype size = 0;  // Frame: bytes of the whole message; Garbage: bytes to drop
    qsizetype skip = 0;  // Frame: leading bytes of it that are not the message (a header)
};

class FrameBuffer {
  public:
    void Append(QByteArrayView bytes) { buffer_.append(bytes); }
    // The bytes not yet taken.
    QByteArrayView Pending() const { return QByteArrayView(buffer_).sliced(start_); }
    qsizetype Size() const { return buffer_.size() - start_; }
    void Clear() {
        buffer_.clear();
        start_ = 0;
    }
    // Takes the message `cut` found at the front of Pending() into `message`
    // (a frame) or drops its bytes (garbage); on Incomplete keeps everything.
    void Take(const Cut& cut, QByteArray& message);

  private:
    QByteArray buffer_;
    qsizetype start_ = 0;
};

}  // namespace velcarn
