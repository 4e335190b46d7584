// Fuzz target: what comes in on the serial line from a SESAME or TRACOR
// controller. SESAME: replies are cut at carriage returns and none may hold
// more than 32 characters; positions read from any of them. TRACOR: a stream
// of packets is taken by counts; a packet is done exactly when its payload
// holds its count, and its check never reads past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drivers/sesame/sesame_protocol.h"
#include "drivers/tracor/tracor_protocol.h"

using namespace velcarn;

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
    return 0;
}
