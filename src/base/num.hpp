#pragma once
// How the program prints and rounds numbers; every message goes through these so 2.0 prints the
// same everywhere.
#include <string>

namespace dorvane::num {

// Python repr(float): shortest text that reads back, at least one digit after the point
// (3.0, 2.54, 1e-05, 1e+16, inf, nan).
std::string py_float_repr(double v);
// C printf "%g" with the given precision.
std::string fmt_g(double v, int precision = 6);
// Python round(v): half to even, to an integral double.
double round_half_even(double v);
// Python round(v, ndigits) on the decimal value: half to even at the given place.
double round_half_even(double v, int ndigits);
// Toward zero (Python int(float)); NaN gives 0 and values beyond int64 clamp to its range.
long long trunc(double v);
// A number the way Python prints it: ints without point, floats with py_float_repr.
std::string py_num(double v, bool is_int);

}  // namespace dorvane::num
