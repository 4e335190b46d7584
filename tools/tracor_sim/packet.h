// The controller's packets and how numbers travel in them.
//
// A packet, either way: byte 0 is 170, byte 1 the count n of the bytes that
// follow (1..32), byte 2 the command number, then n-1 parameter bytes. A byte
// parameter that is negative goes as value + 256. A real is four bytes, least
// significant first, holding the IEEE single's bit pattern with 256 added to
// its upper 16-bit half when that half is not zero (1.0f, 0x3F800000, goes as
// 00 00 80 40); zero is four zero bytes. Every byte value can occur inside a
// packet, so packets are cut by their count, never by looking for a 170.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracor_sim {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStart = 170;
constexpr int kMaxCount = 32;

// A real's bit pattern as sent, and back. Reals are kept as bit patterns
// wherever they are only stored, so that every pattern comes back as it came.
void PutReal(Bytes& into, std::uint32_t bits);
std::uint32_t GetReal(const std::uint8_t* from);
std::uint32_t BitsOf(float value);
float FloatOf(std::uint32_t bits);

// 170, the count, the command and the payload.
Bytes Packet(int command, const Bytes& payload);

// "aa 06 05 ..", for the log.
std::string Hex(const Bytes& bytes);

// Cuts packets out of the bytes as they come. A packet that does not start
// with 170 or has a count of 0 or above 32 is dropped up to the next 170; one
// left unfinished for longer than kStale is dropped as well.
class Cutter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kStale{1000};

    void Add(const std::uint8_t* bytes, std::size_t size, Clock::time_point now);
    // The next whole packet (true), or false when there is none yet. What it
    // threw away on the way, if anything, is in `dropped`.
    bool Next(Bytes& packet, std::string& dropped);
    // Drops an unfinished packet that has waited too long; what it dropped
    // (empty: nothing).
    std::string DropStale(Clock::time_point now);
    // When the unfinished packet goes stale; time_point::max() when none.
    Clock::time_point StaleAt() const;

  private:
    Bytes held_;
    Clock::time_point last_{};
};

}  // namespace tracor_sim
