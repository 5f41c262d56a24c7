#include "base/num.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace dorvane::num {

namespace {

double parse(std::string_view s) {
  double v = 0.0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Half-even rounding of a decimal text at 10^k (k > 0) to the left of the point. `digits` is
// the exact integer part without sign, `frac_nonzero` whether anything follows the point.
std::string round_integer_digits(std::string_view digits, int k, bool frac_nonzero) {
  const size_t n = digits.size();
  std::string kept = n > static_cast<size_t>(k) ? std::string(digits.substr(0, n - k)) : "0";
  std::string_view dropped = n > static_cast<size_t>(k) ? digits.substr(n - k) : digits;
  // Pad the dropped part on the left when the number has fewer digits than the place.
  const size_t pad = n > static_cast<size_t>(k) ? 0 : static_cast<size_t>(k) - n;
  bool up = false;
  if (pad == 0 && !dropped.empty()) {
    const char first = dropped[0];
    bool rest_nonzero = frac_nonzero;
    for (size_t i = 1; i < dropped.size() && !rest_nonzero; ++i) rest_nonzero = dropped[i] != '0';
    if (first > '5') up = true;
    else if (first == '5') up = rest_nonzero || ((kept.back() - '0') % 2 == 1);
  }
  if (up) {
    size_t i = kept.size();
    while (i > 0) {
      --i;
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
      if (i == 0) kept.insert(kept.begin(), '1');
    }
  }
  return kept;
}

}  // namespace

std::string py_float_repr(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";

  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  // sci: [-]d[.ddd]e(+|-)XX
  const bool neg = sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  const size_t epos = sci.find('e');
  std::string digits;
  digits.reserve(20);
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  std::string_view es = sci.substr(epos + 1);
  if (es[0] == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);

  std::string out;
  out.reserve(32);
  if (neg) out.push_back('-');
  const int nd = static_cast<int>(digits.size());
  if (exp < -4 || exp >= 16) {
    out.push_back(digits[0]);
    if (nd > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out.append(std::to_string(a));
  } else if (exp < 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits);
  } else if (nd <= exp + 1) {
    out.append(digits);
    out.append(static_cast<size_t>(exp + 1 - nd), '0');
    out.append(".0");
  } else {
    out.append(digits, 0, static_cast<size_t>(exp + 1));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(exp + 1));
  }
  return out;
}

std::string fmt_g(double v, int precision) {
  if (precision < 0) precision = 6;
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
  if (res.ec != std::errc()) {
    // Only a huge precision gets here; %g never needs more than 17 significant digits to be exact.
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 40);
  }
  return std::string(buf, res.ptr);
}

double round_half_even(double v) {
  if (!std::isfinite(v)) return v;
  const double r = std::round(v);  // halves away from zero
  if (std::fabs(v - r) == 0.5) return 2.0 * std::round(v / 2.0);
  return r;
}

double round_half_even(double v, int ndigits) {
  if (!std::isfinite(v) || v == 0.0) return v;
  // Beyond these every double is already rounded (or rounds to zero), as in Python.
  if (ndigits > 323) return v;
  if (ndigits < -308) return std::signbit(v) ? -0.0 : 0.0;
  if (ndigits >= 0) {
    // to_chars with a precision is exact on the binary value and breaks ties to even.
    char buf[1100];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, ndigits);
    return parse(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
  }
  // Rounding to tens, hundreds, ...: take the exact integer part and whether a fraction exists.
  const double ip = std::trunc(v);
  const bool frac_nonzero = ip != v;
  char buf[1100];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(ip), std::chars_format::fixed, 0);
  const std::string_view digits(buf, static_cast<size_t>(res.ptr - buf));
  const int k = -ndigits;
  std::string text = std::signbit(v) ? "-" : "";
  text += round_integer_digits(digits == "0" ? std::string_view() : digits, k, frac_nonzero);
  text += 'e';
  text += std::to_string(k);
  const double out = parse(text);
  return std::isinf(out) ? v : out;
}

long long trunc(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (v >= kLimit) return std::numeric_limits<long long>::max();
  if (v < -kLimit) return std::numeric_limits<long long>::min();
  return static_cast<long long>(v);
}

std::string py_num(double v, bool is_int) {
  if (!is_int || !std::isfinite(v)) return py_float_repr(v);
  const double t = std::trunc(v);
  if (t == 0.0) return "0";
  char buf[1100];
  auto res = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 0);
  return std::string(buf, res.ptr);
}

}  // namespace dorvane::num
