#include "core/headings_fix/run_writer.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "core/docxutils/schema.hpp"
#include "support/fragment.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::frag;
using testutil::J;

constexpr const char* kTNR = R"(w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman")";

std::string formatted_run(const std::string& run_xml, const char* spec) {
  auto f = frag(run_xml);
  _set_run_rpr(f.node, J(spec));
  return f.str();
}

TEST(SetRunRpr, WritesFontsBoldAndSizeInOrder) {
  EXPECT_EQ(formatted_run("<w:r><w:t>绪论</w:t></w:r>", R"({"zh_font":"黑体","bold":true,"sz":32})"),
            R"(<w:r><w:rPr><w:rFonts w:eastAsia="黑体" w:hint="eastAsia"/><w:b/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr><w:t>绪论</w:t></w:r>)");
  EXPECT_EQ(formatted_run("<w:r><w:t>1.1 绪论</w:t></w:r>", R"({"zh_font":"黑体","en_font":"Times New Roman"})"),
            std::string(R"(<w:r><w:rPr><w:rFonts w:eastAsia="黑体" )") + kTNR +
                R"( w:hint="eastAsia"/></w:rPr><w:t>1.1 绪论</w:t></w:r>)");
}

// Each font goes only where the run's text shows it, and a slot the requirement does not name
// keeps the run's own font: 「黑体」 asks nothing of the Latin font (the general rules name Times
// New Roman themselves).
TEST(SetRunRpr, FontsOnlyWhereNamedAndShown) {
  const std::string arial = R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="楷体"/>)";
  const struct {
    const char* text;
    const char* spec;
    std::string fonts;
  } cases[] = {
      {"摘  要", R"({"zh_font":"黑体"})", R"(<w:rFonts w:eastAsia="黑体" w:ascii="Arial" w:hAnsi="Arial" w:hint="eastAsia"/>)"},
      {"3.1 方法", R"({"zh_font":"黑体"})", R"(<w:rFonts w:eastAsia="黑体" w:ascii="Arial" w:hAnsi="Arial" w:hint="eastAsia"/>)"},
      // Chinese text only: a Latin font would show nothing.
      {"摘  要", R"({"en_font":"Times New Roman"})", arial},
      // Latin text only: neither would a Chinese font.
      {"[1]  ", R"({"zh_font":"黑体"})", arial},
      {"Abstract", R"({"zh_font":"黑体","en_font":"Times New Roman"})",
       std::string("<w:rFonts ") + kTNR + R"( w:eastAsia="楷体"/>)"},
  };
  for (const auto& c : cases) {
    const std::string in = "<w:r><w:rPr>" + arial + "</w:rPr><w:t>" + c.text + "</w:t></w:r>";
    const std::string got = formatted_run(in, c.spec);
    EXPECT_NE(got.find(c.fonts), std::string::npos) << c.text << " " << c.spec << "\n" << got;
  }
  // A theme font would win over the name written into its slot, so it goes with the written slot.
  EXPECT_EQ(formatted_run(R"(<w:r><w:rPr><w:rFonts w:asciiTheme="minorHAnsi" w:eastAsiaTheme="minorEastAsia"/></w:rPr><w:t>ab</w:t></w:r>)",
                          R"({"en_font":"Arial"})"),
            R"(<w:r><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial" w:eastAsiaTheme="minorEastAsia"/></w:rPr><w:t>ab</w:t></w:r>)");
  EXPECT_EQ(formatted_run("<w:r><w:t>ab</w:t></w:r>", R"({"zh_font":"黑体"})"), "<w:r><w:rPr/><w:t>ab</w:t></w:r>");
}

TEST(SetRunRpr, KeepsForeignPropertiesAndTheOldHint) {
  const std::string in =
      R"(<w:r><w:rPr><w:rStyle w:val="a5"/><w:rFonts w:ascii="Arial" w:eastAsia="楷体" w:hint="default" w:asciiTheme="minorHAnsi"/>)"
      R"(<w:b/><w:color w:val="FF0000"/><w:sz w:val="30"/><w:szCs w:val="30"/><w:u w:val="single"/><w:lang w:val="en-US"/></w:rPr><w:t>abc</w:t></w:r>)";
  EXPECT_EQ(formatted_run(in, R"({"zh_font":"宋体","en_font":"Arial","sz":24})"),
            R"(<w:r><w:rPr><w:rStyle w:val="a5"/><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial" w:eastAsia="楷体" w:hint="default"/>)"
            R"(<w:b/><w:color w:val="FF0000"/><w:sz w:val="24"/><w:szCs w:val="24"/><w:u w:val="single"/><w:lang w:val="en-US"/></w:rPr><w:t>abc</w:t></w:r>)");
}

// A requirement replaces only the dimensions it names: the run keeps its own font, bold and size
// otherwise (removing them would show the style's or the defaults', which no record names).
TEST(SetRunRpr, UnnamedDimensionsKeepTheRunsOwn) {
  const std::string in =
      R"(<w:r><w:rPr><w:rFonts w:eastAsia="楷体"/><w:b w:val="0"/><w:bCs/><w:sz w:val="30"/><w:szCs w:val="30"/></w:rPr><w:t>x</w:t></w:r>)";
  const std::string keep_fonts = R"(<w:rFonts w:eastAsia="楷体"/>)", keep_bold = R"(<w:b w:val="0"/><w:bCs/>)",
                    keep_sz = R"(<w:sz w:val="30"/><w:szCs w:val="30"/>)";
  const struct {
    const char* spec;
    std::string rpr;
  } cases[] = {
      {R"({"bold":true})", keep_fonts + "<w:b/>" + keep_sz},
      // Not bold is written: the style's bold would show otherwise.
      {R"({"sz":24,"bold":false})", keep_fonts + R"(<w:b w:val="0"/><w:sz w:val="24"/><w:szCs w:val="24"/>)"},
      // A size that does not read writes none and keeps the run's.
      {R"({"sz":"小四"})", keep_fonts + keep_bold + keep_sz},
      {R"({"sz":-24})", keep_fonts + keep_bold + keep_sz},
      {R"({"en_font":"宋体"})", std::string("<w:rFonts ") + kTNR + R"( w:eastAsia="楷体"/>)" + keep_bold + keep_sz},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatted_run(in, c.spec), "<w:r><w:rPr>" + c.rpr + "</w:rPr><w:t>x</w:t></w:r>") << c.spec;
  // The English abstract's Times New Roman stays when only the size is asked for.
  EXPECT_EQ(formatted_run(std::string("<w:r><w:rPr><w:rFonts ") + kTNR + R"(/></w:rPr><w:t>Abstract text</w:t></w:r>)", R"({"sz":28})"),
            std::string("<w:r><w:rPr><w:rFonts ") + kTNR + R"(/><w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr><w:t>Abstract text</w:t></w:r>)");
}

TEST(SetRunRpr, SizeIsTruncated) {
  EXPECT_EQ(formatted_run("<w:r><w:t>a</w:t></w:r>", R"({"sz":21.5})"),
            R"(<w:r><w:rPr><w:sz w:val="21"/><w:szCs w:val="21"/></w:rPr><w:t>a</w:t></w:r>)");
  EXPECT_EQ(formatted_run("<w:r><w:t>a</w:t></w:r>", R"({"sz":"24"})"),
            R"(<w:r><w:rPr><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr><w:t>a</w:t></w:r>)");
}

TEST(SetRunRpr, HintOnlyForChineseText) {
  const char* spec = R"({"zh_font":"宋体","en_font":"Times New Roman"})";
  const std::string latin = std::string(R"(<w:r><w:rPr><w:rFonts )") + kTNR + "/></w:rPr>";
  EXPECT_EQ(formatted_run("<w:r><w:t>abc</w:t></w:r>", spec), latin + "<w:t>abc</w:t></w:r>");
  EXPECT_EQ(formatted_run("<w:r><w:t>“a”…</w:t></w:r>", spec), latin + "<w:t>“a”…</w:t></w:r>");
  // Full-width punctuation counts; field codes and deleted text do not.
  EXPECT_NE(formatted_run("<w:r><w:t>a，b</w:t></w:r>", spec).find(R"(w:hint="eastAsia")"), std::string::npos);
  EXPECT_EQ(formatted_run("<w:r><w:instrText>目录</w:instrText></w:r>", spec).find("w:hint"), std::string::npos);
  EXPECT_EQ(formatted_run("<w:r><w:delText>目录</w:delText></w:r>", spec).find("w:hint"), std::string::npos);
}

TEST(SetRunRpr, EmptySpecValuesChangeNothing) {
  const std::string in = R"(<w:r><w:rPr><w:b/><w:sz w:val="30"/></w:rPr><w:t>x</w:t></w:r>)";
  EXPECT_EQ(formatted_run(in, R"({"zh_font":"","en_font":"","bold":false,"sz":0})"), in);
  EXPECT_EQ(formatted_run(in, R"({"align":"center"})"), in);
}

TEST(SetRunRpr, PictureRunsAreLeftAlone) {
  const std::string drawing = R"(<w:r><w:drawing><wp:inline/></w:drawing><w:t>图</w:t></w:r>)";
  EXPECT_EQ(formatted_run(drawing, R"({"zh_font":"黑体"})"), drawing);
  const std::string alt =
      R"(<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing/></mc:Choice><mc:Fallback><w:pict/></mc:Fallback></mc:AlternateContent></w:r>)";
  EXPECT_EQ(formatted_run(alt, R"({"zh_font":"黑体"})"), alt);
}

TEST(RprOrder, SchemaOrderOfRunProperties) {
  EXPECT_EQ(_rpr_order("rStyle"), 0u);
  EXPECT_EQ(_rpr_order("rFonts"), 1u);
  EXPECT_LT(_rpr_order("b"), _rpr_order("color"));
  EXPECT_LT(_rpr_order("color"), _rpr_order("sz"));
  EXPECT_LT(_rpr_order("szCs"), _rpr_order("u"));
  EXPECT_LT(_rpr_order("bdr"), _rpr_order("shd"));
  EXPECT_LT(_rpr_order("rtl"), _rpr_order("lang"));
  EXPECT_LT(_rpr_order("lang"), _rpr_order("rPrChange"));
  EXPECT_EQ(_rpr_order("rPrChange"), docxutils::_RPR_SEQ.size() - 1);
  EXPECT_EQ(_rpr_order("ligatures"), docxutils::_RPR_SEQ.size());
}

TEST(InsertRprChild, PlacesChildrenAtTheirSchemaPosition) {
  auto f = frag(R"(<w:rPr><w:rFonts/><w:b/><w:sz/><w:szCs/></w:rPr>)");
  auto src = frag(R"(<w:x><w:color/><w:rStyle/><w:lang/><w14:ligatures/><w:u/><w:rtl/><w:effect/></w:x>)");
  std::vector<pugi::xml_node> kids;
  for (pugi::xml_node c = src.node.first_child(); c; c = c.next_sibling()) kids.push_back(c);
  for (pugi::xml_node c : kids) _insert_rpr_child(f.node, c);
  EXPECT_EQ(f.str(),
            "<w:rPr><w:rStyle/><w:rFonts/><w:b/><w:color/><w:sz/><w:szCs/><w:u/><w:effect/><w:rtl/><w:lang/>"
            "<w14:ligatures/></w:rPr>");
  EXPECT_FALSE(src.node.first_child());  // moved, not copied
}

TEST(FormatRuns, EveryRunButCommentAnchorsAndPictures) {
  auto f = frag(
      R"(<w:p><w:r><w:t>甲</w:t></w:r><w:hyperlink><w:r><w:t>乙</w:t></w:r></w:hyperlink>)"
      R"(<w:r><w:rPr><w:rStyle w:val="c"/></w:rPr><w:commentReference w:id="1"/></w:r>)"
      R"(<w:r><w:footnoteReference w:id="2"/></w:r>)"
      R"(<w:r><w:drawing><wps:txbx><w:txbxContent><w:p><w:r><w:t>框</w:t></w:r></w:p></w:txbxContent></wps:txbx></w:drawing></w:r></w:p>)");
  _format_runs(FixContext{}, f.node, J(R"({"sz":24})"), nullptr);
  const std::string sz = R"(<w:rPr><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr>)";
  EXPECT_EQ(f.str(), "<w:p><w:r>" + sz + "<w:t>甲</w:t></w:r><w:hyperlink><w:r>" + sz +
                         R"(<w:t>乙</w:t></w:r></w:hyperlink><w:r><w:rPr><w:rStyle w:val="c"/></w:rPr><w:commentReference w:id="1"/></w:r><w:r>)" +
                         sz + R"(<w:footnoteReference w:id="2"/></w:r><w:r><w:drawing><wps:txbx><w:txbxContent><w:p><w:r>)" +
                         "<w:t>框</w:t></w:r></w:p></w:txbxContent></wps:txbx></w:drawing></w:r></w:p>");
  // The text box is a story of its own: its lines are formatted as paragraphs of their own, if at all.
}

// With the document's formatting, what a run already shows (by inheritance, or under another
// spelling of the same font) stays as the run has it; only what differs is written.
TEST(FormatRuns, WhatARunAlreadyShowsIsLeftAsItIs) {
  auto styles = xml::parse(std::string("<w:styles ") + testing::kWordNamespaces + ">" +
                               testing::style("Abs", "摘要正文", "", R"(<w:rFonts w:eastAsia="楷体_GB2312"/><w:sz w:val="21"/>)") +
                               "</w:styles>",
                           "styles");
  const docxutils::DocFormat fmt = docxutils::doc_format(std::move(styles), std::nullopt);
  const std::string kept = R"(<w:r><w:t>摘要正文</w:t></w:r>)";
  auto f = frag(R"(<w:p><w:pPr><w:pStyle w:val="Abs"/></w:pPr>)" + kept +
                R"(<w:r><w:rPr><w:rFonts w:eastAsia="宋体"/><w:b/></w:rPr><w:t>其余</w:t></w:r></w:p>)");
  _format_runs(FixContext{}, f.node, J(R"({"zh_font":"楷体","sz":21,"bold":false})"), &fmt);
  EXPECT_EQ(f.str(), R"(<w:p><w:pPr><w:pStyle w:val="Abs"/></w:pPr>)" + kept +
                         R"(<w:r><w:rPr><w:rFonts w:eastAsia="楷体" w:hint="eastAsia"/><w:b w:val="0"/></w:rPr><w:t>其余</w:t></w:r></w:p>)");
}

TEST(FormatRuns, AnnotateOnlyChangesNothing) {
  const std::string in = R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>正文</w:t></w:r><w:r><w:t>x</w:t></w:r></w:p>)";
  auto f = frag(in);
  FixContext ctx;
  ctx.modify = false;
  _format_runs(ctx, f.node, J(R"({"zh_font":"宋体","sz":24,"bold":true})"), nullptr);
  EXPECT_EQ(f.str(), in);
}

TEST(EffEn, LatinFontOrTheDefault) {
  EXPECT_EQ(_eff_en(J(R"({"en_font":"Arial"})")), "Arial");
  EXPECT_EQ(_eff_en(J(R"({"en_font":" Arial "})")), " Arial ");
  for (const char* s : {R"({"en_font":"宋体"})", R"({"en_font":"SimSun"})", R"({"en_font":null})",
                        R"({"en_font":""})", R"({"en_font":12})", "{}", "null"})
    EXPECT_EQ(_eff_en(J(s)), "Times New Roman") << s;
}

TEST(HasCjkCp, AgreesWithTheRegexOnEveryCharacter) {
  // Every code point of the first plane (and a sample of the others) alone and between ASCII, then text that is not UTF-8 (the regex finds nothing
  // there, even beside a CJK character).
  for (char32_t cp = 1; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 97) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s;
    text::append_cp(s, cp);
    ASSERT_EQ(_has_cjk_cp(s), _CJK_TEXT_RE().search(s).has_value()) << static_cast<unsigned long>(cp);
    const std::string framed = "a" + s + "b";
    ASSERT_EQ(_has_cjk_cp(framed), _CJK_TEXT_RE().search(framed).has_value()) << static_cast<unsigned long>(cp);
  }
  for (const std::string& s : {std::string("\xE4\xB8"), std::string("\xE4\xB8\xAD\xFF"), std::string("\xED\xA0\x80\xE4\xB8\xAD"),
                              std::string("\xC0\xAF\xE3\x80\x80"), std::string(""), std::string("abc")}) {
    EXPECT_EQ(_has_cjk_cp(s), _CJK_TEXT_RE().search(s).has_value());
    EXPECT_FALSE(_has_cjk_cp(s));
  }
}

// The picture test and the hint's text test share one walk of the run: a picture after the text
// still leaves the run alone, and an empty old hint is no hint.
TEST(SetRunRpr, PictureAfterTextAndEmptyOldHint) {
  const std::string late = R"(<w:r><w:t>图注</w:t><w:pict><v:shape/></w:pict></w:r>)";
  EXPECT_EQ(formatted_run(late, R"({"zh_font":"黑体"})"), late);
  EXPECT_EQ(formatted_run(R"(<w:r><w:rPr><w:rFonts w:hint=""/></w:rPr><w:t>正文</w:t></w:r>)", R"({"zh_font":"宋体"})"),
            R"(<w:r><w:rPr><w:rFonts w:eastAsia="宋体" w:hint="eastAsia"/></w:rPr><w:t>正文</w:t></w:r>)");
  EXPECT_EQ(formatted_run(R"(<w:r><w:rPr><w:rFonts w:hint=""/></w:rPr><w:t>abc</w:t></w:r>)", R"({"sz":24})"),
            R"(<w:r><w:rPr><w:rFonts w:hint=""/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr><w:t>abc</w:t></w:r>)");
}

}  // namespace
}  // namespace dorvane::headings_fix
