/*
 * Turns stored measures and codes into Chinese display text. Numbers that may have a fraction go
 * through plain(), which rounds them and drops trailing zeros, and the unit word is added after
 * it. Twips are divided by 20 to give points. The code tables are scanned in order and hand back
 * the input when nothing matches, so an unknown code still shows.
 */
#include "core/docxutils/value_words.hpp"

#include <cmath>

#include "base/num.hpp"
#include "base/text.hpp"
#include "core/docxutils/reqparse.hpp"

namespace dorvane::docxutils {

namespace {

// A number without a trailing 「.0」, rounded to `decimals`: 1.25, 2, 10.5.
std::string plain(double v, int decimals = 2) {
  // Rounding can leave a negative zero, as -0.001 does at two decimals; swapping in 0.0 keeps it
  // from printing as "-0".
  const double r = num::round_half_even(v, decimals);
  return num::fmt_g(r == 0 ? 0.0 : r, 12);
}

}  // namespace

std::string size_words(long long half_points) {
  for (const SizeName& s : SIZE_MAP)
    if (s.half_points == half_points) return std::string(s.name);
  // The cast comes before the division so that odd sizes keep their half: 25 gives 12.5, not 12.
  return points_words(static_cast<double>(half_points) / 2);
}

std::string line_words(std::string_view rule, long long value, int decimals) {
  if (rule == "auto" || rule.empty()) {
    // w:line counts 240ths of a line under "auto", so 240 is one line and has its own word, while
    // 300 gives 「1.25 倍」.
    if (value == 240) return "单倍";
    return plain(static_cast<double>(value) / 240, decimals) + " 倍";
  }
  if (rule == "exact") return "固定值 " + points_words(static_cast<double>(value) / 20);
  if (rule == "atLeast") return "最小值 " + points_words(static_cast<double>(value) / 20);
  return std::string(rule) + " " + std::to_string(value);
}

std::string align_words(std::string_view jc) {
  static const std::pair<std::string_view, std::string_view> kWords[] = {
      {"center", "居中"},   {"left", "左对齐"},     {"start", "左对齐"}, {"right", "右对齐"},
      {"end", "右对齐"},    {"both", "两端对齐"},   {"distribute", "分散对齐"},
      {"居中", "居中"},     {"左", "左对齐"},       {"右", "右对齐"},    {"两端", "两端对齐"},
      {"justify", "两端对齐"}};
  for (const auto& [code, words] : kWords)
    if (jc == code) return std::string(words);
  return std::string(jc);
}

std::string spacing_words(std::optional<long long> lines_hundredths, long long twips) {
  // A line count of 0 is treated like a missing one and falls through to the twips.
  if (lines_hundredths && *lines_hundredths != 0) return plain(static_cast<double>(*lines_hundredths) / 100) + " 行";
  if (twips == 0) return "0";
  return points_words(static_cast<double>(twips) / 20);
}

std::string chars_words(long long twips, long long char_twips) {
  if (twips == 0) return "0";
  // The check on char_twips also guards the division. 420 twips at 240 a character gives 1.75.
  if (char_twips > 0) return plain(static_cast<double>(twips) / static_cast<double>(char_twips)) + " 字符";
  return points_words(static_cast<double>(twips) / 20);
}

std::string first_line_words(long long first_twips, long long char_twips) {
  if (first_twips == 0) return "无缩进";
  // The sign is moved into the words, so -480 at 240 a character reads as hanging by 2, not -2.
  if (first_twips < 0) return "悬挂缩进 " + chars_words(-first_twips, char_twips);
  return "首行缩进 " + chars_words(first_twips, char_twips);
}

std::string margin_side_words(std::string_view side) {
  static const std::pair<std::string_view, std::string_view> names[] = {
      {"top", "上"},       {"bottom", "下"},     {"left", "左"},         {"right", "右"},
      {"header", "页眉"}, {"footer", "页脚"}, {"gutter", "装订线"}};
  for (const auto& [code, name] : names)
    if (side == code) return std::string(name);
  return std::string(side);
}

std::string points_words(double points) { return plain(points) + " 磅"; }

std::string cm_words(double cm, int decimals) { return plain(cm, decimals) + " 厘米"; }

std::string font_words(std::string_view fonts) {
  const size_t cut = fonts.find(';');
  return text::strip(std::string(cut == std::string_view::npos ? fonts : fonts.substr(0, cut)));
}

}  // namespace dorvane::docxutils
