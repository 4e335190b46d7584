/*
 * Exercises the polynomial least-squares fit and the Gaussian elimination beneath it. Arrays are
 * one-based, with c[1] the constant term; the order argument is passed by reference and comes back
 * lowered when there are too few points. A failure sets ErrorFlag and shows one exclamation box
 * titled with the routine that failed. The fixture gives each test a fresh Core over a scripted
 * operator and a fake event loop, together with zeroed arrays.
 */
#include "util/least.h"

#include <gtest/gtest.h>
#include <array>
#include <cmath>

#include "support/scripted_operator.h"

namespace velcarn {
namespace {

class Least : public ::testing::Test {
  protected:
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    Core core{op, loop};
    // Index 0 is never used, and 40 entries leave room beyond the largest fit.
    std::array<float, 40> x{}, y{}, c{};
};

TEST_F(Least, RecoversAParabolaToSinglePrecision) {
    // Twenty-five exact points of one parabola, with x running from -2.2 to 17.
    for (int i = 1; i <= 25; ++i) {
        x[i] = static_cast<float>(i) * 0.8f - 3;
        y[i] = 2.5f - 1.25f * x[i] + 0.75f * x[i] * x[i];
    }
    std::int16_t order = 2;
    ASSERT_TRUE(LeastSquares(core, order, 25, x, y, c));
    EXPECT_EQ(order, 2);
    // c[1], c[2] and c[3] hold the constant, linear and quadratic coefficients.
    EXPECT_NEAR(c[1], 2.5f, 1e-4);
    EXPECT_NEAR(c[2], -1.25f, 1e-4);
    EXPECT_NEAR(c[3], 0.75f, 1e-5);
    EXPECT_TRUE(op.boxes.empty());
}

TEST_F(Least, TooFewPointsLowerTheOrder) {
    // Points (1, 3) and (3, 7) lie on y = 1 + 2x, so the order drops to 1, and the stale c[3] of
    // 99 is cleared to 0.
    x[1] = 1, y[1] = 3, x[2] = 3, y[2] = 7;
    c[3] = 99;
    std::int16_t order = 2;
    ASSERT_TRUE(LeastSquares(core, order, 2, x, y, c));
    EXPECT_EQ(order, 1);
    EXPECT_NEAR(c[1], 1, 1e-5);
    EXPECT_NEAR(c[2], 2, 1e-5);
    EXPECT_EQ(c[3], 0);

    x[1] = 5, y[1] = 42;
    order = 2;
    // A single point leaves order 0: the constant is its y value, and the higher terms are zeroed.
    ASSERT_TRUE(LeastSquares(core, order, 1, x, y, c));
    EXPECT_EQ(order, 0);
    EXPECT_EQ(c[1], 42);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 0);
}

TEST_F(Least, OrderNineFitsNineTerms) {
    for (int i = 1; i <= 20; ++i) {
        x[i] = (i - 10) / 10.0f;
        y[i] = std::pow(x[i], 8) - x[i] + 1;
    }
    c[10] = -7;  // a tenth term is never written
    std::int16_t order = 9;
    ASSERT_TRUE(LeastSquares(core, order, 20, x, y, c)) << op.Describe().toStdString();
    EXPECT_EQ(c[10], -7);
    // Order 9 yields nine coefficients, c[1] to c[9], the last one for x to the eighth, so c[9]
    // should come out as 1.
    EXPECT_NEAR(c[1], 1, 1e-3);
    EXPECT_NEAR(c[2], -1, 1e-3);
    EXPECT_NEAR(c[9], 1, 2e-2);
}

TEST_F(Least, ReportsBadInputWithItsMessages) {
    struct Case {
        int order, n;
        bool sameX;
        const char* title;
        const char* text;
    } cases[] = {
        {2, 0, false, "LeastSquares", "No data points to fit"},
        {10, 5, false, "LeastSquares", "Polynomial fit order is out of range"},
        {-1, 5, false, "LeastSquares", "Polynomial fit order is out of range"},
        {1, 5, true, "LeastGauss", "Singular matrix"},
    };
    for (const auto& k : cases) {
        op.boxes.clear();
        // With sameX every x is 2, so the normal equations are singular, and the error comes from
        // LeastGauss rather than LeastSquares.
        for (int i = 1; i <= 5; ++i) x[i] = k.sameX ? 2.0f : float(i), y[i] = float(i);
        std::int16_t order = static_cast<std::int16_t>(k.order);
        EXPECT_FALSE(LeastSquares(core, order, static_cast<std::int16_t>(k.n), x, y, c));
        EXPECT_TRUE(core.ErrorFlag);
        ASSERT_EQ(op.boxes.size(), 1u) << k.text;
        EXPECT_EQ(op.boxes[0].title, QString::fromLatin1(k.title));
        EXPECT_EQ(op.boxes[0].text, QString::fromLatin1(k.text));
        EXPECT_EQ(op.boxes[0].style, Box::Exclamation);
    }
}

// The matrices are one-based too; d = (3, 2) solves it because 3·3 = 9 and 2·2 = 4.
TEST_F(Least, GaussPivotsCompletelyOnAZeroDiagonal) {
    // [0 2; 3 0] d = [4; 9] needs a pivot off the diagonal.
    double m[kLeastMaxTerms + 1][kLeastMaxTerms + 1] = {};
    m[1][1] = 0, m[1][2] = 2, m[2][1] = 3, m[2][2] = 0;
    double r[kLeastMaxTerms + 1] = {0, 4, 9};
    double d[kLeastMaxTerms + 1] = {};
    ASSERT_TRUE(LeastGauss(core, 2, d, r, m));
    EXPECT_DOUBLE_EQ(d[1], 3);
    EXPECT_DOUBLE_EQ(d[2], 2);
}

}  // namespace
}  // namespace velcarn
