// The check's punctuation finding against what the fix then does to the same thesis.
#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/package.hpp"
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

// Text in a tracked change is the reviewer's: neither promised nor touched. Every insertion and
// deletion (a body paragraph's and a reference entry's) keeps its place, its marks and its text;
// its runs take the template's look as the runs beside them do.
TEST(PunctPromise, TrackedChangesAreLeftAsTheyAre) {
  const std::string ins = R"(<w:ins w:id="11" w:author="导师" w:date="2024-05-01T08:00:00Z"><w:r><w:t>插入的,文字</w:t></w:r></w:ins>)";
  const std::string del = R"(<w:del w:id="12" w:author="导师" w:date="2024-05-01T08:00:00Z"><w:r><w:delText>删去的,文字</w:delText></w:r></w:del>)";
  const std::string entry_ins = R"(<w:ins w:id="13" w:author="导师" w:date="2024-05-01T08:00:00Z"><w:r><w:t>2020,</w:t></w:r></w:ins>)";
  const std::string entry_del = R"(<w:del w:id="14" w:author="导师" w:date="2024-05-01T08:00:00Z"><w:r><w:delText>2019,</w:delText></w:r></w:del>)";
  const auto src = testing::DocxBuilder()
                       .body(para("第1章 绪论", "Heading1") + "<w:p>" + testing::run("正文,前面") + ins + del +
                             testing::run("后面。") + "</w:p>" + para("参考文献") + "<w:p>" +
                             testing::run("[1] 张三,李四.论文题目一[J].某学报,") + entry_ins + entry_del +
                             testing::run("12(3):45-50.") + "</w:p>")
                       .write(testing::scratch_dir("punct_tracked") / "in.docx");
  const auto dst = src.parent_path() / "out.docx";
  // Each revision as its element without run properties, in document order.
  auto revisions = [](const std::filesystem::path& docx) {
    auto pkg = docxutils::load(docx);
    std::vector<std::string> out;
    for (pugi::xml_node p : xml::descendants(pkg.root(), "w:p"))
      for (pugi::xml_node n : p.children()) {
        if (std::string_view(n.name()) != "w:ins" && std::string_view(n.name()) != "w:del") continue;
        pugi::xml_document copy;
        pugi::xml_node c = copy.append_copy(n);
        for (pugi::xml_node rpr : xml::descendants(c, "w:rPr")) rpr.parent().remove_child(rpr);
        out.push_back(xml::serialize_node(c));
      }
    return out;
  };

  const std::vector<Issue> promised = punct_findings(_split_issues(_diagnose(src, Json()).all).auto_fixable);
  ASSERT_EQ(promised.size(), 1u);
  EXPECT_TRUE(text::starts_with(promised[0].msg, "中文正文检测到 1 处半角标点")) << promised[0].msg;
  Json profile;
  std::ostringstream err;
  const headings_fix::FixResult r =
      headings_fix::fix(src, dst, profile, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  long long fixed = 0;
  for (const auto& c : r.applied)
    if (c.kind == "punctuation") fixed += c.count.value_or(0);
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(revisions(dst), revisions(src));
  EXPECT_EQ(revisions(src).size(), 4u);
  auto out = docxutils::load(dst);
  const auto paras = docxutils::paragraphs(out.root());
  EXPECT_EQ(paras[1].text, "正文，前面插入的,文字后面。");
  EXPECT_EQ(paras[3].text, "[1] 张三,李四.论文题目一[J].某学报,2020,12(3):45-50.");
}

}  // namespace
}  // namespace dorvane::format_checker
