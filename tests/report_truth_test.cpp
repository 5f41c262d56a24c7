// Small theses run through check, fix and the check of the fixed copy: what the reports say of a
// paragraph is true of it, and the copy leaves the check nothing it could fix.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/issues.hpp"
#include "core/format_checker/template_checks.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;

const char* const kStyles =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
const char* const kSmall = R"(<w:sz w:val="21"/>)";

std::vector<std::string> findings_on(const format_checker::Diagnosis& d, const std::string& excerpt, bool auto_only) {
  const format_checker::SplitIssues s = format_checker::_split_issues(d.all);
  std::vector<std::string> out;
  for (const auto* v : {&s.auto_fixable, &s.manual}) {
    if (auto_only && v == &s.manual) continue;
    for (const format_checker::Issue& i : *v)
      if (excerpt.empty() || text::contains(i.msg, excerpt)) out.push_back(i.msg);
  }
  return out;
}


struct Ran {
  format_checker::Diagnosis before, after;
  headings_fix::FixResult fixed;
  std::string doc;  // the copy's document part
  Json profile;
};

Ran check_fix_recheck(const std::string& name, const std::string& body, Json profile) {
  const fs::path src = testing::DocxBuilder().body(body).styles(kStyles).write(testing::scratch_dir(name) / "in.docx");
  const fs::path dst = src.parent_path() / "out.docx";
  Ran r;
  r.profile = profile;
  r.before = format_checker::_diagnose(src, profile);
  std::ostringstream err;
  r.fixed = headings_fix::fix(src, dst, profile, headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
  r.after = format_checker::_diagnose(dst, profile);
  r.doc = zip::Reader(dst).read_if_exists("word/document.xml").value_or("");
  return r;
}

std::string coverage_of(const Ran& r) { return format_checker::coverage_line(r.profile, &r.before.compared); }

// A long sentence in a figure's caption place that begins with the figure's name is body text to
// the check; the fix formats it as body too, so the copy's check finds nothing left to fix.
TEST(ReportTruth, SentenceBelowAFigureIsBodyToCheckAndFix) {
  const std::string sentence =
      "图1展示了系统的总体结构，各模块之间通过消息队列通信，数据先经过清洗再进入分析流程，最后由展示层统一呈现给用户查看和导出。";
  const std::string body = para("第一章 绪论", "Heading1") + para("本章介绍研究背景，这是足够长的一段正文。") +
                           R"(<w:p><w:r><w:drawing><wp:inline/></w:drawing></w:r></w:p>)" + para(sentence, "", "", kSmall);
  const Ran r = check_fix_recheck("truth_fig_sentence", body, Json::parse(R"({"levels": {"body": {"sz": 24}}})"));
  EXPECT_FALSE(findings_on(r.before, "图1展示了", true).empty());
  EXPECT_EQ(findings_on(r.after, "", true), std::vector<std::string>{});
}

// A thesis written in English: its chapters in a heading style are judged and fixed by their
// level, as a Chinese thesis's are.
TEST(ReportTruth, EnglishChapterHeadings) {
  const std::string h1 = R"(<w:sz w:val="28"/>)";
  const std::string body = para("Chapter 1 Introduction", "Heading1", "", h1) +
                           para("This chapter introduces the problem studied in this thesis at some length.") +
                           para("CHAPTER 2 METHOD", "Heading1", "", h1) +
                           para("This chapter describes the method used throughout the experiments.");
  const Ran r = check_fix_recheck("truth_english", body,
                                  Json::parse(R"({"levels": {"1": {"sz": 32, "align": "center"}, "body": {"sz": 24}}})"));
  const std::vector<std::string> size = findings_on(r.before, "一级标题字号应为 三号", true);
  ASSERT_EQ(size.size(), 1u);
  for (const char* t : {"Chapter 1", "CHAPTER 2"}) EXPECT_TRUE(text::contains(size[0], t)) << size[0];
  EXPECT_EQ(findings_on(r.after, "", true), std::vector<std::string>{});
  EXPECT_NE(coverage_of(r).find("已比对：一级标题（字号、对齐）"), std::string::npos) << coverage_of(r);
}

}  // namespace
}  // namespace dorvane
