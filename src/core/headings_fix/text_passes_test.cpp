#include "core/headings_fix/text_passes.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/toc.hpp"
#include "core/headings_fix/pass_fixture.hpp"
#include "core/headings_fix/passes.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/reading.hpp"
#include "support/records.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::para;
using testing::run;

struct Doc {
  xml::Document doc;
  pugi::xml_node root;
  std::vector<pugi::xml_node> paras;
  NodeSet tbl_ps;
  pugi::xml_node p(size_t i) const { return paras.at(i); }
  std::string out() const { return xml::serialize_node(root); }
};

Doc doc_of(const std::string& body) {
  std::string s = "<w:document ";
  s += testing::kWordNamespaces;
  s += "><w:body>" + body + "</w:body></w:document>";
  Doc d{xml::parse(s, "test"), {}, {}, {}};
  d.root = d.doc.root();
  d.paras = xml::descendants(d.root, "w:p");
  for (pugi::xml_node t : xml::descendants(d.root, "w:tbl"))
    for (pugi::xml_node p : xml::descendants(t, "w:p")) d.tbl_ps.insert(p);
  return d;
}

// The scan over the reading of d, whose caption targets and regions are those given.
NodeSet small_text(const Doc& d, const Json& body_sz, const CaptionTargets& caps, std::optional<size_t> first_chap,
                   std::optional<size_t> ref_start) {
  testing::ReadRecords read(docxutils::paragraphs(d.root));
  const docxutils::Reading& rd = read.reading();
  EXPECT_TRUE(rd.cap_targets() == caps) << "the fixture's caption targets";
  EXPECT_EQ(rd.regions().first_chap, first_chap) << "the fixture's first chapter";
  EXPECT_EQ(rd.regions().ref_start, ref_start) << "the fixture's reference heading";
  return _find_small_text_near_objects(rd, body_sz);
}

const std::string kPicture = R"(<w:p><w:r><w:drawing><wp:inline/></w:drawing></w:r></w:p>)";
std::string table(const std::string& cell = para("格")) {
  return "<w:tbl><w:tr><w:tc>" + cell + "</w:tc></w:tr></w:tbl>";
}

TEST(IsHeadingPara, HeadingStyleOrProfileStyle) {
  const docxutils::DocFormat fmt = docxutils::doc_format(
      xml::parse(std::string("<w:styles ") + testing::kWordNamespaces + ">" + testing::style("a1", "Heading 2") +
                     testing::style("a2", "标题 1") + testing::style("a3", "my HEADING x") + testing::style("Normal", "Normal") +
                     testing::style("Heading2", "Body Custom") + testing::style("cap", "图表标题") + "</w:styles>",
                 "styles"),
      std::nullopt);
  std::set<std::string> hs = {"tmpl"};
  struct Case {
    const char* style;
    bool want;
  } cases[] = {{"a1", true},        {"a2", false},   {"a3", false},      {"Normal", false}, {"Heading2", false},
               {"cap", false},      {"tmpl", true},  {"Heading1", false}, {"unknown", false}, {"", false}};
  for (const Case& c : cases) {
    Doc d = doc_of(para("x", c.style));
    EXPECT_EQ(_is_heading_para(d.p(0), fmt, &hs), c.want) << c.style;
  }
  Doc d = doc_of(para("x"));
  EXPECT_FALSE(_is_heading_para(d.p(0), fmt, &hs));
}

TEST(ParaFontSize, FirstUsableRunSizeDecides) {
  struct Case {
    std::string runs;
    std::optional<long long> want;
  } cases[] = {
      {run("a", R"(<w:sz w:val="21"/>)") + run("b", R"(<w:sz w:val="30"/>)"), 21},
      {run("a") + run("b", R"(<w:sz w:val="22.5"/>)") + run("c", R"(<w:sz w:val=""/>)") +
           run("d", R"(<w:sz w:val="18"/>)"),
       18},
      {run("a", R"(<w:szCs w:val="18"/>)"), std::nullopt},
      {run("a"), std::nullopt},
      {R"(<w:hyperlink>)" + run("a", R"(<w:sz w:val="20"/>)") + "</w:hyperlink>", 20},
  };
  for (const Case& c : cases) {
    Doc d = doc_of(R"(<w:p><w:pPr><w:rPr><w:sz w:val="10"/></w:rPr></w:pPr>)" + c.runs + "</w:p>");
    EXPECT_EQ(_para_font_size_half_pt(d.p(0)), c.want) << c.runs;
  }
}

// The pass inputs the driver makes for a thesis of `body`; its reading's first chapter
// and reference heading are those the test names.
std::unique_ptr<PassFixture> prepared(const std::string& body, std::optional<size_t> first_chap,
                                             std::optional<size_t> ref_start, const std::string& styles_xml = {},
                                             const std::string& numbering_xml = {}, const Json& profile = Json()) {
  static int n = 0;
  testing::DocxBuilder b;
  b.body(body);
  if (!styles_xml.empty()) b.styles(styles_xml);
  if (!numbering_xml.empty()) b.numbering(numbering_xml);
  auto x = std::make_unique<PassFixture>(
      b.write(testing::scratch_dir("text_passes") / (std::to_string(n++) + ".docx")), profile);
  EXPECT_EQ(x->in.rd.regions().first_chap, first_chap) << "the fixture's first chapter";
  EXPECT_EQ(x->in.rd.regions().ref_start, ref_start) << "the fixture's reference heading";
  return x;
}

// Index 0: chapter heading (first_chap), then body paragraphs, last the reference heading.
TEST(PunctuationPass, SkipsInOrderAndCountsPerParagraph) {
  auto d = prepared(para("第1章 绪论,引言") +                 // 0 first_chap: outside
                        para("研究背景,意义,价值,结论;总结") +   // 1 replaced
                        table(para("表格里,逗号")) +             // 2 table paragraph
                        R"(<w:p><w:r><w:drawing/></w:r>)" + run("图片,说明") + "</w:p>" +  // 3 picture
                        para("图1 系统,结构") +                  // 4 the picture's caption
                        para("目录项,文字", "toc1") +            // 5 TOC style
                        para("模板标题,文字", "tmpl") +          // 6 profile heading style: no TOC style
                        para("1.1 小节标题,文字") +              // 7 heading by its text
                        para("致谢,各位") +                      // 8 structural title
                        para("已经是全角，标点") +               // 9 nothing to replace
                        para("参考文献,") +                      // 10 ref_start
                        para("之后的文字,逗号"),                 // 11 after ref_start
                    0, 10, testing::style("toc1", "toc 1") + testing::style("tmpl", "toc 2"), {},
                    Json::parse(R"({"headingStyles":{"1":{"styleId":"tmpl"}}})"));
  EXPECT_TRUE(d->in.rd.cap_targets().count(d->p(4))) << "the fixture's caption target";
  run_punctuation_pass(d->in, d->out);
  const std::vector<Change>& out = d->out.changes;
  ASSERT_EQ(out.size(), 2u);
  const Change& c = out[0];
  EXPECT_EQ(c.kind, "punctuation");
  EXPECT_EQ(c.text, "研究背景，意义，价值，结论；总结");
  EXPECT_EQ(c.level, 0);
  EXPECT_EQ(c.old, "半角标点");
  EXPECT_EQ(c.new_, "半角逗号→全角逗号 ×3；半角分号→全角分号 ×1");
  EXPECT_EQ(c.new_name, c.new_);
  EXPECT_DOUBLE_EQ(c.conf, 0.9);
  EXPECT_EQ(c.count, 4);
  EXPECT_EQ(c.counts["comma"], 3);
  EXPECT_EQ(c.para_index, 1);
  EXPECT_EQ(c._para, d->p(1));
  EXPECT_EQ(out[1].para_index, 6);
  for (size_t i : {0, 2, 3, 4, 5, 7, 8, 10, 11}) EXPECT_TRUE(text::contains(docxutils::para_text(d->p(i)), ",")) << i;
}

// A region read wrongly costs no text: with the whole document taken for body, entries and code
// keep their marks and only the prose is changed.
TEST(PunctuationPass, AWrongRegionChangesNoEntryOrCode) {
  const std::vector<std::string> kept = {
      "[1] 作者甲. 题名第1章第1条[J]. 某学报, 2010, 3(2): 1-9.",
      "作者乙. 论文题目[M]. 北京: 出版社, 2019.",
      "张三,李四. 论文题目一. 某学报,2020,12(3):45-50.",
      "<el-input placeholder=\"请输入标题,关键词\"",
      "print(\"创建文件夹,成功\")",
      "String name = \"张三,李四\";",
  };
  std::string body = para("第1章 绪论") + para("研究背景,意义");
  for (const std::string& k : kept) body += para(k);
  auto d = prepared(body, 0, std::nullopt);
  run_punctuation_pass(d->in, d->out);
  ASSERT_EQ(d->out.changes.size(), 1u);
  EXPECT_EQ(d->out.changes[0]._para, d->p(1));
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(docxutils::para_text(d->p(2 + i)), kept[i]);
}

TEST(PunctuationPass, NoFirstChapterChangesNothingAndTextIsCut) {
  auto d = prepared(para("正文,逗号"), std::nullopt, std::nullopt);
  std::string before = d->tree();
  run_punctuation_pass(d->in, d->out);
  EXPECT_TRUE(d->out.changes.empty());
  EXPECT_EQ(d->tree(), before);

  auto l = prepared(para("第1章 绪论") + para(text::repeat("字", 45) + ",尾"), 0, std::nullopt);
  run_punctuation_pass(l->in, l->out);
  ASSERT_EQ(l->out.changes.size(), 1u);
  EXPECT_EQ(text::length(l->out.changes[0].text), 40u);

  // Annotate-only mode leaves the punctuation as it is.
  auto a = prepared(para("第1章 绪论") + para("正文,逗号"), 0, std::nullopt);
  a->in.fx.modify = false;
  run_punctuation_pass(a->in, a->out);
  EXPECT_TRUE(a->out.changes.empty());
}

// Numbering part with list 1 (decimal "%1." / lower letter "(%2)"), 2 (bullet), 3 (custom format),
// 4 (symbol-font bullet) and 5 (Chinese counting "%1、" with a space suffix).
const char* kNumbering = R"(<w:numbering )"
                         R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                         R"(<w:abstractNum w:abstractNumId="10">)"
                         R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>)"
                         R"X(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="(%2)"/></w:lvl>)X"
                         R"(</w:abstractNum>)"
                         R"(<w:abstractNum w:abstractNumId="20"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/></w:lvl></w:abstractNum>)"
                         R"(<w:abstractNum w:abstractNumId="30"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal" w:format="001"/><w:lvlText w:val="%1"/></w:lvl></w:abstractNum>)"
                         R"(<w:abstractNum w:abstractNumId="40"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="·"/><w:rPr><w:rFonts w:ascii="Symbol" w:hAnsi="Symbol"/></w:rPr></w:lvl></w:abstractNum>)"
                         R"(<w:abstractNum w:abstractNumId="50"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="chineseCounting"/><w:lvlText w:val="%1、"/><w:suff w:val="space"/></w:lvl></w:abstractNum>)"
                         R"(<w:num w:numId="1"><w:abstractNumId w:val="10"/></w:num>)"
                         R"(<w:num w:numId="2"><w:abstractNumId w:val="20"/></w:num>)"
                         R"(<w:num w:numId="3"><w:abstractNumId w:val="30"/></w:num>)"
                         R"(<w:num w:numId="4"><w:abstractNumId w:val="40"/></w:num>)"
                         R"(<w:num w:numId="5"><w:abstractNumId w:val="50"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="9"/></w:lvlOverride></w:num>)"
                         R"(</w:numbering>)";

// kNumbering without its root element, as the fixture builder takes a part.
std::string numbering_inner() {
  const std::string s = kNumbering;
  const size_t from = s.find('>') + 1;
  return s.substr(from, s.rfind('<') - from);
}

std::string numbered(const std::string& text, int num_id, int ilvl = 0, const std::string& style = {},
                     const std::string& rpr = R"(<w:sz w:val="24"/>)") {
  std::string ppr = "<w:pPr>";
  if (!style.empty()) ppr += R"(<w:pStyle w:val=")" + style + R"("/>)";
  ppr += R"(<w:numPr><w:ilvl w:val=")" + std::to_string(ilvl) + R"("/><w:numId w:val=")" +
         std::to_string(num_id) + R"("/></w:numPr></w:pPr>)";
  return "<w:p>" + ppr + run(text, rpr) + "</w:p>";
}

// The numbering pass over a thesis of `body` with kNumbering as its numbering part (none when
// `with_numbering` is false); first_chap 0. Every paragraph counts as demoted to body text by the
// body pass unless `demoted` is false.
std::unique_ptr<PassFixture> remove_numbering(const std::string& body, std::optional<size_t> ref_start = {},
                                                     const std::string& styles_xml = {}, bool with_numbering = true,
                                                     bool demoted = true) {
  auto x = prepared(body, 0, ref_start, styles_xml, with_numbering ? numbering_inner() : std::string());
  if (demoted)
    for (pugi::xml_node p : xml::descendants(x->in.rd.root(), "w:p")) x->out.demoted.insert(p);
  run_numbering_pass(x->in, x->out);
  return x;
}

// A list item the fix leaves a list item keeps its numbering: its list sets its look, and the
// school's template numbers its items the same way.
TEST(RemoveNumberingPass, ListItemsTheFixLeftAloneKeepTheirNumbering) {
  const std::string body = para("第1章 绪论") + numbered("甲", 1) + numbered("乙", 1);
  auto d = remove_numbering(body, {}, {}, true, false);
  EXPECT_TRUE(d->out.changes.empty());
  EXPECT_EQ(d->tree(), prepared(body, 0, {})->tree());
}

TEST(RemoveNumberingPass, LabelsBecomeLiteralTextAndRecordsFollowTheParts) {
  auto d = remove_numbering(para("第1章 绪论") +        // 0
                            numbered("甲", 1) +          // 1 "1."
                            numbered("乙", 1, 1) +       // 2 "(a)"
                            numbered("丙", 1, 1) +       // 3 "(b)"
                            numbered("丁", 1) +          // 4 "2."
                            numbered("", 2) +            // 5 bullet on an empty paragraph
                            numbered("（1）列举项", 5));  // 6 "九、" (start override)
  const std::vector<Change>& out = d->out.changes;
  ASSERT_EQ(out.size(), 6u);
  std::vector<std::string> texts;
  for (size_t i = 1; i <= 6; ++i) texts.push_back(docxutils::para_text(d->p(i)));
  EXPECT_EQ(texts, (std::vector<std::string>{"1.甲", "(a)乙", "(b)丙", "2.丁", "•", "九、 （1）列举项"}));
  EXPECT_FALSE(text::contains(d->tree(), "w:numPr"));
  // The tab suffix is a tab element in the label run, which carries the first text run's format.
  pugi::xml_node label = xml::child(d->p(1), "w:r");
  EXPECT_TRUE(xml::child(label, "w:tab"));
  EXPECT_EQ(xml::attr(xml::child(xml::child(label, "w:rPr"), "w:sz"), "w:val"), "24");
  EXPECT_EQ(out[0].kind, "numbering");
  EXPECT_EQ(out[0].text, "甲");
  EXPECT_EQ(out[0].old, "自动编号(numPr)");
  EXPECT_EQ(out[0].new_, "自动编号已转为正文");
  EXPECT_EQ(out[0].new_name, "自动编号已转为正文");
  EXPECT_DOUBLE_EQ(out[0].conf, 0.95);
  EXPECT_FALSE(out[0].count);
  EXPECT_EQ(out[0].para_index, 1);  // the paragraph whose text now starts with its label
  EXPECT_EQ(out[4].text, "（空段）");
  EXPECT_EQ(out[5].text, "（1）列举项");
}

TEST(RemoveNumberingPass, ParagraphsThatKeepTheirNumbering) {
  const std::string body =
      para("第1章 绪论") +                    // 0
      numbered("标题式", 2, 0, "H") +          // 1 heading style
      numbered("自定义格式", 3) +              // 2 format not rendered
      numbered("符号字体", 4) +                // 3 symbol-font bullet
      R"(<w:p><w:pPr><w:pStyle w:val="Normal"/><w:pPrChange><w:pPr><w:numPr><w:numId w:val="2"/></w:numPr></w:pPr></w:pPrChange></w:pPr>)" +
      run("修订记录里的编号") + "</w:p>" +     // 4 numPr only in a recorded change
      R"(<w:p><w:pPr><w:numPr><w:numId w:val="0"/></w:numPr></w:pPr>)" + run("零号") + "</w:p>" +  // 5
      numbered("参考文献", 2) +                // 6 ref_start
      numbered("之后", 2);                     // 7
  auto before = prepared(body, 0, 6);
  auto d = remove_numbering(body, 6, testing::style("H", "heading 2") + testing::style("Normal", "Normal"));
  EXPECT_TRUE(d->out.changes.empty());
  EXPECT_EQ(d->tree(), before->tree());
}

TEST(RemoveNumberingPass, ListSharedWithATableKeepsItsNumbering) {
  // Removing item 1 would renumber the table item that keeps its numbering: the list stays.
  const std::string body = para("第1章 绪论") + numbered("正文项", 1) + table(numbered("表内项", 1));
  auto d = remove_numbering(body);
  EXPECT_TRUE(d->out.changes.empty());
  EXPECT_EQ(d->tree(), prepared(body, 0, {})->tree());
  // A table item before the body items is not renumbered by their removal.
  auto e = remove_numbering(para("第1章 绪论") + table(numbered("表内项", 1)) + numbered("正文项", 1));
  ASSERT_EQ(e->out.changes.size(), 1u);
  EXPECT_EQ(docxutils::para_text(e->p(2)), "2.正文项");
}

TEST(RemoveNumberingPass, WithoutNumberingPartNothingIsRemoved) {
  auto d = remove_numbering(para("第1章 绪论") + numbered("正文项", 1), {}, {}, false);
  EXPECT_TRUE(d->out.changes.empty());
  EXPECT_TRUE(text::contains(d->tree(), "w:numPr"));
}

TEST(RemoveNumberingPass, OnlyTheFirstDirectNumPrGoes) {
  auto d = remove_numbering(
      para("第1章 绪论") +
      R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr>)" +
      run("两个") + "</w:p>");
  ASSERT_EQ(d->out.changes.size(), 1u);
  EXPECT_EQ(xml::children(xml::child(d->p(1), "w:pPr"), "w:numPr").size(), 1u);
}

TEST(NumberingLabels, CounterFormats) {
  struct Case {
    const char* fmt;
    long long n;
    std::optional<std::string> want;
  } cases[] = {{"decimal", 12, "12"},       {"decimalZero", 7, "07"},     {"upperLetter", 1, "A"},
               {"lowerLetter", 28, "bb"},   {"upperRoman", 14, "XIV"},    {"lowerRoman", 1994, "mcmxciv"},
               {"chineseCounting", 10, "十"}, {"chineseCounting", 21, "二十一"}, {"chineseCounting", 15, "十五"},
               {"chineseCountingThousand", 3, "三"}, {"chineseCounting", 100, std::nullopt},
               {"upperLetter", 0, std::nullopt}, {"ordinal", 1, std::nullopt},  {"none", 4, ""}};
  for (const Case& c : cases) EXPECT_EQ(_format_counter(c.fmt, c.n), c.want) << c.fmt << " " << c.n;
}

TEST(NumberingLabels, MultiLevelRestartsAndUnstartedLevels) {
  xml::Document n = xml::parse(
      R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
      R"(<w:abstractNum w:abstractNumId="1">)"
      R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="upperRoman"/><w:lvlText w:val="%1"/><w:suff w:val="nothing"/></w:lvl>)"
      R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2"/><w:isLgl/><w:suff w:val="nothing"/></w:lvl>)"
      R"(<w:lvl w:ilvl="2"><w:start w:val="1"/><w:lvlRestart w:val="0"/><w:numFmt w:val="decimal"/><w:lvlText w:val="[%3]"/><w:suff w:val="nothing"/></w:lvl>)"
      R"(</w:abstractNum><w:num w:numId="7"><w:abstractNumId w:val="1"/></w:num></w:numbering>)",
      "n");
  NumberingDefs nd = _parse_numbering(n.root(), {});
  std::vector<NumMember> m = {{"7", 1}, {"7", 0}, {"7", 1}, {"7", 2}, {"7", 0}, {"7", 1}, {"7", 2}};
  std::vector<std::optional<std::string>> got = _list_labels(nd, m, {});
  // A level-1 item before any level-0 item has no rendering of its own here.
  EXPECT_EQ(got, (std::vector<std::optional<std::string>>{std::nullopt, "I", "1.1", "[1]", "II", "2.1", "[2]"}));
  std::vector<bool> skip = {false, true, false, false, false, false, false};
  EXPECT_EQ(_list_labels(nd, m, skip)[2], std::nullopt);
}

TEST(FindSmallText, SizeThresholdsAndDistances) {
  auto sized = [](const std::string& text, int sz) {
    return para(text, "", "", R"(<w:sz w:val=")" + std::to_string(sz) + R"("/>)");
  };
  struct Case {
    std::string body;
    Json body_sz;
    size_t para;  // paragraph index of the candidate
    bool want;
  } cases[] = {
      {para("第1章") + table() + sized("小字", 22), 24, 2, true},
      {para("第1章") + table() + sized("小字", 23), 24, 2, false},
      {para("第1章") + table() + sized("小字", 19), 21, 2, true},
      {para("第1章") + table() + sized("小字", 20), 21, 2, false},
      {para("第1章") + table() + sized("小字", 22), "24", 2, true},
      {para("第1章") + table() + sized("小字", 22), Json(), 2, false},
      {para("第1章") + table() + sized("小字", 22), 0, 2, false},
      {para("第1章") + table() + sized("小字", 22), "大", 2, false},
      {para("第1章") + table() + para("") + sized("小字", 22), 24, 3, true},
      {para("第1章") + table() + para("") + para("") + sized("小字", 22), 24, 4, false},
      {para("第1章") + sized("小字", 22) + para("") + kPicture, 24, 1, true},
      {para("第1章") + sized("小字", 22) + para("") + para("") + kPicture, 24, 1, false},
      {para("第1章") + table() + para("小字"), 24, 2, false},
      {para("第1章") + table() + sized(text::repeat("字", 80), 22), 24, 2, true},
      {para("第1章") + table() + sized(text::repeat("字", 81), 22), 24, 2, false},
      {para("第1章") + table() + sized("", 22), 24, 2, true},
      {para("第1章") + table() + sized("致谢", 22), 24, 2, false},
  };
  for (const Case& c : cases) {
    Doc d = doc_of(c.body);
    NodeSet s = small_text(d, c.body_sz, {}, 0, std::nullopt);
    EXPECT_EQ(s.count(d.p(c.para)) == 1, c.want) << c.body << " / " << c.body_sz.dump();
    EXPECT_LE(s.size(), 1u);
  }
}

TEST(FindSmallText, RegionBoundsCaptionsAndNestedObjects) {
  auto small = [](const std::string& text) { return para(text, "", "", R"(<w:sz w:val="18"/>)"); };
  // 0 small (before first_chap), 1 table cell, 2 first_chap small, 3 small, 4 table cell, 5 the
  // table's note, 6 ref small
  Doc d = doc_of(small("封面小字") + table() + small("第1章 绪论") + small("来源") + table() + small("注：数据来自调查。") +
                 small("参考文献"));
  NodeSet s = small_text(d, 24, {{d.p(5), {"table_note", "table_note"}}}, 2, 6);
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.count(d.p(3)));
  // Without a first chapter there is no body: the body pass formats nothing the scan could keep.
  Doc none = doc_of(small("封面小字") + table() + small("来源") + table() + small("注：数据来自调查。"));
  EXPECT_TRUE(small_text(none, 24, {{none.p(4), {"table_note", "table_note"}}}, std::nullopt, std::nullopt).empty());
  // A picture inside a table cell is no object of its own: only the table's position counts.
  Doc n = doc_of(para("第1章") + table(kPicture) + para("") + para("") + small("远处"));
  EXPECT_TRUE(small_text(n, 24, {}, 0, {}).empty());
}

}  // namespace
}  // namespace dorvane::headings_fix
