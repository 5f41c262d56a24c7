#include "core/headings_fix/object_passes.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/package.hpp"
#include "core/headings_fix/pass_fixture.hpp"
#include "core/headings_fix/passes.hpp"
#include "support/corpus.hpp"
#include "support/fragment.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::DocxBuilder;
using testing::para;
using testutil::J;

// The pass inputs over a fixture as the driver makes them; its reading's first chapter and
// reference heading are those the test names.
using Ctx = PassFixture;

std::unique_ptr<Ctx> make_ctx(const DocxBuilder& b, const std::string& name, const char* profile,
                              std::optional<size_t> first_chap, std::optional<size_t> ref_start,
                              bool modify = true) {
  const auto path = b.write(testing::scratch_dir("objpass") / (name + ".docx"));
  FixContext fx;
  fx.modify = modify;
  auto x = std::make_unique<Ctx>(path, J(profile), fx);
  EXPECT_EQ(x->in.rd.regions().first_chap, first_chap) << "the fixture's first chapter";
  EXPECT_EQ(x->in.rd.regions().ref_start, ref_start) << "the fixture's reference heading";
  return x;
}

std::vector<std::string> kinds(const std::vector<Change>& cs) {
  std::vector<std::string> out;
  for (const Change& c : cs) out.push_back(c.kind);
  return out;
}

const char* kTable = R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)";
const char* kPicture = R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="10" cy="10"/></wp:inline></w:drawing></w:r></w:p>)";

TEST(KeywordsLine, Cases) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"关键词：", false},          {"关键词:图像", true},           {"Keywords：image", true},
               {"关键词：图像；识别", true}, {" Key words: image", true},     {"KEYWORDS:deep", true},
               {"【Keywords】: Redis; cache", true}, {"【关键词】", false},       {"", false}};
  for (const Case& c : cases) EXPECT_EQ(_is_keywords_line(c.text), c.want) << c.text;
}

TEST(CaptionPass, CaptionsAndNotesGetTheirLevelsFormat) {
  DocxBuilder b;
  b.body(para("第1章 绪论")).body(para("表1-1 样本描述")).body(kTable).body(para("资料来源：调查数据"));
  b.body(kPicture).body(para("图1-1 系统结构")).body(para("参考文献"));
  b.body(para("图1-2 正文之后的图题")).body(kPicture);
  const char* prof = R"({"levels":{"table":{"zh_font":"黑体","sz":21,"align":"center"},
      "table_note":{"zh_font":"宋体","sz":18},"figure":{"zh_font":"楷体","sz":21,"align":"center"}}})";
  for (bool modify : {true, false}) {
    auto x = make_ctx(b, "cap", prof, 0, 6, modify);
    const std::string before = xml::serialize_node(x->in.rd.root());
    run_caption_pass(x->in, x->out);
    EXPECT_EQ(kinds(x->out.changes), (std::vector<std::string>{"table_caption", "table_note", "figure_caption"}));
    EXPECT_EQ(x->out.changes[0].text, "表1-1 样本描述");
    EXPECT_EQ(x->out.changes[0].new_, x->out.changes[0].new_name);
    EXPECT_DOUBLE_EQ(x->out.changes[2].conf, 0.9);
    if (!modify) {
      EXPECT_EQ(xml::serialize_node(x->in.rd.root()), before);
      continue;
    }
    pugi::xml_node cap = x->out.changes[0]._para;
    EXPECT_EQ(xml::attr(xml::first_descendant(cap, "w:rFonts"), "w:eastAsia"), "黑体");
    EXPECT_EQ(xml::attr(xml::first_descendant(cap, "w:jc"), "w:val"), "center");
    // a second pass over the formatted paragraphs finds nothing
    x->out.changes.clear();
    run_caption_pass(x->in, x->out);
    EXPECT_TRUE(x->out.changes.empty());
  }
  auto none = make_ctx(b, "cap0", "{}", 0, 6);
  run_caption_pass(none->in, none->out);
  EXPECT_TRUE(none->out.changes.empty());
}

TEST(CaptionPass, FigureCaptionLengthLimit) {
  std::string t60 = "图1-1 ";
  while (text::length(t60) < 60) t60 += "图";
  const std::string t61 = t60 + "长";
  DocxBuilder b;
  b.body(para("第1章 绪论")).body(kPicture).body(para(t60)).body(kPicture).body(para(t61));
  auto x = make_ctx(b, "len", R"({"levels":{"figure":{"zh_font":"楷体"}}})", 0, std::nullopt);
  run_caption_pass(x->in, x->out);
  ASSERT_EQ(x->out.changes.size(), 1u);
  EXPECT_EQ(x->out.changes[0]._para, x->in.rd.nodes()[2]);
}

TEST(ReferencePass, TieredHangingIndentsAndLeftovers) {
  DocxBuilder b;
  b.body(para("第1章 绪论")).body(para("参考文献"));
  b.body(para("[1] 张三. 论文题目"));
  b.body(para("[12] 李四. 论文题目"));
  // Contains an end keyword, no heading style: the list goes on past it, and it is no entry's rest.
  b.body(para("本人声明所引文献均已列出"));
  b.body(para("[13] 王五. 书名", "", R"(<w:ind w:left="100" w:hanging="100"/>)"));
  b.body(para("致谢"));
  b.body(para("感谢导师", "", R"(<w:ind w:left="420" w:hanging="420"/>)"));
  b.body(para("另一段", "", R"(<w:ind w:firstLine="420"/>)"));
  // Past the list, hanging indents that are no entry's leftover: a list item's, an entry of the
  // author's publications, one of a width no entry gets.
  b.body(para("列表项", "", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="3"/></w:numPr><w:ind w:left="420" w:hanging="420"/>)"));
  b.body(para("[1] 本人. 发表的论文[J]. 期刊, 2020.", "", R"(<w:ind w:left="420" w:hanging="420"/>)"));
  b.body(para("作者的悬挂段", "", R"(<w:ind w:left="200" w:hanging="200"/>)"));
  const char* prof = R"({"levels":{"reference":{"zh_font":"宋体","sz":21,
      "hanging_tiers":[{"digits":1,"cm":0.6},{"digits":2,"cm":0.74}]}}})";
  for (bool modify : {true, false}) {
    auto x = make_ctx(b, "ref", prof, 0, 1, modify);
    run_reference_pass(x->in, x->out);
    run_leftover_indent_pass(x->in, x->out);
    // the heading is formatted as an entry when the profile has no heading requirement
    EXPECT_EQ(kinds(x->out.changes), (std::vector<std::string>(5, "reference")));
    std::vector<double> confs;
    for (const Change& c : x->out.changes) confs.push_back(c.conf);
    EXPECT_EQ(confs, (std::vector<double>{0.95, 0.95, 0.95, 0.95, 0.9}));
    EXPECT_EQ(x->out.changes[4].text, "感谢导师");
    EXPECT_EQ(x->out.changes[4].old, "悬挂缩进（v1.3.4遗留）");
    EXPECT_EQ(x->out.changes[4].new_, "已清除悬挂缩进");
    pugi::xml_node thanks = x->in.rd.nodes()[7];
    if (!modify) {
      EXPECT_TRUE(xml::first_descendant(thanks, "w:ind"));
      EXPECT_EQ(xml::attr(xml::first_descendant(x->in.rd.nodes()[2], "w:ind"), "w:hanging"), std::nullopt);
      continue;
    }
    auto hanging = [&](size_t i) { return xml::attr(xml::first_descendant(x->in.rd.nodes()[i], "w:ind"), "w:hanging"); };
    EXPECT_EQ(hanging(2), "340");  // 0.6 cm
    EXPECT_EQ(hanging(3), "420");  // 0.74 cm
    EXPECT_EQ(hanging(5), "420");  // after the 声明 line: still this run's own tier, not a leftover
    EXPECT_FALSE(xml::first_descendant(thanks, "w:ind"));
    for (size_t i : {8, 9, 10, 11}) EXPECT_TRUE(xml::first_descendant(x->in.rd.nodes()[i], "w:ind")) << i;
    // a second run changes nothing
    x->out.changes.clear();
    run_reference_pass(x->in, x->out);
    run_leftover_indent_pass(x->in, x->out);
    EXPECT_TRUE(x->out.changes.empty());
  }
}

// A template's notes among its entries are no entries, and the declaration after the list ends it
// (though no heading style marks its title).
TEST(ReferencePass, NotesAreNoEntriesAndADeclarationEndsTheList) {
  DocxBuilder b;
  b.body(para("第1章 绪论")).body(para("参考文献"));
  b.body(para("（10 ~ 20篇）"));
  b.body(para("[1] 张三. 论文题目[J]. 期刊, 2020."));
  b.body(para("｛注意：参考文献与注释的区别：参考文献是作者写作论著时所参考的文献书目。"));
  b.body(para("参考文献著录项目："));
  b.body(para("以纸张为载体的传统文献在引作参考文献时不必注明其载体类型。｝"));
  b.body(para("[2] 李四. 书名[M]. 北京: 出版社, 2019."));
  b.body(para("声    明"));
  b.body(para("本人声明所呈交的学位论文是本人在导师指导下进行的研究工作。"));
  auto x = make_ctx(b, "refnotes", R"({"levels":{"reference":{"zh_font":"宋体","sz":21,"hanging_chars":2}}})", 0, 1);
  run_reference_pass(x->in, x->out);
  std::vector<std::string> texts;
  for (const Change& c : x->out.changes) texts.push_back(c.text.substr(0, 3));
  EXPECT_EQ(texts, (std::vector<std::string>{"参", "[1]", "[2]"}));  // the heading as an entry: no heading requirement
}

TEST(ReferencePass, ListsAfterTheReferencesKeepTheirHangingIndents) {
  DocxBuilder b;
  b.body(para("第1章 绪论")).body(para("参考文献")).body(para("[1] 张三. 论文题目")).body(para("致谢"));
  const std::string hang = R"(<w:ind w:left="766" w:hanging="284"/>)";
  b.body(para("按照学校要求提交学位论文的印刷本；", "", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="3"/></w:numPr>)" + hang));
  b.body(para("[2] XXX. 人脸识别理论研究进展[J]. 2000.", "", hang));
  b.body(para("", "", hang));
  b.body(para("学位论文知识产权权属声明", "", R"(<w:ind w:left="-9" w:hanging="6"/>)"));
  b.body(para("感谢导师", "", hang));
  // The entries hang by 0.5 cm (284 twips): the width every paragraph below carries.
  auto x = make_ctx(b, "leftlists", R"({"levels":{"reference":{"zh_font":"宋体","hanging_tiers":[{"digits":1,"cm":0.5}]}}})", 0, 1);
  run_leftover_indent_pass(x->in, x->out);
  ASSERT_EQ(x->out.changes.size(), 1u);
  EXPECT_EQ(x->out.changes[0].text, "感谢导师");
  for (size_t i : {4, 5, 6, 7}) EXPECT_TRUE(xml::first_descendant(x->in.rd.nodes()[i], "w:ind")) << i;
}

// A list typed only under the first chapter ends that chapter: the chapters after it are the
// body's, and their paragraphs are no leftovers of the list, whatever indent they carry.
TEST(ReferencePass, ChaptersAfterTheListKeepTheirIndents) {
  DocxBuilder b;
  const std::string hang = R"(<w:ind w:left="284" w:hanging="284"/>)";
  b.body(para("第1章 绪论")).body(para("研究背景的正文。")).body(para("参考文献")).body(para("[1] 张三. 论文题目[J]. 期刊, 2020."));
  b.body(para("第2章 方法")).body(para("本章的正文以悬挂缩进排出。", "", hang));
  b.body(para("致谢")).body(para("感谢导师", "", hang));
  auto x = make_ctx(b, "chapafter", R"({"levels":{"reference":{"zh_font":"宋体","hanging_tiers":[{"digits":1,"cm":0.5}]}}})", 0, 2);
  ASSERT_TRUE(x->in.rd.in_body(5)) << "the second chapter's prose";
  run_leftover_indent_pass(x->in, x->out);
  ASSERT_EQ(x->out.changes.size(), 1u);
  EXPECT_EQ(x->out.changes[0].text, "感谢导师");
  EXPECT_TRUE(xml::first_descendant(x->in.rd.nodes()[5], "w:ind"));
}

// A list Word numbers carries its number in no text: entry 10 is still of the two-digit tier. An
// entry whose indent already meets its tier (written with w:start) keeps it and gets no record.
TEST(ReferencePass, WordNumberedEntriesTakeTheTierOfTheNumberShown) {
  DocxBuilder b;
  b.body(para("第1章 绪论")).body(para("参考文献"));
  const std::string num = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="3"/></w:numPr>)";
  for (int i = 1; i <= 11; ++i)
    b.body(para("作者" + std::to_string(i) + ". 论文题目[J]. 期刊, 2020.", "",
                num + (i == 10 ? R"(<w:ind w:start="420" w:hanging="420"/>)" : "")));
  b.numbering(R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
              R"(<w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum><w:num w:numId="3"><w:abstractNumId w:val="0"/></w:num>)");
  const char* prof = R"({"levels":{"reference":{"hanging_tiers":[{"digits":1,"cm":0.6},{"digits":2,"cm":0.74}]}}})";
  auto x = make_ctx(b, "refnum", prof, 0, 1);
  run_reference_pass(x->in, x->out);
  auto ind = [&](size_t i) { return xml::first_descendant(x->in.rd.nodes()[i], "w:ind"); };
  EXPECT_EQ(xml::attr(ind(10), "w:hanging"), "340");  // entry 9: 0.6 cm
  EXPECT_EQ(xml::attr(ind(11), "w:start"), "420");    // entry 10: kept as it was
  EXPECT_EQ(xml::attr(ind(12), "w:hanging"), "420");  // entry 11: 0.74 cm
  EXPECT_EQ(xml::attr(ind(12), "w:left"), "420");
  for (const Change& c : x->out.changes) EXPECT_NE(c._para, x->in.rd.nodes()[11]) << c.text;
  EXPECT_EQ(x->out.changes.size(), 11u);  // the heading and ten entries
}

TEST(MarginPass, TwipsRecordsAndUnreadableSides) {
  DocxBuilder b;
  b.body(para("正文")).sect_pr(R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="x" w:bottom="1440" w:left="1800"/></w:sectPr>)");
  const char* prof = R"({"spec":{"page":{"top_cm":2.5,"bottom_cm":"abc","left_cm":3,"right_cm":2}}})";
  auto x = make_ctx(b, "mar", prof, std::nullopt, std::nullopt);
  run_margin_pass(x->in, x->out);
  const std::vector<Change>& recs = x->out.changes;
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].kind, "margin");
  EXPECT_EQ(recs[0].text, "上边距");
  EXPECT_EQ(recs[0].old, "2.54 厘米");
  EXPECT_EQ(recs[0].new_, "2.5 厘米");
  EXPECT_FALSE(recs[0]._para);
  EXPECT_DOUBLE_EQ(recs[0].conf, 1.0);
  EXPECT_EQ(recs[1].text, "左边距");
  pugi::xml_node mar = xml::first_descendant(x->in.rd.root(), "w:pgMar");
  EXPECT_EQ(xml::attr(mar, "w:top"), "1417");
  EXPECT_EQ(xml::attr(mar, "w:left"), "1701");
  EXPECT_EQ(xml::attr(mar, "w:right"), "x");
  EXPECT_EQ(xml::attr(mar, "w:bottom"), "1440");
  EXPECT_NE(x->err.str().find("[页边距处理跳过] 下边距"), std::string::npos);
  EXPECT_NE(x->err.str().find("[页边距处理跳过] 右边距"), std::string::npos);

  // a created w:pgMar goes right after w:pgSz; annotate-only mode changes nothing
  DocxBuilder c;
  c.body(para("正文")).sect_pr(R"(<w:sectPr><w:pgSz w:w="11906"/><w:cols w:space="425"/></w:sectPr>)");
  auto y = make_ctx(c, "mar2", prof, std::nullopt, std::nullopt);
  run_margin_pass(y->in, y->out);
  ASSERT_EQ(y->out.changes.size(), 3u);
  EXPECT_EQ(xml::serialize_node(xml::first_descendant(y->in.rd.root(), "w:sectPr")),
            R"(<w:sectPr><w:pgSz w:w="11906"/><w:pgMar w:top="1417" w:left="1701" w:right="1134"/><w:cols w:space="425"/></w:sectPr>)");
  auto z = make_ctx(b, "mar3", prof, std::nullopt, std::nullopt, false);
  const std::string before = xml::serialize_node(z->in.rd.root());
  run_margin_pass(z->in, z->out);
  EXPECT_TRUE(z->out.changes.empty());
  EXPECT_EQ(xml::serialize_node(z->in.rd.root()), before);
}

TEST(StructuralPass, TitlesBodiesAndNotes) {
  DocxBuilder b;
  b.body(para("摘要")).body(para("本文研究了图像识别方法。")).body(para("关键词：图像；识别"));
  b.body(para("第1章 绪论")).body(para("正文")).body(para("参考文献")).body(para("[1] 文献"));
  b.body(para("附录A 程序")).body(para("附录正文"));
  const char* prof = R"({"levels":{"abstract":{"zh_font":"宋体","sz":24},"abstract_title":{"zh_font":"黑体","align":"center"},
      "appendix":{"zh_font":"宋体"}}})";
  for (bool comments : {true, false}) {
    auto x = make_ctx(b, "st", prof, 3, 5);
    x->in.fx.add_comments = comments;
    run_structural_pass(x->in, x->out);
    std::vector<std::string> want = {"structural_title", "structural", "appendix_note"};
    if (comments) want.insert(want.begin(), "keywords_note");
    EXPECT_EQ(kinds(x->out.changes), want);
    EXPECT_EQ(x->out.changes.back()._para, x->in.rd.nodes()[7]);
    EXPECT_EQ(x->out.changes.back().old, "");
    EXPECT_FALSE(xml::first_descendant(x->in.rd.nodes()[8], "w:rFonts"));  // appendix body left alone
    EXPECT_FALSE(xml::first_descendant(x->in.rd.nodes()[2], "w:rFonts"));  // keywords line only noted
  }
}

// A contents line keeps the contents page's look, whatever its words: a keywords line there is not
// given the keywords' fonts, while the abstract's own keywords line is.
TEST(StructuralPass, AContentsLineIsNoKeywordsLine) {
  DocxBuilder b;
  b.body(para("摘要")).body(para("本文研究了图像识别方法。")).body(para("关键词：图像；识别"));
  b.body(para("关键词：图像；识别", "TOC1")).body(para("第1章 绪论")).body(para("正文"));
  const char* prof = R"({"levels":{"keywords":{"zh_font":"黑体"}}})";
  auto x = make_ctx(b, "kwtoc", prof, 4, std::nullopt);
  x->in.fx.add_comments = false;
  run_structural_pass(x->in, x->out);
  ASSERT_EQ(kinds(x->out.changes), std::vector<std::string>{"keywords"});
  EXPECT_EQ(x->out.changes[0]._para, x->in.rd.nodes()[2]);
  EXPECT_FALSE(xml::first_descendant(x->in.rd.nodes()[3], "w:rFonts"));
}

// The English abstract's text ends where the contents page begins, typed by hand or not.
TEST(StructuralPass, SectionTextEndsAtTheContents) {
  DocxBuilder b;
  b.body(para("Abstract")).body(para("This thesis studies migration.")).body(para("目录"));
  b.body(para("摘要------------------------1")).body(para("Abstract----------------1")).body(para("1 绪论………………1"));
  b.body(para("第1章 绪论")).body(para("正文"));
  const char* prof = R"({"levels":{"en_abstract":{"en_font":"Times New Roman","sz":24,"indent_chars":2}}})";
  auto x = make_ctx(b, "st_toc", prof, 6, std::nullopt);
  run_structural_pass(x->in, x->out);
  ASSERT_EQ(kinds(x->out.changes), std::vector<std::string>{"structural"});
  EXPECT_EQ(x->out.changes[0]._para, x->in.rd.nodes()[1]);
  for (size_t i = 2; i < 6; ++i) EXPECT_FALSE(xml::child(x->in.rd.nodes()[i], "w:pPr")) << i;
}

// A Word-numbered item on a structural page keeps its list's indent and look.
TEST(StructuralPass, ListItemsKeepTheirList) {
  DocxBuilder b;
  b.body(para("摘要")).body(para("本文研究了图像识别方法。"));
  b.body(para("一是提出了新方法；", "", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="7"/></w:numPr><w:ind w:left="420" w:hanging="420"/>)"));
  b.body(para("第1章 绪论")).body(para("正文"));
  auto x = make_ctx(b, "stlist", R"({"levels":{"abstract":{"zh_font":"宋体","sz":24,"indent_type":"first","indent_chars":2}}})", 3,
                    std::nullopt);
  const std::string item = xml::serialize_node(x->in.rd.nodes()[2]);
  run_structural_pass(x->in, x->out);
  ASSERT_EQ(x->out.changes.size(), 1u);
  EXPECT_EQ(x->out.changes[0]._para, x->in.rd.nodes()[1]);
  EXPECT_EQ(xml::serialize_node(x->in.rd.nodes()[2]), item);
}

// The centred title block under an abstract's title (major, author line) keeps its own look, and
// the abstract's text ends at the next front-matter title (目录), not at the first chapter.
TEST(StructuralPass, TitleBlockAndTheContentsTitleAreNoAbstractText) {
  const std::string centred = R"(<w:jc w:val="center"/>)", big = R"(<w:sz w:val="28"/>)";
  DocxBuilder b;
  b.body(para("摘  要")).body(para("软件工程", "", centred, big)).body(para("学生 张三   指导老师 李四", "", centred, big));
  b.body(para("本文研究了图像识别方法，内容足够长。", "", "", big)).body(para("目    录", "", centred, big));
  b.body(para("第1章 绪论")).body(para("正文"));
  const char* prof = R"({"levels":{"abstract":{"zh_font":"楷体","sz":21}}})";
  auto x = make_ctx(b, "st_block", prof, 5, std::nullopt);
  run_structural_pass(x->in, x->out);
  ASSERT_EQ(kinds(x->out.changes), (std::vector<std::string>{"structural"}));
  EXPECT_EQ(x->out.changes[0]._para, x->in.rd.nodes()[3]);
}

TEST(StructuralPass, AcknowledgementsEndAtTheNextPartsTitle) {
  // The résumé, the publication list and the declarations after the acknowledgements keep their
  // own look: the acknowledgement format stops at their titles.
  for (const char* next : {"个人简历、攻读硕士学位期间科研成果及科研项目", "作者简介", "北京大学学位论文原创性声明和使用授权说明",
                           "学位论文知识产权权属声明"}) {
    DocxBuilder b;
    b.body(para("第1章 绪论")).body(para("正文")).body(para("参考文献")).body(para("[1] 文献"));
    b.body(para("致谢")).body(para("感谢导师。")).body(para(next)).body(para("1995年2月出生；本人郑重声明。"));
    auto x = make_ctx(b, "ack", R"({"levels":{"ack":{"zh_font":"宋体","indent_type":"first","indent_chars":2}}})", 0, 2);
    run_structural_pass(x->in, x->out);
    ASSERT_EQ(x->out.changes.size(), 1u) << next;
    EXPECT_EQ(x->out.changes[0]._para, x->in.rd.nodes()[5]) << next;
  }
}

}  // namespace
}  // namespace dorvane::headings_fix
