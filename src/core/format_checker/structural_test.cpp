#include <gtest/gtest.h>

#include "core/format_checker/structural.hpp"
#include "base/text.hpp"
#include "support/docx_fixture.hpp"
#include "support/reading.hpp"

namespace dorvane::format_checker {
namespace {


std::vector<docxutils::Paragraph> recs(const std::vector<std::string>& texts) {
  std::vector<docxutils::Paragraph> out;
  for (const auto& t : texts) {
    docxutils::Paragraph p;
    p.text = t;
    out.push_back(p);
  }
  return out;
}

// The check over the reading of the records.
std::vector<Issue> check(std::vector<docxutils::Paragraph> paras, const Stats& st = Stats{}) {
  return check_structural_pages(testing::ReadRecords(std::move(paras)), st);
}

std::vector<std::string> sevs(const std::vector<Issue>& v) {
  std::vector<std::string> s;
  for (const auto& i : v) s.push_back(i.sev);
  return s;
}

TEST(StructuralPages, EmptyDocument) {
  const auto v = check({});
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(sevs(v), (std::vector<std::string>{"info", "info", "低", "低", "低", "低"}));
  EXPECT_EQ(v[0].msg, "未在前30段检测到典型封面关键词（毕业论文/分类号/密级/UDC/学校代码等），若文档确实含封面请忽略此提示。");
  EXPECT_EQ(v[1].msg, "未在前30段检测到「摘要/Abstract」标题。");
  EXPECT_EQ(v[3].msg, "未检测到使用 Word 标题样式（Heading1/2/3）的段落，Word 可能无法自动生成目录。建议使用 headings-fix 套标题样式。");
}

TEST(StructuralPages, CoverAbstractDeclaration) {
  Stats st;
  st.heading_outline = 3;
  // The abstract's text is its page's: the English abstract is none of it.
  const std::string cn(110, 'x'), en(45, 'y');
  auto v = check(recs({"本科毕业论文", "某某大学", "题目：x", "姓名：x", "指导教师：x", "专业：x", "2020年", "原创性声明", "摘 要",
            cn, "关键词：a；b", "ABSTRACT", en, "第1章 绪论", "本章介绍课题的背景。", "致 谢", "附录A"}), st);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], (Issue{"info", "封面要素（学校/题目/作者/导师/专业/日期）基本齐全。"}));
  EXPECT_EQ(v[1], (Issue{"info", "摘要区域检测到关键词，摘要正文约 110 字。"}));
  EXPECT_EQ(v[2].sev, "info");
  EXPECT_EQ(v[3], (Issue{"info", "检测到 3 处使用标题样式的段落，Word 可据此生成目录。"}));
  EXPECT_EQ(v[4].sev, "info");
  EXPECT_EQ(v[5].sev, "info");

  v = check(recs({"学位论文", "摘要：短", "正文"}));
  EXPECT_EQ(v[0], (Issue{"低", "封面区域可能缺少：学校/单位名、论文题目、作者姓名、导师姓名、专业/学科、日期（结构页各校差异大，建议对照学校模板确认）。"}));
  EXPECT_EQ(v[1], (Issue{"低", "摘要区域未检测到「关键词/Key Words」标记，中文摘要通常需附3–5个关键词。"}));
  EXPECT_EQ(v[2], (Issue{"低", "摘要正文较短（约 2 字，<100字），多数学校要求中文摘要 300–500 字以上。"}));
}

// Word builds a contents list from heading styles: headings that only read as such by their text
// are no reason to say it can.
TEST(StructuralPages, ContentsAbilityCountsStyledHeadingsOnly) {
  Stats st;
  st.heading_custom = 4;
  st.heading_text_only = 4;
  EXPECT_EQ(check({}, st)[3].sev, "低");
  st.heading_outline = 53;
  EXPECT_EQ(check({}, st)[3].msg, "检测到 53 处使用标题样式的段落，Word 可据此生成目录。");
}

// The front matter runs to the first chapter; spaced labels, titles of declarations other schools
// use, and a cover whose title line is the title itself are all found there.
TEST(StructuralPages, FrontMatterUpToTheFirstChapter) {
  std::vector<std::string> t = {"本科毕业论文", "某某大学"};
  for (int i = 0; i < 30; ++i) t.push_back("");
  t.insert(t.end(), {"基于人证核验的共享酒店住宿信息管理系统", "专    业", "网络工程", "学生姓名", "指导教师",
                     "2023年4月25日", "学位论文的独创性声明", "本人郑重声明：……", "第一章 绪论", "原创性声明"});
  const size_t chap = t.size() - 2;
  auto v = check(recs(t));
  EXPECT_EQ(v[0], (Issue{"info", "封面要素（学校/题目/作者/导师/专业/日期）基本齐全。"}));
  EXPECT_EQ(v[2], (Issue{"info", "检测到声明页（原创性声明/版权授权书）。"}));
  // Without a chapter the cover's window is the first 30 paragraphs, as before; a declaration page
  // is found wherever it stands.
  t.erase(t.begin() + static_cast<std::ptrdiff_t>(chap));
  v = check(recs(t));
  EXPECT_EQ(v[0].sev, "低");
  EXPECT_EQ(v[2].sev, "info");

  struct Case {
    const char* declaration;
    bool found;
  } cases[] = {{"学位论文的独创性声明", true}, {"诚信责任书", true},     {"本人郑重声明：", true},
               {"学术诚信声明", true},         {"原 创 性 声 明", true}, {"学位论文版权使用授权书", true},
               {"论文撰写人承诺书", true},     {"本科毕业论文任务书", false}, {"声    明", true},
               {"独创性（或创新性）声明", true}, {"学位论文独创性声明（1）", true},
               {"本人声明所呈交的学位论文是本人在导师指导下进行的研究工作。", true},
               {"声明：本章的结论只适用于平面情形，立体情形另有讨论。", false}};
  for (const Case& c : cases) {
    std::vector<std::string> d(36, "");
    d[35] = c.declaration;
    d.push_back("第1章 引言");
    EXPECT_EQ(check(recs(d))[2].sev == "info", c.found) << c.declaration;
  }
  // A declaration page at the back is found; a sentence of the body that declares something is none.
  EXPECT_EQ(check(recs({"第一章 绪论", "正文。", "学位论文独创性声明（1）", "本人声明：……"}))[2].sev, "info");
  EXPECT_EQ(check(recs({"第一章 绪论", "本文声明如下：所有数据均来自公开数据集。"}))[2].sev, "低");
}

TEST(StructuralPages, TitleForms) {
  struct Case {
    std::string text;
    bool ack, app;
  };
  for (const Case& c : std::vector<Case>{{"致 谢", true, false}, {"致谢：", true, false}, {"ACKNOWLEDGEMENTS", true, false},
                                         {"Acknowledgement", false, false}, {"致谢……………45", false, false},
                                         {"附录", false, true}, {"附录A", false, true}, {"附 录 一", false, true},
                                         {"Appendix", false, true}, {"附录A 程序清单", false, true},
                                         {"附录12", false, true}, {"Appendix A", false, false},
                                         // The label with a letter or number, then the appendix's name.
                                         {"附录A  博士期间工作成果", false, true}, {"附录 A 程序清单", false, true},
                                         {"附录1：调查问卷", false, true}, {"附录一 原始数据", false, true}}) {
    const auto v = check(recs({c.text}));
    EXPECT_EQ(v[v.size() - 2].sev == "info", c.ack) << c.text;
    EXPECT_EQ(v.back().sev == "info", c.app) << c.text;
  }
}

// A keyword line past the abstract's first lines (a long abstract, or the template's notes between)
// is found up to the first chapter, with a full-width colon and a blank after it too.
TEST(StructuralPages, KeywordLinesAfterALongAbstract) {
  std::vector<std::string> t = {"摘要"};
  for (int i = 0; i < 18; ++i) t.push_back("本文研究了格式检查的方法，这是摘要的第" + std::to_string(i) + "段。");
  for (const char* line : {"关键词： 毕业论文；Word模板", "Key words: Template; Thesis", "KEY WORDS：template"}) {
    std::vector<std::string> d = t;
    d.push_back(line);
    d.push_back("第1章 绪论");
    EXPECT_EQ(check(recs(d))[1].sev, "info") << line;
    // Without a chapter too.
    d.pop_back();
    EXPECT_FALSE(text::starts_with(check(recs(d))[1].msg, "摘要区域未检测到")) << line;
  }
  // A line of the first chapter is no keyword line of the abstract.
  std::vector<std::string> d = t;
  d.insert(d.end(), {"第1章 绪论", "关键词：某概念"});
  EXPECT_EQ(check(recs(d))[1].sev, "低");
}

TEST(StructuralPages, AbstractEdges) {
  std::vector<std::string> t(29, "");
  t.push_back("摘要");
  auto v = check(recs(t));
  EXPECT_EQ(v[2].msg, "摘要正文较短（约 0 字，<100字），多数学校要求中文摘要 300–500 字以上。");
  // A title and a label spaced out (「摘　要」, 「Key words:」) are theirs; a contents line is no title.
  v = check(recs({"摘\u3000要", std::string(100, 'z'), "Key words: a; b", "第1章 绪论"}));
  EXPECT_EQ(v[1].msg, "摘要区域检测到关键词，摘要正文约 100 字。");
  std::vector<docxutils::Paragraph> toc = recs({"摘要\tI"});
  toc[0].in_toc = true;
  for (const auto& p : recs({"致谢\t30", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "摘      要", std::string(100, 'z'),
                             "关 键 词：x", "第1章 绪论"}))
    toc.push_back(p);
  toc[1].in_toc = true;
  v = check(toc);
  EXPECT_EQ(v[1].msg, "摘要区域检测到关键词，摘要正文约 100 字。");
  v = check(recs({"摘要", std::string(100, 'z'), "关键词：x", "第1章 绪论"}));
  EXPECT_EQ(v[1].msg, "摘要区域检测到关键词，摘要正文约 100 字。");
  // A label in the title's own line is no keyword line.
  v = check(recs({"摘要 关键词：x"}));
  EXPECT_EQ(v[1].sev, "低");
}

// The abstract's length is all of its page's words: the items Word numbers on it too, though
// their look is their list's.
TEST(StructuralPages, AnAbstractsLengthCountsItsNumberedItems) {
  using testing::para;
  const char* const numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:lvlText w:val="（%1）"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
  const std::string item = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  const std::string body = para("摘要") + para(std::string(60, 'a')) + para(std::string(30, 'b'), "", item) +
                           para(std::string(30, 'c'), "", item) + para("关键词：网络；分类") + para("第1章 绪论") +
                           para("正文。");
  const testing::ReadThesis rd(testing::DocxBuilder().numbering(numbering).body(body));
  const std::vector<Issue> v = check_structural_pages(rd, Stats{});
  EXPECT_TRUE(std::find(v.begin(), v.end(), Issue{"info", "摘要区域检测到关键词，摘要正文约 120 字。"}) != v.end())
      << ::testing::PrintToString(v);
}

}  // namespace
// The pages the template checks judge are pages the structure check finds: a bracketed keyword
// label, an appendix named after its label.
TEST(StructuralPages, FindsThePagesTheChecksJudge) {
  const std::string body(120, 'z');
  for (const char* label : {"[主题词] 字体，模板，格式", "【关键词】字体；模板", "[Key Words] template; format"}) {
    const auto v = check(recs({"摘要", body, label, "第1章 绪论"}));
    EXPECT_EQ(v[1].sev, "info") << label << ": " << v[1].msg;
  }
  for (const char* title : {"附录：翻译文献", "附录2：翻译文献译文", "附录A"}) {
    const auto v = check(recs({"第一章 绪论", "正文。", title}));
    EXPECT_EQ(v.back().sev, "info") << title << ": " << v.back().msg;
  }
}

}  // namespace dorvane::format_checker
