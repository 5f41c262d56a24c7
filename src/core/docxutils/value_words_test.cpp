/*
 * Checks the display words for sizes, line spacing, alignment, indents and lengths against literal
 * expected text. The loops print the failing input, so a broken row can be found without a
 * debugger.
 */
#include "core/docxutils/value_words.hpp"

#include <gtest/gtest.h>

namespace dorvane::docxutils {
namespace {

// 26 and 25 half-points have no name and fall back to points, the odd one keeping its half; 0 is
// shown as a size too.
TEST(ValueWords, SizesByTheirChineseNameElsePoints) {
  const std::pair<long long, const char*> cases[] = {
      {24, "小四"}, {32, "三号"}, {21, "五号"}, {44, "二号"}, {26, "13 磅"}, {25, "12.5 磅"}, {0, "0 磅"}};
  for (const auto& [hp, words] : cases) EXPECT_EQ(size_words(hp), words) << hp;
}

// The last row has a rule outside the three known ones, so rule and raw value come out
// unconverted.
TEST(ValueWords, LineSpacingAsWordNamesIt) {
  const std::tuple<const char*, long long, const char*> cases[] = {
      {"auto", 360, "1.5 倍"},     {"auto", 300, "1.25 倍"},    {"auto", 240, "单倍"},
      {"auto", 288, "1.2 倍"},     {"auto", 480, "2 倍"},       {"exact", 400, "固定值 20 磅"},
      {"exact", 410, "固定值 20.5 磅"}, {"atLeast", 240, "最小值 12 磅"}, {"multiple", 7, "multiple 7"}};
  for (const auto& [rule, v, words] : cases) EXPECT_EQ(line_words(rule, v), words) << rule << " " << v;
}

TEST(ValueWords, AlignmentsInWordsFromCodesAndProfileWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"center", "居中"}, {"left", "左对齐"}, {"start", "左对齐"}, {"right", "右对齐"}, {"end", "右对齐"},
      {"both", "两端对齐"}, {"distribute", "分散对齐"}, {"居中", "居中"}, {"两端", "两端对齐"}, {"odd", "odd"}};
  for (const auto& [jc, words] : cases) EXPECT_EQ(align_words(jc), words) << jc;
}

TEST(ValueWords, SpacingIndentsAndLengths) {
  EXPECT_EQ(spacing_words(50, 156), "0.5 行");  // lines win over the twips beside them
  EXPECT_EQ(spacing_words(std::nullopt, 120), "6 磅");
  EXPECT_EQ(spacing_words(std::nullopt, 0), "0");
  // Zero lines count as unset, and the zero twips then give a bare "0" without a unit.
  EXPECT_EQ(spacing_words(0, 0), "0");
  // 420 twips beside 五号 text (210 twips a character) is two characters; beside 小四 1.75.
  EXPECT_EQ(first_line_words(420, 210), "首行缩进 2 字符");
  EXPECT_EQ(first_line_words(420, 240), "首行缩进 1.75 字符");
  EXPECT_EQ(first_line_words(-480, 240), "悬挂缩进 2 字符");
  EXPECT_EQ(first_line_words(0, 240), "无缩进");
  // With the character width unknown (0), the length falls back to points: 420 / 20 = 21.
  EXPECT_EQ(first_line_words(420, 0), "首行缩进 21 磅");
  EXPECT_EQ(cm_words(2.54), "2.54 厘米");
  EXPECT_EQ(cm_words(3.0), "3 厘米");
  // The tiny excess stands for conversion noise and must vanish in the rounding to two decimals.
  EXPECT_EQ(cm_words(1440.0 / 1440 * 2.54 + 1e-9), "2.54 厘米");
  EXPECT_EQ(font_words("宋体;SimSun"), "宋体");
  EXPECT_EQ(font_words("Times New Roman"), "Times New Roman");
}

}  // namespace
}  // namespace dorvane::docxutils
