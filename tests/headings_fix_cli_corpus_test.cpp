// headings-fix as a program: argument errors on a small fixture, and the full run with a profile,
// report and workbook on every corpus thesis.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.hpp"
#include "base/process.hpp"
#include "support/corpus.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;

// ArgumentErrors compares this byte for byte with standard output, so a change to the tool's
// option list has to be made here too. The two literals join into one line with a single newline
// at its end.
const std::string kUsage =
    "用法: headings-fix 输入.docx 输出.docx [--profile 模板画像.json] [--report 修改明细.docx] [--xlsx 修改明细.xlsx] "
    "[--author 批注署名] [--no-comments] [--no-modify]\n";

// This thesis comes from the source tree, so the tests that use it run without the corpus.
fs::path sample_thesis() { return testing::source_dir() / "samples/示例论文.docx"; }

TEST(HeadingsFixCli, ArgumentErrors) {
  const fs::path dir = testing::scratch_dir("hf-args");
  const std::string src = sample_thesis().string();
  const std::string out = (dir / "o.docx").string();
  // A flag does not count as the missing output, and --profile takes the word after it, so in the
  // fourth row only one path is left. The last two rows end in an option without its value.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {src}, {src, "--no-modify"}, {"--profile", src, out}, {src, out, "--report"},
           {src, out, "--xlsx", (dir / "x.xlsx").string(), "--profile"}}) {
    auto r = run_tool("headings-fix", args);
    EXPECT_EQ(r.exit_code, 1) << args.size();
    EXPECT_EQ(r.out, kUsage);
  }
  // Three of the rows name this path, so its absence shows that the arguments are judged before
  // any writing starts.
  EXPECT_FALSE(fs::exists(out));
  // The source is never the destination.
  auto same = run_tool("headings-fix", {src, src});
  EXPECT_NE(same.exit_code, 0);
  EXPECT_NE(same.err.find("输出文件不能与输入文件相同"), std::string::npos) << same.err;
}

TEST(HeadingsFixCli, SampleRunWritesCopyReportAndWorkbook) {
  const fs::path dir = testing::scratch_dir("hf-sample");
  // The test creates neither r nor x, so the tool has to make the folders of its outputs itself.
  const fs::path out = dir / "修正.docx", rep = dir / "r/报告.docx", xl = dir / "x/明细.xlsx";
  auto r = run_tool("headings-fix", {sample_thesis().string(), out.string(), "--report", rep.string(), "--xlsx",
                                     xl.string(), "--author", "审阅人"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("# 标题样式套用报告\n\n模式：【通用 Heading 样式】（通用 Heading 样式）\n")) << r.out;
  // Together with the check of the start this fixes the order: the change list, then the report's
  // line, then the workbook's, with nothing after it.
  EXPECT_TRUE(r.out.ends_with("\n\n[已生成修改明细报告] " + rep.string() + "\n\n[已生成 Excel 修改明细] " + xl.string() + "\n"));
  EXPECT_TRUE(fs::exists(out) && fs::exists(rep) && fs::exists(xl));
  // Annotate-only run.
  auto a = run_tool("headings-fix", {sample_thesis().string(), (dir / "批注.docx").string(), "--no-modify"});
  EXPECT_EQ(a.exit_code, 0) << a.err;
}

TEST(HeadingsFixCli, ReportFailureIsNotSuccess) {
  const fs::path dir = testing::scratch_dir("hf-repfail");
  // A regular file stands where the report's folder would have to be, so creating blocker/r.docx
  // fails whatever rights the test runs with.
  files::atomic_write(dir / "blocker", "x");
  auto r = run_tool("headings-fix", {sample_thesis().string(), (dir / "o.docx").string(), "--report",
                                     (dir / "blocker/r.docx").string()});
  EXPECT_NE(r.exit_code, 0);
  // The change list would say the copy was written: it is printed only once every output is in place.
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "o.docx"));
}

TEST(HeadingsFixCorpus, EveryThesisWithProfileReportAndWorkbook) {
  auto tmpl = testing::corpus_file("templates/dlnu-professional-master-template-comments.docx");
  if (!tmpl) GTEST_SKIP() << "corpus absent (set DORVANE_CORPUS)";
  const fs::path dir = testing::scratch_dir("hf-corpus");
  const fs::path profile = dir / "profile.json";
  auto p = run_tool("format-profile", {tmpl->string(), "-o", profile.string()});
  // Every run below reads this profile, so the test stops here if it was not made.
  ASSERT_EQ(p.exit_code, 0) << p.err;
  const auto theses = testing::corpus_files({".docx"}, "theses");
  // Without this an empty folder would pass, since the loop would check nothing.
  ASSERT_FALSE(theses.empty());
  for (const auto& t : theses) {
    // The outputs of all theses share one folder and are told apart by the stem of the thesis.
    const std::string stem = t.stem().string();
    const fs::path out = dir / (stem + "_已修正.docx"), rep = dir / (stem + "_修改报告.docx"),
                   xl = dir / (stem + "_修改明细.xlsx");
    auto r = run_tool("headings-fix", {t.string(), out.string(), "--profile", profile.string(), "--report",
                                       rep.string(), "--xlsx", xl.string()});
    EXPECT_EQ(r.exit_code, 0) << t << "\n" << r.err;
    EXPECT_NE(r.out.find("# 标题样式套用报告\n"), std::string::npos) << t;
    EXPECT_NE(r.out.find("\n\n[已生成修改明细报告] " + rep.string() + "\n"), std::string::npos) << t;
    EXPECT_NE(r.out.find("\n\n[已生成 Excel 修改明细] " + xl.string() + "\n"), std::string::npos) << t;
    EXPECT_TRUE(fs::exists(out) && fs::exists(rep) && fs::exists(xl)) << t;
  }
}

}  // namespace
}  // namespace dorvane
