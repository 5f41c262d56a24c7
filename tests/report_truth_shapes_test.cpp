// Shapes schools' templates and students' theses take, run through the programs themselves
// (format-profile, format-checker, headings-fix): what the report says and what the copy holds are
// true of the page.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::para;

const char* const kStyles =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="2"/></w:pPr></w:style>)";
const char* const kProse = "本章介绍研究背景，这是足够长的一段正文内容，用来让正文区有内容。";

std::string u8(const fs::path& p) { return files::to_utf8(p); }

// format-profile's profile of `tmpl`, written beside it.
fs::path profile_of(const fs::path& tmpl) {
  const fs::path out = tmpl.parent_path() / "profile.json";
  const process::Result r = run_tool("format-profile", {u8(tmpl), "-o", u8(out)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return out;
}

fs::path profile_file(const fs::path& dir, const std::string& json) {
  files::atomic_write(dir / "profile.json", json);
  return dir / "profile.json";
}

std::string check(const fs::path& thesis, const fs::path& profile) {
  const process::Result r = run_tool("format-checker", {u8(thesis), "--profile", u8(profile)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

struct Fixed {
  std::string list;    // the change list headings-fix prints
  std::string report;  // the text of the change report .docx
  std::string doc;     // the copy's word/document.xml
  fs::path copy;
};

Fixed fix(const fs::path& thesis, const fs::path& profile) {
  const fs::path dir = thesis.parent_path();
  Fixed f;
  f.copy = dir / "fixed.docx";
  const process::Result r =
      run_tool("headings-fix", {u8(thesis), u8(f.copy), "--profile", u8(profile), "--report", u8(dir / "changes.docx")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  f.list = r.out;
  f.doc = zip::Reader(f.copy).read_if_exists("word/document.xml").value_or("");
  const xml::Document rep = xml::parse(zip::Reader(dir / "changes.docx").read_if_exists("word/document.xml").value_or(""), "report");
  for (pugi::xml_node p : xml::descendants(rep.root(), "w:p")) f.report += docxutils::para_text(p) + "\n";
  return f;
}

// Report lines that hold `needle`.
std::vector<std::string> lines_with(const std::string& report, const std::string& needle) {
  std::vector<std::string> out;
  for (const std::string& l : text::split(report, "\n"))
    if (text::contains(l, needle)) out.push_back(l);
  return out;
}

// The paragraph of `doc` (the document part's root) whose text starts with `start`.
pugi::xml_node paragraph(pugi::xml_node root, const std::string& start) {
  for (pugi::xml_node p : xml::descendants(root, "w:p"))
    if (text::starts_with(docxutils::para_text(p), start)) return p;
  return {};
}

std::string commented(const char* id, const std::string& text, const char* style, const std::string& ppr = "") {
  return std::string("<w:p><w:pPr><w:pStyle w:val=\"") + style + "\"/>" + ppr + R"(</w:pPr><w:commentRangeStart w:id=")" + id +
         R"("/><w:r><w:t xml:space="preserve">)" + text + R"(</w:t></w:r><w:commentRangeEnd w:id=")" + id +
         R"("/><w:r><w:commentReference w:id=")" + id + R"("/></w:r></w:p>)";
}

// Two headings one right under the other, each asked a line on both sides: the gap they share is
// what either asks there, and neither side stands in for the other's missing line.
TEST(ReportTruthShapes, HeadingsAgainstHeadingsKeepTheirGap) {
  const fs::path tdir = testing::scratch_dir("shapes_gap_t");
  const fs::path tmpl = testing::DocxBuilder()
                            .styles(kStyles)
                            .body(para("第一章 绪论", "Heading1") + para(kProse) + commented("0", "1.1 研究背景", "Heading2") +
                                  para(kProse) + commented("1", "1.1.1 研究目的", "Heading3") + para(kProse))
                            .comments(testing::comment("0", "学校", {"二级标题：黑体，四号，段前和段后1行"}) +
                                      testing::comment("1", "学校", {"三级标题：黑体，小四，段前和段后1行"}))
                            .write(tdir / "template.docx");
  const fs::path profile = profile_of(tmpl);
  const Json pj = json::loads(files::read_file(profile));
  for (const char* lvl : {"2", "3"}) {
    EXPECT_EQ(pj["levels"][lvl].value("before_lines", 0.0), 1.0) << pj["levels"].dump();
    EXPECT_EQ(pj["levels"][lvl].value("after_lines", 0.0), 1.0) << pj["levels"].dump();
  }

  const std::string h2 = R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="28"/>)", h3 = R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="24"/>)";
  struct Case {
    const char* name;
    std::string h2_spacing, h3_spacing;
    std::vector<std::string> findings;  // spacing findings before the fix
    bool met;  // met before the fix by the one gap: the fix leaves 1.1.1's own spacing before at 0
  } cases[] = {
      {"no gap", R"(<w:spacing w:before="312" w:beforeLines="100" w:after="0"/>)", R"(<w:spacing w:before="0" w:after="312" w:afterLines="100"/>)",
       {"二级标题段后应为 1 行", "三级标题段前应为 1 行"}, false},
      // One line below 1.1 is the line above 1.1.1 too.
      {"one shared line", R"(<w:spacing w:before="312" w:beforeLines="100" w:after="312" w:afterLines="100"/>)",
       R"(<w:spacing w:before="0" w:after="312" w:afterLines="100"/>)", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testing::scratch_dir(std::string("shapes_gap_") + (c.findings.empty() ? "met" : "none"));
    const fs::path thesis = testing::DocxBuilder()
                                .styles(kStyles)
                                .body(para("第一章 绪论", "Heading1") + para(kProse) +
                                      para("1.1 研究目的和意义", "Heading2", c.h2_spacing, h2) +
                                      para("1.1.1 研究目的", "Heading3", c.h3_spacing, h3) + para(kProse))
                                .write(dir / "thesis.docx");
    const std::string before = check(thesis, profile);
    std::vector<std::string> spacing = lines_with(before, "段前应为");
    for (const std::string& l : lines_with(before, "段后应为")) spacing.push_back(l);
    EXPECT_EQ(spacing.size(), c.findings.size()) << before;
    for (const std::string& f : c.findings) EXPECT_EQ(lines_with(before, f).size(), 1u) << f << "\n" << before;

    const Fixed fixed = fix(thesis, profile);
    const xml::Document doc = xml::parse(fixed.doc, "document");
    const zip::Reader z(fixed.copy);
    const docxutils::DocFormat fmt = docxutils::load_doc_format(z);
    const pugi::xml_node a = paragraph(doc.root(), "1.1 研究"), b = paragraph(doc.root(), "1.1.1");
    ASSERT_TRUE(a && b);
    const long long line = docxutils::line_unit_twips(a, nullptr);
    const long long gap = std::max(docxutils::shown_spacing(fmt, a, "after", nullptr), docxutils::shown_spacing(fmt, b, "before", nullptr));
    EXPECT_GE(gap, line - docxutils::kSpacingToleranceTwips) << fixed.doc;
    if (c.met) EXPECT_EQ(docxutils::shown_spacing(fmt, b, "before", nullptr), 0) << fixed.doc;
    const std::string after = check(fixed.copy, profile);
    EXPECT_EQ(lines_with(after, "段前应为").size() + lines_with(after, "段后应为").size(), 0u) << after;
  }
}

// A side that no comment and no style states asks nothing: the template's headings that take the
// style's spacing off below them leave the spacing below to the writer (the scu software
// template's 「二级标题段后应为 0 磅」 came so, from its headings' own w:after="0").
TEST(ReportTruthShapes, ASideNothingStatesIsNoRequirement) {
  const fs::path dir = testing::scratch_dir("shapes_unstated");
  const std::string styles = std::string(kStyles).substr(0, std::string(kStyles).find(R"(<w:style w:type="paragraph" w:styleId="Heading2")")) +
                             R"(<w:style w:type="paragraph" w:styleId="H2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/>)"
                             R"(<w:pPr><w:spacing w:before="260" w:after="260"/><w:jc w:val="center"/><w:outlineLvl w:val="1"/></w:pPr>)"
                             R"(<w:rPr><w:b/><w:sz w:val="28"/></w:rPr></w:style>)";
  const std::string none = R"(<w:spacing w:before="0" w:after="0"/>)";
  std::string body = para("第一章 绪论", "Heading1") + para(kProse) + commented("0", "1.1 研究背景", "H2", none) + para(kProse);
  for (const char* h : {"1.2 研究现状", "1.3 研究内容", "1.4 论文结构"}) body += para(h, "H2", none) + para(kProse);
  body += para("1.5 本章小结", "H2") + para(kProse);
  // A heading set in the body style with an outline level of its own, which the fix gives the
  // school's heading style.
  body += para("1.6 附注", "", R"(<w:jc w:val="center"/><w:outlineLvl w:val="1"/>)", "<w:b/><w:sz w:val=\"28\"/>") + para(kProse);
  const fs::path tmpl = testing::DocxBuilder()
                            .styles(styles)
                            .body(body)
                            .comments(testing::comment("0", "学校", {"二级标题：标题与上文之间空一行，居中"}))
                            .write(dir / "template.docx");
  const fs::path profile = profile_of(tmpl);
  const Json l2 = json::loads(files::read_file(profile))["levels"]["2"];
  EXPECT_EQ(l2.value("before_lines", 0.0), 1.0) << l2.dump();
  EXPECT_FALSE(l2.contains("after_pt")) << l2.dump();
  EXPECT_FALSE(l2.contains("after_lines")) << l2.dump();

  // The template's own check and fix: 1.5 keeps the style's 13 pt below it, and 1.6, given that
  // style, its own none.
  const std::string report = check(tmpl, profile);
  EXPECT_EQ(lines_with(report, "二级标题段后").size(), 0u) << report;
  // The coverage line names the side as one no requirement states.
  const std::string cov = lines_with(report, "模板未写明要求、未比对").at(0);
  const size_t at = cov.find("二级标题（", cov.find("模板未写明要求"));
  ASSERT_NE(at, std::string::npos) << cov;
  EXPECT_TRUE(text::contains(cov.substr(at, cov.find("）", at) - at), "段后")) << cov;
  const Fixed fixed = fix(tmpl, profile);
  const xml::Document doc = xml::parse(fixed.doc, "document");
  const docxutils::DocFormat fmt = docxutils::load_doc_format(zip::Reader(fixed.copy));
  const pugi::xml_node last = paragraph(doc.root(), "1.5");
  ASSERT_TRUE(last);
  EXPECT_EQ(docxutils::shown_spacing(fmt, last, "after", nullptr), 260) << xml::serialize_node(last);
  const pugi::xml_node restyled = paragraph(doc.root(), "1.6");
  ASSERT_TRUE(restyled);
  EXPECT_EQ(docxutils::para_style_id(fmt, restyled), "H2") << xml::serialize_node(restyled);
  EXPECT_EQ(docxutils::shown_spacing(fmt, restyled, "after", nullptr), 0) << xml::serialize_node(restyled);
}

// A paragraph the fix keeps as it was for review (small text under a table) is a row of the change
// list and of the report, in none of their totals.
TEST(ReportTruthShapes, AKeptParagraphIsCountedInNoTotal) {
  const fs::path dir = testing::scratch_dir("shapes_kept");
  const std::string table = "<w:tbl><w:tr><w:tc>" + para("数据") + "</w:tc></w:tr></w:tbl>";
  const fs::path thesis =
      testing::DocxBuilder()
          .styles(kStyles)
          .body(para("第一章 绪论", "Heading1") + para(kProse, "", "", R"(<w:sz w:val="24"/>)") +
                para("这一段的字号不对，需要改为小四号字，这是足够长的一段正文。", "", "", R"(<w:sz w:val="28"/>)") + table +
                para("以上数据由作者根据调查问卷整理", "", "", R"(<w:sz w:val="18"/>)") + para(kProse, "", "", R"(<w:sz w:val="24"/>)"))
          .write(dir / "thesis.docx");
  const Fixed fixed = fix(thesis, profile_file(dir, R"({"levels": {"body": {"sz": 24}}})"));
  EXPECT_TRUE(text::contains(fixed.list, "## 逐条修改清单（共 1 条记录、1 处：标题 0 / 正文 1 / 页边距 0）")) << fixed.list;
  EXPECT_TRUE(text::contains(fixed.list, "| 2 | 正文 | 原格式保留（字号 小五） | 未修改（疑似题注/来源说明）")) << fixed.list;
  EXPECT_TRUE(text::contains(fixed.report, "共修改 1 处（1 条记录：标题 0 处 / 正文 1 处 / 页边距 0 处）")) << fixed.report;
  EXPECT_TRUE(text::contains(fixed.report, "另有 1 处疑似题注/来源说明保留原格式、未修改，列于表中供复核，不计入修改数。")) << fixed.report;
}

// First-line indents in twips are counted in characters of the paragraph's own text: 480 twips of
// 小四 are the 2 characters that firstLineChars="200" gives.
TEST(ReportTruthShapes, StatisticsCountTwipsInCharacters) {
  const fs::path dir = testing::scratch_dir("shapes_indent");
  testing::DocxBuilder b;
  b.styles(kStyles).body(para("第一章 绪论", "Heading1"));
  for (int i = 0; i < 6; ++i) b.body(para(kProse, "", R"(<w:ind w:firstLine="480"/>)", R"(<w:sz w:val="24"/>)"));
  for (int i = 0; i < 2; ++i) b.body(para(kProse, "", R"(<w:ind w:firstLineChars="200"/>)", R"(<w:sz w:val="24"/>)"));
  b.body(para(kProse, "", R"(<w:ind w:firstLine="420"/>)", R"(<w:sz w:val="21"/>)"));
  const fs::path thesis = b.write(dir / "thesis.docx");
  const std::string report = check(thesis, profile_file(dir, R"({"levels": {"body": {"sz": 24, "indent_chars": 2}}})"));
  const std::vector<std::string> stats = lines_with(report, "- 首行缩进：");
  ASSERT_EQ(stats.size(), 1u) << report;
  EXPECT_TRUE(text::starts_with(stats[0], "- 首行缩进：2 字符×9、")) << stats[0];
  EXPECT_EQ(lines_with(report, "正文首行缩进").size(), 0u) << report;
}

// A listing's lines that continue a tag keep their blanks; English sentences that hold notation are
// prose, checked and formatted as the body.
TEST(ReportTruthShapes, MarkupContinuationsAreCodeAndSentencesProse) {
  const fs::path dir = testing::scratch_dir("shapes_code");
  const std::vector<std::string> listing = {"<el-form>", "    <el-input", "      v-model=\"searchModel.noticeTitle\"",
                                            "    ></el-input>", "    <el-button", "     >重置</el-button",
                                            "     >新增</el-button", "</el-form>"};
  const std::vector<std::string> sentences = {
      "The results show that x = 5 and f(x) is monotone on the whole interval.",
      "We set alpha = 0.5 and call train(model) for ten epochs in every run."};
  testing::DocxBuilder b;
  b.styles(kStyles).body(para("第一章 绪论", "Heading1") + para(kProse, "", "", R"(<w:sz w:val="24"/>)"));
  // Set as the body is, as a converted thesis has it: only its shape tells the listing.
  for (const std::string& l : listing) b.body(para(l, "", "", R"(<w:sz w:val="21"/>)"));
  b.body(para(kProse, "", "", R"(<w:sz w:val="24"/>)"));
  for (const std::string& s : sentences) b.body(para(s, "", "", R"(<w:sz w:val="21"/>)"));
  const fs::path thesis = b.write(dir / "thesis.docx");
  const fs::path profile = profile_file(dir, R"({"levels": {"body": {"sz": 24, "indent_chars": 2}}})");
  const std::string report = check(thesis, profile);
  const std::vector<std::string> size = lines_with(report, "正文字号应为 小四");
  ASSERT_EQ(size.size(), 1u) << report;
  for (const char* s : {"The results", "We set alpha"}) EXPECT_TRUE(text::contains(size[0], s)) << size[0];
  for (const char* l : {"el-input", "el-button", "v-model"}) EXPECT_FALSE(text::contains(size[0], l)) << size[0];

  const Fixed fixed = fix(thesis, profile);
  EXPECT_FALSE(text::contains(fixed.list, "删除段首")) << fixed.list;
  const xml::Document doc = xml::parse(fixed.doc, "document");
  for (const std::string& l : listing) {
    const pugi::xml_node p = paragraph(doc.root(), l);
    EXPECT_TRUE(p) << l;
    if (p) EXPECT_FALSE(text::contains(xml::serialize_node(p), R"(w:val="24")")) << l;
  }
  for (const std::string& s : sentences) {
    const pugi::xml_node p = paragraph(doc.root(), s);
    ASSERT_TRUE(p) << s;
    EXPECT_TRUE(text::contains(xml::serialize_node(p), R"(<w:sz w:val="24"/>)")) << xml::serialize_node(p);
  }
  EXPECT_EQ(lines_with(check(fixed.copy, profile), "正文字号应为").size(), 0u);
}

// A caption drawn in a text box is neither checked nor formatted, and the coverage line says so
// instead of saying there is none.
TEST(ReportTruthShapes, ACaptionInATextBoxIsNamedAsNotCompared) {
  const fs::path dir = testing::scratch_dir("shapes_textbox");
  const std::string box = R"(<w:p><w:r><w:pict><v:shape id="box1" style="width:200pt;height:40pt"><v:textbox><w:txbxContent>)" +
                          para("图1-1 文本框中的图题", "", "", R"(<w:sz w:val="28"/>)") +
                          R"(</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>)";
  const fs::path thesis = testing::DocxBuilder()
                              .styles(kStyles)
                              .body(para("第一章 绪论", "Heading1") + para(kProse, "", "", R"(<w:sz w:val="24"/>)") + box +
                                    para(kProse, "", "", R"(<w:sz w:val="24"/>)"))
                              .write(dir / "thesis.docx");
  const fs::path profile = profile_file(dir, R"({"levels": {"body": {"sz": 24}, "figure": {"sz": 21}}})");
  const std::string report = check(thesis, profile);
  EXPECT_TRUE(text::contains(report, "有要求但本工具未比对（请人工核对）：文本框中的图题")) << report;
  EXPECT_FALSE(text::contains(report, "未找到该类段落：图题")) << report;
  const Fixed fixed = fix(thesis, profile);
  EXPECT_TRUE(text::contains(fixed.doc, para("图1-1 文本框中的图题", "", "", R"(<w:sz w:val="28"/>)"))) << fixed.doc;
}

// The pages after the acknowledgements (the student's papers, a résumé) are pages of their own,
// with a reference list before them or none: neither the acknowledgements' rule nor the body's is
// theirs, in the check or in the fix, and the coverage line names each page no rule reaches.
TEST(ReportTruthShapes, BackPagesAreNoOtherPagesText) {
  const std::string size = R"(<w:sz w:val="24"/>)", indent = R"(<w:ind w:firstLineChars="200"/>)";
  const std::string papers = para("攻读学位期间发表的论文", "Heading1") +
                             para("[1] 本人, 导师. 学位论文中的网络方法[J]. 某学报, 2021, 3(2): 1-5.") +
                             para("[2] 本人, 导师. 流量分类的新框架[C]//某会议论文集. 北京, 2022: 10-15.");
  const std::string resume = para("个人简历", "Heading1") + para("本人于2015年进入某某大学学习，2019年获得学士学位。");
  const std::string list = para("参考文献", "Heading1") + para("[1] 作者甲. 书名[M]. 北京: 科学出版社, 2015.");
  struct Case {
    const char* name;
    std::string before_ack, after_ack;
    std::vector<const char*> pages;  // the pages the coverage line names
  } cases[] = {
      {"papers after a list", list, papers, {"攻读学位期间发表的论文"}},
      {"papers and a résumé, no list", "", papers + resume, {"攻读学位期间发表的论文", "个人简历"}},
      {"a list between", "", papers + list + resume, {"攻读学位期间发表的论文", "个人简历"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testing::scratch_dir("shapes_back");
    const fs::path thesis = testing::DocxBuilder()
                                .styles(kStyles)
                                .body(para("第一章 绪论", "Heading1") + para(kProse, "", indent, size) + c.before_ack +
                                      para("致谢", "Heading1") + para("感谢导师的悉心指导，感谢同学们的帮助。", "", indent, size) +
                                      c.after_ack)
                                .write(dir / "thesis.docx");
    const fs::path profile = profile_file(
        dir, R"({"levels": {"body": {"sz": 24, "indent_chars": 2, "indent_type": "first"},
                            "ack": {"sz": 24, "indent_chars": 2, "indent_type": "first", "align": "justify"},
                            "ack_title": {"zh_font": "黑体", "sz": 32, "align": "center"}}})");
    const std::string report = check(thesis, profile);
    for (const char* kind : {"致谢正文", "正文未设置", "正文字号"})
      for (const std::string& l : lines_with(report, kind))
        for (const char* line : {"本人, 导师", "本人于2015"}) EXPECT_FALSE(text::contains(l, line)) << l;
    const std::vector<std::string> coverage = lines_with(report, "模板未写明要求、未比对：");
    ASSERT_EQ(coverage.size(), 1u) << report;
    for (const char* page : c.pages) EXPECT_TRUE(text::contains(coverage[0], std::string("「") + page + "」页")) << coverage[0];

    const Fixed fixed = fix(thesis, profile);
    const xml::Document doc = xml::parse(fixed.doc, "document");
    const pugi::xml_node ack = paragraph(doc.root(), "感谢导师");
    ASSERT_TRUE(ack);
    EXPECT_TRUE(text::contains(xml::serialize_node(ack), R"(<w:jc w:val="both"/>)")) << xml::serialize_node(ack);
    // The pages' titles and lines keep their own look.
    for (const char* start : {"攻读学位", "[1] 本人", "[2] 本人", "个人简历", "本人于"}) {
      const pugi::xml_node p = paragraph(doc.root(), start);
      if (!p) continue;
      const std::string x = xml::serialize_node(p);
      for (const char* look : {"w:firstLine", R"(<w:jc w:val="both"/>)", R"(w:val="24")", R"(w:val="32")", "黑体"})
        EXPECT_FALSE(text::contains(x, look)) << x;
    }
    EXPECT_FALSE(text::contains(fixed.list, "本人")) << fixed.list;
  }
}

// Paragraphs in a text box, a body paragraph and a caption, are either compared or named among
// what the tool did not compare.
TEST(ReportTruthShapes, TextBoxParagraphsAreComparedOrNamed) {
  const fs::path dir = testing::scratch_dir("shapes_textbox_body");
  const std::string box = R"(<w:p><w:r><w:pict><v:shape id="box1" style="width:200pt;height:80pt"><v:textbox><w:txbxContent>)" +
                          para("文本框中的一段正文，说明图中各部分的含义和作用。", "", "", R"(<w:sz w:val="28"/>)") +
                          para("图1-1 文本框中的图题", "", "", R"(<w:sz w:val="28"/>)") +
                          R"(</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>)";
  const fs::path thesis = testing::DocxBuilder()
                              .styles(kStyles)
                              .body(para("第一章 绪论", "Heading1") + para(kProse, "", "", R"(<w:sz w:val="24"/>)") + box +
                                    para(kProse, "", "", R"(<w:sz w:val="24"/>)"))
                              .write(dir / "thesis.docx");
  const fs::path profile = profile_file(dir, R"({"levels": {"body": {"sz": 24}, "figure": {"sz": 21}}})");
  const std::string report = check(thesis, profile);
  const std::vector<std::string> manual = lines_with(report, "有要求但本工具未比对");
  ASSERT_EQ(manual.size(), 1u) << report;
  for (const char* kind : {"文本框中的正文", "文本框中的图题"}) EXPECT_TRUE(text::contains(manual[0], kind)) << manual[0];
}

}  // namespace
}  // namespace dorvane
