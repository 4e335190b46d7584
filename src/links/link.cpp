#include "links/link.h"

namespace velcarn {

void Link::Fault(LinkFault fault, int code, const QString& text) {
    errorText_ = text;
    if (fault == LinkFault::Dropped) dropped_ = true;
    if (fault == LinkFault::Refused) refused_ = true;
    Q_EMIT Failed(fault, code, text);
}

}  // namespace velcarn
