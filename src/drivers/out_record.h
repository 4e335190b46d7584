// A record that a maker's library fills, of a size the maker does not give
// us: it goes through a zeroed buffer far larger than any such record, and
// only the fields we use are read or written, each at its own offset. A
// library with a larger record than we would have guessed then writes into
// spare bytes instead of over the caller's stack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace velcarn {

class OutRecord {
  public:
    explicit OutRecord(std::size_t size) : bytes_(size) {}

    // Zeroes every byte (before each call that fills it).
    void* Fresh() {
        std::fill(bytes_.begin(), bytes_.end(), 0);
        return bytes_.data();
    }
    const void* Data() const { return bytes_.data(); }

    template <typename T>
    T Get(std::size_t offset) const {
        T value{};
        if (offset + sizeof value <= bytes_.size())
            std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    template <typename T>
    void Set(std::size_t offset, T value) {
        if (offset + sizeof value <= bytes_.size())
            std::memcpy(bytes_.data() + offset, &value, sizeof value);
    }

  private:
    std::vector<unsigned char> bytes_;
};

}  // namespace velcarn
