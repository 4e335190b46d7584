// Fuzz target: text as it arrives on an rlogin session to the JEOL host,
// cut into lines and taken apart as replies. The first byte picks how the
// rest arrives (in pieces of 1 to 16 bytes); the lines must be the same as
// when everything arrives at once, no line may hold the terminator, a reply
// must hold exactly the data it announces, and a filed reply must be
// collected back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drivers/jeol_rlogin/jeol_rlogin_protocol.h"
#include "fuzz/pieces.h"

namespace {

using namespace velcarn;

const QByteArray kTerminator = "\r\n";
const QString kPrompt = QStringLiteral("]%>");

QStringList TakeAll(LineBuffer& buffer) {
    QStringList lines;
    while (buffer.HasLine(kTerminator)) {
        const QString line = buffer.TakeLine(kTerminator);
        if (line.contains(QLatin1String("\r\n"))) std::abort();
        lines << line;
    }
    return lines;
}

void CheckReply(const QString& line, int index) {
    const JeolReply r = ParseJeolReply(line, index, kPrompt);
    if (r.kind != JeolLine::Reply) return;
    const JeolRloginCommand& c = r.record;
    if (c.NumberOfData != c.Data.size()) std::abort();
    if (c.ErrorCode > 0 || (c.ErrorCode < 0 && c.NumberOfData != 0)) std::abort();
    if (c.SetReadOption != 1 && c.SetReadOption != 2) std::abort();
    JeolMailboxes boxes;
    if (!boxes.File(c)) return;  // a name no slot exists for
    const std::optional<JeolRloginCommand> back =
        boxes.Collect(c.CommandName, JeolReplySpectrometer(c), c.SetReadOption);
    if (!back || back->IncomingString != c.IncomingString || back->Data != c.Data) std::abort();
    if (boxes.Collect(c.CommandName, JeolReplySpectrometer(c), c.SetReadOption)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fuzz::Stream input = fuzz::SplitInput(data, size);

    LineBuffer whole, pieces;
    const QStringList atOnce = fuzz::SameWholeAndInPieces<QStringList>(
        input, whole, pieces, [](LineBuffer& b, QStringList& lines) { lines << TakeAll(b); });
    if (pieces.Waiting() != whole.Waiting()) std::abort();
    for (const QString& line : atOnce) CheckReply(line, data[0] % kRloginConnections);
    return 0;
}
