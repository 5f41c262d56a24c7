// format-checker end to end on the real theses, without and with a profile built by format-profile.
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "core/group_report/group_report.hpp"
#include "support/corpus.hpp"

namespace dorvane {
namespace {

// Runs format-checker as a separate process on the corpus theses: plain, with a profile, and with
// JSON output. The profile comes from a run of format-profile on a template. The findings in each
// profile-driven Markdown report are read back by group_report, sorted into categories and
// aggregated over all theses, so the report text also has to stay readable for that code. Every
// process gets the same limit of 300 seconds.
process::Options long_run() {
  process::Options o;
  o.timeout = std::chrono::milliseconds(300000);
  return o;
}

struct Ran {
  int rc;
  std::string out;
};

// Standard error is dropped here, so a test sees just the exit code and the report.
Ran run_checker(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {files::to_utf8(testing::tool_path("format-checker"))};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = process::run(argv, long_run());
  return {r.exit_code, r.out};
}

// An empty string means that the template is not in the corpus. A failed run is recorded, but the
// path is returned all the same.
std::string profile_of(const std::string& tpl_rel) {
  auto tpl = testing::corpus_file(tpl_rel);
  if (!tpl) return {};
  const auto out = testing::scratch_dir("ckr_e2e") / "profile.json";
  auto r = process::run({files::to_utf8(testing::tool_path("format-profile")), files::to_utf8(*tpl), "-o",
                         files::to_utf8(out)},
                        long_run());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return files::to_utf8(out);
}

void expect_report(const std::filesystem::path& thesis, const std::string& out, bool templ) {
  const auto lines = text::split(out, "\n");
  // Also guards the access to lines[0]. A failure here leaves just this helper; the calling test
  // goes on.
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0], "# 论文格式校验报告：" + files::to_utf8(thesis.filename()));
  EXPECT_NE(out.find(templ ? "【模板驱动诊断】" : "【通用规范体检】"), std::string::npos);
  for (const char* h : {"## 一、问题清单（按严重度）", "## 二、当前格式画像（统计，供参考/复检）",
                        "## 三、结构页检查（只读诊断，不自动修改）", "---"}) {
    // Looks for the heading as a whole line, so the same words inside a finding do not count.
    EXPECT_NE(std::find(lines.begin(), lines.end(), h), lines.end()) << h;
  }
}

TEST(FormatCheckerCorpus, EveryThesisWithAndWithoutProfile) {
  const auto theses = testing::corpus_files({".docx"}, "theses");
  if (theses.empty()) GTEST_SKIP() << "corpus folder absent (set DORVANE_CORPUS)";
  const std::string profile = profile_of("templates/dlnu-professional-master-template-comments.docx");
  ASSERT_FALSE(profile.empty());
  std::vector<std::pair<std::string, std::vector<std::string>>> cats;
  for (const auto& t : theses) {
    const std::string path = files::to_utf8(t);
    Ran plain = run_checker({path});
    ASSERT_EQ(plain.rc, 0) << path;
    expect_report(t, plain.out, false);
    Ran templ = run_checker({path, "--profile", profile});
    ASSERT_EQ(templ.rc, 0) << path;
    expect_report(t, templ.out, true);

    Ran js = run_checker({path, "--profile", profile, "--json"});
    ASSERT_EQ(js.rc, 0) << path;
    const Json j = json::loads(js.out);
    EXPECT_EQ(j.begin().key(), "file");
    // The JSON repeats the path as it was passed, while the Markdown title shows the bare file
    // name.
    EXPECT_EQ(j["file"], path);
    EXPECT_TRUE(j["template_driven"].get<bool>());
    EXPECT_EQ(j["issue_count"].get<size_t>(), j["issues"].size());
    EXPECT_TRUE(j.contains("spec_headings"));
    EXPECT_GE(j["structural_pages"].size(), 6u);

    std::vector<std::string> c;
    for (const auto& msg : group_report::extract_issues_from_markdown(templ.out)) {
      // Notes such as 「检测到「致谢」页」 are no common problem of the group.
      EXPECT_FALSE(text::starts_with(msg, "检测到「")) << path << ": " << msg;
      c.push_back(group_report::classify_issue(msg));
    }
    // A thesis without findings adds no entry, yet still counts in the total given to aggregate:
    // with ten theses, two of them without findings, cats has eight entries and the total is 10.
    if (!c.empty()) cats.push_back({files::to_utf8(t.filename()), c});
  }
  const auto agg = group_report::aggregate(cats, static_cast<long long>(theses.size()));
  // The counts are text, so they are converted before comparing; as strings, "9" would rank above
  // "10". Starting at 1 lets an empty or one-row table pass.
  for (size_t i = 1; i < agg.rows.size(); ++i)
    EXPECT_GE(std::stoll(agg.rows[i - 1][1]), std::stoll(agg.rows[i][1]));
}

TEST(FormatCheckerCorpus, ContentsPageNoLongerHidesHeadingFindings) {
  DORVANE_CORPUS_FILE_OR_SKIP(thesis, "theses/swjtu-2023-full.docx");
  const std::string profile = profile_of("templates/dlnu-professional-master-template-comments.docx");
  Ran r = run_checker({files::to_utf8(thesis), "--profile", profile});
  ASSERT_EQ(r.rc, 0);
  // These characters are common to 一级标题, 二级标题 and 三级标题, so a finding at any level will do.
  EXPECT_TRUE(text::contains(r.out, "级标题")) << r.out;
}

TEST(FormatCheckerCorpus, OutputFileAndUsage) {
  DORVANE_CORPUS_FILE_OR_SKIP(thesis, "theses/zutxs-2018.docx");
  const std::string o = files::to_utf8(testing::scratch_dir("ckr_e2e") / "报告.md");
  Ran r = run_checker({files::to_utf8(thesis), "-o", o});
  EXPECT_EQ(r.rc, 0);
  // With -o the report goes to the file alone, and this line is all that is printed.
  EXPECT_EQ(r.out, "已写入 " + o + "\n");
  EXPECT_TRUE(text::starts_with(files::read_file(files::from_utf8(o)), "# 论文格式校验报告：zutxs-2018.docx"));
  EXPECT_EQ(run_checker({}).rc, 1);
}

}  // namespace
}  // namespace dorvane
