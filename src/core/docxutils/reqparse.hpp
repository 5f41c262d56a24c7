#pragma once
// The Chinese requirement prose of template comments ("黑体小三号，加粗，居中无缩进，大纲级别1级，
// 段前24磅，段后18磅，单倍行距。") read into element dicts, page-margin maps and small numerals.
// Pure functions over read-only tables; any thread.
//
// Element dict: a Json object whose keys, when present, come in the order zh_font, en_font, size,
// sz, bold, outline_level, align, indent_chars, indent_type, hanging_cm, hanging_chars,
// hanging_tiers, before_pt, after_pt, before_lines, after_lines, line_rule, line_val,
// page_break_before, unread. indent_chars and line_val may be null: the text asks for a first-line
// indent or names a line rule without a (readable) number. A number in the text that does not read
// (「上1.2.3cm」, a digit string too long for its unit) leaves its key out; the rest of the text is
// still read.
//
// Spacing is in points (before_pt/after_pt) or in lines (before_lines/after_lines: 0.5 for
// 「段前0.5行」; w:beforeLines/w:afterLines hold hundredths of that), never both for one side.
// Multiples of single spacing (「多倍行距1.25」「1.5倍行距」) are line_rule "auto" with line_val in
// 240ths of a line (300, 360). `unread` maps each dimension the text states but that could not be
// read ("line", "before", "after", "size", "indent") to the clause that states it: no other source
// may stand in for such a dimension.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace dorvane::docxutils {

struct SizeName {
  std::string_view name;
  int half_points;
  double points;
};

// The sixteen Chinese font-size names, largest first.
inline constexpr std::array<SizeName, 16> SIZE_MAP = {{
    {"初号", 84, 42},   {"小初", 72, 36},  {"一号", 52, 26}, {"小一", 48, 24},
    {"二号", 44, 22},   {"小二", 36, 18},  {"三号", 32, 16}, {"小三", 30, 15},
    {"四号", 28, 14},   {"小四", 24, 12},  {"五号", 21, 10.5}, {"小五", 18, 9},
    {"六号", 15, 7.5},  {"小六", 13, 6.5}, {"七号", 11, 5.5}, {"八号", 10, 5},
}};

// The entry of SIZE_MAP with that name, or nullptr.
const SizeName* size_entry(std::string_view name);

// The order in which size names are looked for in a text: the 小 name before the plain one of the
// same number. 小七 and 小八 have no SIZE_MAP entry; a text whose first size name is one of them
// gets no size keys from the names (a point size may still give them).
inline constexpr std::array<std::string_view, 18> _SIZE_ORDER = {
    "小初", "初号", "小一", "一号", "小二", "二号", "小三", "三号", "小四",
    "四号", "小五", "五号", "小六", "六号", "小七", "七号", "小八", "八号"};

// Chinese font names recognised without the words 中文字体, in the order they are tried.
inline constexpr std::array<std::string_view, 10> _KNOWN_ZH_FONTS = {
    "微软雅黑", "方正小标宋", "华文行楷", "华文新魏", "黑体", "宋体", "楷体", "仿宋", "隶书", "幼圆"};

// One requirement text -> element dict (empty when nothing is recognised).
Json parse_comment_spec(std::string_view text);

// A page-margin text -> {top_cm, bottom_cm, left_cm, right_cm, header_cm, footer_cm} (those found,
// floats, in that order), and "paper" ("A4", "B5", …) where the text names the paper's size
// (「A4纸」). Only the unit "cm" is read.
Json parse_page_spec(std::string_view text);

// A reference comment cut at 「参考文献内容：」 (or 「正文：」, 「条目：」 ...): (heading part, entry
// part). No marker: (nullopt, the text). The heading part may be empty.
std::pair<std::optional<std::string>, std::string> split_reference_comment(std::string_view text);

// A small numeral: digits (any script), or 一..十 with 十 forms up to 九十九; anything else 0.
// Absent gives 0; a digit string too long for an int reads as 0.
int cn2int(std::optional<std::string_view> s);

}  // namespace dorvane::docxutils
