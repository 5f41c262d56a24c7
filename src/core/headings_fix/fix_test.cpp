#include "core/headings_fix/fix.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::comment;
using testing::para;

std::string read_member(const std::filesystem::path& p, const std::string& m) {
  zip::Reader z(p);
  return z.read_if_exists(m).value_or("");
}

std::filesystem::path thesis(const std::string& dir, const std::string& styles = testing::style("Normal", "Normal")) {
  return testing::DocxBuilder()
      .body(para("第一章 绪论", "Heading2") + para("本文研究一个问题，正文段落足够长，足够长足够长。") +
            "<w:p><w:commentRangeStart w:id=\"4\"/>" + testing::run("学生写的") +
            "<w:commentRangeEnd w:id=\"4\"/><w:r><w:commentReference w:id=\"4\"/></w:r></w:p>" + para("参考文献") +
            para("[1] 张三. 题目"))
      .styles(styles)
      .comments(comment("4", "学生", {"我的批注"}))
      .write(testing::scratch_dir(dir) / "in.docx");
}

TEST(Fix, RefusesSameFileAndLeavesInputAlone) {
  auto src = thesis("fix_same");
  const std::string before = files::read_file(src);
  Json prof;
  std::ostringstream err;
  EXPECT_THROW(fix(src, src, prof, FixContext{}, err), Error);
  auto dst = src.parent_path() / "out.docx";
  auto res = fix(src, dst, prof, FixContext{}, err);
  EXPECT_EQ(files::read_file(src), before);
  EXPECT_EQ(res.style_info.tmpl_name, "通用 Heading 样式");
  EXPECT_FALSE(res.style_info.template_exact);
  EXPECT_TRUE(res.style_info.used_styles.empty());
  EXPECT_TRUE(std::filesystem::exists(dst));
}

// The minimal definition is based on the thesis's default paragraph style, however w:default says
// "on" (the fixer once knew only "1" and "true").
TEST(Fix, MissingHeadingStyleGetsMinimalDefinition) {
  for (const char* on : {"1", "true", "on"}) {
    auto src = thesis(std::string("fix_minimal_") + on,
                      std::string(R"(<w:style w:type="paragraph" w:default=")") + on +
                          R"(" w:styleId="a"><w:name w:val="Normal"/></w:style>)" + testing::style("2", "标题 2"));
    auto dst = src.parent_path() / "out.docx";
    Json prof;
    std::ostringstream err;
    fix(src, dst, prof, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
    const std::string st = read_member(dst, "word/styles.xml");
    EXPECT_TRUE(text::contains(st, "w:styleId=\"Heading1\"")) << st << "\n" << read_member(dst, "word/document.xml") << err.str();
    EXPECT_TRUE(text::contains(st, "heading 1"));
    EXPECT_TRUE(text::contains(st, "<w:basedOn w:val=\"a\"/>")) << on;
    EXPECT_TRUE(text::contains(st, "<w:outlineLvl w:val=\"0\"/>"));
  }
  auto src = thesis("fix_minimal", R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)" +
                                       testing::style("2", "标题 2"));
  Json prof;
  std::ostringstream err;

  // Annotate-only: no style part rewritten, paragraphs untouched.
  auto dst2 = src.parent_path() / "out2.docx";
  FixContext annotate;
  annotate.modify = false;
  annotate.add_comments = false;
  fix(src, dst2, prof, annotate, err);
  EXPECT_EQ(read_member(dst2, "word/styles.xml"), read_member(src, "word/styles.xml"));
}

TEST(Fix, InvalidTemplateDefinitionNotReportedAsUsed) {
  auto src = thesis("fix_defs");
  auto dst = src.parent_path() / "out.docx";
  Json prof = Json::parse(R"({"headingStyles":{
      "1":{"styleId":"Heading1","name":"标题 1","level":1,"xml":"<w:style xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w:type=\"paragraph\" w:styleId=\"Other\"><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>"}},
      "levels":{}})");
  std::ostringstream err;
  auto res = fix(src, dst, prof, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  EXPECT_TRUE(res.style_info.template_exact) << err.str() << prof.dump();
  EXPECT_TRUE(res.style_info.used_styles.empty());
  EXPECT_FALSE(res.style_info.has_outline);
}

TEST(Fix, RerunKeepsOtherCommentsAndOneProgramSet) {
  auto src = thesis("fix_rerun");
  auto out1 = src.parent_path() / "out1.docx", out2 = src.parent_path() / "out2.docx";
  Json prof;
  std::ostringstream err;
  auto r1 = fix(src, out1, prof, FixContext{}, err);
  auto r2 = fix(out1, out2, prof, FixContext{}, err);
  // The first run comments its heading change; the second replaces that set, never adds to it.
  EXPECT_GT(r1.style_info.comment_count, 0);
  auto cs = docxutils::comments(out2);
  long long ours = 0, student = 0;
  for (const auto& c : cs) {
    if (c.author == "学生") ++student;
    if (text::starts_with(c.author, "Dorvane")) ++ours;
  }
  EXPECT_EQ(student, 1);
  EXPECT_EQ(ours, r2.style_info.comment_count);
}

}  // namespace
}  // namespace dorvane::headings_fix

namespace dorvane::headings_fix {
namespace {

// Formatting of every paragraph with the comment marks taken out.
std::vector<std::string> formatting(const std::filesystem::path& p) {
  auto pkg = docxutils::load(p);
  std::vector<std::string> out;
  for (pugi::xml_node para : xml::descendants(pkg.root(), "w:p")) {
    std::string s;
    if (auto ppr = xml::child(para, "w:pPr")) s += xml::serialize_node(ppr);
    for (pugi::xml_node r : xml::children(para, "w:r"))
      if (!xml::has_descendant(r, "w:commentReference")) s += xml::serialize_node(r);
    out.push_back(s);
  }
  return out;
}

TEST(Fix, AnnotateLeavesEveryParagraphsFormatting) {
  auto src = thesis("fix_annotate");
  auto dst = src.parent_path() / "out.docx";
  Json prof;
  std::ostringstream err;
  FixContext fx;
  fx.modify = false;
  auto res = fix(src, dst, prof, fx, err);
  EXPECT_EQ(formatting(dst), formatting(src));
  for (const auto* l : {&res.applied, &res.low_conf})
    for (const Change& c : *l) EXPECT_NE(c.kind, "punctuation");
}

}  // namespace
}  // namespace dorvane::headings_fix
