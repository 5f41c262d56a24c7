// Profile, check, fix and reference rewrite read one document: the body's section, where the
// reference list starts and ends, and which of its lines are entries. Each fixture is a case where
// they used to disagree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/sections.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_profile/dual_specs.hpp"
#include "core/format_profile/extract.hpp"
#include "core/headings_fix/fix.hpp"
#include "core/ref_reformat/parse.hpp"
#include "core/ref_reformat/writeback.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::para;
using testing::style;

// Outline levels count from 0, so `Heading1` is a level-1 heading and `Heading2` a level-2 one. A
// fixture that uses `h1` has to pass this to `.styles()`, since the paragraph itself carries just
// the style's id.
const std::string kStyles = style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)") +
                            style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)");
// One decimal list shown as 「[1]」, 「[2]」, … and started at 4 by its num: the reader sees [4] on.
const std::string kNumbering =
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
    R"(<w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="4"/>)"
    R"(</w:lvlOverride></w:num>)";
// Points a paragraph at level 0 of list 1 in `kNumbering`, so a fixture using it must also pass
// `.numbering(kNumbering)`. The number lives in the numbering part and not in the paragraph's
// text, which is why expected entries built with `numbered` have no 「[4]」 in front.
const std::string kNumPr = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";

std::string h1(std::string_view t, std::string_view ppr = {}) { return para(t, "Heading1", ppr); }
std::string numbered(std::string_view t) { return para(t, "", kNumPr); }
// Two paragraphs, the chapter heading and its prose. Where a fixture opens with this, a reference
// heading right after it is paragraph 2 and the first entry paragraph 3; the indices asserted in
// the tests count on that.
std::string body() {
  return h1("第一章 绪论") + para("本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字，没有别的用途。");
}

// 2.0 cm is 2.0 / 2.54 × 1440 ≈ 1134 twips, the value the tests look for in fixed copies. Entries
// reach `Seen` through a size complaint or a recorded change, so a fixture's entries must depart
// from these reference specs to show up at all.
const Json kProfile = Json::parse(R"({
  "spec": {"page": {"top_cm": 2.0, "bottom_cm": 2.0, "left_cm": 2.0, "right_cm": 2.0, "source": "comments"}},
  "levels": {"reference": {"zh_font": "宋体", "sz": 21, "size": "五号"},
             "reference_heading": {"zh_font": "黑体", "sz": 32, "size": "三号"}}})");

// The entries each tool sees, by their text, and the fix's records (kind, old value, paragraph text).
struct Seen {
  // Vectors rather than sets: an entry reported twice, or out of document order, makes the
  // comparison with the expected list fail.
  std::vector<std::string> checker, fixer, rewriter;
  // Holds the text of the last `reference_heading` record, as each one overwrites it;
  // `fixer_headings` keeps them all in order. Both stay empty if the fix records none.
  std::string fixer_heading;
  std::vector<std::string> fixer_headings, punct_fixed, punct_found;
  std::vector<std::tuple<std::string, std::string, std::string>> changes;
  std::string report;
};

// Runs the check, the fix and the rewrite on one source, each on its own fresh load, so that the
// changes the fix makes in memory cannot reach the other two. The fix writes its copy beside the
// source, `cover.docx` giving `fixed_cover.docx`; a test that opens the fixed copy must therefore
// call this first.
Seen run_all(const fs::path& src, const Json& given = kProfile) {
  Seen s;
  {
    // pugixml nodes are handles into a loaded document, so the texts are copied out as strings
    // while `t` is still in scope.
    docxutils::Thesis t = docxutils::load_thesis(src);
    for (const auto& i : format_checker::_diagnose(t, given).all) {
      // The check has no direct list of entries. They are read back from the paragraphs attached
      // to its entry-size message, so both the message's opening words and its paragraph list
      // matter here.
      if (text::starts_with(i.msg, "参考文献条目字号"))
        for (pugi::xml_node p : i.paras) s.checker.push_back(text::strip(docxutils::para_text(p)));
      if (i.msg.find("半角标点") != std::string::npos)
        for (pugi::xml_node p : i.paras) s.punct_found.push_back(text::strip(docxutils::para_text(p)));
    }
  }
  {
    docxutils::Thesis t = docxutils::load_thesis(src);
    // The fix works on its own copy, because `given` is const and may be the shared `kProfile`.
    Json profile = given;
    std::ostringstream err;
    const auto res =
        headings_fix::fix(t, src, src.parent_path() / ("fixed_" + src.filename().string()), profile,
                          headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
    for (const auto& c : res.applied) {
      // A record may have no paragraph, in which case its text is empty. For the others the text
      // is read after the fix has run, so it shows the paragraph as the fix left it and not as it
      // was in the source.
      const std::string txt = c._para ? text::strip(docxutils::para_text(c._para)) : "";
      s.changes.emplace_back(c.kind, c.old, txt);
      if (c.kind == "reference") s.fixer.push_back(txt);
      // The comma operator keeps both actions under the one `if`. Splitting this into two
      // statements without braces would push every record's text into `fixer_headings`.
      if (c.kind == "reference_heading") s.fixer_heading = txt, s.fixer_headings.push_back(txt);
      if (c.kind == "punctuation") s.punct_fixed.push_back(txt);
    }
  }
  std::ostringstream out, rerr;
  // Called as from a command line, with the program name first. `EXPECT_EQ` is needed here:
  // gtest's fatal `ASSERT_*` macros return without a value and do not compile in a function that
  // returns `Seen`.
  EXPECT_EQ(ref_reformat::main({"ref-reformat", src.string()}, out, rerr), 0);
  s.report = out.str();
  // The rewrite's entries are indices into `paras`, so they are looked up in the same load that
  // `locate_refs` read. The texts are those of the source, not of the rewritten report.
  docxutils::Thesis t = docxutils::load_thesis(src);
  for (const auto& loc : ref_reformat::locate_refs(docxutils::read_thesis(t, docxutils::general_view())))
    s.rewriter.push_back(text::strip(t.paras[loc.para].text));
  return s;
}

// The profile's reference heading and entry samples, as its reader finds them in the document.
Json profile_samples(const fs::path& src) {
  // The samples are written into `cats` in place, under keys such as `reference_heading` and
  // `reference`. Tests tell which paragraph was sampled by giving just one candidate a mark, such
  // as centring or bold.
  docxutils::Thesis t = docxutils::load_thesis(src);
  Json cats = Json::object();
  format_profile::_extract_structural_dual_specs(docxutils::read_thesis(t, docxutils::general_view()), cats);
  return cats;
}

// The cover title shares its style with the chapters, so taking the first Heading 1 as the start
// of the body would pick the cover's section and its 5 cm margins.
TEST(RegionsAgree, TheBodysSectionHoldsTheFirstChapterNotTheCover) {
  const auto dir = testing::scratch_dir("regions_cover");
  // The cover's title in Heading 1, in a section of 5 cm margins; the body in one of 2.54/3.17 cm.
  const std::string cover_sect =
      R"(<w:pPr><w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
      R"(<w:pgMar w:top="2835" w:right="2835" w:bottom="2835" w:left="2835" w:header="720" w:footer="720" w:gutter="0"/>)"
      R"(</w:sectPr></w:pPr>)";
  // A `sectPr` inside a paragraph's properties closes the section that ends with that paragraph.
  // Paragraphs 0 and 1 thus form the cover's section, and all that follows belongs to the one
  // given by `sect_pr`: 1440 twips are 2.54 cm and 1797 are 3.17 cm.
  const fs::path src = testing::DocxBuilder()
                           .styles(kStyles)
                           .body(h1("博士研究生学位论文") + "<w:p>" + cover_sect + "<w:r><w:t>论文题目：某某研究</w:t></w:r></w:p>" +
                                 body() + h1("参考文献") + para("[1] 张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.") +
                                 para("[2] 王五. 书名[M]. 北京: 出版社, 2019.") + h1("致谢") + para("感谢导师的指导。"))
                           .sect_pr(R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1797" )"
                                    R"(w:bottom="1440" w:left="1797" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>)")
                           .write(dir / "cover.docx");
  // Profile: the template's margins are the body's.
  EXPECT_EQ(format_profile::extract(src)["page"]["top"], "1440");
  // Check: the body's margins are compared.
  std::vector<std::string> margins;
  {
    docxutils::Thesis t = docxutils::load_thesis(src);
    for (const auto& i : format_checker::_diagnose(t, kProfile).all)
      if (text::starts_with(i.msg, "页边距")) margins.push_back(i.msg);
  }
  // The matcher fixes the count as well as the order, so a fifth message, for instance one about
  // the cover, fails the test.
  EXPECT_THAT(margins, ElementsAreArray({HasSubstr("当前约 2.54cm"), HasSubstr("当前约 2.54cm"),
                                         HasSubstr("当前约 3.17cm"), HasSubstr("当前约 3.17cm")}));
  // Fix: the body's section gets the margins, the cover keeps its own, and the cover's lines are
  // no body text.
  const Seen s = run_all(src);
  std::vector<std::string> old_margins;
  // Looks at records of all kinds, not just margins: a font or punctuation change on the cover
  // line would mean it was taken for body text.
  for (const auto& [kind, old, txt] : s.changes) {
    if (kind == "margin") old_margins.push_back(old);
    EXPECT_NE(txt, "论文题目：某某研究") << kind;
  }
  EXPECT_EQ(old_margins, (std::vector<std::string>{"2.54 厘米", "2.54 厘米", "3.17 厘米", "3.17 厘米"}));
  docxutils::Thesis fixed = docxutils::load_thesis(dir / "fixed_cover.docx");
  // The fixed copy must give the same reading as the source did: the body's section is found
  // again, now with the profile's 2.0 cm, which is 1134 twips.
  EXPECT_EQ(docxutils::body_margins(docxutils::read_thesis(fixed, docxutils::general_view())).top, "1134");
  // Paragraph 1 is the one that carries the cover's `sectPr`; its 2835 twips must come through the
  // fix unchanged.
  EXPECT_EQ(docxutils::section_margins(docxutils::section_of(fixed.paras[1].elem)).top, "2835");
  // Re-checked, the fixed copy's margins comply.
  for (const auto& i : format_checker::_diagnose(fixed, kProfile).all) EXPECT_FALSE(text::starts_with(i.msg, "页边距")) << i.msg;
  const std::vector<std::string> entries = {"[1] 张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.",
                                            "[2] 王五. 书名[M]. 北京: 出版社, 2019."};
  EXPECT_EQ(s.checker, entries);
  EXPECT_EQ(s.fixer, entries);
  EXPECT_EQ(s.rewriter, entries);
}

TEST(RegionsAgree, ABilingualListStartsAtItsFirstHeading) {
  const auto dir = testing::scratch_dir("regions_bilingual");
  // These mix full-width commas with half-width stops and colons next to Chinese text, and the
  // last assertion compares them character by character after the fix.
  const std::vector<std::string> zh = {"张三， 李四. 论文题目一[J]. 某学报， 2020， 12(3): 45-50.",
                                       "王五， 赵六. 论文题目二[J]. 某学报， 2021， 13(1): 1-9."};
  const std::vector<std::string> en = {"Smith J. A title of a paper[J]. Journal of Things, 2018, 3(2): 10-20.",
                                       "Brown K. Another title[M]. London: Press, 2017."};
  const fs::path src = testing::DocxBuilder()
                           .styles(kStyles)
                           .numbering(kNumbering)
                           .body(body() + h1("参考文献", R"(<w:jc w:val="center"/>)") + numbered(zh[0]) + numbered(zh[1]) +
                                 h1("References") + numbered(en[0]) + numbered(en[1]) + h1("致谢") + para("感谢导师。"))
                           .write(dir / "bilingual.docx");
  docxutils::Thesis t = docxutils::load_thesis(src);
  // The first heading, not the last: 「References」 is a group label of the same list.
  ASSERT_EQ(docxutils::find_ref_start(t.paras, &t.fmt, docxutils::ParagraphHeadings(t.paras, t.fmt, {})), std::optional<size_t>(2));
  // Just the first heading is centred, so `center` shows that the sample came from 「参考文献」 and not
  // from 「References」.
  EXPECT_EQ(profile_samples(src)["reference_heading"].value("align", ""), "center");
  const Seen s = run_all(src);
  const std::vector<std::string> all = {zh[0], zh[1], en[0], en[1]};
  // Since later records overwrite this field, the match also shows that no `reference_heading`
  // record for 「References」 came after the first one.
  EXPECT_EQ(s.fixer_heading, "参考文献");
  EXPECT_EQ(s.checker, all);
  EXPECT_EQ(s.fixer, all);
  EXPECT_EQ(s.rewriter, all);
  // The Chinese entries are not body text: their punctuation stays as written.
  docxutils::Thesis fixed = docxutils::load_thesis(dir / "fixed_bilingual.docx");
  // Paragraphs 0 and 1 come from `body()`, 2 is the heading, so 3 is the first entry.
  EXPECT_EQ(text::strip(fixed.paras[3].text), zh[0]);
}

// The label stands between the second and third entries. The list has to run on past a paragraph
// in a heading style, yet leave that paragraph out, so all three tools must return four texts and
// not two or five.
TEST(RegionsAgree, AGroupLabelInAHeadingStyleIsNoEntry) {
  const auto dir = testing::scratch_dir("regions_label");
  const std::vector<std::string> entries = {"[1] 张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.",
                                            "[2] 王五. 书名[M]. 北京: 出版社, 2019.",
                                            "[3] Smith J. A title of a paper[J]. Journal of Things, 2018, 3(2): 10-20.",
                                            "[4] Brown K. Another title[M]. London: Press, 2017."};
  const fs::path src =
      testing::DocxBuilder()
          .styles(kStyles)
          .body(body() + h1("参考文献") + para(entries[0], "", "", "<w:b/>") + para(entries[1]) +
                para("英文文献", "Heading2") + para(entries[2]) + para(entries[3]) + h1("致谢") + para("感谢导师。"))
          .write(dir / "label.docx");
  // The profile's entry sample is the list's first entry.
  EXPECT_TRUE(profile_samples(src)["reference"].value("bold", false));
  // The numbers are typed into these paragraphs, so unlike the Word-numbered fixtures the expected
  // texts include them.
  const Seen s = run_all(src);
  EXPECT_EQ(s.checker, entries);
  EXPECT_EQ(s.fixer, entries);
  EXPECT_EQ(s.rewriter, entries);
}

TEST(RegionsAgree, EveryWordNumberedEntryIsSeenAndShownByItsNumber) {
  const auto dir = testing::scratch_dir("regions_numbered");
  // The first and last entries have a type mark and a year. The three between have neither, so
  // Word's numbering is what sets them apart as entries; a test on wording alone would drop 「SUE」.
  const std::vector<std::string> entries = {"张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.", "SUE", "交通强国建设纲要",
                                            "某部门. 一份没有类型与年份的文件", "王五. 书名[M]. 北京: 出版社, 2019."};
  // The list starts at 4, so the entry at index i is shown as [4 + i]: 「SUE」 at index 1 is [5],
  // and the book at index 4 is [8].
  std::string list;
  for (const auto& e : entries) list += numbered(e);
  const fs::path src = testing::DocxBuilder()
                           .styles(kStyles)
                           .numbering(kNumbering)
                           .body(body() + h1("参考文献") + para("备注：15篇以上；在论文中必须全部引用。（正式论文删除此行）") + list +
                                 h1("附录2：翻译文献译文") +
                                 para("译文正文，内容足够长，用作附录正文段落的示例文字，没有别的用途。"))
                           .write(dir / "numbered.docx");
  const Seen s = run_all(src);
  // The template's instruction line is no entry, nor is the appendix's title.
  EXPECT_EQ(s.checker, entries);
  EXPECT_EQ(s.fixer, entries);
  EXPECT_EQ(s.rewriter, entries);
  // Every entry is in the report, under the number the reader sees; the incomplete ones flagged.
  for (const char* shown : {"✅ [4]", "⚠ [5]", "⚠ [6]", "⚠ [7]", "✅ [8]"}) EXPECT_THAT(s.report, HasSubstr(shown));
  // An entry that cannot be parsed still gets its line, with its number, a low confidence and the
  // unrecognised text, rather than being left out of the report.
  EXPECT_THAT(s.report, HasSubstr("⚠ [5] (置信度 0.5) 未识别："));
  EXPECT_THAT(s.report, ::testing::Not(HasSubstr("第 ")));
}

TEST(RegionsAgree, AnInstructionMarkedByColourIsNoEntry) {
  const auto dir = testing::scratch_dir("regions_coloured");
  const std::string red = R"(<w:color w:val="FF0000"/>)";
  // It has no number in front, typed or from Word, while the red entry below starts with 「[1]」.
  // Colour alone therefore cannot decide. The report check at the end searches for 「不少于15篇」 from
  // this text, so keep the two in step.
  const std::string note = "本部分列出论文引用的全部文献，不少于15篇，按正文中引用的先后顺序排列";
  const std::vector<std::string> entries = {"[1] 张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.",
                                            "[2] 王五. 书名[M]. 北京: 出版社, 2019."};
  // The note in red, the first entry in red too: its number makes it an entry.
  const fs::path src = testing::DocxBuilder()
                           .styles(kStyles)
                           .body(body() + h1("参考文献") + para(note, "", "", red) + para(entries[0], "", "", red) +
                                 para(entries[1]) + h1("致谢") + para("感谢导师。"))
                           .write(dir / "coloured.docx");
  const Seen s = run_all(src);
  EXPECT_EQ(s.checker, entries);
  EXPECT_EQ(s.fixer, entries);
  EXPECT_EQ(s.rewriter, entries);
  // Covers records of every kind, so the note must be left alone by the whole fix and not merely
  // be missing from the entries.
  for (const auto& [kind, old, txt] : s.changes) EXPECT_NE(txt, note) << kind;
  EXPECT_THAT(s.report, ::testing::Not(HasSubstr("不少于15篇")));
}

// The texts of the given paragraphs of a fixed copy, in the order asked.
std::vector<std::string> texts_at(const fs::path& fixed, std::initializer_list<size_t> at) {
  docxutils::Thesis t = docxutils::load_thesis(fixed);
  std::vector<std::string> out;
  // An index past the end yields an empty string, so a copy that lost paragraphs shows up as a
  // failed comparison instead of an out-of-range read.
  for (size_t i : at) out.push_back(i < t.paras.size() ? text::strip(t.paras[i].text) : "");
  return out;
}

// Paragraph positions here: 2 is the first reference heading with entries 3 and 4, 5 and 6 are
// chapter 2's heading and prose, 7 is the second reference heading with entries 8 and 9. Inserting
// a paragraph shifts the indices asserted below.
TEST(RegionsAgree, AListAfterEachChapterIsAListOfItsOwn) {
  const auto dir = testing::scratch_dir("regions_chapter_lists");
  // Each title names its chapter and position, so an entry that is lost, repeated or placed in the
  // wrong list can be told from the failure output.
  const std::vector<std::string> first = {"[1] 作者甲. 题名第1章第1条[J]. 某学报, 2010, 3(2): 1-9.",
                                          "[2] 作者乙. 题名第1章第2条[M]. 北京: 某出版社, 2011."};
  const std::vector<std::string> second = {"[1] 作者丙. 题名第2章第1条[J]. 某学报, 2012, 4(1): 10-19.",
                                           "[2] 作者丁. 题名第2章第2条[M]. 上海: 某出版社, 2013."};
  const fs::path src = testing::DocxBuilder()
                           .styles(kStyles)
                           .body(body() + h1("参考文献", R"(<w:jc w:val="center"/>)") + para(first[0], "", "", "<w:b/>") +
                                 para(first[1]) + h1("第二章 方法") +
                                 para("本章介绍研究方法，内容足够长，用作正文段落的示例文字，没有别的用途。") +
                                 h1("参考文献") + para(second[0]) + para(second[1]) + h1("致谢") + para("感谢导师。"))
                           .write(dir / "chapters.docx");
  docxutils::Thesis t = docxutils::load_thesis(src);
  const auto lists = docxutils::reference_lists(t.paras, &t.fmt, docxutils::ParagraphHeadings(t.paras, t.fmt, {}));
  // Fatal on purpose of what follows: `lists[0]` and `lists[1]` would be read out of range if
  // fewer lists were found.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].entries(), (std::vector<size_t>{3, 4}));
  EXPECT_EQ(lists[1].entries(), (std::vector<size_t>{8, 9}));
  // Chapter 2 is body text still.
  const docxutils::Regions reg = docxutils::read_thesis(t, docxutils::general_view()).regions();
  // Paragraph 6 lies after the first list's end. Were the two lists treated as one stretch from
  // first heading to last entry, chapter 2 would drop out of the body.
  EXPECT_TRUE(docxutils::in_body_region(6, reg));
  EXPECT_FALSE(docxutils::in_body_region(3, reg));
  // Profile: the heading and entry samples are the first list's.
  const Json samples = profile_samples(src);
  // Centring and bold are set in the first list alone, so a sample taken from the second would
  // have neither.
  EXPECT_EQ(samples["reference_heading"].value("align", ""), "center");
  EXPECT_TRUE(samples["reference"].value("bold", false));
  const Seen s = run_all(src);
  std::vector<std::string> all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(s.checker, all);
  EXPECT_EQ(s.fixer, all);
  EXPECT_EQ(s.rewriter, all);
  // Here the second heading opens a list of its own and gets its own record, whereas 「References」
  // in the bilingual fixtures is a label within one list and gets none.
  EXPECT_EQ(s.fixer_headings, (std::vector<std::string>{"参考文献", "参考文献"}));
  // No entry is prose: nothing found or changed in their punctuation, every character kept.
  EXPECT_THAT(s.punct_found, ::testing::IsEmpty());
  EXPECT_THAT(s.punct_fixed, ::testing::IsEmpty());
  EXPECT_EQ(texts_at(dir / "fixed_chapters.docx", {3, 4, 8, 9}), all);
  // Each list keeps its own numbering: no gap is reported, and the rewrite shows [1] and [2] twice.
  for (const auto& i : format_checker::_diagnose(t, kProfile).all) EXPECT_FALSE(text::starts_with(i.msg, "参考文献编号不连续")) << i.msg;
  size_t ones = 0;
  // Counts each 「[1] 」, restarting one character past the last hit. If the lists were numbered
  // through, the second would begin at [3] and its [1] would be missing.
  for (size_t at = s.report.find("[1] "); at != std::string::npos; at = s.report.find("[1] ", at + 1)) ++ones;
  EXPECT_GE(ones, 2u) << s.report;
}

TEST(RegionsAgree, AWordNumberedBilingualListWithoutTypeMarksIsOneList) {
  const auto dir = testing::scratch_dir("regions_bilingual_plain");
  // Without marks such as 「[J]」 the entries must be recognised by Word's numbers and their place
  // in the list. The full-width and half-width punctuation is meant to survive exactly as written.
  const std::vector<std::string> entries = {"张三，李四. 论文题目一. 某学报，2020，12(3)：45-50.",
                                            "王五，赵六. 论文题目二. 某学报，2021，13(1)：1-9.",
                                            "Smith J. A title of a paper. Journal of Things, 2018, 3(2): 10-20.",
                                            "Brown K. Another title. London: Press, 2017."};
  const fs::path src = testing::DocxBuilder()
                           .styles(kStyles)
                           .numbering(kNumbering)
                           .body(body() + h1("参考文献", R"(<w:jc w:val="center"/>)") + numbered(entries[0]) + numbered(entries[1]) +
                                 h1("References") + numbered(entries[2]) + numbered(entries[3]) + h1("致谢") +
                                 para("感谢导师。"))
                           .write(dir / "plain.docx");
  docxutils::Thesis t = docxutils::load_thesis(src);
  ASSERT_EQ(docxutils::find_ref_start(t.paras, &t.fmt, docxutils::ParagraphHeadings(t.paras, t.fmt, {})), std::optional<size_t>(2));
  // Profile: the heading is 「参考文献」, not 「References」.
  EXPECT_EQ(profile_samples(src)["reference_heading"].value("align", ""), "center");
  const Seen s = run_all(src);
  EXPECT_EQ(s.fixer_headings, (std::vector<std::string>{"参考文献"}));
  EXPECT_EQ(s.checker, entries);
  EXPECT_EQ(s.fixer, entries);
  EXPECT_EQ(s.rewriter, entries);
  EXPECT_THAT(s.punct_found, ::testing::IsEmpty());
  EXPECT_THAT(s.punct_fixed, ::testing::IsEmpty());
  // Index 5 is the 「References」 label, hence the gap between 4 and 6.
  EXPECT_EQ(texts_at(dir / "fixed_plain.docx", {3, 4, 6, 7}), entries);
  // Both halves use the same Word list, so the count runs on across the label: the Chinese entries
  // are [4] and [5], the English ones [6] and [7].
  for (const char* shown : {"[4]", "[5]", "[6]", "[7]"}) EXPECT_THAT(s.report, HasSubstr(shown));
}

TEST(RegionsAgree, ChaptersInAMappedStyleKeepTheMarginsInTheirSection) {
  const auto dir = testing::scratch_dir("regions_mapped");
  // Arguments are in twips, first for top and bottom, then for left and right. The same element
  // serves inside a paragraph's properties, to close a section, and as the document's last
  // section.
  auto sect = [](int twips_tb, int twips_lr) {
    const std::string tb = std::to_string(twips_tb), lr = std::to_string(twips_lr);
    return R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top=")" + tb + R"(" w:right=")" + lr +
           R"(" w:bottom=")" + tb + R"(" w:left=")" + lr + R"(" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>)";
  };
  // The style has no outline level, so what makes it a chapter heading is the profile's
  // `headingStyles` entry added below, not the style itself.
  const std::string styles = kStyles + style("ChapTitle", "章标题", "", R"(<w:b/><w:sz w:val="32"/>)");
  auto chapter = [](std::string_view t) { return para(t, "ChapTitle"); };
  const std::string text = "本章分析研究现状，内容足够长，用作正文段落的示例文字，没有别的用途。";
  // The same sentence as `text` but with two half-width commas. It is used in the first chapter
  // only, so one paragraph is found, the message counts 2 places, and the fix must turn it into
  // `text`.
  const std::string comma_text = "本章分析研究现状,内容足够长,用作正文段落的示例文字，没有别的用途。";
  // Cover at 5 cm, the chapters at 2.54/3.17 cm, the appendix at 1.5 cm in the last section.
  const fs::path src =
      testing::DocxBuilder()
          .styles(styles)
          .body(para("某某大学硕士学位论文") + "<w:p><w:pPr>" + sect(2835, 2835) + "</w:pPr><w:r><w:t>论文题目：某某研究</w:t></w:r></w:p>" +
                chapter("研究现状分析") + para(comma_text) + chapter("方法设计") + para(text) + h1("参考文献") +
                para("[1] 张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.") + "<w:p><w:pPr>" + sect(1440, 1797) +
                "</w:pPr><w:r><w:t>[2] 王五. 书名[M]. 北京: 出版社, 2019.</w:t></w:r></w:p>" + h1("附录A 问卷") +
                para("附录正文，内容足够长，用作附录正文段落的示例文字，没有别的用途。"))
          .sect_pr(sect(850, 850))
          .write(dir / "mapped.docx");
  // A copy, so the mapping does not leak into the shared `kProfile`. Check and fix must both be
  // given this profile, or they would not agree on where the chapters start.
  Json profile = kProfile;
  profile["headingStyles"]["1"] = {{"styleId", "ChapTitle"}, {"name", "章标题"}, {"level", 1}};
  // Check: the chapters' section and the appendix's are compared; the cover's is named, not compared.
  std::vector<std::string> margins;
  {
    docxutils::Thesis t = docxutils::load_thesis(src);
    for (const auto& i : format_checker::_diagnose(t, profile).all)
      if (text::starts_with(i.msg, "页边距")) margins.push_back(i.msg);
  }
  // Four messages for the chapters' section, then four for the appendix's, which name the heading
  // that section starts with. The second entry's paragraph closes the chapters' section, and it
  // must still count as an entry in the lists compared later.
  EXPECT_THAT(margins, ElementsAreArray({HasSubstr("当前约 2.54cm"), HasSubstr("当前约 2.54cm"),
                                         HasSubstr("当前约 3.17cm"), HasSubstr("当前约 3.17cm"),
                                         HasSubstr("附录A 问卷」起）当前约 1.5cm"), HasSubstr("附录A 问卷」起）当前约 1.5cm"),
                                         HasSubstr("附录A 问卷」起）当前约 1.5cm"), HasSubstr("附录A 问卷」起）当前约 1.5cm")}));
  const Seen s = run_all(src, profile);
  std::vector<std::string> old_margins;
  for (const auto& [kind, old, txt] : s.changes)
    if (kind == "margin") old_margins.push_back(old);
  EXPECT_EQ(old_margins, (std::vector<std::string>{"2.54 厘米", "2.54 厘米", "3.17 厘米", "3.17 厘米", "1.5 厘米",
                                                   "1.5 厘米", "1.5 厘米", "1.5 厘米"}));
  docxutils::Thesis fixed = docxutils::load_thesis(dir / "fixed_mapped.docx");
  // The chapters' and the appendix's sections get 2 cm; the cover keeps its own.
  EXPECT_EQ(docxutils::section_margins(docxutils::section_of(fixed.paras[2].elem)).top, "1134");
  // Paragraph 1 closes the cover's section, paragraph 2 is the first chapter heading, and the last
  // paragraph lies in the appendix's section, so the three lookups reach three different sections.
  EXPECT_EQ(docxutils::section_margins(docxutils::section_of(fixed.paras[1].elem)).top, "2835");
  EXPECT_EQ(docxutils::section_margins(docxutils::section_of(fixed.paras.back().elem)).top, "1134");
  // Re-checked, the margins comply.
  for (const auto& i : format_checker::_diagnose(fixed, profile).all) EXPECT_FALSE(text::starts_with(i.msg, "页边距")) << i.msg;
  const std::vector<std::string> entries = {"[1] 张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.",
                                            "[2] 王五. 书名[M]. 北京: 出版社, 2019."};
  EXPECT_EQ(s.checker, entries);
  EXPECT_EQ(s.fixer, entries);
  EXPECT_EQ(s.rewriter, entries);
  // The first chapter's prose is body text for check and fix alike: the check's promise is the fix's.
  EXPECT_EQ(s.punct_found, std::vector<std::string>{comma_text});
  EXPECT_EQ(s.punct_fixed, std::vector<std::string>{text});  // as the fix leaves it
  std::vector<std::string> punct;
  {
    docxutils::Thesis t = docxutils::load_thesis(src);
    for (const auto& i : format_checker::_diagnose(t, profile).all)
      if (i.msg.find("半角标点") != std::string::npos) punct.push_back(i.msg);
  }
  EXPECT_THAT(punct, ElementsAreArray({HasSubstr("中文正文检测到 2 处半角标点")}));
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// On every real document, the rewrite takes its entries from the list the check and the fix judge,
// and every entry of that list that opens with its number and reads as one (typed 「[n]」, or
// Word's number before an entry's marks) is among them.
TEST(RegionsAgreeCorpus, TheRewriteTakesTheListsNumberedEntries) {
  const auto files = testing::corpus_files({".docx", ".dotx", ".dotm", ".docm"});
  if (files.empty()) GTEST_SKIP() << "corpus folder absent (set DORVANE_CORPUS)";
  // Accepts half-width and full-width brackets with optional spaces, such as 「[12]」 or 「［ 3 ］」.
  static const re::Regex typed(R"(^[\[［]\s*\d+\s*[\]］])");
  for (const fs::path& f : files) {
    if (f.parent_path().filename() == "edge") continue;
    docxutils::Thesis t = docxutils::load_thesis(f);
    const auto start = docxutils::find_ref_start(t.paras, &t.fmt, docxutils::ParagraphHeadings(t.paras, t.fmt, {}));
    // A document without a reference list has nothing to compare.
    if (!start) continue;
    const docxutils::NodeSet nums = ref_reformat::_numbered_paragraphs(t.fmt, t.root());
    // `std::set_difference` needs sorted ranges, which `std::set` provides. The three sets hold
    // paragraph indices of the same load, so they can be compared directly.
    std::set<size_t> listed, numbered, rewritten;
    for (size_t i : docxutils::reference_list(t.paras, *start, &t.fmt, docxutils::ParagraphHeadings(t.paras, t.fmt, {})).entries()) {
      listed.insert(i);
      const std::string txt = text::strip(t.paras[i].text);
      // A typed number is enough by itself. Word's number is not: the text must also read as an
      // entry, since other numbered paragraphs may stand within the list.
      if (typed.match(txt) || (nums.count(t.paras[i].elem) && docxutils::reads_as_reference_entry(txt))) numbered.insert(i);
    }
    for (const auto& loc : ref_reformat::locate_refs(docxutils::read_thesis(t, docxutils::general_view()))) rewritten.insert(loc.para);
    std::vector<size_t> unlisted, missed;
    // The two differences are not symmetrical. A rewritten paragraph must be listed, but a listed
    // one must be rewritten only if it is also in `numbered`. With listed {3, 4, 5} and numbered
    // {3, 4}, rewriting {3, 4} passes, {3} leaves 4 in `missed`, and {3, 4, 9} leaves 9 in
    // `unlisted`.
    std::set_difference(rewritten.begin(), rewritten.end(), listed.begin(), listed.end(), std::back_inserter(unlisted));
    std::set_difference(numbered.begin(), numbered.end(), rewritten.begin(), rewritten.end(), std::back_inserter(missed));
    // Non-fatal, so one disagreeing document does not stop the loop, and the file name tells which
    // one it was.
    EXPECT_THAT(unlisted, ::testing::IsEmpty()) << f.filename();
    EXPECT_THAT(missed, ::testing::IsEmpty()) << f.filename() << ": " << rewritten.size() << " rewritten, "
                                              << numbered.size() << " numbered entries listed";
  }
}

}  // namespace
}  // namespace dorvane
