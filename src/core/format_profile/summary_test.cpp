#include "core/format_profile/summary.hpp"

#include <gtest/gtest.h>

#include "core/format_profile/extract.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_profile {
namespace {

using testing::para;
using testing::style;

std::string kDefaultLine(int n) {
  static const char* names[] = {"一级标题", "二级标题", "三级标题"};
  return std::string("- ") + names[n - 1] + " L" + std::to_string(n) +
         "：样式（未提取） ｜ 中文字体 — ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 —\n";
}

const char* const kNoComments =
    "\n⚠️ 该模板**未检测到批注**：以下要素来自模板样式定义，可能与学校要求有出入。\n"
    "> 学校批注是最权威的格式要求；如学校有含批注的官方模板，请更换后重新提取。\n";

// What the comments state but could not be read is named, part by part, for a person to check.
TEST(ProfileSummary, NamesUnreadRequirements) {
  const Json profile = Json::parse(R"({"source":"t.docx","comment_count":2,"levels":{
      "1":{"zh_font":"黑体","unread":{"line":"行距为1.2倍"}},
      "body":{"unread":{"before":"段前一行","size":"25号字"}}}})");
  const std::string line = "- 未识别的要求（请人工核对）：一级标题 行距（「行距为1.2倍」）；正文 字号（「25号字」）；"
                           "正文 段前（「段前一行」）";
  EXPECT_NE(profile_summary_block(profile).find(line + "\n"), std::string::npos) << profile_summary_block(profile);
  EXPECT_EQ(unread_requirements_line(Json::parse(R"({"levels":{"body":{"sz":24}}})")), "");
}

TEST(ProfileSummary, MissingProfile) {
  const std::string want =
      "⚠️ **未使用学校模板画像**：本次按【通用规范】处理。\n"
      "> 如需按学校模板驱动，请在第①步选择学校模板并重新提取。\n";
  EXPECT_EQ(profile_summary_block(Json::object()), want);
  EXPECT_EQ(profile_summary_block(nullptr), want);
  EXPECT_EQ(profile_summary_block(Json::array({1})), want);
}

TEST(ProfileSummary, ExtractedProfile) {
  const auto path = testing::DocxBuilder()
                        .styles(style("Heading1", "heading 1", "", R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/>)"))
                        .body(para("第1章 绪论", "Heading1"))
                        .sect_pr(R"(<w:sectPr><w:pgMar w:top="1701" w:bottom="1701" w:left="1417" w:right="1417"/></w:sectPr>)")
                        .comments(testing::comment("0", "学校", {"正文：宋体小四号，首行缩进2字符，固定值20磅。"}))
                        .write(testing::scratch_dir("summary") / "s.docx");
  EXPECT_EQ(profile_summary_block(extract(path)),
            "### 学校模板画像摘要（来源：`s.docx`）\n"
            "> 批注 1 条 ｜ 标题样式 1 级 ｜ per-level 要素 4 组\n"
            "- 一级标题 L1：样式 `Heading1` ｜ 中文字体 黑体 ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 16\n" +
                kDefaultLine(2) + kDefaultLine(3) +
                "- 正文：中文字体 宋体 ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 小四 ｜ 首行缩进 2 ｜ 行距 固定值 20 磅\n"
                "- 页边距：上 3.00cm ｜ 下 3.00cm ｜ 左 2.50cm ｜ 右 2.50cm（模板页面设置，检查与修正以此为准）\n"
                "- 参考文献格式：未提取\n");
}

TEST(ProfileSummary, ExtractedWithoutCommentsOrHeadingStyles) {
  const auto path = testing::DocxBuilder().body(para("正文")).write(testing::scratch_dir("summary") / "plain.docx");
  EXPECT_EQ(profile_summary_block(extract(path)),
            "### 学校模板画像摘要（来源：`plain.docx`）\n"
            "> 批注 0 条 ｜ 标题样式 0 级 ｜ per-level 要素 4 组\n" +
                kDefaultLine(1) + kDefaultLine(2) + kDefaultLine(3) +
                "- 正文：中文字体 — ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 — ｜ 首行缩进 — ｜ 行距 —\n"
                "- 页边距：上 2.54cm ｜ 下 2.54cm ｜ 左 3.17cm ｜ 右 3.17cm（模板页面设置，检查与修正以此为准）\n"
                "- 参考文献格式：未提取\n" +
                kNoComments);
}

TEST(ProfileSummary, HandEnteredProfile) {
  const Json manual = json::loads(R"({
    "source": "手动填写格式", "manual": true, "comment_count": 0,
    "headingStyles": {"1": {"styleId": "Heading1", "name": "标题 1"}, "2": {"styleId": "Heading2", "name": "标题 2"},
                      "3": {"styleId": "Heading3", "name": "标题 3"}},
    "levels": {
      "1": {"zh_font": "黑体", "en_font": "Times New Roman", "sz": 30, "size": "小三", "align": "center", "bold": true},
      "body": {"zh_font": "宋体", "sz": 24, "size": "小四", "line_rule": "exact", "line_val": 20.0,
               "indent_chars": 2.0, "indent_type": "first"},
      "reference": {"style": "gb7714", "format": "sequential"}},
    "spec": {"page": {"top_cm": 2.5, "bottom_cm": 2.5}}})");
  // Numbers from the form are floats and show as such; the profile key `spec` → page is not the margins line's source.
  EXPECT_EQ(profile_summary_block(manual),
            "### 学校模板画像摘要（来源：`手动填写格式`）\n"
            "> 批注 0 条 ｜ 标题样式 3 级 ｜ per-level 要素 3 组\n"
            "- 一级标题 L1：样式 `Heading1` ｜ 中文字体 黑体 ｜ 英文字体 Times New Roman ｜ 字号 小三 ｜ 对齐 居中\n"
            "- 二级标题 L2：样式 `Heading2` ｜ 中文字体 — ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 —\n"
            "- 三级标题 L3：样式 `Heading3` ｜ 中文字体 — ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 —\n"
            "- 正文：中文字体 宋体 ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 小四 ｜ 首行缩进 2.0 ｜ 行距 固定值 20 磅\n"
            "- 参考文献格式：已提取（0 条例）\n" +
                std::string(kNoComments));
}

TEST(ProfileSummary, NothingExtractedWarning) {
  EXPECT_EQ(profile_summary_block(Json{{"source", ""}, {"headingStyles", Json::object()}, {"levels", Json::object()},
                                       {"page", Json::object()}, {"comment_count", 5}}),
            "### 学校模板画像摘要（来源：`（未知）`）\n"
            "> 批注 5 条 ｜ 标题样式 0 级 ｜ per-level 要素 0 组\n" +
                kDefaultLine(1) + kDefaultLine(2) + kDefaultLine(3) +
                "- 正文：中文字体 — ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 — ｜ 首行缩进 — ｜ 行距 —\n"
                "- 参考文献格式：未提取\n"
                "\n"
                "⚠️ **该模板未提取到格式要求**（无标准标题样式，且批注未写明要求）。\n"
                "> 本次修正/检查将退化为【通用规范】，可能无法满足学校精确要求。\n"
                "> 建议：① 确认模板是 Word 文档且内含标题样式或批注；② 换用学校官方模板文件重试。\n");
}

TEST(ProfileSummary, LegacyShapesAndMissingPieces) {
  // A bare style id as anchor, no comment_count (counts as 0), margins with a missing key, legacy
  // keys font / firstLineChars / line on the body entry.
  const Json p = json::loads(R"({
    "headingStyles": {"1": "Heading1"},
    "levels": {"body": {"font": "仿宋", "sz": "21", "firstLineChars": "200", "line": "360"}},
    "page": {"top": "1701", "left": "abc"},
    "refExample": ["[1] a", "[2] b"]})");
  const std::string s = profile_summary_block(p);
  EXPECT_NE(s.find("> 批注 0 条 ｜ 标题样式 1 级 ｜ per-level 要素 1 组\n"), std::string::npos) << s;
  EXPECT_NE(s.find("- 一级标题 L1：样式 `Heading1` ｜ 中文字体 — ｜"), std::string::npos) << s;
  EXPECT_NE(s.find("- 正文：中文字体 仿宋 ｜ 英文字体 Times New Roman（默认，模板未指定） ｜ 字号 10.5 ｜ 首行缩进 200 ｜ 行距 360\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("- 页边距：上 3.00cm ｜ 下 — ｜ 左 abc ｜ 右 —（模板页面设置，检查与修正以此为准）\n"), std::string::npos) << s;
  EXPECT_NE(s.find("- 参考文献格式：已提取（2 条例）\n"), std::string::npos) << s;
  EXPECT_TRUE(s.size() > std::string(kNoComments).size() &&
              s.compare(s.size() - std::string(kNoComments).size(), std::string::npos, kNoComments) == 0)
      << s;
}

TEST(ProfileSummary, PointsAndCentimetres) {
  struct Case {
    Json v;
    const char* want;
  } pts[] = {{30, "15"},       {21, "10.5"}, {25, "12.5"},     {"小四", "小四"}, {"12pt", "12pt"}, {12, "12"},
             {10.5, "10.5"},   {20, "20"},   {" 24 ", "12"},   {"30", "15"},     {200, "100"},     {20.5, "10.2"},
             {0.5, "0.5"}};
  for (const auto& c : pts) EXPECT_EQ(_pt(c.v), c.want) << c.v.dump();
  Case cms[] = {{1701, "3.00cm"}, {1440, "2.54cm"}, {1134, "2.00cm"}, {"1417", "2.50cm"}, {"abc", "abc"}};
  for (const auto& c : cms) EXPECT_EQ(_cm(c.v), c.want) << c.v.dump();
}

}  // namespace
}  // namespace dorvane::format_profile
