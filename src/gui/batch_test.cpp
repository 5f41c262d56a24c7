/*
 * Tests the batch run, its workbooks, its messages and the export, mostly with a fake engine that
 * writes tiny files and fails on marker words in a file name. The Batch fixture gives each test a
 * temporary folder with the theses in it and the batch folder below, and records status lines,
 * debug lines and checked names for comparison. The export tests fill the batch folder by hand and
 * move it, also onto pipes, devices and links. The last test runs the real engine over the corpus
 * theses and reads the workbooks back through Python; it is skipped when the corpus is absent.
 */
#include "gui/batch.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "core/group_report/group_report.hpp"
#include "support/corpus.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<report_docx::Row>;

// Sorted as UTF-8 bytes, which is why the expected lists below run 乙, 坏, 甲. Folders are listed as
// well as files.
std::vector<std::string> names_in(const fs::path& d) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(d)) out.push_back(files::to_utf8(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// Writes small files where the engine writes documents; files whose name holds a marker fail there.
FlowEngine small_engine(std::vector<std::string>& checked) {
  // normalize_inputs is left unset, so run_batch takes its other path and normalises each thesis
  // alone. The returned engine holds a reference to checked, which must outlive it.
  FlowEngine e;
  e.normalize_input = [](const std::string& p, engine::ConvJob&) {
    if (!fs::exists(files::from_utf8(p))) throw Error("文件不存在：" + p);
    return engine::Normalized{p, std::nullopt};
  };
  e.run_check = [&checked](const std::string& p, const std::string&) {
    // The bare file name is recorded, which is enough to tell a thesis from its corrected copy. It
    // is noted before the marker test, so failed checks count too.
    checked.push_back(files::to_utf8(files::from_utf8(p).filename()));
    if (text::contains(p, "坏检查")) throw Error("检查器出错");
    // The two issues are ones that classify_issue sorts into 参考文献格式 and 正文缩进, the categories the
    // tests expect.
    return std::string("# 报告\n- **[高]** 参考文献著录不规范\n- **[中]** 正文首行缩进不足\n");
  };
  e.md_to_docx = [](const std::string& md, const std::string& out) {
    if (text::contains(out, "坏报告")) throw Error("报告写不出");
    files::atomic_write(files::from_utf8(out), md);
  };
  e.run_annotate = [](const std::string& src, const std::string& dst, const std::string&, const std::string&,
                      const std::string& xlsx) {
    // The marker is tested before the first write, so a failed annotation leaves no files behind;
    // the fix below does the same.
    if (text::contains(src, "坏批注")) throw Error("批注出错");
    files::atomic_write(files::from_utf8(dst), "annotated");
    files::atomic_write(files::from_utf8(xlsx), "xlsx");
    return std::string();
  };
  e.run_fix_headings = [](const std::string& src, const std::string& dst, const engine::FixOptions& o) {
    if (text::contains(src, "坏修正")) throw Error("修正出错");
    files::atomic_write(files::from_utf8(dst), "fixed");
    files::atomic_write(files::from_utf8(o.xlsx_path), "xlsx");
    files::atomic_write(files::from_utf8(o.report_docx), "report");
    return std::string();
  };
  return e;
}

// Theses lie in dir and results in dir/batch, so a test can tell inputs from outputs and can offer
// dir itself as a bad destination. GoogleTest builds a new fixture object for each test, so the
// recorded lists start empty.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = files::make_temp_dir("dorvane_batch_test_");
    out = dir / "batch";
    fs::create_directory(out);
  }
  void TearDown() override { files::remove_tree(dir); }
  fs::path thesis(const std::string& name) {
    const fs::path p = dir / files::from_utf8(name);
    files::atomic_write(p, "thesis");
    return p;
  }
  // Takes the request by value and sets out_dir itself, so tests need not fill it in. stopped
  // stays unset: these runs go through to their last thesis.
  BatchOutcome run(BatchRequest r) {
    r.out_dir = out;
    engine::ConvJob job;
    BatchHooks hooks;
    hooks.status = [this](const std::string& t) { status.push_back(t); };
    hooks.debug = [this](const std::string& t) { debug.push_back(t); };
    return run_batch(small_engine(checked), r, job, hooks);
  }
  fs::path dir, out;
  std::vector<std::string> status, debug, checked;
};

// The four theses cover a full success, a missing input and a fix that fails after its annotation,
// followed by one more success to show that the run went on.
TEST_F(Batch, BothDeliveriesGiveTwoRowsAndAFailureEndsOnlyItsThesis) {
  BatchRequest r;
  r.theses = {thesis("甲.docx"), dir / "不存在.docx", thesis("坏修正.docx"), thesis("乙.docx")};
  r.mode = "fix";
  r.fix_mode = "both";
  const BatchOutcome o = run(r);
  const std::string L = "批注副本 + 已修正";
  // Seven rows: two for each of theses 1, 3 and 4, and one for the missing thesis 2, which fails
  // before its deliveries begin.
  const Rows want{
      {"1", "甲.docx", L, "批注副本：甲_批注副本.docx", "明细见 甲_批注副本_修改明细.xlsx"},
      {"1", "甲.docx", L, "修正稿：甲_已修正.docx", "明细见 甲_已修正_修改明细.xlsx"},
      {"2", "不存在.docx", L, "（处理失败）", "错误：文件不存在：" + files::to_utf8(dir / "不存在.docx")},
      {"3", "坏修正.docx", L, "批注副本：坏修正_批注副本.docx", "明细见 坏修正_批注副本_修改明细.xlsx"},
      {"3", "坏修正.docx", L, "（处理失败）", "错误：修正出错"},
      {"4", "乙.docx", L, "批注副本：乙_批注副本.docx", "明细见 乙_批注副本_修改明细.xlsx"},
      {"4", "乙.docx", L, "修正稿：乙_已修正.docx", "明细见 乙_已修正_修改明细.xlsx"},
  };
  EXPECT_EQ(o.rows, want);
  EXPECT_EQ(status, (std::vector<std::string>{"正在处理第 1/4 篇：甲.docx", "正在处理第 2/4 篇：不存在.docx",
                                              "正在处理第 3/4 篇：坏修正.docx", "正在处理第 4/4 篇：乙.docx"}));
  // The missing thesis leaves no debug line; the failed fix names the thesis and its error.
  EXPECT_EQ(debug, (std::vector<std::string>{"[批量处理失败] " + files::to_utf8(dir / "坏修正.docx") + " → 修正出错"}));
  // Categories come from a check of each thesis as handed in, also of the one whose fix failed.
  const std::vector<std::string> cats{"参考文献格式", "正文缩进"};
  EXPECT_EQ(o.categories, (PaperCategories{{"甲.docx", cats}, {"坏修正.docx", cats}, {"乙.docx", cats}}));
  // One check for the statistics and, in the next line, one for the report on the corrected copy.
  // The annotated copy is not checked.
  EXPECT_EQ(std::count(checked.begin(), checked.end(), "甲.docx"), 1);
  EXPECT_EQ(std::count(checked.begin(), checked.end(), "甲_已修正.docx"), 1);
  // Four files per corrected thesis and two per annotated one: 6 for 乙, 2 for 坏修正, whose fix wrote
  // nothing, and 6 for 甲.
  EXPECT_EQ(names_in(out), (std::vector<std::string>{
                               "乙_已修正.docx", "乙_已修正_修改报告.docx", "乙_已修正_修改明细.xlsx", "乙_已修正_检查报告.docx",
                               "乙_批注副本.docx", "乙_批注副本_修改明细.xlsx", "坏修正_批注副本.docx",
                               "坏修正_批注副本_修改明细.xlsx", "甲_已修正.docx", "甲_已修正_修改报告.docx",
                               "甲_已修正_修改明细.xlsx", "甲_已修正_检查报告.docx", "甲_批注副本.docx",
                               "甲_批注副本_修改明细.xlsx"}));
  EXPECT_EQ(files::read_file(dir / "甲.docx"), "thesis");
}

// 坏报告 fails while its report is being written and 坏检查 while being checked. Their rows look alike,
// but only the first has a report to take categories from.
TEST_F(Batch, CheckRowsNameTheCheckAndAFailedReportStillCountsItsIssues) {
  BatchRequest r;
  r.theses = {thesis("甲.docx"), thesis("坏报告.docx"), thesis("坏检查.docx")};
  r.mode = "check";
  // Set on purpose although a check batch does not use it: the rows must still say 格式检查.
  r.fix_mode = "annotate";
  const BatchOutcome o = run(r);
  const Rows want{
      {"1", "甲.docx", "格式检查", "检查报告：甲_格式检查报告.docx", "检查报告已生成"},
      {"2", "坏报告.docx", "格式检查", "（处理失败）", "错误：报告写不出"},
      {"3", "坏检查.docx", "格式检查", "（处理失败）", "错误：检查器出错"},
  };
  EXPECT_EQ(o.rows, want);
  const std::vector<std::string> cats{"参考文献格式", "正文缩进"};
  EXPECT_EQ(o.categories, (PaperCategories{{"甲.docx", cats}, {"坏报告.docx", cats}}));
  EXPECT_EQ(checked.size(), 3u);  // no second check in a check batch
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"甲_格式检查报告.docx"}));
}

TEST_F(Batch, TheLaterOfTwoThesesWithOneBaseNameGetsItsOwnOutputs) {
  // The third name finds 论文 and 论文_docx taken and goes to _2. The fourth, whose own stem is
  // 论文_docx, adds its extension, and the last, without an extension, can only be numbered.
  EXPECT_EQ(batch_bases({"/a/论文.doc", "/b/论文.docx", "/c/论文.DOCX", "/d/论文_docx.docx", "/e/Thesis", "/f/thesis"}),
            (std::vector<std::string>{"论文", "论文_docx", "论文_2", "论文_docx_docx", "Thesis", "thesis_2"}));
  BatchRequest r;
  r.theses = {thesis("论文.doc"), thesis("论文.docx")};
  r.mode = "fix";
  r.fix_mode = "annotate";
  const BatchOutcome o = run(r);
  ASSERT_EQ(o.rows.size(), 2u);
  EXPECT_EQ(o.rows[0][3], "批注副本：论文_批注副本.docx");
  EXPECT_EQ(o.rows[1][3], "批注副本：论文_docx_批注副本.docx");
  // Two theses with a copy and a details workbook each; a shared base would have left two files.
  EXPECT_EQ(names_in(out).size(), 4u);
}

// A group run on the general rules after the chosen template's requirements were declined: each
// report it writes, step ②'s and the fixed copies' alike, says so.
TEST_F(Batch, ReportsAfterADeclinedTemplateSayItsRequirementsWereNotConfirmed) {
  const std::string general = "> ⚠️ 本报告为【通用规范体检】——未提供学校/单位格式模板，仅按学术通用红线检查。\n";
  for (const std::string mode : {"check", "fix"}) {
    SCOPED_TRACE(mode);
    BatchRequest r;
    r.theses = {thesis("甲.docx")};
    r.mode = mode;
    r.fix_mode = "fix";
    r.declined_template = {"某大学模板.docx", false};
    r.out_dir = out;
    // The run helper is not used here because run_check has to be replaced by one that returns the
    // general notice.
    engine::ConvJob job;
    FlowEngine e = small_engine(checked);
    e.run_check = [&](const std::string&, const std::string&) { return general; };
    BatchHooks hooks;
    hooks.status = [this](const std::string& t) { status.push_back(t); };
    hooks.debug = [this](const std::string& t) { debug.push_back(t); };
    run_batch(e, r, job, hooks);
    // In fix mode the check report of the corrected copy is read, as it is the output written from
    // the text of run_check.
    const std::string said =
        files::read_file(out / (mode == "check" ? "甲_格式检查报告.docx" : "甲_已修正_检查报告.docx"));
    EXPECT_FALSE(text::contains(said, "未提供学校/单位格式模板")) << said;
    EXPECT_TRUE(text::contains(said, "所选学校模板「某大学模板.docx」的格式要求在确认时被放弃")) << said;
  }
}

TEST_F(Batch, SummaryLinesAndTitlesNameTheModeAndTheSignature) {
  BatchRequest r;
  r.theses = {"/a.docx", "/b.docx"};
  r.mode = "check";
  // With mode "check" the first summary line must not pick up the label of this delivery.
  r.fix_mode = "both";
  EXPECT_EQ(batch_summary_lines(r), (std::vector<std::string>{"批量检查模式：格式检查", "共 2 篇，署名：Dorvane·导师版",
                                                              "每篇的检查报告已生成于本文件夹"}));
  EXPECT_EQ(batch_details_name(r), "汇总_检查明细.xlsx");
  EXPECT_EQ(batch_group_name(r), "汇总_检查_全组共性问题.xlsx");
  EXPECT_EQ(batch_details_title(r), "批量检查汇总（Dorvane·导师版）");
  r.mode = "fix";
  r.fix_mode = "fix";
  r.author = "李老师";
  EXPECT_EQ(batch_summary_lines(r), (std::vector<std::string>{"批量处理模式：一键修正", "共 2 篇，署名：李老师",
                                                              "每篇的逐条修改/批注明细见同名 _修改明细.xlsx"}));
  EXPECT_EQ(batch_details_name(r), "汇总_修改明细.xlsx");
  // Step ② and step ③ of one group saved into one folder keep both group workbooks.
  EXPECT_EQ(batch_group_name(r), "汇总_修改_全组共性问题.xlsx");
  EXPECT_EQ(batch_details_title(r), "批量处理汇总（李老师）");
  EXPECT_EQ(batch_delivery_label("annotate"), "生成批注副本");
}

TEST_F(Batch, WorkbookFailuresLeaveTheirTaggedLines) {
  BatchRequest r;
  r.theses = {"/a.docx"};
  r.mode = "check";
  // A regular file stands where the batch folder should be, so neither workbook can be created,
  // whoever runs the test. Two lines in the log show that the first failure did not stop the
  // second attempt.
  r.out_dir = dir / "占位文件";
  files::atomic_write(r.out_dir, "not a folder");
  std::vector<std::string> lines;
  write_batch_workbooks(r, {}, [&](const std::string& t) { lines.push_back(t); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(text::starts_with(lines[0], "[汇总 Excel 生成失败] ")) << lines[0];
  EXPECT_TRUE(text::starts_with(lines[1], "[全组共性问题总表生成失败] ")) << lines[1];
}

TEST_F(Batch, TheDestinationMayBeNeitherTheBatchFolderNorASelectedThesis) {
  files::atomic_write(out / "论文_批注副本.docx", "result");
  files::atomic_write(out / "汇总_修改明细.xlsx", "sum");
  // Bears the name of a result but lies in dir, beside the batch folder, so exporting to dir would
  // replace it.
  const fs::path mine = thesis("论文_批注副本.docx");
  const fs::path other = dir / "别处";
  struct Case {
    const char* what;
    fs::path dst;
    bool refused;
  };
  const Case cases[] = {
      {"the batch folder", out, true},
      {"the batch folder, spelt with a dot", out / ".", true},
      {"below the batch folder", out / "子" / "孙", true},
      {"a folder whose name starts like it", fs::path(files::to_utf8(out) + "x"), false},
      {"the folder of a selected thesis with that name", dir, true},
      {"elsewhere", other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto why = batch_destination_refusal(c.dst, out, {mine});
    EXPECT_EQ(why.has_value(), c.refused);
  }
  EXPECT_NE(batch_destination_refusal(dir, out, {mine})->find(files::to_utf8(dir / "论文_批注副本.docx")),
            std::string::npos);
  fs::create_directory(other);
  files::atomic_write(other / "汇总_修改明细.xlsx", "old");
  // The destination holds one of the two result names, and the one without a namesake must not be
  // listed.
  EXPECT_EQ(batch_existing_targets(out, other), (std::vector<fs::path>{other / "汇总_修改明细.xlsx"}));
}

TEST_F(Batch, MovingCreatesTheFolderReplacesNamesakesAndLeavesSubFolders) {
  files::atomic_write(out / "a.docx", "new a");
  files::atomic_write(out / "b.xlsx", "new b");
  fs::create_directory(out / "sub");
  files::atomic_write(out / "sub" / "c.txt", "c");
  const fs::path dst = dir / "新" / "文件夹";
  fs::create_directories(dst);
  files::atomic_write(dst / "a.docx", "old a");
  move_dir_contents(out, dst);
  EXPECT_EQ(names_in(dst), (std::vector<std::string>{"a.docx", "b.xlsx"}));
  EXPECT_EQ(files::read_file(dst / "a.docx"), "new a");
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"sub"}));
  // Only the sub-folder is left in the source, so nothing is moved, yet the destination is still
  // made.
  move_dir_contents(out, dir / "x" / "y");  // missing parents are made
  EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
  files::atomic_write(out / "d.docx", "d");
  files::atomic_write(dir / "plain", "file");
  // The destination is a regular file, so creating the folder fails before the first move and the
  // result stays in the source.
  EXPECT_THROW(move_dir_contents(out, dir / "plain"), Error);
  EXPECT_TRUE(fs::exists(out / "d.docx"));
}

// The folder an export goes to may hold a pipe, a device or a link under a result's name: the move
// writes as the command line writes an output, into the pipe or the device (which stay what they
// are) and to the file a link names. Nodes are made in the test's own folder, never in /dev.
TEST_F(Batch, MovingOntoAPipeADeviceOrALinkWritesThroughThem) {
  const fs::path dst = dir / "导出", elsewhere = dir / "别处";
  fs::create_directories(dst);
  fs::create_directories(elsewhere);
  ASSERT_EQ(::mkfifo((dst / "a.docx").c_str(), 0600), 0);
  // The reading end is opened first, since a writer needs one. O_NONBLOCK lets this open return at
  // once instead of waiting for a writer in the same thread.
  const int reader = ::open((dst / "a.docx").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Making a device node needs privileges the test may lack, so a failure here is remembered
  // instead of ending the test.
  const bool have_dev = ::mknod((dst / "b.xlsx").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // the null device's numbers
  files::atomic_write(elsewhere / "c.docx", "old c");
  // A relative link is resolved from the folder it lies in, here 导出, so it leads one level up and
  // into 别处.
  fs::create_symlink("../别处/c.docx", dst / "c.docx");
  for (const char* f : {"a.docx", "b.xlsx", "c.docx"}) files::atomic_write(out / f, std::string("new ") + f);
  move_dir_contents(out, dst);
  char buf[64] = {};
  // read returns -1 on an error; the max turns that into length 0, so the comparison fails plainly
  // instead of asking for a huge string.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(0, ::read(reader, buf, sizeof buf)))), "new a.docx");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(dst / "a.docx"));
  if (have_dev) EXPECT_TRUE(fs::is_character_file(dst / "b.xlsx"));
  EXPECT_TRUE(fs::is_symlink(dst / "c.docx"));
  EXPECT_EQ(files::read_file(elsewhere / "c.docx"), "new c.docx");
  // The folder of the link's target holds that file alone: no temporary file is left beside it.
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"c.docx"});
  EXPECT_TRUE(names_in(out).empty()) << "every file moved";
  // A pipe nobody reads is an error at once, and the file waits where it was.
  files::atomic_write(out / "a.docx", "again");
  EXPECT_THROW(move_dir_contents(out, dst), Error);
  EXPECT_TRUE(fs::exists(out / "a.docx"));
  // Comes last, because GTEST_SKIP leaves the test at once and the pipe and link cases must have
  // run by then.
  if (!have_dev) GTEST_SKIP() << "no device node could be made (not root): its case was left out";
}

TEST(BatchTexts, CompletionAndCancelTexts) {
  // Listed out of reading order on purpose: the message has to follow the table in
  // batch_done_text.
  const std::vector<std::string> both{"张三_已修正.docx",       "张三_已修正_修改报告.docx", "张三_已修正_修改明细.xlsx",
                                      "张三_已修正_检查报告.docx", "张三_批注副本.docx",       "张三_批注副本_修改明细.xlsx",
                                      "汇总_修改明细.xlsx",       "汇总_修改_全组共性问题.xlsx"};
  EXPECT_EQ(batch_done_text("/out", 3, both),
            "已批量处理 3 篇论文，结果保存在：\n/out\n\n每篇生成：批注副本（_批注副本.docx）、批注明细（_批注副本_修改明细.xlsx）、"
            "修正稿（_已修正.docx）、修改明细（_已修正_修改明细.xlsx）、修改报告（_已修正_修改报告.docx）、"
            "修正稿的检查报告（_已修正_检查报告.docx）；\n另含「汇总_修改明细.xlsx」（逐篇结果）与"
            "「汇总_修改_全组共性问题.xlsx」（全组共性问题）。\n\n全程在本机完成，原文件未改动。");
  // Only what was saved is named: an annotate-only batch whose group workbook failed.
  EXPECT_EQ(batch_done_text("/out", 1, {"a_批注副本.docx", "a_批注副本_修改明细.xlsx", "汇总_修改明细.xlsx"}),
            "已批量处理 1 篇论文，结果保存在：\n/out\n\n每篇生成：批注副本（_批注副本.docx）、批注明细（_批注副本_修改明细.xlsx）；\n"
            "另含「汇总_修改明细.xlsx」（逐篇结果）。\n\n全程在本机完成，原文件未改动。");
  EXPECT_TRUE(text::starts_with(batch_check_done_text("/out", 2),
                                "已批量检查 2 篇论文，每篇的格式检查报告（_格式检查报告.docx）已保存在：\n/out\n\n"));
  EXPECT_EQ(batch_cancel_text(false), "未选择保存位置，本次结果尚未导出。\n如需导出，请点「保存结果」重新选择保存位置。");
  EXPECT_EQ(batch_cancel_text(true), "未选择保存位置，本次结果尚未导出。\n如需导出，请点「保存检查报告」重新选择保存位置。");
}

// The three workbooks as openpyxl reads them: sheet name, then every row as texts (None as "").
Json read_workbook(const fs::path& p) {
  // The script turns empty cells into "" and numbers into text, so rows can be compared with the
  // strings given to the writer. It needs openpyxl for the Python at the path below.
  const char* script = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
rows = [["" if c is None else str(c) for c in r] for r in ws.iter_rows(values_only=True)]
print(json.dumps({"sheets": wb.sheetnames, "rows": rows}, ensure_ascii=False))
)";
  const auto r = process::run({"/usr/bin/python3", "-c", script, files::to_utf8(p)});
  // An expectation does not stop the function; the script's error output is shown, and the parse
  // below then meets whatever was printed.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return json::loads(r.out, "workbook");
}

// Row texts from row 3 on: the summary lines, then (after one empty row) header and data rows.
struct Sheet {
  std::vector<std::string> summary;
  Rows table;
};
// Index 0 holds the title and index 1 is passed over. With three summary lines at indices 2 to 4,
// the empty row is 5, the header lands in table[0] from index 6 and the data follows. width cuts
// each row to the expected columns.
Sheet sheet_of(const Json& wb, std::size_t width) {
  Sheet s;
  const auto& rows = wb["rows"];
  std::size_t i = 2;
  for (; i < rows.size() && !rows[i][0].get<std::string>().empty(); ++i) s.summary.push_back(rows[i][0]);
  for (++i; i < rows.size(); ++i) {
    report_docx::Row row;
    for (std::size_t c = 0; c < width; ++c) row.push_back(rows[i][c]);
    s.table.push_back(row);
  }
  return s;
}

TEST(BatchCorpus, CheckAndBothDeliveriesOverTheCorpusThesesAndOneBrokenFile) {
  const auto theses = testing::corpus_files({".docx"}, "theses");
  if (theses.empty()) GTEST_SKIP() << "corpus folder absent (set DORVANE_CORPUS)";
  const fs::path dir = testing::scratch_dir("batch_corpus");
  const fs::path broken = dir / "损坏的论文.docx";
  files::atomic_write(broken, "this is not a word document");
  std::vector<fs::path> all = theses;
  // Second place puts the broken file between good ones, so its number is "2" and later theses
  // prove that the run continued. The insertion needs at least one thesis, which the skip above
  // ensures.
  all.insert(all.begin() + 1, broken);
  const FlowEngine e = engine_flows();

  // What the group report makes of each thesis's own check.
  PaperCategories want_cats;
  // Builds the expectation straight from the engine, without run_batch. A thesis that cannot be
  // checked, such as the broken one, adds nothing, matching how run_batch leaves it out.
  for (const auto& t : all) {
    std::vector<std::string> cats;
    try {
      for (const auto& i : group_report::extract_issues_from_markdown(engine::run_check(files::to_utf8(t))))
        cats.push_back(group_report::classify_issue(i));
    } catch (const std::exception&) {
    }
    if (!cats.empty()) want_cats.emplace_back(files::to_utf8(t.filename()), cats);
  }
  ASSERT_FALSE(want_cats.empty());
  const auto want_group = group_report::aggregate(want_cats, static_cast<long long>(all.size()));

  for (const std::string mode : {"check", "fix"}) {
    SCOPED_TRACE(mode);
    BatchRequest r;
    r.theses = all;
    r.out_dir = dir / mode;
    fs::create_directory(r.out_dir);
    r.mode = mode;
    r.fix_mode = "both";
    // The blanks around the name test that the titles are signed with the stripped author.
    r.author = "  王老师 ";
    engine::ConvJob job;
    std::vector<std::string> debug;
    const BatchOutcome o = run_batch(e, r, job, {{}, [&](const std::string& t) { debug.push_back(t); }});
    write_batch_workbooks(r, o, [&](const std::string& t) { debug.push_back(t); });
    r.author = "王老师";
    const std::size_t per = mode == "check" ? 1 : 2;
    // Each good thesis gives per rows and the broken one a single row: three good theses make 3 *
    // 2 + 1 = 7 rows in fix mode and 4 in check mode.
    ASSERT_EQ(o.rows.size(), theses.size() * per + 1);
    // The first thesis fills rows 0 to per - 1, so the row of the second, broken one is at index
    // per.
    const report_docx::Row& fail = o.rows[per];
    EXPECT_EQ(fail[0], "2");
    EXPECT_EQ(fail[1], "损坏的论文.docx");
    EXPECT_EQ(fail[2], mode == "check" ? "格式检查" : "批注副本 + 已修正");
    EXPECT_EQ(fail[3], "（处理失败）");
    EXPECT_TRUE(text::starts_with(fail[4], "错误：")) << fail[4];
    for (const auto& row : o.rows) {
      if (row[3] == "（处理失败）") continue;
      // Cuts off the words up to and including the full-width colon, which takes several bytes in
      // UTF-8, hence size() instead of 1: 批注副本：甲_批注副本.docx leaves 甲_批注副本.docx.
      const std::string doc = row[3].substr(row[3].find("：") + std::string("：").size());
      EXPECT_TRUE(fs::is_regular_file(r.out_dir / files::from_utf8(doc))) << doc;
    }
    // The same expectation serves both modes, since a fix batch takes its statistics from the
    // theses as handed in.
    EXPECT_EQ(o.categories, want_cats);

    const Json details = read_workbook(r.out_dir / files::from_utf8(batch_details_name(r)));
    EXPECT_EQ(details["sheets"], Json::parse(R"(["修改明细"])"));
    EXPECT_EQ(details["rows"][0][0], batch_details_title(r));
    const Sheet d = sheet_of(details, 5);
    EXPECT_EQ(d.summary, batch_summary_lines(r));
    ASSERT_FALSE(d.table.empty());
    EXPECT_EQ(d.table[0], (report_docx::Row{"序号", "原文件名", "交付方式", "输出文件", "说明"}));
    // The header row is set aside; the rest must equal the rows of the outcome cell for cell,
    // failure row included.
    EXPECT_EQ(Rows(d.table.begin() + 1, d.table.end()), o.rows);

    const Json group = read_workbook(r.out_dir / files::from_utf8(batch_group_name(r)));
    EXPECT_EQ(group["rows"][0][0], "全组共性问题总表（王老师）");
    // The group table has four columns where the details table has five.
    const Sheet g = sheet_of(group, 4);
    EXPECT_EQ(g.summary, want_group.summary);
    ASSERT_FALSE(g.table.empty());
    EXPECT_EQ(g.table[0], (report_docx::Row{"问题类别", "出现篇数", "占比", "涉及论文"}));
    EXPECT_EQ(Rows(g.table.begin() + 1, g.table.end()), want_group.rows);
    for (const auto& t : theses) EXPECT_TRUE(fs::is_regular_file(t));
  }
}

}  // namespace
}  // namespace dorvane::gui
