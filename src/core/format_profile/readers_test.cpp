#include "core/format_profile/readers.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_profile {
namespace {

using testing::para;
using testing::run;
using testing::style;

// A parsed document whose body holds `body_xml`; paragraphs are the body's w:p children in order.
struct Doc {
  xml::Document doc;
  explicit Doc(const std::string& body_xml)
      : doc(xml::parse(std::string("<w:document ") + testing::kWordNamespaces + "><w:body>" + body_xml +
                           "</w:body></w:document>",
                       "test")) {}
  pugi::xml_node p(size_t i = 0) const { return xml::children(xml::child(doc.root(), "w:body"), "w:p").at(i); }
};

docxutils::StylesMap styles_of(const std::string& styles_xml) {
  auto d = xml::parse(std::string("<w:styles ") + testing::kWordNamespaces + ">" + styles_xml + "</w:styles>",
                      "styles");
  return docxutils::styles_from_xml(d.root());
}

std::string dump(const Json& j) { return json::dumps(j, std::nullopt, false, false); }

// The element dict of a style with the given pPr and rPr children.
std::string spec_of_style(const std::string& ppr, const std::string& rpr) {
  auto styles = styles_of(style("S", "s", ppr, rpr));
  return dump(_style_spec(styles.get("S")));
}

TEST(StyleLevel, IdBeforeNameOneDigit) {
  struct Case {
    const char* sid;
    const char* name;
    std::optional<int> level;
  } cases[] = {
      {"Heading1", "", 1},       {"", "heading 2", 2},     {"a1", "标题3", 3},
      {"HEADING 4", "", 4},      {"TOC Heading", "TOC Heading", std::nullopt},
      {"Heading2", "标题 3", 2}, {"2", "heading 2", 2},    {"Heading 12", "", 1},
      {"x", "标题 9", 9},        {"x", "标题１", 1},       {"", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(_style_level(c.sid, c.name), c.level) << c.sid << " / " << c.name;
}

TEST(StyleSpec, FontsSizeBoldAlign) {
  EXPECT_EQ(dump(_style_spec(nullptr)), "{}");
  EXPECT_EQ(spec_of_style("", ""), "{}");
  struct Case {
    const char* ppr;
    const char* rpr;
    const char* want;
  } cases[] = {
      // A Chinese font in the Latin slot gives no en_font; ascii is not consulted then.
      {"", R"(<w:rFonts w:ascii="Times New Roman" w:eastAsia="黑体" w:hAnsi="黑体"/>)", R"({"zh_font": "黑体"})"},
      // A Latin font names no Chinese font.
      {"", R"(<w:rFonts w:ascii="Times New Roman"/>)", R"({"en_font": "Times New Roman"})"},
      {"", R"(<w:rFonts w:ascii="宋体" w:hAnsi="Arial"/>)", R"({"en_font": "Arial"})"},
      {"", R"(<w:sz w:val="30"/>)", R"({"sz": 30})"},
      {"", R"(<w:b w:val="0"/><w:sz w:val="abc"/>)", R"({"bold": false})"},
      {"", R"(<w:b/>)", R"({"bold": true})"},
      {R"(<w:jc w:val="center"/>)", "", R"({"align": "center"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(spec_of_style(c.ppr, c.rpr), c.want) << c.ppr << c.rpr;
}

TEST(StyleSpec, IndentsLineAndSpacing) {
  struct Case {
    const char* ppr;
    const char* want;
  } cases[] = {
      {R"(<w:ind w:firstLineChars="200" w:firstLine="480"/>)", R"({"indent_type": "first", "indent_chars": 2})"},
      {R"(<w:ind w:firstLine="420"/>)", R"({"indent_type": "first", "indent_chars": 2})"},  // two of 五号
      {R"(<w:ind w:firstLine="300"/>)", R"({"indent_type": "first", "indent_chars": 1})"},
      {R"(<w:ind w:firstLineChars="150"/>)", R"({"indent_type": "first", "indent_chars": 1})"},
      {R"(<w:ind w:hangingChars="150"/>)", R"({"indent_type": "hanging", "hanging_chars": 1.5})"},
      {R"(<w:ind w:hanging="567"/>)", R"({"indent_type": "hanging", "hanging_cm": 1.0})"},
      {R"(<w:ind w:hanging="420"/>)", R"({"indent_type": "hanging", "hanging_cm": 0.7407407407407407})"},
      {R"(<w:ind w:hangingChars="x"/>)", R"({"indent_type": "hanging"})"},
      // "0" counts as set and hides the first-line indent.
      {R"(<w:ind w:hangingChars="0" w:firstLineChars="200"/>)", R"({"indent_type": "hanging", "hanging_chars": 0.0})"},
      {R"(<w:ind w:firstLine="-30"/>)", R"({"indent_type": "first", "indent_chars": 0})"},
      {R"(<w:spacing w:line="360" w:lineRule="auto"/>)", R"({"line_rule": "auto", "line_val": 360})"},
      {R"(<w:spacing w:line="400" w:lineRule="exact"/>)", R"({"line_rule": "exact", "line_val": 20})"},
      {R"(<w:spacing w:line="310" w:lineRule="atLeast"/>)", R"({"line_rule": "atLeast", "line_val": 15})"},
      {R"(<w:spacing w:line="240"/>)", R"({"line_rule": "auto", "line_val": 240})"},
      {R"(<w:spacing w:line="400" w:lineRule="Exact"/>)", R"({"line_rule": "auto", "line_val": 400})"},
      {R"(<w:spacing w:lineRule="exact"/>)", "{}"},
      {R"(<w:spacing w:line="1.5"/>)", "{}"},
      {R"(<w:spacing w:before="0" w:after="250"/>)", R"({"before_pt": 0, "after_pt": 12})"},
      {R"(<w:spacing w:before="-30"/>)", R"({"before_pt": -2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(spec_of_style(c.ppr, ""), c.want) << c.ppr;
}

TEST(StyleSpec, KeyOrderAndOddValuesNeverThrow) {
  EXPECT_EQ(spec_of_style(R"(<w:spacing w:before="240" w:after="120" w:line="400" w:lineRule="exact"/>)"
                          R"(<w:ind w:firstLineChars="200"/><w:jc w:val="both"/>)",
                          R"(<w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" w:hAnsi="Times New Roman"/>)"
                          R"(<w:b/><w:sz w:val="24"/>)"),
            R"({"zh_font": "宋体", "en_font": "Times New Roman", "sz": 24, "bold": true, "align": "both", )"
            R"("indent_type": "first", "indent_chars": 2, "line_rule": "exact", "line_val": 20, )"
            R"("before_pt": 12, "after_pt": 6})");
  // Values too long for an integer, decimals and words leave their keys out; the rest is read.
  EXPECT_EQ(spec_of_style(R"(<w:ind w:firstLineChars="99999999999999999999999"/>)"
                          R"(<w:spacing w:line="12.5" w:before="abc" w:after="-"/>)",
                          R"(<w:sz w:val="24.5"/><w:b/>)"),
            R"({"bold": true, "indent_type": "first"})");
}

TEST(ParaDirectFmt, FirstFormattedRunAndOneIndentFamily) {
  Doc d(R"(<w:p><w:pPr><w:jc w:val="center"/><w:ind w:hangingChars="200" w:leftChars="200" w:hanging="420" w:left="420"/>)"
        R"(<w:spacing w:line="360" w:lineRule="auto"/></w:pPr>)" +
        run("a") + run("b", R"(<w:color w:val="FF0000"/>)") + run("c", R"(<w:b/><w:sz w:val="28"/>)") +
        run("d", R"(<w:rFonts w:eastAsia="黑体"/><w:b/>)") + "</w:p>" +
        R"(<w:p><w:pPr><w:ind w:firstLineChars="200" w:firstLine="480"/></w:pPr></w:p>)" +
        R"(<w:p><w:pPr><w:ind w:left="420" w:firstLine="480"/></w:pPr><w:r><w:rPr><w:b w:val="off"/></w:rPr></w:r></w:p>)");
  auto [r0, p0] = _para_direct_fmt(d.p(0));
  EXPECT_EQ(dump(r0.to_json()), R"({"sz": "28", "bold": true})");
  EXPECT_EQ(dump(p0.to_json()),
            R"({"hangingChars": "200", "leftChars": "200", "line": "360", "lineRule": "auto", "jc": "center"})");
  // Unlike the paragraph-property map of records, only the first non-empty family is kept.
  auto [r1, p1] = _para_direct_fmt(d.p(1));
  EXPECT_TRUE(r1.empty());
  EXPECT_EQ(dump(p1.to_json()), R"({"firstLineChars": "200"})");
  auto [r2, p2] = _para_direct_fmt(d.p(2));
  EXPECT_EQ(dump(r2.to_json()), R"({"bold": false})");
  EXPECT_EQ(dump(p2.to_json()), R"({"firstLine": "480"})");
}

TEST(ParaDirectFmt, BoldValuesAndNestedRuns) {
  for (const char* v : {"off", "0", "false"}) {
    Doc d("<w:p>" + run("x", std::string(R"(<w:b w:val=")") + v + R"("/>)") + "</w:p>");
    EXPECT_EQ(_para_direct_fmt(d.p()).first.bold, false) << v;
  }
  for (const char* v : {"1", "true", "on"}) {
    Doc d("<w:p>" + run("x", std::string(R"(<w:b w:val=")") + v + R"("/>)") + "</w:p>");
    EXPECT_EQ(_para_direct_fmt(d.p()).first.bold, true) << v;
  }
  // A run inside a hyperlink is not read for formatting, but its colour still marks a hint.
  Doc link(R"(<w:p><w:hyperlink r:id="rId9">)" + run("见说明", R"(<w:b/><w:color w:val="0000FF"/>)") +
           "</w:hyperlink></w:p>");
  EXPECT_TRUE(_para_direct_fmt(link.p()).first.empty());
  EXPECT_TRUE(_is_hint_para(link.p()));
}

// What a sample shows: its Chinese font where it has Chinese text, its bold where the text after
// a bold label is bold too.
TEST(ParaDirectFmt, ChineseFontAndBoldAsTheTextShowsThem) {
  const std::string hei = R"(<w:rFonts w:eastAsia="黑体" w:cs="Times New Roman"/>)";
  const std::string song = R"(<w:rFonts w:ascii="宋体" w:eastAsia="宋体"/>)";
  const struct {
    std::string runs;
    const char* want;
  } cases[] = {
      // 「[5]  」 in 黑体 before the entry's Chinese text in 宋体.
      {run("[5]  ", hei) + run("高松", song) + run(", ", hei), R"({"eastAsia": "宋体"})"},
      // The Chinese run names no font: the style's shows, none is read.
      {run("[1]  ", hei) + run("高松", R"(<w:sz w:val="21"/>)"), "{}"},
      // No Chinese text at all: no Chinese font.
      {run("[1]  ", hei) + run("Cheng B.", hei), "{}"},
      {run("摘要", R"(<w:rFonts w:eastAsia="黑体"/>)"), R"({"eastAsia": "黑体"})"},
      {run("[Abstract]", "<w:b/>") + run("  You can translate", R"(<w:sz w:val="21"/>)"), "{}"},
      {run("[摘要]", "<w:b/>") + run("本模板", R"(<w:b w:val="0"/>)"), "{}"},
      {run("绪", "<w:b/>") + run("论", "<w:b/>"), R"({"bold": true})"},
  };
  for (const auto& c : cases) {
    Doc d("<w:p>" + c.runs + "</w:p>");
    docxutils::RunProps r = _para_direct_fmt(d.p()).first;
    Json got = Json::object();
    if (r.eastAsia) got["eastAsia"] = *r.eastAsia;
    if (r.ascii && *r.ascii != "") got["ascii"] = *r.ascii;
    if (r.bold) got["bold"] = *r.bold;
    EXPECT_EQ(dump(got), c.want) << c.runs;
  }
}

TEST(IsHintPara, OnlyNonDefaultColours) {
  struct Case {
    const char* rpr;
    bool hint;
  } cases[] = {
      {R"(<w:color w:val="0000FF"/>)", true},  {R"(<w:color w:val="FF0000"/>)", true},
      {R"(<w:color w:val="FFFFFF"/>)", false}, {R"(<w:color w:val="auto"/>)", false},
      {R"(<w:color w:val="000000"/>)", false}, {R"(<w:color w:val="00000000"/>)", false},
      {R"(<w:color/>)", true},                 {R"(<w:highlight w:val="yellow"/>)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Doc d(para("说明", "", "", c.rpr));
    EXPECT_EQ(_is_hint_para(d.p()), c.hint) << c.rpr;
  }
  Doc mixed("<w:p>" + run("正文") + run("提示", R"(<w:color w:val="0070C0"/>)") + "</w:p>");
  EXPECT_TRUE(_is_hint_para(mixed.p()));
}

TEST(ParaXmlSpec, StyleOverlaidByDirectFormatting) {
  auto styles = styles_of(style("Body", "正文样式", R"(<w:ind w:firstLineChars="200"/><w:jc w:val="both"/>)",
                                R"(<w:rFonts w:eastAsia="宋体" w:ascii="Times New Roman"/><w:b/><w:sz w:val="24"/>)"));
  Doc d(para("x", "Body", R"(<w:ind w:hangingChars="150"/>)", R"(<w:b w:val="0"/><w:sz w:val="21"/>)") +
        para("y", "Missing", "", R"(<w:sz w:val="21"/>)") + para("z", "Body"));
  // Direct bold false replaces the style's true; a direct hanging indent beats the style's
  // first-line indent because both reach the reader.
  EXPECT_EQ(dump(_para_xml_spec(d.p(0), &styles)),
            R"({"zh_font": "宋体", "en_font": "Times New Roman", "sz": 21, "bold": false, "align": "both", )"
            R"("indent_type": "hanging", "hanging_chars": 1.5})");
  EXPECT_EQ(dump(_para_xml_spec(d.p(1), &styles)), R"({"sz": 21})");
  EXPECT_EQ(dump(_para_xml_spec(d.p(2), &styles)),
            R"({"zh_font": "宋体", "en_font": "Times New Roman", "sz": 24, "bold": true, "align": "both", )"
            R"("indent_type": "first", "indent_chars": 2})");
  const docxutils::StylesMap none;
  EXPECT_EQ(dump(_para_xml_spec(d.p(2), &none)), "{}");
  EXPECT_EQ(dump(_para_xml_spec(d.p(0), nullptr)),
            R"({"sz": 21, "bold": false, "indent_type": "hanging", "hanging_chars": 1.5})");
}

TEST(MergeSpecs, OverrideWinsExceptNull) {
  const Json base = {{"sz", 24}, {"bold", true}};
  const Json over = {{"bold", false}, {"zh_font", nullptr}, {"align", ""}, {"before_pt", 0}};
  EXPECT_EQ(dump(_merge_specs(base, over)), R"({"sz": 24, "bold": false, "align": "", "before_pt": 0})");
  EXPECT_EQ(dump(base), R"({"sz": 24, "bold": true})");  // arguments untouched
  EXPECT_EQ(dump(_merge_specs(nullptr, Json{{"a", 1}, {"b", nullptr}})), R"({"a": 1})");
  EXPECT_EQ(dump(_merge_specs(base, nullptr)), R"({"sz": 24, "bold": true})");
  EXPECT_EQ(dump(_merge_specs(nullptr, nullptr)), "{}");
}

}  // namespace
}  // namespace dorvane::format_profile
