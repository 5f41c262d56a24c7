#include "core/headings_fix/passes.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/toc.hpp"
#include "core/headings_fix/pass_fixture.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/fragment.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::para;
using testutil::J;

struct Run : PassFixture {
  using PassFixture::PassFixture;
  std::vector<std::string> kinds() const {
    std::vector<std::string> k;
    for (const Change& c : out.changes) k.push_back(c.kind);
    return k;
  }
  const Change* rec(pugi::xml_node p) const {
    for (const Change& c : out.changes)
      if (c._para == p) return &c;
    return nullptr;
  }
  void pass() { run_heading_body_pass(in, out); }
  // What the driver does after the passes: the looks no requirement names go back.
  void keep() { keep_shown(in.shown_before, in.fmt(), in.fx.named.get()); }
};

// A thesis of `body` with heading, body and contents styles, set up by the driver (generic mode
// without a profile); its reading's first chapter and reference heading are those the test names.
std::unique_ptr<Run> setup(const std::string& body, std::optional<size_t> first_chap,
                           std::optional<size_t> ref_start, const Json& profile = Json(),
                           const std::string& normal = testing::style("Normal", "Normal")) {
  static int n = 0;
  std::string styles = normal + testing::style("TOC1", "toc 1");
  for (int level = 1; level <= 3; ++level)
    styles += testing::style("Heading" + std::to_string(level), "heading " + std::to_string(level));
  const auto path = testing::DocxBuilder().body(body).styles(styles).write(
      testing::scratch_dir("heading_pass") / (std::to_string(n++) + ".docx"));
  auto r = std::make_unique<Run>(path, profile);
  EXPECT_EQ(r->in.rd.regions().first_chap, first_chap) << "the fixture's first chapter";
  EXPECT_EQ(r->in.rd.regions().ref_start, ref_start) << "the fixture's reference heading";
  return r;
}

TEST(HeadingBodyPass, RegionBoundsAndRecords) {
  auto r = setup(para("摘要内容。") +             // 0 before the first chapter
                     para("目录", "TOC1") +       // 1 TOC style: counted
                     para("第1章 绪论") +         // 2 first_chap: a heading
                     para("1.1 研究背景") +       // 3 heading level 2
                     para("正文段落。") +         // 4 body
                     "<w:tbl><w:tr><w:tc>" + para("1.2 表内") + "</w:tc></w:tr></w:tbl>" +  // 5
                     para("参考文献") +           // 6 ref_start
                     para("[1] 作者. 题名."),    // 7
                 2, 6);
  r->pass();
  EXPECT_EQ(r->kinds(), (std::vector<std::string>{"heading", "heading", "body"}));
  EXPECT_EQ(r->out.skipped_residue, 1);
  const Change* h = r->rec(r->p(2));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->level, 1);
  EXPECT_EQ(h->old, "（无/自定义样式）");
  EXPECT_EQ(h->new_, "Heading1");
  EXPECT_EQ(h->new_name, "标题1");
  EXPECT_GE(h->conf, 0.85);
  EXPECT_EQ(docxutils::_cur_style_id(r->p(2)), "Heading1");
  const Change* b = r->rec(r->p(4));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text, "正文段落。");
  EXPECT_DOUBLE_EQ(b->conf, 1.0);
  EXPECT_EQ(b->new_, b->new_name);
  for (size_t i : {0, 1, 5, 6, 7}) EXPECT_FALSE(r->rec(r->p(i))) << i;

  // A second pass over the result finds nothing more to do.
  auto again = std::move(r);
  again->out.changes.clear();
  again->pass();
  EXPECT_TRUE(again->out.changes.empty());
  EXPECT_EQ(again->out.already_ok, 2);
}

// A document with no line that reads as a heading and none long enough for body text has no first
// chapter.
TEST(HeadingBodyPass, NoFirstChapterMeansNoChanges) {
  auto r = setup(para("绪论") + para("正文。") + para("目录", "TOC1"), std::nullopt, std::nullopt);
  std::string before = xml::serialize_node(r->in.rd.root());
  r->pass();
  EXPECT_TRUE(r->out.changes.empty());
  EXPECT_EQ(r->out.skipped_residue, 1);
  EXPECT_EQ(xml::serialize_node(r->in.rd.root()), before);
}

// Body text in a heading style: a body-length passage of several clauses.
constexpr const char* kSentence = "本章介绍了研究方法，给出实验的设计与数据的来源，因此我们认为结论成立，并在后文讨论它的适用范围。";

TEST(HeadingBodyPass, LevelFourTakesLevelThreeStyleWithItsOwnRequirements) {
  auto r = setup(para("第1章 绪论", "Heading1") + para("1.1.1.1 细节", "", "", R"(<w:rFonts w:eastAsia="宋体"/>)"),
                 0, std::nullopt,
                 Json{{"levels", {{"4", {{"zh_font", "楷体"}, {"sz", 24}}}}},
                      {"spec", {{"cats", {{"h3", {{"zh_font", "仿宋"}}}}}}}});
  r->pass();
  const Change* h = r->rec(r->p(1));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->level, 4);
  EXPECT_EQ(h->new_, "Heading3");
  EXPECT_EQ(h->new_name, "Heading3");  // level 4 has no display pair
  EXPECT_EQ(docxutils::_cur_style_id(r->p(1)), "Heading3");
  EXPECT_TRUE(text::contains(xml::serialize_node(r->p(1)), "楷体"));

  // Category "h4" serves when levels has no "4"; without either the generic 黑体 applies.
  auto c = setup(para("第1章 绪论", "Heading1") + para("1.1.1.1 细节"), 0, std::nullopt,
                 Json{{"spec", {{"cats", {{"h4", {{"zh_font", "仿宋"}}}}}}}});
  c->pass();
  EXPECT_TRUE(text::contains(xml::serialize_node(c->p(1)), "仿宋"));
  auto g = setup(para("第1章 绪论", "Heading1") + para("1.1.1.1 细节"), 0, std::nullopt);
  g->pass();
  EXPECT_TRUE(text::contains(xml::serialize_node(g->p(1)), "黑体"));
}

TEST(HeadingBodyPass, TemplateModeReadsTheStyleDefinitionOrOnlySetsTheStyle) {
  auto r = setup(para("第1章 绪论", "", R"(<w:jc w:val="left"/>)") + para("1.1 背景", "Heading2"), 0, {});
  r->in.template_exact = true;
  r->in.need_defs = Json::object();  // no definitions: style only
  r->pass();
  ASSERT_EQ(r->out.changes.size(), 1u);  // 1.1 already wears its style
  EXPECT_EQ(r->out.already_ok, 1);
  EXPECT_EQ(docxutils::_cur_style_id(r->p(0)), "Heading1");
  // Its own alignment, which no requirement names, stays.
  EXPECT_EQ(xml::attr(xml::child(xml::child(r->p(0), "w:pPr"), "w:jc"), "w:val"), "left");

  // A level the school asks nothing of: a chapter title whose own style (based on heading 1) makes
  // it a chapter keeps that style and its centring.
  const std::string chap = testing::style("ChapTitle", "论文一级标题", R"(<w:jc w:val="center"/>)", "", "paragraph", "Heading1") +
                           testing::style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)");
  auto k = setup(para("绪  论", "ChapTitle") + para("1.1 背景", "Heading2"), 0, {}, Json(),
                 testing::style("Normal", "Normal") + chap);
  k->in.template_exact = true;
  k->in.need_defs = Json::object();
  k->pass();
  EXPECT_EQ(docxutils::_cur_style_id(k->p(0)), "ChapTitle");
  EXPECT_FALSE(k->rec(k->p(0)));
}

TEST(HeadingBodyPass, DemotedParagraphsAlwaysGetABodyRecord) {
  auto r = setup(para("第1章 绪论", "Heading1") +
                     para(kSentence, "Heading2") +  // 1 demoted, formatted
                     "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:drawing/></w:r>"
                     "<w:r><w:t>图片旁边的说明文字写成了一整句话，说明图中的每个部分各是什么，以及它们之间如何连接、数据从哪里来。</w:t></w:r></w:p>",  // 2 demoted, text by a picture
                 0, std::nullopt);
  r->in.fx.modify = true;
  r->pass();
  EXPECT_EQ(r->kinds(), (std::vector<std::string>{"body", "body"}));
  EXPECT_EQ(docxutils::_cur_style_id(r->p(1)), "Normal");
  EXPECT_EQ(docxutils::_cur_style_id(r->p(2)), "Normal");
  const Change* pic = r->rec(r->p(2));
  ASSERT_TRUE(pic);
  // Text beside a picture is body text: it gets the body format like any other.
  EXPECT_EQ(pic->new_, r->rec(r->p(1))->new_);

  // Before the first chapter the same paragraph is left alone.
  auto before = setup(para(kSentence, "Heading2") + para("第1章 绪论"), 1, {});
  before->pass();
  EXPECT_EQ(docxutils::_cur_style_id(before->p(0)), "Heading2");
  EXPECT_FALSE(before->rec(before->p(0)));
}

// Body text that carries an outline level of its own, in the body's style: the same rule demotes it,
// and the level goes with it, so the copy reads it as body.
TEST(HeadingBodyPass, AnOwnOutlineLevelOnBodyTextGoesWithTheDemotion) {
  auto r = setup(para("第1章 绪论", "Heading1") + para(kSentence, "", R"(<w:outlineLvl w:val="1"/>)"), 0, std::nullopt);
  r->in.fx.modify = true;
  ASSERT_TRUE(r->in.rd.reads_as_body(1));
  r->pass();
  const Change* c = r->rec(r->p(1));
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->note);
  EXPECT_TRUE(text::contains(*c->note, docxutils::DEMOTED_HEADING));
  EXPECT_FALSE(xml::child(xml::child(r->p(1), "w:pPr"), "w:outlineLvl"));
}

// A thesis whose default paragraph style is 「a」: a demoted heading gets that style, not a
// "Normal" the thesis does not have. A list item its style or its own numbering numbers keeps
// what its list gives it.
TEST(HeadingBodyPass, DemotionUsesTheDefaultStyleAndListItemsKeepTheirLook) {
  const std::string list_item = para("第一项内容写在这里，由列表编号。", "ListNum");
  const std::string own_item = R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)"
                               R"(<w:ind w:left="720" w:firstLine="200"/><w:jc w:val="left"/></w:pPr>)" +
                               testing::run("第二项内容写在这里，由段落自己的编号。") + "</w:p>";
  auto r = setup(para("第1章 绪论", "Heading1") + para(kSentence, "Heading2") + list_item +
                     para("正文段落。") + own_item,
                 0, std::nullopt, Json(),
                 R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)" +
                     testing::style("ListNum", "List Number", R"(<w:numPr><w:numId w:val="1"/></w:numPr><w:ind w:left="420" w:hanging="420"/>)"));
  r->in.fx.modify = true;
  const std::string item_before = xml::serialize_node(r->p(2)), own_before = xml::serialize_node(r->p(4));
  r->pass();
  EXPECT_FALSE(r->rec(r->p(4)));
  EXPECT_EQ(xml::serialize_node(r->p(4)), own_before);
  EXPECT_EQ(docxutils::_cur_style_id(r->p(1)), "a");
  EXPECT_TRUE(r->rec(r->p(1)));
  EXPECT_FALSE(r->rec(r->p(2)));
  EXPECT_EQ(xml::serialize_node(r->p(2)), item_before);
  EXPECT_TRUE(r->rec(r->p(3)));  // plain body text is still formatted
}

TEST(HeadingBodyPass, SuspectedCaptionsAreKeptAndListedForReview) {
  auto r = setup(para("第1章 绪论") + para("数据来源说明", "", "", R"(<w:sz w:val="18"/>)") + para("无字号小行"), 0, {});
  r->in._body_sz = "24";  // numeric text reads as its number
  r->in.suspected_small = {r->p(1), r->p(2)};
  std::string before = xml::serialize_node(r->p(1));
  r->pass();
  const Change* s = r->rec(r->p(1));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, "suspected_caption");
  EXPECT_DOUBLE_EQ(s->conf, 0.6);
  EXPECT_EQ(s->old, "原格式保留（字号 小五）");
  EXPECT_EQ(s->new_, "未修改（疑似题注/来源说明）");
  EXPECT_EQ(s->new_name, "疑似题注/来源说明，已保留原格式");
  EXPECT_EQ(s->note, "此段字号（小五）小于正文（小四），且紧邻表格或图片，可能是题注或数据来源说明。"
                     "已保留原格式，请确认是否需要按题注/来源说明格式调整。");
  EXPECT_EQ(xml::serialize_node(r->p(1)), before);
  EXPECT_EQ(r->rec(r->p(2))->old, "原格式保留");

  // A caption target is left to the caption pass.
  const std::string row = "<w:tr><w:tc>" + para("格") + "</w:tc></w:tr>";
  auto c = setup(para("第1章 绪论") + para("表1 数据", "", "", R"(<w:sz w:val="18"/>)") + "<w:tbl>" + row + row + "</w:tbl>",
                 0, {});
  c->in.suspected_small = {c->p(1)};
  EXPECT_TRUE(c->in.rd.cap_targets().count(c->p(1))) << "the fixture's caption target";
  const std::string cap_before = xml::serialize_node(c->p(1));
  c->pass();
  EXPECT_FALSE(c->rec(c->p(1)));
  EXPECT_EQ(xml::serialize_node(c->p(1)), cap_before);
  EXPECT_TRUE(c->rec(c->p(0)));  // the pass did run
}

TEST(HeadingBodyPass, AnEmptyParagraphInAHeadingStyleIsNoHeading) {
  auto r = setup(para("第1章 绪论", "Heading1") + para("", "Heading2", R"(<w:spacing w:before="0" w:after="0"/>)") +
                     para("1.1 背景", "Heading2"),
                 0, {}, Json{{"levels", {{"2", {{"before_pt", 6}, {"after_pt", 6}}}}}});
  const std::string before = xml::serialize_node(r->p(1));
  r->pass();
  EXPECT_FALSE(r->rec(r->p(1)));
  EXPECT_EQ(xml::serialize_node(r->p(1)), before);
  EXPECT_TRUE(r->rec(r->p(2)));
}

TEST(HeadingBodyPass, CaptionsNotesAndTextBoxLinesAreNoBodyText) {
  // Away from any object (so no caption target), each is still what its words or place say.
  const std::string box = R"(<w:p><w:r><w:pict><v:shape xmlns:v="urn:schemas-microsoft-com:vml"><v:textbox><w:txbxContent>)" +
                          para("续表") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>";
  auto r = setup(para("第1章 绪论") + para("表1.1  表名") + para("Fig. 1.2  Figure name") + para("图 四1域代码") +
                     para("(a) 分图1") + para("图片来源：如需说明，请参照此格式。") + para("如图所示，系统分三层（图1）。") +
                     para("图3给出了系统的结构。") + box,
                 0, {});
  r->pass();
  for (size_t i : {1, 2, 3, 4, 5, 9}) EXPECT_FALSE(r->rec(r->p(i))) << i;  // 8 anchors the text box
  // Body sentences that mention or open with a figure stay body text.
  EXPECT_TRUE(r->rec(r->p(6)));
  EXPECT_TRUE(r->rec(r->p(7)));
}

// A listing's indent is its own: blanks typed before prose go (the first-line indent replaces
// them), a code line keeps every blank and its look, whatever language it is in.
TEST(HeadingBodyPass, ACodeLineKeepsItsBlanks) {
  const std::vector<std::string> code = {"    <el-input", "     v-model=\"searchModel.noticeTitle\"",
                                         "   :total=\"searchModel.total\"", "    SELECT id, title FROM notice",
                                         "        global pageNum #设置全局变量页数", "\tnpm install element-ui --save"};
  std::string body = para("第1章 系统实现") + para("  前面有空格的正文段落，内容足够长。");
  for (const std::string& c : code) body += para(c);
  auto r = setup(body, 0, {}, J(R"({"levels":{"body":{"indent_chars":2,"sz":24,"size":"小四"}}})"));
  std::vector<std::string> before;
  for (size_t i = 2; i < 2 + code.size(); ++i) before.push_back(xml::serialize_node(r->p(i)));
  r->pass();
  const Change* prose = r->rec(r->p(1));
  ASSERT_TRUE(prose);
  EXPECT_EQ(prose->note, "删除段首的制表符/空格（由首行缩进代替）");
  EXPECT_EQ(docxutils::para_text(r->p(1)), "前面有空格的正文段落，内容足够长。");
  for (size_t i = 0; i < code.size(); ++i) {
    EXPECT_FALSE(r->rec(r->p(2 + i))) << code[i];
    EXPECT_EQ(xml::serialize_node(r->p(2 + i)), before[i]) << code[i];
  }
}

TEST(HeadingBodyPass, AnnotateOnlyMakesTheSameRecordsAndChangesNothing) {
  const std::string body = para("第1章 绪论") + para("正文段落。") +
                           para("本章介绍了研究方法，因此我们认为结论成立。", "Heading2");
  auto m = setup(body, 0, {});
  auto a = setup(body, 0, {});
  a->in.fx.modify = false;
  std::string before = xml::serialize_node(a->in.rd.root());
  m->pass();
  a->pass();
  EXPECT_EQ(xml::serialize_node(a->in.rd.root()), before);
  ASSERT_EQ(m->out.changes.size(), a->out.changes.size());
  for (size_t i = 0; i < m->out.changes.size(); ++i) {
    EXPECT_EQ(m->out.changes[i].kind, a->out.changes[i].kind);
    EXPECT_EQ(m->out.changes[i].old, a->out.changes[i].old);
    EXPECT_EQ(m->out.changes[i].new_, a->out.changes[i].new_);
  }
}

// A heading moved into a style of its own bold, size and Latin font (Word's heading styles are
// bold) keeps what it showed where the requirement names none of them; what it names is written,
// 不加粗 as an explicit off.
TEST(HeadingBodyPass, ARestyledHeadingKeepsWhatTheRequirementLeavesUnnamed) {
  const std::string styles = R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>)"
                             R"(<w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体"/><w:sz w:val="24"/></w:rPr></w:style>)" +
                             testing::style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)",
                                            R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial"/><w:b/><w:sz w:val="44"/>)", "paragraph", "Normal");
  const std::string chapter = "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>" + testing::run("第一章", R"(<w:rFonts w:eastAsia="黑体"/>)") +
                              testing::run(" ") + testing::run("绪论", R"(<w:rFonts w:eastAsia="黑体"/>)") + "</w:p>";
  for (const char* spec : {R"({"zh_font":"黑体","sz":32})", R"({"zh_font":"黑体","sz":32,"bold":false})"}) {
    const auto path = testing::DocxBuilder().body(chapter + para("正文。")).styles(styles).write(
        testing::scratch_dir("heading_pass") / "restyled.docx");
    struct Run r(path, Json{{"levels", {{"1", J(spec)}}}});
    EXPECT_EQ(r.in.rd.regions().first_chap, 0u) << "the fixture's first chapter";
    r.in.fx.modify = true;
    r.pass();
    r.keep();
    ASSERT_TRUE(r.rec(r.p(0))) << spec;
    EXPECT_EQ(docxutils::_cur_style_id(r.p(0)), "Heading1");
    for (pugi::xml_node run : xml::descendants(r.p(0), "w:r")) {
      const docxutils::RunFormat f = docxutils::effective_run(r.in.fmt(), r.p(0), run);
      EXPECT_FALSE(f.bold) << spec << "\n" << r.tree();
      EXPECT_EQ(f.sz, 32) << spec;
      EXPECT_EQ(f.ascii, "Times New Roman") << spec;
    }
  }
}

}  // namespace
}  // namespace dorvane::headings_fix
