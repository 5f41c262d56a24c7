/*
 * Builds small Word templates in scratch folders, runs extract on them and pins down the profile
 * that comes back. Parts of the profile are mostly compared as serialized text, so a changed key
 * order or number form fails a test just as a changed value does. Throughout, style sizes are
 * half-points and style spacings are twips (1/20 pt), while requirements written in comments use
 * Chinese size names, points, lines or centimetres. Many expected values exist to show which of
 * these sources won. The later tests cover odd values that must be survived and broken templates
 * that must raise Error.
 */
#include "core/format_profile/extract.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/files.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/records.hpp"

namespace dorvane::format_profile {
namespace {

namespace fs = std::filesystem;
using testing::comment;
using testing::DocxBuilder;
using testing::para;
using testing::style;

// Keeps Chinese text readable and keys in their stored order, which lets the expected strings
// below be written as plain JSON.
std::string dump(const Json& j) { return json::dumps(j, std::nullopt, false, false); }

// Joins the key names in iteration order, so a test can check presence and order without the
// values. An empty object gives an empty string.
std::string keys(const Json& obj) {
  std::string s;
  for (auto it = obj.begin(); it != obj.end(); ++it) s += (s.empty() ? "" : " ") + it.key();
  return s;
}

// The file name ends up in the profile as source, so a test that checks source passes its own
// name.
fs::path write(const DocxBuilder& b, const std::string& name = "t.docx") {
  return b.write(testing::scratch_dir("extract") / name);
}

// Wraps raw edge elements in a table with a single cell. An edge left out of the argument is
// absent from the XML, which is a different input from an edge written as "nil", though both must
// count as not drawn.
std::string table(const std::string& borders) {
  return "<w:tbl><w:tblPr><w:tblBorders>" + borders + "</w:tblBorders></w:tblPr><w:tr><w:tc>" + para("表内容") +
         "</w:tc></w:tr></w:tbl>";
}

// One template runs through every part of the profile. Its comments deliberately disagree with its
// styles (小三 against size 32, 24 pt before against 12 pt, 22 pt line spacing against 20 pt), so
// each merged value shows its origin.
TEST(Extract, WholeProfileOfASmallTemplate) {
  const fs::path path = write(
      DocxBuilder()
          .styles(style("Normal", "Normal", R"(<w:ind w:firstLineChars="200"/><w:spacing w:line="400" w:lineRule="exact"/>)",
                        R"(<w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" w:hAnsi="Times New Roman"/><w:sz w:val="24"/>)") +
                  style("Heading1", "heading 1", R"(<w:spacing w:before="240" w:after="360"/><w:jc w:val="center"/>)",
                        R"(<w:rFonts w:eastAsia="黑体"/><w:b/><w:sz w:val="32"/>)") +
                  style("Heading2", "heading 2", "", R"(<w:sz w:val="28"/>)"))
          .body(para("第1章 绪论", "Heading1") + para("正文段落。") + para("1.1 背景", "Heading2") +
                table(R"(<w:top w:val="single"/><w:left w:val="nil"/><w:bottom w:val="single"/>)"
                      R"(<w:right w:val="nil"/><w:insideH w:val="single"/><w:insideV w:val="nil"/>)") +
                para("参考文献", "Heading1") + para("[1] 张三. 论文[J]. 2020.", "", "", R"(<w:sz w:val="21"/>)"))
          .comments(comment("0", "学校", {"一级标题：黑体小三号，加粗，居中，大纲级别1级，段前24磅，段后18磅。"}) +
                    comment("1", "学校", {"正文：宋体小四号，", "首行缩进2字符，固定值22磅。"}) +
                    comment("2", "学校", {"页边距：上2.5cm，下2.5cm，左3cm，右2.5cm"})),
      "a.docx");
  Json p = extract(path);
  // The anchor's xml holds the style's markup, too long to spell out below. rfind with position 0
  // is a prefix test; after it the text is replaced by a marker so that the whole record can be
  // compared.
  for (auto* level : {"1", "2"}) {
    ASSERT_TRUE(p["headingStyles"].contains(level));
    EXPECT_EQ(p["headingStyles"][level]["xml"].get<std::string>().rfind("<w:style", 0), 0u);
    p["headingStyles"][level]["xml"] = "X";
  }
  EXPECT_EQ(keys(p), "source headings headingStyles body levels page tables refExample spec comment_count");
  EXPECT_EQ(p["source"], "a.docx");
  // The first fields are the style's raw strings and stay as they were; the requirement fields
  // after them are merged. For level 1, size stays "32" while sz is 30, since 小三 is 15 pt. The
  // comment's 24 pt before replaces the style's 240 twips (12 pt), and both sources agree on 18 pt
  // after.
  EXPECT_EQ(dump(p["headings"]),
            R"({"1": {"styleId": "Heading1", "name": "heading 1", "font": "黑体", "size": "32", "firstLineChars": "", "line": "", )"
            R"("zh_font": "黑体", "sz": 30, "bold": true, "align": "center", "before_pt": 24, "after_pt": 18, "outline_level": 1}, )"
            R"("2": {"styleId": "Heading2", "name": "heading 2", "font": "", "size": "28", "firstLineChars": "", "line": "", "sz": 28}})");
  // Unlike the headings records, an anchor takes its size from the comment, so level 1 reads "小三"
  // and is flagged from_comment. Level 2 has no comment: it keeps "28" and carries no flags.
  EXPECT_EQ(dump(p["headingStyles"]),
            R"({"1": {"level": 1, "styleId": "Heading1", "name": "heading 1", "font": "黑体", "size": "小三", "xml": "X", )"
            R"("from_comment": true, "outline_level": 1, "outline_from_comment": true, )"
            R"("zh_font": "黑体", "sz": 30, "bold": true, "align": "center", "before_pt": 24, "after_pt": 18}, )"
            R"("2": {"level": 2, "styleId": "Heading2", "name": "heading 2", "font": "", "size": "28", "xml": "X", "sz": 28}})");
  // firstLineChars counts hundredths of a character, so "200" becomes indent_chars 2. The style's
  // exact 400 twips would be 20 pt, but the comment's 22 wins in line_val; the raw line field
  // still says "400".
  EXPECT_EQ(dump(p["body"]),
            R"({"styleId": "Normal", "name": "Normal", "font": "宋体", "size": "24", "firstLineChars": "200", "line": "400", )"
            R"("zh_font": "宋体", "en_font": "Times New Roman", "sz": 24, "indent_type": "first", "indent_chars": 2, )"
            R"("line_rule": "exact", "line_val": 22})");
  // Heading levels 1 to 3 are present even when nothing is known about them. The categories found
  // in comments or sample paragraphs follow body.
  EXPECT_EQ(keys(p["levels"]), "1 2 3 body h1 reference_heading reference");
  // Style keys come first and keep their place when a comment overrides them; keys that only the
  // comment has, here size and outline_level, are appended.
  EXPECT_EQ(dump(p["levels"]["1"]),
            R"({"zh_font": "黑体", "sz": 30, "bold": true, "align": "center", "before_pt": 24, "after_pt": 18, )"
            R"("size": "小三", "outline_level": 1})");
  EXPECT_EQ(dump(p["levels"]["2"]), R"({"sz": 28})");
  EXPECT_EQ(dump(p["levels"]["3"]), "{}");
  EXPECT_EQ(dump(p["levels"]["body"]),
            R"({"zh_font": "宋体", "en_font": "Times New Roman", "sz": 24, "indent_type": "first", "indent_chars": 2, )"
            R"("line_rule": "exact", "line_val": 22, "size": "小四"})");
  // Same requirement as level 1, but in the order of the comment's own record, since no style
  // values were laid underneath.
  EXPECT_EQ(dump(p["levels"]["h1"]),
            R"({"zh_font": "黑体", "size": "小三", "sz": 30, "bold": true, "outline_level": 1, "align": "center", )"
            R"("before_pt": 24, "after_pt": 18})");
  // The 参考文献 paragraph uses Heading1, yet the comment on first-level headings does not reach this
  // category: size 32 and 12 pt before are the style's own values.
  EXPECT_EQ(dump(p["levels"]["reference_heading"]),
            R"({"zh_font": "黑体", "sz": 32, "bold": true, "align": "center", "before_pt": 12, "after_pt": 18})");
  // Only the size set directly on the sample entry's run is recorded; the fonts and line spacing
  // of Normal do not appear.
  EXPECT_EQ(dump(p["levels"]["reference"]), R"({"sz": 21})");
  // These are raw twips as strings, untouched by the margin comment. Its centimetres go to the
  // page entry of spec instead: 1440 twips is 2.54 cm, not the 2.5 the comment asks for.
  EXPECT_EQ(dump(p["page"]),
            R"({"top": "1440", "bottom": "1440", "left": "1800", "right": "1800", "header": "851", "footer": "992", "gutter": "0"})");
  // "nil" edges are no lines: Word's own three-line table is recognised.
  EXPECT_EQ(dump(p["tables"]), R"({"threeLine": true, "note": "模板首表判定为三线表"})");
  EXPECT_EQ(dump(p["refExample"]), R"(["[1] 张三. 论文[J]. 2020."])");
  // The body comment is made of two pieces but counts once, and requirements from both pieces
  // reach the same record.
  EXPECT_EQ(p["comment_count"], 3);

  const Json& spec = p["spec"];
  // The key set is fixed, so readers can look up a category without testing for it first. Those
  // without a requirement are null, as checked for h2 below.
  EXPECT_EQ(keys(spec),
            "authoritative_source comment_count note page cats h1 h2 h3 body abstract abstract_title keywords toc "
            "reference reference_heading figure table footnote title conclusion ack ack_title appendix "
            "appendix_title en_abstract en_keywords");
  EXPECT_EQ(spec["authoritative_source"], "comments");
  EXPECT_EQ(spec["comment_count"], 3);
  EXPECT_EQ(spec["note"],
            "以下规范来自模板批注（用户明确要求以批注写明的要求为准），已覆盖并优先于样式定义中的同名项。");
  EXPECT_EQ(dump(spec["page"]), R"({"top_cm": 2.5, "bottom_cm": 2.5, "left_cm": 3.0, "right_cm": 2.5})");
  // Holds just the categories that were found. The two reference entries come from sample
  // paragraphs, as no comment mentions them.
  EXPECT_EQ(keys(spec["cats"]), "h1 body reference_heading reference");
  EXPECT_EQ(spec["h1"], spec["cats"]["h1"]);
  EXPECT_EQ(dump(spec["body"]),
            R"({"zh_font": "宋体", "size": "小四", "sz": 24, "indent_chars": 2, "indent_type": "first", )"
            R"("line_rule": "exact", "line_val": 22})");
  // The style of heading 2 does give a size, but that alone creates no category.
  EXPECT_TRUE(spec["h2"].is_null());
  EXPECT_TRUE(spec["en_keywords"].is_null());
  EXPECT_EQ(spec["reference"], p["levels"]["reference"]);
}

// The headings and body records are chosen by style id and name alone. No paragraph here uses the
// heading styles, and the records are still made.
TEST(Extract, LegacyHeadingAndBodyRecords) {
  Json p = extract(write(DocxBuilder()
                             .styles(style("Heading2", "heading 2") + style("5", "标题 1") + style("x4", "标题 4") +
                                     style("1", "heading 1") + style("ZW", "正文标题 3") + style("BT", "Body Text") +
                                     style("C", "Caption"))
                             .body(para("x"))));
  // By id (Heading2), by name (标题 1 on id 5); 标题 4 is out of range and "heading 1" on id 1 is no
  // match of the 标题 test. A style can be a heading record and the body record at once; the last
  // body style wins.
  EXPECT_EQ(keys(p["headings"]), "2 1 3");
  EXPECT_EQ(p["headings"]["1"]["styleId"], "5");
  EXPECT_EQ(p["headings"]["3"]["styleId"], "ZW");
  EXPECT_EQ(p["body"]["styleId"], "BT");

  // Title matches neither test, so there is no body record, and the comment on body text does not
  // create one.
  Json none = extract(write(DocxBuilder()
                                .styles(style("Title", "Title", "", R"(<w:sz w:val="44"/>)"))
                                .body(para("x"))
                                .comments(comment("0", "a", {"正文：宋体小四号"}))));
  EXPECT_TRUE(none["body"].is_null());
  // Without a body style the body level is built from "Normal", here missing: the comment alone.
  EXPECT_EQ(dump(none["levels"]["body"]), R"({"zh_font": "宋体", "size": "小四", "sz": 24})");
}

// A level whose headings the template shows in no style of its own has no record: the 标题 3 style
// no paragraph uses would hand the simple check and the summary a requirement the template never
// shows. A level the template's headings use keeps its style's record.
TEST(Extract, AnUnusedHeadingStyleGivesItsLevelNoRecord) {
  Json p = extract(write(DocxBuilder()
                             .styles(style("a1", "标题 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:sz w:val="32"/>)") +
                                     style("a2", "标题 2", R"(<w:outlineLvl w:val="1"/>)", R"(<w:sz w:val="28"/>)") +
                                     style("a3", "标题 3", R"(<w:outlineLvl w:val="2"/>)", R"(<w:sz w:val="24"/>)"))
                             .body(para("第1章 绪论", "a1") + para("1.1 研究背景", "a2") + para("正文内容。")),
                         "unused_level.docx"));
  // Level 3 is dropped here because other levels do appear as headings. Where no paragraph uses a
  // heading style at all, as in the test above, the records stay.
  EXPECT_EQ(keys(p["headings"]), "1 2");
  EXPECT_EQ(p["headings"]["2"]["styleId"], "a2");
}

TEST(Extract, LinkedCharacterAndTableStylesAreNoRecords) {
  // Word writes a linked character style after each heading and body style; as the later match
  // it would otherwise replace the paragraph style.
  Json p = extract(write(DocxBuilder()
                             .styles(style("Normal", "Normal", "", R"(<w:sz w:val="24"/>)") +
                                     style("Heading1", "heading 1", "", R"(<w:sz w:val="32"/>)") +
                                     style("10", "标题 1 字符", "", R"(<w:sz w:val="44"/>)", "character") +
                                     style("a0", "正文 Char", "", R"(<w:sz w:val="18"/>)", "character") +
                                     style("a1", "Normal Table", "", "", "table"))
                             .body(para("x"))));
  EXPECT_EQ(keys(p["headings"]), "1");
  EXPECT_EQ(p["headings"]["1"]["styleId"], "Heading1");
  EXPECT_EQ(p["body"]["styleId"], "Normal");
  // 24 is the size of Normal; 18 would mean that the character style had taken its place.
  EXPECT_EQ(dump(p["levels"]["body"]), R"({"sz": 24})");
}

// No comment states the body's size: the body text of the chapters shows it, even where the cover
// lines in the same style outnumber it; a comment's size stands.
TEST(Extract, BodySizeIsTheOneTheTemplatesBodyTextShows) {
  // Returns the body level of a template with three body paragraphs at 24 half-points (小四). The
  // small argument adds that many notes at 21, the size that Normal also has, to shift the
  // balance.
  auto body_with = [](const std::string& comments, int small = 0) {
    // Written out in full for the w:default attribute, which makes Normal the style of paragraphs
    // that name none.
    const std::string styles =
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:rPr><w:sz w:val="21"/></w:rPr></w:style>)" +
                               style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:sz w:val="32"/>)");
    std::string body;
    // Four cover lines at 36 stand before the first chapter heading. A count over the whole
    // document would let them beat the three body paragraphs, so this fails if the cover is not
    // left out.
    for (const char* cover : {"学位论文", "论文题目", "作者姓名", "指导教师"}) body += para(cover, "", "", R"(<w:sz w:val="36"/>)");
    body += para("第一章 绪论", "Heading1");
    for (int i = 0; i < 3; ++i) body += para("XXX", "", R"(<w:ind w:firstLineChars="200"/>)", R"(<w:sz w:val="24"/>)");
    for (int i = 0; i < small; ++i) body += para("注：XXX", "", "", R"(<w:sz w:val="21"/>)");
    DocxBuilder b;
    b.styles(styles).body(body);
    if (!comments.empty()) b.comments(comments);
    // The name differs for each variant, for example body_size0c.docx for the one with a comment.
    return extract(write(b, "body_size" + std::to_string(small) + (comments.empty() ? "" : "c") + ".docx"))["levels"]["body"];
  };
  EXPECT_EQ(body_with("").value("sz", 0), 24) << dump(body_with(""));
  EXPECT_EQ(body_with("", 1).value("sz", 0), 24) << dump(body_with("", 1));  // three in four show 小四
  // Three against three: neither size has a majority, so the 21 of the style stands.
  EXPECT_EQ(body_with("", 3).value("sz", 0), 21) << dump(body_with("", 3));  // no size most show
  // 五号 is 10.5 pt, so 21 half-points. The comment beats the 24 that all three body paragraphs
  // show.
  EXPECT_EQ(body_with(comment("0", "学校", {"正文：宋体五号"})).value("sz", 0), 21);
}

TEST(Extract, TablesVerdict) {
  // The verdict is true when top and bottom are drawn and left, right and insideV are not. insideH
  // makes no difference: the second case lacks it and still passes. The line kind does not matter
  // either, as "double" and "dotted" count as drawn.
  struct Case {
    const char* borders;
    const char* want;
  } cases[] = {
      {R"({"top": "single", "bottom": "single", "insideH": "single"})", "true"},
      {R"({"top": "single", "bottom": "double"})", "true"},
      {R"({"top": "single", "bottom": "single", "insideV": "single"})", "false"},
      {R"({"top": "single", "bottom": "single", "left": "single"})", "false"},
      {R"({"top": "single", "bottom": "single", "right": "dotted"})", "false"},
      {R"({"bottom": "single"})", "false"},
      {R"({"top": "none", "bottom": "single"})", "false"},
      {R"({"top": "single", "bottom": "single", "left": "nil", "right": "nil", "insideV": "nil"})", "true"},
      {R"({"top": "nil", "bottom": "single"})", "false"},
      {"{}", "false"},
  };
  for (const auto& c : cases) {
    const docxutils::TableBorders b = testing::table_borders(json::loads(c.borders));
    Json v = _tables_verdict(&b);
    EXPECT_EQ(dump(v["threeLine"]), c.want) << c.borders;
    EXPECT_EQ(v["note"], std::string(c.want) == "true" ? "模板首表判定为三线表" : "模板首表含竖线/左右边线（非标准三线表）");
  }
  // Without a table the verdict is null rather than false, which keeps "no sample" apart from "not
  // a three-line table".
  EXPECT_EQ(dump(_tables_verdict(nullptr)), R"({"threeLine": null, "note": "模板未检测到表格样例"})");

  // Only the first table is judged.
  Json p = extract(write(DocxBuilder().body(table(R"(<w:top w:val="single"/><w:insideV w:val="single"/>)") +
                                            table(R"(<w:top w:val="single"/><w:bottom w:val="single"/>)"))));
  // The second table would pass on its own, so false proves that it is not consulted.
  EXPECT_EQ(p["tables"]["threeLine"], false);
  EXPECT_TRUE(extract(write(DocxBuilder().body(para("x"))))["tables"]["threeLine"].is_null());
}

TEST(Extract, ReferenceSamplesWindowAndShape) {
  // An entry must start with a number in half-width brackets once leading blanks are trimmed; "1."
  // and full-width brackets are refused. A line break inside one run splits the paragraph into
  // separate entries.
  std::string body = para("前言") + para("参考文献") + para("   [12] 缩进的条目") + para("1. 不算") + para("［1］ 全角不算") +
                     "<w:p><w:r><w:t>[4] 一行\n[5] 两行</w:t></w:r></w:p>";
  // The five paragraphs after the heading take indexes 2 to 6 only in part: the last of them is at
  // 5, so the 54 fillers fill 6 to 59. That puts [6] at 60, the last index inside, and [7] at 61.
  for (int i = 0; i < 54; ++i) body += para("填充");
  // The heading is at 1; the window holds it and the next 59 paragraphs (up to index 60).
  body += para("[6] 窗口内最后一段") + para("[7] 窗口外");
  Json p = extract(write(DocxBuilder().body(body)));
  EXPECT_EQ(dump(p["refExample"]), R"(["[12] 缩进的条目", "[4] 一行", "[5] 两行", "[6] 窗口内最后一段"])");

  // The window alone would admit 59 entries here; the list stops at eight. The English heading is
  // recognised as well.
  std::string many = para("References");
  for (int i = 1; i <= 70; ++i) many += para("[" + std::to_string(i) + "] entry");
  Json q = extract(write(DocxBuilder().body(many)));
  ASSERT_EQ(q["refExample"].size(), 8u);
  EXPECT_EQ(q["refExample"][7], "[8] entry");
  // With no reference heading there is no window, so a line of the right shape is not enough.
  EXPECT_EQ(dump(extract(write(DocxBuilder().body(para("[1] 无标题"))))["refExample"]), "[]");
}

// Covers a heading style that the body uses, which yields an anchor, and then the same style
// unused, which yields none.
TEST(Extract, CommentsOverAnchorsAndLevels) {
  const std::string styles = style("Heading1", "heading 1", "", R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="36"/>)");
  Json p = extract(write(DocxBuilder()
                             .styles(styles)
                             .body(para("第1章 绪论", "Heading1"))
                             .comments(comment("0", "a", {"一级标题：加粗，大纲级别0级"}))));
  const Json& a = p["headingStyles"]["1"];
  // No size or font in the comment: the anchor keeps the style's; outline level 0 still counts.
  EXPECT_EQ(a["size"], "36");
  EXPECT_EQ(a["font"], "宋体");
  EXPECT_FALSE(a.contains("from_comment"));
  // Zero is a stated value and must not be mistaken for a missing one.
  EXPECT_EQ(a["outline_level"], 0);
  EXPECT_EQ(a["outline_from_comment"], true);
  EXPECT_EQ(dump(p["levels"]["1"]), R"({"zh_font": "宋体", "sz": 36, "bold": true, "outline_level": 0})");

  // Heading style defined but not used in the body: no anchor; the level is the comment's non-null
  // values, the category keeps the comment as parsed, and the legacy record is back-filled.
  Json q = extract(write(DocxBuilder()
                             .styles(styles)
                             .body(para("第1章 绪论"))
                             .comments(comment("0", "a", {"一级标题：黑体三号，首行缩进"}))));
  EXPECT_EQ(dump(q["headingStyles"]), "{}");
  // An indent without its number is named as unread.
  EXPECT_EQ(dump(q["levels"]["1"]),
            R"({"zh_font": "黑体", "size": "三号", "sz": 32, "indent_type": "first", "unread": {"indent": "首行缩进"}})");
  // indent_chars stays here as null, while the level above omits it: null values are filtered for
  // levels but not for categories.
  EXPECT_EQ(dump(q["levels"]["h1"]),
            R"({"zh_font": "黑体", "size": "三号", "sz": 32, "indent_chars": null, "indent_type": "first", )"
            R"("unread": {"indent": "首行缩进"}})");
  EXPECT_EQ(dump(q["headings"]["1"]),
            R"({"styleId": "Heading1", "name": "heading 1", "font": "宋体", "size": "36", "firstLineChars": "", "line": "", )"
            R"("zh_font": "黑体", "sz": 32, "indent_type": "first"})");
}

// The body style's single spacing and 0 pt spacing never stand in for what the comment states:
// a multiple is read into the auto rule, lines into before_lines, and an unread statement leaves
// its dimension unset.
TEST(Extract, CommentLineSpacingReplacesTheStyles) {
  // Word's auto rule counts in 240ths of a line, so 240 is single spacing.
  const std::string styles =
      style("Normal", "Normal", R"(<w:spacing w:before="0" w:after="0" w:line="240" w:lineRule="auto"/>)", "");
  auto body_of = [&](const std::string& req) {
    Json p = extract(write(DocxBuilder()
                               .styles(styles)
                               .body(para("第1章 绪论") + para("正文内容。"))
                               .comments(comment("0", "a", {req}))));
    return dump(p["levels"]["body"]);
  };
  // 1.25 × 240 gives 300. The style's before_pt of 0 is gone because the comment states that side
  // in lines; after_pt stays, as the comment says nothing about it.
  EXPECT_EQ(body_of("正文：宋体小四号，段前0.5行，多倍行距1.25。"),
            R"({"line_rule": "auto", "line_val": 300, "after_pt": 0, "zh_font": "宋体", "size": "小四", "sz": 24, )"
            R"("before_lines": 0.5})");
  // 1.5 × 240 gives 360, and both zero spacings survive because neither is mentioned.
  EXPECT_EQ(body_of("正文：1.5倍行距"),
            R"({"line_rule": "auto", "line_val": 360, "before_pt": 0, "after_pt": 0})");
  // Neither wording is read, so the style's line and after values are removed and the phrases are
  // kept under unread. Only before_pt, which the comment does not touch, remains.
  EXPECT_EQ(body_of("正文：行距为1.2倍，段后一行"),
            R"({"before_pt": 0, "unread": {"line": "正文：行距为1.2倍", "after": "段后一行"}})");
}

// Categories can come from paragraphs alone: a centred 摘要 gives abstract_title, and the paragraph
// after it gives abstract with its size of 24.
TEST(Extract, TemplateWithoutCommentsOrHeadingStyles) {
  Json p = extract(write(DocxBuilder().body(para("摘要", "", R"(<w:jc w:val="center"/>)") + para("正文", "", "",
                                                                                                 R"(<w:sz w:val="24"/>)"))));
  EXPECT_EQ(keys(p["levels"]), "1 2 3 body abstract_title abstract");
  EXPECT_EQ(p["comment_count"], 0);
  EXPECT_EQ(p["spec"]["comment_count"], 0);
  // Without a margin comment this is null; margins set in the document itself do not fill it.
  EXPECT_TRUE(p["spec"]["page"].is_null());
  EXPECT_EQ(keys(p["spec"]["cats"]), "abstract_title abstract");
  EXPECT_EQ(dump(p["spec"]["abstract"]), R"({"sz": 24})");
}

// Each input has one broken spot beside good ones: letters where numbers belong, a line value too
// large for 64 bits, a fractional size, a heading style without an id, and the malformed numbers
// 1.2.3 and "..".
TEST(Extract, OneBadCommentOrOddStyleNeverAbortsTheRest) {
  Json p = extract(write(DocxBuilder()
                             .styles(style("Normal", "Normal",
                                           R"(<w:ind w:firstLineChars="abc"/><w:spacing w:line="99999999999999999999999" w:before="x"/>)",
                                           R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="24.5"/>)") +
                                     "<w:style w:type=\"paragraph\"><w:name w:val=\"heading 1\"/></w:style>" +
                                     style("Heading1", "heading 1", "", R"(<w:sz w:val="ab"/>)"))
                             .body(para("第1章 绪论", "Heading1"))
                             .comments(comment("0", "a", {"页边距：上1.2.3cm，下2.5cm"}) +
                                       comment("1", "a", {"一级标题：黑体小三号，悬挂缩进..厘米"}) +
                                       comment("2", "a", {"正文：宋体小四号"}))));
  // Counts the comments present, including the one whose margins are malformed.
  EXPECT_EQ(p["comment_count"], 3);
  EXPECT_EQ(p["levels"]["body"]["zh_font"], "宋体");
  EXPECT_EQ(p["levels"]["body"]["size"], "小四");
  // The unreadable indent in the same comment does not cost the font and size stated before it.
  EXPECT_EQ(p["levels"]["1"]["zh_font"], "黑体");
  EXPECT_EQ(p["headingStyles"]["1"]["size"], "小三");
  EXPECT_EQ(p["body"]["styleId"], "Normal");
}

// Here the package as a whole cannot be read, so extract must throw instead of returning a partial
// profile.
TEST(Extract, BadTemplatesRaiseClearErrors) {
  const fs::path dir = testing::scratch_dir("extract-bad");
  files::atomic_write(dir / "owner.docx", "\x01\x02not a zip at all");
  EXPECT_THROW(extract(dir / "owner.docx"), Error);
  EXPECT_THROW(extract(dir / "missing.docx"), Error);
  const fs::path no_doc = DocxBuilder().omit("word/document.xml").write(dir / "nodoc.docx");
  // Caught by hand because the message is checked too: it has to name the missing part.
  try {
    extract(no_doc);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("word/document.xml"), std::string::npos) << e.what();
  }
  // The unclosed element makes the styles part invalid XML. That is an error for the whole
  // template, unlike an odd value in well-formed XML, which the previous test tolerates.
  const fs::path bad_styles = DocxBuilder().body(para("x")).styles("<w:style>").write(dir / "badstyles.docx");
  EXPECT_THROW(extract(bad_styles), Error);
}

TEST(Extract, SourceIsTheLastPathComponent) {
  const fs::path dir = testing::scratch_dir("extract-src") / "学校 模板";
  fs::create_directories(dir);
  EXPECT_EQ(extract(DocxBuilder().body(para("x")).write(dir / "模板 v2.dotx"))["source"], "模板 v2.dotx");
  // On POSIX systems a backslash is an ordinary character in a file name, so the path library
  // alone would return the whole "win\a.docx". The source must be cut at the backslash there as
  // well.
  EXPECT_EQ(extract(DocxBuilder().body(para("x")).write(dir / "win\\a.docx"))["source"], "a.docx");
}

}  // namespace
}  // namespace dorvane::format_profile
