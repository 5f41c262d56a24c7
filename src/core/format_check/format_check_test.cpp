/*
 * Runs the stand-alone checker from end to end and by its parts. The heading, body, margin and
 * table tests build small .docx files, write them to scratch directories and pass their paths to
 * check with an inline JSON profile. The reference tests need no file: they hand text-only records
 * to _check_refs. Most results are compared as whole lists, so the order of findings and their
 * exact wording are part of what is held fixed. The command-line tests share a fixture with one
 * thesis and one profile, and capture both output streams.
 */
#include "core/format_check/format_check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/error.hpp"
#include "base/files.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_check {
namespace {

namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::para;

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup in
// the namespace of Finding, and that lookup does not see into an unnamed namespace.
void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{" << f.sev << ", " << f.cat << ", " << f.msg << ", " << f.fix << "}";
}

namespace {

// Common start of the remedy for an unstyled heading. The tests append the rest, which begins with
// the level digit, so a wrong level shows up as a wrong remedy.
const std::string kHeadFix = "headings-fix 自动套 Heading";

// Only the text is set and the other fields keep their defaults, so the reference tests depend on
// wording alone.
std::vector<docxutils::Paragraph> recs(const std::vector<std::string>& texts) {
  std::vector<docxutils::Paragraph> out;
  for (const auto& t : texts) {
    docxutils::Paragraph p;
    p.text = t;
    out.push_back(std::move(p));
  }
  return out;
}

// The name serves as both directory and file stem, so documents written under different names do
// not overwrite each other.
fs::path write_docx(const DocxBuilder& b, const std::string& name) {
  return b.write(testing::scratch_dir(name) / (name + ".docx"));
}

// Word stores w:sz in half-points: 21 is 10.5 pt and 24 is 12 pt. Profiles and messages use the
// same raw numbers.
std::string sz(const char* v) { return std::string(R"(<w:sz w:val=")") + v + R"("/>)"; }
// Sets only the East Asian font, the one the heading findings report as 中文字体. The font element
// precedes the size, as the WordprocessingML schema orders run properties.
std::string sz_ea(const char* v, const char* ea) {
  return std::string(R"(<w:rFonts w:eastAsia=")") + ea + R"("/>)" + sz(v);
}

// Levels past 3 fall back to the bare word, which is why the message for the typed level 4 title
// below names no level.
TEST(LvlName, Names) {
  EXPECT_EQ(_lvl_name(1), "一级标题");
  EXPECT_EQ(_lvl_name(2), "二级标题");
  EXPECT_EQ(_lvl_name(3), "三级标题");
  EXPECT_EQ(_lvl_name(4), "标题");
}

// The titles are the reading's: a declared one is judged by its declared level's record, a typed
// one is told it wears no heading style.
TEST(Check, Headings) {
  DocxBuilder b;
  const std::string text = para("本节的正文。");  // no title stands right under another
  b.body(para("第一章 绪论", "a") + text)                           // typed level 1
      .body(para("1.2.3.4 细节", "Normal") + text)                   // typed level 4
      .body(para("一、研究背景与意义及本文的主要内容和结构安排说明文字", "a") + text)  // in the body's look: body
      .body(para("第二章 方法", "Heading2", "", sz_ea("30", "黑体")) + text)  // declared level 2
      .body(para("2.1 数据", "标题 2", "", sz_ea("28", "黑体")) + text)      // matches record 2
      .body(para("2.2 模型", "标题2", "", sz("30")) + text)                  // size differs
      .body(para("2.3 结果", "Heading3") + text)                             // level 3, no record
      .body(para("2.3.1 小节", "Heading4", "", sz("30")) + text)            // declared level 4
      .body(para("第三节 讨论", "Heading2", "", sz_ea("28", "宋体")) + text); // level 2 font differs
  // Level 3 has an empty record and level 4 has none. Neither gives anything to compare with, so
  // 2.3 and 2.3.1 yield no finding, even though 2.3.1 has a size of its own.
  Json profile = Json::parse(R"({"headings": {"1": {"size": "32", "font": "黑体"},
                                              "2": {"size": "28", "font": "黑体"},
                                              "3": {}}})");
  auto got = check(write_docx(b, "headings"), profile);
  const std::vector<Finding> want = {
      {"高", "标题层级", "疑似一级标题未套标题样式：「第一章 绪论」", kHeadFix + "1 样式，使 Word 可一键生成目录"},
      {"高", "标题层级", "疑似标题未套标题样式：「1.2.3.4 细节」", kHeadFix + "4 样式，使 Word 可一键生成目录"},
      {"中", "标题样式", "二级标题「第二章 方法」与模板不符：字号 30≠模板 28", "按模板标题样式修正字体/字号"},
      {"中", "标题样式", "二级标题「2.2 模型」与模板不符：字号 30≠模板 28", "按模板标题样式修正字体/字号"},
      {"中", "标题样式", "二级标题「第三节 讨论」与模板不符：中文字体 宋体≠模板 黑体", "按模板标题样式修正字体/字号"},
  };
  EXPECT_EQ(got, want);

  // Size and font both differing: one finding, size first; a 20-character cut.
  DocxBuilder both;
  // The cut counts characters, not bytes: 第一章 and the blank make four, and sixteen more follow in
  // the expected message.
  both.body(para("第一章 一二三四五六七八九十一二三四五六七八九十", "Heading1", "", sz_ea("36", "宋体")));
  auto g2 = check(write_docx(both, "both"), profile);
  ASSERT_EQ(g2.size(), 1u);
  EXPECT_EQ(g2[0].msg, "一级标题「第一章 一二三四五六七八九十一二三四五六」与模板不符：字号 36≠模板 32；中文字体 宋体≠模板 黑体");

  // Without `headings` only the unstyled findings come.
  EXPECT_EQ(check(write_docx(b, "noheadings"), Json::object()).size(), 2u);
}

TEST(Check, BodyMarginsTables) {
  DocxBuilder b;
  // Five paragraphs have the wrong size, yet three findings are expected: the body check stops
  // reporting after three, so a wholly misformatted thesis does not flood the report.
  for (int i = 0; i < 5; ++i) b.body(para("正文段落" + std::to_string(i), "", "", sz("21")));
  b.body(para("样式正文", "a", "", sz("21")))  // not a body candidate
      .body(para("   ", "", "", sz("21")))     // empty text
      .body(para("合规", "Normal", "", sz("24")))
      .body("<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\"/><w:bottom w:val=\"single\"/>"
            "</w:tblBorders></w:tblPr><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>")
      .body("<w:tbl><w:tblPr><w:tblBorders><w:left w:val=\"single\"/></w:tblBorders></w:tblPr>"
            "<w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>")
      .body("<w:tbl><w:tblPr><w:tblBorders><w:left w:val=\"nil\"/><w:insideV w:val=\"nil\"/>"
            "</w:tblBorders></w:tblPr><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>")
      .body("<w:tbl><w:tblPr><w:tblBorders><w:insideV w:val=\"dotted\"/></w:tblBorders></w:tblPr>"
            "<w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>");
  const fs::path path = write_docx(b, "body");  // margins top 1440 right 1800 bottom 1440 left 1800
  // Margins are compared as text, so 1440.0 differs from 1440. An empty template value means that
  // side is not judged: left is 1800 in the document and stays silent.
  Json profile = Json::parse(R"({"body": {"size": "24"},
      "page": {"top": "1440.0", "bottom": "1440", "left": "", "right": "1700"},
      "tables": {"threeLine": true}})");
  // Tables are numbered from 1 in document order. Table 1 has only top and bottom lines, and the
  // lines of table 3 are nil, which draws nothing. Table 2 has a left line and table 4 a dotted
  // inner vertical, so a line need not be single to count.
  const std::vector<Finding> want = {
      {"中", "正文", "正文段落字号 21≠模板 24", "按模板正文样式批量修正"},
      {"中", "正文", "正文段落字号 21≠模板 24", "按模板正文样式批量修正"},
      {"中", "正文", "正文段落字号 21≠模板 24", "按模板正文样式批量修正"},
      {"中", "页边距", "页边距 top: 实际 1440 ≠ 模板 1440.0", "按模板页边距调整"},
      {"中", "页边距", "页边距 right: 实际 1800 ≠ 模板 1700", "按模板页边距调整"},
      {"中", "表格", "表 2 含竖线/左右边线，非标准三线表", "按三线表规范（仅顶/底/栏目线，无竖线）重设边框"},
      {"中", "表格", "表 4 含竖线/左右边线，非标准三线表", "按三线表规范（仅顶/底/栏目线，无竖线）重设边框"},
  };
  EXPECT_EQ(check(path, profile), want);

  // Only the JSON boolean true turns the table check on. The same document has two offending
  // tables, so accepting one of these look-alike values would make the result non-empty.
  for (const char* three : {R"(false)", R"("true")", R"(null)", R"(1)"}) {
    Json p = Json::parse(std::string(R"({"tables": {"threeLine": )") + three + "}}");
    EXPECT_TRUE(check(path, p).empty()) << three;
  }
  // A null section counts as absent rather than as an error.
  EXPECT_TRUE(check(path, Json::parse(R"({"body": null, "page": null})")).empty());
  // With no size in the body record there is nothing to compare, and the font alone brings no
  // finding.
  EXPECT_TRUE(check(path, Json::parse(R"({"body": {"font": "宋体"}})")).empty());
}

TEST(CheckRefs, Cases) {
  const std::string rf = "ref-reformat";
  // Puts the 参考文献 title in front, which is what opens the reference segment. The lines are taken
  // by value so that they can be extended.
  auto refs = [](std::vector<std::string> lines) {
    lines.insert(lines.begin(), "参考文献");
    return _check_refs(recs(lines));
  };
  // Without that title nothing is an entry, even though [1] and [3] would leave a gap.
  EXPECT_TRUE(_check_refs(recs({"正文 [1] 引用", "[3] x"})).empty());
  EXPECT_TRUE(refs({"[1] 作者. 题名[J]. 期刊, 2020, 1(2): 3-4."}).empty());
  // A repeated number is no gap and brings no finding.
  EXPECT_TRUE(refs({"[1] a[J]. 2020", "[1] b[M]. 2021"}).empty());
  // The numbers 1, 2, 4, 7 leave 3, 5 and 6 out, gathered into one finding.
  EXPECT_EQ(refs({"[1] a[J]. 2020", "[2] b[M]. 2021", "[4] c[D]. 2019", "[7] d[C]. 2018"}),
            (std::vector<Finding>{{"中", "参考文献", "参考文献编号不连续，缺 [3, 5, 6]", rf + " 重排并补连续编号"}}));
  // The year is present, so only the type mark is missed: [EB/OL] does not satisfy the check. The
  // quoted entry has lost its outer blanks.
  EXPECT_EQ(refs({"  [1] 某网站[EB/OL]. 2020  "}),
            (std::vector<Finding>{{"低", "参考文献", "条目缺文献类型标记 [J]/[M] 等：「[1] 某网站[EB/OL]. 2020」",
                                   rf + " 按 GB/T 7714 标注类型"}}));
  // One entry can draw two findings, year before type. The quote is cut at 30 characters: four for
  // the number and its blank, then 26 of the text.
  EXPECT_EQ(refs({"[1] 一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}),
            (std::vector<Finding>{
                {"低", "参考文献", "条目缺出版年：「[1] 一二三四五六七八九十一二三四五六七八九十一二三四五六」", rf + " 补全并规范"},
                {"低", "参考文献", "条目缺文献类型标记 [J]/[M] 等：「[1] 一二三四五六七八九十一二三四五六七八九十一二三四五六」",
                 rf + " 按 GB/T 7714 标注类型"}}));
  // The first 「参考文献」 may be in the contents; the segment runs on from there, and citations in
  // running text count as entries and numbers alike.
  auto from_toc = _check_refs(recs({"目录", "参考文献 12", "正文引用[1]和[3]", "[1] a[J]. 2020"}));
  // The running line supplies 1 and 3, which leaves 2 missing, and it is quoted from its first
  // bracketed number on. The real entry has both year and type and adds nothing.
  ASSERT_EQ(from_toc.size(), 3u);
  EXPECT_EQ(from_toc[0].msg, "参考文献编号不连续，缺 [2]");
  EXPECT_EQ(from_toc[1].msg, "条目缺出版年：「[1]和[3]」");
  EXPECT_EQ(from_toc[2].msg, "条目缺文献类型标记 [J]/[M] 等：「[1]和[3]」");
}

TEST(CheckRefs, MissingListIsBounded) {
  // Between 1 and 2019 lie 2017 unused numbers. The first fifty, 2 to 51, are listed, and the
  // total follows the closing bracket.
  auto got = _check_refs(recs({"参考文献", "[1] a[J]. 2020", "[2019] b[J]. 2019"}));
  ASSERT_FALSE(got.empty());
  std::string want = "参考文献编号不连续，缺 [";
  for (int n = 2; n <= 51; ++n) want += (n > 2 ? ", " : "") + std::to_string(n);
  want += "]…（共 2017 个）";
  EXPECT_EQ(got[0].msg, want);
}

TEST(Render, Report) {
  // A named vector is needed because _render takes a non-const reference and sorts it.
  std::vector<Finding> none;
  EXPECT_EQ(_render(none, "/a/b/论文 终稿.docx"),
            "# 格式诊断报告（对照学校模板）\n\n论文：论文 终稿.docx\n\n✅ 未发现明显格式规范问题。");
  // Severities are mixed on purpose. m3 and m5 share one and m2 and m4 another, so their order in
  // the report shows that the sort is stable.
  std::vector<Finding> fs = {{"低", "参考文献", "m1", "f1"}, {"中", "正文", "m2", "f2"},
                             {"高", "标题层级", "m3", "f3"}, {"中", "页边距", "m4", "f4"},
                             {"高", "标题层级", "m5", "f5"}};
  // The file name is cut at a backslash too, so a Windows path is shortened on whatever platform
  // the test runs.
  EXPECT_EQ(_render(fs, R"(C:\x\y.docx)"),
            "# 格式诊断报告（对照学校模板）\n\n论文：y.docx\n\n共 5 项问题：\n\n"
            "**1. [高] 标题层级** — m3\n   → 修正：f3\n\n"
            "**2. [高] 标题层级** — m5\n   → 修正：f5\n\n"
            "**3. [中] 正文** — m2\n   → 修正：f2\n\n"
            "**4. [中] 页边距** — m4\n   → 修正：f4\n\n"
            "**5. [低] 参考文献** — m1\n   → 修正：f1\n");
  EXPECT_EQ(fs[0].msg, "m3");  // sorted in place
}

struct RunResult {
  int rc = 0;
  std::string out, err;
};

// Calls this namespace's main, not a program entry point. Exceptions pass straight through, so it
// suits only runs that return a code; the Errors test calls main itself.
RunResult run_main(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  RunResult r;
  r.rc = main(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

class MainTest : public ::testing::Test {
 protected:
  // The thesis holds one typed chapter title in a non-heading style, and the profile is a valid
  // object with no records, so a run yields exactly one finding.
  void SetUp() override {
    dir = testing::scratch_dir("fc-main");
    thesis = DocxBuilder().body(para("第一章 绪论", "a")).write(dir / "论文.docx");
    profile = dir / "p.json";
    files::atomic_write(profile, R"({"headings": {}})");
  }
  fs::path dir, thesis, profile;
};

// Too few arguments is not an exception: the usage line goes to standard output and the code is 1.
TEST_F(MainTest, UsageWithOneArgument) {
  RunResult r = run_main({"format-check", thesis.string()});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "用法: format-check 客户论文.docx profile.json [-o 报告.md]\n");
}

// The file holds the bare report. Standard output repeats it and then adds the note with the path.
TEST_F(MainTest, PrintsAndWritesReport) {
  const fs::path report = dir / "r.md";
  RunResult r = run_main({"format-check", thesis.string(), profile.string(), "-o", report.string()});
  EXPECT_EQ(r.rc, 0);
  const std::string body = files::read_file(report);
  EXPECT_TRUE(body.starts_with("# 格式诊断报告（对照学校模板）\n\n论文：论文.docx\n\n共 1 项问题："));
  EXPECT_EQ(r.out, body + "\n\n已写出报告 -> " + report.string() + "\n");
}

TEST_F(MainTest, Errors) {
  // Expects an Error whose text contains `part`, and nothing printed before it. An empty `part` is
  // found in every string, so those cases require only that an Error is thrown. ADD_FAILURE
  // records without throwing, so the catch does not swallow it.
  auto expect_error = [&](const std::vector<std::string>& args, const std::string& part) {
    std::ostringstream out, err;
    try {
      main(args, out, err);
      ADD_FAILURE() << "no error for " << args.back();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    EXPECT_EQ(out.str(), "") << args.back();
  };
  expect_error({"t", thesis.string(), profile.string(), "-o"}, "-o");
  expect_error({"t", thesis.string(), profile.string(), "-o", ""}, "选项 -o 的值不能为空");
  // The output may name neither input, since writing the report would destroy it.
  expect_error({"t", thesis.string(), profile.string(), "-o", thesis.string()}, "输出文件不能与输入文件相同");
  expect_error({"t", thesis.string(), profile.string(), "-o", profile.string()}, "输出文件不能与输入文件相同");
  expect_error({"t", thesis.string(), (dir / "none.json").string()}, "文件不存在");
  files::atomic_write(dir / "bad.json", "{not json");
  expect_error({"t", thesis.string(), (dir / "bad.json").string()}, "");
  // Well-formed JSON is not enough: the profile must be an object.
  files::atomic_write(dir / "list.json", "[1, 2]");
  expect_error({"t", thesis.string(), (dir / "list.json").string()}, "JSON 对象");
  // In UTF-8 the byte E9 must be followed by two continuation bytes. Here a quote follows, so the
  // file is not valid UTF-8.
  files::atomic_write(dir / "latin1.json", "{\"a\": \"\xE9\"}");
  expect_error({"t", thesis.string(), (dir / "latin1.json").string()}, "UTF-8");
  // The thesis cannot be opened, and the report path must stay unused: no file appears for a
  // failed run.
  const fs::path report = dir / "never.md";
  expect_error({"t", (dir / "missing.docx").string(), profile.string(), "-o", report.string()}, "");
  EXPECT_FALSE(fs::exists(report));
  // An option the tool does not know is named, never taken as the thesis path.
  expect_error({"t", "--out", report.string(), thesis.string(), profile.string()}, "未知选项：--out");
  EXPECT_FALSE(fs::exists(report));
  // A .docx is a ZIP archive and begins with PK. Had the same-path case above written its report,
  // the thesis would begin with a # instead.
  EXPECT_EQ(files::read_file(thesis).substr(0, 2), "PK");  // inputs untouched
}

}  // namespace
}  // namespace dorvane::format_check
