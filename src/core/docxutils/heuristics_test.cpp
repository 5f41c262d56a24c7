#include "core/docxutils/heuristics.hpp"

#include <gtest/gtest.h>

namespace dorvane::docxutils {
namespace {

struct HeadingCase {
  const char* text;
  std::optional<int> level;
  double confidence;
};

TEST(DetectHeading, LabelsNumbersAndRejections) {
  const std::optional<int> none;
  const HeadingCase cases[] = {
      {"", none, 0.0},
      {"   \u3000", none, 0.0},
      {"第一章 绪论", 1, 0.95},
      {"第1章绪论", 1, 0.95},
      {"第三编 总论", 1, 0.95},
      {"第十二篇 附论", 1, 0.95},
      {"第一章、概述", none, 0.0},
      {"第一章,概述", none, 0.0},
      {"第一章（第二章续）", 1, 0.95},
      {"第一章(第二章续）", 1, 0.95},  // brackets of either width pair up
      {"第一章和第二章的关系", none, 0.0},
      {"第二节 方法", 2, 0.9},
      {"第二节；方法", none, 0.0},
      {"第二节与第三节", none, 0.0},
      {"一、研究背景", 1, 0.85},
      {"一、背景；二、方法", none, 0.0},
      {"一、背景（二、附）", 1, 0.85},
      {"一.背景", none, 0.0},
      {"（一）背景", none, 0.0},
      {"零、背景", none, 0.0},
      {"1.1 研究背景", 2, 0.95},
      {"1.1研究背景", 2, 0.95},
      {"2.3.1 方法", 3, 0.95},
      {"1.2.3.4 x", 4, 0.95},
      {"1.2.3.4.5 x", 4, 0.95},
      {"50.99 x", 2, 0.95},
      {"51.1 x", none, 0.0},  // out of range, and no fall-back to the single-number rule
      {"1.100 x", none, 0.0},
      {"3.120", none, 0.0},
      {"1 绪论", 1, 0.95},
      {"1、绪论", 1, 0.95},
      {"1.绪论", 1, 0.95},
      {"1：绪论", 1, 0.95},
      {"1:绪论", 1, 0.95},
      {"1（绪论", 1, 0.95},
      {"1\t绪论", 1, 0.95},
      {"100 x", 1, 0.95},
      {"2019年", none, 0.0},
      {"1234 x", none, 0.0},
      {"1绪论", none, 0.0},
      {"\uFF11\uFF0E\uFF12", none, 0.0},  // full-width full stop is no dot
      {"\uFF11.\uFF12 x", 2, 0.95},        // full-width digits are digits
      {"  2.1 前后有空白  ", 2, 0.95},
      // A thesis written in English.
      {"Chapter 1 Introduction", 1, 0.9},
      {"CHAPTER 12 RESULTS", 1, 0.9},
      {"Chapter 3", 1, 0.9},
      {"1 Introduction", 1, 0.95},
      {"Chapter 1.2 Scope", none, 0.0},
      {"Chapters of this thesis", none, 0.0},
      {"chapter 1 is lower case", none, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_heading(c.text), (HeadingGuess{c.level, c.confidence})) << c.text;
  }
}

TEST(IsTocResidue, FieldMarksAndTrailingPageNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"1 绪论1", true},
      {"1.1.1 研究背景1", true},
      {"1.2.1 研究思路3", true},
      {"第一章 绪论 5", true},
      {"第二节 方法 12 ", true},
      {"第一编 总论 5", true},  // a part's contents line, by the same written-out label
      {"1 绪论", false},
      {"1 绪论 2019", false},  // a year is no page number: the look-behind refuses its tail
      {"1 绪论 1234", false},
      {"1 2 3", false},       // the title must start with a non-digit
      {"绪论 1", false},        // no heading number in front
      {"TOC TC \"绪论\"", true},
      {"正文TC\u3000任意", true},
      {"tc x", false},
      {"\"Chapter one", true},
      {"Chapter 1 Introduction", false},  // a chapter's own title
      {"Chapter 1 Introduction 1", true},  // its contents line
      {"see Chapter 3 for details", true},
      {"Chapters", false},
      {"TOC \\o \"1-3\" \\h", false},
      {"TOC \\l 1-3", true},
      {"\\l\"x", true},
      {"", false},
  };
  for (auto [t, want] : cases) EXPECT_EQ(is_toc_residue(t), want) << t;
}

TEST(LooksLikeBody, DemotesSentencesNotHeadings) {
  std::string t30, t31;
  for (int i = 0; i < 30; ++i) t30 += "字";
  t31 = t30 + "字";
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"第一章 绪论", false},
      {"第一章 综上所述，本章……。", true},
      {"第一章 本文结构", false},  // phrase found, but short and no sentence end
      {"第一章 " + t31, false},     // a long chapter title without a body phrase stays
      {"1.研究背景", true},
      {"1. 研究背景", false},
      {"1.1 研究背景", false},
      {"1.1 研究背景。", false},
      {"一、研究背景。", false},
      {"研究背景。", true},
      {"研究背景!", true},
      {t30, false},
      {t31, true},
      {"第二章小结：本章给出了系统的设计。", true},  // a chapter number opens a sentence
      {"第二章介绍系统的总体设计。", true},
      // A Latin letter is half as wide as a Chinese character: sixty of them make a long line.
      {"CHAPTER 5 EXPERIMENTAL RESULTS AND ANALYSIS", false},
      {"Chapter 4 Introduction to the Experiments", false},
      {"Chapter 4 Introduction to the Experimental Results and Their Analysis", true},
      {"Chapter 3 describes the design of the system.", true},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(_looks_like_body_despite_heading_style(t), want) << t;
}

TEST(KeywordTests, PrefixAfterWhiteSpaceRemoval) {
  EXPECT_TRUE(is_reference_heading("参考文献："));
  EXPECT_TRUE(is_reference_heading("References Cited"));
  EXPECT_TRUE(is_reference_heading("Bibliography"));
  EXPECT_TRUE(is_reference_heading("参 考\u3000文 献"));
  EXPECT_FALSE(is_reference_heading("参考"));
  EXPECT_FALSE(is_reference_heading("  "));
  EXPECT_TRUE(is_structural_title("摘要：本文研究……"));
  // A sentence that opens with a title's word is no title; a run-in title keeps its colon.
  EXPECT_FALSE(is_structural_title("参考文献[3]指出，该方法在大规模数据下的性能仍有不足。"));
  EXPECT_TRUE(is_structural_title("参考文献"));
  EXPECT_TRUE(is_structural_title("ACKNOWLEDGEMENTS"));
  EXPECT_FALSE(is_structural_title("前言"));
  EXPECT_TRUE(is_body_style_name("Normal (Web)"));
  EXPECT_TRUE(is_body_style_name("Body Text 2"));
  EXPECT_TRUE(is_body_style_name("正文首行缩进"));
  EXPECT_TRUE(is_body_style_name("BodyText"));
  EXPECT_TRUE(is_body_style_name("PKU正文"));
  EXPECT_FALSE(is_body_style_name("PKU正文前标题"));
  EXPECT_FALSE(is_body_style_name("heading 1"));
  EXPECT_TRUE(_kw_hit("Text Body", {"text  body"}));
  // Only the head decides, but spacing inside it and a long tail change nothing.
  const std::string tail(1 << 20, 'x');
  EXPECT_TRUE(is_reference_heading(std::string(40, ' ') + "参　考　文　献" + tail));
  EXPECT_TRUE(is_reference_heading("R e f e r e n c e s" + std::string(30, ' ') + tail));
  EXPECT_TRUE(_kw_hit("\tＡＢＣ" + tail, {"ａｂｃ"}));
  EXPECT_FALSE(is_reference_heading("参考" + tail));
}

TEST(ClassifyStructuralTitle, Categories) {
  using R = std::optional<std::string>;
  const std::pair<const char*, R> cases[] = {
      {"摘 要：", "abstract"},
      {"摘要（中文）", "abstract"},
      {"摘要一二三四五六", "abstract"},
      {"摘要一二三四五六七", R{}},  // more than 8 characters
      {"ABSTRACT", "en_abstract"},
      {"英文摘要", "en_abstract"},
      {"Abstracts", "en_abstract"},
      {"Key Words:", "keywords"},
      {"关键词：", "keywords"},
      {"Acknowledgements", "ack"},
      {"致　谢", "ack"},
      {"Acknowledgement", R{}},
      {"附录A", "appendix"},
      {"附录一 调查问卷", "appendix"},
      {"Appendices", "appendix"},
      {"附录A一二三四五六七八", R{}},  // an appendix title over 10 characters
      {"参考文献", R{}},
      {"目录", R{}},
      {"", R{}},
      // The end punctuation and white space do not count towards a title's length.
      {"。。。。。。。。。。。。。。。。。。。。摘要：：：：：：：：：：：：：：：：：：", "abstract"},
      {"A c k n o w l e d g e m e n t s", "ack"},
      {"摘要一二三四五六七八九十一二三四五六七八九十", R{}},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(classify_structural_title(t), want) << t;
  EXPECT_EQ(classify_structural_title("Key Words:", true), "en_keywords");
  EXPECT_EQ(classify_structural_title("关键词", true), "en_keywords");
  EXPECT_EQ(classify_structural_title("ABSTRACT", true), "en_abstract");
}

// Every form of a chapter number that any rule took: the lists, the first chapter and the heading
// levels now share one pattern. A section number, a dotted number or a chapter named in a sentence
// opens no chapter's title.
TEST(ChapterNumber, OneFormForEveryRule) {
  struct Case {
    const char* text;
    bool number, title;
  };
  const Case cases[] = {
      {"第3章 方法", true, true},        {"第十二章 结论", true, true},   {"第一百章 附言", true, true},
      {"第１章 绪论", true, true},       {"第二篇 应用", true, true},     {"第1编 总论", true, true},
      {"  第三章 实验", true, true},     {"Chapter 2 Methods", true, true}, {"CHAPTER 3", true, true},
      {"第3章，本章讨论实验结果。", true, false}, {"第3章与第4章的关系", true, false},
      {"第3节 方法", false, false},      {"1 绪论", false, false},        {"1.2 方法", false, false},
      {"Chapter 1.2 Scope", false, false}, {"chapter 2", false, false},  {"本文第3章", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opens_with_chapter_number(c.text), c.number) << c.text;
    EXPECT_EQ(is_numbered_chapter_title(c.text), c.title) << c.text;
    if (c.title) EXPECT_EQ(detect_heading(c.text).level, 1) << c.text;
  }
}

// The numeral of a chapter's number, and the written-out label every pattern is built from: a
// section's 「第2节」 and a part's 「第二篇」 have a label but no chapter's numeral, 「Chapter 3」 the
// reverse.
TEST(ChapterNumber, TheNumeralAndTheWrittenOutLabel) {
  struct Case {
    const char* text;
    const char* numeral;  // none: nullptr
    const char* label;    // the label chapter_label_end ends; none: nullptr
  };
  const Case cases[] = {
      {"第十二章 结论", "十二", "第十二章"}, {"第3章", "3", "第3章"},       {"第１章 绪论", "１", "第１章"},
      {"第二篇 应用", nullptr, "第二篇"},    {"第1编 总论", nullptr, "第1编"}, {"第2节 方法", nullptr, "第2节"},
      {"Chapter 3 Intro", "3", nullptr},      {"本文第3章", nullptr, nullptr}, {"第3 章", nullptr, nullptr},
      {"第章", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(chapter_numeral(c.text), c.numeral ? std::optional<std::string>(c.numeral) : std::nullopt);
    const std::optional<size_t> end = chapter_label_end(c.text);
    EXPECT_EQ(end ? std::optional<std::string>(std::string(c.text).substr(0, *end)) : std::nullopt,
              c.label ? std::optional<std::string>(c.label) : std::nullopt);
  }
  // A second label of the same kind outside brackets makes a sentence about them.
  EXPECT_EQ(detect_heading("第二节（见第三节） 方法").level, 2);
  EXPECT_EQ(detect_heading("第二节与第三章").level, 2);
  EXPECT_EQ(detect_heading("第二章与第三章").level, std::nullopt);
}

// One rule tells a declaration page's title, the pledge its text opens with and a line that names
// the page; every form one of the former rules took is kept.
TEST(DeclarationLine, TitlesPledgesAndMentions) {
  using D = DeclarationLine;
  const std::pair<const char*, D> cases[] = {
      {"原创性声明", D::title},
      {"声    明", D::title},
      {"版权声明：", D::title},
      {"学位论文独创性声明（2）", D::title},
      {"学位论文版权使用授权书", D::title},
      {"学位论文使用授权说明", D::title},
      {"论文撰写人承诺书", D::title},
      {"湖北大学本科生毕业论文（设计）诚信承诺书", D::title},
      {"北京大学学位论文原创性声明和使用授权说明", D::title},
      // Titles only the page's common words told before.
      {"学术诚信责任书", D::title},
      {"独创性声明和关于论文使用授权的说明", D::title},
      {"本人郑重声明：所呈交的学位论文，是本人在导师的指导下独立完成的。", D::pledge},
      {"本人承诺：论文中的数据真实可靠。", D::pledge},
      {"本人声明所引文献均已列出", D::pledge},
      {"在正式提交的版本中，需将此页与原创性声明页替换为带有二维码的版本。", D::mention},
      {"原创性声明……………………3", D::mention},
      {"声明：本章的结论只适用于平面情形。", D::none},
      {"本文声明如下：所有数据均来自公开数据集。", D::none},
      {"论文作者签名：", D::none},
      {"本科毕业论文任务书", D::none},
      {"", D::none},
  };
  for (const auto& [t, want] : cases) {
    EXPECT_EQ(declaration_line(t), want) << t;
    EXPECT_EQ(is_declaration_title(t), want == D::title) << t;
  }
  // A front page's title whatever its words: no chapter starts at one.
  for (const char* t : {"原创性声明", "声明：", "学术诚信责任书", "北京大学学位论文原创性声明和使用授权说明"})
    EXPECT_TRUE(is_front_only_title(t)) << t;
  EXPECT_FALSE(is_front_only_title("3.2 变量声明"));
}

}  // namespace
}  // namespace dorvane::docxutils
