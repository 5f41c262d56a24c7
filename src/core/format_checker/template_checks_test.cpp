#include <gtest/gtest.h>

#include "core/format_checker/template_checks.hpp"
#include "core/docxutils/regions.hpp"
#include "core/format_profile/profile_view.hpp"
#include "support/reading.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/fragment.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/issues.hpp"

namespace dorvane::format_checker {
namespace {

using docxutils::Paragraph;
using testing::para;

Paragraph P(std::string text) {
  Paragraph p;
  p.text = std::move(text);
  return p;
}

Json profile_with(const char* part, Json spec) {
  Json pr = Json::object();
  pr["levels"][part] = std::move(spec);
  return pr;
}

// The look of a thesis Word made: 五号 and the theme's Chinese font (宋体) from the document
// defaults, Times New Roman for Latin text; Normal justified; 标题 1 黑体 小三 with 24 pt before,
// based on Normal.
const std::string kStyles =
    testing::kChineseStyles + testing::style("1", "heading 1", R"(<w:spacing w:before="480"/><w:outlineLvl w:val="0"/>)",
                   R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="30"/>)", "paragraph", "a");

testing::DocxBuilder styled(const std::string& body, const std::string& styles = kStyles) {
  testing::DocxBuilder b;
  b.body(body).styles(styles).member("word/theme/theme1.xml", testing::kChineseTheme);
  return b;
}

// The checks of the thesis `b` builds, read as a run reads it, with the view the profile gives.
std::vector<Issue> checks(const testing::DocxBuilder& b, const Json& pr, Compared* done = nullptr) {
  const testing::ReadThesis rd(b, [&](const docxutils::Thesis& t) { return format_profile::reading_view(pr, t.styles); });
  return template_driven_checks(rd, pr, done);
}
// The same for a body under kStyles.
std::vector<Issue> checks(const std::string& body, const Json& pr, Compared* done = nullptr) {
  return checks(styled(body), pr, done);
}

std::vector<std::string> msgs(const std::vector<Issue>& v) {
  std::vector<std::string> out;
  for (const auto& i : v) out.push_back(i.msg);
  return out;
}

// The checks of a thesis built from `body` and its last section `sect_pr`, read under `pr`'s view.
std::vector<Issue> thesis_checks(const std::string& body, const std::string& sect_pr, const Json& pr) {
  return checks(testing::DocxBuilder().body(body).sect_pr(sect_pr), pr);
}

TEST(TemplateChecks, Margins) {
  struct Case {
    const char* top;
    Json want_cm;
    bool finding;
  };
  for (const Case& c : std::vector<Case>{{"1440", 2.5, false}, {"1485", 2.5, false}, {"1486", 2.5, true},
                                         {"1701", 2.5, true}, {"1701", "2.5", true}, {"1701", "abc", false}}) {
    Json pr = Json::object();
    pr["spec"]["page"]["top_cm"] = c.want_cm;
    const auto v = thesis_checks(testing::para("第一章 绪论"),
                                 std::string(R"(<w:sectPr><w:pgMar w:top=")") + c.top + R"(" w:left="1701"/></w:sectPr>)", pr);
    EXPECT_EQ(v.size(), c.finding ? 1u : 0u) << c.top;
    if (c.top == std::string("1701") && c.finding) {
      EXPECT_EQ(v[0], (Issue{"中", "页边距上边应为 2.5cm（批注要求），当前约 3.0cm，不符。"}));
    }
  }
}

// The cover's section is named with its first words and left to the author; the back matter's
// section after the body is compared like the body's.
TEST(TemplateChecks, MarginsOfTheFrontAndBackSections) {
  auto end = [](const char* top) {
    return std::string(R"(<w:p><w:pPr><w:sectPr><w:pgMar w:top=")") + top + R"(" w:left="1701"/></w:sectPr></w:pPr></w:p>)";
  };
  Json pr = Json::object();
  pr["spec"]["page"]["top_cm"] = 2.5;
  const auto v = thesis_checks(testing::para("某某大学硕士学位论文") + end("2835") + testing::para("第一章 绪论") + end("1417") +
                                   testing::para("致谢"),
                               R"(<w:sectPr><w:pgMar w:top="1701"/></w:sectPr>)", pr);
  EXPECT_EQ(msgs(v), (std::vector<std::string>{
                         "页边距上边应为 2.5cm（批注要求），第 3 节（自「致谢」起）当前约 3.0cm，不符。",
                         "第 1 节（自「某某大学硕士学位论文」起）在第一章之前（封面/前置部分），页边距（上 5.0cm）与正文要求不同，一键修正不改动此节，请对照学校模板核对。"}));
  EXPECT_FALSE(_split_issues(v).manual.empty());
  EXPECT_EQ(_split_issues(v).manual.back().msg, v.back().msg);
}

TEST(TemplateChecks, ClusterRule) {
  std::vector<Paragraph> v(50, P("正文"));
  v[10] = P("第一章 a");
  v[13] = P("第二章 b");
  v[40] = P("第三章 c");
  // The checker skips the lines the fix skips: one computation over the records.
  auto demoted = [&] { return docxutils::chapter_cluster(v, [](size_t) { return false; }).demote; };
  EXPECT_EQ(demoted(), (std::set<size_t>{10, 13}));
  v[13] = P("正文");
  v[14] = P("第二章 b");
  EXPECT_TRUE(demoted().empty());
  // A contents record is no candidate.
  v[12] = P("第一章 a");
  v[12].in_toc = true;
  EXPECT_TRUE(demoted().empty());
}

// A heading compared as it shows: its own properties over its style's (标题 1: 黑体 小三, 24 pt
// before) over the document defaults (宋体 五号).
TEST(TemplateChecks, HeadingRows) {
  const Json pr = profile_with(
      "1", {{"before_pt", 24}, {"line_rule", "exact"}, {"line_val", 20}, {"zh_font", "黑体"}, {"sz", 30}, {"size", "小三"}});
  const std::string line_ok = R"(<w:spacing w:line="400" w:lineRule="exact"/>)";
  const std::string line_msg = "一级标题行距应为 固定值 20 磅（模板）（第一章 绪论）";
  const std::string font_msg = "一级标题中文字体应为 黑体（模板）（第一章 绪论）", size_msg = "一级标题字号应为 小三（模板）（第一章 绪论）";
  struct Case {
    const char* name;
    const char* style;
    std::string ppr, rpr;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"before within a point", "1", R"(<w:spacing w:before="500" w:line="400" w:lineRule="exact"/>)", "", {}},
      {"before off by 21 twips", "1", R"(<w:spacing w:before="501" w:line="400" w:lineRule="exact"/>)", "",
       {"一级标题段前应为 24 磅（模板）（第一章 绪论）"}},
      {"everything from the style", "1", line_ok, "", {}},
      {"line without a rule is auto", "1", R"(<w:spacing w:line="400"/>)", "", {line_msg}},
      {"no line anywhere is single", "1", "", "", {line_msg}},
      {"own font and size over the style's", "1", line_ok, R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="32"/>)",
       {font_msg, size_msg}},
      {"own size as wanted", "1", line_ok, R"(<w:sz w:val="30"/>)", {}},
      // Without the heading style the text shows the defaults: 宋体 (the theme's) 五号, no space before.
      {"defaults and theme font", "", line_ok, "",
       {font_msg, size_msg, "一级标题段前应为 24 磅（模板）（第一章 绪论）"}},
      {"own values over the defaults", "", R"(<w:spacing w:before="480" w:line="400" w:lineRule="exact"/>)",
       R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="30"/>)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(msgs(checks(para("第一章 绪论", c.style, c.ppr, c.rpr), pr)), c.want) << c.name;
}

TEST(TemplateChecks, HeadingStyle) {
  Json pr = Json::object();
  pr["headingStyles"]["2"] = {{"styleId", "a5"}, {"name", "标题 2"}};
  const std::string chapter = para("第一章 绪论", "1");
  const std::string h2_style = testing::style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)", "", "paragraph", "a");
  // A style the thesis does not define, and none that the template's style resolves to.
  EXPECT_EQ(checks(chapter + para("1.1 研究背景", "Heading2"), pr),
            (std::vector<Issue>{{"中", "二级标题未使用学校指定样式（应为 标题 2 / a5）（1.1 研究背景）"}}));
  EXPECT_TRUE(checks(chapter + para("1.1 研究背景"), pr).empty());
  // The id the fixer resolves the template's id to in this thesis is accepted too.
  EXPECT_TRUE(checks(styled(chapter + para("1.1 研究背景", "Heading2"), kStyles + h2_style), pr).empty());
}

TEST(TemplateChecks, BodyIndentAndRange) {
  const Json pr = profile_with("body", {{"indent_chars", "2"}});
  const std::string body = "本文研究了某问题，并给出了结论。";
  const std::string sample = "本文研究了某问题，并给出了…";
  const std::string off = "正文首行缩进应为 2 字符（" + sample + "）";
  struct Case {
    const char* name;
    std::string ppr, rpr;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"2.2 characters", R"(<w:ind w:firstLineChars="220"/>)", "", {}},
      {"2.21 characters", R"(<w:ind w:firstLineChars="221"/>)", "", {off}},
      // Twips in characters of the text's size: 480 is two of 小四, 2.3 of the defaults' 五号.
      {"480 twips under 小四", R"(<w:ind w:firstLine="480"/>)", R"(<w:sz w:val="24"/>)", {}},
      {"480 twips under 五号", R"(<w:ind w:firstLine="480"/>)", "", {off}},
      {"no indent anywhere", "", "", {"正文未设置首行缩进（模板要求首行缩进 2 字符）（" + sample + "）"}},
  };
  for (const Case& c : cases) EXPECT_EQ(msgs(checks(para("第一章 绪论", "1") + para(body, "", c.ppr, c.rpr), pr)), c.want) << c.name;
  // Before the first chapter, in a table, in the contents, a caption, a level-4 guess: nothing.
  const std::string table = "<w:tbl><w:tr><w:tc>" + para(body) + "</w:tc></w:tr></w:tbl>";
  EXPECT_TRUE(checks(para(body) + para("第一章 绪论", "1") + table + para(body, "TOC1") + para("图2-1 系统结构") +
                         para("1.1.1.1 细节"),
                     pr)
                  .empty());
  // The reference section ends the body range.
  EXPECT_TRUE(checks(para("第一章 绪论", "1") + para("参考文献") + para(body), pr).empty());
}

TEST(TemplateChecks, BodyInheritsFromStyles) {
  const Json pr = profile_with("body", {{"indent_chars", 2}, {"line_rule", "exact"}, {"line_val", 20}});
  const std::string styles =
      kStyles + testing::style("n", "正文格式", R"(<w:spacing w:line="400" w:lineRule="exact"/>)", "", "paragraph", "a") +
      testing::style("b", "正文缩进", R"(<w:ind w:firstLineChars="200"/>)", "", "paragraph", "n") +
      // Two styles based on each other: the walk takes each once and ends.
      testing::style("x", "x", "", "", "paragraph", "y") +
      testing::style("y", "y", R"(<w:ind w:firstLineChars="200"/><w:spacing w:line="400" w:lineRule="exact"/>)", "",
                     "paragraph", "x");
  const std::string chapter = para("第一章 绪论", "1"), text = "本文研究了某问题。";
  EXPECT_TRUE(checks(styled(chapter + para(text, "b"), styles), pr).empty());
  // Line spacing from the style, the indent from none.
  EXPECT_EQ(msgs(checks(styled(chapter + para(text, "n"), styles), pr)),
            (std::vector<std::string>{"正文未设置首行缩进（模板要求首行缩进 2 字符）（本文研究了某问题。）"}));
  EXPECT_TRUE(checks(styled(chapter + para(text, "x"), styles), pr).empty());
}

TEST(TemplateChecks, SixtyHeadingsFoldIntoOne) {
  std::string body;
  for (int i = 1; i <= 60; ++i) {
    body += para("第" + std::to_string(i) + "章 标题", "1", "", R"(<w:sz w:val="32"/>)");
    for (int k = 0; k < 4; ++k) body += para("");
  }
  const auto is = checks(body, profile_with("1", {{"sz", 30}, {"size", "小三"}}));
  ASSERT_EQ(is.size(), 1u);
  EXPECT_EQ(is[0].msg, "一级标题字号应为 小三（模板）：共 60 处等 （例如 「第1章 标题」、「第2章 标题」、「第3章 标题」）");
}

TEST(TemplateChecks, FmtVal) {
  EXPECT_EQ(_fmt_val(12.0), "12.0");
  EXPECT_EQ(_fmt_val(24), "24");
}

// The report says only what it compared: the dimensions each requirement sets, those it leaves
// open, and the kinds whose requirements no check covers.
TEST(TemplateChecks, CoverageNamesWhatWasCompared) {
  const Json pr = Json::parse(R"({"levels": {"1": {"zh_font": "黑体", "sz": 32, "outline_level": 1},
      "body": {"sz": 24, "line_rule": "auto", "line_val": 300, "en_font": "Times New Roman"},
      "figure": {"sz": 21, "indent_chars": 0, "indent_type": "none", "line_rule": "auto", "line_val": 300},
      "footnote": {"sz": 18}}, "page": {"top": "1440"}})");
  // A caption's indent and line spacing and a heading's outline level are stated and not compared:
  // named so, and the closing words cover only what was compared.
  EXPECT_EQ(coverage_line(pr),
            "已比对：一级标题（中文字体、字号）、正文（西文字体、字号、行距）、图题（字号）、页边距（其中未列出问题的维度已符合模板要求）；"
            "模板未写明要求、未比对："
            "一级标题（西文字体、加粗、对齐、段前、段后、行距）、二级标题（中文字体、西文字体、字号、加粗、对齐、段前、段后、行距）、"
            "三级标题（中文字体、西文字体、字号、加粗、对齐、段前、段后、行距）、正文（中文字体、加粗、对齐、段前、段后、首行缩进）；"
            "有要求但本工具未比对（请人工核对）：一级标题（大纲级别）、图题（缩进、行距）、脚注。");
  EXPECT_EQ(coverage_line(Json::object()).rfind("已比对：无", 0), 0u);
}

}  // namespace
}  // namespace dorvane::format_checker

namespace dorvane::format_checker {
namespace {

// The line records the run: a kind stands under 「已比对」 only with a paragraph compared on that
// dimension, and a kind the thesis has no paragraph of is said to be missing.
TEST(TemplateChecks, CoverageRecordsTheRun) {
  const Json pr = Json::parse(R"({"levels": {"1": {"sz": 32}, "body": {"zh_font": "宋体", "sz": 24},
      "table": {"sz": 21}}})");
  const std::string chapter = para("第一章 绪论", "1");
  struct Case {
    std::string body;
    std::vector<const char*> has, lacks;
  } cases[] = {
      {chapter + para("本文研究一个问题。"),
       {"已比对：一级标题（字号）、正文（中文字体、字号）（其中未列出问题的维度已符合模板要求）", "未找到该类段落：表题。"},
       {}},
      // Latin text shows no Chinese font: that dimension was not compared, and is not said to comply.
      {chapter + para("This paper studies a problem."),
       {"已比对：一级标题（字号）、正文（字号）（", "有要求但本工具未比对（请人工核对）：正文（中文字体）"},
       {"正文（中文字体、字号）"}},
      {"", {"已比对：无；", "未找到该类段落：一级标题、正文、表题。"}, {"其中未列出问题的维度已符合模板要求"}},
  };
  for (const Case& c : cases) {
    Compared done;
    checks(c.body, pr, &done);
    const std::string line = coverage_line(pr, &done);
    for (const char* h : c.has) EXPECT_NE(line.find(h), std::string::npos) << h << "\n" << line;
    for (const char* l : c.lacks) EXPECT_EQ(line.find(l), std::string::npos) << l << "\n" << line;
  }
}

}  // namespace
}  // namespace dorvane::format_checker
