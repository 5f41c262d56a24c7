/*
 * Checks the ordered counter, the chapter-number conversion and the figures gathered from a whole
 * document. The document tests build a small docx in memory, and one shared helper writes it to
 * disk, loads it back and runs the collection over it, so package loading and paragraph reading
 * are exercised too. Expected values are exact counts or exact JSON text, which pins key order as
 * well as totals.
 */
#include "core/format_checker/stats.hpp"
#include "core/docxutils/reading.hpp"

#include <gtest/gtest.h>

#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_checker {
namespace {

using testing::DocxBuilder;
using testing::para;
using testing::run;

// Keeps the package next to the records and figures taken from it, since a record can refer to an
// element of the package's tree.
struct Loaded {
  docxutils::Package pkg;
  std::vector<docxutils::Paragraph> paras;
  Stats stats;
};

// The name picks the scratch directory and the file in it is always t.docx, so each test passes a
// name of its own.
Loaded load_stats(const DocxBuilder& b, const std::string& name) {
  auto path = b.write(testing::scratch_dir(name) / "t.docx");
  docxutils::Package pkg = docxutils::load(path);
  auto paras = docxutils::paragraphs(pkg.root());
  const docxutils::DocFormat fmt = docxutils::load_doc_format(pkg.z);
  const docxutils::StylesMap styles;
  // No element lists are passed, so collect_stats walks the tree itself for runs and tables. The
  // figures have to be taken before the return below moves the package and the records away.
  Stats st = collect_stats(pkg.z, docxutils::read_records(paras, fmt, styles, docxutils::general_view()));
  return {std::move(pkg), std::move(paras), std::move(st)};
}

// b and a both reach 2 and b comes first because it was added first. c and d tie at 1, and the cut
// at three keeps c for the same reason.
TEST(Counter, MostCommonKeepsFirstCountedOrderForTies) {
  Counter c;
  for (const char* k : {"b", "a", "c", "a", "b", "d"}) c.add(k);
  auto top = c.most_common(3);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0], (std::pair<std::string, long long>{"b", 2}));
  EXPECT_EQ(top[1], (std::pair<std::string, long long>{"a", 2}));
  EXPECT_EQ(top[2], (std::pair<std::string, long long>{"c", 1}));
  EXPECT_EQ(c.count("d"), 1);
  EXPECT_EQ(c.count("zz"), 0);
  EXPECT_EQ(c.to_json().dump(), R"({"b":2,"a":2,"c":1,"d":1})");
}

// A leading zero does not change the value (07 is 7), while two numerals with no 十 between them
// (一一) give 0, as the empty text does.
TEST(Cn2int, DigitsAndNumerals) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"1", 1}, {"12", 12}, {"07", 7}, {"十", 10}, {"十一", 11}, {"十五", 15}, {"二十", 20},
      {"二十三", 23}, {"三十", 30}, {"九十九", 99}, {"一一", 0}, {"五", 5}, {"", 0},
      // Beyond int range: read as 0 (never present, never missing) instead of a huge span.
      {"99999999999", 0}};
  for (const auto& [s, want] : cases) EXPECT_EQ(cn2int(s), want) << s;
}

TEST(CollectStats, RunPass) {
  DocxBuilder b;
  b.body(para("宋体小四", "", "", R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/>)"))
      .body(para("latin only", "", "", R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial"/>)"))
      .body(para("no rpr"))
      .body(para("empty ea", "", "", R"(<w:rFonts w:eastAsia=""/><w:sz w:val=""/>)"))
      .body("<w:p>" + run("a", R"(<w:rFonts w:eastAsia=" 黑体"/>)") +
            run("b", R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="21"/>)") + "</w:p>")
      // A text box carried in both branches of alternate content counts once per branch.
      .body(R"(<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:inline><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:rPr><w:rFonts w:eastAsia="楷体"/></w:rPr><w:t>框</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:rPr><w:rFonts w:eastAsia="楷体"/></w:rPr><w:t>框</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>)");
  Loaded l = load_stats(b, "runs");
  // 宋体 is counted on the first run and on run b. The name with a leading blank stays a key of its
  // own because attribute values are counted unstripped, and the empty eastAsia and size values
  // add no key.
  EXPECT_EQ(l.stats.font_c.to_json().dump(), R"({"宋体":2," 黑体":1,"楷体":2})");
  EXPECT_EQ(l.stats.sz_c.to_json().dump(), R"({"24":1,"21":1})");
}

TEST(CollectStats, ParagraphPass) {
  const std::string tbl =
      "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\"/><w:left w:val=\"nil\"/></w:tblBorders>"
      "</w:tblPr><w:tr><w:tc>" +
      para("1 绪论", "Heading1") + para("表内", "") + "</w:tc></w:tr></w:tbl>";
  DocxBuilder b;
  b.body(para("目录", "TOC1"))                                              // 0 toc
      .body(para("第一章 绪论", "Heading1"))                                // 1 builtin
      .body(para("1.1 研究背景", "1"))                                      // 2 custom
      .body(para("1.2 研究内容", ""))                                       // 3 custom
      .body(para("1.3 方法", "heading2"))                                   // 4 builtin (id case ignored)
      .body(para("无级别的标题样式", "Heading2"))                           // 5 builtin: its style, not its text
      .body(para("正文一", "", R"(<w:ind w:firstLineChars="200"/>)"))       // 6 body
      .body(para("正文二", "", R"(<w:ind w:firstLine="420"/>)"))            // 7 body
      .body(para("正文三", "", R"(<w:ind w:firstLineChars="0"/>)"))         // 8 body, indented
      .body(para(""))                                                       // 9 body, empty
      .body(para("正文四", "", R"(<w:ind w:left="420"/>)"))                 // 10 body, no value
      .body(tbl)                                                            // 11, 12 in table
      .body(para("参考文献", "Heading1"))                                   // 13 ref start, builtin
      .body(para("[1] 文献", ""))                                           // 14 in refs
      .member("word/media/image1.png", "png")
      .member("word/media/image2.emf", "emf")
      .member("word/media/", "")
      .member("word/Media/image3.png", "png");
  Loaded l = load_stats(b, "paras");
  ASSERT_EQ(l.paras.size(), 15u);
  const Stats& s = l.stats;
  // The cell counts although it is in a table: only the body figures leave table paragraphs out.
  EXPECT_EQ(s.heading_outline, 5);    // 1, 4, 5, the table cell 「1 绪论」 and 13
  EXPECT_EQ(s.heading_builtin, 5);    // all in Word's own heading styles
  EXPECT_EQ(s.heading_custom, 2);     // style 「1」 is defined nowhere here: 2 and 3 are typed
  // Both typed titles land here and in heading_custom, since neither has an outline level.
  EXPECT_EQ(s.heading_text_only, 2);
  // Paragraphs 6 to 10. The plain cell 12 is left out as table text and 14 as part of the
  // reference list.
  EXPECT_EQ(s.body_total, 5);
  // Only 9 and 10 have no first-line value. Paragraph 8 sets an explicit 0, which counts as a
  // value, and the left indent of 10 is not looked at.
  EXPECT_EQ(s.body_no_indent, 2);
  // 420 twips of 五号 are the 2 characters firstLineChars="200" gives.
  EXPECT_EQ(s.firstline_c.to_json().dump(), R"({"None":11,"200":2,"0":1})");
  // The directory entry is skipped for its trailing slash, and word/Media fails the prefix test,
  // which minds case.
  EXPECT_EQ(s.media, 2);
  EXPECT_EQ(s.para_count, 15);
  // Has to stop the test on failure, because the next line indexes the first table.
  ASSERT_EQ(s.tables.size(), 1u);
  EXPECT_EQ(s.tables[0].to_json().dump(), R"({"top":"single","left":"nil"})");
  EXPECT_EQ(s.margins.top, "1440");

  // heading_outline and heading_text_only are kept in the record but not written to the JSON, so
  // they must not show up among these keys.
  const Json j = s.to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"font_c", "sz_c", "firstline_c", "heading_builtin",
                                            "heading_custom", "body_total", "body_no_indent",
                                            "margins", "tables", "media", "para_count"}));
}

// A line that only begins like the reference heading must not end the body. All eight paragraphs,
// the one after that line included, therefore count as body text, and none sets an indent.
TEST(CollectStats, WithoutReferenceHeadingCountsWholeDocument) {
  DocxBuilder b;
  for (int i = 0; i < 6; ++i) b.body(para("正文段落"));
  b.body(para("参考文献45"));  // a contents line, not the heading
  b.body(para("附录内容"));
  Loaded l = load_stats(b, "norefs");
  EXPECT_EQ(l.stats.body_total, 8);
  EXPECT_EQ(l.stats.body_no_indent, 8);
}

TEST(CollectStats, EmptyBody) {
  // The empty section properties are what leave the margins empty: the builder's default gives a
  // top margin of 1440, as the paragraph test shows.
  Loaded l = load_stats(DocxBuilder().sect_pr(""), "empty");
  EXPECT_TRUE(l.stats.font_c.empty());
  EXPECT_TRUE(l.stats.tables.empty());
  EXPECT_EQ(l.stats.body_total, 0);
  EXPECT_EQ(l.stats.para_count, 0);
  EXPECT_TRUE(l.stats.margins.empty());
}

}  // namespace
}  // namespace dorvane::format_checker
