#include "core/docxutils/effective.hpp"

#include <map>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/on_off.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::kWordNamespaces;

xml::Document part(const std::string& root, const std::string& inner) {
  return xml::parse("<" + root + " " + kWordNamespaces + ">" + inner + "</" + root + ">", root);
}

const char* const kTheme =
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements><a:fontScheme>)"
    R"(<a:majorFont><a:latin typeface="Cambria"/><a:ea typeface=""/><a:font script="Hans" typeface="黑体"/></a:majorFont>)"
    R"(<a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:font script="Hans" typeface="楷体"/></a:minorFont>)"
    R"(</a:fontScheme></a:themeElements></a:theme>)";

struct Doc {
  DocFormat f;
  xml::Document body;
  pugi::xml_node p(size_t i) const {
    auto ps = xml::descendants(body.root(), "w:p");
    return ps.at(i);
  }
};

Doc make(const std::string& styles, const std::string& body, bool theme = true) {
  Doc d{doc_format(part("w:styles", styles), theme ? std::optional<xml::Document>(xml::parse(kTheme, "theme"))
                                                    : std::nullopt),
        part("w:body", body)};
  return d;
}

const char* const kStyles =
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:eastAsiaTheme="minorEastAsia" w:ascii="Times New Roman"/>)"
    R"(<w:sz w:val="21"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="body2"><w:name w:val="正文2"/><w:basedOn w:val="a"/><w:pPr><w:jc w:val="both"/></w:pPr><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="1"><w:name w:val="heading 1"/><w:basedOn w:val="a"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:rFonts w:eastAsiaTheme="majorEastAsia"/><w:b/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="h2x"><w:name w:val="heading 2"/><w:basedOn w:val="a"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="chap"><w:name w:val="论文章标题"/><w:basedOn w:val="1"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="plain"><w:name w:val="不列目录"/><w:basedOn w:val="1"/><w:pPr><w:outlineLvl w:val="9"/></w:pPr></w:style>)"
    R"(<w:style w:type="character" w:styleId="em"><w:name w:val="强调"/><w:rPr><w:b/><w:sz w:val="28"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="loopA"><w:name w:val="A"/><w:basedOn w:val="loopB"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="loopB"><w:name w:val="B"/><w:basedOn w:val="loopA"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="code"><w:name w:val="Code Block"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="quote"><w:name w:val="PKU提行引"/><w:basedOn w:val="body2"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="cap"><w:name w:val="图表标题"/><w:basedOn w:val="a"/></w:style>)";

TEST(Effective, FirstLineIndentAsWordShowsIt) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:pPr><w:ind w:firstLineChars="200" w:firstLine="200"/></w:pPr><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="h"><w:name w:val="heading 1"/><w:basedOn w:val="a"/><w:pPr><w:ind w:firstLineChars="0" w:firstLine="0"/></w:pPr></w:style>)";
  struct Case {
    const char* ppr;
    long long want;
  } cases[] = {
      {"", 480},                                                              // the style's characters, at 12 pt
      {R"(<w:ind w:firstLine="0"/>)", 480},                                   // twips do not cancel characters
      {R"(<w:ind w:firstLineChars="0" w:firstLine="0"/>)", 0},               // both do
      {R"(<w:pStyle w:val="h"/>)", 0},
      {R"(<w:pStyle w:val="h"/><w:ind w:firstLine="360"/>)", 360},
      {R"(<w:ind w:hanging="420"/>)", -420},
  };
  for (const Case& c : cases) {
    Doc d = make(styles, std::string("<w:p><w:pPr>") + c.ppr + "</w:pPr><w:r><w:t>文字</w:t></w:r></w:p>");
    EXPECT_EQ(effective_first_line(d.f, d.p(0)), c.want) << c.ppr;
  }
}

// One line of space is there beside an empty paragraph while the paragraph's own spacing is under
// a line, or in the gap it shares with the paragraph of text beside it: the larger of the two
// spacings toward each other (the defaults give every paragraph 6 pt after). A heading beside is no
// blank line: two headings set close, each asking a line, have none.
TEST(Effective, OneLineBesideABlankOrInTheSharedGap) {
  auto p = [](const char* text, const char* ppr) {
    return std::string("<w:p><w:pPr>") + ppr + "</w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
  };
  const char* h2 = R"(<w:outlineLvl w:val="1"/>)";
  Doc d = make(kStyles,
               p("第一章 绪论", R"(<w:spacing w:afterLines="50" w:after="156"/><w:outlineLvl w:val="0"/>)") +  // 0
                   p("1.1 背景", h2) +                                                                      // 1
                   p("1.1.1 目的", R"(<w:outlineLvl w:val="2"/>)") +                                        // 2
                   p("1.2 方法", R"(<w:spacing w:afterLines="100" w:after="240"/><w:outlineLvl w:val="1"/>)") +  // 3
                   p("1.2.1 步骤", R"(<w:spacing w:before="0"/><w:outlineLvl w:val="2"/>)") +             // 4
                   p("列表一", R"(<w:pStyle w:val="body2"/><w:contextualSpacing/><w:spacing w:after="240"/>)") +  // 5
                   p("列表二", R"(<w:pStyle w:val="body2"/><w:contextualSpacing/><w:spacing w:after="240"/>)") +  // 6
                   p("其后正文", "") +                                                                       // 7
                   "<w:p/>" + p("1.3 结果", R"(<w:spacing w:before="200"/><w:outlineLvl w:val="1"/>)") +  // 8, 9
                   "<w:p/>" + p("1.4 讨论", R"(<w:spacing w:beforeLines="150" w:before="360"/><w:outlineLvl w:val="1"/>)"));  // 10, 11
  const struct {
    size_t p;
    const char* side;
    bool meets;
  } cases[] = {
      {0, "after", false}, {1, "before", false},  // half a line between: neither side has its line
      {1, "after", false}, {2, "before", false},  // the defaults' 6 pt
      {3, "after", true},  {4, "before", true},   // one gap of a line serves both
      {5, "after", true},  {6, "before", false},  // its own line, dropped between paragraphs of one style
      {7, "before", true},                        // another style takes the line
      {9, "before", true},  {11, "before", false},  // 1.5 lines and a blank line are two and a half
  };
  for (const auto& c : cases) EXPECT_EQ(spacing_lines_meet(d.f, d.p(c.p), c.side, 1, nullptr), c.meets) << c.p << " " << c.side;
  // The same gap in points.
  EXPECT_TRUE(spacing_pt_meet(d.f, d.p(4), "before", 240, nullptr));
  EXPECT_FALSE(spacing_pt_meet(d.f, d.p(2), "before", 240, nullptr));
}

// Blanks typed for an indent in another size, or not bold, are not seen: the text's runs decide.
TEST(Effective, BlankRunsShowNoSizeOrBold) {
  const std::string blanks = R"(<w:r><w:rPr><w:sz w:val="21"/></w:rPr><w:t xml:space="preserve">　　  </w:t></w:r>)";
  const std::string text = R"(<w:r><w:rPr><w:b/><w:sz w:val="24"/></w:rPr><w:t>受距离因素的限制</w:t></w:r>)";
  Doc d = make(kStyles, "<w:p>" + blanks + text + "</w:p><w:p>" + blanks + "</w:p>");
  EXPECT_TRUE(shows_size(d.f, d.p(0), 24));
  EXPECT_FALSE(shows_size(d.f, d.p(0), 21));
  EXPECT_TRUE(shows_bold(d.f, d.p(0)));
  EXPECT_TRUE(shows_size(text_run_looks(d.f, d.p(0)), 24));
  EXPECT_TRUE(shows_bold(text_run_looks(d.f, d.p(0))));
  EXPECT_TRUE(shows_size(d.f, d.p(1), 24));  // nothing but blanks: nothing shown
}

// A style's fonts, size and bold are read once for its whole chain; a paragraph in any style of
// chains longer than the walk's cap, of loops short and long, and of chains that run into a loop
// shows what the walk of its chain's w:rPr finds (run_rpr_chain, read here element by element).
TEST(Effective, RunValuesOfLongChainsAndLoopsAreTheWalks) {
  std::string styles =
      R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:eastAsia="宋体"/></w:rPr></w:rPrDefault></w:docDefaults>)";
  std::vector<std::string> ids;
  auto add = [&](const std::string& id, const std::string& based_on, const std::string& rpr) {
    styles += testing::style(id, id, "", rpr, "paragraph", based_on);
    ids.push_back(id);
  };
  // A chain of 70 past the cap of 64: size at 65, bold at 63, a font at 69 from its start.
  for (int i = 0; i < 70; ++i)
    add("c" + std::to_string(i), i + 1 < 70 ? "c" + std::to_string(i + 1) : "",
        i == 65 ? R"(<w:sz w:val="40"/>)" : i == 63 ? "<w:b/>" : i == 69 ? R"(<w:rFonts w:eastAsia="黑体"/>)" : "");
  // A loop of three, one of 70 (longer than the cap) and a chain of two into the short loop.
  add("a0", "a1", "");
  add("a1", "a2", R"(<w:sz w:val="28"/>)");
  add("a2", "a0", R"(<w:b w:val="0"/>)");
  for (int i = 0; i < 70; ++i)
    add("l" + std::to_string(i), "l" + std::to_string((i + 1) % 70),
        i == 0 ? R"(<w:sz w:val="36"/>)" : i == 40 ? R"(<w:rFonts w:eastAsia="楷体"/>)" : "");
  add("in0", "in1", "<w:b/>");
  add("in1", "a1", "");
  std::string body;
  for (const std::string& id : ids) body += testing::para("文字", id);
  Doc d = make(styles, body, false);
  for (size_t i = 0; i < ids.size(); ++i) {
    const pugi::xml_node p = d.p(i), r = first_text_run(p);
    std::optional<std::string> ea;
    std::optional<long long> sz;
    std::optional<bool> bold;
    for (pugi::xml_node rpr : run_rpr_chain(d.f, p, r)) {
      if (!ea) ea = xml::attr(xml::child(rpr, "w:rFonts"), "w:eastAsia");
      if (!sz)
        if (auto v = xml::attr(xml::child(rpr, "w:sz"), "w:val")) sz = text::to_int(*v);
      if (!bold)
        if (pugi::xml_node b = xml::child(rpr, "w:b")) bold = is_on(b);
    }
    const RunFormat got = effective_run(d.f, p, r);
    EXPECT_EQ(got.eastAsia, ea) << ids[i];
    EXPECT_EQ(got.sz, sz.value_or(20)) << ids[i];
    EXPECT_EQ(got.bold, bold.value_or(false)) << ids[i];
  }
}

TEST(Effective, RunValuesFollowStylesDefaultsAndTheme) {
  // Each paragraph: (style, run properties) -> expected eastAsia, size, bold.
  struct Case {
    const char* style;
    const char* rpr;
    const char* eastAsia;
    long long sz;
    bool bold;
  };
  const Case cases[] = {
      {"", "", "楷体", 21, false},                                          // defaults, theme minor font
      {"body2", "", "楷体", 24, false},                                     // size from the style
      {"chap", "", "黑体", 21, true},                                       // basedOn chain, theme major font
      {"body2", R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="30"/>)", "宋体", 30, false},  // run wins
      {"body2", R"(<w:rStyle w:val="em"/>)", "楷体", 28, true},             // character style
      {"loopA", "", "楷体", 21, false},                                     // a basedOn loop ends
      // The run settles every value, bold off over a bold style; then all but bold.
      {"chap", R"(<w:rFonts w:eastAsia="宋体" w:ascii="Arial"/><w:b w:val="0"/><w:sz w:val="18"/>)", "宋体", 18, false},
      {"chap", R"(<w:rFonts w:eastAsia="宋体" w:ascii="Arial"/><w:sz w:val="18"/>)", "宋体", 18, true},
  };
  std::string body;
  for (const Case& c : cases) body += testing::para("文字", c.style, "", c.rpr);
  Doc d = make(kStyles, body);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const RunFormat r = effective_run(d.f, d.p(i), first_text_run(d.p(i)));
    EXPECT_EQ(r.eastAsia.value_or("-"), cases[i].eastAsia) << i;
    EXPECT_EQ(r.sz.value_or(-1), cases[i].sz) << i;
    EXPECT_EQ(r.bold, cases[i].bold) << i;
    EXPECT_EQ(effective_size(d.f, d.p(i), first_text_run(d.p(i))), r.sz) << i;
    const std::vector<RunLook> looks = text_run_looks(d.f, d.p(i));
    ASSERT_EQ(looks.size(), 1u) << i;
    EXPECT_EQ(looks[0].run, first_text_run(d.p(i))) << i;
    EXPECT_EQ(looks[0].fmt.sz, r.sz) << i;
    EXPECT_EQ(shows_size(looks, static_cast<double>(cases[i].sz)), shows_size(d.f, d.p(i), static_cast<double>(cases[i].sz)));
    EXPECT_EQ(shows_bold(looks), shows_bold(d.f, d.p(i))) << i;
  }
  EXPECT_EQ(effective_jc(d.f, d.p(0)), "left");
  EXPECT_EQ(effective_jc(d.f, d.p(1)), "both");
  EXPECT_EQ(effective_spacing(d.f, d.p(1), "after"), 120);
  EXPECT_EQ(effective_spacing(d.f, d.p(1), "before"), 0);
}

TEST(Effective, WithoutStylesOrThemeNothingIsInvented) {
  Doc d{doc_format(std::nullopt, std::nullopt), part("w:body", testing::para("文字"))};
  const RunFormat r = effective_run(d.f, d.p(0), first_text_run(d.p(0)));
  EXPECT_FALSE(r.eastAsia);
  EXPECT_FALSE(r.sz);
  // A theme reference without a theme part falls back to the plain attribute.
  Doc e = make("", testing::para("文字", "", "", R"(<w:rFonts w:eastAsiaTheme="minorEastAsia" w:eastAsia="仿宋"/>)"),
               false);
  EXPECT_EQ(effective_run(e.f, e.p(0), first_text_run(e.p(0))).eastAsia.value_or("-"), "仿宋");
}

TEST(Effective, OutlineLevelsAndHeadingLevels) {
  Doc d = make(kStyles, testing::para("绪  论", "chap") + testing::para("研究背景", "h2x") +
                            testing::para("1. 轻量级", "a") + testing::para("附注", "plain") +
                            testing::para("摘要", "1") + testing::para("第二章 方法", "a") +
                            testing::para("直接大纲", "a", R"(<w:outlineLvl w:val="2"/>)"));
  EXPECT_EQ(outline_level(d.f, d.p(0)), 1);
  EXPECT_EQ(outline_level(d.f, d.p(1)), 2);  // built-in heading style name
  EXPECT_EQ(outline_level(d.f, d.p(2)), std::nullopt);
  EXPECT_EQ(outline_level(d.f, d.p(3)), std::nullopt);  // level 9 is body text
  EXPECT_EQ(outline_level(d.f, d.p(6)), 3);
  std::vector<pugi::xml_node> all = xml::descendants(d.body.root(), "w:p");
  const bool styled = has_styled_chapters(d.f, all);
  EXPECT_TRUE(styled);
}

// One rule for a heading style, by outline level, built-in name or id; stats, checker, fixer and
// profile all ask it.
TEST(Effective, HeadingStyleByOutlineNameOrId) {
  const std::string styles =
      std::string(kStyles) +
      R"(<w:style w:type="paragraph" w:styleId="3"><w:name w:val="标题 3"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="Heading4"><w:name w:val="My Four"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="sub"><w:name w:val="副标题"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="TOCH"><w:name w:val="TOC Heading"/><w:basedOn w:val="1"/><w:pPr><w:outlineLvl w:val="9"/></w:pPr></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="toc2"><w:name w:val="toc 2"/></w:style>)";
  Doc d = make(styles, "");
  struct Case {
    const char* sid;
    std::optional<int> level;
  } cases[] = {
      {"1", 1},               // outline level
      {"chap", 1},            // inherited through basedOn, whatever the name
      {"h2x", 2},             // built-in name, no outline level
      {"3", std::nullopt},    // merely called 「标题 3」: no outline level, no contents entry
      {"Heading4", std::nullopt},  // defined, and its definition makes no heading
      {"heading2", std::nullopt},  // a style the part lacks shows as the default one
      {"plain", std::nullopt},  // outline level 9 over a heading base
      {"TOCH", std::nullopt},
      {"toc2", std::nullopt},
      {"cap", std::nullopt},  // a caption style is no heading style
      {"sub", std::nullopt},
      {"a", std::nullopt},
      {"loopA", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heading_style_level(d.f, c.sid), c.level) << c.sid;
    EXPECT_EQ(is_heading_style(d.f, c.sid), c.level.has_value()) << c.sid;
  }
  EXPECT_EQ(heading_style_level(DocFormat{}, "heading2"), 2);  // no styles part: the id is all there is
  EXPECT_EQ(heading_style_id_level("Heading1"), 1);
  EXPECT_EQ(heading_style_id_level("标题2"), 2);
  EXPECT_EQ(heading_style_id_level("Heading1Char"), std::nullopt);
}

TEST(Effective, WhatMeetsSpacingAndAlignment) {
  // Section one lays lines on a 16.3 pt grid, section two has no grid (a line is 12 pt there).
  const std::string styles = std::string(kStyles) +
                             R"(<w:style w:type="paragraph" w:styleId="half"><w:name w:val="半行"/><w:basedOn w:val="a"/>)"
                             R"(<w:pPr><w:spacing w:beforeLines="50" w:before="50"/><w:jc w:val="start"/></w:pPr></w:style>)";
  auto sp = [](const char* attrs) { return std::string("<w:spacing ") + attrs + "/>"; };
  Doc d = make(styles,
               testing::para("a", "a", sp(R"(w:before="489" w:after="326")")) +      // 0: 1.5 and 1 lines of 326
               testing::para("b", "half") +                                          // 1: 0.5 lines, stale twips
               testing::para("c", "a", sp(R"(w:before="240")")) +                    // 2: 12 pt on a 16.3 pt grid
               testing::para("d", "a", sp(R"(w:before="0")") + R"(<w:jc w:val="end"/>)") +  // 3
               R"(<w:p><w:pPr><w:sectPr><w:docGrid w:type="lines" w:linePitch="326"/></w:sectPr></w:pPr></w:p>)" +
               testing::para("e", "a", sp(R"(w:before="720")")) +                    // 5: 3 lines of 12 pt
               testing::para("f", "half") +                                          // 6
               R"(<w:sectPr><w:docGrid w:linePitch="384"/></w:sectPr>)");
  EXPECT_EQ(line_unit_twips(d.p(0), nullptr), 326);
  EXPECT_EQ(line_unit_twips(d.p(5), nullptr), 240);
  struct Case {
    size_t p;
    const char* side;
    double lines;
    bool meets;
  };
  const Case lines[] = {{0, "before", 1.5, true}, {0, "after", 1, true},   {0, "after", 1.5, false},
                        {1, "before", 0.5, true}, {1, "before", 0, false}, {2, "before", 1, false},
                        {2, "before", 0, false},  {3, "before", 0, true},  {3, "after", 0, false},
                        {5, "before", 3, true},   {5, "before", 2, false}, {6, "before", 0.5, true}};
  for (const Case& c : lines)
    EXPECT_EQ(spacing_lines_meet(d.f, d.p(c.p), c.side, c.lines, nullptr), c.meets) << c.p << " " << c.side << " " << c.lines;
  // 3's spacing after is the defaults' 6 pt, a third of a line.
  // In points the lines are laid out in the section's line: 0.5 of 326 is 163 twips, of 240 is 120.
  EXPECT_EQ(shown_spacing(d.f, d.p(1), "before", nullptr), 163);
  EXPECT_EQ(shown_spacing(d.f, d.p(6), "before", nullptr), 120);
  EXPECT_TRUE(spacing_pt_meet(d.f, d.p(0), "before", 480, nullptr));  // 24.45 pt is 24 pt within a point
  EXPECT_FALSE(spacing_pt_meet(d.f, d.p(0), "before", 460, nullptr));
  EXPECT_TRUE(spacing_pt_meet(d.f, d.p(1), "before", 160, nullptr));
  EXPECT_FALSE(spacing_pt_meet(d.f, d.p(1), "before", 50, nullptr));  // the twips beside the lines are not shown
  EXPECT_TRUE(align_meets(d.f, d.p(1), "left"));
  EXPECT_TRUE(align_meets(d.f, d.p(3), "right"));
  EXPECT_FALSE(align_meets(d.f, d.p(3), "both"));
  EXPECT_EQ(effective_jc_raw(d.f, d.p(1)), "start");
  EXPECT_EQ(effective_jc_raw(d.f, d.p(0)), std::nullopt);
  EXPECT_TRUE(line_meets(d.f, d.p(0), 240, "auto"));  // nothing set: single
}

TEST(Effective, FontAlternatesNameOneFont) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {{"黑体;SimHei", "黑体", true}, {"SimHei", "黑体", true},   {"simsun", "宋体", true},
                        {"KaiTi", "楷体", true},       {"FangSong", "仿宋", true}, {"Microsoft YaHei", "微软雅黑", true},
                        {"宋体", "黑体", false},       {"楷体_GB2312", "宋体", false}, {"Arial, Helvetica", "helvetica", true},
                        {"楷体_GB2312", "楷体", true}, {"KaiTi_GB2312", "KaiTi", true}, {"仿宋_GB2312", "FangSong", true}};
  for (const Case& c : cases) EXPECT_EQ(same_font(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Effective, LinesThatAreNotBodyProse) {
  struct Case {
    const char* text;
    const char* style;
    const char* rpr;
    bool non_prose;
  };
  const Case cases[] = {
      {"作者签名：", "", "", true},
      {"导师签名：          日期：", "", "", true},
      {"日期：2023年5月20日", "", "", true},
      {"年    月    日", "", "", true},
      {"（2.1）", "", "", true},
      {"(3-12)", "", "", true},
      {"public Result login(User u) {", "", "", true},
      {"/** 登录接口 */", "", "", true},
      {"@PreAuthorize(\"hasRole('ADMIN')\")", "", "", true},
      {"x = y + 1", "", R"(<w:rFonts w:ascii="Consolas"/>)", true},
      {"mDropDownMenu.closeMenu();//关闭下拉菜单", "", "", true},
      {"CNN(卷积神经网络)是一类深度学习模型。", "", "", false},
      {"任意内容", "code", "", true},
      // A block quotation keeps its style's look (楷体 in many templates).
      {"臣等伏观晋武帝五年，彗实出轸；十年，轸又出孛。", "quote", "", true},
      // The template's instruction set in its caption style is no body text.
      {"（表格需制成三线表格式，表中文字用五号字）", "cap", "", true},
      {"（表格需制成三线表格式，表中文字用五号字）", "", "", false},
      {"式中：q —— 灌水器流量/L·h-1；kd —— 流量系数", "", "", true},
      {"式中的各项含义与上一节相同，此处不再赘述。", "", "", false},
      {"A= (XTX + μI)−1XTy                      (1.2)", "", "", true},
      {"TGPS-30s<TIC<TGPS+30s                                公式 (3-1)", "", "", true},
      {"当 a<b 时，取较小者作为结果 (3-1)", "", "", false},
      {"<el-form-item>", "", "", true},
      {"returndecide(a, b)", "", "", true},
      {"returndecide(medicalAdmissionInformation,", "", "", true},
      {"returndecide(medicalAdmissionInformation, \"入院\");", "", "", true},
      {"if (rule == null) {", "", "", true},
      {"publicStringgetName(){", "", "", true},
      {"String name = info.getName(); // 取姓名", "", "", true},
      {"<el-form-item label=\"用户名\">", "", "", true},
      {"The function f(x) returns the value of x.", "", "", false},
      {"如 \"getName()\" 所示，方法返回姓名。", "", "", false},
      {"\"基于深度学习的方法\"", "", "", false},
      {"International cooperation (2019) is new.", "", "", false},
      {"本文于2023年完成了系统的设计与实现，共分五章。", "", "", false},
      {"For example, the model is trained on two GPUs.", "", "", false},
      {"（1）提出了一种新方法，提升了准确率。", "", "", false},
  };
  std::string body;
  for (const Case& c : cases) body += testing::para(c.text, c.style, "", c.rpr);
  Doc d = make(kStyles, body);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(is_non_prose_line(d.f, d.p(i), cases[i].text), cases[i].non_prose) << cases[i].text;
}

TEST(Effective, FormulaParagraphs) {
  const std::string math = "<m:oMath><m:r><m:t>f(x)=x+1</m:t></m:r></m:oMath>";
  struct Case {
    std::string xml, text;
    bool non_prose;
  };
  const Case cases[] = {
      {"<w:p>" + math + "</w:p>", "", true},
      {"<w:p>" + math + "<w:r><w:t>(2-1)</w:t></w:r></w:p>", "(2-1)", true},
      {"<w:p><w:r><w:t>设函数</w:t></w:r>" + math + "<w:r><w:t>为连续函数，则下式成立。</w:t></w:r></w:p>",
       "设函数为连续函数，则下式成立。", false},
      {"<w:p><w:r><w:t>where </w:t></w:r>" + math + "<w:r><w:t> is the loss.</w:t></w:r></w:p>", "where  is the loss.", false},
  };
  std::string body;
  for (const Case& c : cases) body += c.xml;
  Doc d = make(kStyles, body);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(is_non_prose_line(d.f, d.p(i), cases[i].text), cases[i].non_prose) << cases[i].text;
}

TEST(Effective, KeywordLines) {
  for (const char* t : {"关键词：格式；论文", "【关键词】格式", "Key words: format", "KEYWORDS: a; b", "关键字：x",
                        "[主题词] 字体，模板，格式", "主题词：模板", "[Key Words]  template, font", "关键词:图像",
                        "Key Words：machine learning"})
    EXPECT_TRUE(is_keywords_line(t)) << t;
  for (const char* t : {"关键词", "关键词：", "关键词是本文的重点", "Keywords", "[主题词]", "[1] 主题词", "Key words："})
    EXPECT_FALSE(is_keywords_line(t)) << t;
  // In the body a keyword line is a list, not a sentence about keywords.
  EXPECT_TRUE(is_body_keywords_line("关键词：省内人口迁移；空间规律；安徽省"));
  EXPECT_FALSE(is_body_keywords_line("关键词：论文摘要部分的关键词，包括中文关键词和英文关键词。"));
  EXPECT_FALSE(is_body_keywords_line("关键字:static 修饰的成员属于类本身"));
  EXPECT_FALSE(is_body_keywords_line("Keywords：用户输入的搜索内容"));
  EXPECT_TRUE(is_body_keywords_line("Key words: population; migration"));
}

// Every true spelling of the on/off type marks the default; the fixer's own reading once missed "on"
// and based template headings on no style.
TEST(DefaultParagraphStyle, FirstParagraphStyleMarkedDefault) {
  struct Case {
    const char* styles;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"/>)", "a"},
      {R"(<w:style w:type="paragraph" w:default="true" w:styleId="a"/>)", "a"},
      {R"(<w:style w:type="paragraph" w:default="on" w:styleId="a"/>)", "a"},
      {R"(<w:style w:type="paragraph" w:default="0" w:styleId="a"/>)", std::nullopt},
      {R"(<w:style w:type="paragraph" w:default="off" w:styleId="a"/>)", std::nullopt},
      {R"(<w:style w:type="character" w:default="1" w:styleId="c"/><w:style w:type="paragraph" w:default="1" w:styleId="p"/>)", "p"},
      {R"(<w:style w:type="paragraph" w:default="1"/><w:style w:type="paragraph" w:default="1" w:styleId="b"/>)", "b"},
      {R"(<w:style w:type="paragraph" w:styleId="a"/>)", std::nullopt},
  };
  for (const Case& c : cases) {
    xml::Document d = part("w:styles", c.styles);
    EXPECT_EQ(default_paragraph_style(d.root()), c.want) << c.styles;
    EXPECT_EQ(doc_format(part("w:styles", c.styles), std::nullopt).default_para_style, c.want) << c.styles;
  }
  EXPECT_EQ(default_paragraph_style(pugi::xml_node()), std::nullopt);
}

// A numbered paragraph shows its list level's indent and spacing over its style's, its own
// properties over both (its firstLine="0" takes away the list's hanging indent: in twips the two
// are one value); a style that numbers keeps its own indent over its list's. A numId of 0,
// a level override and a definition linked through a numbering style each give the level they
// name; a numId the numbering part lacks gives none.
TEST(Effective, ListLevelSitsBetweenStyleAndParagraph) {
  const std::string styles =
      R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="20"/></w:rPr></w:rPrDefault></w:docDefaults>)"
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="lp"><w:name w:val="List Paragraph"/><w:basedOn w:val="a"/><w:pPr><w:ind w:left="720"/></w:pPr></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="ns"><w:name w:val="编号段"/><w:basedOn w:val="lp"/><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr><w:ind w:left="300"/></w:pPr></w:style>)"
      R"(<w:style w:type="numbering" w:styleId="link"><w:name w:val="列表样式"/><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>)";
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/><w:lvlText w:val="[%1]"/>)"
      R"(<w:pPr><w:spacing w:before="60"/><w:ind w:left="420" w:hanging="420"/></w:pPr></w:lvl>)"
      R"(<w:lvl w:ilvl="1"><w:pPr><w:ind w:left="840" w:hanging="420"/></w:pPr></w:lvl></w:abstractNum>)"
      R"(<w:abstractNum w:abstractNumId="5"><w:numStyleLink w:val="link"/></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
      R"(<w:num w:numId="2"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:lvl w:ilvl="0"><w:pPr><w:ind w:left="1000" w:hanging="500"/></w:pPr></w:lvl></w:lvlOverride></w:num>)"
      R"(<w:num w:numId="3"><w:abstractNumId w:val="5"/></w:num>)";
  auto num = [](const char* id, const char* lvl) {
    return std::string(R"(<w:numPr><w:ilvl w:val=")") + lvl + R"("/><w:numId w:val=")" + id + R"("/></w:numPr>)";
  };
  struct Case {
    std::string ppr;
    long long left, first, before;
    bool hanging_420;  // meets a hanging indent of 420 twips
    bool no_indent;
  };
  const Case cases[] = {
      {R"(<w:pStyle w:val="lp"/>)" + num("1", "0"), 420, -420, 60, true, false},
      {R"(<w:pStyle w:val="lp"/>)" + num("1", "1"), 840, -420, 0, false, false},
      {R"(<w:pStyle w:val="lp"/>)" + num("1", "0") + R"(<w:ind w:left="0" w:hanging="0"/>)", 0, 0, 60, false, true},
      {R"(<w:pStyle w:val="lp"/>)" + num("1", "0") + R"(<w:ind w:firstLine="0"/>)", 420, 0, 60, false, false},
      {R"(<w:pStyle w:val="lp"/>)" + num("2", "0"), 1000, -500, 0, false, false},
      {R"(<w:pStyle w:val="lp"/>)" + num("3", "0"), 420, -420, 60, true, false},
      {R"(<w:pStyle w:val="lp"/>)" + num("0", "0"), 720, 0, 0, false, false},
      {R"(<w:pStyle w:val="ns"/>)", 300, -420, 60, false, false},
      {R"(<w:pStyle w:val="a"/>)" + num("9", "0"), 0, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    Doc d{doc_format(part("w:styles", styles), std::nullopt, part("w:numbering", numbering)),
          part("w:body", "<w:p><w:pPr>" + c.ppr + "</w:pPr><w:r><w:t>[1] 文献</w:t></w:r></w:p>")};
    const pugi::xml_node p = d.p(0);
    EXPECT_EQ(effective_ind_attr(d.f, p, "w:left").value_or(0), c.left) << c.ppr;
    EXPECT_EQ(effective_first_line(d.f, p), c.first) << c.ppr;
    EXPECT_EQ(effective_spacing(d.f, p, "before"), c.before) << c.ppr;
    EXPECT_EQ(hanging_indent_meets(d.f, p, false, 420, 0), c.hanging_420) << c.ppr;
    EXPECT_EQ(shows_no_indent(p, d.f), c.no_indent) << c.ppr;
  }
}

// A hanging indent in characters that Word wrote with its left in twips on the character grid
// (w:left = w:hanging) meets the requirement, as do twips that make the characters at the text's
// size; one of another width does not.
TEST(HangingIndent, MeetsInTwipsOrCharacters) {
  struct Case {
    const char* ind;
    bool chars;
    long long value;
    bool meets;
    long long char_twips = 0;  // the text's character width
  };
  const Case cases[] = {
      {R"(<w:ind w:left="382" w:hanging="382" w:hangingChars="200"/>)", true, 200, true},
      {R"(<w:ind w:leftChars="200" w:hangingChars="200"/>)", true, 200, true},
      {R"(<w:ind w:left="477" w:hanging="478" w:hangingChars="250"/>)", true, 200, false},
      {R"(<w:ind w:left="600" w:hanging="382" w:hangingChars="200"/>)", true, 200, false},
      {R"(<w:ind w:hangingChars="200"/>)", true, 200, false},
      {R"(<w:ind w:left="420" w:hanging="420"/>)", true, 200, true, 210},   // 2 characters of 五号
      {R"(<w:ind w:left="420" w:hanging="420"/>)", true, 200, false, 240},  // of 小四 they are 480
      {R"(<w:ind w:left="420" w:hanging="420"/>)", true, 200, false},
      {R"(<w:ind w:left="420" w:hanging="420"/>)", false, 420, true},
      {R"(<w:ind w:start="425" w:hanging="415"/>)", false, 420, true},
      {R"(<w:ind w:left="420" w:hanging="340"/>)", false, 420, false},
      {"", false, 420, false},
  };
  for (const Case& c : cases) {
    const xml::Document d = part("w:pPr", c.ind);
    EXPECT_EQ(hanging_indent_meets(xml::child(d.root(), "w:ind"), c.chars, c.value, c.char_twips), c.meets) << c.ind;
  }
}

}  // namespace
}  // namespace dorvane::docxutils

namespace dorvane::docxutils {
namespace {

// A style's chain is followed as the ids name it, whatever shape the basedOn links take: each
// style's w:pPr is in the chain of a paragraph in that style once, nearest first, until a
// missing style, a loop or the cap ends it.
TEST(Effective, StyleChainsOfEveryShape) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> styles;  // id, basedOn ("" for none)
    std::string from;
  };
  std::vector<Case> cases = {
      {"plain", {{"a", "b"}, {"b", "c"}, {"c", ""}}, "a"},
      {"missing parent", {{"a", "b"}, {"b", "x"}}, "a"},
      {"self loop", {{"a", "a"}}, "a"},
      {"loop", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, "b"},
      {"tail into a loop", {{"t", "u"}, {"u", "a"}, {"a", "b"}, {"b", "a"}}, "t"},
      {"unknown style", {{"a", ""}}, "zz"},
  };
  Case longest{"longer than the cap", {}, "s0"};
  for (int i = 0; i < 100; ++i) longest.styles.push_back({"s" + std::to_string(i), "s" + std::to_string(i + 1)});
  cases.push_back(longest);
  Case long_loop{"a loop longer than the cap", {}, "s7"};
  for (int i = 0; i < 90; ++i) long_loop.styles.push_back({"s" + std::to_string(i), "s" + std::to_string((i + 1) % 90)});
  cases.push_back(long_loop);
  for (const Case& c : cases) {
    std::string xml;
    std::map<std::string, std::string> based;
    for (const auto& [id, b] : c.styles) {
      xml += R"(<w:style w:type="paragraph" w:styleId=")" + id + R"("><w:name w:val=")" + id + R"("/>)" +
             (b.empty() ? "" : R"(<w:basedOn w:val=")" + b + R"("/>)") + R"(<w:pPr><w:jc w:val=")" + id +
             R"("/></w:pPr></w:style>)";
      based[id] = b;
    }
    const Doc d = make(xml, R"(<w:p><w:pPr><w:pStyle w:val=")" + c.from + R"("/></w:pPr></w:p>)", false);
    std::vector<std::string> want = {"(own)"};
    walk_style_chain(std::string_view(c.from), [&](std::string_view id) -> std::optional<std::string_view> {
      auto it = based.find(std::string(id));
      if (it == based.end()) return std::nullopt;
      want.push_back(it->first);
      return std::string_view(it->second);
    });
    std::vector<std::string> got;
    for (pugi::xml_node ppr : ppr_chain(d.f, d.p(0)))
      got.push_back(xml::attr(xml::child(ppr, "w:jc"), "w:val").value_or("(own)"));
    EXPECT_EQ(got, want) << c.name;
  }
}

}  // namespace
}  // namespace dorvane::docxutils
