/*
 * Checks the region functions against small .docx files that are built in memory, written to a
 * scratch directory and loaded again through the normal package code. The expected values are
 * paragraph indices, so adding or moving a paragraph in a body shifts them.
 */
#include "core/headings_fix/regions.hpp"

#include <gtest/gtest.h>

#include "base/xml.hpp"
#include "core/docxutils/package.hpp"
#include "core/format_checker/stats.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::para;

// paras and tbl hold handles into the tree of pkg, so they are usable only while pkg lives.
struct Doc {
  docxutils::Package pkg;
  docxutils::StylesMap styles;
  std::vector<pugi::xml_node> paras;
  NodeSet tbl;
};

Doc make(testing::DocxBuilder b, const std::string& name) {
  auto path = b.write(testing::scratch_dir("regions") / (name + ".docx"));
  Doc d{docxutils::load(path), docxutils::load_styles(path), {}, {}};
  d.paras = xml::descendants(d.pkg.root(), "w:p");
  // Paragraphs of a nested table are met more than once; the set absorbs the repeats.
  for (auto t : xml::descendants(d.pkg.root(), "w:tbl"))
    for (auto p : xml::descendants(t, "w:p")) d.tbl.insert(p);
  return d;
}

TEST(Regions, ContentsPageSkippedAndCheckerAgrees) {
  testing::DocxBuilder b;
  b.styles(testing::style("TOC1", "toc 1"));
  // Indices 0 to 3 are contents lines to pass over, which leaves the real chapter at 4 and the
  // reference heading at 6.
  b.body(para("目  录") + para("第一章 绪论\t1", "TOC1") + para("参考文献\t45", "TOC1") +
         para("参考文献......45") + para("第一章 绪论") + para("研究背景正文，内容足够长，足够长足够长。") +
         para("参考文献") + para("[1] 张三. 题目"));
  Doc d = make(b, "toc");
  Regions r = find_regions(d.paras, d.tbl, d.styles, {});
  ASSERT_TRUE(r.first_chap);
  EXPECT_EQ(*r.first_chap, 4u);
  ASSERT_TRUE(r.ref_start);
  EXPECT_EQ(*r.ref_start, 6u);
  auto recs = docxutils::paragraphs(d.pkg.root(), &d.styles);
  // Comparing the two directly works because records and paras have the same order here.
  EXPECT_EQ(format_checker::find_ref_start(recs), r.ref_start);
}

TEST(Regions, FallbackAndCover) {
  testing::DocxBuilder b;
  // No line is a numbered chapter, so the long sentence at index 2 is taken by its length.
  b.body(para("某某大学硕士学位论文") + para("摘  要") +
         para("本文研究了一个很长的问题，这一段落的长度超过二十个字符。") + para("短"));
  Doc d = make(b, "fallback");
  Regions r = find_regions(d.paras, d.tbl, d.styles, {});
  ASSERT_TRUE(r.first_chap);
  EXPECT_EQ(*r.first_chap, 2u);
  EXPECT_EQ(cover_paras(d.paras, r.first_chap).size(), 3u);
  EXPECT_TRUE(cover_paras(d.paras, std::nullopt).empty());
}

TEST(Regions, ChapterCluster) {
  std::string body;
  for (int i = 0; i < 16; ++i) body += para(i == 10 ? "第一章 绪论" : i == 13 ? "第二章 方法" : "正文");
  testing::DocxBuilder b;
  b.body(body);
  Doc d = make(b, "cl3");
  auto c = chapter_cluster(d.paras);
  EXPECT_EQ(c.chap_idx, (std::vector<size_t>{10, 13}));
  EXPECT_EQ(c.demote, (std::set<size_t>{10, 13}));

  std::string body2;
  // A gap of 4 is just past K_CLUSTER.
  for (int i = 0; i < 16; ++i) body2 += para(i == 10 ? "第一章 绪论" : i == 14 ? "第一节 背景" : "正文");
  testing::DocxBuilder b2;
  b2.body(body2);
  Doc d2 = make(b2, "cl4");
  EXPECT_TRUE(chapter_cluster(d2.paras).demote.empty());
}

}  // namespace
}  // namespace dorvane::headings_fix
