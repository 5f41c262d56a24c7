/*
 * Pins down how profile values are read, shown, checked, corrected and filed, using tables of
 * inputs and exact expected results, with no window involved. Most tests parse a small profile
 * from JSON text with J, hand it to a function along with key paths from EDIT_FIELDS, and compare
 * the full text, so wording and order are fixed too. Form rows are addressed by position:
 * inserting or moving an entry in EDIT_FIELDS changes what the numeric indexes here refer to. For
 * confirmation, row and line_row build the entries that _confirm_edit_list turns into edits, and
 * apply_profile_edits is tested separately with edits written by hand.
 */
#include "gui/profile_values.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/text.hpp"

namespace dorvane::gui {
namespace {

// Whether a value is text or a number survives parsing, so "24" and 24 are different inputs; the
// profiles below mix both on purpose.
Json J(const char* text) { return json::loads(text); }

// Blanks around the text and extra characters around a size name are tolerated, but a number must
// stand alone: "12磅" gives nothing. Two inputs guard the search by containment: 小初号 also contains
// 初号 and must still give 36, not 42, and 小七号 contains 七号 yet must give nothing. Zero is parsed
// like other numbers; whether it can be used as a size is decided elsewhere.
TEST(CnSizeToPt, NumbersAndChineseSizeNames) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {" 小四 ", 12},   {"小四号", 12},     {"四号", 14},       {"四号字", 14},     {"字号三号", 16},
      {"小初号", 36},   {"初号", 42},       {"五号", 10.5},     {"七号", 5.5},      {"12", 12},
      {"12.5", 12.5},   {"0", 0},           {"小七", std::nullopt}, {"小七号", std::nullopt},
      {"", std::nullopt}, {"   ", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"12磅", std::nullopt}, {"12pt", std::nullopt}, {"大号", std::nullopt},
  };
  // The brackets make empty and blank inputs visible in a failure message.
  for (const auto& [in, want] : cases) EXPECT_EQ(_cn_size_to_pt(in), want) << "[" << in << "]";
}

TEST(BaseNoExt, DropsOnlyTheLastComponentsExtension) {
  // A dot in a folder name is no extension, hence "D:/a.b/readme" stays whole. In "/x/..docx" only
  // a dot stands before the last dot, so nothing is cut, whereas "a..docx" has a real character in
  // front and loses ".docx".
  const std::pair<const char*, const char*> cases[] = {
      {"D:/论文/张三.docx", "D:/论文/张三"}, {"D:/a.b/readme", "D:/a.b/readme"}, {"a..docx", "a."},
      {".docx", ".docx"},                    {"C:\\学生\\李四.终稿.doc", "C:\\学生\\李四.终稿"},
      {"/x/..docx", "/x/..docx"},           {"plain", "plain"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(_base_no_ext(in), want) << in;
}

// Reading must tell a missing key (nullptr) from a key that holds null (a pointer to a null
// value). Writing is less strict: whatever stands in the way and is not a map gets replaced.
TEST(DeepGetSet, WalksMapsOnlyAndCreatesThemOnTheWay) {
  Json p = J(R"({"levels": {"body": {"sz": "24"}, "list": [1, 2]}, "t": "text", "n": null})");
  ASSERT_NE(_deep_get(p, {"levels", "body", "sz"}), nullptr);
  EXPECT_EQ(*_deep_get(p, {"levels", "body", "sz"}), "24");
  // A list is not walked, even when the step looks like a valid index.
  EXPECT_EQ(_deep_get(p, {"levels", "list", "0"}), nullptr);
  EXPECT_EQ(_deep_get(p, {"t", "x"}), nullptr);
  EXPECT_EQ(_deep_get(p, {"levels", "abstract_title"}), nullptr);
  // The key exists, so its null comes back as a value; callers that treat null as absent must test
  // for it themselves.
  ASSERT_NE(_deep_get(p, {"n"}), nullptr);
  EXPECT_TRUE(_deep_get(p, {"n"})->is_null());

  _deep_set(p, {"levels", "abstract_title", "zh_font"}, "黑体");
  _deep_set(p, {"t", "x"}, 1);  // a text on the way becomes a map
  _deep_set(p, {"n", "a", "b"}, true);
  // Overwriting an existing key leaves its neighbours alone and keeps its place in the map.
  _deep_set(p, {"levels", "body", "sz"}, "21");
  // Comparing the whole document also shows that the untouched list survives and that new keys are
  // appended after the existing ones.
  EXPECT_EQ(json::dumps(p, std::nullopt, false, false), R"({"levels": {"body": {"sz": "21"}, "list": [1, 2], "abstract_title": {"zh_font": "黑体"}}, )"
                            R"("t": {"x": 1}, "n": {"a": {"b": true}}})");
}

TEST(FieldValue, ConvertsByThePathItCameFrom) {
  // The same quantity is stored in several places and units here, so a case shows both which
  // candidate wins and which conversion belongs to its path. The bottom margin, for instance, is
  // 2.5 cm in the page record under `spec` and 1701 twips (3.00 cm) at the root.
  const Json p = J(R"({
    "levels": {"body": {"sz": 21, "size": "五号", "line_val": 0, "indent_chars": ""},
               "1": {"size": "小三"}, "abstract": {"sz": "abc"}, "reference": {"style": "gb7714"}},
    "spec": {"page": {"bottom_cm": 2.5}, "body": {"indent_chars": 2}},
    "page": {"top": "1440", "bottom": "1701", "left": "x"},
    "body": {"line": 360}, "refExample": []})");
  const auto& f = EDIT_FIELDS();
  struct Case {
    std::vector<KeyPath> paths;
    const char* want;
  };
  const Case cases[] = {
      {f[1].candidates, "五号"},                 // sz comes first; 21 half-points are 五号 (10.5 points)
      {f[5].candidates, "小三"},                 // a size name as stored
      {f[11].candidates, "2.54"},                // root twips top
      {f[12].candidates, "2.5"},                 // the commented page record before the root one
      {f[13].candidates, "x"},                   // not a number: as stored
      {f[14].candidates, ""},                    // nothing anywhere
      {f[2].candidates, "0"},                    // zero counts as a value
      {f[3].candidates, "2"},                    // the empty text is passed over
      {{{"body", "line"}}, "18"},                // legacy body line in twentieths
      {f[19].candidates, "abc"},                 // sz that is no number
      {f[15].candidates, R"({"style": "gb7714"})"},
      {{{"refExample"}}, "[]"},                  // an empty list still shows something
  };
  for (const auto& c : cases) EXPECT_EQ(_field_value(p, c.paths), c.want) << c.want;
  // Centimetres worked out from twips have two decimals, so 1701 / 567 gives "3.00", while a
  // stored centimetre value keeps its own form, such as 2.5 above.
  EXPECT_EQ(_field_value(J(R"({"page": {"top": 1701}})"), f[11].candidates), "3.00");
}

TEST(ProfileSummary, TheThreeLinesOfTheExample) {
  // sz 24 is 12 points and so reads 小四, while a `size` that already holds a name passes through. A
  // line value without a rule is stated in points, with no 固定值 in front. The missing English font
  // is spelled out as the default for body text and headings.
  const Json p = J(R"({"spec": {"page": {"top_cm": 2.5, "bottom_cm": 2.5, "left_cm": 3.0, "right_cm": 2.5}},
    "levels": {"body": {"zh_font": "宋体", "sz": 24, "line_val": 20},
               "1": {"zh_font": "黑体", "size": "小三", "align": "center", "bold": true}}})");
  EXPECT_EQ(_profile_summary(p), (std::vector<std::string>{
                                     "· 页边距：上 2.5 下 2.5 左 3.0 右 2.5（厘米）",
                                     "· 正文：字体 宋体，英文 Times New Roman(默认)，字号 小四，行距 20 磅",
                                     "· 一级标题：字体 黑体，英文 Times New Roman(默认)，字号 小三，对齐 居中，加粗",
                                 }));
}

TEST(ProfileSummary, FallbacksAndLegacyRecords) {
  // An empty profile still yields one line, so the summary is never blank.
  EXPECT_EQ(_profile_summary(Json::object()),
            std::vector<std::string>{"（未从模板提取到明确的格式要求，将按通用规范处理。）"});
  // Root twips margins when the commented page record names none; legacy body and headings records; sections
  // given as text are cut to 40 characters, empty ones give no line.
  const std::string fifty(50, 'x');
  const Json p = J((R"({"spec": {"page": {"header_cm": 1.5}, "toc": "   ", "figure": {}},
    "page": {"top": "1701", "bottom": "1701", "left": "1800", "right": "1800"},
    "body": {"font": "仿宋", "size": "24", "firstLineChars": 200, "line": "400"},
    "headings": {"2": {"font": "楷体", "sz": "28", "align": "distribute"}},
    "levels": {"abstract": {"en_font": "Arial"}, "keywords": ")" + fifty + R"("}})").c_str());
  // The abstract names only its English font and gets no default wording; the default appears in
  // the body and heading lines.
  EXPECT_EQ(_profile_summary(p), (std::vector<std::string>{
                                     "· 页边距：上 3.00 下 3.00 左 3.17 右 3.17（厘米）",
                                     "· 正文：字体 仿宋，英文 Times New Roman(默认)，字号 小四，首行缩进 200 字符，行距 20 磅",
                                     "· 二级标题：字体 楷体，英文 Times New Roman(默认)，字号 四号，对齐 distribute",
                                     "· 摘要：英文 Arial",
                                     "· 关键词：" + std::string(40, 'x'),
                                 }));
  // Root margins are stated as figures only when the four sides are there and numeric. One
  // unreadable side, or two missing ones as in the next check, reduces the line to saying that
  // margins were extracted.
  EXPECT_EQ(_profile_summary(J(R"({"page": {"top": "abc", "bottom": "1", "left": "1", "right": "1"}})")),
            std::vector<std::string>{"· 页边距：已提取"});
  EXPECT_EQ(_profile_summary(J(R"({"page": {"top": "1440", "bottom": "1440"}})")),
            std::vector<std::string>{"· 页边距：已提取"});
  // Multiple line spacing is in 240ths of a line: 480 is double spacing, not 480 points.
  EXPECT_EQ(_profile_summary(J(R"({"levels": {"body": {"line_rule": "auto", "line_val": 360}}})")),
            std::vector<std::string>{"· 正文：英文 Times New Roman(默认)，行距 1.5 倍"});
  // An explicit "exact" rule adds 固定值 before the points, and a line value stored as text reads the
  // same as a number.
  EXPECT_EQ(_profile_summary(J(R"({"levels": {"body": {"line_rule": "exact", "line_val": "20"}}})")),
            std::vector<std::string>{"· 正文：英文 Times New Roman(默认)，行距 固定值 20 磅"});
  // A style's size as extracted is half-points, whichever key holds it: a 字号 name, or points
  // where no name is that size; never the raw number.
  EXPECT_EQ(_profile_summary(J(R"({"levels": {"2": {"zh_font": "黑体", "size": "28"}, "3": {"sz": 27}},
                                   "body": {"size": "21", "line_rule": "auto", "line_val": 300}})")),
            (std::vector<std::string>{"· 正文：英文 Times New Roman(默认)，字号 五号，行距 1.25 倍",
                                      "· 二级标题：字体 黑体，英文 Times New Roman(默认)，字号 四号",
                                      "· 三级标题：英文 Times New Roman(默认)，字号 13.5 磅"}));
  // A comment that names two sides: the others show as not given.
  EXPECT_EQ(_profile_summary(J(R"({"spec": {"page": {"top_cm": 3, "bottom_cm": 2.5}}, "page": {"top": "1"}})")),
            std::vector<std::string>{"· 页边距：上 3 下 2.5 左 — 右 —（厘米）"});
}

// Builds an entry the way the form would, with the candidates and kind of the real row, so a test
// also covers the path that a correction is written to. The line types stay empty; line_row fills
// them. An index past the table throws instead of reading beyond it.
ConfirmEntry row(std::size_t i, const std::string& initial, const std::string& current) {
  const EditField& f = EDIT_FIELDS().at(i);
  return {f.candidates, f.kind, initial, current};
}

// Mind the order: LineShown holds type then value, but ConfirmEntry takes both values first and
// both types last.
ConfirmEntry line_row(std::size_t i, const LineShown& initial, const LineShown& current) {
  const EditField& f = EDIT_FIELDS().at(i);
  return {f.candidates, f.kind, initial.value, current.value, initial.type, current.type};
}

TEST(LineSpacing, EachRuleShowsInItsOwnUnit) {
  // With "auto" the value counts 240ths of a line: 300 / 240 = 1.25 and 360 / 240 = 1.5. "single"
  // needs no value and shows as 1. "exact", "atLeast" and a missing rule leave the number in
  // points, and the legacy body line is in twentieths, 400 / 20 = 20. With nothing stored, the
  // type falls back to 固定值 with an empty value.
  const std::vector<std::pair<std::string, LineShown>> cases{
      {R"({"levels": {"body": {"line_rule": "auto", "line_val": 300}}})", {"多倍行距(倍)", "1.25"}},
      {R"({"levels": {"body": {"line_rule": "auto", "line_val": 360}}})", {"多倍行距(倍)", "1.5"}},
      {R"({"levels": {"body": {"line_rule": "single"}}})", {"多倍行距(倍)", "1"}},
      {R"({"levels": {"body": {"line_rule": "exact", "line_val": 20}}})", {"固定值(磅)", "20"}},
      {R"({"levels": {"body": {"line_rule": "atLeast", "line_val": 18.5}}})", {"最小值(磅)", "18.5"}},
      {R"({"levels": {"body": {"line_val": 22}}})", {"固定值(磅)", "22"}},
      {R"({"body": {"line": 400}})", {"固定值(磅)", "20"}},
      {R"({"levels": {}})", {"固定值(磅)", ""}},
  };
  const auto& body = EDIT_FIELDS().at(2);
  // Stops the test at once if index 2 is no longer a line spacing row, since the candidates used
  // below would then mean something else.
  ASSERT_EQ(body.kind, "line");
  for (const auto& [profile, want] : cases) {
    const LineShown got = line_shown(J(profile.c_str()), body.candidates);
    EXPECT_EQ(got.type, want.type) << profile;
    EXPECT_EQ(got.value, want.value) << profile;
  }
}

TEST(LineSpacing, ConfirmingKeepsTheProfilesRuleAndAnEditIsStoredInItsUnit) {
  const LineShown shown{"多倍行距(倍)", "1.25"};
  // Unchanged, or only emptied: no edit at all, so the multiple stays 300 "auto".
  EXPECT_TRUE(_confirm_edit_list({line_row(2, shown, shown)}).empty());
  // A lone blank counts as emptied, so the extracted spacing stays.
  EXPECT_TRUE(_confirm_edit_list({line_row(2, shown, {"多倍行距(倍)", " "})}).empty());
  // 1.5 × 240 = 360. The value and its rule are written as a pair, value first; 360 without "auto"
  // beside it would be read as points.
  EXPECT_EQ(_confirm_edit_list({line_row(2, shown, {"多倍行距(倍)", "1.5"})}),
            (EditList{{{"levels", "body", "line_val"}, "360"}, {{"levels", "body", "line_rule"}, "auto"}}));
  // The type alone changed: the same digits in the new unit.
  EXPECT_EQ(_confirm_edit_list({line_row(20, {"固定值(磅)", "20"}, {"最小值(磅)", "20"})}),
            (EditList{{{"levels", "abstract", "line_val"}, "20.0"}, {{"levels", "abstract", "line_rule"}, "atLeast"}}));
  // A multiple is stored as a whole count, 1.25 × 240 = 300, whereas points become text with a
  // decimal, such as "20.0" above.
  EXPECT_EQ(line_stored("多倍行距(倍)", "1.25")->second, Json(300));
  // A sound number is not enough: a type outside LINE_TYPES has no storage form.
  EXPECT_FALSE(line_stored("单倍行距", "1"));
  EXPECT_FALSE(line_stored("固定值(磅)", "abc"));
}

TEST(LineSpacing, AValueOutsideItsUnitsRangeIsRefusedNamingTheField) {
  struct Case {
    FormNumber v;
    bool refused;
  };
  // The limits themselves are accepted: 6 points, and 0.5 and 3 lines. 900 points exceeds the A4
  // height of 29.7 cm, about 842 points.
  const std::vector<Case> cases{
      {{"正文行距(磅)", "line_points", "1.25"}, true},  {{"正文行距(磅)", "line_points", "5.9"}, true},
      {{"正文行距(磅)", "line_points", "6"}, false},    {{"正文行距(磅)", "line_points", "20"}, false},
      {{"正文行距(磅)", "line_points", "900"}, true},   {{"正文行距(磅)", "line_points", "二十"}, true},
      {{"正文行距(倍)", "line_multiple", "1.25"}, false}, {{"正文行距(倍)", "line_multiple", "0.5"}, false},
      {{"正文行距(倍)", "line_multiple", "3"}, false},  {{"正文行距(倍)", "line_multiple", "0.4"}, true},
      {{"正文行距(倍)", "line_multiple", "20"}, true},
  };
  for (const auto& c : cases) {
    const auto got = absurd_values({c.v});
    // Must be an ASSERT, because the next check reads got[0].
    ASSERT_EQ(got.size(), c.refused ? 1u : 0u) << c.v.text;
    if (c.refused) EXPECT_TRUE(got[0].starts_with("「" + c.v.field + "」")) << got[0];
  }
  // 1.25 is far too small for points but plausible as a multiple, so the message points the user
  // to that line type.
  EXPECT_NE(absurd_values({{"正文行距(磅)", "line_points", "1.25"}})[0].find("「多倍行距(倍)」"), std::string::npos);
}

// A refusal says what the value is: a negative number is negative, a value with its unit reads as
// one ("5 磅"), and the other line type is offered only for a value that type takes (0.5–3 倍).
TEST(LineSpacing, RefusalsCallANegativeNegativeAndSuggestOnlyWhatTheOtherTypeTakes) {
  struct Case {
    FormNumber v;
    std::vector<std::string> says, not_says;
  };
  // The full-width minus in "－5" must be recognised as a sign, not reported as text that is no
  // number. Zero is not negative and is refused for being below 6 points. The hint about multiples
  // follows the limits of that type: 0.5 and 3 receive it, 0.3 and 5 do not.
  const std::vector<Case> cases{
      {{"行距(磅)", "line_points", "-5"}, {"「-5」是负数"}, {"不是数字", "倍行距"}},
      {{"行距(磅)", "line_points", "－5"}, {"是负数"}, {"不是数字"}},
      {{"行距(倍)", "line_multiple", "-1.5"}, {"「-1.5」是负数"}, {"不是数字"}},
      {{"段前", "spacing", "-1"}, {"「-1」是负数", "0 或正数"}, {"不是数字"}},
      {{"上", "margin_v", "-1"}, {"「-1」是负数", "厘米"}, {"不是数字"}},
      {{"正文字号", "size", "-5"}, {"「-5」是负数"}, {"不是字号"}},
      {{"行距(磅)", "line_points", "abc"}, {"「abc」不是数字"}, {"负数"}},
      {{"行距(最小值)", "line_points", "0"}, {"0 磅低于 6 磅"}, {"倍行距"}},
      {{"行距(磅)", "line_points", "0.3"}, {"0.3 磅低于 6 磅"}, {"倍行距"}},
      {{"行距(磅)", "line_points", "0.5"}, {"如要 0.5 倍行距"}, {}},
      {{"行距(磅)", "line_points", "3"}, {"如要 3 倍行距"}, {}},
      {{"行距(磅)", "line_points", "5"}, {"5 磅低于 6 磅"}, {"倍行距"}},
      {{"行距(倍)", "line_multiple", "4"}, {"填写的 4 倍超出"}, {}},
  };
  for (const Case& c : cases) {
    const auto got = absurd_values({c.v});
    // One bad value gives one message, so a negative height is not reported a second time as below
    // 6 points.
    ASSERT_EQ(got.size(), 1u) << c.v.text;
    EXPECT_TRUE(got[0].starts_with("「" + c.v.field + "」")) << got[0];
    for (const std::string& w : c.says) EXPECT_TRUE(text::contains(got[0], w)) << c.v.text << ": " << got[0];
    for (const std::string& w : c.not_says) EXPECT_FALSE(text::contains(got[0], w)) << c.v.text << ": " << got[0];
  }
}

TEST(ProfileSummary, FontsByTheirFirstNameAndSizesByTheirChineseName) {
  // A font list is cut at its first separator, be it a comma, a semicolon or a full-width
  // semicolon. In ";Odd" nothing stands before the separator, so the text is kept whole. sz 32 is
  // 16 points, 三号; sz 26 is 13 points, which has no name and is stated in 磅.
  const Json p = J(R"({"levels": {"body": {"zh_font": "宋体;SimSun", "en_font": "Times New Roman, serif", "sz": 21},
    "1": {"zh_font": "黑体；SimHei", "sz": 32}, "2": {"font": ";Odd", "sz": 26}}})");
  EXPECT_EQ(_profile_summary(p), (std::vector<std::string>{
                                     "· 正文：字体 宋体，英文 Times New Roman，字号 五号",
                                     "· 一级标题：字体 黑体，英文 Times New Roman(默认)，字号 三号",
                                     "· 二级标题：字体 ;Odd，英文 Times New Roman(默认)，字号 13 磅",
                                 }));
  // The form row must show the same font and size as the summary line, so both shorten the name
  // and convert the size alike.
  EXPECT_EQ(_field_value(p, EDIT_FIELDS()[4].candidates), "黑体");
  EXPECT_EQ(_field_value(p, EDIT_FIELDS()[5].candidates), "三号");
}

// The key's ending decides the kind, whatever prefix the manual form puts before it. "resize"
// shows that the ending must be a whole word of the key, not just its last letters. Line values
// come out as "spacing" here; the two line kinds depend on the line type, which a key does not
// carry.
TEST(AbsurdValues, KindsOfProfileAndFormKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"sz", "size"},           {"1_size", "size"},        {"abs_t_size", "size"},   {"top_cm", "margin_v"},
      {"page_bottom", "margin_v"}, {"right_cm", "margin_h"}, {"page_left", "margin_h"}, {"line_val", "spacing"},
      {"body_line_val", "spacing"}, {"2_before", "spacing"}, {"3_after", "spacing"},  {"zh_font", ""},
      {"indent_chars", ""},     {"body_indent", ""},       {"ref_i_hanging_1", ""},  {"resize", ""},
  };
  for (const auto& [key, kind] : cases) EXPECT_EQ(number_kind(key), kind) << key;
}

TEST(AbsurdValues, EachRefusalNamesItsField) {
  struct Case {
    std::vector<FormNumber> values;
    std::vector<std::string> want;  // the field names each message must start with
  };
  // Paired margins are judged together. 7.4 + 7.4 = 14.8 cm leaves 14.9 of 29.7, just over half
  // (14.85); 7.5 + 7.4 leaves 14.8 and is refused in one message naming both sides. An infinite
  // margin is refused under its own name without a pair message, while 1e6 is finite and fails as
  // part of its pair. For spacing, 841 points still fits the page height of about 842.
  const std::vector<Case> cases = {
      {{{"正文字号", "size", "小四"}, {"一级标题字号", "size", "72"}, {"二级标题字号", "size", "5"}}, {}},
      {{{"正文字号", "size", "4.5"}}, {"「正文字号」"}},
      {{{"正文字号", "size", "73"}}, {"「正文字号」"}},
      {{{"正文字号", "size", "大号"}}, {"「正文字号」"}},
      {{{"正文字号", "size", ""}, {"行距", "spacing", ""}}, {}},
      {{{"正文行距(磅)", "spacing", "20"}, {"段前", "spacing", "841"}}, {}},
      {{{"正文行距(磅)", "spacing", "900"}}, {"「正文行距(磅)」"}},
      {{{"正文行距(磅)", "spacing", "-1"}}, {"「正文行距(磅)」"}},
      // A top margin of 25 instead of 2.5: with the general 2.5 below, 27.5 of 29.7 cm.
      {{{"上", "margin_v", "25"}, {"下", "margin_v", ""}, {"左", "margin_h", "3"}, {"右", "margin_h", "2.5"}},
       {"「上」与「下」"}},
      {{{"上", "margin_v", "7.4"}, {"下", "margin_v", "7.4"}}, {}},
      {{{"上", "margin_v", "7.5"}, {"下", "margin_v", "7.4"}}, {"「上」与「下」"}},
      {{{"左", "margin_h", "1e6"}, {"右", "margin_h", "1"}}, {"「左」与「右」"}},
      {{{"左", "margin_h", "inf"}, {"右", "margin_h", "1"}}, {"「左」"}},
  };
  for (const auto& c : cases) {
    const auto got = absurd_values(c.values);
    // Stops before the loop indexes want by the position in got; the text printed is the first
    // message, or the first input when nothing was refused.
    ASSERT_EQ(got.size(), c.want.size()) << (got.empty() ? c.values.front().text : got.front());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].starts_with(c.want[i])) << got[i];
  }
  // Without a partner in the list, the message names the one field only. The missing side still
  // counts as 2.5 cm: 29.7 − 25 − 2.5 leaves 2.2 cm.
  EXPECT_EQ(absurd_values({{"上", "margin_v", "25"}}).front(),
            "「上」为 25 厘米，A4 纸高 29.7 厘米，留给正文的不到一半。请检查是否多打了一位（如把 2.5 写成 25）。");
}

TEST(ConfirmEditList, RowsGiveCorrectionsInTableOrder) {
  const std::vector<ConfirmEntry> entries{
      row(0, "宋体", "宋体"),            // unchanged
      row(1, "五号", " 小四 "),          // a size shown from `size` is written to `sz`
      line_row(2, {"固定值(磅)", ""}, {"固定值(磅)", "20"}),  // line value and its rule
      row(3, "2", "2.5"),                // indent and its type
      row(4, "黑体", ""),                // emptied: keeps the extracted value
      row(5, "", "10.5"),                // 21 half-points
      row(6, "居中", "两端对齐"),
      row(7, "", "  方正小标宋 "),       // typed text kept, trimmed
      row(8, "", "10.25"),               // 20.5 half-points round to the even 20
      row(10, "", "11.25"),              // 22.5 → 22
      row(11, "3.00", "2.5"),
      row(12, "", "2,5"),                // decimal comma: no number
      row(15, "已提取", "别的"),          // reference row never edits
      row(16, "", "黑体"),
      row(17, "", "abc"),                // no size
      line_row(20, {"最小值(磅)", ""}, {"最小值(磅)", "18"}),
  };
  // Sizes become half-points: 小四 is 12 points, so 24, and 10.5 gives 21. Numeric rows such as the
  // margin keep the typed text. A companion key follows directly after its value: line_rule after
  // line_val, indent_type after indent_chars.
  const EditList want{
      {{"levels", "body", "sz"}, "24"},
      {{"levels", "body", "line_val"}, "20.0"},
      {{"levels", "body", "line_rule"}, "exact"},
      {{"levels", "body", "indent_chars"}, "2.5"},
      {{"levels", "body", "indent_type"}, "first"},
      {{"levels", "1", "sz"}, "21"},
      {{"levels", "1", "align"}, "both"},
      {{"levels", "2", "zh_font"}, "方正小标宋"},
      {{"levels", "2", "sz"}, "20"},
      {{"levels", "3", "sz"}, "22"},
      {{"spec", "page", "top_cm"}, "2.5"},
      {{"levels", "abstract_title", "zh_font"}, "黑体"},
      {{"levels", "abstract", "line_val"}, "18.0"},
      {{"levels", "abstract", "line_rule"}, "atLeast"},
  };
  EXPECT_EQ(_confirm_edit_list(entries), want);
  EXPECT_TRUE(_confirm_edit_list({}).empty());
}

TEST(ConfirmEditList, NumbersThatWouldCorruptTheFixedCopyAreDropped) {
  // "1e999" is well formed but too large for a double, so it has to be dropped like "inf".
  for (const char* bad : {"inf", "-inf", "nan", "-1", "-0.5", "1e999"}) {
    EXPECT_TRUE(_confirm_edit_list({row(11, "", bad), row(2, "", bad), row(3, "", bad)}).empty()) << bad;
  }
  // 0.2 points is above zero yet comes to 0.4 half-points, which rounds to 0 and so gives no size;
  // 2000 is over the limit of 1638 points.
  for (const char* bad : {"0", "-3", "0.2", "2000", "nan", "inf"}) {
    EXPECT_TRUE(_confirm_edit_list({row(1, "", bad)}).empty()) << bad;
  }
  // Zero is a valid length, unlike a size, and is passed on as typed.
  EXPECT_EQ(_confirm_edit_list({row(11, "", "0")}), (EditList{{{"spec", "page", "top_cm"}, "0"}}));
  // Full-width digits are read as a number: １２ is 12 points, stored as 24 half-points.
  EXPECT_EQ(_confirm_edit_list({row(1, "", "１２")}), (EditList{{{"levels", "body", "sz"}, "24"}}));
}

TEST(ApplyProfileEdits, MarginsGetTheirTwipsCopyAndMissingMapsAreMade) {
  // The null under `spec` must be replaced by a map before a margin can be written there, while
  // the root page record has to keep its own 1440.
  Json p = J(R"({"spec": {"page": null}, "page": {"top": "1440"}, "levels": {}})");
  apply_profile_edits(p, {{{"spec", "page", "top_cm"}, "2.5"},
                          {{"spec", "page", "left_cm"}, "3"},
                          {{"levels", "abstract_title", "zh_font"}, "黑体"},
                          {{"levels", "body", "sz"}, "24"}});
  // The twips copy is cut to a whole number: 2.5 × 567 = 1417.5 gives "1417", and 3 × 567 gives
  // "1701". It is written as text right after its centimetre key. Keys that are not margins, such
  // as sz, get no copy.
  EXPECT_EQ(json::dumps(p, std::nullopt, false, false), R"({"spec": {"page": {"top_cm": "2.5", "top": "1417", "left_cm": "3", "left": "1701"}}, )"
                            R"("page": {"top": "1440"}, "levels": {"abstract_title": {"zh_font": "黑体"}, )"
                            R"("body": {"sz": "24"}}})");
}

TEST(ProfileFileNames, OneFilePerPathAsChosen) {
  // The digest of "abc" is a standard SHA-1 test value, so a failure here lies in the hashing and
  // not in how the path is handled.
  EXPECT_EQ(sha1_prefix10("abc"), "a9993e3647");
  const auto a = template_profile_file("/tmp/学校 模板.docx");
  // The digest covers the UTF-8 bytes of the path, so the expected name holds only while this
  // source is compiled with UTF-8 string literals.
  EXPECT_EQ(a, files::temp_root() / "zuk_profile_d2b436e784.json");
  EXPECT_EQ(template_profile_file("/tmp/学校 模板.docx"), a);
  // The path text is hashed without normalising: a change of case or a doubled slash leads to a
  // different profile file, even where the system would open the same document.
  EXPECT_NE(template_profile_file("/TMP/学校 模板.docx"), a);
  EXPECT_NE(template_profile_file("/tmp//学校 模板.docx"), a);
}

}  // namespace
}  // namespace dorvane::gui
