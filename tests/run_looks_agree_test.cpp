// Check and fix judge a paragraph's size and bold by one rule: every run that shows text. A finding
// the fix does not act on, or a change the check never asked for, is a disagreement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;
using testing::run;
using testing::style;

const Json kProfile = Json::parse(R"({
  "headingStyles": {"1": {"styleId": "Heading1", "name": "heading 1"}},
  "levels": {"1": {"sz": 32, "size": "三号", "bold": true},
             "body": {"sz": 24, "size": "小四"}}})");

std::string p_runs(std::string_view style_id, const std::string& runs) {
  std::string ppr = style_id.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + std::string(style_id) + "\"/></w:pPr>";
  return "<w:p>" + ppr + runs + "</w:p>";
}

// Body paragraphs that keep two chapter headings apart, as a thesis has them (close together they
// would read as a typed contents list).
std::string filler() {
  std::string out;
  for (int i = 0; i < 3; ++i)
    out += p_runs("", run("正文段落的示例文字，内容足够长，用来把两章隔开，没有别的用途。", R"(<w:sz w:val="24"/>)"));
  return out;
}

// The findings on each paragraph, by its text.
std::multimap<std::string, std::string> findings(const docxutils::Thesis& t) {
  std::multimap<std::string, std::string> out;
  for (const auto& i : format_checker::_diagnose(t, kProfile).all)
    if (text::contains(i.msg, "字号") || text::contains(i.msg, "加粗"))
      for (pugi::xml_node p : i.paras) out.emplace(text::strip(docxutils::para_text(p)), i.msg.substr(0, i.msg.find("（")));
  return out;
}

TEST(RunLooksAgree, SizeAndBoldAreJudgedOnEveryTextRun) {
  const auto dir = testing::scratch_dir("run_looks");
  const std::string body_text = "本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字";
  const fs::path src =
      testing::DocxBuilder()
          .styles(style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:b/><w:sz w:val="32"/>)"))
          .body(
              // The first run is right, the second neither bold nor 三号: the first run alone hid both.
              p_runs("Heading1", run("第一章 ") + run("绪论", R"(<w:b w:val="0"/><w:sz w:val="28"/>)")) +
              // A second size after a first run of the right one.
              p_runs("", run(body_text, R"(<w:sz w:val="24"/>)") + run("（见附录）", R"(<w:sz w:val="21"/>)")) +
              filler() +
              // Bold and 三号 from its style alone: nothing to find and nothing to write.
              p_runs("Heading1", run("第二章 方法")) +
              p_runs("", run("本章给出方法的全部细节，内容足够长，用作正文段落的示例文字。", R"(<w:sz w:val="24"/>)")))
          .write(dir / "runs.docx");

  const std::multimap<std::string, std::string> want = {
      {"第一章 绪论", "一级标题字号应为 三号"},
      {"第一章 绪论", "一级标题应加粗"},
      {body_text + "（见附录）", "正文字号应为 小四"}};
  {
    docxutils::Thesis t = docxutils::load_thesis(src);
    EXPECT_EQ(findings(t), want);
  }

  // The fix changes exactly the paragraphs the check named, and the fixed copy re-checks clean.
  std::set<std::string> changed;
  {
    docxutils::Thesis t = docxutils::load_thesis(src);
    Json profile = kProfile;
    std::ostringstream err;
    const auto res = headings_fix::fix(t, src, dir / "fixed.docx", profile,
                                       headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
    for (const auto& c : res.applied)
      if (c._para) changed.insert(text::strip(docxutils::para_text(c._para)));
  }
  EXPECT_EQ(changed, (std::set<std::string>{"第一章 绪论", body_text + "（见附录）"}));
  docxutils::Thesis fixed = docxutils::load_thesis(dir / "fixed.docx");
  EXPECT_TRUE(findings(fixed).empty());
}

}  // namespace
}  // namespace dorvane
