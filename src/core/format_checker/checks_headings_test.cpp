#include <gtest/gtest.h>

#include "core/format_checker/checks.hpp"
#include "support/reading.hpp"

namespace dorvane::format_checker {
namespace {

// Each line with a sentence of prose under it: titles one right under another are a typed
// contents list, no headings.
std::vector<docxutils::Paragraph> recs(const std::vector<std::string>& texts) {
  std::vector<docxutils::Paragraph> out;
  for (const auto& t : texts)
    for (const std::string& line : {t, std::string("这一段是正文。")}) {
      docxutils::Paragraph p;
      p.text = line;
      out.push_back(std::move(p));
    }
  return out;
}

std::vector<Issue> check(std::vector<docxutils::Paragraph> ps,
                         docxutils::ReadingView view = docxutils::general_view()) {
  return check_headings(testing::ReadRecords(std::move(ps), std::move(view)));
}

std::vector<std::string> chapters(std::initializer_list<const char*> nums) {
  std::vector<std::string> out;
  for (const char* n : nums) out.push_back(std::string("第") + n + "章 标题");
  return out;
}

TEST(FmtNums, Joins) {
  EXPECT_EQ(_fmt_nums({3, 4, 5}), "3、4、5");
  EXPECT_EQ(_fmt_nums({}), "");
}

TEST(CheckHeadings, ChapterContinuity) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<Issue> want;
  };
  const std::vector<Case> cases = {
      {{"绪论", "正文"}, {}},
      {chapters({"1", "2", "3"}), {}},
      {chapters({"1", "3"}), {{"高", "缺少第2章标题（检测到章节跨度 1–3 但有缺）"}}},
      {chapters({"2", "3"}), {{"高", "缺少第1章标题（检测到章节跨度 1–3 但有缺）"}}},
      {chapters({"1", "2", "4", "5"}), {{"高", "缺少第3章标题（检测到章节跨度 1–5 但有缺）"}}},
      {chapters({"1", "4"}),
       {{"高", "缺少第2章标题（检测到章节跨度 1–4 但有缺）"},
        {"高", "缺少第3章标题（检测到章节跨度 1–4 但有缺）"}}},
      {chapters({"1", "5"}), {{"中", "章节编号疑似不连续：1–5 中缺 3 章（2、3、4等），请人工核对目录。"}}},
      {chapters({"1", "2", "6"}),
       {{"中", "章节编号疑似不连续：1–6 中缺 3 章（3、4、5等），请人工核对目录。"}}},
      {chapters({"1", "10"}),
       {{"中", "章节编号疑似不连续：1–10 中缺 8 章（2、3、4、5、6等），请人工核对目录。"}}},
      {chapters({"一", "二", "四"}), {{"高", "缺少第3章标题（检测到章节跨度 1–4 但有缺）"}}},
      {chapters({"1", "2", "2", "3"}), {}},
      // 十一 is 11: ten chapters missing in between.
      {chapters({"一", "十一"}),
       {{"中", "章节编号疑似不连续：1–11 中缺 9 章（2、3、4、5、6等），请人工核对目录。"}}},
      // Full-width digits, blanks inside and 一百 do not match the chapter pattern.
      {{"第１章 绪论", "第 3 章 方法", "第一百章 x", "第1章 绪论"}, {}},
      // An absurd chapter number must not make the check walk a huge range.
      {chapters({"1", "2000000000"}),
       {{"中", "章节编号疑似不连续：1–2000000000 中缺 1999999998 章（2、3、4、5、6等），请人工核对目录。"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(recs(c.texts)), c.want) << c.texts[0];
}

TEST(CheckHeadings, WhatCountsAsAChapter) {
  auto ps = recs({"第一章 绪论", "第二章 方法", "目录里的第三章", "第四章 结论"});
  EXPECT_EQ(check(ps).size(), 1u);  // 3 missing
  ps.push_back(recs({"第三章 在表格里"})[0]);
  ps.back().in_table = true;
  EXPECT_EQ(check(ps).size(), 1u);  // a table cell holds no title of the outline

  auto toc = recs({"第一章 绪论", "第三章 方法", "第四章 结论"});
  auto entry = recs({"第二章 方法"})[0];
  entry.in_toc = true;
  toc.push_back(entry);
  EXPECT_EQ(check(toc).size(), 1u);  // a TOC paragraph does not
  toc.push_back(recs({"第二章 方法 5"})[0]);  // TOC residue does not either
  EXPECT_EQ(check(toc).size(), 1u);
}

// The chapters and sections are the reading's headings at their levels: a typed contents list
// names no chapter the body lacks, Word's label is a title's number, a declared heading's level
// outranks the depth its number is written at, and a sentence is no heading.
TEST(CheckHeadings, CountsTheReadingsHeadings) {
  auto line = [](std::string text, std::optional<std::string> label = std::nullopt,
                 std::optional<std::string> style = std::nullopt) {
    docxutils::Paragraph p;
    p.text = std::move(text);
    p.label = std::move(label);
    p.style = std::move(style);
    return p;
  };
  const docxutils::Paragraph prose = line("这一段是正文。");
  struct Case {
    const char* what;
    std::vector<docxutils::Paragraph> paras;
    std::vector<Issue> want;
  };
  const Case cases[] = {
      {"a typed contents list names chapter 2 the body lacks",
       {line("第1章 绪论"), line("第2章 方法"), line("第3章 结论"), prose, line("第1章 绪论"), prose, line("第3章 结论"), prose},
       {{"高", "缺少第2章标题（检测到章节跨度 1–3 但有缺）"}}},
      {"Word draws chapter 2's number",
       {line("第1章 绪论"), prose, line("方法", "第2章"), prose, line("第3章 结论"), prose},
       {}},
      // What the document declares stays: the mark that ends it says nothing.
      {"a short sentence in a chapter style is a declared chapter",
       {line("第1章 绪论", std::nullopt, "Chap"), prose, line("第2章介绍了方法。", std::nullopt, "Chap"), prose,
        line("第3章 结论", std::nullopt, "Chap"), prose},
       {}},
      {"body text in a chapter style names no chapter",
       {line("第1章 绪论", std::nullopt, "Chap"), prose,
        line("本文在第2章介绍了方法，给出算法的步骤与复杂度的分析，并讨论参数如何选取以及适用的范围。", std::nullopt, "Chap"),
        prose, line("第3章 结论", std::nullopt, "Chap"), prose},
       {{"高", "缺少第2章标题（检测到章节跨度 1–3 但有缺）"}}},
      {"2.3 declared a third level is no sibling of 2.2",
       {line("2.1 a"), prose, line("2.2 b"), prose, line("2.3 c", std::nullopt, "Sec3"), prose, line("2.4 d"), prose},
       {{"低", "编号疑似跳号：2 下从 2.1 到 2.4，未见 2.3（若该层本就如此请忽略）。"}}},
      {"2.3 declared a second level is one",
       {line("2.1 a"), prose, line("2.2 b"), prose, line("2.3 c", std::nullopt, "Sec2"), prose, line("2.4 d"), prose},
       {}},
  };
  // The profile's map declares the styles' levels.
  const docxutils::ReadingView view{{{"Chap", 1}, {"Sec2", 2}, {"Sec3", 3}}, {"Chap", "Sec2", "Sec3"}};
  for (const Case& c : cases) EXPECT_EQ(check(c.paras, view), c.want) << c.what;
}

TEST(CheckHeadings, NumberingHoles) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<Issue> want;
  };
  const std::vector<Case> cases = {
      {{"2.1 a", "2.3 b"}, {}},
      {{"2.1 a", "2.2 b", "2.4 c"}, {{"低", "编号疑似跳号：2 下从 2.1 到 2.4，未见 2.3（若该层本就如此请忽略）。"}}},
      {{"2.1 a", "2.2 b", "2.4 c", "2.5 d"},
       {{"低", "编号疑似跳号：2 下从 2.1 到 2.5，未见 2.3（若该层本就如此请忽略）。"}}},
      {{"2.1 a", "2.2 b", "2.5 c"},
       {{"低", "编号疑似跳号：2 下从 2.1 到 2.5，未见 2.3、2.4（若该层本就如此请忽略）。"}}},
      {{"2.1 a", "2.2 b", "2.6 c"}, {}},
      {{"1.1 a", "1.2 b", "1.40 c"}, {}},
      {{"3.2 a", "3.3 b", "3.5 c"}, {{"低", "编号疑似跳号：3 下从 3.2 到 3.5，未见 3.4（若该层本就如此请忽略）。"}}},
      {{"1.1.1 a", "1.1.2 b", "1.1.4 c"},
       {{"低", "编号疑似跳号：1.1 下从 1.1.1 到 1.1.4，未见 1.1.3（若该层本就如此请忽略）。"}}},
      // Chapters numbered 「N 」 are chapters: the one missing is named.
      {{"1 绪论", "2 方法", "4 结论"}, {{"高", "缺少第3章标题（检测到章节跨度 1–4 但有缺）"}}},
      // Parent order is first appearance.
      {{"2.1 a", "1.1 a", "2.2 b", "1.2 b", "2.4 c", "1.4 c"},
       {{"低", "编号疑似跳号：2 下从 2.1 到 2.4，未见 2.3（若该层本就如此请忽略）。"},
        {"低", "编号疑似跳号：1 下从 1.1 到 1.4，未见 1.3（若该层本就如此请忽略）。"}}},
      // 1.1引言 reads as 1 (the point is the separator); 1.1.1引言 as 1.1.
      {{"1.1引言", "1.2引言", "1.4引言"}, {}},
      {{"1.1.1引言", "1.1.2引言", "1.1.4引言"}, {}},
      // 12.5% is the single number 12; a year gives nothing.
      {{"3.1 a", "3.2 b", "12.5%", "2019年 数据", "3.4 d"},
       {{"低", "编号疑似跳号：3 下从 3.1 到 3.4，未见 3.3（若该层本就如此请忽略）。"}}},
      // Full-width digits are digits; the full-width point is a separator.
      {{"５.1 a", "5.2 b", "5.4．c"}, {{"低", "编号疑似跳号：5 下从 5.1 到 5.4，未见 5.3（若该层本就如此请忽略）。"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(recs(c.texts)), c.want) << c.texts[0];
}

TEST(CheckHeadings, ChapterIssuesComeFirst) {
  auto issues = check(recs({"2.1 a", "2.2 b", "2.4 c", "第1章 x", "第3章 y"}));
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].sev, "高");
  EXPECT_EQ(issues[1].sev, "低");
}

// The titles counted are the reading's; only those no outline level lists are the finding's.
TEST(CheckHeadingStyles, Counts) {
  struct Case {
    long long builtin, custom, text_only;
    std::vector<Issue> want;
  };
  const Case cases[] = {
      {10, 0, 0, {}},
      {0, 0, 0, {}},
      // A school's own styles with an outline level make a contents list as well as Word's.
      {0, 12, 0, {}},
      {0, 5, 5,
       {{"中", "检测到 5 处文本层级标题，其中 5 处未带大纲级别（自定义样式或正文样式）、0 处使用 Word 内置 Heading "
               "样式 → 未带大纲级别的标题无法进入自动生成的目录，建议用 headings-fix 套标题样式。"}}},
      {30, 1, 1,
       {{"中", "检测到 31 处文本层级标题，其中 1 处未带大纲级别（自定义样式或正文样式）、30 处使用 Word 内置 "
               "Heading 样式 → 未带大纲级别的标题无法进入自动生成的目录，建议用 headings-fix 套标题样式。"}}},
  };
  for (const Case& c : cases) {
    Stats s;
    s.heading_builtin = c.builtin;
    s.heading_custom = c.custom;
    s.heading_text_only = c.text_only;
    EXPECT_EQ(check_heading_styles(s), c.want) << c.builtin << "/" << c.custom;
  }
}

}  // namespace
}  // namespace dorvane::format_checker
