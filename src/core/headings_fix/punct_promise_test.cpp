// The check's punctuation finding against what the fix then does to the same thesis.
#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/issues.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_checker {
namespace {

using testing::para;

std::vector<Issue> punct_findings(const std::vector<Issue>& v) {
  std::vector<Issue> out;
  for (const Issue& i : v)
    if (text::contains(i.msg, "半角标点")) out.push_back(i);
  return out;
}

TEST(PunctPromise, AutoFixableIsWhatTheFixChanges) {
  const std::string table =
      R"(<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w="2000"/></w:tblGrid><w:tr><w:tc><w:tcPr/>)" +
      para("表格里,文字") + "</w:tc></w:tr></w:tbl>";
  const auto src = testing::DocxBuilder()
                       .body(para("摘要") + para("摘要里的半角,逗号不在正文区域。") + para("第1章 绪论", "Heading1") +
                             para("本章介绍研究背景,这是正文;还有(括号里)的内容,以及 Latin,文字。") + table +
                             para("另一段正文?它也有半角问号!和感叹号.") +
                             para("// 登录成功,返回结果") + para("参考文献") +
                             para("[1] 张三,李四. 题目[J]. 期刊, 2020."))
                       .write(testing::scratch_dir("punct_promise") / "in.docx");
  const auto dst = src.parent_path() / "out.docx";

  SplitIssues first = _split_issues(_diagnose(src, Json()).all);
  const std::vector<Issue> promised = punct_findings(first.auto_fixable);
  ASSERT_EQ(promised.size(), 1u);
  // 「,」「;」「(」「)」「,」 in the first body paragraph, 「?」「!」 in the second.
  EXPECT_TRUE(text::starts_with(promised[0].msg, "中文正文检测到 7 处半角标点")) << promised[0].msg;
  // The abstract, the table, 「Latin,」 and the final period stay the student's; the code line is
  // neither promised nor listed.
  const std::vector<Issue> manual = punct_findings(first.manual);
  ASSERT_EQ(manual.size(), 1u);
  EXPECT_TRUE(text::starts_with(manual[0].msg, "中文文字旁另有 4 处半角标点")) << manual[0].msg;

  Json profile;
  std::ostringstream err;
  const headings_fix::FixResult r = headings_fix::fix(src, dst, profile, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  long long fixed = 0;
  for (const auto& c : r.applied)
    if (c.kind == "punctuation") fixed += c.count.value_or(0);
  EXPECT_EQ(fixed, 7);

  SplitIssues again = _split_issues(_diagnose(dst, Json()).all);
  EXPECT_TRUE(punct_findings(again.auto_fixable).empty());
  EXPECT_EQ(punct_findings(again.manual), manual);
}

}  // namespace
}  // namespace dorvane::format_checker
