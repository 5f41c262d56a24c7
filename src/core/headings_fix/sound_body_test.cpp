// The fixer on paragraphs the body rules must not take for body prose, and on a leading tab.
#include <gtest/gtest.h>

#include <sstream>

#include "base/zip.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::para;

std::optional<std::string> para_xml_with(const std::string& doc, const std::string& needle) {
  size_t at = doc.find(needle);
  if (at == std::string::npos) return std::nullopt;
  size_t start = doc.rfind("<w:p>", at), start2 = doc.rfind("<w:p ", at);
  if (start == std::string::npos || (start2 != std::string::npos && start2 > start)) start = start2;
  size_t end = doc.find("</w:p>", at);
  return doc.substr(start, end - start);
}

TEST(SoundBody, LeadingTabCodeAndStyledChapter) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="chap"><w:name w:val="论文章标题"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
  auto src = testing::DocxBuilder()
                 .body(para("绪  论", "chap") + para("本章先介绍研究背景，这是足够长的一段正文内容。") +
                       R"(<w:p><w:r><w:tab/><w:t xml:space="preserve">  段首用制表符缩进的正文段落，内容足够长。</w:t></w:r></w:p>)" +
                       para("public Result login(User u) {") + para("关键词：格式；论文") + para("参考文献") +
                       para("[1] 张三. 题目[J]. 期刊, 2020."))
                 .styles(styles)
                 .write(testing::scratch_dir("sound_body") / "in.docx");
  const auto dst = src.parent_path() / "out.docx";
  Json profile = Json::parse(R"({"levels": {"body": {"sz": 24, "indent_chars": 2, "indent_type": "first"}}})");
  std::ostringstream err;
  FixResult r = fix(src, dst, profile, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  const std::string doc = zip::Reader(dst).read_if_exists("word/document.xml").value_or("");

  // The chapter known from its style's outline level is treated as a heading, not as body text.
  bool chapter_as_heading = false;
  for (const Change& c : r.applied) {
    if (c.text.rfind("绪", 0) == 0) {
      EXPECT_EQ(c.kind, "heading");
      chapter_as_heading = true;
    }
  }
  EXPECT_TRUE(chapter_as_heading);

  // The tab and blanks are replaced by the indent, and the record says so.
  auto tabbed = para_xml_with(doc, "段首用制表符缩进");
  ASSERT_TRUE(tabbed);
  EXPECT_EQ(tabbed->find("<w:tab/>"), std::string::npos) << *tabbed;
  EXPECT_NE(tabbed->find("firstLineChars=\"200\""), std::string::npos) << *tabbed;
  EXPECT_NE(tabbed->find(">段首用制表符缩进"), std::string::npos) << *tabbed;
  bool recorded = false;
  for (const Change& c : r.applied)
    if (c.text.find("段首用制表符") != std::string::npos) recorded = c.new_.find("制表符") != std::string::npos;
  EXPECT_TRUE(recorded);

  // Code and keyword lines get no body formatting.
  for (const char* t : {"public Result login", "关键词：格式"}) {
    auto x = para_xml_with(doc, t);
    ASSERT_TRUE(x) << t;
    EXPECT_EQ(x->find("firstLineChars"), std::string::npos) << *x;
    EXPECT_EQ(x->find("w:sz "), std::string::npos) << *x;
  }
}

}  // namespace
}  // namespace dorvane::headings_fix
