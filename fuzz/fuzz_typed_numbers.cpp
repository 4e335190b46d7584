// Fuzz target: any text as typed into a number box of the windows (count
// time, stage positions, conditions), read by the leading-number rule and
// shown again in the windows' formats.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "util/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcarn;
    const QString text = DecodeCp1252(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    const double value = LeadingNumber(text);
    if (std::isnan(value)) std::abort();
    // The strict reader agrees wherever it reads a number.
    if (const std::optional<double> strict = StrictNumber(text); strict && *strict != value)
        std::abort();
    (void)LeadingInteger(text);
    for (const char* mask : {"#####.00", "#######.", "####.000", "######.0"})
        if (FormatMask(value, QString::fromLatin1(mask)).isEmpty()) std::abort();
    if (!std::isfinite(value) || std::fabs(value) > 3.0e38) return 0;
    // What the windows show reads back as the same single, to the digits shown.
    const double v = static_cast<float>(value);
    const double a = std::fabs(v);
    int decimals = a < 1      ? 6
                   : a < 10   ? 5
                   : a < 100  ? 4
                   : a < 1000 ? 3
                   : a < 1e4  ? 2
                   : a < 1e5  ? 1
                              : 0;
    if (v < 0 && decimals > 0) --decimals;  // the sign takes a place
    // Past seven digits a single has no more to show.
    const double shown = std::max(0.5 * std::pow(10.0, -decimals) * (1 + 1e-9), a * 1e-6);
    if (std::fabs(LeadingNumber(MiscAutoFormat(float(v))) - v) > shown) std::abort();
    if (std::fabs(LeadingNumber(NumText(v)) - v) > a * 1e-6) std::abort();
    return 0;
}
