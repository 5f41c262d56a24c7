/*
 * Feeds the wizard's functions with hand-made states, paths and files and compares the values they
 * return: the view of a RunState, clipped text, outline points, folder scans, notices, the
 * remembered template and the extraction stamp. The table tests build a new RunState for each row,
 * let the row change it, and print the row's label when a value differs. Tests that scan folders
 * get a temporary directory from TempDir. Settings builds on it and points XDG_CONFIG_HOME there,
 * so the remembered-template tests write inside that directory, and the variable must be put back
 * before the directory goes.
 */
#include "gui/wizard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/json.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "support/corpus.hpp"

namespace dorvane::gui {
namespace {

std::string s(std::string_view v) { return std::string(v); }

// The circle texts of the three steps, joined.
std::string circles(const WizardView& v) {
  std::string out;
  // The last step is recognised by its address, so the loop variable has to stay a reference: a
  // copy would never match and a trailing space would spoil "1 2 3".
  for (const auto& l : v.steps) out += l.text + (&l == &v.steps.back() ? "" : " ");
  return out;
}

TEST(WizardView, EveryStateOfTheRun) {
  struct Case {
    const char* what;
    std::function<void(RunState&)> set;
    // In the rows below, an empty next_cmd goes with a disabled next button, while prev keeps its
    // command even when it is disabled.
    std::string circles, counter, next, next_cmd, next_state, prev, prev_cmd, prev_state;
  };
  // Step indexes count from zero, so at(1) shows "2 / 3"; at(3) lies past the last step and still
  // shows "3 / 3", with all three circles ticked. The inner lambda copies i because it runs after
  // this call has returned.
  const auto at = [](int i) { return [i](RunState& r) { r.step_index = i; }; };
  const Case cases[] = {
      {"start, no template", [](RunState&) {}, "1 2 3", "1 / 3", "① 下一步", "_run_step", "normal", "上一步",
       "_go_prev", "disabled"},
      {"blank template", [](RunState& r) { r.template_path.set("  "); }, "1 2 3", "1 / 3", "① 下一步", "_run_step",
       "normal", "上一步", "_go_prev", "disabled"},
      {"template chosen", [](RunState& r) { r.template_path.set("/t/模板.docx"); }, "1 2 3", "1 / 3",
       "① 提取模板要求", "_run_step", "normal", "上一步", "_go_prev", "disabled"},
      {"manual, empty", [](RunState& r) { r.input_mode.set("manual"); }, "1 2 3", "1 / 3", "① 填写格式要求",
       "_run_step", "normal", "上一步", "_go_prev", "disabled"},
      {"manual, filled",
       [](RunState& r) {
         r.input_mode.set("manual");
         // The mode alone asks the user to fill in the form; this flag turns the same button into
         // the one that uses it.
         r._manual_filled = true;
       },
       "1 2 3", "1 / 3", "① 使用手动格式", "_run_step", "normal", "上一步", "_go_prev", "disabled"},
      {"step 1 failed", [](RunState& r) { r._errored = true; }, "✕ 2 3", "1 / 3", "① 下一步", "_run_step", "normal",
       "上一步", "_go_prev", "disabled"},
      {"step 2 ready", at(1), "✔ 2 3", "2 / 3", "② 开始检查", "_run_step", "normal", "上一步", "_go_prev", "normal"},
      {"step 2 running",
       [](RunState& r) {
         r.step_index = 1;
         // Running takes the command from the next button as well as disabling it, and at this
         // step it also blocks the way back.
         r.running = true;
       },
       "✔ 2 3", "2 / 3", "处理中…", "", "disabled", "上一步", "_go_prev", "disabled"},
      {"step 3 choosing annotate", at(2), "✔ ✔ 3", "3 / 3", "生成批注副本", "_confirm_delivery", "normal", "上一步",
       "_go_prev", "normal"},
      {"step 3 choosing both",
       [](RunState& r) {
         r.step_index = 2;
         // The row above sets no mode and gets the annotate wording, so annotate is the default
         // that this value replaces.
         r._fix_mode = "both";
       },
       "✔ ✔ 3", "3 / 3", "生成批注副本 + 已修正版", "_confirm_delivery", "normal", "上一步", "_go_prev", "normal"},
      {"step 3 failed",
       [](RunState& r) {
         r.step_index = 2;
         // The error marks the circle of the current step, here the third; the next button keeps
         // its command, so the step can be run again.
         r._errored = true;
       },
       "✔ ✔ ✕", "3 / 3", "生成批注副本", "_confirm_delivery", "normal", "上一步", "_go_prev", "normal"},
      {"step 3 produced, one thesis",
       [](RunState& r) {
         r.step_index = 2;
         // Phases are kept per fix mode. The entry counts here because the mode is still the
         // default annotate, and it turns the button from producing into saving.
         r._fix_phase["annotate"] = "fixed";
         r.thesis_paths = {"a.docx"};
       },
       "✔ ✔ ✔", "3 / 3", "保存结果", "_export_fix", "normal", "上一步", "_go_prev", "normal"},
      {"step 3 produced, batch, running",
       [](RunState& r) {
         r.step_index = 2;
         r._fix_phase["annotate"] = "fixed";
         r.thesis_paths = {"a.docx", "b.docx"};
         // Running outranks the finished result for the next button, 保存结果 giving way to 处理中…,
         // while prev stays enabled, unlike in step 2.
         r.running = true;
       },
       "✔ ✔ ✔", "3 / 3", "处理中…", "", "disabled", "上一步", "_go_prev", "normal"},
      {"other mode has no results",
       [](RunState& r) {
         r.step_index = 2;
         r._fix_phase["annotate"] = "fixed";
         // The annotate result is still stored, but the view looks up the chosen mode only, so the
         // third circle goes back to "3" and the button offers to produce again.
         r._fix_mode = "fix";
       },
       "✔ ✔ 3", "3 / 3", "一键修正", "_confirm_delivery", "normal", "上一步", "_go_prev", "normal"},
      {"saved, not all done",
       [](RunState& r) {
         r.step_index = 2;
         // Saved without _all_done leaves nothing to do on the next button, so starting over is
         // offered on prev instead.
         r._fix_phase["annotate"] = "saved";
       },
       "✔ ✔ ✔", "3 / 3", "完成", "", "disabled", "再处理一篇", "_reset_wizard", "normal"},
      {"exported",
       [](RunState& r) {
         r.step_index = 2;
         // An export entry is enough to tick the step, with no phase set, and the next button then
         // offers to export again.
         r._exported["annotate"] = {"out.docx"};
       },
       "✔ ✔ ✔", "3 / 3", "已完成", "_re_export_prompt", "normal", "上一步", "_go_prev", "normal"},
      {"finished",
       [](RunState& r) {
         r.step_index = 2;
         r._fix_phase["annotate"] = "saved";
         r._exported["annotate"] = {"out.docx"};
         r._all_done = true;
         // Mode both has no phase or export of its own here, so the ticks and the reset on the
         // next button come from _all_done alone.
         r._fix_mode = "both";
       },
       "✔ ✔ ✔", "3 / 3", "再处理一篇", "_reset_wizard", "normal", "上一步", "_go_prev", "disabled"},
      {"index past the end", at(3), "✔ ✔ ✔", "3 / 3", "下一步", "_run_step", "normal", "上一步", "_go_prev",
       "normal"},
  };
  for (const auto& c : cases) {
    // A new state per row, so nothing set by one row leaks into the next.
    RunState r;
    c.set(r);
    const WizardView v = wizard_view(r);
    // EXPECT rather than ASSERT, so one run reports every field that differs in every row.
    EXPECT_EQ(circles(v), c.circles) << c.what;
    EXPECT_EQ(v.counter, c.counter) << c.what;
    EXPECT_EQ(v.next.text, c.next) << c.what;
    EXPECT_EQ(v.next.command, c.next_cmd) << c.what;
    EXPECT_EQ(v.next.state, c.next_state) << c.what;
    EXPECT_EQ(v.prev.text, c.prev) << c.what;
    EXPECT_EQ(v.prev.command, c.prev_cmd) << c.what;
    EXPECT_EQ(v.prev.state, c.prev_state) << c.what;
  }
}

TEST(WizardView, LooksOfTheSteps) {
  RunState r;
  r.step_index = 1;
  WizardView v = wizard_view(r);
  // With step_index 1 the three steps show the three looks at once: done, current and still to
  // come.
  EXPECT_EQ(v.steps[0].circle_fg, s(OKC));
  EXPECT_EQ(v.steps[0].connector, s(OKC));
  EXPECT_EQ(v.steps[1].ring, s(ACCENT));
  EXPECT_EQ(v.steps[1].title_fg, s(INK));
  EXPECT_EQ(v.steps[2].circle_fg, "#8b8378");
  EXPECT_EQ(v.steps[2].ring, "#c9c1ae");
  EXPECT_EQ(v.steps[2].title_fg, s(MUTED));
  // The view is a snapshot, so it is computed again after each change to the state.
  r._errored = true;
  v = wizard_view(r);
  EXPECT_EQ(v.steps[1].circle_fg, s(ERRC));
  EXPECT_EQ(v.steps[1].connector, "#e3dccb");
  // _errored is still set here, so this also checks that the finished look outranks the error
  // colours.
  r._all_done = true;
  v = wizard_view(r);
  for (const auto& l : v.steps) {
    EXPECT_EQ(l.circle_bg, "#f0ece3");
    EXPECT_EQ(l.title_fg, "#b3a890");
  }
}

TEST(Clip, CountsCodePoints) {
  EXPECT_EQ(clip(std::nullopt), "");
  EXPECT_EQ(clip(std::string()), "");
  const std::string forty(40, 'a');
  // Exactly 40 code points pass unchanged; the 41st makes clip keep 39 and add the ellipsis, which
  // is 40 again.
  EXPECT_EQ(clip(forty), forty);
  EXPECT_EQ(clip(forty + "b"), std::string(39, 'a') + "…");
  std::string cjk;
  // Each of these characters takes three bytes in UTF-8, so 41 of them are 123 bytes; a limit
  // counted in bytes would cut far too early or inside a character.
  for (int i = 0; i < 41; ++i) cjk += "论";
  const std::string out = clip(cjk);
  EXPECT_EQ(text::length(out), 40u);
  EXPECT_TRUE(text::ends_with(out, "论…"));
}

TEST(RoundPts, CornersAreControlPoints) {
  // Twelve x, y pairs, clockwise from the top edge. Each corner such as (98, 1) stands between two
  // points set 10 in from it: 98 - 10 = 88 along the top and 1 + 10 = 11 down the side.
  const std::vector<double> want{11, 1, 88, 1, 98, 1, 98, 11, 98, 22, 98, 32,
                                 88, 32, 11, 32, 1, 32, 1, 22, 1, 11, 1, 1};
  EXPECT_EQ(round_pts(1, 1, 98, 32, 10), want);
}

TEST(ThesisStatus, CountsAndNames) {
  // With no thesis the name line carries the standing description instead of a file name.
  ThesisStatus t = thesis_status({});
  EXPECT_EQ(t.dot.text, "○");
  EXPECT_EQ(t.label.text, "未选择论文");
  EXPECT_EQ(t.name.text, THESIS_DESC);
  EXPECT_EQ(t.name.colour, s(MUTED));
  t = thesis_status({"/x/a.docx", "/x/b.docx", "/x/c.docx"});
  EXPECT_EQ(t.dot.colour, s(OKC));
  EXPECT_EQ(t.label.text, "已选择 3 篇论文");
  EXPECT_EQ(t.name.text, "已选 3 篇：a.docx …");
  // A long first name cuts the whole line, its trailing " …" too.
  t = thesis_status({"/x/" + std::string(40, 'n') + ".docx", "/x/b.docx"});
  // The prefix is 7 code points, so 7 + 32 letters make the 39 that are kept and the ellipsis is
  // the 40th; the extension is lost as well.
  EXPECT_EQ(t.name.text, "已选 2 篇：" + std::string(32, 'n') + "…");
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override { dir = files::make_temp_dir("dorvane_wizard_test_"); }
  // Runs even when a check in the test body has failed, so the directory does not outlive the
  // test.
  void TearDown() override { files::remove_tree(dir); }
  void touch(const fs::path& p) { files::atomic_write(p, "x", true); }
  fs::path dir;
};

TEST_F(TempDir, FolderScanKeepsWordDocumentsInCodePointOrder) {
  // The names mix upper and lower case extensions, a hidden file, an Office lock file ("~$") and a
  // text file; the last two must not come back.
  for (const char* n : {"b.docx", "A.DOC", "notes.txt", "~$b.docx", "B.wps", "论文.docx", ".hidden.doc"}) {
    touch(dir / files::from_utf8(n));
  }
  // A folder with a document's name must not be taken for a document.
  fs::create_directory(dir / "old.docx");
  // Nothing has made "sub" yet, so this relies on the write creating the parent folder. The
  // document in it must stay out of the result, as the scan does not descend.
  touch(dir / "sub" / "c.docx");
  const auto got = scan_folder(dir);
  std::vector<std::string> names;
  for (const auto& p : got) {
    EXPECT_EQ(p.parent_path(), dir);
    names.push_back(files::to_utf8(p.filename()));
  }
  // Code point order puts "." before capitals, capitals before small letters, and Chinese last, so
  // "B.wps" comes before "b.docx".
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.doc", "A.DOC", "B.wps", "b.docx", "论文.docx"}));
  fs::remove_all(dir / "sub");
  fs::create_directory(dir / "sub");
  touch(dir / "sub" / "readme.txt");
  EXPECT_TRUE(scan_folder(dir / "sub").empty());
  // A folder that cannot be read throws, which keeps it apart from a folder without documents,
  // where the result is empty.
  EXPECT_THROW(scan_folder(dir / "missing"), fs::filesystem_error);
}

TEST_F(TempDir, TheProgramsOwnOutputsAreNeverTakenAsTheses) {
  // An output is known by the ending of its name, an underscore and a fixed word before the
  // extension; the upper case .DOCX shows that the extension's case does not matter.
  const char* own[] = {"张三_批注副本.docx", "张三_已修正.docx", "张三_已修正_修改报告.docx", "张三_已修正_检查报告.docx",
                       "张三_格式检查报告.docx", "汇总_检查明细.docx", "李四_doc_已修正.DOCX",
                       "张三_批注副本_修改明细.xlsx", "汇总_修改_全组共性问题.xlsx"};
  // These hold the same words at the start of the name, which must not count.
  const char* theses[] = {"张三.docx", "已修正论文.docx", "批注副本说明_终稿.doc", "检查报告写作.wps"};
  // Neither a thesis nor an output of ours.
  for (const char* n : {"成绩.xlsx", "张三_已修正.xlsx", "张三_修改明细.txt"}) {
    touch(dir / files::from_utf8(n));
    EXPECT_FALSE(is_own_output(n)) << n;
  }
  for (const char* n : own) touch(dir / files::from_utf8(n));
  for (const char* n : theses) touch(dir / files::from_utf8(n));
  std::vector<fs::path> skipped;
  std::vector<std::string> names;
  for (const auto& p : scan_folder(dir, &skipped)) names.push_back(files::to_utf8(p.filename()));
  EXPECT_EQ(names, (std::vector<std::string>{"已修正论文.docx", "张三.docx", "批注副本说明_终稿.doc", "检查报告写作.wps"}));
  // The two workbooks count as skipped too, although a scan would not take an .xlsx as a thesis
  // anyway.
  EXPECT_EQ(skipped.size(), std::size(own));
  for (const char* n : own) EXPECT_TRUE(is_own_output(n)) << n;
}

// What the window says after reading a folder counts the outputs it passed over by kind, and never
// says a folder holds no Word document when the documents it holds are outputs.
TEST(FolderNotice, CountsThePassedOverOutputsByKind) {
  // The order matters: the five Word files come first and the two workbooks last, because the two
  // smaller lists below are cut from its ends.
  std::vector<fs::path> five_and_two;
  for (const char* n : {"甲_批注副本.docx", "甲_已修正.docx", "甲_已修正_检查报告.docx", "乙_批注副本.docx",
                        "汇总_检查明细.docx", "甲_批注副本_修改明细.xlsx", "汇总_修改明细.XLSX"}) {
    five_and_two.push_back(fs::path("/t") / files::from_utf8(n));
  }
  const std::vector<fs::path> two_books(five_and_two.end() - 2, five_and_two.end());
  const std::vector<fs::path> one_doc(five_and_two.begin(), five_and_two.begin() + 1);
  const struct {
    std::size_t imported;
    std::vector<fs::path> own;
    // Title and text of the notice, or nothing when no notice is due, as for 4 imported theses and
    // no outputs. With none imported, Word outputs change the title, while workbooks alone keep
    // the "no document" title and add a sentence.
    std::optional<std::pair<std::string, std::string>> said;
  } cases[] = {
      {0, five_and_two,
       {{"文件夹内没有待处理的论文",
         "该文件夹中没有待处理的论文：其中的 5 个 Word 文档都是本程序生成的结果（批注副本、已修正稿、报告或汇总），"
         "另有 2 个 Excel 表格是本程序生成的修改明细或汇总，均未作为论文导入。\n请选择论文原稿所在的文件夹。"}}},
      {0, one_doc,
       {{"文件夹内没有待处理的论文",
         "该文件夹中没有待处理的论文：其中的 1 个 Word 文档是本程序生成的结果（批注副本、已修正稿、报告或汇总），"
         "未作为论文导入。\n请选择论文原稿所在的文件夹。"}}},
      {0, {}, {{"文件夹内无文档", "该文件夹中没有找到 Word 文档（.docx / .doc / .wps）。\n请确认论文已放在此文件夹下。"}}},
      {0, two_books,
       {{"文件夹内无文档", "该文件夹中没有找到 Word 文档（.docx / .doc / .wps）。\n请确认论文已放在此文件夹下。\n\n"
                          "其中的 2 个 Excel 表格是本程序生成的结果（修改明细或汇总）。"}}},
      {4, five_and_two,
       {{"已导入论文", "已从文件夹导入 4 篇论文。\n\n另有本程序生成的结果未作为论文导入：5 个 Word 文档（批注副本、"
                      "已修正稿、报告或汇总）、2 个 Excel 表格（修改明细或汇总）。"}}},
      {3, two_books, {{"已导入论文", "已从文件夹导入 3 篇论文。\n\n另有本程序生成的结果未作为论文导入：2 个 Excel 表格（修改明细或汇总）。"}}},
      {4, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.imported) + " imported, " + std::to_string(c.own.size()) + " outputs");
    const auto got = folder_notice(c.imported, c.own);
    // Has to be an ASSERT: once both sides agree, the check on got below also covers the reads
    // through c.said.
    ASSERT_EQ(got.has_value(), c.said.has_value());
    if (!got) continue;
    EXPECT_EQ(got->title, c.said->first);
    EXPECT_EQ(got->text, c.said->second);
  }
}

// Theses picked by name that are the program's own outputs are named so, in the folder notice's
// words; a copy it commented is told it loses those comments on the next run.
TEST(PickedOutputs, AreNamedAsTheProgramsOwn) {
  // Ordinary theses give no notice at all, one or several.
  EXPECT_FALSE(picked_outputs_notice({"/t/张三.docx"}));
  EXPECT_FALSE(picked_outputs_notice({"/t/张三.docx", "/t/李四_终稿.docx"}));
  const auto one = picked_outputs_notice({"/t/张三_已修正.docx"});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, "所选论文是本程序生成的结果");
  // A single pick is named in the sentence itself, with its kind in brackets.
  EXPECT_TRUE(text::starts_with(one->text, "「张三_已修正.docx」是本程序生成的结果（已修正稿），将作为论文处理。")) << one->text;
  EXPECT_TRUE(text::contains(one->text, "说明批注会被删除")) << one->text;
  const auto report = picked_outputs_notice({"/t/张三_已修正_修改报告.docx"});
  ASSERT_TRUE(report);
  EXPECT_TRUE(text::contains(report->text, "（报告）")) << report->text;
  // A report is named as an output too, but the warning about deleted comments is left out for it.
  EXPECT_FALSE(text::contains(report->text, "批注会被删除")) << report->text;
  const auto some = picked_outputs_notice({"/t/甲.docx", "/t/乙_批注副本.docx", "/t/丙_已修正.docx"});
  ASSERT_TRUE(some);
  EXPECT_EQ(some->title, "所选论文含本程序生成的结果");
  EXPECT_TRUE(text::contains(some->text, "所选的 3 篇中有 2 个文件是本程序生成的结果（批注副本、已修正稿）")) << some->text;
  // With several picks the outputs are listed one to a line in the order picked, and the thesis
  // among them is not listed.
  EXPECT_TRUE(text::contains(some->text, "\n乙_批注副本.docx\n丙_已修正.docx")) << some->text;
  EXPECT_FALSE(text::contains(some->text, "甲.docx")) << some->text;
}

// Points the settings folder at a temporary one for the test's life.
class Settings : public TempDir {
 protected:
  void SetUp() override {
    // The base goes first, since dir must exist before the variable can point to it.
    TempDir::SetUp();
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after the setenv
    // below.
    if (old) saved = old;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, so an absent value is restored by
    // unsetting it.
    if (saved) {
      setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    TempDir::TearDown();
  }
  std::optional<std::string> saved;
};

TEST_F(Settings, RememberedTemplateRoundTrip) {
  const fs::path f = template_lock_file();
  EXPECT_EQ(f, dir / "KEMMentor" / "template_lock.json");
  EXPECT_FALSE(fs::exists(f.parent_path()));  // finding the path creates nothing
  // A file that does not exist reads as no template, not as an error.
  EXPECT_EQ(read_template_lock(f), std::nullopt);
  const std::string p = "/home/导师/模板 \"2026\".docx";
  write_template_lock(f, p);
  // The exact bytes are checked: quotes in the path are escaped and Chinese characters are written
  // as they are.
  EXPECT_EQ(files::read_file(f), "{\"path\": \"/home/导师/模板 \\\"2026\\\".docx\"}");
  EXPECT_EQ(read_template_lock(f), p);
  write_template_lock(f, "/b.docx");
  EXPECT_EQ(read_template_lock(f), "/b.docx");
  // Nothing is left beside the file by the atomic writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Settings, UnreadableRememberedTemplateIsNothingAndStays) {
  const fs::path f = template_lock_file();
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "{path: oops"}, {"array", "[\"/a.docx\"]"}, {"no path", "{\"other\": 1}"},
      {"path not text", "{\"path\": 3}"}, {"empty", ""}};
  for (const auto& [what, body] : cases) {
    files::atomic_write(f, body, true);
    EXPECT_EQ(read_template_lock(f), std::nullopt) << what;
    // Reading must not repair or delete a file it cannot use, so the bytes are compared after the
    // read.
    EXPECT_EQ(files::read_file(f), body) << what;
  }
  // Keys other than "path" are ignored, so an extra one does not make the file unreadable.
  files::atomic_write(f, "{\"path\": \"/a.docx\", \"extra\": [1]}");
  EXPECT_EQ(read_template_lock(f), "/a.docx");
  // The file has to go first, as a directory cannot be created over it.
  fs::remove(f);
  fs::create_directory(f);  // a folder in its place
  EXPECT_EQ(read_template_lock(f), std::nullopt);
}

TEST_F(Settings, RelativeConfigHomeFallsBackToHome) {
  // Replaces the value from SetUp; TearDown still restores the right one, since it was saved
  // before either change.
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  const char* home = std::getenv("HOME");
  // Stops here when HOME is unset, because building a path from a null pointer is undefined.
  ASSERT_TRUE(home);
  EXPECT_EQ(settings_dir(), fs::path(home) / ".config" / "KEMMentor");
}

TEST(ProfileStrip, AlwaysNamesTheRulesInForce) {
  struct Case {
    const char* what;
    std::function<void(RunState&)> set;
    // Handed to the function as a value, so no profile file is needed. It does not decide alone:
    // with true, a declined profile or an empty manual form still gives in_use false.
    bool file_exists;
    const char* text;
    bool in_use;
  };
  const Case cases[] = {
      {"no template", [](RunState&) {}, false, "未选择学校模板：按通用规范处理", false},
      {"template not read", [](RunState& r) { r.template_path.set("/t/a.docx"); }, false,
       "模板要求尚未提取：提取后按模板，提取不到按通用规范", false},
      {"template profile", [](RunState& r) { r.template_path.set("/t/a.docx"); }, true, "已载入模板格式（使用前请您确认）", true},
      {"declined", [](RunState& r) { r._profile_abandoned = true; }, true,
       "未使用模板格式：按通用规范处理，确认模板要求后才按模板", false},
      // A template's profile left behind does not count once the manual form is the source.
      {"manual, empty form", [](RunState& r) { r.input_mode.set("manual"); }, true,
       "手动格式未填写：现按通用规范处理，填写后按手动格式", false},
      {"manual, filled",
       [](RunState& r) {
         r.input_mode.set("manual");
         // Filling in the form is what puts the manual format in force; the mode alone leaves the
         // general rules.
         r._manual_filled = true;
       },
       true, "已填写手动格式", true},
  };
  for (const Case& c : cases) {
    RunState r;
    c.set(r);
    const ProfileStrip got = profile_box_text(r, c.file_exists);
    EXPECT_EQ(got.text, c.text) << c.what;
    EXPECT_EQ(got.in_use, c.in_use) << c.what;
  }
}

TEST(ExtractStamp, ChangesWithTemplateSourceAndReset) {
  RunState r;
  r.template_path.set("/t/a.docx");
  const ExtractStamp start = extract_stamp(r);
  // An unchanged state gives an equal stamp, without which the differences below would prove
  // nothing.
  EXPECT_EQ(extract_stamp(r), start);
  r.template_path.set("/t/b.docx");
  EXPECT_FALSE(extract_stamp(r) == start);
  // The first template is put back, so the next difference can only come from the input mode.
  r.template_path.set("/t/a.docx");
  r.input_mode.set("manual");
  EXPECT_FALSE(extract_stamp(r) == start);
  r.input_mode.set("template");
  // Template and mode are as they were, so a reset alone must change the stamp even when the same
  // template is chosen again.
  r._reset_generation += 1;
  EXPECT_FALSE(extract_stamp(r) == start);
}

TEST(EngineProfileBuilder, BuildsTheProfileOfARealTemplate) {
  DORVANE_CORPUS_FILE_OR_SKIP(tpl, "templates/dlnu-master-template-2018.docx");
  // The builder is a callable that takes a UTF-8 path and returns the path of the profile it
  // wrote, also in UTF-8.
  const auto out = engine_profile_builder()(files::to_utf8(tpl));
  ASSERT_TRUE(out);
  EXPECT_TRUE(json::loads(files::read_file(files::from_utf8(*out))).is_object());
  // The same template always lands in the same file.
  EXPECT_EQ(engine_profile_builder()(files::to_utf8(tpl)), out);
  // The profile is not written to a fixture's directory, so the test removes it itself.
  fs::remove(files::from_utf8(*out));
  // A template that cannot be opened is reported by an exception, not by an empty result.
  EXPECT_ANY_THROW(engine_profile_builder()("/nonexistent/模板.docx"));
}

}  // namespace
}  // namespace dorvane::gui
