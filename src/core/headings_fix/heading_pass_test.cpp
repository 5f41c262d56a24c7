#include "core/headings_fix/heading_pass.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/toc.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::para;

struct Run {
  xml::Document doc;
  PassContext ctx;
  pugi::xml_node p(size_t i) const { return ctx.paras_list.at(i); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> k;
    for (const Change& c : ctx.changes) k.push_back(c.kind);
    return k;
  }
  const Change* rec(pugi::xml_node p) const {
    for (const Change& c : ctx.changes)
      if (c._para == p) return &c;
    return nullptr;
  }
};

// Generic mode over a body; the caller adjusts the context before running the pass.
std::unique_ptr<Run> setup(const std::string& body, std::optional<size_t> first_chap,
                           std::optional<size_t> ref_start) {
  auto r = std::make_unique<Run>();
  std::string s = "<w:document ";
  s += testing::kWordNamespaces;
  s += "><w:body>" + body + "</w:body></w:document>";
  r->doc = xml::parse(s, "test");
  PassContext& c = r->ctx;
  c.root = r->doc.root();
  c.paras_list = xml::descendants(c.root, "w:p");
  for (pugi::xml_node t : xml::descendants(c.root, "w:tbl"))
    for (pugi::xml_node p : xml::descendants(t, "w:p")) c.tbl_ps.insert(p);
  c.first_chap = first_chap;
  c.ref_start = ref_start;
  c.style_for = {{1, "Heading1"}, {2, "Heading2"}, {3, "Heading3"}};
  c.disp = {{1, {"Heading1", "标题1"}}, {2, {"Heading2", "标题2"}}, {3, {"Heading3", "标题3"}}};
  c.body_spec = Json{{"zh_font", "宋体"}, {"sz", 24}, {"size", "小四"}, {"indent_chars", 2},
                     {"indent_type", "first"}, {"line_rule", "auto"}, {"line_val", 360}};
  c._body_sz = 24;
  for (const char* id : {"Heading1", "Heading2", "Heading3", "Normal"}) {
    docxutils::StyleRecord rec;
    rec.name = std::string(id) == "Normal" ? "Normal" : "heading " + std::string(1, id[7]);
    c.styles_map.put(std::string(id), rec);
  }
  docxutils::StyleRecord toc;
  toc.name = "toc 1";
  c.styles_map.put(std::string("TOC1"), toc);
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
  _heading_body_pass(r->ctx);
  EXPECT_EQ(r->kinds(), (std::vector<std::string>{"heading", "heading", "body"}));
  EXPECT_EQ(r->ctx.skipped_residue, 1);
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
  again->ctx.changes.clear();
  _heading_body_pass(again->ctx);
  EXPECT_TRUE(again->ctx.changes.empty());
  EXPECT_EQ(again->ctx.already_ok, 2);
}

TEST(HeadingBodyPass, NoFirstChapterMeansNoChanges) {
  auto r = setup(para("第1章 绪论") + para("正文。") + para("目录", "TOC1"), std::nullopt, std::nullopt);
  std::string before = xml::serialize_node(r->ctx.root);
  _heading_body_pass(r->ctx);
  EXPECT_TRUE(r->ctx.changes.empty());
  EXPECT_EQ(r->ctx.skipped_residue, 1);
  EXPECT_EQ(xml::serialize_node(r->ctx.root), before);
}

TEST(HeadingBodyPass, LevelFourTakesLevelThreeStyleWithItsOwnRequirements) {
  auto r = setup(para("第1章 绪论", "Heading1") + para("1.1.1.1 细节", "", "", R"(<w:rFonts w:eastAsia="宋体"/>)"),
                 0, std::nullopt);
  r->ctx.profile = Json{{"levels", {{"4", {{"zh_font", "楷体"}, {"sz", 24}}}}},
                        {"spec", {{"cats", {{"h3", {{"zh_font", "仿宋"}}}}}}}};
  _heading_body_pass(r->ctx);
  const Change* h = r->rec(r->p(1));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->level, 4);
  EXPECT_EQ(h->new_, "Heading3");
  EXPECT_EQ(h->new_name, "Heading3");  // level 4 has no display pair
  EXPECT_EQ(docxutils::_cur_style_id(r->p(1)), "Heading3");
  EXPECT_TRUE(text::contains(xml::serialize_node(r->p(1)), "楷体"));

  // Category "h4" serves when levels has no "4"; without either the generic 黑体 applies.
  auto c = setup(para("第1章 绪论", "Heading1") + para("1.1.1.1 细节"), 0, std::nullopt);
  c->ctx.profile = Json{{"spec", {{"cats", {{"h4", {{"zh_font", "仿宋"}}}}}}}};
  _heading_body_pass(c->ctx);
  EXPECT_TRUE(text::contains(xml::serialize_node(c->p(1)), "仿宋"));
  auto g = setup(para("第1章 绪论", "Heading1") + para("1.1.1.1 细节"), 0, std::nullopt);
  _heading_body_pass(g->ctx);
  EXPECT_TRUE(text::contains(xml::serialize_node(g->p(1)), "黑体"));
}

TEST(HeadingBodyPass, TemplateModeReadsTheStyleDefinitionOrOnlySetsTheStyle) {
  auto r = setup(para("第1章 绪论", "", R"(<w:jc w:val="left"/>)") + para("1.1 背景", "Heading2"), 0, {});
  r->ctx.template_exact = true;
  r->ctx.need_defs = Json::object();  // no definitions: style only
  _heading_body_pass(r->ctx);
  ASSERT_EQ(r->ctx.changes.size(), 1u);  // 1.1 already wears its style
  EXPECT_EQ(r->ctx.already_ok, 1);
  EXPECT_EQ(docxutils::_cur_style_id(r->p(0)), "Heading1");
  EXPECT_FALSE(text::contains(xml::serialize_node(r->p(0)), "w:jc"));
}

TEST(HeadingBodyPass, DemotedParagraphsAlwaysGetABodyRecord) {
  auto r = setup(para("第1章 绪论", "Heading1") +
                     para("本章介绍了研究方法，因此我们认为结论成立。", "Heading2") +  // 1 demoted, formatted
                     "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:drawing/></w:r>"
                     "<w:r><w:t>图片旁边的说明文字写成了一整句话。</w:t></w:r></w:p>",  // 2 demoted, text by a picture
                 0, std::nullopt);
  r->ctx.fx.modify = true;
  _heading_body_pass(r->ctx);
  EXPECT_EQ(r->kinds(), (std::vector<std::string>{"body", "body"}));
  EXPECT_EQ(docxutils::_cur_style_id(r->p(1)), "Normal");
  EXPECT_EQ(docxutils::_cur_style_id(r->p(2)), "Normal");
  const Change* pic = r->rec(r->p(2));
  ASSERT_TRUE(pic);
  // Text beside a picture is body text: it gets the body format like any other.
  EXPECT_EQ(pic->new_, r->rec(r->p(1))->new_);

  // Before the first chapter the same paragraph is left alone.
  auto before = setup(para("本章介绍了研究方法，因此我们认为结论成立。", "Heading2") + para("第1章 绪论"), 1, {});
  _heading_body_pass(before->ctx);
  EXPECT_EQ(docxutils::_cur_style_id(before->p(0)), "Heading2");
  EXPECT_FALSE(before->rec(before->p(0)));
}

TEST(HeadingBodyPass, SuspectedCaptionsAreKeptAndListedForReview) {
  auto r = setup(para("第1章 绪论") + para("数据来源说明", "", "", R"(<w:sz w:val="18"/>)") + para("无字号小行"), 0, {});
  r->ctx._body_sz = "24";  // numeric text reads as its number
  r->ctx.suspected_small = {r->p(1), r->p(2)};
  std::string before = xml::serialize_node(r->p(1));
  _heading_body_pass(r->ctx);
  const Change* s = r->rec(r->p(1));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, "suspected_caption");
  EXPECT_DOUBLE_EQ(s->conf, 0.6);
  EXPECT_EQ(s->old, "原格式保留（字号9pt）");
  EXPECT_EQ(s->new_, "未修改（疑似题注/来源说明）");
  EXPECT_EQ(s->new_name, "疑似题注/来源说明，已保留原格式");
  EXPECT_EQ(s->note, "此段字号（9pt）小于正文（12pt），且紧邻表格或图片，可能是题注或数据来源说明。"
                     "已保留原格式，请确认是否需要按题注/来源说明格式调整。");
  EXPECT_EQ(xml::serialize_node(r->p(1)), before);
  EXPECT_EQ(r->rec(r->p(2))->old, "原格式保留");

  // A caption target is left to the caption pass.
  auto c = setup(para("第1章 绪论") + para("表1 数据", "", "", R"(<w:sz w:val="18"/>)"), 0, {});
  c->ctx.suspected_small = {c->p(1)};
  c->ctx.cap_targets = {{c->p(1), {"table", "table_caption"}}};
  EXPECT_FALSE(c->rec(c->p(1)));
  EXPECT_TRUE(c->ctx.changes.empty());
}

TEST(HeadingBodyPass, AnnotateOnlyMakesTheSameRecordsAndChangesNothing) {
  const std::string body = para("第1章 绪论") + para("正文段落。") +
                           para("本章介绍了研究方法，因此我们认为结论成立。", "Heading2");
  auto m = setup(body, 0, {});
  auto a = setup(body, 0, {});
  a->ctx.fx.modify = false;
  std::string before = xml::serialize_node(a->ctx.root);
  _heading_body_pass(m->ctx);
  _heading_body_pass(a->ctx);
  EXPECT_EQ(xml::serialize_node(a->ctx.root), before);
  ASSERT_EQ(m->ctx.changes.size(), a->ctx.changes.size());
  for (size_t i = 0; i < m->ctx.changes.size(); ++i) {
    EXPECT_EQ(m->ctx.changes[i].kind, a->ctx.changes[i].kind);
    EXPECT_EQ(m->ctx.changes[i].old, a->ctx.changes[i].old);
    EXPECT_EQ(m->ctx.changes[i].new_, a->ctx.changes[i].new_);
  }
}

}  // namespace
}  // namespace dorvane::headings_fix
