#include "core/docxutils/sections.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/xml.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::para;

std::string margins(int top) {
  return R"(<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top=")" + std::to_string(top) +
         R"(" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/>)";
}
// A paragraph that ends a section with these margins.
std::string section_end(int top) { return "<w:p><w:pPr><w:sectPr>" + margins(top) + "</w:sectPr></w:pPr></w:p>"; }

std::optional<std::string> body_top(const testing::DocxBuilder& b, const char* name) {
  const Thesis t = load_thesis(b.write(testing::scratch_dir("sections") / name));
  return body_margins(read_thesis(t, general_view())).top;
}

// The index answers as section_of does for every paragraph, also inside a table, and a paragraph
// added after it was made is still found.
TEST(SectionIndex, AgreesWithSectionOf) {
  const std::string body = para("封面") + section_end(1000) + para("摘要") +
                           "<w:tbl><w:tr><w:tc>" + para("表中") + "</w:tc></w:tr></w:tbl>" + section_end(1531) +
                           para("第1章 绪论") + para("正文。");
  Package pkg = load(testing::DocxBuilder().body(body).sect_pr("<w:sectPr>" + margins(1440) + "</w:sectPr>")
                         .write(testing::scratch_dir("sections") / "index.docx"));
  pugi::xml_node body_el = xml::child(pkg.root(), "w:body");
  const SectionIndex index(body_el);
  std::vector<pugi::xml_node> ps = xml::descendants(pkg.root(), "w:p");
  ASSERT_EQ(ps.size(), 7u);
  for (size_t i = 0; i < ps.size(); ++i) {
    EXPECT_TRUE(section_of(ps[i])) << i;
    EXPECT_EQ(index.of(ps[i]), section_of(ps[i])) << i;
  }
  EXPECT_NE(index.of(ps[0]), index.of(ps[2]));
  EXPECT_EQ(index.of(ps[3]), index.of(ps[2]));  // the table's paragraph
  const pugi::xml_node added = body_el.insert_child_before("w:p", ps[0]);
  EXPECT_EQ(index.of(added), index.of(ps[0]));
  EXPECT_FALSE(index.of(pkg.root()));
}

// The cover and the back matter have margins of their own; the chapters' section decides.
TEST(BodySection, TheSectionThatHoldsTheFirstChapter) {
  struct Case {
    const char* name;
    std::string body;
    std::string last;  // the body's own w:sectPr content
    const char* top;
  };
  const std::vector<Case> cases = {
      {"cover_body_back", para("封面") + section_end(1000) + para("摘要") + para("第1章 绪论") + para("正文。") +
                              section_end(1531) + para("参考文献"),
       margins(1440), "1531"},
      // The chapter's paragraph itself closes the section.
      {"closing_para", para("封面") + section_end(1000) + "<w:p><w:pPr><w:sectPr>" + margins(1700) +
                           "</w:sectPr></w:pPr><w:r><w:t>第1章 绪论</w:t></w:r></w:p>" + para("正文。"),
       margins(1440), "1700"},
      // Chapters in the last section: the body's own w:sectPr.
      {"last", para("封面") + section_end(1000) + para("第1章 绪论") + para("正文。"), margins(1440), "1440"},
      // No chapter at all: the last section, as before.
      {"no_chapter", para("封面") + section_end(1000) + para("正文。"), margins(1300), "1300"},
      // A section kept by a tracked change is no section.
      {"tracked", para("封面") + section_end(1000) + para("第1章 绪论") +
                      "<w:p><w:pPr><w:pPrChange w:id=\"1\" w:author=\"a\"><w:pPr><w:sectPr>" + margins(999) +
                      "</w:sectPr></w:pPr></w:pPrChange></w:pPr></w:p>",
       margins(1440), "1440"},
  };
  for (const Case& c : cases) {
    auto top = body_top(testing::DocxBuilder().body(c.body).sect_pr("<w:sectPr>" + c.last + "</w:sectPr>"), c.name);
    EXPECT_EQ(top.value_or("none"), c.top) << c.name;
  }
  EXPECT_FALSE(body_top(testing::DocxBuilder().body(para("第1章 绪论")).sect_pr(""), "none").has_value());
}

// A section end with a page of this size.
std::string sized_end(const char* w, const char* h, const char* orient = "") {
  return std::string(R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w=")") + w + R"(" w:h=")" + h + "\"" +
         (*orient ? std::string(R"( w:orient=")") + orient + "\"" : "") + "/></w:sectPr></w:pPr></w:p>";
}

struct Seen {
  size_t number;
  bool landscape;
  std::string first_text;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) { *os << "{" << s.number << ", " << s.landscape << ", " << s.first_text << "}"; }

// From the first chapter's section to the document's end, each named by its number and first text:
// the back matter's own sections share the body's text block; the cover's and front matter's stay out.
TEST(BodySections, FromTheFirstChaptersSectionToTheEnd) {
  const std::string portrait = R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>)";
  struct Case {
    const char* name;
    std::string body;
    std::string last;
    std::vector<Seen> want;
  };
  const std::vector<Case> cases = {
      {"cover_portrait_landscape_portrait",
       para("封面") + sized_end("11906", "16838") + para("摘要") + para("第1章 绪论") + para("正文。") +
           sized_end("11906", "16838") + "<w:tbl><w:tr><w:tc>" + para("表中") + "</w:tc></w:tr></w:tbl>" +
           para("表 3-1 各方法在三个数据集上的结果") + sized_end("16838", "11906", "landscape") + para("第4章 结论") +
           para("参考文献") + para("[1] 张三. 书名[M]. 北京: 出版社, 2019.") + para("致谢"),
       portrait,
       {{2, false, "摘要"}, {3, true, "表 3-1 各方法在三个数据集上的结果"}, {4, false, "第4章 结论"}}},
      // The references and acknowledgements in sections of their own, after the body's end.
      {"back_matter_sections", para("第1章 绪论") + para("正文。") + sized_end("11906", "16838") + para("参考文献") +
                                   para("[1] 张三. 书名[M]. 北京: 出版社, 2019.") + sized_end("11906", "16838") + para("致谢"),
       portrait, {{1, false, "第1章 绪论"}, {2, false, "参考文献"}, {3, false, "致谢"}}},
      // The body ends in a section that also holds the references, the acknowledgements have one.
      {"body_end_with_references", para("第1章 绪论") + sized_end("11906", "16838") + para("  正文  续  ") +
                                       para("参考文献") + para("[1] 张三. 书名[M]. 北京: 出版社, 2019.") +
                                       sized_end("11906", "16838") + para("致谢"),
       portrait, {{1, false, "第1章 绪论"}, {2, false, "正文 续"}, {3, false, "致谢"}}},
      // A section that opens with a content control: its first paragraph with text outside a
      // table, however deep.
      {"control_opens", para("第1章 绪论") + sized_end("11906", "16838") +
                            "<w:sdt><w:sdtContent><w:tbl><w:tr><w:tc>" + para("表中") + "</w:tc></w:tr></w:tbl><w:p/>" +
                            "<w:sdt><w:sdtContent>" + para("控件中的正文。") + "</w:sdtContent></w:sdt></w:sdtContent></w:sdt>",
       portrait, {{1, false, "第1章 绪论"}, {2, false, "控件中的正文。"}}},
      // The whole body in the last section: that one alone.
      {"last_only", para("封面") + sized_end("11906", "16838") + para("第1章 绪论") + para("正文。"), portrait,
       {{2, false, "第1章 绪论"}}},
      // No chapter: the last section, as body_section has it.
      {"no_chapter", para("封面") + sized_end("11906", "16838") + para("正文。"), portrait, {{2, false, "正文。"}}},
      // Orientation by the sizes; w:orient alone only where a size is missing.
      {"sizes_decide", para("第1章 绪论") + sized_end("11906", "16838", "landscape") + para("宽表") +
                           "<w:p><w:pPr><w:sectPr><w:pgSz w:orient=\"landscape\"/></w:sectPr></w:pPr></w:p>",
       R"(<w:sectPr><w:pgSz w:w="16838" w:h="11906"/></w:sectPr>)",
       {{1, false, "第1章 绪论"}, {2, true, "宽表"}, {3, true, ""}}},
  };
  for (const Case& c : cases) {
    const Thesis t = load_thesis(testing::DocxBuilder().body(c.body).sect_pr(c.last).write(testing::scratch_dir("sections") / (std::string(c.name) + ".docx")));
    std::vector<Seen> seen;
    const Reading rd = read_thesis(t, general_view());
    for (const BodySection& b : rd.body_sections()) {
      seen.push_back({b.number, b.landscape, b.first_text});
      EXPECT_EQ(b.landscape, is_landscape(b.sect_pr)) << c.name;
    }
    EXPECT_EQ(seen, c.want) << c.name;
  }
  const Thesis none = load_thesis(testing::DocxBuilder().body(para("第1章 绪论")).sect_pr("").write(testing::scratch_dir("sections") / "no_sect.docx"));
  const Reading rd_none = read_thesis(none, general_view());
  EXPECT_TRUE(rd_none.body_sections().empty());
}

TEST(BodySections, Words) {
  EXPECT_EQ(section_words({{}, 3, true, "表 3-1 各方法在三个数据集上的结果"}), "第 3 节（横向，自「表 3-1 各方法在三…」起）");
  EXPECT_EQ(section_words({{}, 2, false, ""}), "第 2 节");
}

// dlnu-2018: the cover sections have top 1440, the chapters' section 1531; pku-2018: the last
// section differs from the chapters' (1797 against 1800 on the right).
TEST(BodySection, CorpusTemplatesAndTheses) {
  DORVANE_CORPUS_DIR_OR_SKIP(corpus);
  struct Case {
    const char* rel;
    const char* top;
    const char* right;
  };
  for (const Case& c : {Case{"templates/dlnu-master-template-2018.docx", "1531", "1418"},
                        Case{"theses/pku-2018-with-advisor-comments.docx", "1440", "1800"},
                        Case{"theses/swjtu-2023-full.docx", "1440", "1800"}}) {
    auto path = testing::corpus_file(c.rel);
    if (!path) continue;
    const Thesis t = load_thesis(*path);
    const PageMargins m = body_margins(read_thesis(t, general_view()));
    EXPECT_EQ(m.top.value_or(""), c.top) << c.rel;
    EXPECT_EQ(m.right.value_or(""), c.right) << c.rel;
  }
}

}  // namespace
}  // namespace dorvane::docxutils
