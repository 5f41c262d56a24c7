#include "core/docxutils/captions.hpp"

#include <gtest/gtest.h>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/package.hpp"
#include "support/fragment.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::para;
using testutil::frag;
using testutil::J;

const std::string TBL = "<w:tbl><w:tr><w:tc>" + para("格") + "</w:tc></w:tr></w:tbl>";
const std::string PIC = "<w:p><w:r><w:drawing/></w:r></w:p>";

// The caption targets of a tree with its own records, as the reading asks them.
CaptionTargets targets_of(pugi::xml_node root) { return _caption_targets(root, paragraphs(root)); }

std::string target_of(const CaptionTargets& m, pugi::xml_node body, size_t flow_index) {
  auto flow = _body_flow(body);
  auto it = m.find(flow.at(flow_index).el);
  return it == m.end() ? "-" : it->second.first + "/" + it->second.second;
}

TEST(CaptionText, TableAndFigureWords) {
  for (const char* t : {"表3-1 样本描述", "表 3-1", "续表3-1", "（表1）", "Table 3-1", "TAB. 2", "Tab3", "续表", "续 表："})
    EXPECT_TRUE(_is_table_caption_text(std::string(t))) << t;
  for (const char* t : {"见表3-1", "表一", "Table1", "", "续表如下"}) EXPECT_FALSE(_is_table_caption_text(std::string(t))) << t;
  EXPECT_FALSE(_is_table_caption_text(std::nullopt));
  for (const char* t : {"图2-1", "Figure 2", "Fig.3", "fig 3"}) EXPECT_TRUE(_is_figure_caption_text(std::string(t))) << t;
  EXPECT_FALSE(_is_figure_caption_text(std::string("如图所示")));
  // The quick refusal before the pattern must never refuse what the pattern finds.
  const re::Regex table(_CAP_TABLE_RE, re::IGNORECASE), figure(_CAP_FIGURE_RE, re::IGNORECASE);
  for (const char* t : {"TABLE 1", "tAb.2", "TaB 3 数据", "续 表 4", "（表5）", "见下 Table 6", "FIGURE 7", "fIg.8",
                        "如 图9", "(Fig 10)", "Ｔable 1", "Tabl e 1", "figure", "表", "图示"}) {
    const std::string s = text::strip(t);
    EXPECT_EQ(_is_table_caption_text(std::string(t)), !s.empty() && table.search(s).has_value()) << t;
    EXPECT_EQ(_is_figure_caption_text(std::string(t)), !s.empty() && figure.search(s).has_value()) << t;
  }
}

TEST(CaptionText, AfterCaption) {
  using P = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(_classify_after_caption(std::string("Table 1 Source: survey"), true), P({"table", "table_caption"}));
  EXPECT_EQ(_classify_after_caption(std::string("续表3-1"), true), P({"table", "table_caption"}));
  EXPECT_EQ(_classify_after_caption(std::string("资料来源：国家统计局"), true), P({"table_note", "table_note"}));
  EXPECT_EQ(_classify_after_caption(std::string("注：虚线表示数据流"), false), P({"figure_note", "figure_note"}));
  EXPECT_EQ(_classify_after_caption(std::string("Figure 2-1 System"), false), P({"figure", "figure_caption"}));
  EXPECT_EQ(_classify_after_caption(std::string("Tables 1–3 show"), true), std::nullopt);
  EXPECT_EQ(_classify_after_caption(std::string("由表3-1可知，样本分布均匀。"), true), std::nullopt);
}

TEST(CaptionTargets, ByPlaceAndText) {
  // 0 caption, 1 empty, 2 table, 3 source line, 4 "见表" before a table, 5 table, 6 prose
  auto f = frag(para("表3-1 样本描述") + para("") + TBL + para("资料来源：调查数据") + para("见表3-1 所示") + TBL +
                para("由表3-1可知"));
  auto m = targets_of(f.doc.root());
  EXPECT_EQ(target_of(m, f.doc.root(), 0), "table/table_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 3), "table_note/table_note");
  EXPECT_EQ(target_of(m, f.doc.root(), 4), "-");
  EXPECT_EQ(target_of(m, f.doc.root(), 6), "-");
}

TEST(CaptionTargets, ContinuedTableAndFigureNoteReplacedByTableNote) {
  auto f = frag(TBL + para("续表3-1") + TBL + PIC + para("图1 流程") + TBL + para("资料来源：调查数据"));
  auto m = targets_of(f.doc.root());
  EXPECT_EQ(target_of(m, f.doc.root(), 1), "table/table_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 4), "figure/figure_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 6), "table_note/table_note");
  // Under two tables with a picture between, the line is the last table's note whatever the
  // picture took it for.
  auto g = frag(TBL + PIC + TBL + para("图2 流程 注：示意"));
  EXPECT_EQ(target_of(targets_of(g.doc.root()), g.doc.root(), 3), "table_note/table_note");
}

TEST(CaptionText, CaptionLinesAndNotes) {
  for (const char* t : {"表1.1  表名", "续表1.2  表名", "Tab. 1.1  Table name", "Fig. 1.2  Figure name", "图 四1域代码",
                        "表二-3 参数", "图2.4手动添加跨页的“续表”"})
    EXPECT_TRUE(is_caption_line(t)) << t;
  for (const char* t : {"图3给出了系统的结构。", "如图1所示", "表一", "（表1）中的数据", "Tables 1 to 3", "图四中",
                        "图1 这是一条超过六十个字的说明文字，它读起来更像是正文里的一句话而不像一个图的题注，因此它是正文，而且还要再长一些才行，再加几个字"})
    EXPECT_FALSE(is_caption_line(t)) << t;
  EXPECT_TRUE(_is_figure_caption_text(std::string("图 四1域代码")));
  EXPECT_TRUE(_is_table_caption_text(std::string("表 三2 参数")));
  // An English caption may run longer than a Chinese one.
  EXPECT_FALSE(caption_too_long("Fig. 1.1  The trend of the average of the mouth width while the subject speaks"));
  EXPECT_TRUE(caption_too_long("图1.1  " + std::string(60, 'x')));
  for (const char* t : {"(a) 分图1", "（b）分图2"}) EXPECT_TRUE(is_sub_figure_label(t)) << t;
  EXPECT_FALSE(is_sub_figure_label("(a)"));
  for (const char* t : {"注：单位为毫米", "图片来源：作者自摄", "数据来源：国家统计局", "Source: survey"})
    EXPECT_TRUE(opens_note(t)) << t;
  EXPECT_FALSE(opens_note("本文的注：释"));
}

TEST(CaptionTargets, CaptionBlocksInTwoLanguagesAndStackedNotes) {
  // 0 body, 1 Chinese caption, 2 English caption, 3 table, 4 note, 5 source line, 6 body
  auto f = frag(para("正文。") + para("表1.1  表名") + para("Tab. 1.1  Table name") + TBL + para("注：单位为毫米") +
                para("资料来源：调查") + para("正文。"));
  auto m = targets_of(f.doc.root());
  EXPECT_EQ(target_of(m, f.doc.root(), 0), "-");
  EXPECT_EQ(target_of(m, f.doc.root(), 1), "table/table_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 2), "table/table_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 4), "table_note/table_note");
  EXPECT_EQ(target_of(m, f.doc.root(), 5), "table_note/table_note");
  EXPECT_EQ(target_of(m, f.doc.root(), 6), "-");
  // A continued table: 「续表」 and its English line after the first part, over the second.
  auto c = frag(TBL + para("续表1.2  表名") + para("Tab. 1.2  Table name (continued)") + TBL + para("正文"));
  auto mc = targets_of(c.doc.root());
  EXPECT_EQ(target_of(mc, c.doc.root(), 1), "table/table_caption");
  EXPECT_EQ(target_of(mc, c.doc.root(), 2), "table/table_caption");
  EXPECT_EQ(target_of(mc, c.doc.root(), 4), "-");
  // A sentence above the caption is no part of the block, even when it names the table.
  auto s = frag(para("结果见 表1 。") + para("表1  结果") + TBL);
  EXPECT_EQ(target_of(targets_of(s.doc.root()), s.doc.root(), 0), "-");
}

TEST(CaptionTargets, FigureOfSeveralPicturesAndItsNotes) {
  // 0 picture, 1 label, 2 picture, 3 label, 4 caption, 5 English caption, 6 note, 7 source, 8 body
  auto f = frag(PIC + para("(a) 分图1") + PIC + para("(b) 分图2") + para("图1.2  图名") + para("Fig. 1.2  Figure name") +
                para("注：如有需要可注释") + para("图片来源：作者自摄") + para("正文。"));
  auto m = targets_of(f.doc.root());
  EXPECT_EQ(target_of(m, f.doc.root(), 1), "-");  // a label is no caption by place
  EXPECT_EQ(target_of(m, f.doc.root(), 3), "-");
  EXPECT_EQ(target_of(m, f.doc.root(), 4), "figure/figure_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 5), "figure/figure_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 6), "figure_note/figure_note");
  EXPECT_EQ(target_of(m, f.doc.root(), 7), "figure_note/figure_note");
  EXPECT_EQ(target_of(m, f.doc.root(), 8), "-");
  // Labels with no caption after them are list items of the text.
  auto g = frag(PIC + para("(a) 第一种情况") + para("(b) 第二种情况") + para("正文。"));
  EXPECT_TRUE(targets_of(g.doc.root()).empty());
  // A caption numbered with the chapter in Chinese numerals.
  auto h = frag(PIC + para("图 四1域代码"));
  EXPECT_EQ(target_of(targets_of(h.doc.root()), h.doc.root(), 1), "figure/figure_caption");
}

TEST(CaptionKind, ByPlaceFieldLabelAndNote) {
  auto f = frag(PIC + para("图1.2  图名") + R"(<w:p><w:r><w:instrText> SEQ 表 \* ARABIC </w:instrText></w:r><w:r><w:t>表 二1 参数</w:t></w:r></w:p>)" +
                para("(a) 分图1") + para("注：单位为毫米") + para("正文。"));
  auto m = targets_of(f.doc.root());
  auto flow = _body_flow(f.doc.root());
  auto kind = [&](size_t i) {
    auto k = caption_kind(flow.at(i).el, text::strip(para_text(flow.at(i).el)), m);
    return k ? k->key + (k->by_place ? "/place" : "/mark") : std::string("-");
  };
  EXPECT_EQ(kind(1), "figure/place");
  EXPECT_EQ(kind(2), "table/mark");
  EXPECT_EQ(kind(3), "figure/mark");
  EXPECT_EQ(kind(4), "note/mark");
  EXPECT_EQ(kind(5), "-");
  // A long line found by place is a body sentence.
  const std::string long_text = "图1.2  " + std::string(70, 'x') + "测试";
  auto g = frag(PIC + para(long_text));
  auto mg = targets_of(g.doc.root());
  EXPECT_FALSE(caption_kind(_body_flow(g.doc.root()).at(1).el, long_text, mg));
}

// The searches look at each body item a bounded number of times, however many tables or pictures
// stand between a caption and its object: twice the items, about twice the work. The caption
// above a run of tables and the note under it are still found across all of them.
TEST(CaptionTargets, WorkGrowsWithTheBodyAloneOnRunsOfTablesAndPictures) {
  const std::string EMPTY = para("");
  struct Shape {
    const char* name;
    std::string head, unit, tail;
    const char* first_target;  // of the head and of the tail, one item each
    const char* last_target;
    std::string pad = "";  // repeated as often as the unit, before the head and after the tail
  };
  const std::vector<Shape> shapes = {
      {"back-to-back tables", para("表1 数据"), TBL, para("资料来源：调查"), "table/table_caption",
       "table_note/table_note"},
      {"tables with an empty paragraph between", para("表1 数据"), TBL + EMPTY, para("资料来源：调查"),
       "table/table_caption", "table_note/table_note"},
      {"pictures without text", para("正文。"), PIC, para("图1 流程"), "-", "figure/figure_caption"},
      {"tables and pictures by turns", para("表1 数据"), TBL + PIC, para("图1 流程"), "table/table_caption",
       "figure/figure_caption"},
      {"pictures each over its label", para("正文。"), PIC + para("(a) 分图"), para("图1 流程"), "-",
       "figure/figure_caption"},
      // The caption block above the run and the notes under it are read across the empty lines around them.
      {"back-to-back tables, empty paragraphs around the caption and the note", para("表1 数据"), TBL,
       para("资料来源：调查"), "table/table_caption", "table_note/table_note", EMPTY},
  };
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(sh.name);
    std::vector<size_t> work;
    for (size_t n : {300, 600, 1200}) {
      std::string pad, units;
      for (size_t i = 0; i < n; ++i) pad += sh.pad, units += sh.unit;
      auto f = frag(pad + sh.head + units + sh.tail + pad);
      const size_t items = _body_flow(f.doc.root()).size(), padded = sh.pad.empty() ? 0 : n;
      size_t looked_at = 0;
      const CaptionTargets m = _caption_targets(f.doc.root(), paragraphs(f.doc.root()), &looked_at);
      EXPECT_EQ(target_of(m, f.doc.root(), padded), sh.first_target) << n;
      EXPECT_EQ(target_of(m, f.doc.root(), items - 1 - padded), sh.last_target) << n;
      work.push_back(looked_at);
    }
    for (size_t k = 1; k < work.size(); ++k)
      EXPECT_LE(work[k], 2 * work[k - 1] + 16) << work[k - 1] << " then " << work[k];
  }
}

TEST(CaptionTargets, PictureWithoutCaptionStopsTheSearch) {
  auto f = frag(PIC + para("如图所示，系统分为三层。") + para("资料来源：调查"));
  EXPECT_TRUE(targets_of(f.doc.root()).empty());
  auto g = frag("<w:p><w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\"/></w:pict></w:r></w:p>");
  EXPECT_TRUE(_has_image(g.node));
  EXPECT_FALSE(_has_image(pugi::xml_node()));
  EXPECT_FALSE(in_text_box(g.node));
  EXPECT_TRUE(in_text_box(xml::first_descendant(frag("<w:p><w:r><w:txbxContent><w:p/></w:txbxContent></w:r></w:p>").node, "w:txbxContent").first_child()));
}

}  // namespace
}  // namespace dorvane::docxutils
