/*
 * Writes one small document from a table of paragraphs, loads and reads it, and compares two
 * answers per paragraph with the table: contents_line and whether role says contents. Paragraph
 * index and case index are the same number, which is what lets a single loop judge all cases.
 */
#include "core/docxutils/reading.hpp"

#include <gtest/gtest.h>

#include "core/docxutils/thesis.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::para;
using testing::style;

// One thesis whose paragraphs are the cases; each is a contents line or not, whatever step asks.
TEST(ReadingContentsLine, OneRuleForEveryKindOfContentsLine) {
  const std::string prose = "本章介绍课题的研究背景与意义，内容足够长，是正文段落，不是目录中的一行文字。";
  struct Case {
    std::string xml;
    bool contents;
    const char* why;
  };
  // Several cases differ in one trait only: 绪论 without its number is a contents line through TOC1
  // alone, and 「2 相关工作 5」 would read as an entry were it not in Heading1.
  const std::vector<Case> cases = {
      {para("目录"), false, "the contents page's title"},
      {para("第1章 绪论……………………1"), true, "a typed line with a leader and a page number"},
      {para("1 绪论 1"), true, "a typed entry whose page number ends it, no title"},
      {para("绪论", "TOC1"), true, "a paragraph in a contents style"},
      {para("相关技术", "MuLu"), false, "a contents-named style the profile names as a heading style"},
      {para("1.1 背景……………………2", "MuLu"), true, "a leader line, in whatever style"},
      {R"(<w:p><w:r><w:t xml:space="preserve">研究方法 </w:t></w:r><w:fldSimple w:instr=" PAGEREF _Toc100 \h "><w:r><w:t>3</w:t></w:r></w:fldSimple></w:p>)",
       true, "a line with a contents field"},
      {para("第1章 绪论", "Heading1"), false, "a declared chapter title"},
      {para("2 相关工作 5", "Heading1"), false, "a declared title whose words read like an entry"},
      {para(prose), false, "body prose"},
  };
  std::string body;
  for (const Case& c : cases) body += c.xml;
  const auto path = testing::DocxBuilder()
                        .body(body)
                        .styles(style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)") + style("TOC1", "toc 1") +
                                style("MuLu", "目录 1", R"(<w:outlineLvl w:val="0"/>)"))
                        .write(testing::scratch_dir("reading_contents") / "t.docx");
  const Thesis t = load_thesis(path);
  ReadingView view = general_view();
  // MuLu has a contents-like style name, so the view has to claim it as a heading style for 相关技术
  // to be a title. The leader line in the same style stays a contents line.
  view.levels["MuLu"] = 1;
  view.heading_sids = {"MuLu"};
  const Reading rd = read_thesis(t, view);
  // An extra or lost paragraph would shift the indices and compare lines with the wrong cases, so
  // the test stops here.
  ASSERT_EQ(rd.records().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rd.contents_line(i), cases[i].contents) << i << ": " << cases[i].why;
    EXPECT_EQ(rd.role(i) == Role::contents, cases[i].contents) << i << ": " << cases[i].why;
  }
}

}  // namespace
}  // namespace dorvane::docxutils
