#include "core/headings_fix/needs_fix.hpp"

#include <gtest/gtest.h>

#include "support/fragment.hpp"
#include "support/reading.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::frag;
using testutil::J;

// A document Word made: 宋体 (the theme's) and Times New Roman 五号 from the defaults, Normal
// justified; H1 (标题 1) 黑体 小三 bold, centred, 24 pt before and 18 pt after; H0 a heading style
// that sets nothing of its own.
const std::string kStyles =
    testing::kChineseStyles +
    testing::style("H1", "heading 1", R"(<w:jc w:val="center"/><w:spacing w:before="480" w:after="360"/><w:outlineLvl w:val="0"/>)",
                   R"(<w:rFonts w:eastAsia="黑体"/><w:b/><w:sz w:val="30"/>)", "paragraph", "a") +
    testing::style("H0", "heading 2", R"(<w:outlineLvl w:val="1"/>)", "", "paragraph", "a");

// The body `xml` in a document under kStyles, read as a fix run reads it.
struct Doc {
  explicit Doc(const std::string& xml)
      : rd(testing::DocxBuilder().body(xml).styles(kStyles).member("word/theme/theme1.xml", testing::kChineseTheme)) {}
  testing::ReadThesis rd;
  pugi::xml_node p() const { return rd.para(0); }
  bool para_needs_fix(const Json& spec) const { return _para_needs_fix(p(), spec, rd.format(), rd.sections()); }
  bool heading_needs_fix(const Json& spec, const std::optional<std::string>& target) const {
    return _heading_needs_fix(p(), spec, target, rd.format(), rd.sections());
  }
};

std::string P(const std::string& ppr, const std::string& runs) {
  return "<w:p>" + (ppr.empty() ? std::string() : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
}
std::string R(const std::string& rpr, const std::string& text = "正文") {
  return "<w:r>" + (rpr.empty() ? std::string() : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}

struct Case {
  const char* name;
  std::string p;
  const char* spec;
  bool want;
};

void run_para_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Doc(c.p).para_needs_fix(J(c.spec)), c.want) << c.name << "\n" << c.p << "\n" << c.spec;
}

TEST(TextRuns, WhatCounts) {
  auto f = frag(P("", R("", " ") + "<w:r><w:delText>x</w:delText></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
                      "<w:r><w:tab/></w:r><w:r><w:br/></w:r><w:r><w:t/></w:r>"
                      "<w:r><w:commentReference w:id=\"1\"/><w:t>c</w:t></w:r>"
                      "<w:r><w:drawing/><w:t>d</w:t></w:r>" +
                      R("", "乙")));
  EXPECT_EQ(_text_runs(f.node).size(), 2u);
}

TEST(ParaNeedsFix, RunRows) {
  const char* song = R"({"zh_font":"宋体"})";
  const std::string tnr_h = R"(<w:rFonts w:eastAsia="宋体" w:hAnsi="Times New Roman"/>)";
  run_para_cases({
      {"hAnsi stands in for a missing ascii", P("", R(tnr_h)), song, false},
      {"empty ascii falls back to hAnsi", P("", R(R"(<w:rFonts w:eastAsia="宋体" w:ascii="" w:hAnsi="Times New Roman"/>)")), song, false},
      {"wrong Latin font", P("", R(R"(<w:rFonts w:eastAsia="宋体" w:ascii="Arial" w:hAnsi="Times New Roman"/>)", "正文x")),
       R"({"zh_font":"宋体","en_font":"Times New Roman"})", true},
      // The Latin font of Chinese text shows nothing; a requirement of 宋体 names none.
      {"Latin font unseen", P("", R(R"(<w:rFonts w:eastAsia="宋体" w:ascii="Arial"/>)")),
       R"({"zh_font":"宋体","en_font":"Times New Roman"})", false},
      {"Latin font unnamed", P("", R(R"(<w:rFonts w:eastAsia="宋体" w:ascii="Arial"/>)", "正文x")), song, false},
      {"Chinese font unseen", P("", R(R"(<w:rFonts w:eastAsia="黑体"/>)", "[1] ")), song, false},
      // A run without a font of its own shows the theme's Chinese body font, 宋体.
      {"theme font as wanted", P("", R("<w:b/>")), song, false},
      {"theme font as wanted, no rPr", P("", R("")), song, false},
      {"theme font not the wanted", P("", R("")), R"({"zh_font":"黑体"})", true},
      {"wrong East Asian font", P("", R(R"(<w:rFonts w:eastAsia="黑体" w:ascii="Times New Roman"/>)")), song, true},
      {"second run inherits the wanted", P("", R(tnr_h) + R("")), song, false},
      {"second run differs", P("", R(tnr_h) + R(R"(<w:rFonts w:eastAsia="楷体"/>)")), song, true},
      {"comment anchor not looked at", P("", R(tnr_h) + "<w:r><w:commentReference w:id=\"0\"/><w:t>x</w:t></w:r>"), song, false},
      {"picture run not looked at", P("", R(tnr_h) + "<w:r><w:drawing/><w:t>框</w:t></w:r>"), song, false},
      {"only align: runs not looked at", P(R"(<w:jc w:val="center"/>)", R("")), R"({"align":"center"})", false},
      {"only align, jc missing", P("", R("")), R"({"align":"center"})", true},
      {"only bold: run without rPr", P("", R("")), R"({"bold":true})", true},
      {"only bold: runs without fonts fine", P("", R("<w:b/>")), R"({"bold":true})", false},
      {"sz 24 as number", P("", R(R"(<w:sz w:val="24"/>)")), R"({"sz":24})", false},
      {"sz 24 as text", P("", R(R"(<w:sz w:val="24"/>)")), R"({"sz":"24"})", false},
      {"sz 21.5 wants 21", P("", R(R"(<w:sz w:val="21"/>)")), R"({"sz":21.5})", false},
      {"sz differs", P("", R(R"(<w:sz w:val="22"/>)")), R"({"sz":24})", true},
      {"sz from the defaults differs", P("", R("<w:b/>")), R"({"sz":24})", true},
      {"sz from the defaults as wanted", P("", R("<w:b/>")), R"({"sz":21})", false},
      // A size that does not read as half-points is no size shown: the run is taken as it stands.
      {"sz with a unit in the document", P("", R(R"(<w:sz w:val="12pt"/>)")), R"({"sz":24})", false},
      // A size that does not read makes the writer write none, so none is demanded.
      {"unreadable sz is no size requirement", P("", R(R"(<w:sz w:val="30"/>)")), R"({"sz":"小四"})", false},
      {"unreadable sz asks nothing of the runs", P("", R("")), R"({"sz":"小四"})", false},
  });
}

TEST(ParaNeedsFix, IndentRows) {
  run_para_cases({
      {"first line 200", P(R"(<w:ind w:firstLineChars="200"/>)", R("")), R"({"indent_chars":2,"indent_type":"first"})", false},
      // Within a fifth of a character shows the same indent.
      {"first line 199", P(R"(<w:ind w:firstLineChars="199"/>)", R("")), R"({"indent_chars":2,"indent_type":"first"})", false},
      {"first line 179", P(R"(<w:ind w:firstLineChars="179"/>)", R("")), R"({"indent_chars":2,"indent_type":"first"})", true},
      // Twips in characters of the text's size: 480 is two of 小四, 2.3 of the defaults' 五号.
      {"first line in twips under 五号", P(R"(<w:ind w:firstLine="480"/>)", R("")), R"({"indent_chars":2})", true},
      {"first line in twips under 小四", P(R"(<w:ind w:firstLine="480"/>)", R(R"(<w:sz w:val="24"/>)")), R"({"indent_chars":2})", false},
      {"1.1 chars want 110", P(R"(<w:ind w:firstLineChars="110"/>)", R("")), R"({"indent_chars":1.1})", false},
      {"text 0 wants firstLineChars 0", P(R"(<w:ind w:firstLineChars="0"/>)", R("")), R"({"indent_chars":"0","indent_type":"first"})", false},
      // "No indent" fails only where an indent shows.
      {"no indent: a zero w:ind", P(R"(<w:ind w:left="0"/>)", R("")), R"({"indent_type":"none"})", false},
      {"no indent: a first-line w:ind", P(R"(<w:ind w:left="0" w:firstLineChars="200"/>)", R("")), R"({"indent_type":"none"})", true},
      {"no indent: none there", P("", R("")), R"({"indent_chars":0})", false},
      {"hanging 0.74 within 10", P(R"(<w:ind w:left="430" w:hanging="415"/>)", R("")), R"({"hanging_cm":0.74})", false},
      {"hanging 0.74 off by 11", P(R"(<w:ind w:left="420" w:hanging="409"/>)", R("")), R"({"hanging_cm":0.74})", true},
      {"hanging without left", P(R"(<w:ind w:hanging="420"/>)", R("")), R"({"hanging_cm":0.74})", true},
      {"hanging chars", P(R"(<w:ind w:leftChars="200" w:hangingChars="205"/>)", R("")), R"({"hanging_chars":2})", false},
      // The writer's precedence: centimetres over characters over first line and no indent.
      {"cm wins over chars", P(R"(<w:ind w:left="420" w:hanging="420"/>)", R("")), R"({"hanging_cm":0.74,"hanging_chars":2})", false},
      {"hanging wins over first line", P(R"(<w:ind w:left="420" w:hanging="420"/>)", R("")), R"({"hanging_cm":0.74,"indent_chars":2})", false},
      {"hanging wins over no indent", P(R"(<w:ind w:left="420" w:hanging="420"/>)", R("")), R"({"hanging_cm":0.74,"indent_type":"none"})", false},
      {"negative hanging is no requirement", P(R"(<w:ind w:firstLineChars="200"/>)", R("")), R"({"hanging_cm":-1,"indent_chars":2})", false},
      {"negative first line is no requirement", P("", R("")), R"({"indent_chars":-2})", false},
  });
}

TEST(ParaNeedsFix, SpacingAndLineRows) {
  run_para_cases({
      {"before 500 vs 480", P(R"(<w:spacing w:before="500"/>)", R("")), R"({"before_pt":24})", false},
      {"before 501 vs 480", P(R"(<w:spacing w:before="501"/>)", R("")), R"({"before_pt":24})", true},
      {"before missing", P(R"(<w:spacing w:after="0"/>)", R("")), R"({"before_pt":24})", true},
      {"before 10.5 pt wants 200", P(R"(<w:spacing w:before="200"/>)", R("")), R"({"before_pt":10.5})", false},
      {"after 0", P(R"(<w:spacing w:after="20"/>)", R("")), R"({"after_pt":0})", false},
      {"negative spacing is no requirement", P("", R("")), R"({"before_pt":-6,"after_pt":-6})", false},
      {"exact 20", P(R"(<w:spacing w:line="400" w:lineRule="exact"/>)", R("")), R"({"line_rule":"exact","line_val":20})", false},
      {"exact without lineRule reads auto", P(R"(<w:spacing w:line="400"/>)", R("")), R"({"line_rule":"exact","line_val":20})", true},
      {"auto 360 without lineRule", P(R"(<w:spacing w:line="360"/>)", R("")), R"({"line_rule":"auto","line_val":360})", false},
      {"line missing", P("", R("")), R"({"line_rule":"auto","line_val":360})", true},
      {"line 0 is no requirement", P("", R("")), R"({"line_rule":"exact","line_val":0})", false},
      {"single without value", P("", R("")), R"({"line_rule":"single"})", false},
  });
}

TEST(ParaNeedsFix, BoldRow) {
  const char* bold = R"({"bold":true})";
  run_para_cases({
      // Every run that shows text shows bold, or a reader sees plain text.
      {"a run without rPr beside a bold one", P("", R("") + R("<w:b/>")), bold, true},
      {"one bold run among plain ones", P("", R("<w:i/>") + R("<w:b/>")), bold, true},
      {"every run bold", P("", R("<w:i/><w:b/>") + R("<w:b/>")), bold, false},
      {"blanks need no bold", P("", R("<w:b/>") + R("", " ")), bold, false},
      {"val 1", P("", R(R"(<w:b w:val="1"/>)")), bold, false},
      {"val true", P("", R(R"(<w:b w:val="true"/>)")), bold, false},
      {"val on", P("", R(R"(<w:b w:val="on"/>)")), bold, false},
      {"val 0", P("", R(R"(<w:b w:val="0"/>)")), bold, true},
      {"val false", P("", R(R"(<w:b w:val="false"/>)")), bold, true},
      {"val off", P("", R(R"(<w:b w:val="off"/>)")), bold, true},
      {"bCs alone", P("", R("<w:bCs/>")), bold, true},
      {"bold run under a spec without bold", P("", R("<w:b/>")), R"({"align":"left"})", true},
      {"bold run under a spec without bold, jc ok", P(R"(<w:jc w:val="left"/>)", R("<w:b/>")), R"({"align":"left"})", false},
      // Nothing to make bold: the writer could never satisfy the row.
      {"no text run", P("", "<w:r><w:tab/></w:r>"), bold, false},
  });
}

TEST(HeadingNeedsFix, StyleThenExplicitConflicts) {
  struct HCase {
    const char* name;
    std::string p;
    const char* spec;
    std::optional<std::string> target;
    bool want;
  };
  const std::string H1 = R"(<w:pStyle w:val="H1"/>)", H0 = R"(<w:pStyle w:val="H0"/>)";
  const std::optional<std::string> h1 = std::string("H1"), h0 = std::string("H0");
  const HCase cases[] = {
      // What the style shows meets the requirement.
      {"style right, nothing else", P(H1, R("")), R"({"zh_font":"黑体","sz":30,"en_font":"Arial","align":"center","before_pt":24,"after_pt":18})", h1, false},
      {"the style's bold shows", P(H1, R("")), R"({"bold":true})", h1, false},
      {"bold nowhere", P(H0, R("")), R"({"bold":true})", h0, true},
      {"spacing nowhere", P(H0, R("")), R"({"before_pt":24})", h0, true},
      {"size and font of the defaults", P(H0, R("")), R"({"zh_font":"黑体","sz":30})", h0, true},
      {"line spacing must be carried", P(H1, R("")), R"({"line_rule":"exact","line_val":20})", h1, true},
      {"line spacing carried", P(H1 + R"(<w:spacing w:line="400" w:lineRule="exact"/>)", R("")), R"({"line_rule":"exact","line_val":20})", h1, false},
      {"no pPr", P("", R("")), "{}", h1, true},
      {"wrong style", P(R"(<w:pStyle w:val="H2"/>)", R("")), "{}", h1, true},
      {"no style and no target", P("", R("")), "{}", std::nullopt, false},
      {"Arial conflicts", P(H1, R(R"(<w:rFonts w:ascii="Arial"/>)", "1.1 正文")), R"({"sz":30,"en_font":"Times New Roman"})", h1, true},
      {"Arial unseen", P(H1, R(R"(<w:rFonts w:ascii="Arial"/>)")), R"({"sz":30,"en_font":"Times New Roman"})", h1, false},
      {"sz only: Arial is no conflict", P(H1, R(R"(<w:rFonts w:ascii="Arial"/>)", "1.1 正文")), R"({"sz":30})", h1, false},
      {"sz only: size conflicts", P(H1, R(R"(<w:sz w:val="32"/>)")), R"({"sz":30})", h1, true},
      {"sz only: rPr without sz", P(H1, R("<w:i/>")), R"({"sz":30})", h1, false},
      {"East Asian font conflicts", P(H1, R(R"(<w:rFonts w:eastAsia="宋体"/>)")), R"({"zh_font":"黑体"})", h1, true},
      {"jc conflicts", P(H1 + R"(<w:jc w:val="left"/>)", R("")), R"({"align":"center"})", h1, true},
      // An alignment without a value sets none: the style's centre shows.
      {"jc without val", P(H1 + R"(<w:jc/>)", R("")), R"({"align":"center"})", h1, false},
      {"before off by 21", P(H1 + R"(<w:spacing w:before="501"/>)", R("")), R"({"before_pt":24})", h1, true},
      {"before from the style", P(H1 + R"(<w:spacing w:after="360"/>)", R("")), R"({"before_pt":24,"after_pt":18})", h1, false},
      {"indents never count", P(H1 + R"(<w:ind w:firstLineChars="200"/>)", R("")), R"({"indent_type":"none","hanging_cm":1})", h1, false},
      {"bold satisfied", P(H1, R("<w:b/>")), R"({"bold":true})", h1, false},
      {"unreadable sz is no size requirement", P(H1, R(R"(<w:sz w:val="32"/>)")), R"({"sz":"三号"})", h1, false},
  };
  for (const HCase& c : cases) EXPECT_EQ(Doc(c.p).heading_needs_fix(J(c.spec), c.target), c.want) << c.name;
}

// After the writers with a requirement, the matching test says no, and a second pass changes nothing.
TEST(NeedsFix, WritersThenTestsAgree) {
  const char* specs[] = {
      R"({"zh_font":"宋体","sz":24,"size":"小四","indent_chars":2,"indent_type":"first","line_rule":"auto","line_val":360})",
      R"({"zh_font":"黑体","en_font":"Arial","sz":30,"bold":true,"align":"center","before_pt":24,"after_pt":18,"line_rule":"single","line_val":240})",
      R"({"hanging_cm":0.74,"hanging_chars":2,"indent_chars":2,"sz":"小四"})",
      R"({"hanging_cm":"-1","indent_type":"none","before_pt":-3,"line_rule":"exact","line_val":0})",
      R"({"indent_chars":"2字符","indent_type":"first","line_val":"20磅","before_pt":"0.5","after_pt":"１．５"})",
      R"({"zh_font":"仿宋","en_font":"宋体","bold":"yes","align":"两端","page_break_before":true,"hanging_chars":"1e5"})",
      R"({"indent_chars":0,"align":"bogus","sz":1e300})",
      R"({})",
  };
  const std::string paras[] = {
      P("", R("")),
      P(R"(<w:pStyle w:val="a"/><w:jc w:val="left"/><w:jc w:val="right"/><w:ind w:hanging="5"/><w:ind w:left="9"/><w:spacing w:line="1"/><w:spacing w:before="9"/>)",
        R(R"(<w:rFonts w:eastAsia="楷体" w:asciiTheme="minorHAnsi"/><w:b w:val="0"/><w:color w:val="FF0000"/><w:sz w:val="30"/>)", "中文“引号”") +
            "<w:hyperlink>" + R("<w:i/>", "link") + "</w:hyperlink>" + R("", " ")),
      P(R"(<w:rPr><w:b/></w:rPr>)", "<w:r><w:drawing><wps:txbx><w:txbxContent>" + P("", R("", "框内")) +
                                        "</w:txbxContent></wps:txbx></w:drawing><w:t>锚</w:t></w:r>" + R("<w:u/>", "后")),
      P("", "<w:r><w:tab/></w:r>"),
  };
  for (const char* spec_text : specs) {
    const Json spec = J(spec_text);
    for (const std::string& p : paras) {
      const Doc f(p);
      const FixContext ctx;
      _format_runs(ctx, f.p(), spec, &f.rd.format());
      _set_para_format(ctx, f.rd, f.p(), spec);
      EXPECT_FALSE(f.para_needs_fix(spec)) << spec_text << "\n" << xml::serialize_node(f.p());
      const std::string once = xml::serialize_node(f.p());
      _format_runs(ctx, f.p(), spec, &f.rd.format());
      _set_para_format(ctx, f.rd, f.p(), spec);
      EXPECT_EQ(xml::serialize_node(f.p()), once) << spec_text;

      const Doc h(p);
      const FixContext hctx;
      const std::optional<std::string> target = std::string("H1");
      _set_para_format(hctx, h.rd, h.p(), spec, target);
      _format_runs(hctx, h.p(), spec, &h.rd.format());
      EXPECT_FALSE(h.heading_needs_fix(spec, target)) << spec_text << "\n" << xml::serialize_node(h.p());
    }
  }
}

TEST(NeedsFix, AnnotateOnlyKeepsTheAnswer) {
  const Json spec = J(R"({"zh_font":"黑体","indent_chars":2})");
  const Doc f(P("", R("")));
  FixContext off;
  off.modify = false;
  _format_runs(off, f.p(), spec, &f.rd.format());
  _set_para_format(off, f.rd, f.p(), spec);
  EXPECT_TRUE(f.para_needs_fix(spec));
}

}  // namespace
}  // namespace dorvane::headings_fix
