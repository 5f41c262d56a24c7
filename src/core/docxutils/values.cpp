/*
 * Reads loosely typed JSON values into numbers, names and WordprocessingML units, answering
 * nullopt or a default where a value does not read. _num_opt does the parsing for _num, _num_str
 * and _line; _cm_to_twips has its own stricter path through text::to_float. Results meant for
 * document attributes pass _safe_trunc or _safe_round, which keep them within 32 bits.
 */
#include "core/docxutils/values.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/num.hpp"
#include "base/text.hpp"

namespace dorvane::docxutils {

namespace {

// The largest signed 32-bit integer, held as a double so it compares directly with unrounded
// values.
constexpr double kIntLimit = 2147483647.0;

bool is_num_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// -?(\d+\.?\d*|\.\d+)
bool plain_decimal(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  size_t digits = 0, points = 0;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') ++digits;
    else if (t[i] == '.' && points == 0) ++points;
    else return false;
  }
  // Without this a lone "-" or "." would pass.
  return digits > 0;
}

}  // namespace

bool _present(const Json& spec, std::string_view key) {
  if (!spec.is_object()) return false;
  auto it = spec.find(key);
  return it != spec.end() && !it->is_null();
}

bool _is_set(const Json& spec, std::string_view key) {
  if (!spec.is_object()) return false;
  auto it = spec.find(key);
  return it != spec.end() && json::truthy(*it);
}

std::optional<std::string> _text_value(const Json& spec, std::string_view key) {
  if (!spec.is_object()) return std::nullopt;
  auto it = spec.find(key);
  if (it == spec.end() || !it->is_string()) return std::nullopt;
  std::string s = it->get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<double> _num_opt(const Json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
  }
  // Booleans, null, arrays and objects end here; true does not read as 1.
  if (!v.is_string()) return std::nullopt;
  const std::string folded = text::fold_number_chars(v.get_ref<const std::string&>());
  // first equal to the size means no number character has been seen yet.
  size_t first = folded.size(), last = 0;
  for (size_t i = 0; i < folded.size(); ++i) {
    if (is_num_char(folded[i])) {
      if (first == folded.size()) first = i;
      last = i;
    }
  }
  if (first == folded.size()) return std::nullopt;
  // The token runs from the first number character to the last, with whatever lies between. 「段前
  // 0.5 行」 gives "0.5", but 「20磅-25磅」 gives 「20磅-25」, which the next check refuses.
  const std::string_view token = std::string_view(folded).substr(first, last - first + 1);
  // A letter, blank or any other character between the digits makes the text unreadable.
  for (char c : token)
    if (!is_num_char(c)) return std::nullopt;
  if (!plain_decimal(token)) return std::nullopt;
  std::string s(token);
  // Brings the short forms to digits on both sides of the point or no point at all: "-.5" becomes
  // "-0.5", and "5." becomes "5".
  if (s[0] == '.' || (s[0] == '-' && s.size() > 1 && s[1] == '.')) s.insert(s[0] == '-' ? 1 : 0, "0");
  if (s.back() == '.') s.pop_back();
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d);
  // The whole token must be used up, and a number too large for a double, such as 400 nines,
  // reports an error here.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

double _num(const Json& v, double dflt) { return _num_opt(v).value_or(dflt); }

std::string _num_str(const Json& v, std::string_view suffix, double dflt) {
  return num::fmt_g(_num(v, dflt)) + std::string(suffix);
}

std::string _align(const Json& val) {
  if (!val.is_string()) return "both";
  const std::string& s = val.get_ref<const std::string&>();
  if (s == "center" || s == "居中") return "center";
  if (s == "both" || s == "两端" || s == "justify") return "both";
  if (s == "left" || s == "左") return "left";
  if (s == "right" || s == "右") return "right";
  return "both";
}

std::optional<LineSpacing> _line(const Json& spec) {
  if (!spec.is_object()) return std::nullopt;
  auto vit = spec.find("line_val");
  if (vit == spec.end()) return std::nullopt;
  const auto v = _num_opt(*vit);
  if (!v) return std::nullopt;
  auto rit = spec.find("line_rule");
  // A missing or null rule is kept apart from an unusable one: a rule that is "", a number or an
  // unknown word matches no branch and gives nullopt.
  const bool no_rule = rit == spec.end() || rit->is_null();
  const std::string rule = (!no_rule && rit->is_string()) ? rit->get<std::string>() : std::string();
  std::optional<LineSpacing> out;
  if (rule == "exact" || rule == "atLeast") {
    // Truncated to whole points before scaling to twentieths, so 20.5 gives 400, not 410.
    if (auto t = _safe_trunc(*v)) out = LineSpacing{rule, *t * 20};
  } else if (rule == "auto") {
    if (auto t = _safe_trunc(*v)) out = LineSpacing{"auto", *t};
  } else if (rule == "single") {
    // The amount is ignored beyond being positive: 300 with "single" is still 240.
    if (*v > 0) out = LineSpacing{"auto", 240};
  } else if (no_rule && *v != 0) {
    // A bare number is an exact line height in points.
    if (auto t = _safe_trunc(*v)) out = LineSpacing{"exact", *t * 20};
  }
  // Checked after scaling, since a point value within 32 bits can leave them when multiplied by
  // 20, and 0.5 truncates to 0.
  if (out && (out->value <= 0 || out->value > kIntLimit)) return std::nullopt;
  return out;
}

std::optional<long long> _cm_to_twips(const Json& cm) {
  std::optional<double> v;
  if (cm.is_number()) v = cm.get<double>();
  else if (cm.is_string()) v = text::to_float(cm.get_ref<const std::string&>());
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // 1440 twips make an inch of 2.54 cm, so 2.5 cm is 1417.3 and gives 1417.
  return _safe_round(*v * 1440 / 2.54);
}

std::optional<long long> _safe_trunc(double v) {
  // The bound is one above the limit because the fraction is dropped afterwards: 2147483647.9
  // still fits. The range is symmetric, so -2147483648 gives nullopt.
  if (!std::isfinite(v) || std::fabs(v) >= kIntLimit + 1) return std::nullopt;
  return num::trunc(v);
}

std::optional<long long> _safe_round(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const double r = num::round_half_even(v);
  // Tested after rounding, as rounding can step over the limit: 2147483647.5 becomes 2147483648
  // and is refused.
  if (std::fabs(r) > kIntLimit) return std::nullopt;
  return static_cast<long long>(r);
}

}  // namespace dorvane::docxutils
