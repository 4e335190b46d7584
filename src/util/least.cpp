/*
 * Fits a polynomial to 1-based x and y tables by building the normal equations in double precision
 * and solving them by elimination with complete pivoting. LeastSquares checks its inputs, lowers
 * the order to what the points allow, and passes order + 1 terms to LeastMathFit, or writes a
 * constant for a single point. LeastMathFit sums powers of x into the normal matrix and hands it
 * to LeastGauss, which solves it in place and reports a singular system as a warning. All three
 * clear ErrorFlag on entry and fail through the core's reports.
 */
#include "util/least.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velcarn {

bool LeastSquares(Core& core, std::int16_t& order, std::int16_t n, std::span<const float> x,
                  std::span<const float> y, std::span<float> c) {
    core.ErrorFlag = false;
    const QString title = QStringLiteral("LeastSquares");
    if (n <= 0) return core.Warn(title, QStringLiteral("No data points to fit"));
    if (order < 0 || order > 9)
        return core.Warn(title, QStringLiteral("Polynomial fit order is out of range"));
    if (x.size() <= static_cast<std::size_t>(n) || y.size() <= static_cast<std::size_t>(n) ||
        c.size() < 4)
        return core.Critical(title, QStringLiteral("Subscript out of range"));
    // With three points an order of 5 becomes 2, a quadratic of 3 terms; the caller's order
    // changes with it.
    if (n - 1 < order) order = static_cast<std::int16_t>(n - 1);
    if (n > 1) return LeastMathFit(core, order + 1, n, x, y, c);
    // A single point fits only a constant: c1 is its y and the next two terms are zero.
    c[1] = y[1];
    c[2] = 0;
    c[3] = 0;
    return true;
}

bool LeastMathFit(Core& core, int terms, std::int16_t n, std::span<const float> x,
                  std::span<const float> y, std::span<float> c) {
    core.ErrorFlag = false;
    terms = std::min(terms, kLeastMaxTerms);
    // Never more terms than points, since more unknowns than points leave the normal matrix
    // singular.
    terms = std::min<int>(terms, n);
    if (c.size() <= static_cast<std::size_t>(std::max(terms, 3)) ||
        x.size() <= static_cast<std::size_t>(n) || y.size() <= static_cast<std::size_t>(n))
        return core.Critical(QStringLiteral("LeastMathFit"),
                             QStringLiteral("Subscript out of range"));
    // The callers keep at least three coefficients; a lowered order leaves
    // none of them stale.
    for (int k = 1; k <= std::max(terms, 3); ++k) c[k] = 0;

    double sums[2 * kLeastMaxTerms + 1] = {};  // sums[k] = sum of x^(k-2), k = 2..2n
    double rhs[kLeastMaxTerms + 1] = {};
    // For each point, power runs from x^0 to x^(2 terms - 2); rhs[j] gathers y x^(j-1) for j = 1
    // to terms.
    for (int i = 1; i <= n; ++i) {
        const double xi = x[i];
        double power = 1;
        for (int k = 2; k <= 2 * terms; ++k) {
            sums[k] += power;
            if (k - 1 <= terms) rhs[k - 1] += y[i] * power;
            power *= xi;
        }
    }
    double matrix[kLeastMaxTerms + 1][kLeastMaxTerms + 1] = {};
    for (int l = 1; l <= terms; ++l)
        for (int k = 1; k <= terms; ++k) matrix[l][k] = sums[l + k];
    double solution[kLeastMaxTerms + 1] = {};
    // On failure c keeps the zeros written above.
    if (!LeastGauss(core, terms, solution, rhs, matrix)) return false;
    for (int k = 1; k <= terms; ++k) c[k] = static_cast<float>(solution[k]);
    return true;
}

bool LeastGauss(Core& core, int n, double* solution, double* rhs, double (*m)[kLeastMaxTerms + 1]) {
    core.ErrorFlag = false;
    const auto singular = [&] {
        return core.Warn(QStringLiteral("LeastGauss"), QStringLiteral("Singular matrix"));
    };
    int order[kLeastMaxTerms + 1];
    for (int k = 1; k <= n; ++k) {
        solution[k] = 0;
        order[k] = k;
    }
    for (int k = 1; k <= n; ++k) {
        int pivotRow = k, pivotCol = k;
        // Starting below zero makes a pivot get chosen even when every remaining entry is zero;
        // the singular check then reports it.
        double largest = -1;
        for (int r = k; r <= n; ++r)
            for (int col = k; col <= n; ++col)
                if (std::fabs(m[r][col]) > largest) {
                    largest = std::fabs(m[r][col]);
                    pivotRow = r;
                    pivotCol = col;
                }
        if (pivotRow != k) {
            for (int col = 1; col <= n; ++col) std::swap(m[pivotRow][col], m[k][col]);
            std::swap(rhs[pivotRow], rhs[k]);
        }
        // A column swap exchanges two unknowns, so order records which original unknown each
        // column now holds.
        if (pivotCol != k) {
            for (int r = 1; r <= n; ++r) std::swap(m[r][pivotCol], m[r][k]);
            std::swap(order[k], order[pivotCol]);
        }
        for (int j = k + 1; j <= n; ++j) {
            if (std::fabs(m[k][k]) < 1e-100) return singular();
            const double factor = m[j][k] / m[k][k];
            rhs[j] -= factor * rhs[k];
            m[j][k] = 0;
            for (int col = k + 1; col <= n; ++col) m[j][col] -= factor * m[k][col];
        }
        // This check also covers the last row, which has no rows below it to eliminate.
        if (std::fabs(m[k][k]) < 1e-100) return singular();
        // Dividing the pivot row makes the diagonal 1, so the back substitution below needs no
        // division.
        for (int col = k + 1; col <= n; ++col) m[k][col] /= m[k][k];
        rhs[k] /= m[k][k];
        m[k][k] = 1;
    }
    double d[kLeastMaxTerms + 1];
    d[n] = rhs[n];
    for (int r = n - 1; r >= 1; --r) {
        double sum = rhs[r];
        for (int col = r + 1; col <= n; ++col) sum -= m[r][col] * d[col];
        d[r] = sum;
    }
    // d[k] belongs to column k, which holds unknown order[k]; this undoes the column swaps.
    for (int k = 1; k <= n; ++k) solution[order[k]] = d[k];
    return true;
}

}  // namespace velcarn
