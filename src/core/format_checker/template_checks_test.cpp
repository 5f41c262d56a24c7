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

Paragraph P(std::string text) {
  Paragraph p;
  p.text = std::move(text);
  return p;
}

// Chapter heading at 0, then the given paragraphs.
std::vector<Paragraph> doc(std::vector<Paragraph> rest) {
  std::vector<Paragraph> v = {P("第一章 绪论")};
  for (auto& p : rest) v.push_back(std::move(p));
  return v;
}

Json profile_with(const char* part, Json spec) {
  Json pr = Json::object();
  pr["levels"][part] = std::move(spec);
  return pr;
}

// The checks on records read as a run reads a thesis, with the view the profile gives.
std::vector<Issue> checks(std::vector<Paragraph> paras, const Stats& st, const Json& pr, const StyleContext* sc = nullptr,
                          Compared* done = nullptr) {
  const docxutils::StylesMap none;
  const docxutils::StylesMap& styles = sc && sc->styles ? *sc->styles : none;
  const testing::ReadRecords rd(std::move(paras), format_profile::reading_view(pr, styles), sc ? sc->fmt : nullptr);
  return template_driven_checks(rd, st, pr, sc, done);
}

std::vector<std::string> msgs(const std::vector<Issue>& v) {
  std::vector<std::string> out;
  for (const auto& i : v) out.push_back(i.msg);
  return out;
}

// The checks of a thesis built from `body` and its last section `sect_pr`, read under `pr`'s view.
std::vector<Issue> thesis_checks(const std::string& name, const std::string& body, const std::string& sect_pr, const Json& pr) {
  const docxutils::Thesis t =
      docxutils::load_thesis(testing::DocxBuilder().body(body).sect_pr(sect_pr).write(testing::scratch_dir("template_checks") / (name + ".docx")));
  const docxutils::Reading rd = docxutils::read_thesis(t, format_profile::reading_view(pr, t.styles));
  return template_driven_checks(rd, Stats{}, pr, nullptr, nullptr);
}

TEST(TemplateChecks, Margins) {
  struct Case {
    const char* top;
    Json want_cm;
    bool finding;
  };
  int n = 0;
  for (const Case& c : std::vector<Case>{{"1440", 2.5, false}, {"1485", 2.5, false}, {"1486", 2.5, true},
                                         {"1701", 2.5, true}, {"1701", "2.5", true}, {"1701", "abc", false}}) {
    Json pr = Json::object();
    pr["spec"]["page"]["top_cm"] = c.want_cm;
    const auto v = thesis_checks("margins" + std::to_string(n++), testing::para("第一章 绪论"),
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
  const auto v = thesis_checks("front_back",
                               testing::para("某某大学硕士学位论文") + end("2835") + testing::para("第一章 绪论") + end("1417") +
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
  auto demoted = [&] { return docxutils::chapter_cluster(std::vector<pugi::xml_node>(v.size()), &v).demote; };
  EXPECT_EQ(demoted(), (std::set<size_t>{10, 13}));
  v[13] = P("正文");
  v[14] = P("第二章 b");
  EXPECT_TRUE(demoted().empty());
  // A contents record is no candidate.
  v[12] = P("第一章 a");
  v[12].in_toc = true;
  EXPECT_TRUE(demoted().empty());
}

TEST(TemplateChecks, HeadingRows) {
  auto head = [](std::string text, auto set) {
    Paragraph p = P(std::move(text));
    set(p);
    return p;
  };
  Json h = {{"before_pt", 24}, {"line_rule", "exact"}, {"line_val", 20}, {"zh_font", "黑体"}, {"sz", 30}, {"size", "小三"}};
  const Json pr = profile_with("1", h);
  struct Case {
    std::function<void(Paragraph&)> set;
    std::vector<std::string> want;
  };
  auto line_ok = [](Paragraph& p) { p.pPr.line = std::string("400"); p.pPr.lineRule = std::string("exact"); };
  const std::string line_msg = "一级标题行距应为 固定值 20 磅（模板）（第一章 绪论）";
  const std::vector<Case> cases = {
      {[&](Paragraph& p) { line_ok(p); p.pPr.before = std::string("500"); }, {}},
      {[&](Paragraph& p) { line_ok(p); p.pPr.before = std::string("501"); }, {"一级标题段前应为 24 磅（模板）（第一章 绪论）"}},
      {[&](Paragraph& p) { p.pPr.line = std::string("400"); }, {line_msg}},
      {[&](Paragraph&) {}, {line_msg}},
      {[&](Paragraph& p) { line_ok(p); p.rpr.eastAsia = "宋体"; p.rpr.sz = std::string("32"); },
       {"一级标题中文字体应为 黑体（模板）（第一章 绪论）", "一级标题字号应为 小三（模板）（第一章 绪论）"}},
      {[&](Paragraph& p) { line_ok(p); p.rpr.sz = std::string("30"); }, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(msgs(checks({head("第一章 绪论", c.set)}, Stats{}, pr)), c.want);
}

TEST(TemplateChecks, HeadingStyle) {
  Json pr = Json::object();
  pr["headingStyles"]["2"] = {{"styleId", "a5"}, {"name", "标题 2"}};
  Paragraph h2 = P("1.1 研究背景");
  h2.style = "Heading2";
  EXPECT_EQ(checks(doc({h2}), Stats{}, pr),
            (std::vector<Issue>{{"中", "二级标题未使用学校指定样式（应为 标题 2 / a5）（1.1 研究背景）"}}));
  h2.style.reset();
  EXPECT_TRUE(checks(doc({h2}), Stats{}, pr).empty());
  // The id the fixer resolves the template's id to in this thesis is accepted too.
  docxutils::StylesMap sm;
  docxutils::StyleRecord rec;
  rec.name = "heading 2";
  sm.put(std::string("Heading2"), rec);
  StyleContext sc;
  sc.styles = &sm;
  h2.style = "Heading2";
  EXPECT_TRUE(checks(doc({h2}), Stats{}, pr, &sc).empty());
}

TEST(TemplateChecks, BodyIndentAndRange) {
  const Json pr = profile_with("body", {{"indent_chars", "2"}});
  struct Case {
    std::function<void(Paragraph&)> set;
    std::vector<std::string> want;
  };
  const std::string body = "本文研究了某问题，并给出了结论。";
  const std::string sample = "本文研究了某问题，并给出了…";
  const std::vector<Case> cases = {
      {[](Paragraph& p) { p.pPr.firstLineChars = std::string("220"); }, {}},
      {[](Paragraph& p) { p.pPr.firstLineChars = std::string("221"); }, {"正文首行缩进应为 2 字符（" + sample + "）"}},
      {[](Paragraph& p) { p.pPr.firstLine = std::string("480"); }, {}},
      {[](Paragraph&) {}, {"正文未设置首行缩进（模板要求首行缩进 2 字符）（" + sample + "）"}},
  };
  for (const auto& c : cases) {
    Paragraph p = P(body);
    c.set(p);
    EXPECT_EQ(msgs(checks(doc({p}), Stats{}, pr)), c.want);
  }
  // Before the first chapter, in a table, in the contents, a caption, a level-4 guess: nothing.
  Paragraph before = P(body), tbl = P(body), toc = P(body);
  tbl.in_table = true;
  toc.in_toc = true;
  std::vector<Paragraph> v = {before, P("第一章 绪论"), tbl, toc, P("图2-1 系统结构"), P("1.1.1.1 细节")};
  EXPECT_TRUE(checks(v, Stats{}, pr).empty());
  // The reference section ends the body range.
  v = {P("第一章 绪论"), P("参考文献"), P(body)};
  EXPECT_TRUE(checks(v, Stats{}, pr).empty());
}

TEST(TemplateChecks, BodyInheritsFromStyles) {
  const Json pr = profile_with("body", {{"indent_chars", 2}, {"line_rule", "exact"}, {"line_val", 20}});
  docxutils::StylesMap sm;
  docxutils::StyleRecord normal, body;
  normal.name = "Normal";
  normal.pPr.line = std::string("400");
  normal.pPr.lineRule = std::string("exact");
  body.name = "正文缩进";
  body.basedOn = "a";
  body.pPr.firstLineChars = std::string("200");
  sm.put(std::string("a"), normal);
  sm.put(std::string("b"), body);
  StyleContext sc;
  sc.styles = &sm;
  sc.default_para_style = "a";
  Paragraph p = P("本文研究了某问题。");
  p.style = "b";
  EXPECT_TRUE(checks(doc({p}), Stats{}, pr, &sc).empty());
  p.style.reset();  // default style: line inherited, indent missing
  EXPECT_EQ(msgs(checks(doc({p}), Stats{}, pr, &sc)),
            (std::vector<std::string>{"正文未设置首行缩进（模板要求首行缩进 2 字符）（本文研究了某问题。）"}));
  // Two styles based on each other: the walk takes each once and ends.
  docxutils::StyleRecord x, y;
  x.basedOn = "y";
  y.basedOn = "x";
  y.pPr.firstLineChars = std::string("200");
  y.pPr.line = std::string("400");
  y.pPr.lineRule = std::string("exact");
  sm.put(std::string("x"), x);
  sm.put(std::string("y"), y);
  p.style = "x";
  EXPECT_TRUE(checks(doc({p}), Stats{}, pr, &sc).empty());
}

TEST(TemplateChecks, SixtyHeadingsFoldIntoOne) {
  std::vector<Paragraph> v;
  for (int i = 1; i <= 60; ++i) {
    Paragraph p = P("第" + std::to_string(i) + "章 标题");
    p.rpr.sz = std::string("32");
    v.push_back(p);
    for (int k = 0; k < 4; ++k) v.push_back(P(""));
  }
  const auto is = checks(v, Stats{}, profile_with("1", {{"sz", 30}, {"size", "小三"}}));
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
  struct Case {
    std::vector<Paragraph> paras;
    std::vector<const char*> has, lacks;
  } cases[] = {
      {doc({P("本文研究一个问题。")}),
       {"已比对：一级标题（字号）、正文（中文字体、字号）（其中未列出问题的维度已符合模板要求）", "未找到该类段落：表题。"},
       {}},
      // Latin text shows no Chinese font: that dimension was not compared, and is not said to comply.
      {doc({P("This paper studies a problem.")}),
       {"已比对：一级标题（字号）、正文（字号）（", "有要求但本工具未比对（请人工核对）：正文（中文字体）"},
       {"正文（中文字体、字号）"}},
      {{}, {"已比对：无；", "未找到该类段落：一级标题、正文、表题。"}, {"其中未列出问题的维度已符合模板要求"}},
  };
  for (const Case& c : cases) {
    Compared done;
    checks(c.paras, Stats{}, pr, nullptr, &done);
    const std::string line = coverage_line(pr, &done);
    for (const char* h : c.has) EXPECT_NE(line.find(h), std::string::npos) << h << "\n" << line;
    for (const char* l : c.lacks) EXPECT_EQ(line.find(l), std::string::npos) << l << "\n" << line;
  }
}

}  // namespace
}  // namespace dorvane::format_checker
