/*
 * Checks the workflow functions behind the window against fixed expected texts, files and states,
 * with no display needed. Fix runs go through do_fix with a FakeEngine, which writes tiny files
 * and records each call, so the tests can check the order of the calls and the paths passed along
 * as well as the results. The export tests skip do_fix and build its output folder by hand, then
 * plan the copies, compare targets and copy. One test calls the real checker, because it depends
 * on the wording of that report. The remaining tests fill a RunState or an ExportDone directly and
 * compare what the question, text and reset functions make of it.
 */
#include "gui/flows.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;

// Each case starts from a fresh RunState, so a row sets just what differs from the defaults. An
// empty `want` means the step may start.
TEST(StepGuards, RefuseWithTheirTextsAndOtherwiseLetTheStepStart) {
  struct Case {
    const char* what;
    std::function<void(RunState&)> set;
    std::optional<Box> want;
  };
  const auto thesis = [](RunState& r) { r.thesis_paths = {"/t/论文.docx"}; };
  // The manual source without a form is refused at step ① but passes with step_index 1, so the
  // form is demanded only where the format is taken in. The last row shows that this guard lets a
  // template source without a template through.
  const Case cases[] = {
      {"running", [&](RunState& r) { thesis(r); r.running = true; }, Box{"info", "正在处理", "上一步还在处理中，请稍候…"}},
      {"no thesis, even at step ① that reads only the template", [](RunState&) {},
       Box{"error", "缺少输入", "请先选择“待处理论文”（可多选批量导入）。"}},
      {"manual source without a form at step ①", [&](RunState& r) { thesis(r); r.input_mode.set("manual"); },
       Box{"info", "请先填写格式要求",
           "当前为「手动填写格式」模式，请先点「手动填写格式要求」录入格式，再点「① 使用手动格式」。"}},
      {"manual source without a form at step ②",
       [&](RunState& r) { thesis(r); r.input_mode.set("manual"); r.step_index = 1; }, std::nullopt},
      {"manual form filled", [&](RunState& r) { thesis(r); r.input_mode.set("manual"); r._manual_filled = true; },
       std::nullopt},
      {"template source without a template", thesis, std::nullopt},
  };
  for (const auto& c : cases) {
    RunState r;
    c.set(r);
    const auto got = run_step_guard(r);
    // Checked with ASSERT because both optionals are dereferenced below; a mismatch ends the whole
    // test, not just this case.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->kind, c.want->kind) << c.what;
    EXPECT_EQ(got->title, c.want->title) << c.what;
    EXPECT_EQ(got->text, c.want->text) << c.what;
  }
}

// Steps ① and ② have one status line whatever the delivery, while step index 2 has one for each of
// the three modes.
TEST(StepTexts, DeliveryQuestionsAndStatusLines) {
  EXPECT_EQ(confirm_delivery_message("annotate"),
            "第③步即将开始处理，您当前选择的交付方式是——\n\n        【选 1 · 只批注·不改原稿】\n\n"
            "仅生成批注副本，不会改动您的原稿论文。\n\n确定要按此方式继续吗？\n（如需更换，请点「上一步」后重新选择交付方式）");
  // The fixed delivery writes a new file: no text claims the original is changed.
  for (const char* m : {"annotate", "fix", "both"}) {
    EXPECT_EQ(confirm_delivery_message(m).find("会改动原稿"), std::string::npos) << m;
  }
  EXPECT_NE(confirm_delivery_message("fix").find("【选 2 · 一键修正·直接改好】"), std::string::npos);
  EXPECT_NE(confirm_delivery_message("both").find("将同时生成批注副本与已修正版两套文件。"), std::string::npos);
  EXPECT_EQ(step_status_text(0, "both"), "正在提取学校模板要求…");
  EXPECT_EQ(step_status_text(1, "fix"), "正在检查论文格式…");
  EXPECT_EQ(step_status_text(2, "annotate"), "正在生成批注副本…");
  EXPECT_EQ(step_status_text(2, "fix"), "正在按学校要求修正论文…");
  EXPECT_EQ(step_status_text(2, "both"), "正在生成批注副本 + 已修正版…");
  EXPECT_EQ(fix_done_status("annotate"), "批注副本已生成，请点击「保存结果」");
  EXPECT_EQ(fix_done_status("fix"), "修正完成，请点击「保存结果」");

  // An empty set still yields a line in the list. In the second call the full paths sort as /b/x…,
  // /b/y…, /z/a…, so a.docx comes last although its bare name would sort first.
  EXPECT_EQ(re_export_message("fix", {}),
            "「② 一键修正·直接改好」已导出过，结果已保存：\n（记录缺失）\n\n确定要重新生成并导出（覆盖）吗？\n"
            "选「否」则可直接切换其他交付方式继续。");
  // File names in the order of their full paths.
  EXPECT_EQ(re_export_message("both", {"/z/a.docx", "/b/y.docx", "/b/x_修改报告.docx"}),
            "「③ ①+② 都要」已导出过，结果已保存：\nx_修改报告.docx\ny.docx\na.docx\n\n确定要重新生成并导出（覆盖）吗？\n"
            "选「否」则可直接切换其他交付方式继续。");
}

// Only the last extension goes and the folder part stays: "a.b.docx" gives "a.b", and a name
// without a dot comes back unchanged.
TEST(Names, BaseWithoutTheLastExtensionAndDeliveries) {
  EXPECT_EQ(_base_no_ext("/论文/张三.doc"), "/论文/张三");
  EXPECT_EQ(_base_no_ext("a.b.docx"), "a.b");
  EXPECT_EQ(_base_no_ext("论文"), "论文");
  EXPECT_EQ(_base_no_ext("report"), "report");
  EXPECT_EQ(fix_deliveries("both"), (std::vector<std::string>{"annotate", "fix"}));
  EXPECT_EQ(fix_deliveries("fix"), (std::vector<std::string>{"fix"}));
  EXPECT_EQ(fix_deliveries("annotate"), (std::vector<std::string>{"annotate"}));
  EXPECT_EQ(beside_doc("/t/x_已修正.docx", "_修改明细.xlsx"), fs::path("/t/x_已修正_修改明细.xlsx"));
}

// An engine that writes small files where the real one writes documents, and records its calls.
struct FakeEngine {
  // One line per engine call in the order made; the tests compare whole lines and positions, so
  // the format of these strings is part of the expectations.
  std::vector<std::string> calls;
  // The defaults describe a run in which every sub-step succeeds. A test flips one switch to make
  // a single sub-step fail or produce nothing.
  bool write_change_report = true, has_refs = true, check_fails = false, refs_fail = false, fix_fails = false;
  // The lambdas capture `this`, so they read the switches when called, not when built: a test may
  // change them after flows() has returned. The FlowEngine must not outlive this object, nor be
  // used after it has moved to another address.
  FlowEngine flows() {
    FlowEngine e;
    e.normalize_input = [](const std::string& p, engine::ConvJob&) { return engine::Normalized{p, std::nullopt}; };
    e.run_annotate = [this](const std::string& src, const std::string& dst, const std::string& profile,
                            const std::string& author, const std::string& xlsx) {
      // The author is written last so that a test can recognise an empty one by the end of the
      // line.
      calls.push_back("annotate " + src + " -> " + dst + " profile=" + profile + " author=" + author);
      files::atomic_write(files::from_utf8(dst), "annotated");
      files::atomic_write(files::from_utf8(xlsx), "xlsx");
      return std::string("批注清单");
    };
    e.run_fix_headings = [this](const std::string& src, const std::string& dst, const engine::FixOptions& o) {
      // The two options add a word only when set, so the recorded line also proves which of them
      // do_fix asked for.
      calls.push_back("fix " + src + " -> " + dst + " profile=" + o.profile_path + " author=" + o.author +
                      (o.modify ? " modify" : "") + (o.add_comments ? " comments" : ""));
      // Thrown after the call is recorded and before anything is written, so the delivery's folder
      // exists but holds no document.
      if (fix_fails) throw Error("修正器出错");
      files::atomic_write(files::from_utf8(dst), "fixed");
      files::atomic_write(files::from_utf8(o.xlsx_path), "xlsx");
      // Without this file do_fix has to leave `rep` empty, although the fix itself succeeded.
      if (write_change_report) files::atomic_write(files::from_utf8(o.report_docx), "report");
      return std::string("修改清单");
    };
    e.run_reformat_refs = [this](const std::string& src, const std::string& dst) {
      calls.push_back("refs " + src + " -> " + dst);
      if (refs_fail) throw Error("重排器出错");
      // Returns a message without writing `dst`. The caller must therefore not take a normal
      // return as proof that a rewritten document exists.
      if (!has_refs) return std::string("未检测到参考文献区。");
      // The text differs from the "fixed" written by the fix, so reading the final document shows
      // whether the rewrite replaced it.
      files::atomic_write(files::from_utf8(dst), "fixed+refs");
      return std::string("重排报告");
    };
    e.run_check = [this](const std::string& path, const std::string& profile) {
      calls.push_back("check " + path + " profile=" + profile);
      if (check_fails) throw Error("检查器出错");
      return std::string("# 检查报告");
    };
    e.md_to_docx = [this](const std::string& md, const std::string& out) {
      calls.push_back("md " + out);
      files::atomic_write(files::from_utf8(out), md);
    };
    return e;
  }
};

// Runs do_fix on a small thesis in its own folder and keeps the outputs in `outs`, from which
// TearDown finds the folders to delete.
class FixRun : public ::testing::Test {
 protected:
  void SetUp() override { dir = files::make_temp_dir("dorvane_flows_test_"); }
  void TearDown() override {
    files::remove_tree(dir);
    // The parent of each document is the folder do_fix made for that delivery, so removing it
    // takes the reports and the workbook along.
    for (const auto& [m, o] : outs) files::remove_tree(o.doc.parent_path());
  }
  std::map<std::string, FixOut> run(const std::string& mode, const std::string& src_name = "张三.docx",
                                    const std::string& author = "") {
    const std::string src = files::to_utf8(dir / files::from_utf8(src_name));
    files::atomic_write(files::from_utf8(src), "thesis");
    // The same path serves as chosen file and as normalised .docx, and the folder callback is left
    // empty, which do_fix has to accept. When do_fix throws, `outs` is not assigned, so a test of
    // a failing run must remove the folders itself.
    outs = do_fix(fake_flows, {src, src, "/p/画像.json", author, mode, {}}, [this](const std::string& t) { log.push_back(t); });
    return outs;
  }
  static std::string name(const fs::path& p) { return files::to_utf8(p.filename()); }
  fs::path dir;
  FakeEngine fake;
  // Must stay declared after `fake`: members are initialised in declaration order, and these
  // functions point into that object.
  FlowEngine fake_flows = fake.flows();
  std::vector<std::string> log;
  std::map<std::string, FixOut> outs;
};

// Follows one complete fix: the output names, the contents after the reference rewrite, and the
// four engine calls in order.
TEST_F(FixRun, FixedCopyGetsItsReportsAndTheReferenceRewriteInItsOwnFolder) {
  run("fix", "张三.docx", "王老师");
  ASSERT_EQ(outs.size(), 1u);
  const FixOut& o = outs.at("fix");
  EXPECT_EQ(name(o.doc), "张三_已修正.docx");
  EXPECT_TRUE(text::starts_with(name(o.doc.parent_path()), "zuk_fix_"));
  ASSERT_TRUE(o.rep && o.chk);
  EXPECT_EQ(name(*o.rep), "张三_已修正_修改报告.docx");
  EXPECT_EQ(name(*o.chk), "张三_已修正_检查报告.docx");
  EXPECT_EQ(files::read_file(o.doc), "fixed+refs");
  EXPECT_TRUE(fs::exists(beside_doc(o.doc, "_修改明细.xlsx")));
  // The reformatter writes to a separate file beside the copy; once its content has become the
  // document, that file must be gone.
  EXPECT_FALSE(fs::exists(beside_doc(o.doc, "_ref.docx")));
  // The reformat and the re-check read the copy, never the thesis.
  const std::string doc = files::to_utf8(o.doc);
  const std::string thesis = files::to_utf8(dir / "张三.docx");
  // The order matters: the check comes after the reference rewrite, so its report describes the
  // document the user receives, and the report is turned into a .docx last.
  ASSERT_EQ(fake.calls.size(), 4u);
  EXPECT_EQ(fake.calls[0], "fix " + thesis + " -> " + doc + " profile=/p/画像.json author=王老师 modify comments");
  EXPECT_EQ(fake.calls[1], "refs " + doc + " -> " + files::to_utf8(beside_doc(o.doc, "_ref.docx")));
  EXPECT_EQ(fake.calls[2], "check " + doc + " profile=/p/画像.json");
  EXPECT_EQ(fake.calls[3], "md " + files::to_utf8(*o.chk));
  // The change list is the first line logged and already carries the reference note, so it can be
  // logged only once the outcome of the rewrite is known.
  EXPECT_EQ(log.front(), "修改清单\n\n> 参考文献已按 GB/T 7714 自动重排。");
  EXPECT_EQ(files::read_file(dir / "张三.docx"), "thesis");
}

// The chosen file ends in .wps, yet the output is "李四_批注副本.docx": the stem is kept and the
// extension is replaced.
TEST_F(FixRun, AnnotatedCopyHasNoReportsAndNamesComeFromTheChosenFile) {
  run("annotate", "李四.wps");
  const FixOut& o = outs.at("annotate");
  EXPECT_EQ(name(o.doc), "李四_批注副本.docx");
  EXPECT_FALSE(o.rep);
  EXPECT_FALSE(o.chk);
  EXPECT_EQ(name(beside_doc(o.doc, "_修改明细.xlsx")), "李四_批注副本_修改明细.xlsx");
  EXPECT_TRUE(fs::exists(beside_doc(o.doc, "_修改明细.xlsx")));
  // Annotating ends after one engine call; neither the reference rewrite nor the re-check runs for
  // this delivery.
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_NE(fake.calls[0].find(" author="), std::string::npos);
  // " author=" is 8 characters long, so a line ending in exactly that has an empty author.
  EXPECT_EQ(fake.calls[0].substr(fake.calls[0].size() - 8), " author=");  // no author: the fixer's own
}

// The order is read from the recorded calls, because `outs` is a map sorted by key and would list
// "annotate" first whichever ran first.
TEST_F(FixRun, BothMakesTheAnnotatedCopyFirstEachInItsOwnFolder) {
  run("both");
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_NE(outs.at("annotate").doc.parent_path(), outs.at("fix").doc.parent_path());
  EXPECT_TRUE(text::starts_with(fake.calls[0], "annotate "));
  EXPECT_TRUE(text::starts_with(fake.calls[1], "fix "));
}

// Once the fix has succeeded, a later sub-step may fail without losing the fixed document. With
// refs_fail, for example, the document stays "fixed", both reports exist and one line starting
// with "[" gives the reason.
TEST_F(FixRun, OptionalSubStepsFailSoftlyWithOneTaggedLine) {
  struct Case {
    const char* what;
    std::function<void(FakeEngine&)> set;
    bool rep, chk;
    std::string doc_text, tagged;
  };
  // The first two rows expect no tagged line: a fix without a change report and a thesis without a
  // reference list are normal outcomes, not failures.
  const Case cases[] = {
      {"fallback fix without change report", [](FakeEngine& f) { f.write_change_report = false; }, false, true,
       "fixed+refs", ""},
      {"no reference list", [](FakeEngine& f) { f.has_refs = false; }, true, true, "fixed", ""},
      {"reformatter fails", [](FakeEngine& f) { f.refs_fail = true; }, true, true, "fixed", "[参考文献重排跳过] 重排器出错"},
      {"checker fails on the copy", [](FakeEngine& f) { f.check_fails = true; }, true, false, "fixed+refs",
       "[检查报告生成失败，已跳过] 检查器出错"},
  };
  for (const auto& c : cases) {
    // Assigning into the same object resets the switches and the recorded calls while the lambdas
    // in fake_flows keep pointing at it.
    fake = FakeEngine{};
    c.set(fake);
    log.clear();
    run("fix");
    const FixOut& o = outs.at("fix");
    EXPECT_EQ(o.rep.has_value(), c.rep) << c.what;
    EXPECT_EQ(o.chk.has_value(), c.chk) << c.what;
    EXPECT_EQ(files::read_file(o.doc), c.doc_text) << c.what;
    int tagged = 0;
    // Adds one for each line starting with "[", so the check below also catches a second,
    // unexpected failure line.
    for (const auto& l : log) tagged += text::starts_with(l, "[");
    EXPECT_EQ(tagged, c.tagged.empty() ? 0 : 1) << c.what;
    if (!c.tagged.empty()) {
      EXPECT_NE(std::find(log.begin(), log.end(), c.tagged), log.end()) << c.what;
    }
    // Applies to two cases, no reference list and a failing reformatter. In both, the list must be
    // logged bare, without the claim that the references were reformatted.
    if (c.doc_text == "fixed") {
      // The change list carries no reference note.
      EXPECT_NE(std::find(log.begin(), log.end(), "修改清单"), log.end()) << c.what;
    }
    // The next run overwrites `outs`, so TearDown would find only the last case's folder.
    files::remove_tree(o.doc.parent_path());
  }
}

// In mode "both" the annotated copy is finished before the fix throws. No map is returned then, so
// the folders must be found by other means.
TEST_F(FixRun, AFailedFixRaisesAndLeavesTheAnnotatedFolder) {
  fake.fix_fails = true;
  const std::string src = files::to_utf8(dir / "x.docx");
  files::atomic_write(files::from_utf8(src), "thesis");
  // A snapshot of the temporary root taken before the run, so that folders of other programs or
  // tests are not counted or deleted.
  std::set<fs::path> had;
  for (const auto& e : fs::directory_iterator(files::temp_root())) had.insert(e.path());
  std::vector<fs::path> made;
  // The callback hears of each folder when it is made, including the one whose delivery then
  // fails.
  EXPECT_THROW(do_fix(fake_flows, {src, src, "", "", "both", [&](const fs::path& d) { made.push_back(d); }},
                      [](const std::string&) {}),
               Error);
  int annotated = 0;
  for (const auto& e : fs::directory_iterator(files::temp_root())) {
    if (had.count(e.path())) continue;
    if (!fs::exists(e.path() / "x_批注副本.docx")) continue;
    ++annotated;
    files::remove_tree(e.path());
  }
  EXPECT_EQ(annotated, 1);
  for (const fs::path& d : made) files::remove_tree(d);  // the failed delivery's folder too
}

// Builds by hand what a finished fix leaves behind: a "zuk_fix_" folder with the document, two
// reports and a workbook, plus a separate folder to export into.
class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = files::make_temp_dir("dorvane_export_test_");
    tmp = files::make_temp_dir("zuk_fix_");
    out.doc = tmp / "张三_已修正.docx";
    out.rep = tmp / "张三_已修正_修改报告.docx";
    out.chk = tmp / "张三_已修正_检查报告.docx";
    // Each file contains its own name, so a copy's content tells which source it came from. The
    // workbook is not set in `out`; planning has to find it by its name beside the document.
    for (const auto& p : {out.doc, *out.rep, *out.chk, beside_doc(out.doc, "_修改明细.xlsx")}) {
      files::atomic_write(p, files::to_utf8(p.filename()));
    }
  }
  void TearDown() override {
    files::remove_tree(dir);
    files::remove_tree(tmp);
  }
  fs::path dir, tmp;
  FixOut out;
};

// The user picks one name and the three companions follow it: "评审稿.docx" brings "评审稿_检查报告.docx",
// and nothing of the source's stem remains.
TEST_F(Export, CompanionsTakeTheStemOfTheChosenName) {
  ExportPlan plan;
  plan_copy_set(out, dir / "评审稿.docx", plan);
  std::vector<std::string> to;
  for (const auto& i : plan.items) to.push_back(files::to_utf8(i.to.filename()));
  EXPECT_EQ(to, (std::vector<std::string>{"评审稿.docx", "评审稿_修改报告.docx", "评审稿_检查报告.docx",
                                          "评审稿_修改明细.xlsx"}));
  // The source folder is recorded with the plan, because the target check needs it and the export
  // removes it afterwards.
  EXPECT_EQ(plan.temp_dirs, std::set<fs::path>{tmp});
  const auto saved = copy_planned(plan);
  EXPECT_EQ(saved.size(), 4u);
  EXPECT_EQ(files::read_file(dir / "评审稿_检查报告.docx"), "张三_已修正_检查报告.docx");
  // An annotated copy without a workbook is one file.
  FixOut bare{tmp / "无明细.docx", std::nullopt, std::nullopt};
  files::atomic_write(bare.doc, "a");
  ExportPlan one;
  plan_copy_set(bare, dir / "a.docx", one);
  EXPECT_EQ(one.items.size(), 1u);
}

// Covers the ways a target can turn out to be an input although the path text differs. Nothing is
// copied here; the check works on the plan alone.
TEST_F(Export, NoTargetMayBeAnInputOrLieInTheFolderThatIsRemoved) {
  const fs::path thesis = dir / "张三.docx";
  const fs::path tpl = dir / "模板.docx";
  files::atomic_write(thesis, "thesis");
  files::atomic_write(tpl, "template");
  fs::create_directory(dir / "sub");
  // A hard link has a path of its own that does not resolve to the thesis, so comparing canonical
  // paths would miss it; only the file identity matches.
  const fs::path link = dir / "sub" / "硬链接.docx";
  fs::create_hard_link(thesis, link);
  fs::create_symlink(tpl, dir / "sub" / "符号链接.docx");
  struct Case {
    const char* what;
    fs::path dst;
    std::size_t hits;
  };
  // `hits` counts targets, not inputs. A destination inside the temporary folder takes all three
  // companions with it and gives 4, while the thesis itself gives 1 because the companion names
  // are free.
  const Case cases[] = {
      {"the thesis", thesis, 1},
      {"the thesis by another spelling", dir / "sub" / ".." / "张三.docx", 1},
      {"a hard link to the thesis", link, 1},
      {"a symbolic link to the template", dir / "sub" / "符号链接.docx", 1},
      {"a new name beside them", dir / "新.docx", 0},
      {"inside the temporary folder", tmp / "x.docx", 4},
  };
  for (const auto& c : cases) {
    ExportPlan plan;
    plan_copy_set(out, c.dst, plan);
    EXPECT_EQ(protected_targets(plan, {thesis, tpl}).size(), c.hits) << c.what;
  }
  // A companion name can be the thesis too.
  const fs::path report_named = dir / "论文_检查报告.docx";
  files::atomic_write(report_named, "thesis 2");
  ExportPlan plan;
  plan_copy_set(out, dir / "论文.docx", plan);
  const auto hits = protected_targets(plan, {report_named});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], report_named);
  EXPECT_EQ(files::read_file(thesis), "thesis");
}

TEST_F(Export, ExistingTargetsAreListedAll) {
  ExportPlan plan;
  plan_copy_set(out, dir / "x.docx", plan);
  EXPECT_TRUE(existing_targets(plan).empty());
  files::atomic_write(dir / "x.docx", "old");
  files::atomic_write(dir / "x_修改明细.xlsx", "old");
  // Two of the four planned targets exist and they come back in plan order, the document before
  // the workbook.
  EXPECT_EQ(existing_targets(plan), (std::vector<fs::path>{dir / "x.docx", dir / "x_修改明细.xlsx"}));
  copy_planned(plan);
  EXPECT_EQ(files::read_file(dir / "x.docx"), "张三_已修正.docx");
}

// A thesis saved onto a pipe, a device or a link: written as the command line writes an output,
// into the pipe or the device (which stay what they are) and to the file a link names, whose
// permissions stay. Nodes are made in the test's own folder, never in /dev.
TEST_F(Export, SavingOntoAPipeADeviceOrALinkWritesThroughThem) {
  ExportPlan plan;
  plan_copy_set(out, dir / "x.docx", plan);
  // The test puts special files under three of the planned names, so it relies on the plan having
  // the document and all its companions.
  ASSERT_EQ(plan.items.size(), 4u);
  const fs::path elsewhere = dir / "别处";
  fs::create_directories(elsewhere);
  ASSERT_EQ(::mkfifo((dir / "x.docx").c_str(), 0600), 0);
  // Opened before the copy because writing needs a reader, and non-blocking because a plain open
  // would wait for a writer that comes later in this same thread.
  const int reader = ::open((dir / "x.docx").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Making a device node needs privileges. Where it fails, the name stays free, the report is
  // saved as an ordinary file and the remaining checks still hold.
  const bool have_dev = ::mknod((dir / "x_修改报告.docx").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  files::atomic_write(elsewhere / "明细.xlsx", "old");
  ::chmod((elsewhere / "明细.xlsx").c_str(), 0640);
  // The link target is relative, so it resolves against `dir`, where the link lies.
  fs::create_symlink("别处/明细.xlsx", dir / "x_修改明细.xlsx");
  copy_planned(plan);
  char buf[64] = {};
  // A failed read returns -1; it is raised to 0 so that the comparison fails on an empty text
  // instead of building a string of enormous length.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(0, ::read(reader, buf, sizeof buf)))),
            "张三_已修正.docx");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(dir / "x.docx"));
  if (have_dev) EXPECT_TRUE(fs::is_character_file(dir / "x_修改报告.docx"));
  EXPECT_TRUE(fs::is_symlink(dir / "x_修改明细.xlsx"));
  EXPECT_EQ(files::read_file(elsewhere / "明细.xlsx"), "张三_已修正_修改明细.xlsx");
  // These three bits are the 0640 set above: writing through the link must not reset the target to
  // default permissions.
  EXPECT_EQ(fs::status(elsewhere / "明细.xlsx").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(files::read_file(dir / "x_检查报告.docx"), "张三_已修正_检查报告.docx");
  // A pipe nobody reads is an error at once.
  try {
    // The reader is closed by now and the pipe is the first item of the plan, so the error has to
    // come from it and not after a wait.
    copy_planned(plan);
    ADD_FAILURE() << "a pipe nobody reads was written";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("管道没有读取的一方"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_fifo(dir / "x.docx"));
  // Reported at the end so that every other check has run before the test is marked as skipped.
  if (!have_dev) GTEST_SKIP() << "no device node could be made (not root): its case was left out";
}

TEST_F(Export, AFailedCopyNamesTheFileAndKeepsWhatWasCopied) {
  ExportPlan plan;
  plan_copy_set(out, dir / "a.docx", plan);
  // A fifth item aimed at a folder that does not exist. The four before it succeed, so the failure
  // comes after real copies were made.
  plan.items.push_back({out.doc, dir / "不存在的文件夹" / "b.docx"});
  try {
    copy_planned(plan);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("b.docx"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(dir / "a.docx"));
  EXPECT_TRUE(fs::exists(out.doc));
  // No temporary file is left behind.
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  // Exactly the four copies from the plan; a leftover temporary file would make it five.
  EXPECT_EQ(n, 4);
}

// The circled numbers count the lines actually printed. An absent report keeps its line with a
// remark in a fix, while an absent workbook gets none, so "both" has four lines without workbooks
// and six with them.
TEST(ExportDoneText, NamesWhatWasSaved) {
  // The fields are filled by position, with `chk` before `rep`, although the text prints the
  // change report before the check report.
  ExportDone fix{"fix", std::nullopt, fs::path("/d/x.docx"), fs::path("/d/x_检查报告.docx"), std::nullopt, std::nullopt,
                 std::nullopt};
  EXPECT_EQ(fix_done_title(fix), "修正完成");
  EXPECT_EQ(fix_done_text(fix),
            "已为您保存以下文件：\n\n① 修正后论文：/d/x.docx\n② 修改报告：（本次未生成，可点“再处理一篇”重试）\n"
            "③ 检查报告：/d/x_检查报告.docx\n\n全程在本机完成，原文件未改动。");
  // The annotated copy is not called a fixed one, and reports it never has are not "missing".
  ExportDone ann{"annotate", fs::path("/d/张三.docx"), std::nullopt, std::nullopt, std::nullopt,
                 fs::path("/d/张三_修改明细.xlsx"), std::nullopt};
  EXPECT_EQ(fix_done_title(ann), "批注完成");
  EXPECT_EQ(fix_done_text(ann),
            "已为您保存以下文件：\n\n① 批注副本：/d/张三.docx\n② 批注明细：/d/张三_修改明细.xlsx\n\n全程在本机完成，原文件未改动。");
  ExportDone both{"both", fs::path("/f/a_批注副本.docx"), fs::path("/f/a_已修正.docx"),
                  fs::path("/f/a_已修正_检查报告.docx"), fs::path("/f/a_已修正_修改报告.docx"), std::nullopt,
                  std::nullopt};
  EXPECT_EQ(fix_done_text(both),
            "已为您保存以下文件：\n\n① 批注副本：/f/a_批注副本.docx\n② 修正后论文：/f/a_已修正.docx\n"
            "③ 修改报告：/f/a_已修正_修改报告.docx\n④ 检查报告：/f/a_已修正_检查报告.docx\n\n全程在本机完成，原文件未改动。");
  // The change-detail workbooks that were saved are listed too.
  both.xlsx = fs::path("/f/a_批注副本_修改明细.xlsx");
  both.fixed_xlsx = fs::path("/f/a_已修正_修改明细.xlsx");
  EXPECT_EQ(fix_done_text(both),
            "已为您保存以下文件：\n\n① 批注副本：/f/a_批注副本.docx\n② 批注明细：/f/a_批注副本_修改明细.xlsx\n"
            "③ 修正后论文：/f/a_已修正.docx\n④ 修改报告：/f/a_已修正_修改报告.docx\n⑤ 检查报告：/f/a_已修正_检查报告.docx\n"
            "⑥ 修改明细：/f/a_已修正_修改明细.xlsx\n\n全程在本机完成，原文件未改动。");
}

// A fix of a copy the program made says how many of the earlier run's comments it took away, in
// the words of its change list; a first fix says nothing of it.
TEST(ExportDoneText, ASecondFixSaysWhatItRemoved) {
  const std::string list = "# 修改清单\n> 已删除上次修正时本程序添加的 47 条说明批注：它们说明的修改仍保留在文档中。\n- 正文";
  EXPECT_EQ(removed_comments_in(list), 47);
  // The words "已删除" and a number are not enough: this line is about 3 blank lines, not comments,
  // and must count as 0.
  EXPECT_EQ(removed_comments_in("# 修改清单\n- 正文格式：已删除 3 条空行"), 0);
  EXPECT_EQ(removed_comments_in(""), 0);
  ExportDone fix{"fix", std::nullopt, fs::path("/d/x.docx"), fs::path("/d/x_检查报告.docx"), fs::path("/d/x_修改报告.docx"),
                 std::nullopt, std::nullopt};
  EXPECT_FALSE(text::contains(fix_done_text(fix), "已删除"));
  // Only `mode` changes, so the file fields do not suit every mode; the test looks just at the
  // removal sentence and the closing line.
  for (const std::string mode : {"fix", "annotate", "both"}) {
    fix.mode = mode;
    fix.removed_comments = 47;
    const std::string t = fix_done_text(fix);
    EXPECT_TRUE(text::contains(t, "\n\n已删除上次修正时本程序添加的 47 条说明批注：它们说明的修改仍保留在文档中")) << t;
    EXPECT_TRUE(text::ends_with(t, "全程在本机完成，原文件未改动。")) << t;
  }
}

// Every change that drops unsaved results asks its own question; with nothing unsaved none asks.
TEST(DropResultsQuestion, EachChangeOfInputsOrRulesAsksOnlyWhileResultsAreUnsaved) {
  const std::pair<DropCause, const char*> causes[] = {{DropCause::theses, "确认更换论文"},
                                                      {DropCause::template_file, "确认更换模板"},
                                                      {DropCause::source, "确认更换格式来源"},
                                                      {DropCause::clear, "确认清除格式要求"},
                                                      {DropCause::manual_form, "确认改用新的格式要求"}};
  // A result in phase "saved" can be dropped without asking, and only "fixed" counts as unsaved.
  // The same causes are therefore run twice with just this value changed.
  RunState r;
  r._fix_phase["fix"] = "saved";
  for (const auto& [cause, title] : causes) EXPECT_EQ(drop_results_question(r, cause), std::nullopt) << title;
  r._fix_phase["fix"] = "fixed";
  for (const auto& [cause, title] : causes) {
    const auto q = drop_results_question(r, cause);
    ASSERT_TRUE(q) << title;
    EXPECT_EQ(q->title, title);
    EXPECT_TRUE(q->text.starts_with("以下结果尚未保存：\n· 第③步的结果（② 一键修正·直接改好）\n")) << q->text;
    // New rules send every step back; other theses keep step ①.
    EXPECT_EQ(text::contains(q->text, "需从第①步重新处理"), cause != DropCause::theses) << q->text;
  }
  // The shorter function must return the same text as the general one for this cause, so the two
  // cannot drift apart.
  EXPECT_EQ(change_theses_question(r), drop_results_question(r, DropCause::theses)->text);
}

// However many files a save would replace, the question names their folder once, the first few
// by name and the count: its height does not grow with the group.
TEST(OverwriteQuestion, NamesTheCountTheFolderAndTheFirstFew) {
  // A single file is called 它 and several 它们, so the wording depends on the count as well as the
  // list.
  EXPECT_EQ(overwrite_question("保存位置", {fs::path("/d/x.docx")}),
            "保存位置已有 1 个同名文件（位于 /d）：\nx.docx\n\n确定要覆盖它吗？");
  std::vector<fs::path> many;
  for (int i = 1; i <= 38; ++i) many.push_back(fs::path("/组/报告") / ("论文" + std::to_string(i) + "_格式检查报告.docx"));
  const std::string q = overwrite_question("所选文件夹", many);
  // Five names are printed, then the total of 38, not the 33 left over.
  EXPECT_EQ(q, "所选文件夹已有 38 个同名文件（位于 /组/报告）：\n论文1_格式检查报告.docx\n论文2_格式检查报告.docx\n"
               "论文3_格式检查报告.docx\n论文4_格式检查报告.docx\n论文5_格式检查报告.docx\n等 38 个文件\n\n确定要覆盖它们吗？");
  // Exactly at the limit every name is shown, so the closing count line must disappear.
  many.resize(OVERWRITE_NAMES);
  EXPECT_FALSE(text::contains(overwrite_question("所选文件夹", many), "等 "));
  // Files in different folders are named with their paths.
  EXPECT_EQ(overwrite_question("保存位置", {fs::path("/a/x.docx"), fs::path("/b/y.xlsx")}),
            "保存位置已有 2 个同名文件：\n/a/x.docx\n/b/y.xlsx\n\n确定要覆盖它们吗？");
}

// A save that would replace a file the user protected is refused before anything is written, the
// protected ones named; the others would only be asked about.
TEST(OverwriteQuestion, AProtectedFileIsRefusedNotAskedAbout) {
  const fs::path dir = testing::scratch_dir("overwrite_read_only");
  const fs::path open = dir / "可写.docx", locked = dir / "只读.docx";
  files::atomic_write(open, "x");
  files::atomic_write(locked, "x");
  ::chmod(locked.c_str(), 0444);
  // A path that does not exist yet is no obstacle; only an existing protected file leads to a
  // refusal.
  EXPECT_EQ(read_only_refusal({open, dir / "新.docx"}), std::nullopt);
  // The writable file is left out of the message, so the user sees just the names that need
  // action.
  EXPECT_EQ(read_only_refusal({open, locked}),
            "以下文件是只读的，不能覆盖（原文件保持不变，本次结果未导出）：\n" + files::to_utf8(locked) +
                "\n\n请取消其只读属性，或换一个文件名或文件夹后再保存。");
  ::chmod(locked.c_str(), 0644);
}

// The checker's own general-rules report, after the chosen template's requirements were declined:
// it names the template and says they were not confirmed, never that no template was given.
TEST(DeclinedTemplateReport, TheRealCheckersReportSaysTheTemplateWasNotConfirmed) {
  const fs::path doc = testing::DocxBuilder()
                           .body(testing::para("第1章 绪论", "Heading1"))
                           .body(testing::para("正文内容。"))
                           .write(testing::scratch_dir("declined_template") / "论文.docx");
  // An empty profile path makes the checker use its general rules, which is the report the
  // function under test rewrites.
  const std::string plain = engine_flows().run_check(files::to_utf8(doc), "");
  // Confirms that the sentence to be replaced is really there; otherwise the checks below that it
  // is gone would pass without proving anything.
  ASSERT_TRUE(text::contains(plain, "未提供学校/单位格式模板")) << plain.substr(0, 600);
  // Declined with its button and closed unanswered are told apart.
  const struct {
    bool closed;
    const char* said;
    const char* not_said;
  } cases[] = {
      {false, "所选学校模板「某大学模板.docx」的格式要求在确认时被放弃（选择了「放弃（不使用画像）」），本次改按学术通用红线检查。",
       "已关闭"},
      {true, "所选学校模板「某大学模板.docx」的格式要求未经确认（确认时已关闭），本次改按学术通用红线检查。", "放弃"},
  };
  for (const auto& c : cases) {
    const std::string said = declined_template_report(plain, {"某大学模板.docx", c.closed});
    EXPECT_FALSE(text::contains(said, "未提供学校/单位格式模板"));
    EXPECT_FALSE(text::contains(said, "上传模板"));
    EXPECT_TRUE(text::contains(said, c.said)) << said.substr(0, 600);
    EXPECT_FALSE(text::contains(said, c.not_said)) << said.substr(0, 600);
  }
  // With no declined template the report must come back unchanged, since here it is true that none
  // was given.
  EXPECT_EQ(declined_template_report(plain, {}), plain);
}

// Builds up one state step by step: nothing to lose, a saved result, two unsaved ones, then
// running work.
TEST(CloseQuestion, AsksOnlyWhenWorkRunsOrResultsAreUnsaved) {
  RunState r;
  EXPECT_EQ(close_question(r, "请按步骤操作"), std::nullopt);
  r._fix_phase["fix"] = "saved";
  EXPECT_EQ(close_question(r, ""), std::nullopt);
  r._check_unsaved = true;
  r._fix_phase["both"] = "fixed";
  EXPECT_EQ(close_question(r, ""), "以下结果尚未保存：\n· 第②步的检查报告\n· 第③步的结果（③ ①+② 都要）\n\n"
                                   "现在关闭，这些结果将被删除。\n\n确定要关闭吗？");
  r.running = true;
  // The unsaved results are still set, yet running work takes precedence and the question names
  // the progress instead of listing them.
  EXPECT_EQ(close_question(r, "正在处理第 23/41 篇：张三.docx"),
            "正在处理中：正在处理第 23/41 篇：张三.docx\n\n现在关闭将中止处理，已处理完的结果也不会保存（临时文件会被删除）。"
            "\n\n确定要关闭吗？");
}

// Gives the fields values that differ from a fresh state, so that both a forgotten reset and a
// preference wrongly cleared would show.
TEST(WizardReset, ClearsTheRunAndKeepsThePreferences) {
  RunState r;
  r.step_index = 2;
  r._all_done = r._errored = true;
  r._profile_confirmed = r._profile_abandoned = true;
  r._check_report_saved = fs::path("/d/r.docx");
  r._fix_outs["fix"] = FixOut{"/t/x.docx", std::nullopt, std::nullopt};
  r._fix_phase["fix"] = "saved";
  r._exported["fix"] = {"/d/x.docx"};
  r.thesis_paths = {"/d/x.docx"};
  r._fix_mode = "both";
  r.thesis_path.set("/d/x.docx");
  r.template_path.set("/d/t.docx");
  r.profile_path.set("/tmp/p.json");
  r._manual_filled = true;
  r.manual_profile_path = "/tmp/m.json";
  r.input_mode.set("manual");
  r.author_var.set("王老师");
  r._manual_form_values["body"] = "宋体";
  r._manual_remember = true;
  r._tpl_locked = true;
  r._debug("日志");
  // Taken before the reset, because only the increase matters and not the number itself.
  const unsigned long gen = r._reset_generation;
  reset_run_fields(r);
  EXPECT_EQ(r.step_index, 0);
  EXPECT_FALSE(r._all_done || r._errored || r._profile_confirmed || r._profile_abandoned || r._manual_filled);
  EXPECT_FALSE(r._check_report_saved);
  EXPECT_TRUE(r._fix_outs.empty() && r._fix_phase.empty() && r._exported.empty() && r.thesis_paths.empty());
  EXPECT_EQ(r._fix_mode, "annotate");
  // Joining the four paths lets one comparison cover them: the result is empty only if each of
  // them is.
  EXPECT_EQ(r.thesis_path.get() + r.template_path.get() + r.profile_path.get() + r.manual_profile_path, "");
  EXPECT_GT(r._reset_generation, gen);
  // Kept: the format source, the author, the manual form, the remembered template, the log.
  EXPECT_EQ(r.input_mode.get(), "manual");
  EXPECT_EQ(r.author_var.get(), "王老师");
  EXPECT_EQ(r._manual_form_values["body"], "宋体");
  EXPECT_TRUE(r._manual_remember && r._tpl_locked);
  EXPECT_EQ(r._msgs.size(), 1u);
}

// Four threads add 150 lines each, 600 in all, while the log keeps 200. A count below that would
// mean lost lines, a count above it a broken limit.
TEST(DebugLog, AppendsFromManyThreadsWithoutLosingTheBound) {
  RunState r;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; `r` is the one
    // log they share.
    ts.emplace_back([&r, t] {
      for (int i = 0; i < 150; ++i) r._debug(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  // All threads must have ended before `_msgs` is read, since the test reads it directly.
  for (auto& t : ts) t.join();
  EXPECT_EQ(r._msgs.size(), 200u);
}

}  // namespace
}  // namespace dorvane::gui
