// The thesis against a profile as the text really shows: inherited values, headings by outline
// level, lines that are not body prose.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.hpp"
#include "core/format_checker/diagnose.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_checker {
namespace {

using testing::para;

const char* const kTheme =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements><a:fontScheme>)"
    R"(<a:majorFont><a:latin typeface="Cambria"/><a:ea typeface=""/></a:majorFont>)"
    R"(<a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:font script="Hans" typeface="楷体"/></a:minorFont>)"
    R"(</a:fontScheme></a:themeElements></a:theme>)";

const char* const kStyles =
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:eastAsiaTheme="minorEastAsia"/><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="chap"><w:name w:val="论文章标题"/><w:basedOn w:val="a"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";

std::vector<std::string> messages(const std::filesystem::path& doc, const Json& profile) {
  std::vector<std::string> out;
  for (const Issue& i : _diagnose(doc, profile).all) out.push_back(i.msg);
  return out;
}

bool any_starts(const std::vector<std::string>& v, const std::string& head) {
  return std::any_of(v.begin(), v.end(), [&](const std::string& m) { return m.rfind(head, 0) == 0; });
}
bool any_mentions(const std::vector<std::string>& v, const std::string& what) {
  return std::any_of(v.begin(), v.end(), [&](const std::string& m) { return m.find(what) != std::string::npos; });
}

const Json kProfile = Json::parse(R"({"levels": {"1": {"sz": 32},
    "body": {"zh_font": "宋体", "sz": 24, "indent_chars": 2, "indent_type": "first"},
    "keywords": {"zh_font": "黑体"}}})");

TEST(EffectiveChecks, InheritedFormattingIsCompared) {
  const std::string body_text = "本章介绍课题的研究背景和意义，以及国内外研究现状，内容足够长。";
  auto doc = testing::DocxBuilder()
                 .body(para("第一章 绪论") + para(body_text, "", R"(<w:ind w:firstLineChars="200"/>)"))
                 .styles(kStyles)
                 .member("word/theme/theme1.xml", kTheme)
                 .write(testing::scratch_dir("eff_inherit") / "t.docx");
  const auto m = messages(doc, kProfile);
  // 五号 from the document defaults, 楷体 from the theme: both are real deviations.
  EXPECT_TRUE(any_starts(m, "正文字号应为")) << ::testing::PrintToString(m);
  EXPECT_TRUE(any_starts(m, "正文中文字体应为 宋体")) << ::testing::PrintToString(m);

  // The same text with the required values written on the run: nothing to report; 宋体 is named
  // by its alternate.
  auto ok = testing::DocxBuilder()
                .body(para("第一章 绪论", "", "", R"(<w:sz w:val="32"/>)") +
                      para(body_text, "", R"(<w:ind w:firstLineChars="200"/>)",
                           R"(<w:rFonts w:eastAsia="SimSun;宋体"/><w:sz w:val="24"/>)"))
                .styles(kStyles)
                .member("word/theme/theme1.xml", kTheme)
                .write(testing::scratch_dir("eff_inherit_ok") / "t.docx");
  const auto n = messages(ok, kProfile);
  EXPECT_FALSE(any_starts(n, "正文")) << ::testing::PrintToString(n);
  EXPECT_FALSE(any_starts(n, "一级标题")) << ::testing::PrintToString(n);
}

TEST(EffectiveChecks, HeadingsByOutlineLevelAndLinesThatAreNotProse) {
  const std::string ind = R"(<w:ind w:firstLineChars="200"/>)";
  const std::string ok_run = R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/>)";
  auto doc = testing::DocxBuilder()
                 .body(para("绪  论", "chap") + para("本章介绍课题的研究背景和意义，内容足够长足够长。", "", ind, ok_run) +
                       para("1. 轻量级", "", ind, ok_run) + para("2. 内存数据库", "", ind, ok_run) +
                       para("关键词：格式；论文", "", "", ok_run) + para("public Result login(User u) {", "", "", ok_run) +
                       para("（2.1）", "", R"(<w:jc w:val="right"/>)", ok_run) + para("作者签名：", "", "", ok_run))
                 .styles(kStyles)
                 .member("word/theme/theme1.xml", kTheme)
                 .write(testing::scratch_dir("eff_outline") / "t.docx");
  const auto m = messages(doc, kProfile);
  // The styled chapter is a level-1 heading (21 half-points where 32 is wanted); the list items
  // are neither chapters nor deviations.
  EXPECT_TRUE(any_starts(m, "一级标题字号应为")) << ::testing::PrintToString(m);
  EXPECT_FALSE(any_mentions(m, "轻量级")) << ::testing::PrintToString(m);
  // The keyword line is judged by the keywords requirement, code, equation number and signature
  // lines by none.
  EXPECT_TRUE(any_starts(m, "关键词行中文字体应为 黑体")) << ::testing::PrintToString(m);
  EXPECT_FALSE(any_starts(m, "正文")) << ::testing::PrintToString(m);
}

// Entries are checked for the hanging indent the fixer writes; notes among them are no entries,
// and a lead-in line that starts with the heading's word does not end the list, nor is it an entry.
TEST(EffectiveChecks, ReferenceEntriesHangingIndent) {
  const Json profile = Json::parse(R"({"levels": {"reference": {"sz": 21, "indent_type": "hanging", "hanging_chars": 2}}})");
  const std::string sz = R"(<w:sz w:val="21"/>)";
  auto doc = testing::DocxBuilder()
                 .body(para("第一章 绪论", "chap") + para("正文。") + para("参考文献") + para("（10 ~ 20篇）", "", "", sz) +
                       para("[1] 张三. 论文题目[J]. 期刊, 2020.", "", R"(<w:ind w:left="382" w:hanging="382" w:hangingChars="200"/>)", sz) +
                       para("参考文献著录项目：", "", "", sz) +
                       para("[2] 李四. 书名[M]. 北京: 出版社, 2019.", "", R"(<w:ind w:left="477" w:hanging="478" w:hangingChars="250"/>)", sz) +
                       para("致谢") + para("感谢导师。"))
                 .styles(kStyles)
                 .write(testing::scratch_dir("eff_ref_hanging") / "t.docx");
  const auto m = messages(doc, profile);
  std::vector<std::string> hanging;
  for (const std::string& x : m)
    if (x.rfind("参考文献条目悬挂缩进应为 2 字符（模板）", 0) == 0) hanging.push_back(x);
  ASSERT_EQ(hanging.size(), 1u) << ::testing::PrintToString(m);
  EXPECT_TRUE(text::contains(hanging[0], "[2] 李四")) << hanging[0];
  EXPECT_FALSE(text::contains(hanging[0], "参考文献著录项目")) << hanging[0];
  EXPECT_FALSE(text::contains(hanging[0], "10 ~ 20")) << hanging[0];
}

// A list Word numbers is held to the tier of the number it shows, as a typed one: entry [10] of
// indents all written for one digit is told the two-digit tier's.
TEST(EffectiveChecks, WordNumberedEntriesAreHeldToTheTierOfTheirShownNumber) {
  const Json profile = Json::parse(
      R"({"levels": {"reference": {"hanging_tiers": [{"digits": 1, "cm": 0.6}, {"digits": 2, "cm": 0.74}]}}})");
  const std::string num = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr><w:ind w:left="340" w:hanging="340"/>)";
  std::string body = para("第一章 绪论", "chap") + para("正文。") + para("参考文献");
  for (int i = 1; i <= 10; ++i) body += para("作者" + std::to_string(i) + ". 论文题目[J]. 期刊, 2020.", "", num);
  auto doc = testing::DocxBuilder()
                 .body(body + para("致谢") + para("感谢导师。"))
                 .styles(kStyles)
                 .numbering(R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/>)"
                            R"(<w:numFmt w:val="decimal"/><w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum>)"
                            R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)")
                 .write(testing::scratch_dir("eff_ref_word_tiers") / "t.docx");
  const auto m = messages(doc, profile);
  std::vector<std::string> hanging;
  for (const std::string& x : m)
    if (x.rfind("参考文献条目悬挂缩进应为", 0) == 0) hanging.push_back(x);
  ASSERT_EQ(hanging.size(), 1u) << ::testing::PrintToString(m);
  EXPECT_TRUE(text::starts_with(hanging[0], "参考文献条目悬挂缩进应为 0.74 厘米（模板）")) << hanging[0];
  EXPECT_TRUE(text::contains(hanging[0], "作者10")) << hanging[0];
}

// A hanging indent the template gives in twips is asked in centimetres as a ruler shows them.
TEST(EffectiveChecks, HangingIndentInCentimetresIsShownRounded) {
  const Json profile =
      Json::parse(R"({"levels": {"reference": {"indent_type": "hanging", "hanging_cm": 0.8818342151675485}}})");
  auto doc = testing::DocxBuilder()
                 .body(para("第一章 绪论", "chap") + para("正文。") + para("参考文献") + para("[1] 张三. 论文题目[J]. 期刊, 2020."))
                 .styles(kStyles)
                 .write(testing::scratch_dir("eff_ref_cm") / "t.docx");
  const auto m = messages(doc, profile);
  EXPECT_TRUE(any_starts(m, "参考文献条目悬挂缩进应为 0.88 厘米（模板）")) << ::testing::PrintToString(m);
}

// A cover title in a heading style opens no chapter: the body starts after the front matter, as
// the fixer's regions have it, so the cover's lines get no body findings.
TEST(EffectiveChecks, BodyStartsAfterTheFrontMatter) {
  const std::string ind = R"(<w:ind w:firstLineChars="200"/>)";
  const std::string ok_run = R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/>)";
  auto doc = testing::DocxBuilder()
                 .body(para("博士研究生学位论文", "chap") + para("学术学位 专业学位") + para("摘  要") +
                       para("本文研究论文格式的自动检查，内容足够长足够长。", "", ind, ok_run) + para("第一章 绪论", "chap") +
                       para("本章介绍课题的研究背景和意义，内容足够长足够长。", "", ind, R"(<w:rFonts w:eastAsia="宋体"/>)"))
                 .styles(kStyles)
                 .member("word/theme/theme1.xml", kTheme)
                 .write(testing::scratch_dir("eff_front") / "t.docx");
  const auto m = messages(doc, kProfile);
  EXPECT_TRUE(any_mentions(m, "本章介绍课题")) << ::testing::PrintToString(m);
  EXPECT_FALSE(any_mentions(m, "学术学位")) << ::testing::PrintToString(m);
}

}  // namespace
}  // namespace dorvane::format_checker

namespace dorvane::format_checker {
namespace {

// Without margins in the comments, the template's section margins are the requirement.
TEST(EffectiveChecks, MarginsFromTheTemplateSections) {
  const std::string sect = R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
                           R"(<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";
  auto doc = testing::DocxBuilder().body(testing::para("第一章 绪论")).sect_pr(sect).write(testing::scratch_dir("eff_margins") / "t.docx");
  Json profile = Json::parse(R"({"page": {"top": "1418", "bottom": "1418", "left": "1701", "right": "1134"},
                                 "spec": {"page": null}})");
  const auto m = messages(doc, profile);
  EXPECT_TRUE(any_starts(m, "页边距左边应为 3.0cm（模板页面设置）")) << ::testing::PrintToString(m);
  EXPECT_TRUE(any_starts(m, "页边距右边应为 2.0cm（模板页面设置）")) << ::testing::PrintToString(m);
  // Equal to the template's twips: nothing to report.
  profile["page"] = Json::parse(R"({"top": "1440", "bottom": "1440", "left": "1800", "right": "1800"})");
  EXPECT_FALSE(any_starts(messages(doc, profile), "页边距")) << ::testing::PrintToString(messages(doc, profile));
}

// A line height stated as a bare number is the exact height the fix writes, and the check judges
// it so.
TEST(EffectiveChecks, ABareLineHeightIsExact) {
  const Json profile = Json::parse(R"({"levels": {"body": {"line_val": 22}}})");
  const std::string text = "本章介绍课题的研究背景和意义，以及国内外研究现状，内容足够长。";
  struct Case {
    const char* spacing;
    bool finding;
  };
  for (const Case& c : {Case{R"(<w:spacing w:line="440" w:lineRule="exact"/>)", false},
                        Case{R"(<w:spacing w:line="360" w:lineRule="auto"/>)", true}, Case{"", true}}) {
    auto doc = testing::DocxBuilder()
                   .body(para("第一章 绪论") + para(text, "", c.spacing))
                   .styles(kStyles)
                   .write(testing::scratch_dir("eff_bare_line") / "t.docx");
    const auto m = messages(doc, profile);
    EXPECT_EQ(any_starts(m, "正文行距应为 固定值 22 磅（模板）"), c.finding) << c.spacing << ::testing::PrintToString(m);
  }
}

// Spacing in lines and multiples of single spacing, as the comments state them: w:beforeLines is
// compared where the paragraph has it, twips in the grid's line otherwise, and the 1.25 rule
// against the paragraph's own line.
TEST(EffectiveChecks, LineSpacingInLinesAndMultiples) {
  const Json profile = Json::parse(R"({"levels": {"body": {"before_lines": 0.5, "after_lines": 0,
      "line_rule": "auto", "line_val": 300}}})");
  const std::string text = "本章介绍课题的研究背景和意义，以及国内外研究现状，内容足够长。";
  auto check = [&](const std::string& spacing) {
    auto doc = testing::DocxBuilder()
                   .body(para("第一章 绪论") + para(text, "", spacing))
                   .styles(kStyles)
                   .write(testing::scratch_dir("eff_lines") / "t.docx");
    return messages(doc, profile);
  };
  const auto good = check(R"(<w:spacing w:beforeLines="50" w:before="156" w:after="0" w:line="300" w:lineRule="auto"/>)");
  EXPECT_FALSE(any_mentions(good, "段前")) << ::testing::PrintToString(good);
  EXPECT_FALSE(any_mentions(good, "段后")) << ::testing::PrintToString(good);
  EXPECT_FALSE(any_mentions(good, "行距")) << ::testing::PrintToString(good);
  const auto bad = check(R"(<w:spacing w:beforeLines="100" w:after="240" w:line="400" w:lineRule="exact"/>)");
  EXPECT_TRUE(any_starts(bad, "正文段前应为 0.5 行（模板）")) << ::testing::PrintToString(bad);
  EXPECT_TRUE(any_starts(bad, "正文段后应为 0 行（模板）")) << ::testing::PrintToString(bad);
  EXPECT_TRUE(any_starts(bad, "正文行距应为 1.25 倍（模板）")) << ::testing::PrintToString(bad);
  // Twips alone count in the line of the section's grid (15.6 pt here): 156 is half a line, 240
  // (12 pt) is more than three quarters.
  const auto none = check(R"(<w:spacing w:before="0" w:line="300" w:lineRule="auto"/>)");
  EXPECT_TRUE(any_starts(none, "正文段前应为 0.5 行（模板）")) << ::testing::PrintToString(none);
  const auto twips = check(R"(<w:spacing w:before="156" w:line="300" w:lineRule="auto"/>)");
  EXPECT_FALSE(any_mentions(twips, "段前")) << ::testing::PrintToString(twips);
  const auto points = check(R"(<w:spacing w:before="240" w:line="300" w:lineRule="auto"/>)");
  EXPECT_TRUE(any_starts(points, "正文段前应为 0.5 行（模板）")) << ::testing::PrintToString(points);
}

// The level of a heading is the level the profile maps its style to: this template keeps its
// chapters in 「heading 6」 and its third level in 「heading 1」.
TEST(EffectiveChecks, LevelsFollowTheProfilesHeadingMap) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="h6"><w:name w:val="heading 6"/><w:pPr><w:outlineLvl w:val="5"/></w:pPr></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="h1"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
  const Json profile = Json::parse(R"({"headingStyles": {"1": {"styleId": "h6", "name": "heading 6"},
      "3": {"styleId": "h1", "name": "heading 1"}},
      "levels": {"1": {"sz": 32}, "3": {"sz": 24}}})");
  auto check = [&](int third_sz) {
    auto doc = testing::DocxBuilder()
                   .body(para("第1章 绪论", "h6", "", R"(<w:sz w:val="32"/>)") +
                         para("1.1.1 研究方法", "h1", "", R"(<w:sz w:val=")" + std::to_string(third_sz) + R"("/>)") +
                         para("本章介绍研究背景，内容足够长，用于正文段落。"))
                   .styles(styles)
                   .write(testing::scratch_dir("eff_map") / "t.docx");
    return messages(doc, profile);
  };
  const auto good = check(24);
  EXPECT_FALSE(any_mentions(good, "级标题")) << ::testing::PrintToString(good);
  const auto bad = check(30);
  EXPECT_TRUE(any_starts(bad, "三级标题字号应为")) << ::testing::PrintToString(bad);
  EXPECT_FALSE(any_starts(bad, "一级标题")) << ::testing::PrintToString(bad);
}

// Every kind of finding has its line, however many kinds there are: none is folded into a
// remainder that names no kind.
TEST(EffectiveChecks, EveryKindOfFindingIsListed) {
  const Json want = Json::parse(R"({"zh_font": "宋体", "en_font": "Times New Roman", "sz": 24, "bold": true,
      "align": "center", "before_pt": 6, "after_pt": 6, "line_rule": "exact", "line_val": 20})");
  Json profile = Json::parse(R"({"levels": {}})");
  for (const char* k : {"1", "2", "3", "table", "table_note"}) profile["levels"][k] = want;
  profile["levels"]["body"] = want;
  profile["levels"]["body"]["indent_chars"] = 2;
  profile["levels"]["body"]["indent_type"] = "first";
  const std::string ppr = R"(<w:spacing w:before="0" w:after="0" w:line="360" w:lineRule="auto"/><w:jc w:val="right"/>)";
  const std::string rpr = R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="楷体"/><w:sz w:val="30"/>)";
  auto doc = testing::DocxBuilder()
                 .body(para("第一章 绪论 ABC", "", ppr, rpr) + para("1.1 研究背景 ABC", "", ppr, rpr) +
                       para("1.1.1 研究方法 ABC", "", ppr, rpr) +
                       para("本章介绍课题的研究背景和意义，以及 ABC 方法的国内外研究现状。", "", ppr, rpr) +
                       para("表1-1 样本统计 ABC", "", ppr, rpr) + "<w:tbl><w:tr><w:tc>" + para("单元") +
                       "</w:tc></w:tr></w:tbl>" + para("注：数据来源于 ABC 调查", "", ppr, rpr))
                 .write(testing::scratch_dir("eff_every_kind") / "t.docx");
  const auto m = messages(doc, profile);
  EXPECT_GT(m.size(), 40u) << ::testing::PrintToString(m);
  EXPECT_FALSE(any_starts(m, "另有")) << ::testing::PrintToString(m);
  for (const char* kind : {"一级标题行距", "三级标题西文字体", "正文未设置首行缩进", "表题对齐方式", "表注字号"})
    EXPECT_TRUE(any_starts(m, kind)) << kind << ::testing::PrintToString(m);
}

// The caption count and the caption findings agree, and quotes show what the reader sees: the
// non-breaking hyphen of 「数据表 4‑1」 and the tab after a label.
TEST(EffectiveChecks, CaptionCountAndQuotesAsTheReaderSeesThem) {
  const Json profile = Json::parse(R"({"levels": {"table": {"sz": 21}, "body": {"sz": 24}}})");
  const std::string caption =
      R"(<w:p><w:r><w:rPr><w:sz w:val="28"/></w:rPr><w:t xml:space="preserve">数据表 </w:t></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> SEQ 数据表 \* ARABIC </w:instrText></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:rPr><w:sz w:val="28"/></w:rPr><w:t>4</w:t><w:noBreakHyphen/><w:t>1</w:t></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:rPr><w:sz w:val="28"/></w:rPr><w:tab/><w:t>实验数据</w:t></w:r></w:p>)";
  auto doc = testing::DocxBuilder()
                 .body(para("第一章 绪论") + para("本章介绍课题的研究背景和意义，内容足够长。", "", "", R"(<w:sz w:val="24"/>)") +
                       caption + "<w:tbl><w:tr><w:tc>" + para("单元") + "</w:tc></w:tr></w:tbl>")
                 .write(testing::scratch_dir("eff_caption_count") / "t.docx");
  const auto m = messages(doc, profile);
  EXPECT_TRUE(any_starts(m, "表题")) << ::testing::PrintToString(m);
  EXPECT_TRUE(any_mentions(m, "数据表 4‑1 实验数据")) << ::testing::PrintToString(m);
  EXPECT_FALSE(any_mentions(m, "数据表 41")) << ::testing::PrintToString(m);
  EXPECT_FALSE(any_starts(m, "检测到 1 个表格")) << ::testing::PrintToString(m);
}

// Captions (by place, by a SEQ field, sub-figure labels), notes and reference entries are each
// compared with their own requirement and never with the body's; the Latin text's font too.
TEST(EffectiveChecks, EachKindByItsOwnRequirement) {
  const Json profile = Json::parse(R"({"levels": {
      "body": {"zh_font": "宋体", "en_font": "Times New Roman", "sz": 24, "indent_chars": 2, "indent_type": "first"},
      "table": {"zh_font": "宋体", "sz": 21}, "figure": {"sz": 21},
      "table_note": {"sz": 18}, "reference": {"sz": 21}}})");
  const std::string kai = R"(<w:rFonts w:ascii="楷体" w:hAnsi="楷体" w:eastAsia="楷体"/><w:sz w:val="24"/>)";
  const std::string ok = R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体"/><w:sz w:val="24"/>)";
  const std::string ind = R"(<w:ind w:firstLineChars="200"/>)";
  const std::string seq_caption =
      R"(<w:p><w:r><w:rPr><w:rFonts w:eastAsia="楷体"/><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">数据表 </w:t></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> SEQ 数据表 \* ARABIC </w:instrText></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:rPr><w:sz w:val="24"/></w:rPr><w:t>4-1</w:t></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:rPr><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve"> 实验数据</w:t></w:r></w:p>)";
  auto doc = testing::DocxBuilder()
                 .body(para("第一章 绪论") + para("表1-1 样本统计", "", "", kai) +
                       "<w:tbl><w:tr><w:tc>" + para("单元") + "</w:tc></w:tr></w:tbl>" +
                       para("注：数据来自调查。", "", ind, R"(<w:sz w:val="24"/>)") + seq_caption +
                       para("(a) 分图1", "", "", R"(<w:sz w:val="24"/>)") +
                       para("本章使用 Python 语言完成实验，内容足够长。", "", ind, kai) +
                       para("本章其余内容用宋体书写，内容足够长，用于正文。", "", ind, ok) + para("参考文献") +
                       para("[1] 张三. 论文写作[M]. 北京: 出版社, 2020.", "", "", R"(<w:sz w:val="20"/>)"))
                 .styles(kStyles)
                 .write(testing::scratch_dir("eff_kinds") / "t.docx");
  const auto m = messages(doc, profile);
  EXPECT_TRUE(any_starts(m, "表题中文字体应为 宋体（模板）（表1-1")) << ::testing::PrintToString(m);
  EXPECT_TRUE(any_starts(m, "表题")) << ::testing::PrintToString(m);
  // The Word caption and the sub-figure label stand apart from their table and figure: the fix
  // leaves them alone, so the check names them as manual items.
  const std::string apart = "（不紧随图表，一键修正不处理）";
  EXPECT_TRUE(any_starts(m, "表题" + apart + "中文字体应为 宋体（模板）（数据表 4-1")) << ::testing::PrintToString(m);
  EXPECT_TRUE(any_starts(m, "图题" + apart + "字号应为")) << ::testing::PrintToString(m);
  for (const Issue& i : _diagnose(doc, profile).all)
    EXPECT_EQ(i.manual, i.msg.find(apart) != std::string::npos) << i.msg;
  EXPECT_TRUE(any_starts(m, "表注字号应为")) << ::testing::PrintToString(m);  // under its table
  EXPECT_TRUE(any_starts(m, "参考文献条目字号应为")) << ::testing::PrintToString(m);
  EXPECT_TRUE(any_starts(m, "正文西文字体应为 Times New Roman（模板）（本章使用 Python")) << ::testing::PrintToString(m);
  // None of the captions or notes is judged by the body rule.
  for (const std::string& x : m)
    for (const char* w : {"样本统计", "数据来自", "实验数据", "分图1"})
      EXPECT_FALSE(x.rfind("正文", 0) == 0 && x.find(w) != std::string::npos) << x;
}

// The Latin font is judged where it shows: on the runs with letters or digits, every one of them;
// Chinese text in a Chinese font's Latin slot is no finding, and a requirement without a Latin
// font asks none.
TEST(EffectiveChecks, LatinFontWhereLettersOrDigitsShowIt) {
  const Json named = Json::parse(R"({"levels": {"body": {"zh_font": "宋体", "en_font": "Times New Roman"}}})");
  const Json unnamed = Json::parse(R"({"levels": {"body": {"zh_font": "宋体"}}})");
  const std::string song = R"(<w:rFonts w:ascii="宋体" w:hAnsi="宋体" w:eastAsia="宋体"/>)";
  const std::string tnr = R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体"/>)";
  const struct {
    std::string runs;
    bool found;
  } cases[] = {
      {testing::run("本章内容全部是中文，没有一个西文字母。", song), false},
      {testing::run("本章引用了 2020 年的数据，内容足够长。", song), true},
      {testing::run("本章使用 ", tnr) + testing::run("Python", tnr) + testing::run(" 语言，共 3 项实验。", song), true},
      {testing::run("本章使用 ", song) + testing::run("Python", tnr) + testing::run(" 语言完成实验。", song), false},
  };
  for (const auto& c : cases) {
    const std::string p = "<w:p><w:pPr><w:ind w:firstLineChars=\"200\"/></w:pPr>" + c.runs + "</w:p>";
    auto doc = testing::DocxBuilder().body(para("第一章 绪论") + p).styles(kStyles).write(
        testing::scratch_dir("eff_latin") / "t.docx");
    EXPECT_EQ(any_mentions(messages(doc, named), "西文字体"), c.found) << c.runs;
    EXPECT_FALSE(any_mentions(messages(doc, unnamed), "西文字体")) << c.runs;
  }
}

// Typed equations with their number, code lines and Word-numbered list items (numbered by the
// paragraph or by its style; numId 0 switches a style's numbering off) are no body prose.
TEST(EffectiveChecks, EquationCodeAndListLinesGetNoBodyFindings) {
  const Json profile =
      Json::parse(R"({"levels": {"body": {"sz": 24, "align": "both", "indent_type": "first", "indent_chars": 2}}})");
  const std::string wrong = R"(<w:sz w:val="21"/>)";
  const std::string left = R"(<w:jc w:val="left"/>)";
  auto doc = testing::DocxBuilder()
                 .body(para("第一章 绪论") + para("A= (XTX + μI)−1XTy                      (1.2)", "", left, wrong) +
                       para("<el-form-item>", "", left, wrong) + para("returndecide(a, b);", "", left, wrong) +
                       para("列表项的内容写在这里，足够长。", "", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="3"/></w:numPr>)" + left, wrong) +
                       para("样式编号的列表项，内容也足够长。", "list", left, wrong) +
                       para("关掉编号的段落，内容也足够长。", "list", R"(<w:numPr><w:numId w:val="0"/></w:numPr>)" + left, wrong) +
                       para("这是一段真正的正文，字号不对，内容足够长。", "", left, wrong))
                 .styles(std::string(kStyles) +
                         R"(<w:style w:type="paragraph" w:styleId="list"><w:name w:val="List Number"/><w:basedOn w:val="a"/>)"
                         R"(<w:pPr><w:numPr><w:numId w:val="3"/></w:numPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:style>)")
                 .write(testing::scratch_dir("eff_nonprose") / "t.docx");
  const auto m = messages(doc, profile);
  for (const std::string& x : m) {
    EXPECT_FALSE(text::contains(x, "列表项的内容")) << x;
    EXPECT_FALSE(text::contains(x, "样式编号的列表项")) << x;
  }
  auto found = [&](const std::string& head, const std::string& sample) {
    return std::any_of(m.begin(), m.end(), [&](const std::string& x) { return x.rfind(head, 0) == 0 && text::contains(x, sample); });
  };
  for (const char* sample : {"这是一段真正的正文", "关掉编号的段落"}) {
    EXPECT_TRUE(found("正文字号应为 小四（模板）", sample)) << sample << ::testing::PrintToString(m);
    EXPECT_TRUE(found("正文对齐方式应为 两端对齐（模板）", sample)) << sample << ::testing::PrintToString(m);
  }
}

}  // namespace
// Body text declared a title is told (the fix makes it body text by the same rule), in a heading
// style or by an outline level of its own; a long line guessed from its text alone is not.
TEST(EffectiveChecks, ASentenceInAHeadingStyleIsTold) {
  auto doc = testing::DocxBuilder()
                 .body(para("第一章 绪论", "chap") + para("本章介绍课题的研究背景和意义，并给出全文的组织结构安排与主要内容。", "chap") +
                       para("1.这是一个很长的列表项，内容足够长足够长足够长足够长足够长足够长。") +
                       para("此外还给出数据的来源，说明采集的方法与处理的步骤，以及每一步的结果如何核对。", "",
                            R"(<w:outlineLvl w:val="1"/>)"))
                 .styles(kStyles)
                 .write(testing::scratch_dir("eff_misstyled") / "t.docx");
  std::vector<std::string> told;
  for (const std::string& x : messages(doc, kProfile))
    if (text::contains(x, "使用标题样式的段落读作正文句子")) told.push_back(x);
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);  // one finding, both quoted
  EXPECT_TRUE(text::contains(told[0], "本章介绍课题")) << told[0];
  EXPECT_TRUE(text::contains(told[0], "此外还给出")) << told[0];
}

}  // namespace dorvane::format_checker
