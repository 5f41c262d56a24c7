// format-check end to end on the real theses, with profiles that format-profile makes from the
// corpus templates.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/regions.hpp"
#include "core/format_checker/stats.hpp"
#include "support/corpus.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;

// Builds profiles by running format-profile on corpus templates and hands them to format-check as
// a separate process, then compares exit codes, standard output, standard error and the written
// report with the expected text. The last test leaves the tools aside and calls the reading and
// statistics code directly, to see which paragraph is taken as the start of the references. The
// heading here opens a report both on standard output and in a file.
const std::string kHead = "# 格式诊断报告（对照学校模板）";

// A profile made by format-profile from a corpus template, or nullopt when the corpus is absent.
std::optional<fs::path> make_profile(const std::string& template_rel) {
  auto tmpl = testing::corpus_file(template_rel);
  if (!tmpl) return std::nullopt;
  const fs::path out = testing::scratch_dir("fc-profile") / "profile.json";
  auto r = run_tool("format-profile", {tmpl->string(), "-o", out.string()});
  // Not an ASSERT, which cannot be used in a function that returns a value; after a failed run the
  // path is still returned.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(out));
  return out;
}

// Gives an empty list when the corpus or its theses folder is absent. The sort is needed because
// directory_iterator has no defined order, and failures should come in the same order on every
// run.
std::vector<fs::path> theses() {
  std::vector<fs::path> out;
  auto dir = testing::corpus_dir();
  if (!dir || !fs::is_directory(*dir / "theses")) return out;
  for (const auto& e : fs::directory_iterator(*dir / "theses")) {
    if (e.path().extension() == ".docx") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FormatCheckCorpus, EveryThesisAgainstTemplateProfiles) {
  const auto all = theses();
  if (all.empty()) GTEST_SKIP() << "corpus absent (set DORVANE_CORPUS)";
  for (const char* tmpl : {"templates/scu-software-college-template-comments.docx",
                           "templates/pku-phd-template.docx"}) {
    auto profile = make_profile(tmpl);
    // The theses were found, so the corpus is there and an absent template is a failure, not a
    // reason to skip.
    ASSERT_TRUE(profile) << tmpl;
    for (const auto& thesis : all) {
      auto r = run_tool("format-check", {thesis.string(), profile->string()});
      EXPECT_EQ(r.exit_code, 0) << thesis << "\n" << r.err;
      EXPECT_TRUE(r.out.starts_with(kHead + "\n\n论文：" + thesis.filename().string() + "\n"))
          << thesis << "\n" << r.out.substr(0, 300);
      EXPECT_EQ(r.err, "") << thesis;
    }
  }
}

TEST(FormatCheckCorpus, WritesReportFile) {
  DORVANE_CORPUS_FILE_OR_SKIP(thesis, "theses/zutxs-2018.docx");
  auto profile = make_profile("templates/dlnu-professional-master-template-comments.docx");
  ASSERT_TRUE(profile);
  const fs::path dir = testing::scratch_dir("fc-out");
  // The relative r.md is resolved against dir, the tool's working directory, and the message on
  // standard output repeats the name as it was given.
  auto r = run_tool("format-check", {thesis.string(), profile->string(), "-o", "r.md"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string report = files::read_file(dir / "r.md");
  EXPECT_TRUE(report.starts_with(kHead));
  EXPECT_EQ(r.out, report + "\n\n已写出报告 -> r.md\n");

  // Writing over an input is refused and leaves it as it was.
  const std::string before = files::read_file(*profile);
  auto same = run_tool("format-check", {thesis.string(), profile->string(), "-o", profile->string()});
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_NE(same.err.find("输出文件不能与输入文件相同"), std::string::npos) << same.err;
  EXPECT_EQ(same.out, "");
  // Comparing the whole content also catches a tool that empties the file first and refuses
  // afterwards.
  EXPECT_EQ(files::read_file(*profile), before);
}

TEST(FormatCheckCorpus, UsageAndBadInputs) {
  auto usage = run_tool("format-check", {"only-one.docx"});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.out, "用法: format-check 客户论文.docx profile.json [-o 报告.md]\n");

  // The usage check stands before these macros, so it runs even where the corpus is absent.
  DORVANE_CORPUS_FILE_OR_SKIP(lock, "edge/word-owner-lockfile.docx");
  DORVANE_CORPUS_FILE_OR_SKIP(empty, "edge/empty-body.docx");
  const fs::path dir = testing::scratch_dir("fc-bad");
  // An empty object is accepted as a profile, as the last run below shows, so the lock file alone
  // causes the failure.
  files::atomic_write(dir / "p.json", "{}");
  auto bad = run_tool("format-check", {lock.string(), (dir / "p.json").string(), "-o", "r.md"}, dir);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.err.starts_with("错误：")) << bad.err;
  EXPECT_EQ(bad.out, "");
  EXPECT_FALSE(fs::exists(dir / "r.md"));
  auto ok = run_tool("format-check", {empty.string(), (dir / "p.json").string()});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_TRUE(ok.out.ends_with("✅ 未发现明显格式规范问题。\n")) << ok.out;
}

// The reference start of the checker lies past the contents on the real theses.
TEST(FormatCheckCorpus, ReferenceStartIsTheRealHeading) {
  for (const char* rel : {"theses/ahnu-2015-hand-formatted.docx", "theses/swjtu-2023-full.docx"}) {
    auto path = testing::corpus_file(rel);
    if (!path) GTEST_SKIP() << "corpus file absent: " << rel;
    docxutils::Package pkg = docxutils::load(*path);
    const auto styles = docxutils::load_styles(*path);
    const auto paras = docxutils::paragraphs(pkg.root(), &styles);
    const docxutils::DocFormat fmt = docxutils::load_doc_format(pkg.z);
    const docxutils::Reading rd = docxutils::read_records(paras, fmt, styles, docxutils::general_view());
    const auto stats = format_checker::collect_stats(pkg.z, rd);
    // The reading and the statistics are built from pkg.z, so the package may be closed only after
    // both.
    pkg.close();
    auto start = rd.regions().ref_start;
    ASSERT_TRUE(start) << rel;
    const std::string t = text::strip(paras[*start].text);
    // Whole-text equality, because an entry in the contents normally carries a page number after
    // the title and would pass a mere substring test.
    EXPECT_TRUE(t == "参考文献" || t == "7.参考文献：") << rel << ": " << t;
    // Body paragraphs are counted up to there, so the body region is not empty.
    EXPECT_GT(stats.body_total, 20) << rel;
  }
}

}  // namespace
}  // namespace dorvane
