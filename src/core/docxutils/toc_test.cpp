/*
 * Builds small WordprocessingML paragraphs and checks which of them count as contents lines, by
 * style id or name, by field instruction, or by the shape of their text, and which bookmarks the
 * contents entries point at. frag() parses the markup into a node, field() supplies the runs of a
 * contents field, and styles() gives the id-to-name map a style is judged against. Each test
 * builds its own input, so they can run in any order. Two of them cover the plain readers below
 * these rules, the paragraph's style id and its text.
 */
#include "core/docxutils/toc.hpp"

#include <gtest/gtest.h>

#include "support/records.hpp"

#include "support/fragment.hpp"

namespace dorvane::docxutils {
namespace {

using testing::styles;

using testutil::frag;

// Gives the runs of a complex field in the order begin, instruction, separate, a result of "1",
// end. instr is pasted into the XML as it stands, so quotes and backslashes are fine but an & or <
// must already be escaped by the caller.
std::string field(const std::string& instr) {
  return R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve">)" + instr +
         R"(</w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r>)"
         R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)";
}

// A template's sample of an overlong heading is listed by its contents: it stays a heading.
TEST(ContentsListed, AHeadingTheContentsPointsAtIsNoBodySentence) {
  // Long and with a comma, so its words alone look more like a sentence than a heading; what tells
  // the three headings below apart is the bookmark each holds, not the text.
  const std::string longer = "其他，而且这里顺便试试看如果标题实在太长的话目录的排版是不是还看得过去";
  // Five sibling paragraphs, two contents entries and then three headings. The first entry has an
  // anchor and no field, the second a PAGEREF field and no hyperlink, so each way of naming a
  // bookmark is tested without help from the other.
  const auto body = frag(
      R"(<w:p><w:pPr><w:pStyle w:val="TOC1"/></w:pPr><w:hyperlink w:anchor="_Toc11"><w:r><w:t>第四章 其他</w:t></w:r></w:hyperlink></w:p>)"
      R"(<w:p><w:pPr><w:pStyle w:val="TOC2"/></w:pPr>)" + field(R"( PAGEREF _Toc22 \h )") + "</w:p>"
      R"(<w:p><w:pPr><w:pStyle w:val="1"/></w:pPr><w:bookmarkStart w:id="1" w:name="_Toc11"/><w:r><w:t>)" + longer +
      R"(</w:t></w:r><w:bookmarkEnd w:id="1"/></w:p>)"
      R"(<w:p><w:pPr><w:pStyle w:val="2"/></w:pPr><w:bookmarkStart w:id="2" w:name="_Toc22"/><w:r><w:t>)" + longer +
      R"(</w:t></w:r><w:bookmarkEnd w:id="2"/></w:p>)"
      R"(<w:p><w:pPr><w:pStyle w:val="2"/></w:pPr><w:bookmarkStart w:id="3" w:name="_Toc33"/><w:r><w:t>)" + longer +
      R"(</w:t></w:r><w:bookmarkEnd w:id="3"/></w:p>)");
  // body.node is one of the five paragraphs, so its parent is what holds them all.
  const std::set<std::string> listed = contents_bookmarks(paragraphs(body.node.parent()));
  // _Toc33 is missing although a heading carries it: names are gathered from the entries that
  // point, not from the bookmark starts.
  EXPECT_EQ(listed, (std::set<std::string>{"_Toc11", "_Toc22"}));
  const std::vector<pugi::xml_node> ps = xml::children(body.node.parent(), "w:p");
  ASSERT_EQ(ps.size(), 5u);
  EXPECT_TRUE(listed_in_contents(ps[2], listed));   // by a hyperlink's anchor
  EXPECT_TRUE(listed_in_contents(ps[3], listed));   // by a PAGEREF field
  EXPECT_FALSE(listed_in_contents(ps[4], listed));  // a bookmark no entry names
  // The same heading that passed above fails against an empty set, so holding a "_Toc" bookmark is
  // not enough.
  EXPECT_FALSE(listed_in_contents(ps[2], {}));      // no contents
}

// The style must sit directly in the paragraph's own w:pPr. The w:pStyle inside w:rPr would give
// "x" to a search through all descendants, and one without w:val must read as nullopt, not as an
// empty id.
TEST(CurStyleId, OnlyTheParagraphsOwnPStyle) {
  EXPECT_EQ(_cur_style_id(frag(R"(<w:p><w:pPr><w:pStyle w:val="2"/></w:pPr></w:p>)").node), "2");
  EXPECT_EQ(_cur_style_id(frag(R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr></w:p>)").node), std::nullopt);
  EXPECT_EQ(_cur_style_id(frag(R"(<w:p><w:pPr><w:pStyle/></w:pPr></w:p>)").node), std::nullopt);
  EXPECT_EQ(_cur_style_id(frag(R"(<w:p><w:pPr><w:rPr><w:pStyle w:val="x"/></w:rPr></w:pPr></w:p>)").node), std::nullopt);
  EXPECT_EQ(_cur_style_id(frag("<w:p/>").node), std::nullopt);
}

// Text is joined in document order and reaches into the hyperlink, with the outer blank kept. The
// tab, the break and the field instruction add nothing, so a paragraph with just a break reads as
// "".
TEST(TextOf, WtTextOnly) {
  EXPECT_EQ(para_text(frag(R"(<w:p><w:r><w:t xml:space="preserve"> 第1章 </w:t><w:tab/><w:instrText>PAGE</w:instrText></w:r>)"
                          R"(<w:hyperlink><w:r><w:t>绪论</w:t></w:r></w:hyperlink><w:r><w:t/></w:r></w:p>)")
                         .node),
            " 第1章 绪论");
  EXPECT_EQ(para_text(frag("<w:p><w:r><w:br/></w:r></w:p>").node), "");
}

// Word's own ids count without the styles part; other ids by their style's name.
TEST(IsTocStyle, ByIdOrNameWithTheHeadingExemption) {
  // "26" is named "toc1" without a blank and does not count, though the id "TOC1" does: names and
  // ids follow different patterns. "31" has a null name, which must be coped with.
  const auto m = styles({{"21", "toc 1"}, {"22", "TOC 2"}, {"23", "目录 1"}, {"24", "Table of Contents"},
                         {"25", "TOC Heading"}, {"26", "toc1"}, {"27", "Heading 1"}, {"28", "tocHeading"},
                         {"29", "toc标题"}, {"30", "toc"}, {"31", nullptr}});
  // The first six ids count by their names in m; the last three are not in m and count by the id's
  // own shape.
  for (const char* id : {"21", "22", "23", "24", "25", "30", "TOC1", "toc 2", "TOC"})
    EXPECT_TRUE(is_toc_style_id(std::string(id), &m)) << id;
  // "TOC1a" fails on the letter after its digit. "Contents1" would need a name to count, and m has
  // none for it.
  for (const char* id : {"26", "27", "28", "29", "31", "TOC1a", "Contents1", ""})
    EXPECT_FALSE(is_toc_style_id(std::string(id), &m)) << id;
  EXPECT_TRUE(is_toc_style_id(std::string("TOC3"), nullptr));
  EXPECT_FALSE(is_toc_style_id(std::nullopt, &m));
  EXPECT_FALSE(is_toc_style_id(std::string("21"), nullptr));
  // The exemption covers the listed ids alone: "21" stops being a contents style while "22", with
  // a similar name, still is one.
  const std::set<std::string> heading{"21"};
  EXPECT_FALSE(is_toc_style_id(std::string("21"), &m, &heading));
  EXPECT_TRUE(is_toc_style_id(std::string("22"), &m, &heading));
  // The exemption also beats an id of Word's own, with no styles map given.
  const std::set<std::string> toc_as_heading{"TOC1"};
  EXPECT_FALSE(is_toc_style_id(std::string("TOC1"), nullptr, &toc_as_heading));
  EXPECT_FALSE(is_toc_style_id(std::string("missing"), &m));
}

TEST(ParaHasTocField, ContentsFieldsOnly) {
  struct Case {
    std::string body;
    bool want;
  };
  // Several rows would trip a looser match: "protocol" and "stock" contain the letters toc, TOCX
  // starts with them and the web address ends in them. PAGEREF to a "_Ref" bookmark is an ordinary
  // cross-reference, and TOC as visible text is no instruction.
  const Case cases[] = {
      {field(R"( TOC \o "1-3" \h \z \u )"), true},
      {field(R"( toc \h \z \u )"), true},
      {field(R"( PAGEREF _Toc123456 \h )"), true},
      {field(R"( HYPERLINK \l "_Toc123456" )"), true},
      {R"(<w:fldSimple w:instr=" TOC \o &quot;1-3&quot; "><w:r><w:t>x</w:t></w:r></w:fldSimple>)", true},
      {field(" PAGE "), false},
      {field(R"( PAGEREF _Ref123 \h )"), false},
      {field(R"( HYPERLINK "http://example.com/toc" )"), false},
      {field(" MACROBUTTON protocol "), false},
      {field(" DOCPROPERTY stock "), false},
      {field(" TOCX "), false},
      {"<w:r><w:t>TOC</w:t></w:r>", false},
      {"", false},
      // One instruction split over several runs is judged whole.
      {R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE</w:instrText></w:r>)"
       R"(<w:r><w:instrText>REF _Toc1 \h </w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)",
       true},
      // A field nested in another one.
      {R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> IF </w:instrText></w:r>)" +
           field(R"( PAGEREF _Toc9 )") + R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)",
       true},
      // The instruction of a field that began in an earlier paragraph.
      {R"(<w:r><w:instrText> TOC \o "1-3" </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_para_has_toc_field(frag("<w:p>" + c.body + "</w:p>").node), c.want) << c.body;
  }
}

TEST(IsTocPara, ResidueStyleOrField) {
  const auto m = styles({{"H1", "heading 1"}, {"T1", "toc 1"}});
  // T1 is both a contents style by name and a heading style of the profile, so passing or leaving
  // out this set flips the answer for the same paragraph below.
  const std::set<std::string> heading{"H1", "T1"};
  // Residue decides even for a profile heading style.
  EXPECT_TRUE(_is_toc_para(frag(R"(<w:p><w:pPr><w:pStyle w:val="H1"/></w:pPr><w:r><w:t>1 绪论1</w:t></w:r></w:p>)").node,
                           &m, &heading));
  EXPECT_FALSE(_is_toc_para(frag(R"(<w:p><w:pPr><w:pStyle w:val="T1"/></w:pPr><w:r><w:t>绪论</w:t></w:r></w:p>)").node,
                            &m, &heading));
  EXPECT_TRUE(_is_toc_para(frag(R"(<w:p><w:pPr><w:pStyle w:val="T1"/></w:pPr><w:r><w:t>绪论</w:t></w:r></w:p>)").node,
                           &m, nullptr));
  // A contents field decides with the heading set passed as well.
  EXPECT_TRUE(_is_toc_para(frag("<w:p>" + field(" PAGEREF _Toc1 \\h ") + "</w:p>").node, &m, &heading));
  // A chapter number and title with no page number after them is a plain heading, unlike 「1 绪论1」
  // above.
  EXPECT_FALSE(_is_toc_para(frag("<w:p><w:r><w:t>第1章 绪论</w:t></w:r></w:p>").node, &m, &heading));
}

}  // namespace
}  // namespace dorvane::docxutils
