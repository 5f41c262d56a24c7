#include "core/headings_fix/needs_fix.hpp"

#include <gtest/gtest.h>

#include "support/fragment.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::frag;
using testutil::J;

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
  for (const Case& c : cases) {
    auto f = frag(c.p);
    EXPECT_EQ(_para_needs_fix(f.node, J(c.spec)), c.want) << c.name << "\n" << c.p << "\n" << c.spec;
  }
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
      {"no rFonts", P("", R("<w:b/>")), song, true},
      {"no rPr", P("", R("")), song, true},
      {"wrong East Asian font", P("", R(R"(<w:rFonts w:eastAsia="黑体" w:ascii="Times New Roman"/>)")), song, true},
      {"second run differs", P("", R(tnr_h) + R("")), song, true},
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
      {"sz missing", P("", R("<w:b/>")), R"({"sz":24})", true},
      {"sz with a unit in the document", P("", R(R"(<w:sz w:val="12pt"/>)")), R"({"sz":24})", true},
      // A size that does not read makes the writer write none, so none is demanded.
      {"unreadable sz is no size requirement", P("", R(R"(<w:sz w:val="30"/>)")), R"({"sz":"小四"})", false},
      {"unreadable sz still demands rPr", P("", R("")), R"({"sz":"小四"})", true},
  });
}

TEST(ParaNeedsFix, IndentRows) {
  run_para_cases({
      {"first line 200", P(R"(<w:ind w:firstLineChars="200"/>)", R("")), R"({"indent_chars":2,"indent_type":"first"})", false},
      {"first line 199", P(R"(<w:ind w:firstLineChars="199"/>)", R("")), R"({"indent_chars":2,"indent_type":"first"})", true},
      {"first line in twips only", P(R"(<w:ind w:firstLine="480"/>)", R("")), R"({"indent_chars":2})", true},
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
      {"a run without rPr fails R1 beside a bold one", P("", R("") + R("<w:b/>")), bold, true},
      {"one bold run among plain ones", P("", R("<w:i/>") + R("<w:b/>")), bold, false},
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
  const std::string H1 = R"(<w:pStyle w:val="H1"/>)";
  const std::optional<std::string> h1 = std::string("H1");
  const HCase cases[] = {
      {"style right, nothing else", P(H1, R("")), R"({"zh_font":"黑体","sz":30,"en_font":"Arial","align":"center","before_pt":24,"after_pt":18})", h1, false},
      {"style's bold is not seen", P(H1, R("")), R"({"bold":true})", h1, true},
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
      {"jc without val conflicts", P(H1 + R"(<w:jc/>)", R("")), R"({"align":"center"})", h1, true},
      {"before off by 21", P(H1 + R"(<w:spacing w:before="501"/>)", R("")), R"({"before_pt":24})", h1, true},
      {"before missing conforms", P(H1 + R"(<w:spacing w:after="360"/>)", R("")), R"({"before_pt":24,"after_pt":18})", h1, false},
      {"indents never count", P(H1 + R"(<w:ind w:firstLineChars="200"/>)", R("")), R"({"indent_type":"none","hanging_cm":1})", h1, false},
      {"bold satisfied", P(H1, R("<w:b/>")), R"({"bold":true})", h1, false},
      {"unreadable sz is no size requirement", P(H1, R(R"(<w:sz w:val="32"/>)")), R"({"sz":"三号"})", h1, false},
  };
  for (const HCase& c : cases) {
    auto f = frag(c.p);
    EXPECT_EQ(_heading_needs_fix(f.node, J(c.spec), c.target), c.want) << c.name;
  }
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
      auto f = frag(p);
      _format_runs(FixContext{}, f.node, spec);
      _set_para_format(FixContext{}, f.node, spec);
      EXPECT_FALSE(_para_needs_fix(f.node, spec)) << spec_text << "\n" << f.str();
      const std::string once = f.str();
      _format_runs(FixContext{}, f.node, spec);
      _set_para_format(FixContext{}, f.node, spec);
      EXPECT_EQ(f.str(), once) << spec_text;

      auto h = frag(p);
      const std::optional<std::string> target = std::string("Heading1");
      _format_runs(FixContext{}, h.node, spec);
      _set_para_format(FixContext{}, h.node, spec, target);
      EXPECT_FALSE(_heading_needs_fix(h.node, spec, target)) << spec_text << "\n" << h.str();
    }
  }
}

TEST(NeedsFix, AnnotateOnlyKeepsTheAnswer) {
  const Json spec = J(R"({"zh_font":"宋体","indent_chars":2})");
  auto f = frag(P("", R("")));
  FixContext off;
  off.modify = false;
  _format_runs(off, f.node, spec);
  _set_para_format(off, f.node, spec);
  EXPECT_TRUE(_para_needs_fix(f.node, spec));
}

}  // namespace
}  // namespace dorvane::headings_fix
