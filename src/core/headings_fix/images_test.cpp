/*
 * Checks the picture pass on small document trees built from strings, comparing exact EMU widths,
 * serialized XML and change records. The first tests ask only for the text width of one section,
 * the next run the whole pass over a tree, and the last call the paragraph formatting directly,
 * first without styles and then with them. Where a picture is fitted, the page is 11906 twips wide
 * with margins of 1800, so the expected sizes derive from 8306 twips. Trees are changed in place,
 * so a check made after the pass reads the tree that was handed in.
 */
#include "core/headings_fix/images.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/xml.hpp"
#include "support/docx_fixture.hpp"
#include "support/fragment.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::frag;
using testutil::J;

// `sect` goes last inside w:body, where the section of the body itself stands. Left empty, the
// tree has no section and the default text width applies.
std::string doc(const std::string& body, const std::string& sect = "") {
  return "<w:document><w:body>" + body + sect + "</w:body></w:document>";
}
// An empty `w` leaves out w:pgSz and two empty margins leave out w:pgMar, so a case can ask what
// happens when the section does not state them. With just one margin empty the element is still
// written, with an empty attribute.
std::string sect(const std::string& w, const std::string& l, const std::string& r) {
  std::string s = "<w:sectPr>";
  if (!w.empty()) s += "<w:pgSz w:w=\"" + w + "\"/>";
  if (!l.empty() || !r.empty()) s += "<w:pgMar w:left=\"" + l + "\" w:right=\"" + r + "\"/>";
  return s + "</w:sectPr>";
}

// The size stands both in wp:extent and in the picture's own a:ext, since scaling has to change
// the two together. distT is 1 and the effect extent 5 on each side, unlike the 0 expected after
// conversion, so values merely carried over would show.
std::string anchor_pic(long long cx, long long cy) {
  const std::string c = std::to_string(cx), d = std::to_string(cy);
  return R"(<w:drawing><wp:anchor distT="1" behindDoc="0" relativeHeight="5"><wp:simplePos x="0" y="0"/>)"
         R"(<wp:positionH relativeFrom="column"><wp:posOffset>0</wp:posOffset></wp:positionH>)"
         R"(<wp:extent cx=")" + c + R"(" cy=")" + d + R"("/><wp:effectExtent l="5" t="5" r="5" b="5"/>)"
         R"(<wp:wrapSquare wrapText="bothSides"/><wp:docPr id="1" name="图片 1"/><wp:cNvGraphicFramePr/>)"
         R"(<a:graphic><a:graphicData uri="x"><pic:pic><pic:spPr><a:xfrm><a:ext cx=")" + c + R"(" cy=")" + d +
         R"("/></a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:anchor></w:drawing>)";
}

// The orientation is worked out from the section's own XML, so a landscape case has to state its
// page size and w:orient there.
docxutils::BodySection last_section(pugi::xml_node root) {
  const pugi::xml_node s = docxutils::body_sect_pr(root);
  return {s, 0, docxutils::is_landscape(s), ""};
}

// The width is the one the copy's body section will have once the margin pass has run.
TEST(TextAreaWidth, BodySectionWithTheMarginsTheCopyGets) {
  // Widths are in EMU, 635 to the twip: 11906 - 3600 = 8306 twips gives 5274310. Centimetres are
  // expected as rounded twips, 3.0 as 1701 and 2.5 as 1417, the latter even when written as a
  // string. The floor case puts 6000 twips of margins on a page of 5000, a negative width, and
  // gets half the default.
  struct Case {
    std::string xml;
    const char* profile;
    long long want;
  } cases[] = {
      {doc(""), R"({"spec":{"page":{"left_cm":3}}})", 5277600},  // no section: default, profile ignored
      {doc("", sect("11906", "1800", "1800")), "null", (11906 - 3600) * 635},
      {doc("", sect("11906", "1800", "1800")), R"({"spec":{"page":{"left_cm":3.0,"right_cm":"2.5"}}})",
       (11906 - 1701 - 1417) * 635},
      // the template's own section margins when its comments state none
      {doc("", sect("11906", "1800", "1800")), R"({"page":{"left":"1000","right":"1000"}})", (11906 - 2000) * 635},
      // a side the margin pass cannot write keeps the section's value
      {doc("", sect("11906", "1800", "1000")), R"({"spec":{"page":{"left_cm":"3厘米","right_cm":-1}}})",
       (11906 - 2800) * 635},
      // the body's section (the last), not the cover's
      {doc("<w:p><w:pPr>" + sect("11906", "500", "500") + "</w:pPr></w:p>", sect("20000", "1000", "900")), "null",
       (20000 - 1900) * 635},
      {doc("", sect("11906", "", "")), "null", (11906 - 3600) * 635},   // margins default to 1800
      {doc("", sect("5000", "3000", "3000")), "null", 5277600 / 2},       // floor
      {doc("", sect("", "1000", "1000")), "null", 5277600},               // no page width
  };
  for (const Case& c : cases) {
    auto f = frag(c.xml);
    EXPECT_EQ(_text_area_width_emu(last_section(f.node), true, J(c.profile)), c.want) << c.xml << " " << c.profile;
  }
}

// A landscape section's left and right take the paper's bottom and top; a section outside the
// thesis's pages (the cover's) keeps its own margins.
TEST(TextAreaWidth, EachSectionInItsOwnTerms) {
  // The four margins differ, so that taking the wrong pair changes the sum: bottom and top make
  // 1134 + 1417 = 2551 twips, left and right 1701 + 1247 = 2948.
  const Json prof = J(R"({"spec":{"page":{"top_cm":2.5,"bottom_cm":2.0,"left_cm":3.0,"right_cm":2.2}}})");
  auto wide = frag(doc("", R"(<w:sectPr><w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/><w:pgMar w:left="1440" w:right="1440"/></w:sectPr>)"));
  EXPECT_EQ(_text_area_width_emu(last_section(wide.node), true, prof), (16838 - 1134 - 1417) * 635);
  // The same profile is passed with `false`, and now the 1440 twips the section states on each
  // side must count instead.
  EXPECT_EQ(_text_area_width_emu(last_section(wide.node), false, prof), (16838 - 2880) * 635);
  auto tall = frag(doc("", sect("11906", "1000", "1000")));
  EXPECT_EQ(_text_area_width_emu(last_section(tall.node), true, prof), (11906 - 1701 - 1247) * 635);
  EXPECT_EQ(_text_area_width_emu(last_section(tall.node), false, prof), (11906 - 2000) * 635);
}

// The profile is null, so nothing replaces the section's values before they are read. One case has
// an unreadable page width, the other a fractional left margin beside a readable right one: a
// single bad value is enough.
TEST(TextAreaWidth, UnreadableSectionValuesThrow) {
  for (const auto& xml_text : {doc("", sect("A4", "1800", "1800")), doc("", sect("11906", "1.5", "1800"))}) {
    auto f = frag(xml_text);
    EXPECT_THROW(_text_area_width_emu(last_section(f.node), true, J("null")), Error) << xml_text;
  }
}

TEST(ImagePass, FloatingOversizedPictureBecomesInlineAtTextWidth) {
  const long long width = (11906 - 3600) * 635;
  // Each attribute here has its part: w:before and w:left must survive, the exact line must become
  // single, both first-line forms must go, and w:rPr shows where w:jc is inserted.
  auto f = frag(doc("<w:p><w:pPr><w:spacing w:before=\"120\" w:line=\"300\" w:lineRule=\"exact\"/>"
                    "<w:ind w:left=\"420\" w:firstLine=\"420\" w:firstLineChars=\"200\"/><w:rPr><w:b/></w:rPr></w:pPr>"
                    "<w:r>" + anchor_pic(width * 2, 1000001) + "</w:r></w:p>",
                    sect("11906", "1800", "1800")));
  std::ostringstream err;
  const auto recs = _normalize_images(f.node, Json(), nullptr, &err);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].kind, "image");
  EXPECT_EQ(recs[0].text, "（图片段落）");
  EXPECT_EQ(recs[0].old, "原始图片格式");
  // Steps are named in the order conversion, scaling, paragraph format. A step that changed
  // nothing is left out, which is why later tests expect shorter texts.
  EXPECT_EQ(recs[0].new_, "浮动→内嵌 / 超宽缩放 / 段落格式归一化");
  EXPECT_EQ(recs[0].new_name, recs[0].new_);
  EXPECT_DOUBLE_EQ(recs[0].conf, 0.9);
  EXPECT_TRUE(err.str().empty());

  pugi::xml_node drawing = xml::first_descendant(f.node, "w:drawing");
  EXPECT_FALSE(xml::child(drawing, "wp:anchor"));
  pugi::xml_node inl = xml::child(drawing, "wp:inline");
  ASSERT_TRUE(inl);
  std::vector<std::string> names;
  for (pugi::xml_node c : inl.children()) names.push_back(c.name());
  // Comparing the whole list also proves that wp:simplePos, wp:positionH and wp:wrapSquare are
  // gone, as they only serve a floating picture.
  EXPECT_EQ(names, (std::vector<std::string>{"wp:extent", "wp:effectExtent", "wp:docPr", "wp:cNvGraphicFramePr",
                                             "a:graphic"}));
  EXPECT_EQ(xml::serialize_node(xml::child(inl, "wp:extent")),
            "<wp:extent cx=\"" + std::to_string(width) + "\" cy=\"500000\"/>");  // half of 1000001, truncated
  EXPECT_EQ(xml::serialize_node(xml::child(inl, "wp:effectExtent")), R"(<wp:effectExtent l="0" t="0" r="0" b="0"/>)");
  // The inner a:ext must follow wp:extent, or the picture's shape and the room kept for it would
  // disagree.
  EXPECT_EQ(xml::attr(xml::first_descendant(inl, "a:ext"), "cy"), "500000");
  EXPECT_EQ(std::string(inl.first_attribute().name()), "distT");
  // centred at the schema position (before w:rPr), single spacing, first-line indent gone
  const std::string ppr = xml::serialize_node(xml::first_descendant(f.node, "w:pPr"));
  EXPECT_EQ(ppr, R"(<w:pPr><w:spacing w:before="120" w:line="240" w:lineRule="auto"/><w:ind w:left="420"/>)"
                 R"(<w:jc w:val="center"/><w:rPr><w:b/></w:rPr></w:pPr>)");
}

TEST(ImagePass, LeftAloneCases) {
  const long long width = (11906 - 3600) * 635;
  // exactly the text width, already centred: no record; one EMU wider: scaled
  auto fits = frag(doc(R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:drawing><wp:inline><wp:extent cx=")" +
                       std::to_string(width) + R"(" cy="10"/></wp:inline></w:drawing></w:r></w:p>)",
                       sect("11906", "1800", "1800")));
  // The paragraph is centred beforehand so that formatting adds no record; only a wrong width
  // comparison could produce one.
  EXPECT_TRUE(_normalize_images(fits.node).empty());
  auto wider = frag(doc(R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:drawing><wp:inline><wp:extent cx=")" +
                        std::to_string(width + 1) + R"(" cy="10"/></wp:inline></w:drawing></w:r></w:p>)",
                        sect("11906", "1800", "1800")));
  auto r = _normalize_images(wider.node);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].new_, "超宽缩放");

  // a skipped paragraph and a paragraph with text keep their format; the text's floating picture
  // stays where it floats (inline, it would stand inside the sentence), only narrowed
  const std::string with_text =
      "<w:p><w:r>" + anchor_pic(width * 2, 10) + "</w:r><w:r><w:t>  如图所示，这是一段很长的说明文字，用来检验记录中的文本只取前四十个字符而不是全部内容。</w:t></w:r></w:p>";
  auto f = frag(doc("<w:p><w:r>" + anchor_pic(width * 2, 10) + "</w:r></w:p>" + with_text,
                    sect("11906", "1800", "1800")));
  // The set holds node handles, so it must be filled from the very tree the pass will walk.
  NodeSet skip{xml::descendants(f.node, "w:p")[0]};
  auto recs = _normalize_images(f.node, Json(), &skip);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].new_, "超宽缩放");
  // Leading blanks are trimmed before the cut, and the forty are counted in characters rather than
  // bytes: the expected text is 40 characters long although its UTF-8 form is about three times
  // that.
  EXPECT_EQ(recs[0].text, "如图所示，这是一段很长的说明文字，用来检验记录中的文本只取前四十个字符而不是全部");
  EXPECT_TRUE(xml::first_descendant(xml::descendants(f.node, "w:p")[0], "wp:anchor"));
  EXPECT_TRUE(xml::first_descendant(recs[0]._para, "wp:anchor"));
  EXPECT_EQ(xml::attr(xml::first_descendant(recs[0]._para, "wp:extent"), "cx"), std::to_string(width));
  // No w:pPr may appear, since a paragraph with text must not be centred, not even when its
  // picture was scaled.
  EXPECT_FALSE(xml::first_descendant(recs[0]._para, "w:pPr"));

  // a picture floating beside its caption in a floating text box: both stay where they float
  const std::string caption_box =
      R"(<w:drawing><wp:anchor><wp:extent cx="100" cy="635"/><a:graphic><a:graphicData uri="wps"><wps:wsp><wps:txbx>)"
      R"(<w:txbxContent><w:p><w:r><w:t>图 1：任务规划样例</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp>)"
      R"(</a:graphicData></a:graphic></wp:anchor></w:drawing>)";
  auto boxed = frag(doc(R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r>)" + caption_box + anchor_pic(width / 2, 10) +
                            "</w:r></w:p>",
                        sect("11906", "1800", "1800")));
  // The picture is half the text width and the paragraph already centred, so a record here could
  // only come from turning an anchor inline or from treating the paragraph as one without text.
  EXPECT_TRUE(_normalize_images(boxed.node).empty());
  EXPECT_EQ(xml::descendants(boxed.node, "wp:anchor").size(), 2u);
  // The same caption in a VML text box, as a converted .doc has it.
  auto vml_boxed = frag(doc(R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:pict><v:shape style="position:absolute">)"
                            R"(<v:textbox><w:txbxContent><w:p><w:r><w:t>图 1：任务规划样例</w:t></w:r></w:p></w:txbxContent>)"
                            R"(</v:textbox></v:shape></w:pict>)" + anchor_pic(width / 2, 10) + "</w:r></w:p>",
                            sect("11906", "1800", "1800")));
  // Just the tree is checked here: the one wp:anchor is the picture's, as the VML box has none.
  _normalize_images(vml_boxed.node);
  EXPECT_EQ(xml::descendants(vml_boxed.node, "wp:anchor").size(), 1u);

  // VML picture: format only
  auto vml = frag(doc(R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr><w:r><w:pict/></w:r></w:p>)"));
  auto v = _normalize_images(vml.node);
  ASSERT_EQ(v.size(), 1u);
  // A w:pict holds no w:drawing, so there is nothing to convert or scale, yet the paragraph still
  // counts as a picture paragraph and is centred.
  EXPECT_EQ(v[0].new_, "段落格式归一化");
}

TEST(ImagePass, UnreadableExtentSkipsThatPictureOnly) {
  const long long width = (11906 - 3600) * 635;
  const std::string bad = R"(<w:r><w:drawing><wp:inline><wp:extent cx="12cm" cy="10"/></wp:inline></w:drawing></w:r>)";
  // The unreadable picture comes first in the second paragraph, so the good one after it is
  // reached only if the pass goes on within the same paragraph.
  auto f = frag(doc("<w:p><w:r>" + anchor_pic(width * 2, 10) + "</w:r></w:p><w:p>" + bad + "<w:r>" +
                        anchor_pic(width * 4, 40) + "</w:r></w:p>",
                    sect("11906", "1800", "1800")));
  std::ostringstream err;
  auto recs = _normalize_images(f.node, Json(), nullptr, &err);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].new_, "浮动→内嵌 / 超宽缩放 / 段落格式归一化");
  EXPECT_EQ(recs[1].new_, "浮动→内嵌 / 超宽缩放 / 段落格式归一化");
  EXPECT_EQ(err.str().rfind("[图片归一化跳过] ", 0), 0u);
  // The fixture's anchor has distT 1, so 0 shows that the parent is the newly written wp:inline.
  EXPECT_EQ(xml::attr(xml::first_descendant(f.node, "wp:extent").parent(), "distT"), "0");
  auto extents = xml::descendants(f.node, "wp:extent");
  EXPECT_EQ(xml::attr(extents[1], "cx"), "12cm");
  // In document order the unreadable extent is the second and this the third: four times the text
  // width, so a height of 40 becomes 10.
  EXPECT_EQ(xml::attr(extents[2], "cy"), "10");

  // a section value that does not read: the pass fails before touching any picture
  auto g = frag(doc("<w:p><w:r>" + anchor_pic(width * 2, 10) + "</w:r></w:p>", sect("x", "1800", "1800")));
  // The text is taken before the call and compared after the throw, which proves that the width is
  // worked out ahead of the first change to a picture.
  const std::string before = g.str();
  EXPECT_THROW(_normalize_images(g.node), Error);
  EXPECT_EQ(g.str(), before);
}

// A floating object that fills nearly the line is wrapped top and bottom, so its caption and the
// next heading stay below it; a narrower one, an inline one and one wrapped so already stay.
TEST(ImagePass, WideFloatingShapeWrapsTopAndBottom) {
  // The caption is a run of the same paragraph, so the paragraph has text and the wrapping is
  // tested apart from centring.
  auto shape = [](const std::string& width, const std::string& pos, const std::string& wrap) {
    return "<w:p><w:r><w:object><v:shape style=\"" + pos + "margin-top:10.3pt;width:" + width +
           ";height:192pt\"><w10:wrap type=\"" + wrap + "\"/></v:shape></w:object></w:r><w:r><w:t>图4-1 系统业务模块图</w:t></w:r></w:p>";
  };
  // Text width 8306 twips = 415.3 pt.
  const struct {
    // A quarter of 415.3 pt is about 103.8. A width of 414.75 pt leaves 0.55 beside it and 14.6
    // cm, about 413.9 pt, leaves 1.4, so both change; 200 pt leaves 215.3 and stays. The empty
    // `pos` makes the shape inline.
    std::string width, pos, wrap, want;
  } cases[] = {
      {"414.75pt", "position:absolute;", "square", "topAndBottom"},
      {"14.6cm", "position:absolute;", "tight", "topAndBottom"},
      {"200pt", "position:absolute;", "square", "square"},
      {"414.75pt", "", "square", "square"},
      {"414.75pt", "position:absolute;", "topAndBottom", "topAndBottom"},
  };
  for (const auto& c : cases) {
    auto f = frag(doc(shape(c.width, c.pos, c.wrap), sect("11906", "1800", "1800")));
    const auto recs = _normalize_images(f.node, Json(), nullptr, nullptr);
    EXPECT_EQ(xml::attr(xml::first_descendant(f.node, "w10:wrap"), "type"), c.want) << c.width << " " << c.wrap;
    // The record must name the wrapping exactly when the type changed, so a silent change fails as
    // well as a false report.
    EXPECT_EQ(!recs.empty() && recs[0].new_.find("上下型环绕") != std::string::npos, c.want != c.wrap) << c.width;
  }
}

// Without styles the function judges only what the paragraph itself states. An indent element left
// with no attributes is removed, and that alone counts as a change; an "atLeast" line stays, since
// only an exact one cuts a picture off; w:jc must land before w:sectPr.
TEST(ImageParaFormat, IndentAndSpacingRules) {
  struct Case {
    const char* ppr;
    const char* want;
    bool changed;
  } cases[] = {
      {R"(<w:pPr><w:jc w:val="center"/><w:ind w:firstLine="420" w:firstLineChars="200"/></w:pPr>)",
       R"(<w:pPr><w:jc w:val="center"/></w:pPr>)", true},
      {R"(<w:pPr><w:spacing w:line="300" w:lineRule="atLeast"/><w:jc w:val="center"/></w:pPr>)",
       R"(<w:pPr><w:spacing w:line="300" w:lineRule="atLeast"/><w:jc w:val="center"/></w:pPr>)", false},
      {R"(<w:pPr><w:pStyle w:val="a"/><w:sectPr/></w:pPr>)",
       R"(<w:pPr><w:pStyle w:val="a"/><w:jc w:val="center"/><w:sectPr/></w:pPr>)", true},
      {R"(<w:pPr><w:ind/><w:jc w:val="center"/></w:pPr>)", R"(<w:pPr><w:jc w:val="center"/></w:pPr>)", true},
  };
  for (const Case& c : cases) {
    // The run holds a single blank, which must still count as no text.
    auto f = frag(std::string("<w:p>") + c.ppr + "<w:r><w:t> </w:t></w:r></w:p>");
    EXPECT_EQ(_normalize_image_para_format(f.node), c.changed) << c.ppr;
    EXPECT_EQ(xml::serialize_node(xml::child(f.node, "w:pPr")), c.want);
  }
}

TEST(ImageParaFormat, WithStylesNoIndentShowsAfterwards) {
  // The default style indents every paragraph by two characters.
  auto styles = xml::parse(std::string("<w:styles ") + testing::kWordNamespaces + ">" +
                               R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/>)"
                               R"(<w:pPr><w:ind w:firstLineChars="200"/></w:pPr><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)" +
                               "</w:styles>",
                           "styles");
  // At 24 half-points, 12 pt, two characters are 24 pt or 480 twips, the same indent as the one
  // written directly in the second case.
  const docxutils::DocFormat fmt = docxutils::doc_format(std::move(styles), std::nullopt);
  struct Case {
    const char* ppr;
    const char* want;
    bool changed;
  } cases[] = {
      // Zeros that hold back the style's indent already show none: left as they are.
      {R"(<w:pPr><w:ind w:firstLineChars="0" w:firstLine="0"/><w:jc w:val="center"/></w:pPr>)",
       R"(<w:pPr><w:ind w:firstLineChars="0" w:firstLine="0"/><w:jc w:val="center"/></w:pPr>)", false},
      // Removing the paragraph's own indent would let the style's show: zero is written.
      {R"(<w:pPr><w:ind w:firstLine="480"/><w:jc w:val="center"/></w:pPr>)",
       R"(<w:pPr><w:ind w:firstLineChars="0" w:firstLine="0"/><w:jc w:val="center"/></w:pPr>)", true},
      {R"(<w:pPr><w:jc w:val="center"/></w:pPr>)",
       R"(<w:pPr><w:ind w:firstLineChars="0" w:firstLine="0"/><w:jc w:val="center"/></w:pPr>)", true},
  };
  for (const Case& c : cases) {
    auto f = frag(std::string("<w:p>") + c.ppr + "<w:r><w:drawing/></w:r></w:p>");
    // With the format passed, the last case changes although the paragraph states no indent;
    // judged without styles it would already be in order.
    EXPECT_EQ(_normalize_image_para_format(f.node, &fmt), c.changed) << c.ppr;
    EXPECT_EQ(xml::serialize_node(xml::child(f.node, "w:pPr")), c.want) << c.ppr;
  }
}

}  // namespace
}  // namespace dorvane::headings_fix
