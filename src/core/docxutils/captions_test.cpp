#include "core/docxutils/captions.hpp"

#include <gtest/gtest.h>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "support/fragment.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::para;
using testutil::frag;
using testutil::J;

const std::string TBL = "<w:tbl><w:tr><w:tc>" + para("格") + "</w:tc></w:tr></w:tbl>";
const std::string PIC = "<w:p><w:r><w:drawing/></w:r></w:p>";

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
  auto m = _caption_targets(f.doc.root());
  EXPECT_EQ(target_of(m, f.doc.root(), 0), "table/table_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 3), "table_note/table_note");
  EXPECT_EQ(target_of(m, f.doc.root(), 4), "-");
  EXPECT_EQ(target_of(m, f.doc.root(), 6), "-");
}

TEST(CaptionTargets, ContinuedTableAndFigureNoteReplacedByTableNote) {
  auto f = frag(TBL + para("续表3-1") + TBL + PIC + para("图1 流程") + TBL + para("资料来源：调查数据"));
  auto m = _caption_targets(f.doc.root());
  EXPECT_EQ(target_of(m, f.doc.root(), 1), "table/table_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 4), "figure/figure_caption");
  EXPECT_EQ(target_of(m, f.doc.root(), 6), "table_note/table_note");
}

TEST(CaptionTargets, PictureWithoutCaptionStopsTheSearch) {
  auto f = frag(PIC + para("如图所示，系统分为三层。") + para("资料来源：调查"));
  EXPECT_TRUE(_caption_targets(f.doc.root()).empty());
  auto g = frag("<w:p><w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\"/></w:pict></w:r></w:p>");
  EXPECT_TRUE(_has_image(g.node));
  EXPECT_FALSE(_has_image(pugi::xml_node()));
}

}  // namespace
}  // namespace dorvane::docxutils
