#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/punct.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/checks.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/reading.hpp"
#include "support/records.hpp"

namespace dorvane::format_checker {
namespace {

docxutils::Paragraph rec(std::string text, bool in_toc = false) {
  docxutils::Paragraph p;
  p.text = std::move(text);
  p.in_toc = in_toc;
  return p;
}

std::vector<docxutils::Paragraph> recs(const std::vector<std::string>& texts) {
  std::vector<docxutils::Paragraph> out;
  for (const auto& t : texts) out.push_back(rec(t));
  return out;
}

docxutils::PageMargins margins(std::initializer_list<std::pair<const char*, const char*>> kv) {
  Json o = Json::object();
  for (auto [k, v] : kv) o[k] = v;
  return testing::page_margins(o);
}

TEST(CheckMargins, Cases) {
  const std::string tb_3_25 = "页边距上下不对称（上 3.0cm / 下 2.5cm），多数学校要求上下一致（常见 2.5–3cm）。";
  struct Case {
    docxutils::PageMargins m;
    std::vector<Issue> want;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {margins({{"top", "1701"}, {"bottom", "1417"}}), {{"中", tb_3_25}}},
      {margins({{"top", "1440"}, {"bottom", "1134"}}),
       {{"中", "页边距上下不对称（上 2.54cm / 下 2.0cm），多数学校要求上下一致（常见 2.5–3cm）。"}}},
      {margins({{"top", "1440"}, {"bottom", "1418"}}), {}},
      {margins({{"top", "1440"}}), {}},
      {margins({{"left", "1440.5"}, {"right", "3000"}}), {}},
      {margins({{"top", "1701"}, {"bottom", "1417"}, {"left", "1800"}, {"right", "1134"}}),
       {{"中", tb_3_25}, {"中", "页边距左右不对称（左 3.17cm / 右 2.0cm），通常要求左右一致。"}}},
      {margins({{"top", " 1701 "}, {"bottom", "abc"}, {"left", "1800"}, {"right", "1800"}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(check_margins(c.m), c.want) << c.m.to_json().dump();
}

std::string manual_msg(long long n, const std::string& examples) {
  return "中文文字旁另有 " + std::to_string(n) +
         " 处半角标点，一键修正不会改动（不在正文段落中，或不紧跟汉字，或为句点），需手动改为全角 ，。；：！？（）。示例：" +
         examples;
}

std::string fix_msg(long long n, const std::string& examples) {
  return "中文正文检测到 " + std::to_string(n) + " 处半角标点（一键修正将改为全角 ，；：？！（））。示例：" + examples;
}

TEST(CheckPunct, WhichMarksCount) {
  struct Case {
    std::string text;
    long long marks;
  };
  const std::vector<Case> cases = {
      {"中文,English", 1}, {"你好，(1)", 0},  {"中文 ABC, DEF 文字", 0}, {"是(", 1},
      {"(是", 1},          {"中文，全角。", 0}, {"1.5 节", 0},            {"研究.", 1},
      {"English only, no Chinese.", 0},     {"\u3400,", 1},          {"\u33ff,", 0},
      {"中文字,再来,又来,完", 3}, {"1.对象编号：区分", 0},     {"(1)研究内容", 0},
      {"a) 分图", 0},            {"采用(BERT)模型", 0},       {"模型(BERT", 1},
      {"见图1.研究", 0},         {"中文(注释)后", 2},
  };
  for (const auto& c : cases) {
    const std::vector<Issue> got = check_punct(testing::ReadRecords(recs({c.text})));
    if (c.marks == 0) {
      EXPECT_TRUE(got.empty()) << c.text;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.text;
      // Without the fix's paragraphs nothing is promised: every mark is the student's.
      EXPECT_TRUE(got[0].manual) << c.text;
      EXPECT_TRUE(text::starts_with(got[0].msg, "中文文字旁另有 " + std::to_string(c.marks) + " 处")) << got[0].msg;
    }
  }
}

TEST(CheckPunct, OneExamplePerParagraphFiveInAll) {
  EXPECT_EQ(check_punct(testing::ReadRecords(recs({"一二三四五六七八九十,一二三四五六七八九"}))),
            (std::vector<Issue>{{"中", manual_msg(1, "三四五六七八九十,一二三四五六七"), true}}));
  EXPECT_EQ(check_punct(testing::ReadRecords(recs({"换行\n前,后"}))), (std::vector<Issue>{{"中", manual_msg(1, "换行 前,后"), true}}));
  std::vector<std::string> six;
  for (int i = 0; i < 6; ++i) six.push_back("第" + std::to_string(i) + "段,文字");
  EXPECT_EQ(check_punct(testing::ReadRecords(recs(six))),
            (std::vector<Issue>{{"中", manual_msg(6, "第0段,文字 │ 第1段,文字 │ 第2段,文字 │ 第3段,文字 │ 第4段,文字"), true}}));
}

TEST(CheckPunct, SkipsContentsAndReferenceSection) {
  auto ps = recs({"目录里,的", "正文,一", "参考文献", "[1] 作者,题名"});
  ps[0].in_toc = true;
  EXPECT_EQ(check_punct(testing::ReadRecords(ps)), (std::vector<Issue>{{"中", manual_msg(1, "正文,一"), true}}));
  // No reference start: everything but the TOC is examined, and a line that reads as an entry
  // keeps its marks all the same.
  ps[2].text = "结论";
  EXPECT_EQ(check_punct(testing::ReadRecords(ps)), (std::vector<Issue>{{"中", manual_msg(1, "正文,一"), true}}));
  ps.push_back(recs({"作者甲. 题名[J]. 某学报, 2010, 3(2): 1-9."})[0]);
  ps.push_back(recs({"结论里,逗号"})[0]);
  EXPECT_EQ(check_punct(testing::ReadRecords(ps)), (std::vector<Issue>{{"中", manual_msg(2, "正文,一 │ 结论里,逗号"), true}}));
}

// The auto-fixable count is what the normaliser changes in the fix's paragraphs, mark by mark;
// what it leaves there (a mark before Chinese, a period, a mark split off by a run) and every
// mark outside them is a manual item.
TEST(CheckPunct, PromisesWhatTheNormaliserChanges) {
  xml::Document doc = xml::parse(
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
      R"(<w:p><w:r><w:t>中文,后面;还有(括号里)结束.</w:t></w:r></w:p>)"
      R"(<w:p><w:r><w:t>前一段</w:t></w:r><w:r><w:t>,跨了运行 Latin,文字</w:t></w:r></w:p>)"
      R"(<w:p><w:r><w:t>摘要里,不修</w:t></w:r></w:p>)"
      R"(</w:body></w:document>)",
      "document.xml");
  std::vector<docxutils::Paragraph> ps = docxutils::paragraphs(doc.root());
  ASSERT_EQ(ps.size(), 3u);
  docxutils::NodeSet fixable = {ps[0].elem, ps[1].elem};
  const std::vector<Issue> got = check_punct(testing::ReadRecords(ps), &fixable);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Issue{"中", fix_msg(4, "中文,后面;还有(括"), false}));
  EXPECT_EQ(got[1], (Issue{"中", manual_msg(4, "有（括号里）结束. │ 前一段,跨了运行 La │ 摘要里,不修"), true}));

  // After the normaliser has run on the fix's paragraphs nothing auto-fixable is left.
  for (pugi::xml_node p : fixable) docxutils::replace_punct_in_paragraph(p);
  const std::vector<Issue> again = check_punct(testing::ReadRecords(ps), &fixable);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].manual);
}

TEST(CheckReferences, Cases) {
  auto run = [](std::vector<std::string> entries) {
    entries.insert(entries.begin(), {"正文", "参考文献"});
    return check_references(testing::ReadRecords(recs(entries)));
  };
  EXPECT_TRUE(check_references(testing::ReadRecords(recs({"正文", "[1] 无参考文献标题 2020"}))).empty());
  EXPECT_TRUE(run({"[2] a 2020", "[3] b 2019"}).empty());
  EXPECT_EQ(run({"[1] a 2020", "[2] b 2020", "[4] c 2020", "[5] d 2020"}),
            (std::vector<Issue>{{"中", "参考文献编号不连续，缺 [n]：[3]"}}));
  EXPECT_EQ(run({"[1] a 2020", "[2] b", "说明文字没有编号也没有年份", "[3] c 1999", "", "  "}),
            (std::vector<Issue>{{"低", "有 1/3 条参考文献未检测到出版年（GB/T 7714 通常需含年份）"}}));
  // The year on an entry's broken-off rest is the entry's.
  EXPECT_EQ(run({"[1] 张三. 论文题目一[J]. 某学报,", "2020, 12(3): 45-50.", "[2] b"}),
            (std::vector<Issue>{{"低", "有 1/2 条参考文献未检测到出版年（GB/T 7714 通常需含年份）"}}));
  // The year of publication follows the type mark, as the rewrite reads it: one in a title or an
  // address is none.
  EXPECT_EQ(run({"[1] 安徽省统计局. 安徽统计年鉴(1999-2013)[M]. 北京: 中国统计出版社.",
                 "[2] 某机构. 某网页[EB/OL]. https://www.example.com/2019/a.html.", "[3] 丙. 2019年报告[R]. 北京: 出版社, 2020."}),
            (std::vector<Issue>{{"低", "有 2/3 条参考文献未检测到出版年（GB/T 7714 通常需含年份）"}}));
  // A chapter line ends the list.
  EXPECT_TRUE(run({"[1] a 2020", "[2] b 2020", "第5章 附录", "[9] x"}).empty());
  // Twelve missing: the first ten are listed.
  EXPECT_EQ(run({"[1] a 2020", "[14] b 2020"}),
            (std::vector<Issue>{{"中", "参考文献编号不连续，缺 [n]：[2, 3, 4, 5, 6, 7, 8, 9, 10, 11]"}}));
  // A stray bracketed year far above the list: bounded work, same first ten.
  EXPECT_EQ(run({"[1] a 2020", "[3] b 2020", "[2019] c 2020"}),
            (std::vector<Issue>{{"中", "参考文献编号不连续，缺 [n]：[2, 4, 5, 6, 7, 8, 9, 10, 11, 12]"}}));
  // Full-width digits read by value.
  EXPECT_EQ(run({"[１] a 2020", "[3] b 2020"}), (std::vector<Issue>{{"中", "参考文献编号不连续，缺 [n]：[2]"}}));
}

// A list Word numbers (lvlText 「[%1]」) is judged on the labels it shows, as a typed one is: its
// entries without a year counted, and its numbers seen beside typed ones.
TEST(CheckReferences, AWordNumberedListIsJudgedAsATypedOne) {
  using testing::para;
  const char* const numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
  const char* const styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="Ref"><w:name w:val="Ref"/><w:basedOn w:val="Normal"/>)"
      R"(<w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>)";
  const std::string own = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  const std::vector<std::string> entries = {"张三. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.", "交通强国建设纲要",
                                            "李四. 书名二[M]. 北京: 科学出版社, 2015.", "UE", "SUE"};
  const Issue no_year{"低", "有 3/5 条参考文献未检测到出版年（GB/T 7714 通常需含年份）"};
  enum class Shape { typed, own_numbering, style_numbering };
  for (Shape shape : {Shape::typed, Shape::own_numbering, Shape::style_numbering}) {
    SCOPED_TRACE(static_cast<int>(shape));
    std::string body = para("第1章 绪论") + para("本文研究网络流量的分类方法。") + para("参考文献");
    for (size_t k = 0; k < entries.size(); ++k)
      body += shape == Shape::typed           ? para("[" + std::to_string(k + 1) + "] " + entries[k])
              : shape == Shape::own_numbering ? para(entries[k], "", own)
                                              : para(entries[k], "Ref");
    body += para("致谢") + para("感谢导师。");
    const testing::ReadThesis rd(testing::DocxBuilder().styles(styles).numbering(numbering).body(body));
    EXPECT_EQ(check_references(rd), std::vector<Issue>{no_year});
  }
  // Entries [1]–[3] shown by Word, then a typed [5]: [4] is missing.
  std::string body = para("参考文献");
  for (size_t k = 0; k < 3; ++k) body += para(entries[0], "", own);
  body += para("[5] " + entries[2]);
  const testing::ReadThesis rd(testing::DocxBuilder().styles(styles).numbering(numbering).body(body));
  EXPECT_EQ(check_references(rd), (std::vector<Issue>{{"中", "参考文献编号不连续，缺 [n]：[4]"}}));
}

TEST(CheckReferences, ReadsAtMost199ParagraphsAfterTheHeading) {
  std::vector<std::string> texts = {"参考文献"};
  for (int i = 1; i <= 199; ++i) texts.push_back("[" + std::to_string(i) + "] 条目 2020");
  texts.push_back("[300] 第200段 2020");
  EXPECT_TRUE(check_references(testing::ReadRecords(recs(texts))).empty());
}

TEST(CheckReferences, ContentsEntryIsNotTheStart) {
  // Contents typed by hand, not recognised as a TOC: starting there, 第一章 would end the list.
  auto ps = recs({"参考文献12", "第一章 绪论", "正文[1]引用", "第二章 方法", "参考文献", "[1] a 2020",
                  "[3] b 2021"});
  EXPECT_EQ(check_references(testing::ReadRecords(ps)), (std::vector<Issue>{{"中", "参考文献编号不连续，缺 [n]：[2]"}}));
}

// A table of `rows` rows, one cell each holding `cell`.
std::string table(int rows, std::string_view cell = "数据") {
  std::string x = "<w:tbl><w:tblPr/>";
  for (int r = 0; r < rows; ++r) x += "<w:tr><w:tc>" + testing::para(cell) + "</w:tc></w:tr>";
  return x + "</w:tbl>";
}

// The caption finding of a document whose body is the given XML, as diagnose takes it.
std::vector<Issue> captions_of(const std::string& name, const std::string& body_xml) {
  const auto path = testing::DocxBuilder().body(body_xml).write(testing::scratch_dir("captions_" + name) / "t.docx");
  const docxutils::Thesis t = docxutils::load_thesis(path);
  return check_captions(docxutils::read_thesis(t, docxutils::general_view()));
}

std::vector<Issue> low(long long tables, long long captions) {
  return {{"低", "检测到 " + std::to_string(tables) + " 个表格，但仅 " + std::to_string(captions) +
                     " 处\"表X-X\"题注，部分表可能缺题注或未按章编号。"}};
}

TEST(CheckCaptions, CountsTheCaptionLinesOfTheBody) {
  using testing::para;
  const std::string chapter = para("第一章 绪论") + para("本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字。");
  const std::string apart = para("正文段落，把题注与表格隔开，使表格旁没有题注。");
  const std::string three = apart + table(2) + apart + table(2) + apart + table(2) + apart;
  struct Case {
    const char* name;
    std::string body;
    std::vector<Issue> want;
  };
  const std::vector<Case> cases = {
      // Each paragraph counts once; an en dash is no caption number.
      {"four", chapter + para("表2-1 统计") + para("如表 3.1 所示") + para("表2–1 en dash") + para("表 4 - 1 和 表4-2 同段") + three, {}},
      {"three", chapter + para("表2-1 统计") + para("如表 3.1 所示") + para("表2–1 en dash") + three, low(3, 2)},
      // A contents line names a caption; it is none.
      {"contents", chapter + para("表2-1 统计", "TOC1") + para("如表 3.1 所示") + three, low(3, 1)},
      {"chinese", chapter + para("表一-二 中文数字") + apart + table(2) + apart, {}},
      {"none", chapter + para("没有表格的正文。"), {}},
      // A caption line of the front matter (a typed list of tables) or after the reference list
      // stands in for none of the body's.
      {"front", para("表1-1 统计") + para("表1-2 结果") + para("表1-3 结果") + chapter + three, low(3, 0)},
      {"after", chapter + three + para("参考文献") + para("[1] 张三. 书名[M]. 北京: 出版社, 2019.") + para("附录A 数据") +
                    para("表1-1 统计") + para("表1-2 结果") + para("表1-3 结果"),
       low(3, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(captions_of(c.name, c.body), c.want) << c.name;
}

TEST(CheckCaptions, OnlyTheBodysDataTablesWantOne) {
  using testing::para;
  const std::string cover = para("硕士学位论文") + table(2, "学号：2020001") + para("摘要") + para("本文研究某问题。");
  const std::string symbols = para("主要符号对照表") + table(3, "x 特征");
  const std::string chapter = para("第一章 绪论") + para("本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字。");
  // An equation and its number in a one-row table.
  const std::string equation = "<w:tbl><w:tblPr/><w:tr><w:tc>" + para("E=mc2") + "</w:tc><w:tc>" + para("(1.1)") +
                               "</w:tc></w:tr></w:tbl>";
  const std::string captioned = para("表1-1 统计") + table(3);
  const std::string uncaptioned = para("如下所示，内容足够长，用作正文段落的示例文字，与表格无关。") + table(3) +
                                  para("正文继续，内容足够长，用作正文段落的示例文字，与表格无关。");
  const std::string refs = para("参考文献") + para("[1] 张三. 书名[M]. 北京: 出版社, 2019.");
  const std::string reviewers = para("评阅人名单") + table(3, "王某 教授");
  // A table inside a data table is part of it.
  const std::string nested = para("表1-2 结果") + "<w:tbl><w:tblPr/><w:tr><w:tc>" + table(2) + para("") +
                             "</w:tc></w:tr><w:tr><w:tc>" + para("合计") + "</w:tc></w:tr></w:tbl>";
  // Three deep, a paragraph at each level: still one table.
  const std::string deep = para("表1-3 分层") + "<w:tbl><w:tblPr/><w:tr><w:tc>" + para("外层") +
                           "<w:tbl><w:tblPr/><w:tr><w:tc>" + para("中层") + table(2) + "</w:tc></w:tr><w:tr><w:tc>" +
                           para("中层二") + "</w:tc></w:tr></w:tbl></w:tc></w:tr><w:tr><w:tc>" + para("合计") +
                           "</w:tc></w:tr></w:tbl>";
  struct Case {
    const char* name;
    std::string body;
    std::vector<Issue> want;
  };
  const std::vector<Case> cases = {
      {"all", cover + symbols + chapter + equation + captioned + uncaptioned + refs + reviewers, low(2, 1)},
      {"captioned", cover + symbols + chapter + equation + captioned + refs + reviewers, {}},
      {"layout_only", cover + symbols + chapter + equation + refs + reviewers, {}},
      {"nested", chapter + captioned + nested + refs, {}},
      {"nested_uncaptioned", chapter + captioned + nested + uncaptioned + refs, low(3, 2)},
      {"deep", chapter + captioned + deep + refs, {}},
      {"deep_uncaptioned", chapter + captioned + deep + uncaptioned + refs, low(3, 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(captions_of(c.name, c.body), c.want) << c.name;
}

TEST(MissingBetween, SortedSetAndTotal) {
  unsigned long long total = 0;
  EXPECT_EQ(missing_between({7, 1, 4, 2, 1}, 10, &total), (std::vector<long long>{3, 5, 6}));
  EXPECT_EQ(total, 3u);
  EXPECT_TRUE(missing_between({1, 1}, 10, &total).empty());
  EXPECT_EQ(total, 0u);
  EXPECT_TRUE(missing_between({}, 10, &total).empty());
  EXPECT_EQ(missing_between({1, 9000000000000000000LL}, 3, &total), (std::vector<long long>{2, 3, 4}));
  EXPECT_EQ(total, 8999999999999999998ULL);
}

}  // namespace
}  // namespace dorvane::format_checker
