// Least-squares polynomial fit: normal equations in double precision solved
// by Gaussian elimination with complete pivoting. Arrays are 1-based (entry 0
// unused), as the callers keep their calibration tables.
#pragma once

#include <cstdint>
#include <span>

#include "util/core.h"

namespace velcarn {

inline constexpr int kLeastMaxTerms = 9;

// Fits y = c1 + c2 x + c3 x^2 + ...; the order is lowered to N - 1 when there
// are too few points (the caller sees the lowered order). c needs room for at
// least 3 entries (index 1 to 3) and for every fitted term.
[[nodiscard]] bool LeastSquares(Core& core, std::int16_t& order, std::int16_t n,
                                std::span<const float> x, std::span<const float> y,
                                std::span<float> c);
[[nodiscard]] bool LeastMathFit(Core& core, int terms, std::int16_t n, std::span<const float> x,
                                std::span<const float> y, std::span<float> c);
// Solves M d = R for n unknowns; M and R are changed. 1-based, size n + 1.
[[nodiscard]] bool LeastGauss(Core& core, int n, double* solution, double* rhs,
                              double (*matrix)[kLeastMaxTerms + 1]);

}  // namespace velcarn
