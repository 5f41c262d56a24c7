// Reference-list shapes that once cost a student text, run through the built programs as a user
// runs them: a sentence or plain line after a whole entry, inline objects in an entry, a later
// heading over prose, a list held in a table, entries typed into one paragraph with manual
// breaks. DORVANE_TOOL_DIR runs another build's programs (to see the shapes fail on an old one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/ref_reformat/parse.hpp"
#include "core/ref_reformat/writeback.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::para;
using testing::run;

const char* const kStyles =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)";
const char* const kNumbering =
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
const char* const kProfile = R"({"levels": {"1": {"zh_font": "黑体", "sz": 32, "size": "三号", "align": "center"},
    "body": {"zh_font": "宋体", "sz": 24, "size": "小四", "indent_chars": 2, "indent_type": "first"},
    "reference": {"zh_font": "宋体", "sz": 21, "size": "五号", "align": "justify", "hanging_cm": 0.74}}})";
const char* const kIndent = R"(<w:ind w:firstLineChars="200"/>)";

fs::path tool(const std::string& name) {
  if (const char* d = std::getenv("DORVANE_TOOL_DIR"); d && *d) return fs::path(d) / name;
  return testing::tool_path(name);
}

process::Result run_tool(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {tool(name).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  process::Options opts;
  opts.timeout = std::chrono::milliseconds(60000);
  return process::run(argv, opts);
}

struct Runs {
  fs::path src, refs, fixed;
  std::string report, check;
};

// Every program on the document: ref-reformat -o, format-checker --profile, headings-fix --profile.
Runs run_all(const testing::DocxBuilder& b, const std::string& name) {
  // DORVANE_SHAPES_KEEP keeps the documents and the programs' outputs in a folder of one's own.
  static int serial = 0;
  const char* keep = std::getenv("DORVANE_SHAPES_KEEP");
  const fs::path dir = keep && *keep ? fs::path(keep) / (name + "-" + std::to_string(++serial))
                                     : testing::scratch_dir("shapes-" + name);
  fs::create_directories(dir);
  Runs r;
  r.src = b.write(dir / "thesis.docx");
  const fs::path profile = dir / "profile.json";
  files::atomic_write(profile, kProfile);
  r.refs = dir / "refs.docx";
  r.fixed = dir / "fixed.docx";
  const process::Result ref = run_tool("ref-reformat", {r.src.string(), "-o", r.refs.string()});
  EXPECT_EQ(ref.exit_code, 0) << ref.err;
  r.report = ref.out;
  const process::Result chk = run_tool("format-checker", {r.src.string(), "--profile", profile.string()});
  r.check = chk.out;
  if (keep && *keep) {
    files::atomic_write(dir / "ref-reformat.txt", r.report);
    files::atomic_write(dir / "format-checker.txt", r.check);
  }
  const process::Result fix = run_tool("headings-fix", {r.src.string(), r.fixed.string(), "--profile", profile.string()});
  EXPECT_EQ(fix.exit_code, 0) << fix.err;
  return r;
}

std::vector<std::string> texts_of(const fs::path& docx) {
  if (!fs::exists(docx)) return {};
  const docxutils::Thesis t = docxutils::load_thesis(docx);
  std::vector<std::string> out;
  for (const docxutils::Paragraph& p : t.paras) out.push_back(p.text);
  return out;
}

// The paragraph of the fixed copy whose text starts with `start`, serialised.
std::string para_xml(const fs::path& docx, const std::string& start) {
  docxutils::Package pkg = docxutils::load(docx);
  for (pugi::xml_node p : xml::descendants(pkg.root(), "w:p"))
    if (text::starts_with(text::strip(docxutils::para_text(p)), start)) return xml::serialize_node(p);
  return "";
}

// The fix gave the paragraph the entries' look: their size or their hanging indent.
bool entry_look(const fs::path& fixed, const std::string& start) {
  const std::string x = para_xml(fixed, start);
  return text::contains(x, "w:hanging=") || text::contains(x, R"(w:sz w:val="21")");
}

const std::string kEntry1 = "[1] 作者甲, 作者乙. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.";
const std::string kEntry2 = "[2] 作者丙. 书名二[M]. 北京: 科学出版社, 2015.";
const std::string kEntry3 = "[3] 作者丁. 书名三[M]. 上海: 某出版社, 2018.";

// A sentence, Chinese prose set with half-width marks, or a plain line after a whole entry stays a
// paragraph of its own, as it was; nothing takes it for an entry.
TEST(ReferenceShapes, LineAfterAWholeEntryStaysItself) {
  for (const std::string line : {"The results show that the method works well. Further work is needed.",
                                 "本文提出了一种新的检测方法, 实验表明效果良好.", "实验数据来源说明"}) {
    SCOPED_TRACE(line);
    testing::DocxBuilder b;
    b.styles(kStyles)
        .body(para("第1章 绪论", "Heading1"))
        .body(para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent))
        .body(para("参考文献", "Heading1"))
        .body(para(kEntry1))
        .body(para(line))
        .body(para(kEntry2))
        .body(para("本章小结。"));
    const Runs r = run_all(b, "after-entry");
    const std::vector<std::string> before = texts_of(r.src), after = texts_of(r.refs);
    EXPECT_EQ(after.size(), before.size()) << r.report;
    EXPECT_THAT(after, ::testing::Contains(line));
    EXPECT_THAT(after, ::testing::Contains("本章小结。"));
    EXPECT_THAT(r.report, Not(HasSubstr("并入")));
    EXPECT_THAT(r.check, Not(HasSubstr(text::slice(line, 0, 8))));
    EXPECT_FALSE(entry_look(r.fixed, line));
    EXPECT_TRUE(entry_look(r.fixed, "[2]"));
  }
}

// An entry without its final stop is whole by its parts: a line after it joins it only when it is
// what GB/T 7714 places after those parts. A sentence in either script, whatever years or numbers
// it holds, a caption or 续表 line and a plain line stay paragraphs of their own.
TEST(ReferenceShapes, EntryWithoutFinalStopTakesNoLine) {
  const std::vector<std::string> entries = {"[1] 作者甲. 信息与文献 参考文献著录规则[S]. 北京: 中国标准出版社, 2015",
                                            "[1] 张三. 论文题目一[J]. 某学报, 2020, 12(3): 45-50"};
  const std::vector<std::string> lines = {"本章小结。", "续表", "Available online", "本文在3.1节给出了方法, 效果良好.",
                                          "本文的实验数据来自2019年公开的数据集。",
                                          "The data were collected in 2019 at three sites."};
  for (const std::string& entry : entries)
    for (const std::string& line : lines) {
      SCOPED_TRACE(entry + " / " + line);
      testing::DocxBuilder b;
      b.styles(kStyles)
          .body(para("第1章 绪论", "Heading1"))
          .body(para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent))
          .body(para("参考文献", "Heading1"))
          .body(para(entry))
          .body(para(line))
          .body(para(kEntry2))
          .body(para("致  谢", "Heading1"));
      const Runs r = run_all(b, "no-stop");
      EXPECT_EQ(texts_of(r.refs).size(), texts_of(r.src).size()) << r.report;
      EXPECT_THAT(r.report, Not(HasSubstr("并入")));
      EXPECT_THAT(r.check, Not(HasSubstr(text::slice(line, 0, 6))));
      EXPECT_FALSE(entry_look(r.fixed, line));
    }
}

// A rest that GB/T 7714 places after the parts (a DOI, an address after the access date), the
// part a broken entry lacks (a book's type, place and year after 「Vol. 1.」), or a rest under
// an empty paragraph joins its entry, and the advice names nothing that the rest holds.
TEST(ReferenceShapes, RestsJoinTheirEntry) {
  struct Case {
    std::vector<std::string> paras;
    std::string joined;  // the entry's text in the copy holds this
  };
  const std::vector<Case> cases = {
      {{"[1] 张三. 论文题目[J]. 计算机学报, 2019, 42(1): 1-20.", "DOI: 10.11897/SP.J.1016.2019.00001."},
       "1-20. DOI: 10.11897/SP.J.1016.2019.00001."},
      {{"[1] 李四. 网页题名[EB/OL]. (2020-01-05)[2021-03-01].", "http://www.example.com/a.html."},
       "http://www.example.com/a.html"},
      {{"[1] Knuth D E. The art of computer programming: Vol. 1.",
        "Fundamental algorithms[M]. 3rd ed. Boston: Addison-Wesley, 1997."},
       "Fundamental algorithms[M]"},
      {{"[1] 张三. 论文题目一[J]. 某学报,", "", "2020, 12(3): 45-50."}, "某学报, 2020, 12(3): 45-50."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paras.front());
    testing::DocxBuilder b;
    b.styles(kStyles)
        .body(para("第1章 绪论", "Heading1"))
        .body(para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent))
        .body(para("参考文献", "Heading1"));
    for (const std::string& t : c.paras) b.body(para(t));
    b.body(para(kEntry2)).body(para("致  谢", "Heading1"));
    const Runs r = run_all(b, "rests");
    const std::vector<std::string> after = texts_of(r.refs);
    EXPECT_EQ(after.size() + 1, texts_of(r.src).size()) << r.report;
    EXPECT_THAT(r.report, HasSubstr("并入"));
    EXPECT_THAT(r.report, Not(HasSubstr("未识别")));
    EXPECT_THAT(r.report, Not(HasSubstr("获取和访问路径")));
    EXPECT_THAT(r.report, Not(HasSubstr(",.")));
    const auto entry = std::find_if(after.begin(), after.end(), [](const std::string& t) { return t.starts_with("[1]"); });
    ASSERT_NE(entry, after.end());
    EXPECT_THAT(*entry, HasSubstr(c.joined));
    EXPECT_TRUE(entry_look(r.fixed, "[1]"));
    // The fixed copy shows the rest as its entry's next line: the entry's size, its left indent
    // and no hanging indent of its own; and read again, it is still that entry's rest.
    const std::string rest = para_xml(r.fixed, c.paras.back());
    EXPECT_THAT(rest, HasSubstr(R"(w:sz w:val="21")"));
    EXPECT_THAT(rest, HasSubstr(R"(w:left="420")"));
    EXPECT_THAT(rest, Not(HasSubstr("w:hanging")));
    EXPECT_THAT(para_xml(r.fixed, "[1]"), HasSubstr(R"(w:left="420" w:hanging="420")"));
    const docxutils::Thesis th = docxutils::load_thesis(r.fixed);
    const docxutils::Reading rd = docxutils::read_thesis(th, docxutils::general_view());
    for (size_t i = 0; i < th.paras.size(); ++i)
      if (text::strip(th.paras[i].text) == c.paras.back()) {
        ASSERT_TRUE(rd.rest_of(i));
        EXPECT_TRUE(text::starts_with(th.paras[*rd.rest_of(i)].text, "[1]"));
      }
    // Nor does the check of the fixed copy ask the rest for an indent of its own.
    const process::Result again = run_tool("format-checker", {r.fixed.string(), "--profile", (r.fixed.parent_path() / "profile.json").string()});
    EXPECT_THAT(again.out, Not(HasSubstr("悬挂缩进应为"))) << again.out;
    EXPECT_THAT(again.out, Not(HasSubstr("续行"))) << again.out;
  }
}

// Hidden text is never printed, and a sub- or superscript is never flattened: an entry holding
// either is kept as it was, with a comment that says why.
TEST(ReferenceShapes, HiddenAndScriptRunsKeepTheirEntry) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(<w:r><w:rPr><w:vanish/></w:rPr><w:t>（内部备注：待核对）</w:t></w:r>)", "隐藏文字"},
      {R"(<w:r><w:rPr><w:specVanish/></w:rPr><w:t>（内部备注）</w:t></w:r>)", "隐藏文字"},
      {R"(<w:r><w:rPr><w:webHidden/></w:rPr><w:t>（网页隐藏）</w:t></w:r>)", "隐藏文字"},
      {R"(<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:t>-3</w:t></w:r>)", "上标或下标"},
      {R"(<w:r><w:rPr><w:vertAlign w:val="subscript"/></w:rPr><w:t>2</w:t></w:r>)", "上标或下标"},
  };
  testing::DocxBuilder b;
  b.styles(kStyles).body(para("参考文献", "Heading1"));
  for (size_t k = 0; k < cases.size(); ++k)
    b.body("<w:p>" + run("[" + std::to_string(k + 1) + "] 作者甲,作者乙.复合材料H") + cases[k].first +
           run("O的研究[J].某学报,2020,12(3):45-50") + "</w:p>");
  b.body(para("致谢", "Heading1"));
  const Runs r = run_all(b, "hidden");
  EXPECT_EQ(texts_of(r.refs), texts_of(r.src));
  EXPECT_THAT(r.report, Not(HasSubstr("✅")));
  const auto notes = docxutils::comments(r.refs);
  ASSERT_EQ(notes.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_THAT(r.report, HasSubstr("⚠ [" + std::to_string(k + 1) + "] 未改写"));
    EXPECT_THAT(notes[k].text, HasSubstr(cases[k].second));
  }
  // No quote, the rewrite's or the check's, shows the hidden text a reader never sees.
  for (const char* hidden : {"内部备注", "网页隐藏"}) {
    EXPECT_THAT(r.report, Not(HasSubstr(hidden)));
    EXPECT_THAT(r.check, Not(HasSubstr(hidden)));
    for (const auto& n : notes) EXPECT_THAT(n.text, Not(HasSubstr(hidden)));
  }
}

// Entries Word numbers take the hanging indent of the number they show, [10] on that of two
// digits, whether the paragraph or its style carries the numbering; the check of the fixed copy
// asks nothing more of them.
TEST(ReferenceShapes, WordNumberedEntriesTakeTheirTier) {
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="[%1]"/><w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
  const std::string num_pr = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  const std::string profile = R"({"levels": {"1": {"zh_font": "黑体", "sz": 32, "size": "三号", "align": "center"},
      "reference": {"zh_font": "宋体", "sz": 21, "size": "五号", "hanging_tiers":
        [{"digits": 1, "cm": 0.74}, {"digits": 2, "cm": 1.06}]}}})";
  for (const bool by_style : {false, true}) {
    SCOPED_TRACE(by_style ? "numbered by its style" : "numbered by its paragraph");
    testing::DocxBuilder b;
    b.styles(std::string(kStyles) +
             testing::style("RefNum", "编号列表", R"(<w:numPr><w:numId w:val="1"/></w:numPr>)", "", "paragraph", "Normal"))
        .numbering(numbering)
        .body(para("第1章 绪论", "Heading1"))
        .body(para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent))
        .body(para("参考文献", "Heading1"));
    for (int k = 1; k <= 11; ++k)
      b.body(para("作者" + std::to_string(k) + "a. 书名" + std::to_string(k) + "[M]. 北京: 科学出版社, 2015.",
                  by_style ? "RefNum" : "", by_style ? "" : num_pr));
    b.body(para("致  谢", "Heading1"));
    const fs::path dir = testing::scratch_dir("shapes-tiers");
    const fs::path src = b.write(dir / "thesis.docx"), fixed = dir / "fixed.docx", prof = dir / "profile.json";
    files::atomic_write(prof, profile);
    const process::Result fix = run_tool("headings-fix", {src.string(), fixed.string(), "--profile", prof.string()});
    ASSERT_EQ(fix.exit_code, 0) << fix.err;
    // [9] keeps the list's own hanging indent, which is its tier's.
    EXPECT_THAT(para_xml(fixed, "作者9a"), Not(HasSubstr("w:hanging")));
    for (const char* e : {"作者10a", "作者11a"}) EXPECT_THAT(para_xml(fixed, e), HasSubstr(R"(w:left="601" w:hanging="601")")) << e;
    const process::Result chk = run_tool("format-checker", {fixed.string(), "--profile", prof.string()});
    EXPECT_THAT(chk.out, Not(HasSubstr("悬挂缩进应为"))) << chk.out;
  }
}

// Whatever stands between the list's heading and its first entry (a lead-in, a sentence, several
// lines), and a later heading with prose under it: the list stays the list for every program,
// whether the headings wear a heading style or are typed in bold.
TEST(ReferenceShapes, LeadInAndLaterHeadingKeepTheList) {
  const std::string bold = "<w:b/>", centred = R"(<w:jc w:val="center"/>)";
  const std::vector<std::string> colon = {"本文引用的主要文献如下："};
  struct Case {
    const char* name;
    std::string list_heading;
    std::vector<std::string> lead_in;
    std::string later_heading;
  };
  const std::vector<Case> cases = {
      {"styled", para("参考文献", "Heading1"), colon, para("References", "Heading1")},
      {"later bold", para("参考文献", "Heading1"), colon, para("References", "", "", bold)},
      {"later bold centred", para("参考文献", "Heading1"), colon, para("References", "", centred, bold)},
      {"both bold", para("参考文献", "", centred, bold), colon, para("References", "", "", bold)},
      {"lead-in ends in a stop", para("参考文献", "Heading1"), {"本文引用的主要文献如下。"}, para("References", "Heading1")},
      {"lead-in sentence", para("参考文献", "", centred, bold), {"本文共引用文献四篇，按正文中出现的先后顺序编号排列。"},
       para("References", "", "", bold)},
      {"four lines", para("参考文献", "Heading1"), {"说明一", "说明二", "说明三", "本文引用的主要文献如下："},
       para("References", "Heading1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::DocxBuilder b;
    b.styles(kStyles)
        .body(para("第1章 绪论", "Heading1"))
        .body(para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent))
        .body(c.list_heading);
    for (const std::string& l : c.lead_in) b.body(para(l));
    b.body(para(kEntry1))
        .body(para(kEntry2))
        .body(para(kEntry3))
        .body(para("[4] 作者戊. 书名四[M]. 北京: 某出版社, 2019."))
        .body(c.later_heading)
        .body(para("本节说明文献的检索方法与筛选标准，共检索到相关文献两百余篇。", "", kIndent));
    const Runs r = run_all(b, "lead-in");
    EXPECT_THAT(r.report, Not(HasSubstr(ref_reformat::NO_REFS)));
    EXPECT_THAT(r.report, HasSubstr("[4]"));
    EXPECT_THAT(r.check, Not(HasSubstr("本节说明")));
    for (const char* e : {"[1]", "[2]", "[3]", "[4]"}) EXPECT_TRUE(entry_look(r.fixed, e)) << e;
    EXPECT_FALSE(entry_look(r.fixed, "本节说明"));
    for (const std::string& l : c.lead_in) EXPECT_FALSE(entry_look(r.fixed, l)) << l;
  }
}

// An entry holding an inline object is kept as it was, with a comment that names what it holds.
TEST(ReferenceShapes, InlineObjectsKeepTheirEntry) {
  const std::string ruby =
      R"(<w:r><w:ruby><w:rubyPr><w:hps w:val="10"/><w:hpsRaise w:val="18"/><w:hpsBaseText w:val="21"/><w:lid w:val="zh-CN"/></w:rubyPr><w:rt><w:r><w:t>tài</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>钛</w:t></w:r></w:rubyBase></w:ruby></w:r>)";
  struct Case {
    std::string xml, names;
  };
  // Each entry is wrong enough to be rewritten if it could be.
  const std::vector<Case> cases = {
      {R"(<w:r><w:sym w:font="Symbol" w:char="F061"/></w:r>)", "符号字体字符"},
      {"<w:r><w:noBreakHyphen/></w:r>", "不间断连字符"},
      {"<w:r><w:softHyphen/></w:r>", "可选连字符"},
      {ruby, "注音"},
      {"<w:r><w:tab/></w:r>", "制表符"},
      {R"(<w:r><w:footnoteReference w:id="1"/></w:r>)", "脚注"},
      {"<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>", "公式"},
      {R"(<w:hyperlink w:anchor="x">)" + run("链接") + "</w:hyperlink>", "超链接"},
  };
  testing::DocxBuilder b;
  b.styles(kStyles).body(para("参考文献", "Heading1"));
  for (size_t k = 0; k < cases.size(); ++k)
    b.body("<w:p>" + run("[" + std::to_string(k + 1) + "] 作者甲,作者乙.复杂") + cases[k].xml +
           run("合金的研究[J].某学报,2020,12(3):45-50.") + "</w:p>");
  b.body(para("致谢", "Heading1"));
  b.footnotes(R"(<w:footnote w:id="1"><w:p><w:r><w:t>注。</w:t></w:r></w:p></w:footnote>)");
  const Runs r = run_all(b, "inline");
  EXPECT_EQ(texts_of(r.refs), texts_of(r.src));
  auto count = [](const fs::path& p, const char* name) {
    docxutils::Package pkg = docxutils::load(p);
    return xml::descendants(pkg.root(), name).size();
  };
  for (const char* name : {"w:sym", "w:noBreakHyphen", "w:softHyphen", "w:ruby", "w:rt", "w:tab", "w:footnoteReference",
                           "m:oMath", "w:hyperlink", "w:t"})
    EXPECT_EQ(count(r.refs, name), count(r.src, name)) << name;
  EXPECT_THAT(r.report, Not(HasSubstr("✅")));
  const auto notes = docxutils::comments(r.refs);
  ASSERT_EQ(notes.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_THAT(r.report, HasSubstr("⚠ [" + std::to_string(k + 1) + "] 未改写"));
    EXPECT_THAT(notes[k].text, HasSubstr(cases[k].names));
    EXPECT_THAT(notes[k].text, Not(HasSubstr("修订")));
  }
}

// A later reference heading with prose under it never replaces the list above.
TEST(ReferenceShapes, LaterHeadingWithoutEntriesKeepsTheList) {
  for (const std::string later : {"References", "Bibliography", "参考文献"}) {
    SCOPED_TRACE(later);
    testing::DocxBuilder b;
    b.styles(kStyles)
        .body(para("第1章 绪论", "Heading1"))
        .body(para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent))
        .body(para("参考文献", "Heading1"))
        .body(para(kEntry1))
        .body(para(kEntry2))
        .body(para(kEntry3))
        .body(para("后续工作将扩展到更多的数据集上进行验证。", "", kIndent))
        .body(para(later, "Heading1"))
        .body(para("本节说明文献的检索方法与筛选标准，共检索到相关文献两百余篇。", "", kIndent));
    const Runs r = run_all(b, "later");
    EXPECT_THAT(r.report, HasSubstr("✅ [3]"));
    EXPECT_THAT(r.check, Not(HasSubstr("后续工作")));
    for (const char* e : {"[1]", "[2]", "[3]"}) EXPECT_TRUE(entry_look(r.fixed, e)) << e;
    EXPECT_FALSE(entry_look(r.fixed, "后续工作"));
    EXPECT_FALSE(entry_look(r.fixed, "本节说明"));
  }
}

// A list at the end of each chapter, whose titles are in a style of the school's own that only a
// profile names, and a list after a heading of the same name over prose and a back page: every
// program finds each list, the rewrite lists every entry, the check counts every entry, the fix
// gives each the entries' look.
TEST(ReferenceShapes, EveryListIsFound) {
  const std::string chap = R"(<w:style w:type="paragraph" w:styleId="ChapTitle"><w:name w:val="论文一级标题"/><w:basedOn w:val="Normal"/><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)";
  const std::string prose = para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent);
  {
    testing::DocxBuilder b;
    b.styles(kStyles + chap)
        .body(para("绪论", "ChapTitle") + prose + para("参考文献") + para(kEntry1) + para("[2] 作者戊. 书名五[M]. 北京: 科学出版社."))
        .body(para("相关技术", "ChapTitle") + prose + para("参考文献") + para(kEntry2) + para(kEntry3));
    const Runs r = run_all(b, "each-chapter");
    for (const char* e : {"论文题目一", "书名五", "书名二", "书名三"}) EXPECT_THAT(r.report, HasSubstr(e));
    EXPECT_THAT(r.check, HasSubstr("有 1/4 条参考文献未检测到出版年"));
    for (const char* e : {"[1] 作者甲", "[2] 作者戊", "[2] 作者丙", "[3] 作者丁"}) EXPECT_TRUE(entry_look(r.fixed, e)) << e;
  }
  for (const std::string page : {"附录A 调查问卷", "攻读学位期间发表的论文"}) {
    SCOPED_TRACE(page);
    testing::DocxBuilder b;
    b.styles(kStyles)
        .body(para("第1章 绪论", "Heading1") + prose + para("第2章 方法", "Heading1") + prose)
        .body(para("References", "Heading1") + para("This section describes how the works cited were searched for.", "", kIndent))
        .body(para(page, "Heading1") + para("问卷共分三个部分，分别调查用户的基本信息和使用习惯。"))
        .body(para("参考文献", "Heading1") + para(kEntry1) + para(kEntry2) + para(kEntry3));
    const Runs r = run_all(b, "after-a-page");
    EXPECT_THAT(r.report, Not(HasSubstr(ref_reformat::NO_REFS)));
    EXPECT_THAT(r.report, HasSubstr("✅ [3]"));
    for (const char* e : {"[1]", "[2]", "[3]"}) EXPECT_TRUE(entry_look(r.fixed, e)) << e;
    // The page before the list is the back matter's: its text is no body text.
    EXPECT_THAT(r.check, Not(HasSubstr("问卷共分")));
  }
}

// A list held in a table, a Word-numbered entry to a row, is the list for every program; the
// paragraph after the table is none of it.
TEST(ReferenceShapes, ListInATable) {
  std::string rows;
  for (const std::string& e : {kEntry1, kEntry2, kEntry3})
    rows += R"(<w:tr><w:tc><w:tcPr><w:tcW w:w="8000" w:type="dxa"/></w:tcPr>)" +
            para(e.substr(4), "", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)") + "</w:tc></w:tr>";
  testing::DocxBuilder b;
  b.styles(kStyles)
      .numbering(kNumbering)
      .body(para("第1章 绪论", "Heading1"))
      .body(para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent))
      .body(para("参考文献", "Heading1"))
      .body(R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="8000"/></w:tblGrid>)" +
            rows + "</w:tbl>")
      .body(para("表格之后的一段正文，说明上述文献的来源。", "", kIndent))
      .body(para("致谢", "Heading1"));
  const Runs r = run_all(b, "table");
  EXPECT_THAT(r.report, Not(HasSubstr(ref_reformat::NO_REFS)));
  EXPECT_THAT(r.report, HasSubstr("[3]"));
  EXPECT_EQ(texts_of(r.refs).size(), texts_of(r.src).size());
  EXPECT_THAT(r.check, Not(HasSubstr("表格之后")));
  EXPECT_FALSE(entry_look(r.fixed, "表格之后"));
}

// Entries typed into one paragraph, parted by manual breaks: reported as several entries in one
// paragraph, left as they are, and never justified across the page by the fix.
TEST(ReferenceShapes, EntriesPartedByManualBreaks) {
  std::string inner;
  for (const std::string& e : {kEntry1, kEntry2, kEntry3, std::string("[4] 作者戊. 书名四[M]. 北京: 某出版社, 2019.")})
    inner += (inner.empty() ? "" : "<w:r><w:br/></w:r>") + run(e);
  testing::DocxBuilder b;
  b.styles(kStyles)
      .body(para("第1章 绪论", "Heading1"))
      .body(para("本文研究网络流量的分类方法，并在真实数据上验证其效果。", "", kIndent))
      .body(para("参考文献", "Heading1"))
      .body("<w:p>" + inner + "</w:p>")
      .body(para("致谢", "Heading1"));
  const Runs r = run_all(b, "breaks");
  EXPECT_THAT(r.report, Not(HasSubstr("✅")));
  EXPECT_THAT(r.report, HasSubstr("⚠ [1] 未改写"));
  EXPECT_THAT(r.report, HasSubstr(ref_reformat::_warn_several(4)));
  EXPECT_EQ(texts_of(r.refs), texts_of(r.src));
  const std::string fixed = para_xml(r.fixed, "[1]");
  EXPECT_THAT(fixed, Not(HasSubstr(R"(w:jc w:val="both")")));
  EXPECT_THAT(fixed, Not(HasSubstr("w:hanging=")));
  EXPECT_THAT(fixed, HasSubstr(R"(w:sz w:val="21")"));  // its fonts and size are still the entries'
}

}  // namespace
}  // namespace dorvane
