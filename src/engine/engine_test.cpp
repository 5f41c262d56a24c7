/*
 * Checks the engine facade in two ways: with scripted fake tools that record the argument vectors
 * they are given, and with the real tools on corpus documents. The fake half pins what the runner
 * returns, how a status or exception turns into an error, which arguments each job builds, when a
 * fix is retried and what the error log then holds. The real half compares the engine's output
 * with that of the separate executables and opens the files it wrote. Fixture tests share the
 * process environment, since each one points TMPDIR at its own folder and the log path follows
 * from it.
 */
#include "engine/engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "support/corpus.hpp"

namespace dorvane::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Argv = std::vector<std::string>;

// Each test gets a temporary root of its own, so the fix error log it reads is its own.
class EngineTest : public ::testing::Test {
 protected:
  // TMPDIR belongs to the whole process, so the old value is saved before it is replaced and put
  // back in TearDown.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may go stale once setenv changes the
    // variable. An empty optional records that it was not set at all, which differs from being set
    // to an empty text.
    old_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    dir_ = testing::scratch_dir("engine");
    fs::create_directories(dir_ / "tmp");
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  // An unset variable is unset again rather than set to empty, so that later tests see the
  // environment they would have had without this one.
  void TearDown() override {
    if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  // The UTF-8 path of a file in this test's folder, as text, because the facade takes strings. The
  // file itself need not exist.
  std::string path(const std::string& name) const { return files::to_utf8(dir_ / files::from_utf8(name)); }
  // A log that does not exist reads as an empty text, so a test can assert that nothing was logged
  // without first checking for the file.
  static std::string log_text() {
    std::error_code ec;
    if (!fs::exists(fix_error_log_path(), ec)) return "";
    return files::read_file(fix_error_log_path());
  }
  // The attempt labels of the log's records, in order.
  static std::vector<std::string> logged_labels() {
    std::vector<std::string> labels;
    for (const std::string& line : text::splitlines(log_text())) {
      // Only the prefix is cut off, so "尝试模式: 模板+修改报告" gives "模板+修改报告". Other lines of a record
      // are passed over, which leaves one label for each failed attempt.
      if (line.starts_with("尝试模式: ")) labels.push_back(line.substr(std::string("尝试模式: ").size()));
    }
    return labels;
  }

  fs::path dir_;
  std::optional<std::string> old_tmpdir_;
};

// A fake tool that records its argument vectors and answers from a script of outcomes.
struct Outcome {
  std::string printed;
  // Counts only when error is empty, since the tool throws before it can return a status.
  int status = 0;
  std::optional<std::string> error;  // thrown as dorvane::Error after printing
};
Outcome prints(std::string text, int status = 0) { return {std::move(text), status, std::nullopt}; }
Outcome fails(std::string printed, std::string error) { return {std::move(printed), 0, std::move(error)}; }

// The lambda from entry() holds a pointer to this object, so the FakeTool must stay in place and
// outlive every ToolMain made from it. All entries of one object share its call list and its
// script.
struct FakeTool {
  explicit FakeTool(std::vector<Outcome> o) : outcomes(std::move(o)) {}
  std::vector<Outcome> outcomes;
  std::vector<Argv> calls;
  ToolMain entry() {
    return [this](const Argv& argv, std::ostream& out, std::ostream&) {
      calls.push_back(argv);
      // The call is recorded first, so the count is at least 1 here. The last outcome repeats once
      // the script runs out: with two outcomes, calls 1, 2 and 3 use indexes 0, 1 and 1. At least
      // one outcome is needed, because with none the subtraction wraps round and at() throws.
      const Outcome o = outcomes.at(std::min(calls.size(), outcomes.size()) - 1);
      // Printed before the error is thrown, so a test can show that output from a failed run does
      // not reach the caller.
      out << o.printed;
      if (o.error) throw Error(*o.error);
      return o.status;
    };
  }
};

// One fake fills all four places, so its call list holds the calls of every job in order, and
// argv[0] tells them apart.
Tools tools_with(FakeTool& t) { return Tools{t.entry(), t.entry(), t.entry(), t.entry()}; }

TEST_F(EngineTest, RunnerReturnsExactlyWhatTheToolPrinted) {
  FakeTool t({prints("第一行\n第二行\n")});
  EXPECT_EQ(_run_module_main(t.entry(), {"tool", "a"}), "第一行\n第二行\n");
  EXPECT_THAT(t.calls, ElementsAre(Argv{"tool", "a"}));
}

// Four endings are covered: a status with printed text, a status without any, the tool's own
// Error, and exceptions from outside the program's error type.
TEST_F(EngineTest, RunnerTurnsStatusAndForeignErrorsIntoErrors) {
  FakeTool usage({prints("用法: headings-fix 输入.docx 输出.docx\n", 1)});
  try {
    _run_module_main(usage.entry(), {"headings-fix"});
    ADD_FAILURE() << "a non-zero status is no success";
  } catch (const ToolFailed& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.printed, "用法: headings-fix 输入.docx 输出.docx\n");
    // The message joins the name, the status and the text without its last newline, while
    // e.printed above keeps the text exactly as printed.
    EXPECT_EQ(std::string(e.what()), "headings-fix 未能完成（退出状态 1）：\n用法: headings-fix 输入.docx 输出.docx");
  }
  FakeTool silent({prints("", 2)});
  // The inner catch checks the message and throws again, so that the outer macro can still check
  // the type of the same exception.
  EXPECT_THROW(
      {
        try {
          _run_module_main(silent.entry(), {"format-profile"});
        } catch (const Error& e) {
          EXPECT_EQ(std::string(e.what()), "format-profile 未能完成（退出状态 2）");
          throw;
        }
      },
      ToolFailed);

  // ToolFailed derives from Error, so its handler has to come first. Behind the general one it
  // could not be reached, and a wrongly wrapped error would go unnoticed.
  FakeTool err({fails("部分输出\n", "无法打开文件 a.docx")});
  try {
    _run_module_main(err.entry(), {"tool"});
    ADD_FAILURE();
  } catch (const ToolFailed&) {
    ADD_FAILURE() << "the tool's own error passes unchanged";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "无法打开文件 a.docx");
  }
  ToolMain foreign = [](const Argv&, std::ostream&, std::ostream&) -> int { throw std::out_of_range("索引越界"); };
  ToolMain oom = [](const Argv&, std::ostream&, std::ostream&) -> int { throw std::bad_alloc(); };
  EXPECT_THROW(_run_module_main(foreign, {"t"}), Error);
  try {
    _run_module_main(oom, {"t"});
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("内存不足"));
  }
}

// Each call counts itself in and out, and the highest count seen is kept. The sleep holds a tool
// inside long enough for the other threads to arrive, so without the lock the count would rise
// above 1.
TEST_F(EngineTest, RunnerLetsOneToolRunAtATime) {
  std::atomic<int> inside{0}, most{0};
  ToolMain slow = [&](const Argv&, std::ostream& out, std::ostream&) {
    int now = ++inside;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inside;
    out << "x\n";
    return 0;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_EQ(_run_module_main(slow, {"t"}), "x\n"); });
  // The threads hold references to locals of this test, so they are joined before the result is
  // read and before those locals go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(most.load(), 1);
}

// The report path does not appear in the recorded arguments: the tool only prints, and the facade
// writes the file from the captured text.
TEST_F(EngineTest, CheckAndProfileArgumentsAndFiles) {
  FakeTool t({prints("# 报告\n")});
  Tools tools = tools_with(t);
  EXPECT_EQ(run_check("论文.docx", "", "", tools), "# 报告\n");
  EXPECT_EQ(run_check("论文.docx", "画像.json", path("报告.md"), tools), "# 报告\n");
  EXPECT_THAT(t.calls, ElementsAre(Argv{"format_checker", "论文.docx"},
                                   Argv{"format_checker", "论文.docx", "--profile", "画像.json"}));
  EXPECT_EQ(files::read_file(dir_ / "报告.md"), "# 报告\n");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "报告.md").c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions, here read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A temporary file left over from the atomic write would make this 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "tmp and the report only";

  FakeTool p({prints("not json {\n")});
  std::ofstream(dir_ / "画像.json") << "old";
  EXPECT_EQ(run_build_profile("模板.docx", path("画像.json"), tools_with(p)), "not json {\n");
  EXPECT_THAT(p.calls, ElementsAre(Argv{"format-profile", "模板.docx"}));
  EXPECT_EQ(files::read_file(dir_ / "画像.json"), "not json {\n") << "replaced, unchecked";

  // The tool fails before there is any text to write, so neither destination may appear, not even
  // as an empty file.
  FakeTool bad({fails("", "不是有效的 .docx")});
  EXPECT_THROW(run_check("x.docx", "", path("none.md"), tools_with(bad)), Error);
  EXPECT_THROW(run_build_profile("x.docx", path("none.json"), tools_with(bad)), Error);
  EXPECT_FALSE(fs::exists(dir_ / "none.md"));
  EXPECT_FALSE(fs::exists(dir_ / "none.json"));
  // The check itself succeeds here, as the fake repeats its only outcome. The error comes from
  // writing into a folder that does not exist and is not created.
  EXPECT_THROW(run_check("x.docx", "", path("no/folder.md"), tools), Error) << "a missing folder is an error";
}

// The order of the arguments is part of what is compared. The three cases are no options, every
// option set, and an empty author next to a workbook path.
TEST_F(EngineTest, FixAttemptArgumentVectors) {
  struct Case {
    FixOptions o;
    std::vector<std::pair<Argv, std::string>> want;
  };
  FixOptions all;
  all.profile_path = "p.json";
  all.report_docx = "r.docx";
  all.add_comments = false;
  all.modify = false;
  all.author = "张老师";
  all.xlsx_path = "x.xlsx";
  FixOptions empty_author;
  empty_author.author = "";
  empty_author.xlsx_path = "x.xlsx";
  const Argv all_base{"headings-fix", "s", "d", "--profile", "p.json", "--no-comments", "--no-modify",
                      "--author", "张老师", "--xlsx", "x.xlsx"};
  // The attempt with a change report is the plain attempt with two more arguments at its end, so
  // dropping them gives the retry.
  Argv all_report = all_base;
  all_report.insert(all_report.end(), {"--report", "r.docx"});
  const std::vector<Case> cases = {
      {FixOptions{}, {{{"headings-fix", "s", "d"}, "模板（无修改报告）"}}},
      {all, {{all_report, "模板+修改报告"}, {all_base, "模板（无修改报告）"}}},
      {empty_author, {{{"headings-fix", "s", "d", "--xlsx", "x.xlsx"}, "模板（无修改报告）"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fix_attempts("s", "d", c.o), c.want);

  // Annotating turns changes off but leaves comments on, so "--no-modify" appears without
  // "--no-comments". The empty author and workbook path add no arguments.
  FakeTool t({prints("清单\n")});
  EXPECT_EQ(run_annotate("s", "d", "p.json", "", "", tools_with(t)), "清单\n");
  EXPECT_THAT(t.calls, ElementsAre(Argv{"headings-fix", "s", "d", "--profile", "p.json", "--no-modify"}));
}

// The first attempt prints half a list and then fails. The caller gets "清单\n" alone, so nothing of
// the failed attempt leaks into the answer, and the attempt that succeeds leaves no record.
TEST_F(EngineTest, FailedFirstAttemptIsLoggedAndTheSecondAnswers) {
  FakeTool t({fails("半份清单\n", "修改报告写入失败"), prints("清单\n")});
  FixOptions o;
  o.report_docx = path("报告.docx");
  std::ostringstream unused;
  EXPECT_EQ(run_fix_headings("论文.docx", "out.docx", o, tools_with(t)), "清单\n");
  ASSERT_EQ(t.calls.size(), 2u);
  EXPECT_EQ(t.calls[1], (Argv{"headings-fix", "论文.docx", "out.docx"})) << "the retry has no change report";
  EXPECT_THAT(logged_labels(), ElementsAre("模板+修改报告"));
}

TEST_F(EngineTest, BothAttemptsFailingGiveTwoRecordsAndTheLastError) {
  // The second attempt ends with a usage status: a failure too, never a success.
  FakeTool t({fails("", "第一次失败"), prints("用法: headings-fix\n", 1)});
  FixOptions o;
  o.report_docx = "r.docx";
  // The first failure is a plain Error and the second a ToolFailed, so catching ToolFailed proves
  // that the last attempt's error is the one thrown.
  try {
    run_fix_headings("论文 1.docx", "out.docx", o, tools_with(t));
    ADD_FAILURE();
  } catch (const ToolFailed& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_THAT(logged_labels(), ElementsAre("模板+修改报告", "模板（无修改报告）"));

  const std::string log = log_text();
  const std::vector<std::string> lines = text::splitlines(log);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], std::string(60, '='));
  EXPECT_TRUE(re::fullmatch(R"(时间: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)", lines[1])) << lines[1];
  EXPECT_EQ(lines[2], "输入: 论文 1.docx");
  EXPECT_EQ(lines[3], "尝试模式: 模板+修改报告");
  EXPECT_EQ(lines[4], "异常: dorvane::Error: 第一次失败");
  // The newline inside the message is written as " | ", which keeps the exception on one line of
  // the log. The name is that of the thrown type, not of its base.
  EXPECT_THAT(log, HasSubstr("异常: dorvane::engine::ToolFailed: headings-fix 未能完成（退出状态 1）： | 用法: headings-fix\n"));
  EXPECT_TRUE(log.ends_with("\n\n")) << "each record ends with an empty line";
  struct stat st;
  // lstat looks at the log entry itself, where stat would follow a link and report on its target.
  ASSERT_EQ(::lstat(fix_error_log_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EngineTest, SingleAttemptWithoutReportAndAnUnwritableLog) {
  FakeTool t({fails("", "坏文档")});
  // Default options ask for no change report, so there is only one attempt and its error goes
  // straight to the caller.
  EXPECT_THROW(run_fix_headings("a.docx", "b.docx", {}, tools_with(t)), Error);
  EXPECT_EQ(t.calls.size(), 1u);
  EXPECT_THAT(logged_labels(), ElementsAre("模板（无修改报告）"));

  // A planted link in place of the log is not followed.
  const fs::path log = fix_error_log_path();
  // The failed fix above created the log, and the link can only be made once that name is free.
  fs::remove(log);
  std::ofstream(dir_ / "victim.txt") << "keep";
  fs::create_symlink(dir_ / "victim.txt", log);
  std::ostringstream err;
  _log_fix_error("a.docx", "模板（无修改报告）", Error("x"), err);
  EXPECT_EQ(files::read_file(dir_ / "victim.txt"), "keep");
  // The failure is echoed even though the record could not be written.
  EXPECT_THAT(err.str(), HasSubstr("[一键修正异常·已记录到 "));

  // No temporary root at all: no record, and the fix's own error still arrives.
  fs::create_directories(dir_ / "bad");
  // Takes the name of the per-user root with an ordinary file, so the folder cannot be made there.
  // The assertion on temp_root() below confirms this, since otherwise the rest would prove
  // nothing.
  std::ofstream(dir_ / "bad" / ("dorvane-" + std::to_string(::getuid()))) << "a file where the root should be";
  ::setenv("TMPDIR", (dir_ / "bad").c_str(), 1);
  ASSERT_THROW(files::temp_root(), Error);
  FakeTool u({fails("", "坏文档")});
  try {
    run_fix_headings("a.docx", "b.docx", {}, tools_with(u));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "坏文档");
  }
}

TEST(EngineModes, KeysAndCaptions) {
  ASSERT_EQ(MODES.size(), 4u);
  EXPECT_EQ(MODES[0], (std::pair<std::string_view, std::string_view>{"check", "格式体检（不修改，出报告）"}));
  EXPECT_EQ(MODES[3].second, "从模板生成格式画像(.json)");
}

// ---- the real tools on corpus documents ----------------------------------------------------------

// What the executable prints for the same arguments.
std::string executable_output(const std::string& tool, Argv args) {
  args.insert(args.begin(), files::to_utf8(testing::tool_path(tool)));
  process::Result r = process::run(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// The steps build on each other: the profile written first is the input of the check, the fix and
// the annotation. The test is skipped when a corpus document is not there.
TEST_F(EngineTest, RealToolsThroughTheEngine) {
  DORVANE_CORPUS_FILE_OR_SKIP(thesis, "theses/zutxs-2018.docx");
  DORVANE_CORPUS_FILE_OR_SKIP(tpl, "templates/scu-software-college-template-comments.docx");
  const std::string t = files::to_utf8(thesis);

  const std::string profile_text = run_build_profile(files::to_utf8(tpl), path("画像.json"));
  EXPECT_EQ(profile_text, executable_output("format-profile", {files::to_utf8(tpl)}));
  EXPECT_NO_THROW(json::loads(profile_text));

  const std::string report = run_check(t, path("画像.json"), path("报告.md"));
  EXPECT_EQ(report, executable_output("format-checker", {t, "--profile", path("画像.json")}));
  EXPECT_TRUE(report.ends_with("\n"));
  EXPECT_EQ(files::read_file(dir_ / "报告.md"), report);

  FixOptions o;
  o.profile_path = path("画像.json");
  o.report_docx = path("修改报告.docx");
  o.xlsx_path = path("修改明细.xlsx");
  o.author = "导师";
  const std::string listing = run_fix_headings(t, path("修正.docx"), o);
  EXPECT_THAT(listing, HasSubstr("[已生成修改明细报告] " + o.report_docx));
  EXPECT_THAT(listing, HasSubstr("[已生成 Excel 修改明细] " + o.xlsx_path));
  EXPECT_TRUE(_is_valid_docx(dir_ / "修正.docx"));
  EXPECT_TRUE(_is_valid_docx(dir_ / "修改报告.docx"));
  EXPECT_TRUE(fs::exists(dir_ / "修改明细.xlsx"));
  EXPECT_EQ(log_text(), "") << "nothing failed";

  // Opens the annotated copy as a ZIP archive and looks for comment elements, which shows that the
  // comments reached the package itself.
  run_annotate(t, path("批注.docx"), path("画像.json"));
  const std::string comments = zip::Reader(dir_ / "批注.docx").read("word/comments.xml");
  EXPECT_THAT(comments, HasSubstr("w:comment "));

  const std::string refs = run_reformat_refs(t, path("参考文献.docx"));
  EXPECT_THAT(refs, HasSubstr("\n已写出重排后文档 -> " + path("参考文献.docx") + "\n"));
  EXPECT_TRUE(_is_valid_docx(dir_ / "参考文献.docx"));
}

// A real tool refuses a Word owner file. The check adds nothing to the log, so the one label comes
// from the single fix attempt.
TEST_F(EngineTest, RealToolErrorsReachTheCaller) {
  DORVANE_CORPUS_FILE_OR_SKIP(owner, "edge/word-owner-lockfile.docx");
  const std::string o = files::to_utf8(owner);
  EXPECT_THROW(run_check(o), Error);
  EXPECT_THROW(run_fix_headings(o, path("out.docx")), Error);
  EXPECT_THAT(logged_labels(), ElementsAre("模板（无修改报告）"));
  EXPECT_FALSE(fs::exists(dir_ / "out.docx"));
  // The fixer's usage status is a failed attempt, not a success with its usage text.
  EXPECT_THROW(run_fix_headings("--profile", "x.docx"), ToolFailed);
}

}  // namespace
}  // namespace dorvane::engine
