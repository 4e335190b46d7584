// Fuzz target: what comes in on the serial line from a SESAME, TRACOR or
// Orvik column controller. SESAME: replies are cut at carriage returns and
// none may hold more than 32 characters; positions read from any of them.
// TRACOR: a stream of packets is taken by counts; a packet is done exactly
// when its payload holds its count, and its check never reads past it.
// Orvik column: the first byte picks the size of the pieces the rest arrives
// in; the replies found and what they say must not depend on it, none holds
// more than 32 characters, and one taken as done began with "!0".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QStringList>

#include "drivers/orvik/orvik_column_protocol.h"
#include "drivers/sesame/sesame_protocol.h"
#include "drivers/tracor/tracor_protocol.h"

using namespace velcarn;

namespace {

// Every reply in bytes, arriving piece bytes at a time, as the column link
// takes it: parsed at its carriage return, dropped whole when too long.
QStringList OrvikReplies(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    QStringList found;
    OrvikReplyReader reader;
    for (std::size_t at = 0; at < size; at += piece) {
        for (std::size_t i = at; i < std::min(size, at + piece); ++i) {
            const OrvikReplyReader::State state = reader.Take(static_cast<char>(data[i]));
            if (reader.Text().size() > kOrvikReplyMost + 1) std::abort();
            if (state == OrvikReplyReader::State::More) continue;
            if (state == OrvikReplyReader::State::Line) {
                const OrvikReply reply = OrvikParseReply(reader.Text());
                if (reply.error.isEmpty() && !reader.Text().startsWith(QLatin1String("!0")))
                    std::abort();
                if (reply.garbled && reply.error.isEmpty()) std::abort();
                double value = 0;
                QString why;
                (void)OrvikReadValue(QStringLiteral("ACC"), reply.text, value, why);
                found << reply.error + u'|' + reply.text;
            } else {
                found << QStringLiteral("too long");
            }
            reader.Reset();
        }
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SesameReplyReader reply;
    for (std::size_t i = 0; i < size; ++i) {
        const SesameReplyReader::State state = reply.Take(static_cast<char>(data[i]));
        if (reply.Text().size() > kSesameReplyMost + 1) std::abort();
        if (state != SesameReplyReader::State::More) {
            (void)SesamePosition(reply.Text(), true);
            (void)SesamePosition(reply.Text(), false);
            reply.Reset();
        }
    }
    TracorReader packet;
    TracorCounts counts;
    for (std::size_t i = 0; i < size; ++i) {
        const TracorReader::State state = packet.Take(data[i]);
        if (packet.Payload().size() > packet.Count()) std::abort();
        if (state == TracorReader::State::Done) {
            if (packet.Payload().size() != packet.Count() || packet.Count() < 1) std::abort();
            (void)counts.Check(2, packet.Count(), packet.Payload());
            (void)TracorRealAt(packet.Payload(), 2);
        }
        if (state != TracorReader::State::More) packet = TracorReader();
    }
    if (size > 0 && OrvikReplies(data + 1, size - 1, 1 + data[0] % 16) !=
                        OrvikReplies(data + 1, size - 1, size))
        std::abort();
    return 0;
}
