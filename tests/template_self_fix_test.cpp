// A template checked and fixed against its own profile: its headings are its levels, whatever
// styles carry them, and a style none of them uses defines no level.
#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/template_checks.hpp"
#include "core/format_profile/extract.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

using testing::para;
using testing::style;

std::string heading_style(const char* id, const char* name, int outline, int sz) {
  return style(id, name, R"(<w:outlineLvl w:val=")" + std::to_string(outline) + R"("/>)",
               R"(<w:rFonts w:eastAsia="黑体"/><w:b/><w:sz w:val=")" + std::to_string(sz) + R"("/>)", "paragraph", "a");
}

// Chapters in heading 6 at 小三, sections in heading 5, sub-sections in heading 1, and the unused
// styles 标题1–3 that many Chinese templates carry.
std::filesystem::path inverted_template(const std::filesystem::path& dir) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:rPr><w:sz w:val="21"/></w:rPr></w:style>)" +
      heading_style("6", "heading 6", 5, 30) + heading_style("5", "heading 5", 4, 28) + heading_style("1", "heading 1", 0, 24) +
      style("a1", "标题1", "", R"(<w:sz w:val="32"/>)", "paragraph", "a") +
      style("a2", "标题2", "", R"(<w:sz w:val="30"/>)", "paragraph", "a") +
      style("a3", "标题3", "", R"(<w:sz w:val="28"/>)", "paragraph", "a");
  const std::string body_rpr = R"(<w:sz w:val="24"/>)";
  const std::string body_ppr = R"(<w:ind w:firstLineChars="200"/>)";
  std::string body;
  for (const char* chapter : {"第一章 绪论", "第二章 相关技术介绍"}) {
    const std::string n = text::starts_with(chapter, "第一") ? "1" : "2";
    body += para(chapter, "6") + para(n + ".1 研究背景与意义", "5") + para(n + ".1.1 XXX", "1") +
            para("XXX", "", body_ppr, body_rpr) + para("本节介绍课题的研究背景与意义，内容足够长，是正文段落。", "", body_ppr, body_rpr) +
            para(n + ".1.2 XXX", "1") + para("XXX", "", body_ppr, body_rpr);
  }
  return testing::DocxBuilder().body(body).styles(styles).write(dir / "template.docx");
}

TEST(TemplateSelfFix, HeadingsKeepTheirLevelsWhateverStylesCarryThem) {
  const auto dir = testing::scratch_dir("self_fix_inverted");
  const auto tmpl = inverted_template(dir);
  const Json profile = format_profile::extract(tmpl);

  // The levels are the styles the headings use, with the look those headings show.
  const Json& hs = profile["headingStyles"];
  EXPECT_EQ(hs["1"].value("styleId", ""), "6") << hs.dump();
  EXPECT_EQ(hs["2"].value("styleId", ""), "5") << hs.dump();
  EXPECT_EQ(hs["3"].value("styleId", ""), "1") << hs.dump();
  const Json& levels = profile["levels"];
  EXPECT_EQ(levels["1"].value("sz", 0), 30) << levels.dump();
  EXPECT_EQ(levels["2"].value("sz", 0), 28) << levels.dump();
  EXPECT_EQ(levels["3"].value("sz", 0), 24) << levels.dump();
  for (const char* k : {"1", "2", "3"})
    EXPECT_NE(profile["headings"].value(k, Json::object()).value("styleId", ""), std::string("a") + k) << profile["headings"].dump();
  // The body is what the template's body paragraphs show (小四), not Normal's 五号.
  EXPECT_EQ(levels["body"].value("sz", 0), 24) << levels.dump();

  // Its own check finds nothing in its headings or its body.
  std::vector<std::string> findings;
  for (const auto& i : format_checker::_diagnose(tmpl, profile).all)
    if (text::contains(i.msg, "级标题") || text::starts_with(i.msg, "正文")) findings.push_back(i.msg);
  EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);

  // Fixed against it, every paragraph keeps its outline level.
  std::ostringstream err;
  docxutils::Thesis th = docxutils::load_thesis(tmpl);
  std::vector<std::optional<int>> before;
  for (pugi::xml_node p : xml::descendants(th.root(), "w:p")) before.push_back(docxutils::outline_level(th.fmt, p));
  Json p = profile;
  headings_fix::fix(th, tmpl, dir / "fixed.docx", p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""},
                    err);
  const docxutils::Thesis out = docxutils::load_thesis(dir / "fixed.docx");
  std::vector<std::optional<int>> after;
  for (pugi::xml_node q : xml::descendants(out.root(), "w:p")) after.push_back(docxutils::outline_level(out.fmt, q));
  EXPECT_EQ(before, after);
}

// A comment that names no part, placed on the abstract's title, is that title's requirement: the
// profile holds it, the check compares it and says so, and the fix brings the title to it. The
// same words placed on body text are nobody's.
TEST(TemplateSelfFix, ACommentOnAPagesTitleIsThatTitlesRequirement) {
  const auto dir = testing::scratch_dir("self_fix_title_comment");
  const std::string req = "黑体，三号，居中对齐，首行无缩进，多倍行距1.25";
  const std::string title_rpr = R"(<w:rPr><w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/></w:rPr>)";
  const std::string body_ppr = R"(<w:ind w:firstLineChars="200"/>)";
  const std::string body_rpr = R"(<w:sz w:val="24"/>)";
  const auto tmpl =
      testing::DocxBuilder()
          .styles(R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/>)"
                  R"(<w:rPr><w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/></w:rPr></w:style>)")
          // Single-spaced, against the comment's 1.25.
          .body(R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:commentRangeStart w:id="0"/><w:r>)" + title_rpr +
                R"(<w:t xml:space="preserve">摘  要</w:t></w:r><w:commentRangeEnd w:id="0"/>)"
                R"(<w:r><w:commentReference w:id="0"/></w:r></w:p>)" +
                R"(<w:p><w:pPr><w:ind w:firstLineChars="200"/></w:pPr><w:r><w:rPr><w:sz w:val="24"/></w:rPr>)"
                R"(<w:t>本文研究了格式检查的方法，内容足够长，是摘要的正文段落。</w:t></w:r>)"
                R"(<w:r><w:commentReference w:id="1"/></w:r></w:p>)" +
                para("第一章 绪论", "", R"(<w:jc w:val="center"/>)", R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/>)") +
                para("本章介绍课题的研究背景与意义，内容足够长，是正文段落。", "", body_ppr, body_rpr))
          .comments(testing::comment("0", "学校", {req}) + testing::comment("1", "学校", {req}))
          .write(dir / "template.docx");
  const Json profile = format_profile::extract(tmpl);
  EXPECT_EQ(profile["levels"]["abstract_title"].dump(),
            Json::parse(R"({"zh_font":"黑体","size":"三号","sz":32,"align":"center","indent_chars":0,"indent_type":"none",
                            "line_rule":"auto","line_val":300})")
                .dump());
  // The comment on the abstract's text gives the text nothing: its sample's own look stands.
  EXPECT_EQ(profile["levels"]["abstract"].value("sz", 0), 24) << profile["levels"].dump();
  EXPECT_FALSE(profile["levels"]["abstract"].contains("line_rule")) << profile["levels"].dump();

  // Compared in the dimensions the comment states; no longer called unstated.
  const std::string cov = format_checker::coverage_line(profile);
  EXPECT_TRUE(text::contains(cov, "、摘要标题（中文字体、字号、对齐、行距、缩进）")) << cov;
  const size_t open = cov.find("模板未写明要求");
  ASSERT_NE(open, std::string::npos) << cov;
  EXPECT_TRUE(text::contains(cov.substr(open), "摘要标题（西文字体、加粗、段前、段后）")) << cov;

  auto title_findings = [&](const std::filesystem::path& doc) {
    std::vector<std::string> out;
    for (const auto& i : format_checker::_diagnose(doc, profile).all)
      if (text::starts_with(i.msg, "摘要标题")) out.push_back(i.msg);
    return out;
  };
  EXPECT_EQ(title_findings(tmpl), std::vector<std::string>{"摘要标题行距应为 1.25 倍（模板）（摘 要）"});
  std::ostringstream err;
  docxutils::Thesis th = docxutils::load_thesis(tmpl);
  Json p = profile;
  headings_fix::fix(th, tmpl, dir / "fixed.docx", p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""},
                    err);
  EXPECT_TRUE(title_findings(dir / "fixed.docx").empty()) << ::testing::PrintToString(title_findings(dir / "fixed.docx"));
}

}  // namespace
}  // namespace dorvane
