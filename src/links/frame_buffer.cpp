/*
 * Takes one cut message off the front of the buffer by advancing an offset instead of moving
 * bytes, and compacts only when the protocol reports an incomplete tail.
 */
#include "links/frame_buffer.h"

#include <utility>

namespace velcarn {

void FrameBuffer::Take(const Cut& cut, QByteArray& message) {
    if (cut.kind == CutKind::Incomplete) {  // compact once per arrival, never per message
        buffer_.remove(0, std::exchange(start_, 0));
        return;
    }
    if (cut.kind == CutKind::Frame)
        message = Pending().sliced(cut.skip, cut.size - cut.skip).toByteArray();
    start_ += cut.size;
    if (start_ == buffer_.size()) Clear();
}

}  // namespace velcarn
