// Chapter titles that a reading once took for something else: a short chapter in a content
// control (its title two paragraphs from the next one's, which read as a typed contents list), a
// chapter title right above its first section's, and chapters after a reference list typed only
// under the first chapter (which were taken for back matter). Check and fix must see each title as
// a chapter's, and the acknowledgements after them still as the back matter's.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;

const std::string kStyles =
    testing::style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:b/><w:sz w:val="44"/>)") +
    testing::style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)");

std::string control(const std::string& inner) {
  return "<w:sdt><w:sdtPr><w:id w:val=\"3\"/></w:sdtPr><w:sdtContent>" + inner + "</w:sdtContent></w:sdt>";
}

std::string prose(int chapter, int k) {
  return para("这是第" + std::to_string(chapter) + "章的第" + std::to_string(k) + "段正文，内容用于检查格式是否正确。");
}

Json profile() {
  Json p = Json::parse(R"({"levels": {"1": {"zh_font": "黑体", "sz": 32, "size": "三号", "align": "center"},
                                      "body": {"zh_font": "宋体", "sz": 24, "size": "小四", "indent_chars": 2,
                                               "indent_type": "first"}}})");
  p["headingStyles"]["1"] = {{"styleId", "Heading1"}, {"name", "heading 1"}};
  docxutils::normalize_heading_styles(p);
  return p;
}

const std::vector<std::string> kChapters = {"第1章 绪论", "第2章 系统设计", "第3章 系统实现"};

// Findings of the check that name a chapter title.
std::vector<std::string> chapter_findings(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& i : format_checker::_diagnose(p, profile()).all)
    for (const std::string& c : kChapters)
      if (text::contains(i.msg, c)) out.push_back(i.msg);
  return out;
}

TEST(ChapterShapes, EveryChapterTitleIsAHeadingAndTheBackMatterStaysBack) {
  const std::string h1_1 = para(kChapters[0], "Heading1"), h1_2 = para(kChapters[1], "Heading1"),
                    h1_3 = para(kChapters[2], "Heading1");
  const std::string list = para("参考文献", "Heading1") + para("[1] 张三. 论文题名[J]. 期刊名, 2020, 1(2): 3-4.");
  const std::string ack = para("致谢", "Heading1") + para("感谢导师的悉心指导。");
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"short chapter in a content control",
       h1_1 + prose(1, 1) + prose(1, 2) + control(h1_2 + prose(2, 1)) + h1_3 + prose(3, 1) + prose(3, 2) + list + ack},
      {"first section right under the title",
       h1_1 + prose(1, 1) + prose(1, 2) + control(h1_2 + para("第一节 总体结构", "Heading2") + prose(2, 1)) + h1_3 +
           prose(3, 1) + prose(3, 2) + list + ack},
      {"list typed once, under the first chapter",
       h1_1 + prose(1, 1) + list + h1_2 + prose(2, 1) + prose(2, 2) + h1_3 + prose(3, 1) + ack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = testing::DocxBuilder()
                             .styles(kStyles)
                             .body(para("摘要", "Heading1") + para("本文研究一个系统的设计与实现。") + c.body)
                             .write(testing::scratch_dir("chapter_shapes") / "thesis.docx");
    // The check judges every title as a chapter's before the fix (none is centred yet).
    for (const std::string& t : kChapters) {
      bool named = false;
      for (const std::string& m : chapter_findings(src)) named = named || text::contains(m, t);
      EXPECT_TRUE(named) << t;
    }

    const fs::path dst = src.parent_path() / "fixed.docx";
    std::ostringstream err;
    Json p = profile();
    headings_fix::FixContext ctx;
    ctx.add_comments = false;
    const auto res = headings_fix::fix(src, dst, p, ctx, err);
    size_t headings = 0, chapter_prose = 0;
    for (const auto& ch : res.applied) {
      const bool title = std::find(kChapters.begin(), kChapters.end(), ch.text) != kChapters.end();
      if (title) {
        EXPECT_EQ(ch.kind, "heading") << ch.text;
      }
      headings += title && ch.kind == "heading";
      chapter_prose += ch.kind == "body" && text::starts_with(ch.text, "这是第");
      EXPECT_FALSE(ch.kind == "body" && ch.text == "感谢导师的悉心指导。");
    }
    EXPECT_EQ(headings, kChapters.size());
    EXPECT_GE(chapter_prose, 4u);

    // The copy: each title centred with no first-line indent of the body's; re-checked, no title
    // is found wanting.
    const docxutils::Thesis fixed = docxutils::load_thesis(dst);
    for (const docxutils::Paragraph& rec : fixed.paras) {
      if (std::find(kChapters.begin(), kChapters.end(), rec.text) == kChapters.end()) continue;
      const pugi::xml_node ppr = xml::child(rec.elem, "w:pPr");
      EXPECT_EQ(xml::attr(xml::child(ppr, "w:jc"), "w:val").value_or(""), "center") << rec.text;
      EXPECT_EQ(xml::attr(xml::child(ppr, "w:ind"), "w:firstLine").value_or("0"), "0") << rec.text;
    }
    EXPECT_EQ(chapter_findings(dst), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace dorvane
