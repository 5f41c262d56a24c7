/*
 * Checks the reference-list reformatter at three levels: the routine that replaces the text of one
 * paragraph, the rendering of the report from hand-filled results, and the complete command run on
 * small .docx packages. The command tests build a source with DocxBuilder in a scratch directory,
 * run the tool in process, then reload the destination from disk and compare its paragraph texts,
 * raw XML, comments and printed report with the source. Expected texts are written out as
 * literals, so a change to a report phrase or a punctuation rule has to be made here as well.
 * Paragraph indexes in the assertions are zero-based positions in the document body, headings
 * included.
 */
#include "core/ref_reformat/writeback.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::ref_reformat {
namespace {

namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::para;
using testing::run;
using ::testing::HasSubstr;

// Already in the form the tool produces, so it serves as the entry that must come through without
// a rewrite or a comment.
const std::string kEntry1 = "[1] 张三, 李四. 论文题目[J]. 某学报, 2020, 12(3): 45-50.";
// Paragraphs built with para(text, "1") refer to this style by its id; the name "heading 1" is
// what marks the id as a heading.
const std::string kHeadingStyle = testing::style("1", "heading 1");

// What one in-process run leaves to check: the exit code and the text written to the output
// stream.
struct Ran {
  int rc;
  std::string out;
};

// Puts the program name in front, as a command line would have it, so callers list only the real
// arguments. The error stream is swallowed and exceptions pass through, which is what lets the
// EXPECT_THROW checks work on this helper.
Ran run_main(std::vector<std::string> args) {
  args.insert(args.begin(), "ref-reformat");
  std::ostringstream out, err;
  int rc = main(args, out, err);
  return {rc, out.str()};
}

// Loads the package again on each call, so the result reflects what was written to disk and not
// some tree still in memory. Position in the result is the paragraph's position in the document.
std::vector<std::string> texts(const fs::path& docx) {
  auto pkg = docxutils::load(docx);
  std::vector<std::string> out;
  for (const auto& p : docxutils::paragraphs(pkg.root())) out.push_back(p.text);
  return out;
}

// Returns a package part as stored, for checks on exact markup that a parsed view would hide.
std::string member(const fs::path& docx, const std::string& name) { return zip::Reader(docx).read(name); }

// Counts by plain substring and moves on one character after each hit, so overlapping hits count:
// "aa" is found twice in "aaa". A needle that is an unfinished tag also matches longer names:
// "<w:t" hits both <w:t> and <w:tab/>.
int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

// --- _set_para_text ---------------------------------------------------------------------------

xml::Document parse_para(const std::string& p_xml) {
  // The wrapper supplies the document and body levels that first_para walks down, so a test can
  // state just the paragraph it is about.
  return xml::parse(std::string("<w:document ") + testing::kWordNamespaces + "><w:body>" + p_xml +
                        "</w:body></w:document>",
                    "test");
}

// The node is a handle into the document's tree. The document must outlive it, and edits made
// through the handle change the document itself.
pugi::xml_node first_para(const xml::Document& d) { return d.root().child("w:body").child("w:p"); }

TEST(SetParaText, ReplacesTextPartsEverywhereAndKeepsTheRest) {
  // Six pieces of visible text (甲 乙 丙 丁 戊 己) sit in a plain run, a link, an insertion, a content
  // control, a field result and a run with a page break. Around them stand things that are not the
  // paragraph's text and must survive: deleted text, field marks, a footnote reference, a drawing
  // and bookmarks.
  const std::string p =
      R"(<w:p><w:pPr><w:pStyle w:val="a"/></w:pPr><w:bookmarkStart w:id="7" w:name="_Ref1"/>)"
      R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">[1] 甲</w:t><w:tab/><w:t>，</w:t></w:r>)"
      R"(<w:hyperlink r:id="rId9"><w:r><w:t>乙</w:t></w:r></w:hyperlink>)"
      R"(<w:ins w:id="3" w:author="x"><w:r><w:t>丙</w:t></w:r></w:ins>)"
      R"(<w:del w:id="4" w:author="x"><w:r><w:delText>删</w:delText></w:r></w:del>)"
      R"(<w:sdt><w:sdtPr/><w:sdtContent><w:r><w:t>丁</w:t></w:r></w:sdtContent></w:sdt>)"
      R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> ADDIN EN.REFLIST </w:instrText></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>戊</w:t><w:br/></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)"
      R"(<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:footnoteReference w:id="2"/></w:r>)"
      R"(<w:r><w:drawing><wp:inline><wp:extent cx="1" cy="1"/></wp:inline></w:drawing></w:r>)"
      R"(<w:r><w:t>己</w:t><w:br w:type="page"/></w:r><w:bookmarkEnd w:id="7"/></w:p>)";
  // The paragraph is edited in place, then checked twice: by its extracted text, and by its
  // serialized XML for the structure that the text alone does not show.
  auto doc = parse_para(p);
  pugi::xml_node pe = first_para(doc);
  _set_para_text(pe, "[1] 新的文本.");
  EXPECT_EQ(docxutils::para_text(pe), "[1] 新的文本.");
  const std::string after = xml::serialize_node(pe);
  // The new text sits in the first run, with its formatting.
  EXPECT_THAT(after, HasSubstr(R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">[1] 新的文本.</w:t></w:r>)"));
  // The containers stay even though their text is gone. The page break stays too, while the bare
  // <w:br/> checked below is a line break within the text and goes with it.
  for (const char* kept : {R"(<w:pStyle w:val="a"/>)", "<w:bookmarkStart", "<w:bookmarkEnd", "<w:hyperlink",
                           "<w:delText>删</w:delText>", "<w:sdtContent", R"(w:fldCharType="begin")",
                           R"(w:fldCharType="separate")", R"(w:fldCharType="end")", "ADDIN EN.REFLIST",
                           R"(<w:footnoteReference w:id="2"/>)", "<w:drawing>", R"(<w:br w:type="page"/>)"})
    EXPECT_THAT(after, HasSubstr(kept));
  EXPECT_EQ(count(after, "<w:tab/>"), 0);
  EXPECT_EQ(count(after, "<w:br/>"), 0);
  // One hit means a single text element holds the complete new text. Since the needle also matches
  // <w:tab/>, a tab left behind would break this count as well.
  EXPECT_EQ(count(after, "<w:t"), 1);
  // The field still opens before it separates and closes.
  size_t b = after.find("\"begin\""), s = after.find("\"separate\""), e = after.find("\"end\"");
  // All three marks were found in the loop above, so none of these positions is npos; without
  // that, a missing "end" would still satisfy s < e.
  EXPECT_TRUE(b < s && s < e);
}

// Covers the choice of the run that takes the text: the first run is hidden by w:vanish, the
// second holds only a space, so the third and its italics are chosen.
TEST(SetParaText, PrefersAVisibleRunAndCopesWithNoRunAtAll) {
  auto doc = parse_para(
      R"(<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t>隐</w:t></w:r><w:r><w:rPr><w:sz w:val="28"/></w:rPr><w:t xml:space="preserve"> </w:t></w:r>)"
      R"(<w:r><w:rPr><w:i/></w:rPr><w:t>[2] 旧</w:t></w:r></w:p>)");
  _set_para_text(first_para(doc), "[2] 新");
  // Comparing the full paragraph also shows that the two runs passed over are removed once
  // emptied, not left behind as empty runs.
  EXPECT_EQ(xml::serialize_node(first_para(doc)), R"(<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>[2] 新</w:t></w:r></w:p>)");

  auto bare = parse_para(R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr></w:p>)");
  // With no run to reuse, one is created without formatting. It has to come after w:pPr, which
  // must be the first child of a paragraph.
  _set_para_text(first_para(bare), "[3] 文");
  EXPECT_EQ(xml::serialize_node(first_para(bare)),
            R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr><w:r><w:t>[3] 文</w:t></w:r></w:p>)");

  auto cleared = parse_para(R"(<w:p><w:r><w:t>续</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)");
  // Empty text removes the text run but not the run with the field's end mark. Losing that mark
  // would leave a field that began in an earlier paragraph without its close.
  _set_para_text(first_para(cleared), "");
  EXPECT_EQ(xml::serialize_node(first_para(cleared)), R"(<w:p><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)");
}

// --- _render ---------------------------------------------------------------------------------

// The report says exactly what the document gets: whole texts, and an unchanged entry as such.
TEST(Render, WholeTextsAndWhatTheDocumentGets) {
  // The results are filled in by hand, so the report is tested on its own and does not depend on
  // how an entry is parsed.
  ReformatResult r;
  r.num = 9;
  // Seventy letters come before the Chinese text and the address, long enough for a shortened line
  // to show up when the report is compared with the full string.
  r.old = std::string(30, 'a') + std::string(40, 'b') + "甲乙丙 www.questmobile.com.cn";
  r.new_ = "[9] " + r.old;
  r.conf = 0.65;
  r.missing = {PART_AUTHOR, PART_TYPE};
  // The hint is derived from the same list of missing parts as the header, so both name 作者 and
  // 文献类型标识, in that order.
  r.warn = _warn_for(r.missing, false, true);
  // With this set the report prints the new text; the second result leaves it unset and has equal
  // old and new texts, so it gets the unchanged line.
  r.rewrites = true;
  ReformatResult same;
  same.num = 3;
  same.old = "甲. 乙[J]. 丙, 2020.";
  same.new_ = "甲. 乙[J]. 丙, 2020.";
  same.conf = 1.0;
  // Changes the label: the entry appears as 「第 3 条」 and not as 「[3]」, and the report carries the
  // note checked below.
  same.auto_numbered = true;
  const std::string report = _render({r, same});
  EXPECT_THAT(report, HasSubstr("⚠ [9] (置信度 0.65) 未识别：作者、文献类型标识\n"));
  EXPECT_THAT(report, HasSubstr("\n   原：" + r.old + "\n"));
  EXPECT_THAT(report, HasSubstr("\n   新：" + r.new_ + "\n"));
  EXPECT_THAT(report, HasSubstr("   提示：此条格式解析不确定（未识别出作者、文献类型标识），已做基本标点/空格归一，请人工核对"
                                "（提示只写在该条的 Word 批注中，不写入正文）\n"));
  EXPECT_THAT(report, HasSubstr(AUTO_NUMBERED_NOTE));
  EXPECT_THAT(report, HasSubstr("✅ 第 3 条 (置信度 1.0)\n   原：甲. 乙[J]. 丙, 2020.\n   新：（与原文相同，正文未改动）\n"));
}

// --- the tool over small documents -------------------------------------------------------------

// The two-entry document: the first entry already right, the second without a year, spread over
// two runs.
fs::path two_entry_doc(const fs::path& dir) {
  // Paragraphs by index: 0 and 1 chapter and text, 2 the list's heading, 3 and 4 the entries, 5
  // and 6 the closing section. The file name holds a space and Chinese characters, so each test
  // using it also exercises such paths.
  return DocxBuilder()
      .body(para("第一章 绪论", "1"))
      .body(para("正文。"))
      .body(para("参考文献", "1"))
      .body(para(kEntry1))
      .body(R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">[2] 作者乙. </w:t></w:r>)"
            R"(<w:r><w:t>书名[M]. 北京: 出版社.</w:t></w:r></w:p>)")
      .body(para("致谢", "1"))
      .body(para("感谢。"))
      .styles(kHeadingStyle)
      .write(dir / "论文 甲.docx");
}

TEST(RefReformatTool, ReportsAndWritesTheSmallDocument) {
  const fs::path dir = testing::scratch_dir("ref-two");
  const fs::path src = two_entry_doc(dir);
  // Taken before the run and compared byte for byte afterwards: the tool must not touch its input,
  // even when it writes elsewhere.
  const std::string before = files::read_file(src);
  const fs::path dst = dir / "输出.docx";
  Ran r = run_main({files::to_utf8(src), "-o", files::to_utf8(dst)});
  EXPECT_EQ(r.rc, 0);
  // The report is compared in full, so blank lines and the closing message count too. The entry
  // without a year drops to 0.9 and gets a warning, yet its text is reported as unchanged, because
  // a missing year is pointed out and not filled in.
  EXPECT_EQ(r.out,
            "# 参考文献重排报告（GB/T 7714）\n"
            "\n"
            "✅ [1] (置信度 1.0)\n"
            "   原：张三, 李四. 论文题目[J]. 某学报, 2020, 12(3): 45-50.\n"
            "   新：（与原文相同，正文未改动）\n"
            "\n"
            "⚠ [2] (置信度 0.9) 未识别：出版年份\n"
            "   原：作者乙. 书名[M]. 北京: 出版社.\n"
            "   新：（与原文相同，正文未改动）\n"
            "   提示：此条缺出版年份，请人工核对补全（引擎不编造年份）（提示只写在该条的 Word 批注中，不写入正文）\n"
            "\n"
            "\n"
            "已写出重排后文档 -> " + files::to_utf8(dst) + "\n");
  // The source file is still what it was before the run.
  EXPECT_EQ(files::read_file(src), before);

  // Both packages are loaded so that paragraphs can be paired by index; the size check must come
  // first, since the lines below index both lists.
  auto in = docxutils::load(src);
  auto out = docxutils::load(dst);
  auto pin = docxutils::paragraphs(in.root());
  auto pout = docxutils::paragraphs(out.root());
  ASSERT_EQ(pin.size(), pout.size());
  // The right entry is left exactly as it was.
  EXPECT_EQ(xml::serialize_node(pin[3].elem), xml::serialize_node(pout[3].elem));
  // The other keeps its text and runs; only a comment goes around it.
  EXPECT_EQ(pout[4].text, "[2] 作者乙. 书名[M]. 北京: 出版社.");
  const std::string p4 = xml::serialize_node(pout[4].elem);
  // Two text elements mean the bold number run and the plain run were not merged, although the
  // entry received a comment.
  EXPECT_EQ(count(p4, "<w:t"), 2);
  // The package had no comments, so numbering starts at 0. The range mark and the reference must
  // carry the id of the entry in the comments part, or Word cannot tie the comment to the text.
  EXPECT_THAT(p4, HasSubstr(R"(<w:commentRangeStart w:id="0"/>)"));
  EXPECT_THAT(p4, HasSubstr(R"(<w:commentReference w:id="0"/>)"));

  auto comments = docxutils::comments(dst);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].id, "0");
  EXPECT_EQ(comments[0].author, "Dorvane·提示");
  EXPECT_EQ(comments[0].text, WARN_NO_YEAR);
  const std::string cx = member(dst, "word/comments.xml");
  EXPECT_THAT(cx, HasSubstr(R"(w:initials="TS")"));
  // Only the shape of the time stamp is checked, UTC with whole seconds, since the value depends
  // on the clock.
  EXPECT_TRUE(re::search(R"(w:date="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")", cx));
  // A package without a comments part gets the part, its override and its relationship.
  EXPECT_EQ(count(member(dst, "[Content_Types].xml"), R"(PartName="/word/comments.xml")"), 1);
  const std::string rels = member(dst, "word/_rels/document.xml.rels");
  // The closing quote belongs to the needle: it pins the end of the relationship type, so a longer
  // type that merely starts with the same words is not counted.
  EXPECT_EQ(count(rels, "relationships/comments\""), 1);
  EXPECT_THAT(rels, HasSubstr(R"(Target="comments.xml")"));
}

TEST(RefReformatTool, NewCommentIdsFollowTheExistingOnes) {
  const fs::path dir = testing::scratch_dir("ref-ids");
  std::string existing;
  // Ids 0 to 4 are taken, so the two comments the tool adds must get 5 and 6. A repeated id would
  // make two comments indistinguishable to the marks in the text.
  for (int i = 0; i < 5; ++i) existing += testing::comment(std::to_string(i), "导师", {"请修改"});
  const fs::path src = DocxBuilder()
                           .body(para("参考文献"))
                           .body(para("[1] 甲乙丙"))
                           .body(para("[2] Smith J.Title.2019"))
                           .comments(existing)
                           .write(dir / "a.docx");
  const fs::path dst = dir / "b.docx";
  ASSERT_EQ(run_main({files::to_utf8(src), "-o", files::to_utf8(dst)}).rc, 0);
  auto comments = docxutils::comments(dst);
  ASSERT_EQ(comments.size(), 7u);
  EXPECT_EQ(comments[4].author, "导师");
  EXPECT_EQ(comments[5].id, "5");
  EXPECT_EQ(comments[6].id, "6");
  // A comment on a rewritten entry quotes the old text without its number, so a reader of the copy
  // can compare it with the new one.
  EXPECT_EQ(comments[6].text,
            "此条格式解析不确定（未识别出文献类型标识、出处），已做基本标点/空格归一，请人工核对。原文：Smith J.Title.2019");
  EXPECT_EQ(texts(dst)[2], "[2] Smith J. Title. 2019");
  // The part was already registered in the source. The count of one here and below shows that
  // adding comments did not declare it a second time.
  EXPECT_EQ(count(member(dst, "[Content_Types].xml"), R"(PartName="/word/comments.xml")"), 1);
  EXPECT_EQ(count(member(dst, "word/_rels/document.xml.rels"), "relationships/comments\""), 1);
}

// Joined lines leave no gap: their paragraphs go, unless something besides text is in them. A bold
// typed number stays bold on its own; the text after it keeps the formatting it had.
TEST(RefReformatTool, JoinedLinesLeaveNoGapAndTheNumberKeepsItsRun) {
  const fs::path dir = testing::scratch_dir("ref-cont");
  // The source has eight paragraphs: the heading, two entries that each wrap into a second
  // paragraph, and three closing paragraphs. The last one starts with 「[1]」 but stands after 致谢,
  // so it must not be taken for an entry.
  const fs::path src =
      DocxBuilder()
          .body(para("7.参考文献："))
          .body(R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">  [1] </w:t></w:r>)"
                R"(<w:r><w:t>俞路，张善余. 基于空间统计的人口迁移流分析——以我国</w:t></w:r></w:p>)")
          .body(para("三大都市圈为例[J]. 华东师范大学学报, 2010。"))
          .body(para("  [2] 朱传耿. 中国流动人口的影响要素与空"))
          .body(R"(<w:p><w:bookmarkStart w:id="7" w:name="mark"/><w:r><w:t>间分布[J]. 地理学报，2001(5).</w:t></w:r>)"
                R"(<w:bookmarkEnd w:id="7"/></w:p>)")
          .body(para("致谢"))
          .body(para("附录"))
          .body(para("[1] 问卷第一题"))
          .write(dir / "a.docx");
  const fs::path dst = dir / "b.docx";
  Ran r = run_main({files::to_utf8(src), "-o", files::to_utf8(dst)});
  ASSERT_EQ(r.rc, 0);
  auto t = texts(dst);
  // Eight paragraphs less the two joined lines, the bookmarked one included, leave six. The checks
  // below index by this shortened order, so the questionnaire line moves from 7 to 5.
  ASSERT_EQ(t.size(), 6u);
  // The leading spaces stay because this number has a run of its own, which is not rewritten. In
  // the second entry number and text share one run, so its leading spaces are dropped with the
  // rewrite.
  EXPECT_EQ(t[1], "  [1] 俞路, 张善余. 基于空间统计的人口迁移流分析——以我国三大都市圈为例[J]. 华东师范大学学报, 2010.");
  // The separators are the standard's: 「，」 between the authors, and between the journal and its year, is 「, 」.
  EXPECT_EQ(t[2], "[2] 朱传耿. 中国流动人口的影响要素与空间分布[J]. 地理学报, 2001(5).");
  EXPECT_EQ(t[5], "[1] 问卷第一题");
  // One comment for each rewritten entry, and none for the lines joined into them.
  EXPECT_EQ(docxutils::comments(dst).size(), 2u);
  const std::string doc = member(dst, "word/document.xml");
  // The bookmark goes with the text it marked, into the entry's paragraph.
  EXPECT_THAT(doc, HasSubstr(R"(地理学报, 2001(5).</w:t></w:r><w:bookmarkStart w:id="7" w:name="mark"/><w:bookmarkEnd w:id="7"/>)"));
  EXPECT_THAT(doc, HasSubstr(R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">  [1] </w:t></w:r>)"));
  EXPECT_THAT(doc, HasSubstr(R"(<w:r><w:t>俞路, 张善余. 基于空间统计的人口迁移流分析——以我国三大都市圈为例[J]. 华东师范大学学报, 2010.</w:t></w:r>)"));
  EXPECT_THAT(doc, HasSubstr(R"(w:name="mark")"));
}

TEST(RefReformatTool, ContentsPageIsNotTheReferenceSection) {
  const fs::path dir = testing::scratch_dir("ref-toc");
  // Contents lines in a style known only by its name ("toc 1"), with page-reference fields.
  auto toc_line = [](const std::string& title, const std::string& page) {
    // The page number is the field's result, so it counts as paragraph text: the line reads
    // 「参考文献26」 and not 「参考文献」.
    return R"(<w:p><w:pPr><w:pStyle w:val="11"/></w:pPr><w:r><w:t>)" + title +
           R"(</w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r>)"
           R"(<w:r><w:instrText xml:space="preserve"> PAGEREF _Toc5141 \h </w:instrText></w:r>)"
           R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>)" +
           page + R"(</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)";
  };
  // The same title occurs twice, first as a contents line and later as the real heading in style
  // "1". If the search stopped at the first, the list would be looked for among the contents lines
  // and the entry at index 5 would stay as typed.
  const fs::path src = DocxBuilder()
                           .body(para("目录"))
                           .body(toc_line("参考文献", "26"))
                           .body(toc_line("致谢", "27"))
                           .body(para("1 绪论", "1"))
                           .body(para("参考文献", "1"))
                           .body(para("[1] 李刚.疯狂Android讲义[M].北京:电子工业出版社,2015.6"))
                           .body(para("致谢", "1"))
                           .styles(kHeadingStyle + testing::style("11", "toc 1"))
                           .write(dir / "a.docx");
  const fs::path dst = dir / "b.docx";
  Ran r = run_main({files::to_utf8(src), "-o", files::to_utf8(dst)});
  ASSERT_EQ(r.rc, 0);
  EXPECT_THAT(r.out, HasSubstr("[1] (置信度 1.0)"));
  auto t = texts(dst);
  EXPECT_EQ(t[1], "参考文献26");
  // Spaces are added after the separators and a full stop at the end, while the dot inside
  // 「2015.6」 and the mixed Latin and Chinese title are left alone.
  EXPECT_EQ(t[5], "[1] 李刚. 疯狂Android讲义[M]. 北京: 电子工业出版社, 2015.6.");
}

TEST(RefReformatTool, UnchangedListStillWritesACopyWithoutComments) {
  const fs::path dir = testing::scratch_dir("ref-same");
  // The typed number has a leading zero. The report shows it as [1], but the paragraph must keep
  // 「[01]」 as it was typed.
  const fs::path src = DocxBuilder()
                           .body(para("参考文献"))
                           .body(para("[01] 张三. 题名[J]. 某刊, 2020."))
                           .write(dir / "a.docx");
  const fs::path dst = dir / "b.docx";
  Ran r = run_main({files::to_utf8(src), "-o", files::to_utf8(dst)});
  ASSERT_EQ(r.rc, 0);
  EXPECT_THAT(r.out, HasSubstr("✅ [1] (置信度 1.0)\n   原：张三. 题名[J]. 某刊, 2020.\n   新：（与原文相同，正文未改动）\n"));
  EXPECT_EQ(texts(dst)[1], "[01] 张三. 题名[J]. 某刊, 2020.");
  // With nothing to say about the entry, no comments part is created, and the content types stay
  // identical to the source's.
  EXPECT_FALSE(zip::Reader(dst).has("word/comments.xml"));
  EXPECT_EQ(member(dst, "[Content_Types].xml"), member(src, "[Content_Types].xml"));
}

// A list that Word numbers is found as checker and fixer find it, and its entries are rewritten
// with the numbering left to Word: no typed 「[n]」 is added, the numPr stays.
TEST(RefReformatTool, WordNumberedListKeepsItsNumbering) {
  const fs::path dir = testing::scratch_dir("ref-auto");
  // Definition 1 is a decimal list shown as 「[1]」, 「[2]」 and so on; definition 2 is a bullet list,
  // there to show that numbering as such does not make a paragraph an entry.
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum>)"
      R"(<w:abstractNum w:abstractNumId="2"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="2"/></w:num>)";
  const std::string num1 = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  // Numbering reaches the paragraphs in three ways: directly on 张三, through the style on 李四, and
  // switched off on 王五, where numId 0 overrides the numbering the style would give. A check of the
  // style alone would misjudge the first and the last.
  const fs::path src = DocxBuilder()
                           .styles(kHeadingStyle + testing::style("Ref", "参考文献条目", num1))
                           .numbering(numbering)
                           .body(para("第一章 绪论", "1"))
                           .body(para("• 正文里的项目符号", "", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="2"/></w:numPr>)"))
                           .body(para("参考文献", "1"))
                           .body(para("张三.论文题目[J].某学报,2020,12(3):45-50.", "", num1))
                           .body(para("李四. 书名[M]. 北京: 出版社, 2019.", "Ref"))
                           .body(para("王五. 没有编号的一行[M]. 北京: 出版社,", "Ref", R"(<w:numPr><w:numId w:val="0"/></w:numPr>)"))
                           .body(para("致谢", "1"))
                           .write(dir / "a.docx");
  const fs::path dst = dir / "b.docx";
  Ran r = run_main({files::to_utf8(src), "-o", files::to_utf8(dst)});
  ASSERT_EQ(r.rc, 0);
  // Each entry goes by the number Word shows it.
  EXPECT_THAT(r.out, HasSubstr(AUTO_NUMBERED_SHOWN_NOTE));
  EXPECT_THAT(r.out, HasSubstr("✅ [1] (置信度 1.0)\n   原：张三.论文题目[J].某学报,2020,12(3):45-50.\n"
                               "   新：张三. 论文题目[J]. 某学报, 2020, 12(3): 45-50.\n"));
  // The paragraph without numbering after a whole entry is none of it: the list ends there.
  EXPECT_THAT(r.out, HasSubstr("✅ [2] (置信度 1.0)\n   原：李四. 书名[M]. 北京: 出版社, 2019.\n"));
  EXPECT_THAT(texts(dst), ::testing::Contains("王五. 没有编号的一行[M]. 北京: 出版社,"));
  // 王五 looks like an entry and has the entries' style, but it must not be given the next number.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("[3]")));
  const auto after = texts(dst);
  // The text begins with the author: Word draws 「[1]」 from the numbering, so a typed number would
  // appear twice. The numId check that follows shows the paragraph still belongs to the list.
  EXPECT_EQ(after[3], "张三. 论文题目[J]. 某学报, 2020, 12(3): 45-50.");
  EXPECT_THAT(member(dst, "word/document.xml"), HasSubstr(R"(<w:numId w:val="1"/>)"));
  EXPECT_EQ(after[1], "• 正文里的项目符号");
}

// Addresses are kept byte for byte in the document, and the report shows the text written.
TEST(RefReformatTool, AddressesAreWrittenByteForByte) {
  const fs::path dir = testing::scratch_dir("ref-url");
  // Mixes both rules in one entry: the separators before the dates get their spaces, but nothing
  // is inserted between the access date and the address, and the address keeps its final dot.
  const std::string url_entry = "[1] QuestMobile.2019中国移动互联网报告[EB/OL].(2019-03-01)[2020-01-05].http://www.questmobile.com.cn/research/29.";
  // A web address, a DOI and a mail address stand in loose text, with dots and a comma that would
  // gain spaces under the ordinary punctuation rules. The entry must come out as typed and get
  // only the hint.
  const std::string loose = "[2] 见www.questmobile.com.cn与doi:10.1000/Abc.Def,作者邮箱a.b@Mail.edu.cn";
  const fs::path src = DocxBuilder().body(para("参考文献")).body(para(url_entry)).body(para(loose)).write(dir / "a.docx");
  const fs::path dst = dir / "b.docx";
  Ran r = run_main({files::to_utf8(src), "-o", files::to_utf8(dst)});
  ASSERT_EQ(r.rc, 0);
  const auto after = texts(dst);
  EXPECT_EQ(after[1], "[1] QuestMobile. 2019中国移动互联网报告[EB/OL]. (2019-03-01)[2020-01-05].http://www.questmobile.com.cn/research/29.");
  EXPECT_EQ(after[2], loose);
  // The expected line is taken from the written document, so this fails if report and document
  // ever disagree.
  EXPECT_THAT(r.out, HasSubstr("   新：" + after[1] + "\n"));
  EXPECT_THAT(r.out, HasSubstr("   新：（与原文相同，正文未改动）\n   提示：此条格式解析不确定"));
}

// --- what the copy keeps ------------------------------------------------------------------------

// The paragraphs that stand after an entry in a layout, and which of them are the rest of it.
struct AfterLayout {
  std::string name;
  // Raw XML added to the package's styles and numbering; an empty numbering string means the
  // document gets no numbering definitions.
  std::string styles, numbering;
  std::vector<std::string> body;  // after the list's heading
  std::vector<size_t> entries;    // indexes into body: the entries' own paragraphs
  std::vector<size_t> joins;      // indexes into body: the lines that go into the entry above
};

// The copy holds every paragraph of its input but the joined lines; each paragraph that is no
// entry keeps its text, in its place. Every join is named in the report.
TEST(RefReformatTool, NoParagraphIsLostOrMergedOutsideAnEntry) {
  // Two looks the layouts play against each other: body text is indented on its first line,
  // entries hang, with the first line further left than the rest.
  const std::string indent = R"(<w:ind w:firstLineChars="200" w:firstLine="480"/>)";
  const std::string hanging = R"(<w:ind w:left="420" w:hanging="420"/>)";
  const std::string num1 = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num>)";
  const std::vector<std::string> body_after = {para("以上参考文献之后还有三段正文。", "", indent),
                                               para("第二段正文只有一句话。", "", indent),
                                               para("第三段正文也只有一句。", "", indent)};
  // Takes the first list by value and appends to that copy, so body_after can be reused by several
  // layouts.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const AfterLayout layouts[] = {
      {"plain paragraphs after the last list", "", "",
       with({para("[19] 作者丙.题名[J].期刊,2019."), para("[20] 作者丁. 题名[J]. 期刊, 2020, 3(1): 1-9.")}, body_after),
       {0, 1}, {}},
      // No indent tells them apart: they read as sentences.
      {"prose in the entries' own look", "", "",
       {para("[1] 作者丁. 题名[J]. 期刊, 2020."), para("这一段是正文，写在参考文献之后。"), para("还有一段正文。")},
       {0}, {}},
      {"Word-numbered entries", testing::style("Ref", "参考文献条目", num1 + hanging), numbering,
       with({para("张三.论文题目[J].某学报,2020,12(3):45-50.", "Ref"), para("李四. 书名[M]. 北京: 出版社, 2019.", "Ref")},
            body_after),
       {0, 1}, {}},
      {"a genuinely wrapped entry", testing::style("Ref", "参考文献条目", hanging), "",
       with({para("[1] 俞路，张善余. 基于空间统计的人口迁移流分析——以我国", "Ref"),
             para("三大都市圈为例[J]. 华东师范大学学报, 2010.", "Ref"), para("[2] 朱传耿. 空间结构[J]. 人文地理, 2002(1).", "Ref")},
            body_after),
       {0, 2}, {1}},
      // Set by eye: half a character in, beside a hanging entry Word numbers.
      {"a hand-set wrapped line", testing::style("Ref", "参考文献条目", hanging), numbering,
       with({para("中国自动化学会. 工业4.0与机器视觉技术的大时代[R].[S.l.]: [s.n.] ,", "Ref", num1),
             para("2015-10-22.", "Ref", R"(<w:ind w:left="420" w:firstLineChars="50" w:firstLine="105"/>)")},
            body_after),
       {0}, {1}},
  };
  for (const AfterLayout& l : layouts) {
    SCOPED_TRACE(l.name);
    const fs::path dir = testing::scratch_dir("ref-after");
    DocxBuilder b;
    b.body(para("第一章 绪论", "1")).body(para("正文。")).body(para("参考文献", "1"));
    for (const std::string& x : l.body) b.body(x);
    b.styles(kHeadingStyle + l.styles);
    if (!l.numbering.empty()) b.numbering(l.numbering);
    const fs::path src = b.write(dir / "a.docx"), dst = dir / "b.docx";
    Ran r = run_main({files::to_utf8(src), "-o", files::to_utf8(dst)});
    ASSERT_EQ(r.rc, 0);
    const std::vector<std::string> in = texts(src), out = texts(dst);
    constexpr size_t kHead = 3;  // the paragraphs before the list's first line
    // Has to hold before the loop, which indexes the output by its own counter; on failure the
    // report is printed to show which lines were joined.
    ASSERT_EQ(out.size(), in.size() - l.joins.size()) << r.out;
    // Position in the output. It falls behind i by one for each joined line passed: in the wrapped
    // layout, input paragraph 6 is compared with output paragraph 5.
    size_t o = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      // Unsigned, so for the three head paragraphs this wraps to a huge value. Both conditions
      // below test i against kHead first and do not use k in that case.
      const size_t k = i - kHead;
      if (i >= kHead && std::count(l.joins.begin(), l.joins.end(), k)) {
        EXPECT_THAT(r.out, HasSubstr("   并入：「" + text::strip(in[i]) + "」"));
        continue;
      }
      // Entries are left out of the comparison because their text may be rewritten; the head and
      // the prose must match exactly.
      if (i < kHead || !std::count(l.entries.begin(), l.entries.end(), k)) EXPECT_EQ(out[o], in[i]) << i;
      ++o;
    }
    EXPECT_EQ(count(r.out, "   并入："), static_cast<int>(l.joins.size()));
    // The list ends before the body text and says so.
    const bool body_follows = l.entries.back() + 1 < l.body.size();
    // In each of the five layouts prose follows the last entry, so the notice is expected once;
    // more than one would mean the end of the list was reported repeatedly.
    EXPECT_EQ(count(r.out, "   列表到此为止："), body_follows ? 1 : 0) << r.out;
  }
}

// An entry whose text is not all in plain runs of its own is left as it is, with a comment that
// says why; the report does not call it rewritten. Tracked changes stay byte for byte.
TEST(RefReformatTool, EntriesWithMarkupAreNotRewritten) {
  const fs::path dir = testing::scratch_dir("ref-markup");
  // Builds a tracked insertion; the author and date are fixed, so any change to them would show in
  // the byte comparison at the end.
  auto ins = [](const std::string& id, const std::string& t) {
    return R"(<w:ins w:id=")" + id + R"(" w:author="导师" w:date="2024-05-01T08:00:00Z">)" + run(t) + "</w:ins>";
  };
  auto del = [](const std::string& id, const std::string& t) {
    return R"(<w:del w:id=")" + id + R"(" w:author="导师" w:date="2024-05-01T08:00:00Z"><w:r><w:delText>)" + t +
           "</w:delText></w:r></w:del>";
  };
  auto p = [](const std::string& inner) { return "<w:p>" + inner + "</w:p>"; };
  // The field opens in [6] and closes in [8]. Entry [7] therefore has no field mark of its own and
  // can be recognised as part of the field only by carrying the open state across paragraphs.
  const std::string fld_begin = R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> ADDIN EN.REFLIST </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>)";
  const std::string fld_end = R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)";
  // (number, paragraphs): each entry is wrong enough to be rewritten if it could be.
  const std::vector<std::pair<int, std::vector<std::string>>> entries = {
      {1, {p(R"(<w:commentRangeStart w:id="0"/>)" + run("[1] 张三,李四.论文题目一[J].某学报,") + ins("11", "2020,") +
             del("12", "2019,") + run("12(3):45-50.") +
             R"(<w:commentRangeEnd w:id="0"/><w:r><w:commentReference w:id="0"/></w:r>)")}},
      {2, {p(run("[2] 作者乙.网页题名[EB/OL].") + R"(<w:hyperlink w:anchor="x">)" + run("http://x.cn/a") + "</w:hyperlink>")}},
      {3, {p(run("[3] 作者丙.题名[J].") + R"(<w:fldSimple w:instr=" QUOTE x "><w:r><w:t>期刊,2020.</w:t></w:r></w:fldSimple>)")}},
      {4, {p(run("[4] 作者丁.题名[J].") + "<w:sdt><w:sdtPr/><w:sdtContent>" + run("期刊,2020.") + "</w:sdtContent></w:sdt>")}},
      // The tracked change is in the line the entry wraps into.
      {5, {p(run("[5] 王五.书名[M].北京:高等教育")), p(ins("13", "出版社,2019."))}},
      // A bibliography field that spans the entries' paragraphs.
      {6, {p(fld_begin + run("[6] 作者戊.题名[J].期刊,2020."))}},
      {7, {p(run("[7] 作者己.题名[J].期刊,2020."))}},
      {8, {p(run("[8] 作者庚.题名[J].期刊,2020.") + fld_end)}},
  };
  DocxBuilder b;
  b.body(para("参考文献"));
  for (const auto& [n, ps] : entries)
    for (const std::string& x : ps) b.body(x);
  // The ninth entry is just as badly spaced but in a plain run. It proves that the others are held
  // back by their markup and not because rewriting failed altogether.
  b.body(para("[9] 甲.乙[J].丙,2020.")).body(para("致谢"));
  const fs::path src = b.comments(testing::comment("0", "导师", {"年份有误"})).write(dir / "a.docx");
  const fs::path dst = dir / "b.docx";
  Ran r = run_main({files::to_utf8(src), "-o", files::to_utf8(dst)});
  ASSERT_EQ(r.rc, 0);

  for (const auto& [n, ps] : entries) {
    const std::string label = "[" + std::to_string(n) + "]";
    SCOPED_TRACE(label);
    EXPECT_THAT(r.out, HasSubstr("⚠ " + label + " 未改写\n"));
  }
  // Each says what holds it: a tracked change, a link, a field, a control.
  const std::vector<std::string> why = {WARN_MARKED_UP, WARN_HYPERLINK, WARN_FIELD, WARN_CONTROL,
                                        WARN_MARKED_UP, WARN_FIELD,     WARN_FIELD, WARN_FIELD};
  // Eight entries are held back, in the order of the list above: two by tracked changes, one by a
  // link, one by a control, and four by a field, namely [3] and the three the long field spans.
  EXPECT_EQ(count(r.out, "   新：（未改写，正文未改动）\n   提示："), 8);
  for (const std::string& w : {WARN_MARKED_UP, WARN_HYPERLINK, WARN_FIELD, WARN_CONTROL})
    EXPECT_EQ(count(r.out, "   提示：" + w), static_cast<int>(std::count(why.begin(), why.end(), w))) << w;
  // Entry [5] wraps into a second paragraph, but since it is not rewritten its lines must not be
  // joined either.
  EXPECT_EQ(count(r.out, "   并入："), 0);
  EXPECT_THAT(r.out, HasSubstr("   新：[9] 甲. 乙[J]. 丙, 2020.\n"));
  // Only [9]'s paragraph (the tenth of the list) has new text.
  std::vector<std::string> before = texts(src), after = texts(dst);
  ASSERT_EQ(after.size(), before.size());
  // Index 10 is [9]: the heading is 0, and [5] takes two paragraphs. Once that paragraph is
  // removed from both lists, the rest must be equal.
  EXPECT_NE(after[10], before[10]);
  after.erase(after.begin() + 10);
  before.erase(before.begin() + 10);
  EXPECT_EQ(after, before);

  // Every tracked change, link, field and control, byte for byte and in order.
  auto marked = [](const fs::path& docx) {
    // Collects the nodes one element name after another, so equality checks content and order
    // within each kind. Serialized nodes include their children, which covers the ids, authors and
    // dates of the tracked changes.
    auto pkg = docxutils::load(docx);
    std::vector<std::string> out;
    for (const char* name : {"w:ins", "w:del", "w:hyperlink", "w:fldSimple", "w:sdt", "w:fldChar", "w:instrText"})
      for (pugi::xml_node n : xml::descendants(pkg.root(), name)) out.push_back(xml::serialize_node(n));
    return out;
  };
  EXPECT_EQ(marked(dst), marked(src));
  const auto notes = docxutils::comments(dst);
  // One comment was there before, eight explain the entries held back, and one belongs to the
  // rewritten [9]. The tutor's comment keeps place 0, so notes[k] is the note for entry [k].
  ASSERT_EQ(notes.size(), 10u);
  EXPECT_EQ(notes[0].text, "年份有误");
  for (size_t k = 1; k <= 8; ++k) EXPECT_EQ(notes[k].text, why[k - 1]) << k;
  EXPECT_THAT(notes[9].text, HasSubstr("原文：甲.乙[J].丙,2020."));
}

TEST(RefReformatTool, CommandLineEdges) {
  const fs::path dir = testing::scratch_dir("ref-cli");
  const fs::path src = two_entry_doc(dir);
  const std::string s = files::to_utf8(src);
  const std::string usage = "用法: ref-reformat 输入.docx [-o 输出.docx]\n";

  EXPECT_EQ(run_main({}).rc, 1);
  EXPECT_EQ(run_main({}).out, usage);
  // An option without its value is treated like a missing input: usage text and exit code 1, with
  // no report.
  Ran no_value = run_main({s, "-o"});
  EXPECT_EQ(no_value.rc, 1);
  EXPECT_EQ(no_value.out, usage);

  // The source itself is refused before anything is read or printed.
  const std::string before = files::read_file(src);
  // Calls the entry function directly because run_main would lose its streams when the exception
  // passes through, and the point here is that nothing had been printed by then.
  std::ostringstream out, err;
  try {
    main({"ref-reformat", s, "-o", s}, out, err);
    // Reached only if the call returns normally; without it, accepting the source as destination
    // would let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("输出文件不能与输入文件相同"));
  }
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(files::read_file(src), before);

  // Without -o only the report.
  Ran only = run_main({s});
  EXPECT_EQ(only.rc, 0);
  EXPECT_THAT(only.out, ::testing::StartsWith("# 参考文献重排报告（GB/T 7714）\n"));
  EXPECT_THAT(only.out, ::testing::Not(HasSubstr("已写出")));
  // The source is the only file in the directory. This must run before the steps below, which add
  // further files to the same directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A destination that cannot be written leaves nothing behind.
  EXPECT_THROW(run_main({s, "-o", files::to_utf8(dir / "没有" / "b.docx")}), Error);
  EXPECT_FALSE(fs::exists(dir / "没有"));

  // A thesis without a list: the message, and no file even with -o.
  const fs::path plain = DocxBuilder().body(para("参考文献")).body(para("Smith J. 2020.")).write(dir / "p.docx");
  Ran none = run_main({files::to_utf8(plain), "-o", files::to_utf8(dir / "p2.docx")});
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.out, "未检测到参考文献区。\n");
  EXPECT_FALSE(fs::exists(dir / "p2.docx"));

  // Not a package: a clear error.
  files::atomic_write(dir / "x.docx", "not a zip");
  EXPECT_THROW(run_main({files::to_utf8(dir / "x.docx")}), Error);
}

}  // namespace
}  // namespace dorvane::ref_reformat
