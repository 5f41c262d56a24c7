#include "core/docxutils/regions.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::para;

struct Doc {
  Package pkg;
  StylesMap styles;
  std::vector<pugi::xml_node> paras;
  NodeSet tbl;
  Thesis thesis;
  // The regions as every tool reads them, under the general rules.
  Regions regions() const { return read_thesis(thesis, general_view()).regions(); }
};

// No heading the document declares breaks a run of 第X章 lines.
bool undeclared(size_t) { return false; }

Doc make(testing::DocxBuilder b, const std::string& name) {
  auto path = b.write(testing::scratch_dir("regions") / (name + ".docx"));
  Doc d{load(path), load_styles(path), {}, {}, load_thesis(path)};
  d.paras = xml::descendants(d.pkg.root(), "w:p");
  for (auto t : xml::descendants(d.pkg.root(), "w:tbl"))
    for (auto p : xml::descendants(t, "w:p")) d.tbl.insert(p);
  return d;
}

TEST(Regions, ContentsPageSkippedAndCheckerAgrees) {
  testing::DocxBuilder b;
  b.styles(testing::style("TOC1", "toc 1"));
  b.body(para("目  录") + para("第一章 绪论\t1", "TOC1") + para("参考文献\t45", "TOC1") +
         para("参考文献......45") + para("第一章 绪论") + para("研究背景正文，内容足够长，足够长足够长。") +
         para("参考文献") + para("[1] 张三. 题目"));
  Doc d = make(b, "toc");
  Regions r = d.regions();
  ASSERT_TRUE(r.first_chap);
  EXPECT_EQ(*r.first_chap, 4u);
  ASSERT_TRUE(r.ref_start);
  EXPECT_EQ(*r.ref_start, 6u);
  auto recs = paragraphs(d.pkg.root(), &d.styles);
  EXPECT_EQ(find_ref_start(recs, nullptr, ParagraphHeadings(recs, DocFormat(), {})), r.ref_start);
}

TEST(Regions, FallbackAndCover) {
  testing::DocxBuilder b;
  b.body(para("某某大学硕士学位论文") + para("摘  要") +
         para("本文研究了一个很长的问题，这一段落的长度超过二十个字符。") + para("短"));
  Doc d = make(b, "fallback");
  Regions r = d.regions();
  ASSERT_TRUE(r.first_chap);
  EXPECT_EQ(*r.first_chap, 2u);
  EXPECT_EQ(cover_paras(d.paras, r.first_chap).size(), 3u);
  EXPECT_TRUE(cover_paras(d.paras, std::nullopt).empty());
}

// A cover title or a front-matter title in a heading style (outline level 0) is no chapter: the body
// starts after the last page only the front matter has.
TEST(Regions, OutlineLevelsBeforeTheFrontMatterEndAreNoChapters) {
  const std::string h1 = R"(<w:style w:type="paragraph" w:styleId="T"><w:name w:val="Title"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
  testing::DocxBuilder b;
  b.styles(h1);
  b.body(para("博士研究生学位论文", "T") + para("摘要", "T") + para("摘要正文，内容足够长，足够长足够长足够长。") +
         para("Abstract", "T") + para("目 录", "T") + para("图目录", "T") + para("表目录", "T") +
         para("研究背景", "T") + para("正文内容，足够长足够长足够长足够长。") + para("参考文献", "T") +
         para("[1] 张三. 题目"));
  Doc d = make(b, "front");
  const DocFormat fmt = load_doc_format(d.pkg.z);
  Regions r = d.regions();
  ASSERT_TRUE(r.first_chap);
  EXPECT_EQ(*r.first_chap, 7u);
  EXPECT_EQ(r.ref_start, std::optional<size_t>(9));
  // A declaration at the end (no reference list) does not hide the chapters before it.
  testing::DocxBuilder e;
  e.styles(h1);
  e.body(para("封面标题") + para("第一章 绪论", "T") + para("正文内容，足够长足够长足够长足够长。") +
         para("学位论文原创性声明", "T"));
  Doc de = make(e, "front_end");
  const DocFormat fe = load_doc_format(de.pkg.z);
  EXPECT_EQ(de.regions().first_chap, std::optional<size_t>(1));
  for (const char* t : {"摘 要", "ABSTRACT", "图目录", "插图清单", "独创性声明", "符号说明", "主要符号对照表",
                        "博士研究生学位论文", "硕 士 学 位 论 文", "本科毕业设计（论文）"})
    EXPECT_TRUE(is_front_only_title(t)) << t;
  for (const char* t : {"1.2 目录结构", "附录A 符号说明", "参考文献", "致谢", "第3章 系统清单的设计与实现过程说明",
                        "图2.2 更新整个目录"})
    EXPECT_FALSE(is_front_only_title(t)) << t;
}

// The cover's thesis title in a chapter's heading style stands before the front pages: the chapters
// are searched for after the last of them.
TEST(Regions, ACoverTitleInAChapterStyleIsNoChapter) {
  const std::string h1 = R"(<w:style w:type="paragraph" w:styleId="H"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
  testing::DocxBuilder b;
  b.styles(h1);
  b.body(para("基于深度学习的图像识别研究", "H") + para("摘要", "H") + para("摘要正文，内容足够长，足够长足够长足够长。") +
         para("研究背景与意义", "H") + para("正文内容，足够长足够长足够长足够长。"));
  Doc d = make(b, "cover_title");
  const DocFormat fmt = load_doc_format(d.pkg.z);
  EXPECT_EQ(d.regions().first_chap, std::optional<size_t>(3));
}

// A structural page's title in a chapter style opens a part of its own (a list ends there), but
// no first chapter: the acknowledgements a school sets before the chapters are front matter.
TEST(Regions, AStructuralTitleInAChapterStyleOpensNoFirstChapter) {
  const std::string h1 = R"(<w:style w:type="paragraph" w:styleId="H"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
  for (const char* title : {"致谢", "结论", "附录"}) {
    SCOPED_TRACE(title);
    Doc d = make(testing::DocxBuilder().styles(h1).body(
                     para("摘要", "H") + para("摘要正文，内容足够长，足够长足够长足够长。") + para(title, "H") +
                     para("感谢导师的悉心指导，内容足够长足够长。") + para("第一章 绪论", "H") +
                     para("正文内容，足够长足够长足够长足够长。")),
                 "structural_first");
    const Reading rd = read_thesis(d.thesis, general_view());
    EXPECT_TRUE(rd.headings().chapter_title(2));
    EXPECT_EQ(rd.regions().first_chap, std::optional<size_t>(4));
  }
}

TEST(Regions, ChapterCluster) {
  std::string body;
  for (int i = 0; i < 16; ++i) body += para(i == 10 ? "第一章 绪论" : i == 13 ? "第二章 方法" : "正文");
  testing::DocxBuilder b;
  b.body(body);
  Doc d = make(b, "cl3");
  auto c = chapter_cluster(d.thesis.paras, undeclared);
  EXPECT_EQ(c.chap_idx, (std::vector<size_t>{10, 13}));
  EXPECT_EQ(c.demote, (std::set<size_t>{10, 13}));

  std::string body2;
  for (int i = 0; i < 16; ++i) body2 += para(i == 10 ? "第一章 绪论" : i == 14 ? "第一节 背景" : "正文");
  testing::DocxBuilder b2;
  b2.body(body2);
  Doc d2 = make(b2, "cl4");
  EXPECT_TRUE(chapter_cluster(d2.thesis.paras, undeclared).demote.empty());
}

// A typed contents list is a run of titles; chapters hold prose, and a chapter's title may stand
// right above its first section's. The reading demotes the lines the rule does.
TEST(Regions, ChapterClusterIsATypedContentsList) {
  const std::string prose = "本章给出系统的总体设计，说明各模块之间的关系。";
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::set<size_t> demoted;
  };
  const Case cases[] = {
      {"typed list", {"目录", "第一章 绪论", "第二章 方法", "第三章 实验"}, {1, 2, 3}},
      {"typed list with its sections", {"第一章 绪论", "1.1 背景", "1.2 意义", "第二章 方法"}, {0, 3}},
      {"typed list of chapters and sections", {"第一章 绪论", "第一节 背景", "第二节 意义", "第二章 方法"}, {0, 1, 2, 3}},
      {"sections alone", {"第一节 背景", "第二节 意义"}, {0, 1}},
      {"a short chapter", {"第1章 绪论", prose, "第2章 系统设计", prose, "第3章 系统实现", prose}, {}},
      {"a chapter above its first section", {"第2章 系统设计", "第一节 总体结构", prose, "第二节 模块", prose}, {}},
      {"a short line between is no prose", {"第一章 绪论", "正文", "第二章 方法"}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    for (const std::string& t : c.texts) body += para(t);
    Doc d = make(testing::DocxBuilder().body(body), "cluster");
    EXPECT_EQ(chapter_cluster(d.thesis.paras, undeclared).demote, c.demoted);
    EXPECT_EQ(read_thesis(d.thesis, general_view()).demoted(), c.demoted);
  }
}

// What a typed contents list never holds breaks a run of 第X章 lines: a heading the document
// declares, a section break, a table's cell between lines outside tables.
TEST(Regions, ChapterClusterBreaksAtWhatNoTypedListHolds) {
  const std::string h1 = R"(<w:style w:type="paragraph" w:styleId="H"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
  struct Case {
    const char* name;
    std::string between;
    std::set<size_t> demoted;
  };
  const Case cases[] = {
      {"a short line", para("研究背景"), {0, 2}},
      {"a declared heading", para("研究背景", "H"), {}},
      {"a section break", R"(<w:p><w:pPr><w:sectPr/></w:pPr></w:p>)", {}},
      {"a table's cell", "<w:tbl><w:tr><w:tc>" + para("格") + "</w:tc></w:tr></w:tbl>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d = make(testing::DocxBuilder().styles(h1).body(para("第一章 绪论") + c.between + para("第二章 方法")),
                 "cluster_break");
    EXPECT_EQ(read_thesis(d.thesis, general_view()).demoted(), c.demoted);
  }
}

// A chapter that opens where the last list ends (a list typed once, under the first chapter) is
// the body's, up to the back matter's first title; a list ended by that title ends the body.
TEST(Regions, ChaptersAfterTheLastListAreTheBodys) {
  const std::string h1 = testing::style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)");
  const std::string prose = "这是一段正文，内容用于检查格式是否正确。";
  const std::string list = para("参考文献", "Heading1") + para("[1] 张三. 论文题名[J]. 期刊名, 2020, 1(2): 3-4.");
  struct Case {
    const char* name;
    std::string body;
    std::optional<size_t> end;  // body_end
    size_t last_body;           // the last paragraph in the body
  };
  const std::string ch1 = para("第1章 绪论", "Heading1") + para(prose);  // 0, 1
  const std::string ch2 = para("第2章 系统设计", "Heading1") + para(prose);
  const Case cases[] = {
      // 0 1 | list 2 3 | ch2 4 5 | 致谢 6 7
      {"then 致谢", ch1 + list + ch2 + para("致谢", "Heading1") + para("感谢导师。"), 6, 5},
      {"then an appendix", ch1 + list + ch2 + para("附录A 问卷", "Heading1") + para("问卷内容如下。"), 6, 5},
      {"to the end", ch1 + list + ch2 + para("第3章 系统实现", "Heading1") + para(prose), std::nullopt, 7},
      // A closing line of the first chapter under its list.
      {"after a closing line", ch1 + list + para("本章的实验结果表明方法有效，后续将继续改进。") + ch2 +
                                   para("致谢", "Heading1"), 7, 6},
      // The usual thesis: the list after the last chapter, the acknowledgements after it.
      {"list last", ch1 + ch2 + list + para("致谢", "Heading1") + para("感谢导师。"), 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d = make(testing::DocxBuilder().styles(h1).body(c.body), "after_list");
    const Reading rd = read_thesis(d.thesis, general_view());
    EXPECT_EQ(rd.body_end(), c.end);
    EXPECT_TRUE(rd.in_body(c.last_body));
    for (size_t i = 0; i < d.thesis.paras.size(); ++i) {
      const std::string& t = d.thesis.paras[i].text;
      if (text::starts_with(t, "第")) EXPECT_TRUE(rd.headings().chapter_title(i)) << t;
      if (t == "参考文献") EXPECT_EQ(rd.role(i), Role::reference_heading);
      if (t == "致谢" || text::starts_with(t, "附录")) EXPECT_EQ(rd.role(i), Role::back) << t;
    }
  }
}

// The back matter opens at its first title after the chapters, before the list as without one:
// 致谢, an appendix, the author's publications, a résumé, whichever comes first. A section of that
// name, an item of a list that names the thesis's parts and a declaration named in a sentence of
// the body open nothing.
TEST(Regions, TheBackMatterOpensAtItsFirstTitle) {
  const std::string h1 = testing::style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)") +
                         testing::style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)");
  const std::string prose = para("这是一段正文，内容用于检查格式是否正确。");
  const std::string chapters = para("第1章 绪论", "Heading1") + prose + para("第2章 方法", "Heading1") + prose;  // 0-3
  const std::string list = para("参考文献", "Heading1") + para("[1] 张三. 论文题名[J]. 期刊名, 2020, 1(2): 3-4.");
  const std::string numbered = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  struct Case {
    const char* name;
    std::string body;  // after the chapters
    std::optional<size_t> back;
  };
  const Case cases[] = {
      {"no list, 附录 first", para("附录", "Heading1") + prose + para("致谢", "Heading1") + prose, 4},
      {"no list, 附录A first", para("附录A 调查问卷") + prose + para("致谢") + prose, 4},
      {"no list, the publications first", para("攻读学位期间发表的论文") + prose + para("致谢") + prose, 4},
      {"no list, a résumé first", para("作者简介") + prose, 4},
      {"an appendix before the list", para("附录A 调查问卷", "Heading1") + prose + list + para("致谢") + prose, 4},
      {"the publications before the list", para("攻读学位期间发表的论文") + prose + list, 4},
      {"致谢 before the list", para("致谢") + prose + list, 4},
      {"the list first", list + para("附录", "Heading1") + prose, std::nullopt},
      {"a section of that name", para("2.3 致谢对象", "Heading2") + prose + list, std::nullopt},
      {"an item of a list naming the parts",
       para("论文的组成部分如下：") + para("附录", "", numbered) + para("致谢", "", numbered) + prose + list, std::nullopt},
      {"a declaration named in a sentence", para("封面—实名评审专家名单—版权声明—原创性声明—封底") + list, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d = make(testing::DocxBuilder()
                     .styles(h1)
                     .numbering(R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/>)"
                                R"(<w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)")
                     .body(chapters + c.body),
                 "back_start");
    const Reading rd = read_thesis(d.thesis, general_view());
    EXPECT_EQ(rd.regions().back_start, c.back);
    if (c.back) EXPECT_FALSE(rd.in_body(*c.back + 1)) << "the page's text is the body's";
  }
}

// The fixer's regions take the same start: the body sentence under chapter 1 does not end the body.
TEST(Regions, BodySentenceIsNotTheReferenceHeading) {
  testing::DocxBuilder b;
  b.body(para("第1章 绪论") + para("参考文献的著录格式应符合国家标准的规定。") + para("第2章 方法") +
         para("方法正文，内容足够长足够长足够长。") + para("参考文献") + para("[1] 张三. 题目[J]. 刊, 2020."));
  Doc d = make(b, "body-sentence");
  Regions r = d.regions();
  EXPECT_EQ(r.first_chap, 0u);
  EXPECT_EQ(r.ref_start, 4u);
}

}  // namespace
}  // namespace dorvane::docxutils
