/*
 * Encodes reals for the wire, builds reply packets and cuts incoming bytes into packets. Cutter
 * keeps the bytes received so far in held_. Add appends bytes and stamps their arrival time. Next
 * is called until it returns false, yielding each whole packet in turn. StaleAt and DropStale let
 * the serving loop discard a tail that stayed unfinished too long.
 */
#include "packet.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace tracor_sim {

// Only the upper 16 bits are shifted, modulo 65536: 1.0f has upper half 0x3F80, which becomes
// 0x4080, so the bytes are 00 00 80 40. An upper half of 0 is left alone, so 0.0f goes as four
// zero bytes.
void PutReal(Bytes& into, std::uint32_t bits) {
    std::uint32_t upper = bits >> 16;
    if (upper != 0) upper = (upper + 256) & 0xFFFF;
    into.push_back(static_cast<std::uint8_t>(bits));
    into.push_back(static_cast<std::uint8_t>(bits >> 8));
    into.push_back(static_cast<std::uint8_t>(upper));
    into.push_back(static_cast<std::uint8_t>(upper >> 8));
}

// Undoes PutReal: a nonzero upper half has 256 taken off modulo 65536, so 0x4080 gives back
// 0x3F80. The lower half passes through unchanged.
std::uint32_t GetReal(const std::uint8_t* from) {
    std::uint32_t upper = from[2] | static_cast<std::uint32_t>(from[3]) << 8;
    if (upper != 0) upper = (upper - 256) & 0xFFFF;
    return upper << 16 | static_cast<std::uint32_t>(from[1]) << 8 | from[0];
}

std::uint32_t BitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
float FloatOf(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

Bytes Packet(int command, const Bytes& payload) {
    Bytes p;
    p.reserve(payload.size() + 3);
    p.push_back(kStart);
    // The count covers the command byte plus the payload: a read reply with a status byte and a
    // 4-byte real has count 6.
    p.push_back(static_cast<std::uint8_t>(payload.size() + 1));
    p.push_back(static_cast<std::uint8_t>(command));
    for (const std::uint8_t b : payload) p.push_back(b);
    return p;
}

std::string Hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

void Cutter::Add(const std::uint8_t* bytes, std::size_t size, Clock::time_point now) {
    held_.insert(held_.end(), bytes, bytes + size);
    last_ = now;
}

// Each pass drops junk at the front, then either cuts one packet or waits. The `continue`
// re-examines the new front after every drop, and everything dropped in one call is collected in
// `dropped`. An incomplete packet stays held until more bytes arrive.
bool Cutter::Next(Bytes& packet, std::string& dropped) {
    dropped.clear();
    for (;;) {
        // Up to the next 170 that may begin a packet.
        std::size_t skip = 0;
        while (skip < held_.size() && held_[skip] != kStart) ++skip;
        // A 170 can be judged only once its count byte has arrived; a lone 170 is kept. For
        // example, "aa 00 05 aa 02 …" drops "aa 00 05".
        if (skip == 0 && held_.size() >= 2 && (held_[1] == 0 || held_[1] > kMaxCount)) {
            skip = 1;  // a count that cannot be: this 170 begins nothing
            while (skip < held_.size() && held_[skip] != kStart) ++skip;
        }
        if (skip > 0) {
            if (!dropped.empty()) dropped += ' ';
            dropped += Hex(Bytes(held_.begin(), held_.begin() + static_cast<long>(skip)));
            held_.erase(held_.begin(), held_.begin() + static_cast<long>(skip));
            continue;
        }
        if (held_.size() < 2) return false;
        // The size adds the start byte and the count byte: a count of 6 means 8 bytes.
        const std::size_t size = std::size_t{held_[1]} + 2;
        if (held_.size() < size) return false;
        packet.assign(held_.begin(), held_.begin() + static_cast<long>(size));
        held_.erase(held_.begin(), held_.begin() + static_cast<long>(size));
        return true;
    }
}

// Staleness is measured from the last Add, not from the start of the packet. The whole held tail
// is dropped at once.
std::string Cutter::DropStale(Clock::time_point now) {
    if (held_.empty() || now < StaleAt()) return {};
    const std::string dropped = Hex(held_);
    held_.clear();
    return dropped;
}

Cutter::Clock::time_point Cutter::StaleAt() const {
    // Returning max when nothing is held keeps the cutter from shortening the serving loop's poll
    // timeout.
    return held_.empty() ? Clock::time_point::max() : last_ + kStale;
}

}  // namespace tracor_sim
