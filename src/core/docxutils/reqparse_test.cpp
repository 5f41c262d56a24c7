/*
 * Pins down, text by text, what the requirement parsers must read and what they must leave alone.
 * The tests are largely tables: a short text is parsed, the result is dumped as JSON and set
 * against a literal that went through the same parse and dump. The element-dict tables share one
 * helper, while page margins, the reference cut, the numerals and the size tables are compared in
 * loops of their own. No state passes from one test to another.
 */
#include "core/docxutils/reqparse.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dorvane::docxutils {
namespace {

// Holds std::string, not const char*, because the overlong-number rows are put together at run
// time.
struct SpecCase {
  std::string text;
  std::string expected;  // JSON, keys in the order the dict must list them
};

// dump() compares key order and int/float kind as well as values.
void expect_specs(const std::vector<SpecCase>& cases) {
  for (const auto& c : cases) {
    // The expected literal may wrap over several lines, since parsing drops its layout. The input
    // text is the failure message and tells the rows of a table apart.
    EXPECT_EQ(parse_comment_spec(c.text).dump(), Json::parse(c.expected).dump()) << c.text;
  }
}

// 居中无缩进 has no comma inside, yet gives both align and the two indent keys. 小三 is 15 points, so sz
// is 30, and "single" comes without a line_val.
TEST(ParseCommentSpec, WorkedExampleGivesExactlyTheseKeysInOrder) {
  expect_specs({{"黑体小三号，加粗，居中无缩进，大纲级别1级，段前24磅，段后18磅，单倍行距。",
                 R"({"zh_font":"黑体","size":"小三","sz":30,"bold":true,"outline_level":1,
                     "align":"center","indent_chars":0,"indent_type":"none","before_pt":24,
                     "after_pt":18,"line_rule":"single"})"}});
}

// Names are tried in table order, not text order: 三号，小二 gives 小二, which stands before 三号 in
// _SIZE_ORDER, and 仿宋体小四号 gives 宋体, which is tried before 仿宋. 宋体 alone, or after the size, is not
// taken as a font, while 宋体小四号 is. A size name beats a point size, as in 五号，12pt.
TEST(ParseCommentSpec, FontsAndSizes) {
  // Point sizes are doubled and an exact half goes to the even number: 10.25 gives 20.5 and so 20,
  // 10.75 gives 21.5 and so 22. Rounding halves upwards would turn the first into 21.
  expect_specs({
      {"中文字体为宋体，西文字体为Times New Roman，小四号，两端对齐，大纲级别正文文本，段前0行，段后0行，固定值20磅。",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,
           "align":"both","before_lines":0,"after_lines":0,"line_rule":"exact","line_val":20})"},
      // Sizes written with an Arabic digit; a number that names no size is stated but unread.
      {"小3号字，黑体", R"({"zh_font":"黑体","size":"小三","sz":30})"},
      {"4号宋体加粗", R"({"zh_font":"宋体","size":"四号","sz":28,"bold":true})"},
      {"用5号字排在页脚居中", R"({"size":"五号","sz":21,"align":"center"})"},
      {"25号字", R"({"unread":{"size":"25号字"}})"},
      {"编号3号位", "{}"},
      {"小五号", R"({"size":"小五","sz":18})"},
      {"三号，小二", R"({"size":"小二","sz":36})"},
      {"仿宋体小四号", R"({"zh_font":"宋体","size":"小四","sz":24})"},
      {"宋体小四号", R"({"zh_font":"宋体","size":"小四","sz":24})"},
      {"小四号宋体", R"({"size":"小四","sz":24})"},
      {"宋体", "{}"},
      {"请用宋体", "{}"},
      {"楷体，加粗", R"({"zh_font":"楷体","bold":true})"},
      {"黑体 12PT", R"({"zh_font":"黑体","size":"12pt","sz":24})"},
      {"西文字体为Times New Roman小四号", R"({"size":"小四","sz":24})"},
      {"西文字体：Arial", R"({"en_font":"Arial"})"},
      {"西文字体是 Times New Roman ；", R"({"en_font":"Times New Roman"})"},
      {"另起一页，Times New Roman，三号，加粗",
       R"({"en_font":"Times New Roman","size":"三号","sz":32,"bold":true,"page_break_before":true})"},
      {"英文摘要内容为Times New Roman，小四号", R"({"en_font":"Times New Roman","size":"小四","sz":24})"},
      {"“Key words:”Times New Roman，小四号", R"({"en_font":"Times New Roman","size":"小四","sz":24})"},
      {"Times New Roman字体", "{}"},
      {"12pt", R"({"size":"12pt","sz":24})"},
      {"10.5pt", R"({"size":"10.5pt","sz":21})"},
      {"10.25 pt", R"({"size":"10.25pt","sz":20})"},
      {"10.75PT", R"({"size":"10.75pt","sz":22})"},
      {"１２pt", R"({"size":"12pt","sz":24})"},
      {"五号，12pt", R"({"size":"五号","sz":21})"},
      {"小七号", "{}"},  // no half-point value of its own, and not read as 七号
      {"小七号，9pt", R"({"size":"9pt","sz":18})"},
  });
}

// Font names run past four ideographs and stop at the size, 号 or 加粗 words.
TEST(ParseCommentSpec, ExplicitChineseFontIsNotCutShort) {
  // 方正小标宋 contains 小, so that character alone must not end a name; a full size name such as 小四
  // does. The row of ten numerals shows the limit of eight ideographs. Where no Chinese name
  // follows 中文字体为, as with Arial or 小四号, the rest of the text is still searched for a known font
  // and a size.
  expect_specs({
      {"中文字体为方正小标宋", R"({"zh_font":"方正小标宋"})"},
      {"中文字体为宋体小四号", R"({"zh_font":"宋体","size":"小四","sz":24})"},
      {"中文字体为宋体字号五号", R"({"zh_font":"宋体","size":"五号","sz":21})"},
      {"中文字体：华文中宋，三号", R"({"zh_font":"华文中宋","size":"三号","sz":32})"},
      {"中文字体是黑体加粗", R"({"zh_font":"黑体","bold":true})"},
      {"中文字体为 楷体", R"({"zh_font":"楷体"})"},
      {"中文字体为方正小标宋简体", R"({"zh_font":"方正小标宋"})"},
      {"中文字体为一二三四五六七八九十", R"({"zh_font":"一二三四五六七八"})"},
      {"中文字体为小四号", R"({"size":"小四","sz":24})"},
      {"中文字体为Arial，黑体三号", R"({"zh_font":"黑体","size":"三号","sz":32})"},
  });
}

// Spacing and line heights written in pt do not measure the font.
TEST(ParseCommentSpec, PointNumberOfSpacingIsNoFontSize) {
  // The exclusion holds for the single number, not for the text: 段前 6pt，正文12pt gives 6 to the
  // spacing and 12 to the font. Before and after accept pt, whereas 固定值 and 最小值 keep their rule
  // with a null line_val.
  expect_specs({
      {"段前6pt", R"({"before_pt":6})"},
      {"段前 6pt，正文12pt", R"({"size":"12pt","sz":24,"before_pt":6})"},
      {"段后\u30006 pt", R"({"after_pt":6})"},
      {"行距 20pt", R"({"unread":{"line":"行距 20pt"}})"},
      {"段前段后均6pt", R"({"before_pt":6,"after_pt":6})"},
      {"最小值 18pt", R"({"line_rule":"atLeast","line_val":null})"},
      {"固定值20pt，宋体", R"({"zh_font":"宋体","line_rule":"exact","line_val":null})"},
  });
}

// Only a 加粗 that is not negated right before it asks for bold.
TEST(ParseCommentSpec, NegatedBoldIsNoBold) {
  // One plain 加粗 is enough, whether a negated one comes before or after it. Where all are negated
  // the key is absent, not false.
  expect_specs({
      {"加粗", R"({"bold":true})"},
      {"不加粗", "{}"},
      {"无需加粗", "{}"},
      {"不要加粗", "{}"},
      {"勿加粗", "{}"},
      {"非加粗", "{}"},
      {"不需要加粗", "{}"},
      {"黑体三号，不加粗", R"({"zh_font":"黑体","size":"三号","sz":32})"},
      {"标题加粗，正文不加粗", R"({"bold":true})"},
      {"不需加粗", "{}"},
      {"不必加粗", "{}"},
      {"正文不加粗，标题需要加粗", R"({"bold":true})"},
  });
}

TEST(ParseCommentSpec, OutlineAlignIndentAndPageBreak) {
  // 正文 as outline level is 0, the same as 0级. Of two alignments in one text, 居中 wins over the
  // later 两端对齐, and a stated 首行缩进2字符 is not undone by a later 无缩进. hanging_chars is a float, hence
  // 2.0, while indent_chars is an integer. 另起一行 starts a line, not a page.
  expect_specs({
      {"大纲级别一级", R"({"outline_level":1})"},
      {"大纲级别 3 级", R"({"outline_level":3})"},
      {"大纲级别0级", R"({"outline_level":0})"},
      {"大纲级别正文", R"({"outline_level":0})"},
      {"大纲级别：1级", "{}"},
      {"居中，两端对齐", R"({"align":"center"})"},
      {"左对齐", R"({"align":"left"})"},
      {"右对齐", R"({"align":"right"})"},
      {"首行缩进2个字符", R"({"indent_chars":2,"indent_type":"first"})"},
      {"首行缩进2.1厘米", R"({"indent_chars":null,"indent_type":"first","unread":{"indent":"首行缩进2.1厘米"}})"},
      {"首行缩进2字符，无缩进", R"({"indent_chars":2,"indent_type":"first"})"},
      {"首行缩进 ２ 字符", R"({"indent_chars":2,"indent_type":"first"})"},
      {"首行无缩进", R"({"indent_chars":0,"indent_type":"none"})"},
      {"悬挂缩进2字符", R"({"hanging_chars":2.0})"},
      {"悬挂缩进 0.74 厘米", R"({"hanging_cm":0.74})"},
      {"另起一页", R"({"page_break_before":true})"},
      {"另起新一页", R"({"page_break_before":true})"},
      {"另起页", R"({"page_break_before":true})"},
      {"新起一页", R"({"page_break_before":true})"},
      {"另起一行", "{}"},
  });
}

TEST(ParseCommentSpec, SpacingAndLineRules) {
  // 段前段后均 sets both sides even after single statements. 空一行 is read as 1 and 空半行 as 0.5, but 段前一行
  // without 空 goes to unread, as does 200行. Points come before lines in the dict, so 段前0行，段后7.5磅
  // lists after_pt first. 1.5倍行距 is 1.5 × 240 = 360 and 双倍行距 480. With 单倍行距 in the text, 固定值20磅
  // has no effect. 固定值 wants whole points: 20.5 leaves line_val null.
  expect_specs({
      {"段前段后均12磅", R"({"before_pt":12,"after_pt":12})"},
      {"段前6磅，段后6磅，段前段后均12磅", R"({"before_pt":12,"after_pt":12})"},
      {"段后6磅，段前段后均12磅", R"({"before_pt":12,"after_pt":12})"},
      {"段前空12磅", R"({"before_pt":12})"},
      {"段前0行，段后7.5磅", R"({"after_pt":7.5,"before_lines":0})"},
      {"段前和段后1.5行", R"({"before_lines":1.5,"after_lines":1.5})"},
      {"段前0和段后0行", R"({"before_lines":0,"after_lines":0})"},
      {"段前0.5行，段后1行", R"({"before_lines":0.5,"after_lines":1})"},
      // A later statement of a side replaces the earlier one, in whichever unit.
      {"段前和段后0行，单倍行距，段前12磅，段后18磅", R"({"before_pt":12,"after_pt":18,"line_rule":"single"})"},
      {"段前段后均12磅，段前1行", R"({"after_pt":12,"before_lines":1})"},
      {"段前一行，段后200行", R"({"unread":{"before":"段前一行","after":"段后200行"}})"},
      // Blank lines on a side are spacing in lines; 「不空行」 states none.
      {"2级标题：4号宋体加粗标题与上文之间空一行，居中。", R"({"zh_font":"宋体","size":"四号","sz":28,"bold":true,"align":"center","before_lines":1})"},
      {"标题与标题之间不空行。标题与上下文字之间空一行，居中。", R"({"align":"center","before_lines":1,"after_lines":1})"},
      {"一级标题文字上下各空一行", R"({"before_lines":1,"after_lines":1})"},
      {"二级标题的上面空一行", R"({"before_lines":1})"},
      {"与下文空两行", R"({"after_lines":2})"},
      {"段前段后各空一行", R"({"before_lines":1,"after_lines":1})"},
      {"段前、段后均空一行", R"({"before_lines":1,"after_lines":1})"},
      {"上下方各空一行", R"({"before_lines":1,"after_lines":1})"},
      {"前后文之间各空一行", R"({"before_lines":1,"after_lines":1})"},
      {"段前空半行，段后空1.5行", R"({"before_lines":0.5,"after_lines":1.5})"},
      {"段前0行，标题与上文之间空1个空白行", R"({"before_lines":1})"},
      {"三级标题上下不空行", "{}"},
      {"与题目之间空1行", "{}"},
      {"每段之间空一行", "{}"},
      {"固定值20.5磅", R"({"line_rule":"exact","line_val":null})"},
      {"最小值18磅", R"({"line_rule":"atLeast","line_val":18})"},
      {"单倍行距，固定值20磅", R"({"line_rule":"single"})"},
      {"1.5倍行距", R"({"line_rule":"auto","line_val":360})"},
      {"多倍行距1.25。", R"({"line_rule":"auto","line_val":300})"},
      {"多倍行距1.25.", R"({"line_rule":"auto","line_val":300})"},
      {"双倍行距", R"({"line_rule":"auto","line_val":480})"},
      {"行距为1.2倍", R"({"unread":{"line":"行距为1.2倍"}})"},
      {"行距固定值1.5.5磅", R"({"line_rule":"exact","line_val":null,"unread":{"line":"行距固定值1.5.5磅"}})"},
  });
}

TEST(ParseCommentSpec, HangingTiers) {
  // hanging_cm is the first value in the text, whereas the tiers are sorted by digits: with 10-99
  // written first it is 0.74, yet the list starts at 0.6. For one digit count the first value
  // stays, so 20—99 with 0.8 does not replace the 0.7 of 10-19. Digits come from the number's
  // value, not its spelling: 01–09 is one digit.
  expect_specs({
      {"编号1-9悬挂缩进0.6厘米编号10-99悬挂缩进0.74厘米编号100以上悬挂缩进0.9厘米",
       R"({"hanging_cm":0.6,"hanging_tiers":[{"digits":1,"cm":0.6},{"digits":2,"cm":0.74},
           {"digits":3,"cm":0.9}]})"},
      {"编号10-99悬挂缩进0.74厘米编号1-9悬挂缩进0.6厘米",
       R"({"hanging_cm":0.74,"hanging_tiers":[{"digits":1,"cm":0.6},{"digits":2,"cm":0.74}]})"},
      {"编号10-19悬挂缩进0.7厘米，编号20—99悬挂缩进0.8厘米",
       R"({"hanging_cm":0.7,"hanging_tiers":[{"digits":2,"cm":0.7}]})"},
      {"编号1~9悬挂缩进0.6厘米，编号10以上悬挂缩进0.8厘米",
       R"({"hanging_cm":0.6,"hanging_tiers":[{"digits":1,"cm":0.6},{"digits":2,"cm":0.8}]})"},
      {"编号10-99悬挂缩进0.7厘米，编号10以上悬挂缩进0.9厘米",
       R"({"hanging_cm":0.7,"hanging_tiers":[{"digits":2,"cm":0.7}]})"},
      {"编号01–09悬挂缩进1厘米", R"({"hanging_cm":1.0,"hanging_tiers":[{"digits":1,"cm":1.0}]})"},
  });
}

// A number that does not read loses its own key only; the rest of the text is still read.
TEST(ParseCommentSpec, MalformedOrOverlongNumbersDropOnlyTheirKey) {
  // Twenty nines, about 1e20, are beyond even an unsigned 64-bit integer.
  const std::string huge = "99999999999999999999";
  // The raw literals are closed and reopened around `huge` to splice it into the expected clause.
  // 400 nines are beyond the range of a double as well. In the last row the range cannot be read,
  // so the tiers go but 0.5 stays as hanging_cm.
  expect_specs({
      {"悬挂缩进..厘米，宋体小四号", R"({"zh_font":"宋体","size":"小四","sz":24})"},
      {"悬挂缩进1.2.3厘米，段前6磅", R"({"before_pt":6})"},
      {"悬挂缩进.字符，居中", R"({"align":"center"})"},
      {"编号1-9悬挂缩进1..2厘米编号10-99悬挂缩进0.74厘米",
       R"({"hanging_tiers":[{"digits":2,"cm":0.74}]})"},
      // The spacing and the indent are stated, so they are named as unread.
      {"段前" + huge + "磅，段后6磅", R"({"after_pt":6,"unread":{"before":"段前)" + huge + R"(磅"}})"},
      {"段前段后均" + huge + "磅", R"({"unread":{"before":"段前段后均)" + huge + R"(磅","after":"段前段后均)" + huge + R"(磅"}})"},
      {"首行缩进" + huge + "字符", R"({"indent_chars":null,"indent_type":"first","unread":{"indent":"首行缩进)" + huge + R"(字符"}})"},
      {"固定值" + huge + "磅", R"({"line_rule":"exact","line_val":null})"},
      {huge + "pt，居中", R"({"align":"center"})"},
      {std::string(400, '9') + "pt", "{}"},
      {"编号" + huge + "-1悬挂缩进0.5厘米", R"({"hanging_cm":0.5})"},
  });
}

TEST(ParseCommentSpec, EmptyText) {
  EXPECT_EQ(parse_comment_spec("").dump(), "{}");
  // Prose without any requirement gives an empty object, just like empty text; it is no error.
  EXPECT_TRUE(parse_comment_spec("请注意格式统一").empty());
}

TEST(ParsePageSpec, MarginsInCentimetres) {
  // Values are floats, so 3cm is 3.0, and keys keep their fixed order even when 右 is written
  // before 上. The dash in 上-3cm is a separator, not a minus sign. 厘米 and cm are read, CM is not.
  // In A45号字 the 5 after A4 keeps it from being a paper name.
  const std::pair<std::string, const char*> cases[] = {
      {"页边距：上—2.8 cm，下—2.5 cm，左3cm，右2.5cm",
       R"({"top_cm":2.8,"bottom_cm":2.5,"left_cm":3.0,"right_cm":2.5})"},
      {"右2cm，上-3cm", R"({"top_cm":3.0,"right_cm":2.0})"},
      {"页眉1.5cm，页脚距1.75cm", R"({"header_cm":1.5,"footer_cm":1.75})"},
      {"页眉边1.5cm", R"({"header_cm":1.5})"},
      {"页眉边距1.5cm", R"({"header_cm":1.5})"},
      {"上2.5厘米，下2.5CM", R"({"top_cm":2.5})"},
      {"左边距2.5厘米、右边距2.5厘米、上边距2.5厘米、下边距2.5厘米，页眉边距1.5厘米，页脚边距1.75厘米",
       R"({"top_cm":2.5,"bottom_cm":2.5,"left_cm":2.5,"right_cm":2.5,"header_cm":1.5,"footer_cm":1.75})"},
      {"上1.2.3cm，下2cm", R"({"bottom_cm":2.0})"},  // a malformed margin loses only its key
      {"左.cm 右3cm", R"({"right_cm":3.0})"},
      {"", "{}"},
      // The paper by its name.
      {"A4纸，左边距2.5厘米", R"({"left_cm":2.5,"paper":"A4"})"},
      {"纸张：B5，上2cm", R"({"top_cm":2.0,"paper":"B5"})"},
      {"采用A4幅面", R"({"paper":"A4"})"},
      {"纸张大小为A4", R"({"paper":"A4"})"},
      {"页码居中，A45号字", "{}"},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(parse_page_spec(t).dump(), Json::parse(want).dump()) << t;
}

TEST(SplitReferenceComment, HeadingAndEntryParts) {
  using P = std::pair<std::optional<std::string>, std::string>;
  // An empty heading and an absent one differ: text that begins with the marker gives "", text
  // without a marker gives nullopt. Blanks and punctuation next to the cut are dropped, and so is
  // the word References before 正文：.
  const std::pair<const char*, P> cases[] = {
      {"黑体小三号，居中。参考文献内容：宋体小四号", {"黑体小三号，居中", "宋体小四号"}},
      {"参考文献内容：宋体", {"", "宋体"}},
      {"标题黑体；条目: 宋体 ", {"标题黑体", "宋体"}},
      {"黑体 ,\tReferences 正文： Times ", {"黑体", "Times"}},
      {"宋体小四号", {std::nullopt, "宋体小四号"}},
      {"", {std::nullopt, ""}},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(split_reference_comment(t), want) << t;
}

TEST(Cn2Int, DigitsAndSmallNumerals) {
  // 十 splits tens from units: 十二 is 10 + 2, 三十 is 3 × 10, 二十三 is 2 × 10 + 3. Two numerals without
  // it, as in 二三, give 0. A caller cannot tell 零, absent and unreadable apart, since all give 0.
  const std::pair<std::optional<std::string_view>, int> cases[] = {
      {"7", 7},     {"五", 5},    {"十", 10},   {"十二", 12}, {"三十", 30}, {"二十三", 23},
      {"九十九", 99}, {"十五", 15}, {"百", 0},    {"零", 0},    {"二三", 0},  {"", 0},
      {"１２", 12}, {"x十", 10},  {"²", 0},     {std::nullopt, 0},
      {"99999999999999999999", 0},  // too long to read
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(cn2int(s), want) << s.value_or("<absent>");
}

TEST(SizeTables, EveryOrderedNameButTheSmallSevenAndEightHasHalfPoints) {
  // Walks the search order, not SIZE_MAP, so a name added to the order without an entry in the map
  // fails here.
  for (auto name : _SIZE_ORDER) {
    const SizeName* e = size_entry(name);
    if (name == "小七" || name == "小八") {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    // Fatal, because the next line reads through e.
    ASSERT_NE(e, nullptr) << name;
    // Ties the two columns together: 10.5 points must stand beside 21 half-points. lround gives an
    // integer, so no floating-point values are compared.
    EXPECT_EQ(e->half_points, std::lround(e->points * 2)) << name;
  }
}

}  // namespace
}  // namespace dorvane::docxutils
