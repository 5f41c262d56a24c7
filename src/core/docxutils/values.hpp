#pragma once
// Element-dict values to numbers, display text and WordprocessingML values. Values arrive as
// numbers or as text the user typed ("2字符", "20磅", "１．５"), so every numeric read goes
// through _num, and no reader ever fails on a bad value: it falls back to its default. Pure.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace dorvane::docxutils {

// Key exists with a value other than null (0, false and "" are present).
bool _present(const Json& spec, std::string_view key);
// Present and not false, 0, "", [] or {} (the text "0" is set).
bool _is_set(const Json& spec, std::string_view key);
// A non-empty text value (fonts and other names); numbers and the like are no usable name.
std::optional<std::string> _text_value(const Json& spec, std::string_view key);

// A finite number from a number or from text with a unit. Full-width digits, the full-width point
// and the minus signs read as their ASCII forms; the number must be one unbroken run of digits with
// at most one point and an optional leading minus ("2字符" 2, "−2" -2, "１．５" 1.5), so "1e5",
// "1.2.3" and "2-3" do not read. Non-finite numbers (NaN, overflow) do not read either.
std::optional<double> _num_opt(const Json& v);
double _num(const Json& v, double dflt = 0);

// _num of v formatted with "%g", then the suffix.
std::string _num_str(const Json& v, std::string_view suffix = "", double dflt = 0);

// The w:jc value for an alignment word; anything not in the table gives "both".
std::string _align(const Json& val);

struct LineSpacing {
  std::string rule;  // "exact", "atLeast" or "auto"
  long long value;   // twentieths of a point (exact, atLeast) or 240ths of a line (auto)
  bool operator==(const LineSpacing&) const = default;
};
// The (w:lineRule, w:line) a requirement asks for, from line_rule and line_val; nullopt when it asks for
// none. A value that is not positive is no requirement (a line height of 0 hides the text).
std::optional<LineSpacing> _line(const Json& spec);

// Centimetres (a number, or text read as a plain decimal; units are not stripped) to twips,
// cm × 1440 / 2.54 rounded half to even; nullopt for anything that does not read as a finite
// number or does not fit a WordprocessingML integer.
std::optional<long long> _cm_to_twips(const Json& cm);

// Whole numbers for document attributes: truncated toward zero, resp. rounded half to even;
// nullopt when the value is not finite or lies outside the 32-bit range of the attributes.
std::optional<long long> _safe_trunc(double v);
std::optional<long long> _safe_round(double v);

}  // namespace dorvane::docxutils
