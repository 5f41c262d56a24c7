#include "core/docxutils/outline.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "core/docxutils/reading.hpp"
#include "support/docx_fixture.hpp"
#include "support/reading.hpp"

namespace dorvane::docxutils {
namespace {

using testing::para;

constexpr const char* kBold = "<w:b/>";
constexpr const char* kIndent = R"(<w:ind w:firstLineChars="200"/>)";

// A body-length passage in the body's look.
std::string prose(const std::string& lead = "本节的正文") {
  return para(lead + "，给出研究对象的背景、方法与结论，并说明数据的来源和处理的过程，以便读者核对每一步的结果。", "", kIndent);
}

std::string styles() {
  return std::string(testing::kChineseStyles) +
         testing::style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", kBold) +
         testing::style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)", kBold) +
         testing::style("Heading3", "heading 3", R"(<w:outlineLvl w:val="2"/>)", kBold) +
         // A school's own title style, whose level is only its w:outlineLvl, and one based on it.
         testing::style("lw1", "论文一级标题", R"(<w:outlineLvl w:val="0"/><w:jc w:val="center"/>)", kBold) +
         testing::style("lw1b", "论文一级标题（附）", "", "", "paragraph", "lw1") +
         testing::style("ListParagraph", "List Paragraph", R"(<w:ind w:firstLineChars="200"/>)");
}

// The outline of the paragraphs: each one's title level, 0 for none.
std::vector<int> outline_of(const testing::DocxBuilder& b) {
  testing::ReadThesis rt(b);
  std::vector<int> out;
  for (size_t i = 0; i < rt.reading().records().size(); ++i) out.push_back(rt.reading().heading(i).value_or(0));
  return out;
}

testing::DocxBuilder doc(const std::string& body) {
  testing::DocxBuilder b;
  b.styles(styles()).body(body);
  return b;
}

TEST(TitleNumber, FormsAndNumbersOfTheLinesThesesNumber) {
  struct Case {
    const char* text;
    TitleForm form;
    int last;
  };
  const Case cases[] = {
      {"第3章 方法", TitleForm::chapter, 3},
      {"第十二章 结论", TitleForm::chapter, 12},
      {"Chapter 2 Methods", TitleForm::chapter, 2},
      {"第2节 数据", TitleForm::part, 2},
      {"1 绪论", TitleForm::number, 1},
      {"2.1 方法", TitleForm::dotted2, 1},
      {"2.1．使用方法", TitleForm::dotted2, 1},
      {"3.1迁出地", TitleForm::dotted2, 1},
      {"1.2.3 细节", TitleForm::dotted3, 3},
      {"1.2.3.4 更细", TitleForm::dotted4, 4},
      {"4. 影响因素：", TitleForm::number_dot, 4},
      {"2.研究方法", TitleForm::number_dot, 2},
      {"3、结果", TitleForm::number_comma, 3},
      {"（2）结果", TitleForm::number_paren, 2},
      {"(2) 结果", TitleForm::number_paren, 2},
      {"二、方法", TitleForm::cn_comma, 2},
      {"（三）问题", TitleForm::cn_paren, 3},
      {"附录B 程序", TitleForm::appendix, 2},
      {"附录2：数据", TitleForm::appendix, 2},
      {"B.2 访谈提纲", TitleForm::dotted2, 2},
      {"A. 问卷", TitleForm::none, 0},
      // A number named in a sentence, a measure, a year, no number at all.
      {"1.1 节已经说明，本文的背景来自工程。", TitleForm::none, 0},
      {"2.1节给出了问题的定义", TitleForm::none, 0},
      {"2.1 和 2.2 的结果相近", TitleForm::none, 0},
      {"第3章，本章给出结果", TitleForm::none, 0},
      {"2019年的数据", TitleForm::none, 0},
      {"附录一些数据", TitleForm::none, 0},
      {"如 2.1 所述", TitleForm::none, 0},
      {"本章小结", TitleForm::none, 0},
  };
  for (const Case& c : cases) {
    const TitleNumber tn = title_number(c.text);
    EXPECT_EQ(tn.form, c.form) << c.text;
    if (c.form != TitleForm::none) EXPECT_EQ(tn.last(), c.last) << c.text;
  }
}

TEST(TitleShape, WidthSentencesAndClauses) {
  const std::string sixty = "1.1 " + text::repeat("题", 28);  // 4 + 56 columns
  EXPECT_EQ(text::columns(sixty), 60u);
  EXPECT_TRUE(title_shape(sixty));
  EXPECT_FALSE(title_shape(sixty + "目"));
  EXPECT_TRUE(title_shape("3.2 为什么要引入路径信息？"));
  EXPECT_TRUE(title_shape("4. 影响因素："));
  EXPECT_FALSE(title_shape("2.1 节给出了问题的定义。"));
  EXPECT_FALSE(title_shape("Chapter 1 presents the background."));
  EXPECT_FALSE(title_shape("1. 打开软件，选择文件，点击确定"));
  // Plainly body: body-length and several clauses, with no title number.
  const std::string long_sentence = "本文的主要工作包括三个方面，首先给出问题的定义，其次提出求解的算法，最后在真实数据上验证其效果";
  EXPECT_TRUE(plainly_body(long_sentence));
  EXPECT_FALSE(plainly_body("4.1 本文的主要工作，以及不足。"));
  EXPECT_FALSE(plainly_body("3.2 " + long_sentence));
  EXPECT_FALSE(plainly_body(text::repeat("长", 40)));  // one clause
}

// 「一、」 opens the top titles, 「（一）」 nests under it and 「1.」 under that: the levels are this
// document's nesting, not a table of forms. Steps in the body's look stay body.
TEST(Outline, TypedSchemeNestsAsTheDocumentNestsIt) {
  const std::string centred = R"(<w:jc w:val="center"/>)";
  const auto b = doc(para("一、绪论", "", centred, "<w:b/><w:sz w:val=\"32\"/>") +
                     para("（一）问题的提出", "", "", "<w:b/><w:sz w:val=\"28\"/>") + prose() +
                     para("1. 调查方法", "", "", "<w:b/><w:sz w:val=\"24\"/>") + prose() +
                     para("1. 打开软件", "", kIndent) + para("2. 选择文件", "", kIndent) +
                     para("2. 调查结果", "", "", "<w:b/><w:sz w:val=\"24\"/>") + prose() +
                     para("（二）研究意义", "", "", "<w:b/><w:sz w:val=\"28\"/>") +
                     para("1. 理论意义", "", "", "<w:b/><w:sz w:val=\"24\"/>") + prose() +
                     para("二、方法", "", centred, "<w:b/><w:sz w:val=\"32\"/>") + prose());
  EXPECT_EQ(outline_of(b), (std::vector<int>{1, 2, 0, 3, 0, 0, 0, 3, 0, 2, 3, 0, 1, 0}));
}

// The same forms nested the other way round: 「1.」 chapters, 「（一）」 under them.
TEST(Outline, AnotherDocumentNestsTheFormsTheOtherWay) {
  const auto b = doc(para("1. 绪论", "", "", kBold) + para("（一）背景", "", "", kBold) + prose() +
                     para("（二）意义", "", "", kBold) + prose() + para("2. 方法", "", "", kBold) +
                     para("（一）数据", "", "", kBold) + prose());
  EXPECT_EQ(outline_of(b), (std::vector<int>{1, 2, 0, 2, 0, 1, 2, 0}));
}

// A sentence that opens with a section's number, or one that names a section, is body; a numbered
// line out of its sequence is too.
TEST(Outline, SentencesThatNameASectionStayBody) {
  const auto b = doc(para("第1章 绪论", "Heading1") + para("1.1 研究背景", "Heading2") +
                     para("1.1 节已经说明，本文的研究背景来自实际工程，这里不再重复，只给出研究内容的概要。", "", kIndent) +
                     para("2.1 节给出了问题的定义。", "", kIndent) + para("如 2.1 所述，问题可以分解。", "", kIndent) +
                     para("1.2 研究内容", "Heading2") + para("1.3 本章小结", "", "", kBold) +
                     para("1.1 回到开头", "", "", kBold) + prose());
  EXPECT_EQ(outline_of(b), (std::vector<int>{1, 2, 0, 0, 0, 2, 2, 0, 0}));
}

// What the document declares keeps its level whatever mark ends it; only plain body text in a
// heading style reads as body, and the check and the fix ask the same.
TEST(Outline, DeclaredTitlesKeepTheirLevel) {
  const std::string long_sentence =
      "本文的主要工作包括三个方面，首先给出问题的定义，其次提出求解的算法，最后在真实数据上验证其效果。";
  const auto b = doc(para("第3章 方法", "Heading1") + para("3.2 为什么要引入路径信息？", "Heading2") + prose() +
                     para("4.1 本文的主要工作，以及不足。", "Heading2") + prose() + para(long_sentence, "Heading2") +
                     para("直接大纲的标题", "", R"(<w:outlineLvl w:val="1"/>)") + para("学校样式的标题", "lw1") +
                     para("基于学校样式的标题", "lw1b") + prose());
  testing::ReadThesis rt(b);
  const Reading& rd = rt.reading();
  EXPECT_EQ(rd.heading(1), 2);
  EXPECT_FALSE(rd.reads_as_body(1));
  EXPECT_EQ(rd.heading(3), 2);
  EXPECT_FALSE(rd.reads_as_body(3));
  EXPECT_TRUE(rd.reads_as_body(5));
  EXPECT_EQ(rd.heading(5), std::nullopt);
  EXPECT_EQ(rd.heading(6), 2);  // the paragraph's own outline level
  EXPECT_EQ(rd.heading(7), 1);  // a school's style by its w:outlineLvl
  EXPECT_EQ(rd.heading(8), 1);  // and a style based on it
}

// ahnu's shape: chapter 1 a list paragraph numbered 「%1.」 by Word, the other chapters typed
// 「2.研究方法」 in the same look, 「1.–3.」 items under 1.2 a level below.
TEST(Outline, ListNumberedFirstChapterAndTypedOnes) {
  testing::DocxBuilder b;
  b.styles(styles())
      .numbering(R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
                 R"(<w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)")
      .body(para("绪论", "ListParagraph", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)", kBold) +
            para("1.1引言", "", "", kBold) + prose() + para("1.2安徽省概况", "", "", kBold) +
            para("1.人口变化情况", "", "", kBold) + prose() + para("2.人口面临的问题", "", "", kBold) + prose() +
            para("2.研究方法", "", "", kBold) + para("2.1．使用方法", "", "", kBold) + prose() +
            para("3.空间规律", "", "", kBold) + prose() + para("4. 影响因素：", "", "", kBold) + prose());
  EXPECT_EQ(outline_of(b), (std::vector<int>{1, 2, 0, 2, 3, 0, 3, 0, 1, 2, 0, 1, 0, 1, 0}));
}

// Typed appendices stand beside the chapters, their A.1 sections under them; a typed 「1.」 in a
// title's look types the level under a declared section but no chapter; appendix lines one under
// another list the appendices.
TEST(Outline, TypedAppendicesAndListFormsUnderDeclaredTitles) {
  const auto b = doc(para("第1章 绪论", "Heading1") + para("1.1 研究背景", "Heading2") + prose() +
                     para("1. 打开软件，进入数据导入界面。", "", kIndent) + para("1.研究对象", "", "", kBold) +
                     prose() + para("2.研究方法", "", "", kBold) + prose() + para("附录A 调查问卷", "", "", kBold) +
                     prose() + para("A.1 问卷设计", "", "", kBold) + prose() + para("附录B 访谈提纲", "", "", kBold) +
                     prose() + para("附录C 程序", "", "", kBold) + para("附录D 数据", "", "", kBold) + prose());
  EXPECT_EQ(outline_of(b), (std::vector<int>{1, 2, 0, 0, 3, 0, 3, 0, 1, 0, 2, 0, 1, 0, 0, 0, 0}));
  // Before any declared title a typed 「1.」 is no chapter among declared ones.
  const auto c = doc(para("1.研究对象", "", "", kBold) + prose() + para("第1章 绪论", "Heading1") + prose());
  EXPECT_EQ(outline_of(c), (std::vector<int>{0, 0, 1, 0}));
}

// A typed 1.1 in a title's look under a typed chapter is a title of level 2; one as wide as sixty
// columns is still one, one wider is not.
TEST(Outline, TypedSectionsUnderTypedChapters) {
  const std::string chapter_look = R"(<w:jc w:val="center"/>)";
  const std::string four = "<w:b/><w:sz w:val=\"28\"/>";
  const auto b = doc(para("第1章 绪论", "", chapter_look, "<w:b/><w:sz w:val=\"32\"/>") +
                     para("1.1 研究内容1", "", "", four) + prose() +
                     para("1.2 " + text::repeat("题", 28), "", "", four) + prose() +
                     para("1.3 " + text::repeat("题", 28) + "目", "", "", four) + prose());
  EXPECT_EQ(outline_of(b), (std::vector<int>{1, 2, 0, 2, 0, 0, 0}));
}

// A chapter whose only line is a short note is a chapter: bold 第N章 lines that no later line
// repeats are no typed contents list. A contents list typed before the chapters is one.
TEST(Outline, ShortChapterAndTypedContents) {
  const auto chapters = para("第1章 绪论", "", "", kBold) + prose() + para("第2章 相关技术", "", "", kBold) +
                        para("注：以上数据均为实测值") + para("第3章 系统设计", "", "", kBold) + prose() +
                        para("第4章 总结", "", "", kBold) + prose();
  EXPECT_EQ(outline_of(doc(chapters)), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
  const auto contents = para("目录") + para("第1章 绪论") + para("第2章 相关技术") + para("第3章 系统设计") +
                        para("第4章 总结") + para("", "", "<w:sectPr/>");
  const std::vector<int> got = outline_of(doc(contents + chapters));
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 6), (std::vector<int>(6, 0)));
  EXPECT_EQ(std::vector<int>(got.begin() + 6, got.end()), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
}

}  // namespace
}  // namespace dorvane::docxutils
