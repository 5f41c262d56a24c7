/*
 * Pins the findings of the table, font, size and indent checks on both sides of their thresholds.
 * Small builders turn literal lists into the border records and counters the checks take. Most
 * expectations compare whole Issue vectors, so severity and wording must match exactly; the longer
 * font and size lists are matched by a fragment of the message.
 */
#include <gtest/gtest.h>

#include "core/format_checker/checks.hpp"
#include "support/records.hpp"

namespace dorvane::format_checker {
namespace {

docxutils::TableBorders borders(std::initializer_list<std::pair<const char*, const char*>> edges) {
  Json o = Json::object();
  for (auto [k, v] : edges) o[k] = v;
  return testing::table_borders(o);
}

// Spells out the wording of check_three_line a second time, so a change to the message there must
// be made here too. The caller writes the joined numbers and, above eight tables, the suffix with
// the total.
std::string three_line_msg(const std::string& list_part, long long n) {
  return "共 " + std::to_string(n) + " 个表格含左右边线或竖线（非标准三线表特征，表 " + list_part +
         "）；三线表应仅含顶线/底线/栏目线三条横线，无左右边线、无竖线。";
}

TEST(CheckThreeLine, Cases) {
  const docxutils::TableBorders ok = borders({{"top", "single"}, {"bottom", "single"}, {"insideH", "single"}});
  const docxutils::TableBorders side = borders({{"top", "single"}, {"left", "single"}});
  struct Case {
    const char* what;
    std::vector<docxutils::TableBorders> tables;
    std::vector<Issue> want;
  };
  // These sizes surround the limit of eight listed numbers: eight tables give no suffix, nine is
  // the first count that does.
  std::vector<docxutils::TableBorders> ten(10, side), nine(9, side), eight(8, side);
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"standard", {ok, borders({{"top", "single"}})}, {}},
      {"skipped table keeps its number",
       {borders({{"top", "single"}, {"bottom", "single"}}), docxutils::TableBorders(), side},
       {{"中", three_line_msg("3", 1)}}},
      {"insideV alone", {borders({{"insideV", "single"}})}, {{"中", three_line_msg("1", 1)}}},
      {"nil draws nothing",
       {borders({{"top", "single"}, {"left", "nil"}, {"right", "nil"}, {"insideV", "nil"}})},
       {}},
      {"ten", ten, {{"中", three_line_msg("1、2、3、4、5、6、7、8 等 10 个", 10)}}},
      {"nine", nine, {{"中", three_line_msg("1、2、3、4、5、6、7、8 等 9 个", 9)}}},
      {"eight", eight, {{"中", three_line_msg("1、2、3、4、5、6、7、8", 8)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(check_three_line(c.tables), c.want) << c.what;
}

// Adds entries in the order written, which the tied counts in the font and size tests rely on.
Counter counter(std::initializer_list<std::pair<const char*, int>> entries) {
  Counter c;
  for (auto [k, n] : entries) c.add(k, n);
  return c;
}

TEST(CheckFonts, Cases) {
  EXPECT_TRUE(check_fonts(Counter{}).empty());
  EXPECT_TRUE(check_fonts(counter({{"宋体", 9}, {"黑体", 3}})).empty());
  // Three fonts is the smallest number reported; the two in the case above stay silent.
  EXPECT_EQ(check_fonts(counter({{"宋体", 120}, {"黑体", 30}, {"楷体", 4}})),
            (std::vector<Issue>{{"中", "中文字体疑似随意混用：检测到 3 种（宋体(120)、黑体(30)、楷体(4)）。"
                                       "中文正文通常应统一（如正文宋体、英文 Times New Roman），标题可用黑体。"}}));
  // Ties in first-counted order; the seventh counts in N but is not listed.
  auto issues = check_fonts(counter(
      {{"a", 1}, {"b", 2}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}}));
  // Stops the test here if nothing was reported, since the next check reads issues[0].
  ASSERT_EQ(issues.size(), 1u);
  // The closing bracket right after f(1) proves that g was left out, though the total says 7.
  EXPECT_NE(issues[0].msg.find("检测到 7 种（b(2)、a(1)、c(1)、d(1)、e(1)、f(1)）。"), std::string::npos)
      << issues[0].msg;
}

TEST(CheckSizes, Cases) {
  EXPECT_TRUE(check_sizes(counter({{"24", 5}, {"21", 3}, {"30", 1}})).empty());
  // Four sizes is the first count reported. Halves are floored, 15 to 7 and 21 to 10, so 10pt
  // appears twice.
  EXPECT_EQ(check_sizes(counter({{"24", 50}, {"21", 9}, {"20", 9}, {"15", 1}})),
            (std::vector<Issue>{{"低", "字号种类较多（4 种：12pt、10pt、10pt、7pt），正文与标题应明显分层"
                                       "（如正文小四/12pt、一级标题小二/18pt）。"}}));
  // One odd run must not abort the report: the size is shown as it stands.
  auto odd = check_sizes(counter({{"24", 5}, {"21", 4}, {"24.5", 3}, {"abc", 2}, {" 36 ", 1}}));
  ASSERT_EQ(odd.size(), 1u);
  // The spaces around 36 do not stop it being read as a number, giving 18pt, while 24.5 is no
  // integer and stays unconverted.
  EXPECT_NE(odd[0].msg.find("（5 种：12pt、10pt、24.5、abc、18pt）"), std::string::npos) << odd[0].msg;
}

TEST(CheckIndent, Cases) {
  const std::string all5 = "正文段落（共 5 段）均未设置首行缩进，中文正文通常需首行缩进 2 字符。";
  // Four paragraphs are too few to judge, and 9 of 10 is exactly 90 percent, which the strict
  // limit lets pass. With 20 of 20 both conditions hold, and the message for a complete lack wins.
  const std::vector<std::tuple<long long, long long, std::vector<Issue>>> cases = {
      {0, 0, {}},
      {4, 4, {}},
      {5, 5, {{"中", all5}}},
      {10, 9, {}},
      {8, 7, {}},
      {20, 19, {{"中", "绝大多数正文段落（19/20）未设置首行缩进，中文正文通常需首行缩进 2 字符。"}}},
      {20, 20, {{"中", "正文段落（共 20 段）均未设置首行缩进，中文正文通常需首行缩进 2 字符。"}}},
  };
  for (const auto& [t, u, want] : cases) EXPECT_EQ(check_indent(t, u), want) << t << "/" << u;
}

}  // namespace
}  // namespace dorvane::format_checker
