/*
 * Checks number formatting and rounding against values known from Python and C. The tables sit
 * close to the points where the result changes form: the switch to exponents, exact ties, carries
 * into a new digit, and the limits of double and long long. Signed zero and NaN get separate
 * checks, because equality cannot tell the first apart or match the second.
 */
#include "base/num.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dorvane::num {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Only const, because std::nan is not a constexpr function.
const double kNan = std::nan("");

// Expected texts are Python 3's repr(float).
TEST(PyFloatRepr, MatchesPython) {
  struct Case {
    double v;
    const char* want;
  };
  // Fixed form holds for exponents from -4 to 15, so 0.0001 and 9999999999999998.0 stay plain
  // while 1e-05 and 1e16 switch. 9007199254740993.0 is 2^53 + 1, which no double can hold, so the
  // literal itself already becomes ...992.
  const std::vector<Case> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {2.0, "2.0"},
      {123.0, "123.0"},
      {0.1, "0.1"},
      {2.54, "2.54"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12345.678, "12345.678"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1e-05, "1e-05"},
      {1e-07, "1e-07"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e+16"},
      {1e22, "1e+22"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {1.5e300, "1.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNan, "nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(py_float_repr(c.v), c.want);
  }
}

// Expected texts are C's "%.*g".
TEST(FmtG, MatchesPrintf) {
  struct Case {
    double v;
    int precision;
    const char* want;
  };
  // Precision counts significant digits, and 0 is taken as 1. That is why 12.5 at precision 0
  // gives 1e+01: its exponent 1 is not below the precision.
  const std::vector<Case> cases = {
      {12.0, 6, "12"},
      {10.5, 6, "10.5"},
      {24.0, 6, "24"},
      {1234567.0, 6, "1.23457e+06"},
      {123456.5, 6, "123456"},  // the tie goes to even
      {100000.0, 6, "100000"},
      {1e6, 6, "1e+06"},
      {0.0001, 6, "0.0001"},
      {0.00001, 6, "1e-05"},
      {0.0, 6, "0"},
      {-0.0, 6, "-0"},
      {2.5, 1, "2"},
      {3.14159, 3, "3.14"},
      {12.5, 0, "1e+01"},
      {0.1 + 0.2, 17, "0.30000000000000004"},
      {kInf, 6, "inf"},
      {-kInf, 6, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fmt_g(c.v, c.precision), c.want);
  }
  // Leaves out the precision to check the default of 6.
  EXPECT_EQ(fmt_g(10.5), "10.5");
}

// Expected values are Python 3's round(v).
TEST(RoundHalfEven, Integral) {
  struct Case {
    double v, want;
  };
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and rounding down would
  // wrongly give 1. For 20.5 the code rounds to 21, sees a distance of exactly 0.5, and returns 2
  // * round(10.25) = 20.
  const std::vector<Case> cases = {
      {0.5, 0.0},    {1.5, 2.0},   {2.5, 2.0},   {-0.5, -0.0}, {-1.5, -2.0},
      {-2.5, -2.0},  {2.4999, 2.0}, {0.49999999999999994, 0.0},
      {4503599627370497.0, 4503599627370497.0},  {1e300, 1e300},
      {20.5, 20.0},  {21.5, 22.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(round_half_even(c.v), c.want);
  }
  EXPECT_TRUE(std::isinf(round_half_even(kInf)));
  EXPECT_TRUE(std::isnan(round_half_even(kNan)));
}

// Expected values are Python 3's round(v, ndigits): the decimal value of the double decides.
TEST(RoundHalfEven, AtDecimalPlace) {
  struct Case {
    double v;
    int nd;
    double want;
  };
  // Negative places work on decimal digits. 99999 at -4 keeps 9 and drops 9999, so the carry turns
  // 9 into 10 and the result is 10e4. The places 400 and -400 return early, without formatting.
  const std::vector<Case> cases = {
      {2.675, 2, 2.67},   // 2.67499999...
      {0.125, 2, 0.12},   // an exact tie goes to even
      {0.375, 2, 0.38},
      {1.005, 2, 1.0},
      {1.15, 1, 1.1},
      {1.25, 1, 1.2},
      {1.35, 1, 1.4},
      {-1.25, 1, -1.2},
      {123.456, 1, 123.5},
      {2.5, 0, 2.0},
      {3.5, 0, 4.0},
      {0.1, 20, 0.1},
      {12.0, 400, 12.0},
      {2.5e-320, 322, 2.5e-320},
      {5e-324, 323, 0.0},
      {1234.5, -1, 1230.0},
      {1235.0, -1, 1240.0},
      {15.0, -1, 20.0},
      {25.0, -1, 20.0},
      {-15.0, -1, -20.0},
      {5.0, -1, 0.0},
      {0.5, -1, 0.0},
      {1250.0, -2, 1200.0},
      {1350.0, -2, 1400.0},
      {12345.6789, -2, 12300.0},
      {999.5, -3, 1000.0},
      {99999.0, -4, 100000.0},
      {9.5e307, -307, 9e307},
      {1e300, -300, 1e300},
      {12.0, -400, 0.0},
  };
  for (const auto& c : cases) {
    // to_string prints six decimals, so the tiny values all show as 0.000000 and the place is what
    // tells those rows apart.
    SCOPED_TRACE(std::to_string(c.v) + " " + std::to_string(c.nd));
    EXPECT_EQ(round_half_even(c.v, c.nd), c.want);
  }
  // Python keeps the sign of a value that rounds to zero.
  EXPECT_TRUE(std::signbit(round_half_even(-0.5, 0)));
  // -0.0 == 0.0 holds, so only signbit can show that the sign was kept.
  EXPECT_TRUE(std::signbit(round_half_even(-0.4, 0)));
  // Takes the digit path: the text built is -0e1, which parses to -0.0.
  EXPECT_TRUE(std::signbit(round_half_even(-4.0, -1)));
  EXPECT_TRUE(std::isnan(round_half_even(kNan, 2)));
  EXPECT_EQ(round_half_even(-kInf, 2), -kInf);
}

TEST(Trunc, TowardZeroAndClamped) {
  // The name resolves to this namespace's trunc, which returns long long, and not to the C
  // function that returns a double.
  EXPECT_EQ(trunc(2.7), 2);
  EXPECT_EQ(trunc(-2.7), -2);
  EXPECT_EQ(trunc(-0.5), 0);
  EXPECT_EQ(trunc(kNan), 0);
  // Converting an out-of-range double to an integer is undefined in C++, so the limits must be
  // applied before the cast.
  EXPECT_EQ(trunc(1e30), std::numeric_limits<long long>::max());
  EXPECT_EQ(trunc(-1e30), std::numeric_limits<long long>::min());
}

TEST(PyNum, IntsWithoutPoint) {
  EXPECT_EQ(py_num(3.0, true), "3");
  EXPECT_EQ(py_num(3.0, false), "3.0");
  EXPECT_EQ(py_num(-12.0, true), "-12");
  // An integer has no negative zero, so the sign is dropped here, unlike in the float form.
  EXPECT_EQ(py_num(-0.0, true), "0");
  EXPECT_EQ(py_num(2.54, false), "2.54");
  // 1e20 is beyond long long, so the digits have to come from the double itself and not from an
  // integer cast.
  EXPECT_EQ(py_num(1e20, true), "100000000000000000000");
  EXPECT_EQ(py_num(1e20, false), "1e+20");
}

}  // namespace
}  // namespace dorvane::num
