#include "core/headings_fix/para_writer.hpp"

#include <gtest/gtest.h>

#include "core/docxutils/effective.hpp"
#include "support/fragment.hpp"
#include "support/reading.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::frag;
using testutil::J;

// Word's Chinese defaults (宋体 and Times New Roman 五号, Normal justified, no spacing), the body on
// the default section's grid of 312 twips. H: a heading style with its own spacing, line and
// alignment; L: one whose spacing is in lines.
const std::string kStyles =
    testing::kChineseStyles +
    testing::style("H", "heading 1", R"(<w:spacing w:line="576" w:before="340" w:after="330"/><w:jc w:val="center"/>)", "",
                   "paragraph", "a") +
    testing::style("L", "heading 2", R"(<w:spacing w:beforeLines="100" w:before="312" w:afterLines="50"/>)", "",
                   "paragraph", "a");

// The body `xml` in a package under kStyles, read as a fix run reads it; `sect` replaces the final
// section's properties.
testing::DocxBuilder package(const std::string& xml, const std::optional<std::string>& sect) {
  testing::DocxBuilder b;
  b.body(xml).styles(kStyles).member("word/theme/theme1.xml", testing::kChineseTheme);
  if (sect) b.sect_pr(*sect);
  return b;
}

struct Doc {
  explicit Doc(const std::string& xml, const std::optional<std::string>& sect = std::nullopt) : rd(package(xml, sect)) {}
  testing::ReadThesis rd;
  // The body's last paragraph, the one the cases format.
  pugi::xml_node p() const { return rd.thesis().paras.back().elem; }
  void set(const Json& spec, const std::optional<std::string>& style = std::nullopt, const FixContext& ctx = {}) const {
    _set_para_format(ctx, rd, p(), spec, style);
  }
};

std::string formatted(const std::string& p_xml, const char* spec, const std::optional<std::string>& style = std::nullopt) {
  const Doc d(p_xml);
  d.set(J(spec), style);
  return xml::serialize_node(d.p());
}

// The w:pPr of a formatted paragraph that holds `ppr` and one run.
std::string ppr_after(const std::string& ppr, const char* spec, const std::optional<std::string>& style = std::nullopt,
                      const std::optional<std::string>& sect = std::nullopt) {
  const Doc d("<w:p><w:pPr>" + ppr + "</w:pPr><w:r><w:t>x</w:t></w:r></w:p>", sect);
  d.set(J(spec), style);
  const std::string out = xml::serialize_node(d.p());
  const size_t b = out.find("<w:pPr"), e = out.find("<w:r>");
  return out.substr(b, e - b);
}

TEST(SetParaFormat, AnnotateOnlyChangesNothing) {
  const std::string in = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
  const Doc d(in);
  FixContext ctx;
  ctx.modify = false;
  d.set(J(R"({"align":"center","indent_chars":2})"), std::string("H"), ctx);
  EXPECT_EQ(xml::serialize_node(d.p()), in);
}

TEST(SetParaFormat, EmptySpec) {
  EXPECT_EQ(formatted("<w:p><w:r><w:t>x</w:t></w:r></w:p>", "{}"), "<w:p><w:pPr/><w:r><w:t>x</w:t></w:r></w:p>");
  // What the requirement does not name stays as the paragraph has it.
  EXPECT_EQ(ppr_after(R"(<w:spacing w:line="360"/><w:ind w:firstLine="420"/><w:jc w:val="left"/>)", "{}"),
            R"(<w:pPr><w:spacing w:line="360"/><w:ind w:firstLine="420"/><w:jc w:val="left"/></w:pPr>)");
}

// A new style takes nothing the requirement does not name: the paragraph's own indent and
// alignment stay, and the spacing it showed is kept against the style's own.
TEST(SetParaFormat, StyleKeepsTheParagraphsOwnIndentAlignmentAndOtherChildren) {
  EXPECT_EQ(ppr_after(R"(<w:keepNext/><w:spacing w:before="0"/><w:ind w:left="420"/><w:jc w:val="left"/><w:outlineLvl w:val="0"/>)",
                      "{}", std::string("H")),
            R"(<w:pPr><w:pStyle w:val="H"/><w:keepNext/><w:spacing w:before="0" w:after="0"/><w:ind w:left="420"/>)"
            R"(<w:jc w:val="left"/><w:outlineLvl w:val="0"/></w:pPr>)");
  EXPECT_EQ(ppr_after(R"(<w:pStyle w:val="a"/><w:keepNext/>)", "{}", std::string("L")),
            R"(<w:pPr><w:pStyle w:val="L"/><w:keepNext/><w:spacing w:before="0" w:after="0"/></w:pPr>)");
  // Restyled to the style it has: nothing of its spacing to hold.
  EXPECT_EQ(ppr_after(R"(<w:pStyle w:val="H"/><w:ind w:left="420"/>)", "{}", std::string("H")),
            R"(<w:pPr><w:pStyle w:val="H"/><w:ind w:left="420"/></w:pPr>)");
}

TEST(SetParaFormat, AlignmentAlone) {
  EXPECT_EQ(ppr_after(R"(<w:spacing w:line="360"/><w:ind w:firstLineChars="200"/><w:jc w:val="left"/>)",
                      R"({"align":"居中"})"),
            R"(<w:pPr><w:spacing w:line="360"/><w:ind w:firstLineChars="200"/><w:jc w:val="center"/></w:pPr>)");
  EXPECT_EQ(ppr_after(R"(<w:jc w:val="left"/>)", R"({"align":""})"), R"(<w:pPr><w:jc w:val="left"/></w:pPr>)");
  // Stale duplicates go as well, so the next run reads what was written.
  EXPECT_EQ(ppr_after(R"(<w:jc w:val="left"/><w:jc w:val="right"/>)", R"({"align":"center"})"),
            R"(<w:pPr><w:jc w:val="center"/></w:pPr>)");
}

constexpr const char* kZero = R"(<w:ind w:leftChars="0" w:left="0" w:firstLineChars="0" w:firstLine="0"/>)";

TEST(SetParaFormat, IndentForms) {
  struct Case {
    const char* spec;
    const char* ind;
  };
  const Case cases[] = {
      {R"({"hanging_cm":0.74})", R"(<w:ind w:left="420" w:hanging="420"/>)"},
      {R"({"hanging_cm":1.5})", R"(<w:ind w:left="850" w:hanging="850"/>)"},
      {R"({"hanging_cm":2.5})", R"(<w:ind w:left="1418" w:hanging="1418"/>)"},
      {R"({"hanging_cm":0})", R"(<w:ind w:left="0" w:hanging="0"/>)"},
      {R"({"hanging_cm":""})", R"(<w:ind w:left="0" w:hanging="0"/>)"},
      {R"({"hanging_cm":0.74,"hanging_chars":2,"indent_chars":2})", R"(<w:ind w:left="420" w:hanging="420"/>)"},
      {R"({"hanging_chars":2})", R"(<w:ind w:leftChars="200" w:hangingChars="200"/>)"},
      {R"({"indent_chars":2,"indent_type":"first"})", R"(<w:ind w:firstLineChars="200" w:firstLine="480"/>)"},
      {R"({"indent_chars":1.5,"indent_type":"first"})", R"(<w:ind w:firstLineChars="150" w:firstLine="360"/>)"},
      {R"({"indent_chars":"2字符"})", R"(<w:ind w:firstLineChars="200" w:firstLine="480"/>)"},
      {R"({"indent_chars":1.15})", R"(<w:ind w:firstLineChars="114" w:firstLine="276"/>)"},
      {R"({"indent_chars":"0","indent_type":"first"})", R"(<w:ind w:firstLineChars="0" w:firstLine="0"/>)"},
      // "No indent" is written: left out, the style's indent would show.
      {R"({"indent_chars":2,"indent_type":"none"})", kZero},
      {R"({"indent_chars":0})", kZero},
      {R"({"indent_chars":0.0,"indent_type":"first"})", kZero},
      {R"({"indent_type":"none","hanging_cm":0.74})", R"(<w:ind w:left="420" w:hanging="420"/>)"},
  };
  for (const Case& c : cases) {
    const std::string want = *c.ind ? std::string("<w:pPr>") + c.ind + "</w:pPr>" : "<w:pPr/>";
    EXPECT_EQ(ppr_after(R"(<w:ind w:left="100" w:hanging="100"/>)", c.spec), want) << c.spec;
  }
}

TEST(SetParaFormat, FirstLineKeepsTheParagraphsOwnSides) {
  // The style's left indent stays held back by the paragraph's zero.
  EXPECT_EQ(ppr_after(R"(<w:ind w:start="0" w:end="0" w:firstLine="360"/>)", R"({"indent_chars":2,"indent_type":"first"})"),
            R"(<w:pPr><w:ind w:start="0" w:end="0" w:firstLineChars="200" w:firstLine="480"/></w:pPr>)");
}

TEST(SetParaFormat, NegativeOrUnwritableIndentsAreNoRequirement) {
  const std::string old = R"(<w:ind w:firstLineChars="200"/>)";
  for (const char* spec : {R"({"hanging_cm":-0.74})", R"({"hanging_chars":-2})", R"({"indent_chars":-2})",
                           R"({"hanging_cm":1e300})", R"({"indent_chars":1e300})"}) {
    EXPECT_EQ(ppr_after(old, spec), "<w:pPr>" + old + "</w:pPr>") << spec;
  }
  // A usable lower-ranked requirement then applies.
  EXPECT_EQ(ppr_after(old, R"({"hanging_cm":-1,"hanging_chars":2})"),
            R"(<w:pPr><w:ind w:leftChars="200" w:hangingChars="200"/></w:pPr>)");
}

TEST(SetParaFormat, Spacing) {
  const std::string old = R"(<w:spacing w:before="100" w:beforeLines="50" w:after="100" w:line="300" w:lineRule="auto"/>)";
  // Each side the requirement names is set (spacing in lines, which would win, goes); the others stay.
  EXPECT_EQ(ppr_after(old, R"({"before_pt":12.5})"),
            R"(<w:pPr><w:spacing w:before="240" w:after="100" w:line="300" w:lineRule="auto"/></w:pPr>)");
  EXPECT_EQ(ppr_after(old, R"({"before_pt":0,"after_pt":"8磅"})"),
            R"(<w:pPr><w:spacing w:before="0" w:after="160" w:line="300" w:lineRule="auto"/></w:pPr>)");
  // Half a line of the grid's 312 twips is 7.8 pt, within a point of 7: the lines stay, the twips
  // beside them made the grid's.
  EXPECT_EQ(ppr_after(old, R"({"before_pt":7.5})"),
            R"(<w:pPr><w:spacing w:before="156" w:beforeLines="50" w:after="100" w:line="300" w:lineRule="auto"/></w:pPr>)");
  EXPECT_EQ(ppr_after(old, R"({"line_rule":"exact","line_val":20})"),
            R"(<w:pPr><w:spacing w:before="100" w:beforeLines="50" w:after="100" w:line="400" w:lineRule="exact"/></w:pPr>)");
  EXPECT_EQ(ppr_after(R"(<w:spacing w:afterLines="100"/><w:spacing w:line="1"/>)",
                      R"({"line_rule":"auto","line_val":360,"before_pt":24,"after_pt":18})"),
            R"(<w:pPr><w:spacing w:line="360" w:lineRule="auto" w:before="480" w:after="360"/></w:pPr>)");
  // Negative spacing and a line height of 0 are no requirement: Word rejects the one, the other
  // hides the text.
  EXPECT_EQ(ppr_after(old, R"({"before_pt":-6,"after_pt":-1,"line_rule":"exact","line_val":0})"),
            "<w:pPr>" + old + "</w:pPr>");
}

TEST(SetParaFormat, KeepsWhatAlreadyMeets) {
  // The writer knows what the paragraph shows. The section's grid makes a line 326 twips.
  auto written = [&](const std::string& ppr, const char* spec, const std::optional<std::string>& style = std::nullopt) {
    return ppr_after(ppr, spec, style, std::string(R"(<w:sectPr><w:docGrid w:type="lines" w:linePitch="326"/></w:sectPr>)"));
  };
  const std::string own = R"(<w:spacing w:line="300" w:lineRule="auto" w:before="489" w:after="489"/><w:jc w:val="start"/>)";
  const char* heading = R"({"align":"left","before_lines":1.5,"after_lines":1.5,"line_rule":"auto","line_val":300})";
  // 1.5 lines of the grid and start for left: nothing to write.
  EXPECT_EQ(written(own, heading), "<w:pPr>" + own + "</w:pPr>");
  EXPECT_EQ(written(own, R"({"before_pt":24,"after_pt":24.4})"), "<w:pPr>" + own + "</w:pPr>");
  // A new style would show its own spacing and alignment: what met is kept as the paragraph's own.
  EXPECT_EQ(written(own, heading, std::string("H")), R"(<w:pPr><w:pStyle w:val="H"/>)" + own + "</w:pPr>");
  // What does not meet is written, the twips beside the lines in the grid's line.
  EXPECT_EQ(written(R"(<w:spacing w:before="100"/><w:jc w:val="center"/>)", R"({"align":"left","before_lines":1})"),
            R"(<w:pPr><w:spacing w:before="326" w:beforeLines="100"/><w:jc w:val="left"/></w:pPr>)");
  // A requirement met where nothing sets a value writes nothing. A value its style sets is made
  // the paragraph's own; Normal's justified is no left.
  EXPECT_EQ(written("", R"({"before_pt":0,"after_lines":0})"), "<w:pPr/>");
  EXPECT_EQ(written("", R"({"align":"both"})"), R"(<w:pPr><w:jc w:val="both"/></w:pPr>)");
  EXPECT_EQ(written("", R"({"align":"left","before_pt":0})"), R"(<w:pPr><w:jc w:val="left"/></w:pPr>)");
}

// Lines a style gives win over the points a paragraph sets: points are written with a zero in lines.
TEST(SetParaFormat, PointsOverAStylesLines) {
  const Doc d(R"(<w:p><w:pPr><w:pStyle w:val="L"/></w:pPr><w:r><w:t>摘要</w:t></w:r></w:p>)");
  const docxutils::SectionIndex* s = &d.rd.sections();
  EXPECT_FALSE(docxutils::spacing_pt_meet(d.rd.format(), d.p(), "before", 120, s));
  d.set(J(R"({"before_pt":6,"after_pt":0})"));
  EXPECT_EQ(xml::serialize_node(d.p()),
            R"(<w:p><w:pPr><w:pStyle w:val="L"/><w:spacing w:before="120" w:beforeLines="0" w:after="0" w:afterLines="0"/></w:pPr><w:r><w:t>摘要</w:t></w:r></w:p>)");
  EXPECT_TRUE(docxutils::spacing_pt_meet(d.rd.format(), d.p(), "before", 120, s));
  EXPECT_TRUE(docxutils::spacing_pt_meet(d.rd.format(), d.p(), "after", 0, s));
}

TEST(SetParaFormat, PageBreakBefore) {
  EXPECT_EQ(ppr_after(R"(<w:pageBreakBefore w:val="0"/>)", R"({"page_break_before":true})"),
            "<w:pPr><w:pageBreakBefore/></w:pPr>");
  EXPECT_EQ(ppr_after(R"(<w:pageBreakBefore w:val="0"/>)", R"({"page_break_before":false})"),
            R"(<w:pPr><w:pageBreakBefore w:val="0"/></w:pPr>)");
}

// A break where a page starts anyway would leave a blank page.
TEST(SetParaFormat, PageBreakOnlyWhereNoPageStarts) {
  const std::string br = R"(<w:r><w:br w:type="page"/></w:r>)";
  struct Case {
    std::string before;
    bool starts;
  } cases[] = {
      {"", false},
      {"<w:p><w:r><w:t>正文</w:t></w:r></w:p>", false},
      {"<w:p>" + br + "</w:p>", true},
      {"<w:p><w:r><w:t>末句</w:t></w:r>" + br + "</w:p><w:p/><w:p><w:r><w:t> </w:t></w:r></w:p>", true},
      {"<w:p>" + br + "<w:r><w:t>下一页的字</w:t></w:r></w:p>", false},
      {R"(<w:p><w:pPr><w:sectPr/></w:pPr></w:p>)", true},
      {R"(<w:p><w:pPr><w:sectPr><w:type w:val="continuous"/></w:sectPr></w:pPr></w:p>)", false},
      {R"(<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>)", true},
      {"<w:tbl/>", false},
  };
  for (const Case& c : cases) {
    const Doc d(c.before + "<w:p><w:r><w:t>第1章</w:t></w:r></w:p>");
    EXPECT_EQ(_page_starts_at(d.p()), c.starts) << c.before;
    d.set(J(R"({"page_break_before":true})"));
    EXPECT_EQ(bool(xml::child(xml::child(d.p(), "w:pPr"), "w:pageBreakBefore")), !c.starts) << c.before;
  }
  auto own = frag("<w:p>" + br + "<w:r><w:t>第1章</w:t></w:r></w:p>");
  EXPECT_TRUE(_page_starts_at(own.node));
}

TEST(SetParaFormat, NewChildrenGoToTheirSchemaPosition) {
  const char* all = R"({"align":"center","indent_chars":2,"indent_type":"first","before_pt":12,"page_break_before":true})";
  EXPECT_EQ(ppr_after(R"(<w:widowControl/><w:snapToGrid w:val="0"/><w:rPr><w:b/></w:rPr>)", all),
            R"(<w:pPr><w:pageBreakBefore/><w:widowControl/><w:snapToGrid w:val="0"/><w:spacing w:before="240"/>)"
            R"(<w:ind w:firstLineChars="200" w:firstLine="480"/><w:jc w:val="center"/><w:rPr><w:b/></w:rPr></w:pPr>)");
  EXPECT_EQ(ppr_after(R"(<w:pStyle w:val="a"/><w:numPr/><w:outlineLvl w:val="1"/>)", all),
            R"(<w:pPr><w:pStyle w:val="a"/><w:pageBreakBefore/><w:numPr/><w:spacing w:before="240"/>)"
            R"(<w:ind w:firstLineChars="200" w:firstLine="480"/><w:jc w:val="center"/><w:outlineLvl w:val="1"/></w:pPr>)");
  // A kept w:ind ends up after the new w:spacing and before the new w:jc; foreign children last.
  EXPECT_EQ(ppr_after(R"(<w:ind w:left="5"/><w14:foo/><w:sectPr/>)", R"({"align":"left","before_pt":12})"),
            R"(<w:pPr><w:spacing w:before="240"/><w:ind w:left="5"/><w:jc w:val="left"/><w14:foo/><w:sectPr/></w:pPr>)");
}

TEST(SetParaFormat, CreatesPprFirst) {
  EXPECT_EQ(formatted(R"(<w:p><w:r><w:t>x</w:t></w:r></w:p>)", R"({"align":"right"})", std::string("H")),
            R"(<w:p><w:pPr><w:pStyle w:val="H"/><w:spacing w:before="0" w:after="0"/><w:jc w:val="right"/></w:pPr>)"
            R"(<w:r><w:t>x</w:t></w:r></w:p>)");
}

TEST(SetStyle, CreatesOrUpdatesPStyleFirst) {
  auto a = frag("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  _set_style(FixContext{}, a.node, "Heading1");
  EXPECT_EQ(a.str(), R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>x</w:t></w:r></w:p>)");
  auto b = frag(R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr></w:p>)");
  _set_style(FixContext{}, b.node, "2");
  EXPECT_EQ(b.str(), R"(<w:p><w:pPr><w:pStyle w:val="2"/><w:jc w:val="left"/></w:pPr></w:p>)");
  auto c = frag(R"(<w:p><w:pPr><w:keepNext/><w:pStyle w:val="a" w:x="1"/></w:pPr></w:p>)");
  _set_style(FixContext{}, c.node, "Normal");
  EXPECT_EQ(c.str(), R"(<w:p><w:pPr><w:keepNext/><w:pStyle w:val="Normal" w:x="1"/></w:pPr></w:p>)");
  FixContext off;
  off.modify = false;
  auto d = frag("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  _set_style(off, d.node, "Heading1");
  EXPECT_EQ(d.str(), "<w:p><w:r><w:t>x</w:t></w:r></w:p>");
}

}  // namespace
}  // namespace dorvane::headings_fix
