#include "core/headings_fix/fix.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/regions.hpp"
#include "core/headings_fix/pass_fixture.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::comment;
using testing::para;

std::string read_member(const std::filesystem::path& p, const std::string& m) {
  zip::Reader z(p);
  return z.read_if_exists(m).value_or("");
}

std::filesystem::path thesis(const std::string& dir, const std::string& styles = testing::style("Normal", "Normal")) {
  return testing::DocxBuilder()
      .body(para("第一章 绪论", "Heading2") + para("本文研究一个问题，正文段落足够长，足够长足够长。") +
            "<w:p><w:commentRangeStart w:id=\"4\"/>" + testing::run("学生写的") +
            "<w:commentRangeEnd w:id=\"4\"/><w:r><w:commentReference w:id=\"4\"/></w:r></w:p>" + para("参考文献") +
            para("[1] 张三. 题目"))
      .styles(styles)
      .comments(comment("4", "学生", {"我的批注"}))
      .write(testing::scratch_dir(dir) / "in.docx");
}

TEST(Fix, RefusesSameFileAndLeavesInputAlone) {
  auto src = thesis("fix_same");
  const std::string before = files::read_file(src);
  Json prof;
  std::ostringstream err;
  EXPECT_THROW(fix(src, src, prof, FixContext{}, err), Error);
  auto dst = src.parent_path() / "out.docx";
  auto res = fix(src, dst, prof, FixContext{}, err);
  EXPECT_EQ(files::read_file(src), before);
  EXPECT_EQ(res.style_info.tmpl_name, "通用 Heading 样式");
  EXPECT_FALSE(res.style_info.template_exact);
  EXPECT_TRUE(res.style_info.used_styles.empty());
  EXPECT_TRUE(std::filesystem::exists(dst));
}

// A profile without heading styles fixes by the generic heading styles, but the body and margins
// by its template: the report names that template, not the generic styles.
TEST(Fix, AProfileWithoutHeadingStylesIsNamedByItsTemplate) {
  auto src = thesis("fix_generic_named");
  std::ostringstream err;
  Json prof = Json::parse(R"({"source": "模板/学校模板（2024）.docx", "levels": {"body": {"sz": 24}}})");
  auto res = fix(src, src.parent_path() / "out.docx", prof, FixContext{}, err);
  EXPECT_FALSE(res.style_info.template_exact);
  EXPECT_EQ(res.style_info.tmpl_name, "学校模板（2024）.docx");
}

// The minimal definition is based on the thesis's default paragraph style, however w:default says
// "on" (the fixer once knew only "1" and "true").
TEST(Fix, MissingHeadingStyleGetsMinimalDefinition) {
  for (const char* on : {"1", "true", "on"}) {
    auto src = thesis(std::string("fix_minimal_") + on,
                      std::string(R"(<w:style w:type="paragraph" w:default=")") + on +
                          R"(" w:styleId="a"><w:name w:val="Normal"/></w:style>)" + testing::style("2", "标题 2"));
    auto dst = src.parent_path() / "out.docx";
    Json prof;
    std::ostringstream err;
    fix(src, dst, prof, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
    const std::string st = read_member(dst, "word/styles.xml");
    EXPECT_TRUE(text::contains(st, "w:styleId=\"Heading1\"")) << st << "\n" << read_member(dst, "word/document.xml") << err.str();
    EXPECT_TRUE(text::contains(st, "heading 1"));
    EXPECT_TRUE(text::contains(st, "<w:basedOn w:val=\"a\"/>")) << on;
    EXPECT_TRUE(text::contains(st, "<w:outlineLvl w:val=\"0\"/>"));
  }
  auto src = thesis("fix_minimal", R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)" +
                                       testing::style("2", "标题 2"));
  Json prof;
  std::ostringstream err;

  // Annotate-only: no style part rewritten, paragraphs untouched.
  auto dst2 = src.parent_path() / "out2.docx";
  FixContext annotate;
  annotate.modify = false;
  annotate.add_comments = false;
  fix(src, dst2, prof, annotate, err);
  EXPECT_EQ(read_member(dst2, "word/styles.xml"), read_member(src, "word/styles.xml"));
}

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A template heading definition in a profile (level 1, 「heading 1」), with the given body.
Json heading_profile(const std::string& def_body, const std::string& levels = "{}") {
  const std::string def = std::string(R"(<w:style xmlns:w=")") + kW +
                          R"(" w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>)" + def_body +
                          "</w:style>";
  Json prof = Json::parse(R"({"headingStyles":{"1":{"styleId":"Heading1","name":"heading 1","level":1}}})");
  prof["headingStyles"]["1"]["xml"] = def;
  prof["levels"] = Json::parse(levels);
  return prof;
}

// The thesis numbers its chapters through its own heading style; the school's style replaces that
// style, based on an id that is a character style in the thesis.
TEST(Fix, SchoolStyleKeepsTheThesisNumbersAndIsBasedOnAParagraphStyle) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)"
      R"(<w:style w:type="character" w:default="1" w:styleId="a0"><w:name w:val="Default Paragraph Font"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="1"><w:name w:val="heading 1"/><w:basedOn w:val="a"/>)"
      R"(<w:pPr><w:numPr><w:numId w:val="3"/></w:numPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
  const auto src = testing::DocxBuilder()
                       .body(para("绪 论", "1") + para("本文研究一个问题，正文段落足够长，足够长足够长。") +
                             para("方 法", "1") + para("参考文献") + para("[1] 张三. 题目"))
                       .styles(styles)
                       .write(testing::scratch_dir("fix_numbers") / "in.docx");
  const auto dst = src.parent_path() / "out.docx";
  Json prof = heading_profile(R"(<w:basedOn w:val="a0"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/></w:rPr>)");
  std::ostringstream err;
  const FixResult res = fix(src, dst, prof, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  const std::string st = read_member(dst, "word/styles.xml"), doc = read_member(dst, "word/document.xml");
  const size_t at = st.find(R"(w:styleId="1")");
  ASSERT_NE(at, std::string::npos) << st;
  const std::string def = st.substr(at, st.find("</w:style>", at) - at);
  EXPECT_TRUE(text::contains(def, R"(<w:basedOn w:val="a"/>)")) << def;
  // Both chapters keep their number: the numbering moved onto the paragraphs.
  size_t n = 0;
  for (size_t pos = 0; (pos = doc.find(R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="3"/></w:numPr>)", pos)) != std::string::npos; ++pos) ++n;
  EXPECT_EQ(n, 2u) << doc;
  bool named = false;
  for (const Change& c : res.applied)
    if (c.kind == "heading" && c.note && text::contains(*c.note, "编号")) named = true;
  EXPECT_TRUE(named);
}

// The margin pass gives the copy wider margins: a picture is sized to the text area the copy has.
TEST(Fix, PictureFitsTheCopysTextArea) {
  const std::string pic =
      R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="5700000" cy="1000000"/><wp:docPr id="1" name="p"/>)"
      R"(<a:graphic><a:graphicData uri="x"><pic:pic><pic:spPr><a:xfrm><a:ext cx="5700000" cy="1000000"/></a:xfrm>)"
      R"(</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
  const auto src = testing::DocxBuilder()
                       .body(para("第一章 绪论") + para("本文研究一个问题，正文段落足够长，足够长足够长。") + pic)
                       .sect_pr(R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1000" w:bottom="1440" w:left="1000"/></w:sectPr>)")
                       .write(testing::scratch_dir("fix_picture") / "in.docx");
  const auto dst = src.parent_path() / "out.docx";
  Json prof = Json::parse(R"({"spec":{"page":{"left_cm":3.0,"right_cm":3.0}}})");
  std::ostringstream err;
  fix(src, dst, prof, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  const std::string doc = read_member(dst, "word/document.xml");
  EXPECT_TRUE(text::contains(doc, R"(w:left="1701")")) << doc;
  const long long want = (11906 - 2 * 1701) * 635;
  EXPECT_TRUE(text::contains(doc, "cx=\"" + std::to_string(want) + "\"")) << doc;
}

// On a line grid, a paragraph raised to a larger size leaves the grid (else each line takes two
// grid lines); one the fix leaves as it was keeps snapping.
TEST(Fix, LargerTextLeavesTheLineGrid) {
  const std::string small = R"(<w:p><w:r><w:rPr><w:sz w:val="21"/></w:rPr><w:t>本文研究一个问题，正文段落足够长，足够长足够长。</w:t></w:r></w:p>)";
  const std::string fine = R"(<w:p><w:r><w:rPr><w:sz w:val="24"/></w:rPr><w:t>另一段正文已是小四，足够长足够长足够长。</w:t></w:r></w:p>)";
  for (const char* grid : {"linesAndChars", "default"}) {
    const auto src = testing::DocxBuilder()
                         .body(para("第一章 绪论") + small + fine)
                         .sect_pr(std::string(R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:docGrid w:type=")") + grid +
                                  R"(" w:linePitch="312"/></w:sectPr>)")
                         .write(testing::scratch_dir(std::string("fix_grid_") + grid) / "in.docx");
    const auto dst = src.parent_path() / "out.docx";
    Json prof = Json::parse(R"({"levels":{"body":{"sz":24,"size":"小四"}}})");
    std::ostringstream err;
    fix(src, dst, prof, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
    const std::string doc = read_member(dst, "word/document.xml");
    size_t n = 0;
    for (size_t pos = 0; (pos = doc.find(R"(<w:snapToGrid w:val="0"/>)", pos)) != std::string::npos; ++pos) ++n;
    EXPECT_EQ(n, std::string_view(grid) == "default" ? 0u : 1u) << grid << "\n" << doc;
  }
}

TEST(Fix, InvalidTemplateDefinitionNotReportedAsUsed) {
  auto src = thesis("fix_defs");
  auto dst = src.parent_path() / "out.docx";
  Json prof = Json::parse(R"({"headingStyles":{
      "1":{"styleId":"Heading1","name":"标题 1","level":1,"xml":"<w:style xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w:type=\"paragraph\" w:styleId=\"Other\"><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>"}},
      "levels":{}})");
  std::ostringstream err;
  auto res = fix(src, dst, prof, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  EXPECT_TRUE(res.style_info.template_exact) << err.str() << prof.dump();
  EXPECT_TRUE(res.style_info.used_styles.empty());
  EXPECT_FALSE(res.style_info.has_outline);
}

TEST(Fix, RerunKeepsOtherCommentsAndOneProgramSet) {
  auto src = thesis("fix_rerun");
  auto out1 = src.parent_path() / "out1.docx", out2 = src.parent_path() / "out2.docx";
  Json prof;
  std::ostringstream err;
  auto r1 = fix(src, out1, prof, FixContext{}, err);
  auto r2 = fix(out1, out2, prof, FixContext{}, err);
  // The first run comments its heading change; the second replaces that set, never adds to it.
  EXPECT_GT(r1.style_info.comment_count, 0);
  auto cs = docxutils::comments(out2);
  long long ours = 0, student = 0;
  for (const auto& c : cs) {
    if (c.author == "学生") ++student;
    if (text::starts_with(c.author, "Dorvane")) ++ours;
  }
  EXPECT_EQ(student, 1);
  EXPECT_EQ(ours, r2.style_info.comment_count);
}

}  // namespace
}  // namespace dorvane::headings_fix

namespace dorvane::headings_fix {
namespace {

// Formatting of every paragraph with the comment marks taken out.
std::vector<std::string> formatting(const std::filesystem::path& p) {
  auto pkg = docxutils::load(p);
  std::vector<std::string> out;
  for (pugi::xml_node para : xml::descendants(pkg.root(), "w:p")) {
    std::string s;
    if (auto ppr = xml::child(para, "w:pPr")) s += xml::serialize_node(ppr);
    for (pugi::xml_node r : xml::children(para, "w:r"))
      if (!xml::has_descendant(r, "w:commentReference")) s += xml::serialize_node(r);
    out.push_back(s);
  }
  return out;
}

// A small line under a table may be its source note: the fix keeps it and lists it apart from
// the changes it made, for the advisor to confirm.
TEST(Fix, ASuspectedCaptionIsListedApartFromTheChanges) {
  const std::string table = "<w:tbl><w:tr><w:tc><w:p>" + testing::run("数据") + "</w:p></w:tc></w:tr></w:tbl>";
  const auto src = testing::DocxBuilder()
                       .body(para("第1章 绪论", "Heading1") + para("本章介绍研究背景，这是一段正文，足够长足够长。") + table +
                             para("以上数值取三次测量的平均值", "", "", R"(<w:sz w:val="18"/>)") +
                             para("表后的正文段落，这是一段正文，足够长足够长。"))
                       .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
                       .write(testing::scratch_dir("fix_suspected") / "in.docx");
  Json prof = Json::parse(R"({"levels": {"body": {"sz": 24}}})");
  std::ostringstream err;
  const FixResult res = fix(src, src.parent_path() / "out.docx", prof, FixContext{}, err);
  ASSERT_EQ(res.low_conf.size(), 1u);
  EXPECT_EQ(res.low_conf[0].kind, "suspected_caption");
  EXPECT_EQ(res.low_conf[0].text, "以上数值取三次测量的平均值");
  EXPECT_FALSE(res.applied.empty());
  for (const Change& c : res.applied) EXPECT_GE(c.conf, 0.8) << c.kind << " " << c.text;
}

TEST(Fix, AnnotateLeavesEveryParagraphsFormatting) {
  auto src = thesis("fix_annotate");
  auto dst = src.parent_path() / "out.docx";
  Json prof;
  std::ostringstream err;
  FixContext fx;
  fx.modify = false;
  auto res = fix(src, dst, prof, fx, err);
  EXPECT_EQ(formatting(dst), formatting(src));
  for (const auto* l : {&res.applied, &res.low_conf})
    for (const Change& c : *l) EXPECT_NE(c.kind, "punctuation");
}

// A floating text box: an anchored drawing whose graphic holds a paragraph, with `after` after the
// anchor inside the drawing and `extra` as a further anchor child.
std::string text_box(const std::string& text, const std::string& extra = {}, const std::string& after = {}) {
  return "<w:p>" + testing::run("图") + "<w:r><w:drawing><wp:anchor>" + extra +
         R"(<wp:extent cx="100" cy="100"/><wp:docPr id="1" name="t"/><a:graphic><a:graphicData>)"
         "<wps:wsp><wps:txbx><w:txbxContent>" +
         para(text) + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>" + after +
         "</w:drawing></w:r></w:p>";
}

std::string nested_tables() {
  const std::string inner = "<w:tbl><w:tr><w:tc>" + para("内层") + "</w:tc></w:tr></w:tbl>";
  return para("前") + "<w:tbl><w:tr><w:tc>" + para("外层") + inner + para("外层后") + "</w:tc></w:tr></w:tbl>" +
         para("后") + "<w:tbl/>" + para("尾");
}

// The list of paragraphs is kept for the later passes only where no writer can add, drop or
// reorder one: nothing under a w:pPr, w:rPr or w:tab, and a text box only in the graphic of an
// anchor that ends its drawing (the inline that replaces it takes its place).
// The check does not compare the notes, so the fix does not touch them: a profile that states 脚注
// leaves word/footnotes.xml as it was (its separators too), and no record names a note.
TEST(Fix, NotesAreLeftAsTheyWere) {
  const std::string fns =
      R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:pPr><w:spacing w:after="0" w:line="240"/></w:pPr>)"
      R"(<w:r><w:separator/></w:r></w:p></w:footnote>)"
      R"(<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>)"
      R"(<w:footnote w:id="1"><w:p><w:pPr><w:ind w:firstLine="420"/><w:spacing w:after="120"/></w:pPr>)"
      R"(<w:r><w:rPr><w:sz w:val="21"/></w:rPr><w:t>脚注文字</w:t></w:r></w:p></w:footnote>)";
  const auto src = testing::DocxBuilder()
                       .body(para("第一章 绪论", "Heading1") +
                             "<w:p><w:r><w:t>本文研究一个问题，正文段落足够长。</w:t></w:r>"
                             "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>")
                       .footnotes(fns)
                       .write(testing::scratch_dir("fix_notes_kept") / "in.docx");
  for (const bool modify : {true, false}) {
    Json prof = Json::parse(
        R"({"levels": {"body": {"zh_font": "宋体", "sz": 24}, "footnote": {"zh_font": "宋体", "sz": 18, "size": "小五",
            "indent_chars": 0, "space_after": 0}}})");
    const auto dst = src.parent_path() / (modify ? "fixed.docx" : "annotated.docx");
    std::ostringstream err;
    const FixResult res = fix(src, dst, prof, FixContext{.modify = modify, .add_comments = true, .author = ""}, err);
    EXPECT_EQ(read_member(dst, "word/footnotes.xml"), read_member(src, "word/footnotes.xml")) << modify;
    for (const auto* list : {&res.applied, &res.low_conf})
      for (const Change& c : *list) EXPECT_NE(c.kind, "footnote") << modify;
  }
}

TEST(MakeFixInputs, ParagraphListKeptOnlyWhereNoWriterMovesParagraphs) {
  const std::string rpr_para = R"(<w:p><w:r><w:rPr><w:p><w:r><w:t>x</w:t></w:r></w:p></w:rPr><w:t>y</w:t></w:r></w:p>)";
  const std::string ppr_para = R"(<w:p><w:pPr><w:ind><w:p/></w:ind></w:pPr><w:r><w:t>y</w:t></w:r></w:p>)";
  const std::string tab_para = R"(<w:p><w:r><w:tab><w:p/></w:tab><w:t>y</w:t></w:r></w:p>)";
  const std::pair<std::string, bool> cases[] = {
      {para("第1章 绪论") + para("正文"), true},
      {nested_tables(), true},
      {text_box("框内"), true},
      {text_box("框内", R"(<wp:simplePos x="0" y="0"/>)"), true},
      {text_box("框内", "", "<wp:inline/>"), false},
      {text_box("框内", "<wp:positionH>" + para("位置") + "</wp:positionH>"), false},
      {rpr_para, false},
      {ppr_para, false},
      {tab_para, false},
      // A sound paragraph first does not vouch for one beside it in the same cell.
      {"<w:tbl><w:tr><w:tc>" + para("格中") + rpr_para + "</w:tc></w:tr></w:tbl>", false},
  };
  int n = 0;
  for (const auto& [body, want] : cases) {
    PassFixture f(testing::DocxBuilder().body(body).write(testing::scratch_dir("fix_kept") / (std::to_string(n++) + ".docx")),
                  Json());
    EXPECT_EQ(f.in.kept_paras.size() == f.in.rd.nodes().size(), want) << body;
  }
}

TEST(MakeFixInputs, TableParagraphsAsTheTreeHasThem) {
  PassFixture f(testing::DocxBuilder().body(nested_tables() + text_box("框内")).write(testing::scratch_dir("fix_tbl") / "a.docx"),
                Json());
  EXPECT_EQ(f.in.rd.tbl_ps(), docxutils::table_paragraphs(f.in.rd.root()));
  EXPECT_EQ(f.in.rd.tbl_ps().size(), 3u);
}

// A floating picture whose position holds paragraphs loses them when it is made inline: the
// punctuation and numbering passes after it ask the reading by each paragraph's own index, so the
// acknowledgements' text after the body keeps its marks and the body's prose is changed.
TEST(RunPasses, ParagraphsAPassDropsShiftNoRegion) {
  const std::string anchor =
      R"(<w:p><w:r><w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="1")"
      R"( behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>)"
      R"(<wp:positionH relativeFrom="column"><wp:posOffset>0</wp:posOffset><w:p/><w:p/></wp:positionH>)"
      R"(<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>)"
      R"(<wp:extent cx="100000" cy="100000"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapTopAndBottom/>)"
      R"(<wp:docPr id="1" name="p"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
      R"(<pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill/><pic:spPr/></pic:pic>)"
      R"(</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)";
  const std::filesystem::path src =
      testing::DocxBuilder()
          .body(para("第1章 绪论") + para("本章介绍研究的背景和意义，内容较长的一段正文。") + anchor +
                para("正文,逗号。这里是正文的第二段，内容足够长。") + para("致谢") + para("感谢导师,感谢同学。") +
                para("参考文献") + para("[1] 张三. 题名[J]. 学报, 2020, 1(2): 3-4."))
          .write(testing::scratch_dir("fix_kept_shift") / "a.docx");
  PassFixture f(src, Json());
  ASSERT_EQ(f.in.rd.regions().back_start, 6u) << "the fixture's acknowledgements";
  EXPECT_EQ(f.in.kept_paras.size(), f.in.rd.nodes().size() - 2);
  run_passes(f.in, f.out);
  const std::string tree = f.tree();
  EXPECT_FALSE(text::contains(tree, "<wp:anchor")) << "the picture is made inline";
  EXPECT_TRUE(text::contains(tree, "正文，逗号。"));
  EXPECT_TRUE(text::contains(tree, "感谢导师,感谢同学。"));
  std::vector<long long> punct;
  for (const Change& c : f.out.changes)
    if (c.kind == "punctuation") punct.push_back(c.para_index.value_or(-1));
  EXPECT_EQ(punct, std::vector<long long>{5});
}

}  // namespace
}  // namespace dorvane::headings_fix
