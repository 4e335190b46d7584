// Values a maker's library takes as 32-bit whole numbers (thousandths of a
// millimetre, tenths of a degree, stage units), rounded the way the
// instrument software has always rounded them: halves to the even
// neighbour. A value that is not a number or does not fit is refused rather
// than sent as whatever the conversion happens to give.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace velcarn {

inline std::optional<std::int32_t> RoundedWhole(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
          rounded <= std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

}  // namespace velcarn
