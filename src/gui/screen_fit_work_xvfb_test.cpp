// The window while work goes on, through its real widgets under a window manager, at 1366x768 and
// again at 1024x768 (ctest runs the ScreenFit* suites on both screens): line spacing from the
// confirmation and the manual form to the profile the engine is handed, the profile strip after
// each change of format source, what fits while step ③ runs, closing during a batch, typed file
// names, the line breaks of the message boxes, and the smaller things a person meets on the way. Each test leaves screenshots named after
// what they show and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "gui/manual_profile.hpp"
#include "gui/start.hpp"
#include "gui/xvfb_test_support.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xvfb::FakeDialogs;
using xvfb::pump_for;
using xvfb::pump_until;
using xvfb::when_shown;

// Answers the questions yes and cancels the save boxes; records what it was asked.
struct YesFlowDialogs : FlowDialogs {
  std::vector<std::string> questions;
  std::optional<std::string> save_file(const SaveAsk&) override { return std::nullopt; }
  bool ask_yes_no(const std::string& t, const std::string&) override {
    questions.push_back(t);
    return true;
  }
  std::optional<std::string> modal(const std::string&, const std::string&, const ModalButtons&) override {
    return "ok";
  }
};

// An engine that writes small files and records the profile each run was handed; the fix and the
// annotate runs wait at a gate while `hold` is set.
struct GateEngine {
  std::mutex m;
  std::condition_variable cv;
  bool hold = false, check_fails = false;
  std::vector<std::string> profiles;  // "check|<profile file>"…
  void wait_gate() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [this] { return !hold; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> l(m);
      hold = false;
    }
    cv.notify_all();
  }
  void given(const std::string& what, const std::string& profile) {
    std::lock_guard<std::mutex> l(m);
    profiles.push_back(what + "|" + profile);
  }
  FlowEngine flows() {
    FlowEngine e;
    e.normalize_input = [](const std::string& p, engine::ConvJob&) {
      if (!fs::exists(files::from_utf8(p))) throw Error("文件不存在：" + p);
      return engine::Normalized{p, std::nullopt};
    };
    e.run_check = [this](const std::string&, const std::string& prof) {
      given("check", prof);
      if (check_fails) throw Error("检查器出错");
      return std::string("# 检查报告");
    };
    e.run_annotate = [this](const std::string&, const std::string& dst, const std::string& prof, const std::string&,
                            const std::string& xlsx) {
      given("annotate", prof);
      wait_gate();
      files::atomic_write(files::from_utf8(dst), "annotated");
      files::atomic_write(files::from_utf8(xlsx), "xlsx");
      return std::string("批注清单");
    };
    e.run_fix_headings = [this](const std::string&, const std::string& dst, const engine::FixOptions& o) {
      given("fix", o.profile_path);
      wait_gate();
      files::atomic_write(files::from_utf8(dst), "fixed");
      files::atomic_write(files::from_utf8(o.xlsx_path), "xlsx");
      files::atomic_write(files::from_utf8(o.report_docx), "report");
      return std::string("修改清单");
    };
    e.run_reformat_refs = [](const std::string&, const std::string&) { return std::string(); };
    e.md_to_docx = [](const std::string& md, const std::string& out) { files::atomic_write(files::from_utf8(out), md); };
    return e;
  }
};

using Box = xvfb::Rect;

class ScreenFitWork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
    ASSERT_TRUE(xvfb::wait_until_shown(*tk_, *app_, true));
    pump_for(*tk_, 500ms);
  }
  void SetUp() override {
    std::tie(fake, flow) = xvfb::fake_dialogs<YesFlowDialogs>(*app_);
    app_->engine = engine.flows();
    app_->_delete_manual_config();
    // Each test starts where a person opening the window does, whatever the one before left.
    if (app_->state.input_mode.get() != "template") source("template");
    app_->state._profile_abandoned = false;
    app_->_reset_wizard();
    dir = files::make_temp_dir("dorvane_work_xvfb_");
    thesis = dir / "张三 初稿.docx";
    files::atomic_write(thesis, "thesis");
  }
  void TearDown() override {
    engine.release();
    pump_until(*tk_, [] { return !app_->state.running; });
    pump_for(*tk_, 100ms);
    files::remove_tree(dir);
    // The window lives on for the next test: its run's folders go as a closed window's would.
    app_->run_temp->remove_all();
    app_->run_temp = std::make_shared<RunTemp>();
  }
  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static int num(const tk::Words& w) { return std::stoi(call(w)); }
  static Box box(const std::string& w) { return xvfb::widget_rect(*tk_, w); }
  static std::string text(const std::string& w) { return call({w, "cget", "-text"}); }
  static void settle() { pump_for(*tk_, 150ms); }
  static std::string shot(const std::string& what, const std::string& window = "root") {
    call({"update"});
    return files::to_utf8(xvfb::screenshot(what + "_" + xvfb::screen_name() + ".png", window));
  }
  static bool bar_shown() { return call({"winfo", "manager", app_->progress}) == "pack"; }
  void choose(const std::vector<fs::path>& theses) {
    fake->files.clear();
    for (const auto& t : theses) fake->files.push_back(files::to_utf8(t));
    call({app_->_thesis_box + ".buttons.main", "invoke"});
  }
  // The main button pressed and the step waited for.
  static void press_and_wait() {
    call({app_->_next_btn, "invoke"});
    ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && !bar_shown(); }));
    settle();
  }
  // A template whose extraction writes `profile`.
  fs::path template_giving(const std::string& profile) {
    const fs::path tpl = dir / "学校模板.docx", out = dir / "profile.json";
    files::atomic_write(tpl, "x");
    app_->profile_builder = [out, profile](const std::string&) -> std::optional<std::string> {
      files::atomic_write(out, profile);
      return files::to_utf8(out);
    };
    fake->file = files::to_utf8(tpl);
    call({app_->_template_box + ".buttons.main", "invoke"});
    return out;
  }
  static void source(const std::string& mode) {
    call({app_->_mode_frame + (mode == "manual" ? ".manual" : ".tpl"), "invoke"});
    settle();
  }
  std::vector<std::string> profiles() {
    std::lock_guard<std::mutex> l(engine.m);
    return engine.profiles;
  }
  static std::string strip() { return app_->profile_info_var.get(); }

  FakeDialogs* fake = nullptr;
  YesFlowDialogs* flow = nullptr;
  GateEngine engine;
  fs::path dir, thesis;
  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
};
tk::Interp* ScreenFitWork::tk_ = nullptr;
Look* ScreenFitWork::look_ = nullptr;
App* ScreenFitWork::app_ = nullptr;

// The widgets of the manual form's row `key`: "c" the control, "l" the label.
std::string manual_widget(const std::string& win, const std::string& key, const char* part = "c") {
  const auto& rows = _MANUAL_FORM();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].key == key) return win + ".area.cv.form." + part + std::to_string(i);
  }
  return "";
}

TEST_F(ScreenFitWork, LineSpacingKeepsItsUnitFromTheFormsToTheProfileTheEngineReads) {
  const std::string original = R"({"comment_count": 2,
    "levels": {"body": {"zh_font": "宋体", "sz": 24, "line_rule": "auto", "line_val": 300},
               "abstract": {"line_rule": "exact", "line_val": 20}}})";
  choose({thesis});
  const fs::path profile = template_giving(original);
  press_and_wait();  // step ①
  ASSERT_EQ(app_->state.step_index, 1);

  // Step ②: the confirmation shows the multiple in 倍; 1.25 typed as 固定值(磅) is refused naming
  // the field; put back, confirming without an edit keeps the profile byte for byte.
  bool driven = false;
  when_shown(
      *tk_, [] { return app_->_confirm_win; },
      [&] {
        const std::string form = app_->_confirm_win + ".area.cv.form";
        EXPECT_EQ(text(form + ".l2"), "正文行距(倍)");
        EXPECT_EQ(call({form + ".v2.type", "get"}), "多倍行距(倍)");
        EXPECT_EQ(call({form + ".v2.value", "get"}), "1.25");
        EXPECT_EQ(text(form + ".l20"), "摘要正文行距(磅)");
        EXPECT_EQ(call({form + ".v20.type", "get"}), "固定值(磅)");
        EXPECT_EQ(call({form + ".v20.value", "get"}), "20");
        // The summary says the same.
        EXPECT_NE(call({app_->_confirm_win + ".summary.text", "get", "1.0", "end"}).find("行距 1.25 倍"), std::string::npos);
        shot("line_spacing_confirm_multiple", call({"wm", "frame", app_->_confirm_win}));
        call({form + ".v2.type", "set", "固定值(磅)"});
        call({"event", "generate", form + ".v2.type", "<<ComboboxSelected>>"});
        call({"update"});
        EXPECT_EQ(text(form + ".l2"), "正文行距(磅)");
        shot("line_spacing_confirm_1.25_as_points", call({"wm", "frame", app_->_confirm_win}));
        call({app_->_confirm_win + ".bar.ok", "invoke"});
        EXPECT_EQ(call({"winfo", "exists", app_->_confirm_win}), "1");
        ASSERT_FALSE(fake->boxes.empty());
        EXPECT_EQ(fake->boxes.back().first, "数值不合理");
        EXPECT_TRUE(fake->boxes.back().second.starts_with("「正文行距(磅)」填写的 1.25 磅低于 6 磅"))
            << fake->boxes.back().second;
        call({form + ".v2.type", "set", "多倍行距(倍)"});
        call({app_->_confirm_win + ".bar.ok", "invoke"});
        driven = true;
      },
      [] { return false; });
  press_and_wait();
  EXPECT_TRUE(driven);
  EXPECT_EQ(files::read_file(profile), original);
  ASSERT_FALSE(profiles().empty());
  EXPECT_EQ(profiles().back(), "check|" + files::to_utf8(profile));

  // The manual form: 多倍行距(倍) 1.25 reaches the engine as a 1.25 multiple; 固定值 1.25 is refused.
  source("manual");
  fake->boxes.clear();
  driven = false;
  when_shown(
      *tk_, [] { return app_->_manual_win; },
      [&] {
        const std::string win = app_->_manual_win;
        const std::string type = manual_widget(win, "body_line_type"), value = manual_widget(win, "body_line_val");
        const auto values = tk_->split_list(call({type, "cget", "-values"}));
        EXPECT_NE(std::find(values.begin(), values.end(), "多倍行距(倍)"), values.end());
        call({type, "set", "固定值(磅)"});
        call({value, "insert", "0", "1.25"});
        call({"update"});
        EXPECT_EQ(text(manual_widget(win, "body_line_val", "l")), "行距值(磅)");
        call({win + ".bar.ok", "invoke"});
        EXPECT_EQ(call({"winfo", "exists", win}), "1");
        ASSERT_FALSE(fake->boxes.empty());
        EXPECT_TRUE(fake->boxes.back().second.starts_with("「正文 · 行距值(磅)」填写的 1.25 磅低于 6 磅"))
            << fake->boxes.back().second;
        call({type, "set", "多倍行距(倍)"});
        call({"update"});
        EXPECT_EQ(text(manual_widget(win, "body_line_val", "l")), "行距值(倍)");
        // Scrolled so that the body's line rows are in view.
        const std::string cv = win + ".area.cv";
        call({"update"});
        const double at = std::stod(call({"winfo", "y", value})) - 200;
        const double all = std::stod(call({"winfo", "height", win + ".area.cv.form"}));
        call({cv, "yview", "moveto", std::to_string(std::max(0.0, at / all))});
        shot("line_spacing_manual_form_multiple", call({"wm", "frame", win}));
        call({win + ".bar.ok", "invoke"});
        driven = true;
      },
      [] { return false; });
  call({app_->_manual_btn, "invoke"});
  settle();
  EXPECT_TRUE(driven);
  const std::string manual = app_->state.manual_profile_path;
  const Json built = json::loads(files::read_file(files::from_utf8(manual)));
  EXPECT_EQ(built["levels"]["body"]["line_rule"], "auto");
  EXPECT_EQ(built["levels"]["body"]["line_val"], 300);
  press_and_wait();  // step ① with the form
  press_and_wait();  // step ②
  EXPECT_EQ(profiles().back(), "check|" + manual);
  source("template");
}

// A message without its blanks and line breaks: how a box's text reads whatever its breaks.
std::string squeezed(const std::string& t) { return text::replace_all(text::replace_all(t, "\n", ""), " ", ""); }

// A folder of the program's outputs only (five Word documents, two workbooks), then one with theses
// beside them: the notice, as Tk shows it, says what is there and counts each kind, never that a
// folder of Word documents holds none.
TEST_F(ScreenFitWork, TheFolderNoticeCountsTheOutputsItPassesOverByKind) {
  // The chosen folder comes from the test; the notices are Tk's own boxes.
  struct FolderBoxes : Dialogs {
    std::unique_ptr<Dialogs> real;
    std::string folder;
    std::vector<std::string> open_files(const std::string&) override { return {}; }
    std::optional<std::string> open_file(const std::string&) override { return std::nullopt; }
    std::optional<std::string> choose_folder(const std::string&, const std::string&) override { return folder; }
    void info(const std::string& t, const std::string& m) override { real->info(t, m); }
    void error(const std::string& t, const std::string& m) override { real->error(t, m); }
  };
  choose({thesis});  // while the fixture's fakes answer
  auto d = std::make_unique<FolderBoxes>();
  d->real = tk_dialogs(*tk_, ".");
  FolderBoxes* boxes = d.get();
  app_->dialogs = std::move(d);
  const fs::path outputs = dir / "上次的结果";
  fs::create_directory(outputs);
  for (const char* n : {"张三_批注副本.docx", "张三_已修正.docx", "张三_已修正_检查报告.docx", "李四_批注副本.docx",
                        "汇总_检查明细.docx", "张三_批注副本_修改明细.xlsx", "汇总_修改明细.xlsx"}) {
    files::atomic_write(outputs / files::from_utf8(n), "x");
  }
  const fs::path mixed = dir / "第二批";
  fs::create_directory(mixed);
  for (const char* n : {"王五.docx", "赵六.doc", "王五_批注副本.docx", "王五_批注副本_修改明细.xlsx"}) {
    files::atomic_write(mixed / files::from_utf8(n), "x");
  }
  const std::string mb = ".__tk__messagebox";
  const struct {
    const char* shot;
    fs::path folder;
    std::string title, said;
    std::size_t theses;
  } cases[] = {
      {"folder_notice_outputs_only", outputs, "文件夹内没有待处理的论文",
       "该文件夹中没有待处理的论文：其中的 5 个 Word 文档都是本程序生成的结果（批注副本、已修正稿、报告或汇总），另有 2 个 "
       "Excel 表格是本程序生成的修改明细或汇总，均未作为论文导入。请选择论文原稿所在的文件夹。",
       1},
      {"folder_notice_theses_and_outputs", mixed, "已导入论文",
       "已从文件夹导入 2 篇论文。另有本程序生成的结果未作为论文导入：1 个 Word 文档（批注副本、已修正稿、报告或汇总）、1 "
       "个 Excel 表格（修改明细或汇总）。",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    boxes->folder = files::to_utf8(c.folder);
    std::string title, said;
    auto poll = std::make_shared<std::string>();
    auto tries = std::make_shared<int>(0);
    *poll = tk_->command("folder_notice_probe", [&, poll, tries](const tk::Words&) {
      if (call({"winfo", "exists", mb}) == "1" && call({"winfo", "ismapped", mb}) == "1") {
        pump_for(*tk_, 300ms);
        title = call({"wm", "title", mb});
        said = text(mb + ".msg");
        EXPECT_TRUE(xvfb::frame_rect(call({"wm", "frame", mb}))
                        .inside({0, 0, num({"winfo", "screenwidth", "."}), num({"winfo", "screenheight", "."})}));
        shot(c.shot);
        call({mb + ".ok", "invoke"});
      } else if (++*tries < 1200) {
        call({"after", "50", tk::list({*poll})});
      }
      return std::string();
    });
    call({"after", "50", tk::list({*poll})});
    call({app_->_thesis_box + ".buttons.second", "invoke"});
    settle();
    EXPECT_EQ(title, c.title);
    // The box's lines are broken between words (a break at a blank takes the blank).
    EXPECT_EQ(squeezed(said), squeezed(c.said)) << said;
    EXPECT_EQ(app_->state.thesis_paths.size(), c.theses);
  }
  EXPECT_EQ(app_->state.thesis_paths.front(), mixed / "王五.docx");
}

// A line type that carries its own spacing (1.5倍行距) beside a value in points: the form refuses it
// in a box that names the row and both entries, and keeps what was typed; a type that takes the
// value (固定值) keeps the 20, and the type alone gives its own spacing.
TEST_F(ScreenFitWork, TheManualFormNamesALineValueItsLineTypeWouldDrop) {
  source("manual");
  app_->dialogs = tk_dialogs(*tk_, ".");  // the refusal as the user sees it
  const std::string mb = ".__tk__messagebox";
  std::string refusal, refusal_title;
  bool driven = false;
  when_shown(
      *tk_, [] { return app_->_manual_win; },
      [&] {
        const std::string win = app_->_manual_win;
        const std::string type = manual_widget(win, "1_line_type"), value = manual_widget(win, "1_line_val");
        call({type, "set", "1.5倍行距"});
        call({value, "insert", "0", "20"});
        call({"update"});
        // The rows in view.
        const double at = std::stod(call({"winfo", "y", value})) - 200;
        const double all = std::stod(call({"winfo", "height", win + ".area.cv.form"}));
        call({win + ".area.cv", "yview", "moveto", std::to_string(std::max(0.0, at / all))});
        auto poll = std::make_shared<std::string>();
        auto tries = std::make_shared<int>(0);
        *poll = tk_->command("line_refusal_probe", [&, poll, tries](const tk::Words&) {
          if (call({"winfo", "exists", mb}) == "1" && call({"winfo", "ismapped", mb}) == "1") {
            pump_for(*tk_, 300ms);
            refusal_title = call({"wm", "title", mb});
            refusal = squeezed(text(mb + ".msg"));
            EXPECT_TRUE(xvfb::frame_rect(call({"wm", "frame", mb})).inside({0, 0, num({"winfo", "screenwidth", "."}),
                                                                            num({"winfo", "screenheight", "."})}));
            shot("manual_form_line_value_beside_1.5_refused");
            call({mb + ".ok", "invoke"});
          } else if (++*tries < 1200) {
            call({"after", "50", tk::list({*poll})});
          }
          return std::string();
        });
        call({"after", "50", tk::list({*poll})});
        call({win + ".bar.ok", "invoke"});
        EXPECT_EQ(call({"winfo", "exists", win}), "1") << "the form closed over the contradiction";
        EXPECT_EQ(call({type, "get"}), "1.5倍行距");
        EXPECT_EQ(call({value, "get"}), "20");
        // 固定值 takes the 20.
        call({type, "set", "固定值(磅)"});
        call({"update"});
        EXPECT_EQ(text(manual_widget(win, "1_line_val", "l")), "行距值(磅)");
        shot("manual_form_line_value_20_as_exact", call({"wm", "frame", win}));
        call({win + ".bar.ok", "invoke"});
        driven = true;
      },
      [] { return false; });
  call({app_->_manual_btn, "invoke"});
  settle();
  ASSERT_TRUE(driven);
  EXPECT_EQ(refusal_title, "数值不合理");
  EXPECT_TRUE(refusal.starts_with(squeezed("「① 一级标题 · 行距值」填写了「20」，但行距类型「1.5倍行距」不用行距值。"))) << refusal;
  EXPECT_TRUE(text::contains(refusal, "「固定值(磅)」")) << refusal;
  Json built = json::loads(files::read_file(files::from_utf8(app_->state.manual_profile_path)));
  EXPECT_EQ(built["levels"]["1"]["line_rule"], "exact");
  EXPECT_EQ(built["levels"]["1"]["line_val"], 20.0);

  // The type alone: its own spacing, nothing refused.
  driven = false;
  when_shown(
      *tk_, [] { return app_->_manual_win; },
      [&] {
        const std::string win = app_->_manual_win;
        call({manual_widget(win, "1_line_type"), "set", "1.5倍行距"});
        call({manual_widget(win, "1_line_val"), "delete", "0", "end"});
        call({win + ".bar.ok", "invoke"});
        driven = true;
      },
      [] { return false; });
  call({app_->_manual_btn, "invoke"});
  settle();
  ASSERT_TRUE(driven);
  built = json::loads(files::read_file(files::from_utf8(app_->state.manual_profile_path)));
  EXPECT_EQ(built["levels"]["1"]["line_rule"], "auto");
  EXPECT_EQ(built["levels"]["1"]["line_val"], 360);
  source("template");
}

TEST_F(ScreenFitWork, TheStripNamesTheRulesAfterEachChangeOfSourceAndTheStepsStartOver) {
  choose({thesis});
  EXPECT_EQ(strip(), "未选择学校模板：按通用规范处理");
  template_giving(R"({"levels": {"body": {"zh_font": "宋体"}}})");
  EXPECT_EQ(strip(), "模板要求尚未提取：提取后按模板，提取不到按通用规范");
  press_and_wait();
  EXPECT_EQ(strip(), "已载入模板格式（使用前请您确认）");
  ASSERT_EQ(app_->state.step_index, 1);
  EXPECT_EQ(text(app_->_step_circle[0]), "✔");
  shot("strip_template_loaded");

  // The manual form, not filled: the strip says the general rules apply, step ① is current again
  // and the main button does not run a check.
  source("manual");
  EXPECT_EQ(strip(), "手动格式未填写：现按通用规范处理，填写后按手动格式");
  EXPECT_EQ(app_->state.step_index, 0);
  EXPECT_EQ(text(app_->_step_circle[0]), "1");
  EXPECT_EQ(text(app_->_next_btn), "① 填写格式要求");
  EXPECT_TRUE(app_->state.profile_path.get().empty());
  const std::size_t runs = profiles().size();
  call({app_->_next_btn, "invoke"});
  settle();
  EXPECT_EQ(profiles().size(), runs);
  ASSERT_FALSE(fake->boxes.empty());
  EXPECT_EQ(fake->boxes.back().first, "请先填写格式要求");
  const Box label = box(app_->_profile_info_lbl), strip_box = box(app_->profile_box);
  EXPECT_TRUE(label.inside(strip_box)) << label << " in " << strip_box;
  EXPECT_GE(label.w, num({"winfo", "reqwidth", app_->_profile_info_lbl}));
  shot("strip_manual_not_filled");

  // Filled: the form's rules; steps done under them, then back to the template: over again.
  when_shown(
      *tk_, [] { return app_->_manual_win; },
      [&] {
        call({manual_widget(app_->_manual_win, "body_zh_font"), "set", "宋体"});
        call({app_->_manual_win + ".bar.ok", "invoke"});
      },
      [] { return false; });
  call({app_->_manual_btn, "invoke"});
  settle();
  EXPECT_EQ(strip(), "已填写手动格式");
  press_and_wait();
  press_and_wait();
  EXPECT_EQ(profiles().back(), "check|" + app_->state.manual_profile_path);
  ASSERT_EQ(app_->state.step_index, 1);  // the report was not saved
  source("template");
  EXPECT_EQ(app_->state.step_index, 0);
  EXPECT_FALSE(app_->state._check_unsaved);
  EXPECT_EQ(text(app_->_next_btn), "① 提取模板要求");
  EXPECT_EQ(strip(), "模板要求尚未提取：提取后按模板，提取不到按通用规范");
  shot("strip_back_to_template");
}

TEST_F(ScreenFitWork, WhileStepThreeRunsTheButtonTheBarTheStatusLineAndTheStripFit) {
  choose({thesis});
  // The longest strip and the longest delivery.
  app_->state._profile_abandoned = true;
  app_->_update_profile_box();
  app_->state.step_index = 2;
  app_->_set_fix_mode("both");
  EXPECT_EQ(text(app_->_next_btn), "生成批注副本 + 已修正版");
  engine.hold = true;
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, bar_shown));
  pump_for(*tk_, 500ms);
  app_->_sync_body();
  call({"update"});
  const Box body = box(app_->_body_cv);
  // The wizard's row in view; the left column may need the body scrolled on a short screen.
  for (const std::string& w : {app_->_next_btn, app_->_prev_btn, app_->progress, app_->status_lbl, app_->_profile_info_lbl}) {
    const Box b = box(w);
    EXPECT_GE(b.w, num({"winfo", "reqwidth", w})) << w << " is narrower than its text: " << b;
    if (w != app_->_profile_info_lbl) EXPECT_TRUE(b.inside(body)) << w << " " << b << " outside " << body;
  }
  EXPECT_EQ(text(app_->_next_btn), "处理中…");
  // Twice the stub it was, at the smallest screen too.
  EXPECT_GE(box(app_->progress).w, 80);
  std::cout << "[measured] step button " << box(app_->_next_btn).w << " px for " << num({"winfo", "reqwidth", app_->_next_btn})
            << ", bar " << box(app_->progress).w << " px, status " << box(app_->status_lbl).w << " px for "
            << num({"winfo", "reqwidth", app_->status_lbl}) << ", strip " << box(app_->_profile_info_lbl).w << " px for "
            << num({"winfo", "reqwidth", app_->_profile_info_lbl}) << "\n";
  // The status line starts at its dot, not cut at its first character.
  const Box dot = box(app_->status_dot), status = box(app_->status_lbl);
  EXPECT_GE(status.x, dot.x + dot.w);
  EXPECT_TRUE(status.inside(box(call({"winfo", "parent", app_->status_lbl}))));
  EXPECT_TRUE(box(app_->_profile_info_lbl).inside(box(app_->profile_box)));
  EXPECT_EQ(app_->state.status_var.get(), "正在生成批注副本 + 已修正版…");
  shot("step3_running_both_fits");
  // The strip, scrolled into view, whole in its box.
  call({app_->_body_cv, "yview", "moveto", "1"});
  shot("step3_running_both_strip_in_view");
  engine.release();
  ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && !bar_shown(); }));
  settle();
  EXPECT_EQ(text(app_->_next_btn), "保存结果");
  app_->state._profile_abandoned = false;
}

TEST_F(ScreenFitWork, ClosingDuringABatchOpensNothingOverTheQuestionAndTheAnswerHolds) {
  const fs::path second = dir / "李四.docx";
  files::atomic_write(second, "thesis");
  choose({thesis, second});
  app_->state.step_index = 2;
  app_->_set_fix_mode("annotate");
  engine.hold = true;
  const std::size_t runs = profiles().size();
  call({app_->_next_btn, "invoke"});
  // The batch is at work in the engine (past every question of its own).
  ASSERT_TRUE(pump_until(*tk_, [&] { return bar_shown() && profiles().size() > runs; }));
  // The real question, as the window manager's close button asks it.
  app_->flow_dialogs = tk_flow_dialogs(*tk_, ".");
  bool asked = false, withdrawn = false;
  std::size_t folders_while_open = 99;
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk_->command("close_probe", [&, poll, tries](const tk::Words&) {
    const std::string w = ".__tk__messagebox";
    if (call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1") {
      asked = true;
      EXPECT_NE(call({w + ".msg", "cget", "-text"}).find("正在处理中"), std::string::npos);
      shot("close_question_during_batch_nothing_over_it");
      // The batch ends underneath the open question: nothing opens over it, and the question,
      // about work no longer running, goes (answered no).
      engine.release();
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (call({"winfo", "exists", w}) == "1" && std::chrono::steady_clock::now() < until) {
        folders_while_open = fake->folder_starts.size();
        call({"update"});
        std::this_thread::sleep_for(20ms);
      }
      EXPECT_FALSE(app_->state.running);
      withdrawn = call({"winfo", "exists", w}) == "0";
      if (!withdrawn) call({w + ".no", "invoke"});
    } else if (++*tries < 1200) {
      call({"after", "50", tk::list({*poll})});
    }
    return std::string();
  });
  call({"after", "50", tk::list({*poll})});
  call({"eval", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
  EXPECT_TRUE(asked);
  EXPECT_TRUE(withdrawn) << "the close question stayed after the batch had ended";
  EXPECT_EQ(folders_while_open, 0u) << "a folder chooser opened over the close question";
  EXPECT_EQ(call({"winfo", "exists", "."}), "1");
  // Answered "no": the batch's outcome arrives now, and the save-folder chooser opens beside the theses.
  ASSERT_TRUE(pump_until(*tk_, [&] { return !fake->folder_starts.empty(); }, 30s));
  EXPECT_EQ(fake->folder_starts.front(), files::to_utf8(dir));
  settle();
  EXPECT_EQ(text(app_->_next_btn), "保存结果");
  app_->flow_dialogs = std::make_unique<YesFlowDialogs>();
}

TEST_F(ScreenFitWork, ATypedFileNameWithBlanksAndBracketsIsOneNameAndTheDialogSpeaksChinese) {
  const fs::path odd = dir / "张三 初稿 [终稿] {2}.docx";
  files::atomic_write(odd, "thesis");
  auto real = tk_dialogs(*tk_, ".");
  const std::string w = ".__tk_filedialog";
  const auto type_and_open = [&](const std::string& name) {
    const std::string ent = tk_->get_var("::tk::dialog::file::__tk_filedialog(ent)");
    call({ent, "delete", "0", "end"});
    call({ent, "insert", "0", name});
    call({"::tk::dialog::file::ActivateEnt", w});
  };
  bool missing_said = false;
  // A name that is not there: one Chinese warning naming the whole name; then the odd name opens.
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk_->command("file_probe", [&, poll, tries](const tk::Words&) {
    if (call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1") {
      call({"update"});
      const std::string ok = tk_->get_var("::tk::dialog::file::__tk_filedialog(okBtn)");
      EXPECT_EQ(text(ok), "打开");
      // Typed through the name field, the way a person does; answered by the warning probe.
      auto warn = std::make_shared<std::string>();
      auto warn_tries = std::make_shared<int>(0);
      *warn = tk_->command("warn_probe", [&, warn, warn_tries](const tk::Words&) {
        const std::string mb = w + ".__tk__messagebox";  // over the file dialog
        if (call({"winfo", "exists", mb}) == "1" && call({"winfo", "ismapped", mb}) == "1") {
          const std::string said = call({mb + ".msg", "cget", "-text"});
          EXPECT_EQ(said, "文件“" + files::to_utf8(dir / "李四 终稿.docx") + "”不存在。");
          missing_said = true;
          shot("file_dialog_missing_name_in_chinese", call({"wm", "frame", mb}));
          call({mb + ".ok", "invoke"});
        } else if (++*warn_tries < 600) {
          call({"after", "50", tk::list({*warn})});
        } else if (call({"winfo", "exists", w}) == "1") {
          ADD_FAILURE() << "no warning about the missing name";
          call({"destroy", w});
        }
        return std::string();
      });
      call({"after", "50", tk::list({*warn})});
      type_and_open(files::to_utf8(dir / "李四 终稿.docx"));
      EXPECT_TRUE(missing_said);
      const std::string ent = tk_->get_var("::tk::dialog::file::__tk_filedialog(ent)");
      call({ent, "delete", "0", "end"});
      call({ent, "insert", "0", files::to_utf8(odd)});
      shot("file_dialog_typed_name_with_blanks", call({"wm", "frame", w}));
      type_and_open(files::to_utf8(odd));
    } else if (++*tries < 1200) {
      call({"after", "50", tk::list({*poll})});
    }
    return std::string();
  });
  call({"after", "50", tk::list({*poll})});
  const std::vector<std::string> got = real->open_files("选择待处理论文（可多选批量导入）");
  EXPECT_EQ(got, std::vector<std::string>{files::to_utf8(odd)});
}

TEST_F(ScreenFitWork, SmallerThingsOnTheWay) {
  // A double click on step ① is one press: step ② does not start.
  choose({thesis});
  ASSERT_EQ(app_->state.step_index, 0);
  const std::size_t runs = profiles().size();
  const std::string b = app_->_next_btn;
  call({"update"});
  const std::string x = std::to_string(num({"winfo", "width", b}) / 2), y = std::to_string(num({"winfo", "height", b}) / 2);
  call({"event", "generate", b, "<Enter>", "-x", x, "-y", y});
  call({"event", "generate", b, "<ButtonPress-1>", "-x", x, "-y", y, "-time", "1000"});
  call({"event", "generate", b, "<ButtonRelease-1>", "-x", x, "-y", y, "-time", "1050"});
  // Step ① without a template is done at once, before the second click comes.
  ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && app_->state.step_index == 1 && !bar_shown(); }));
  call({"event", "generate", b, "<ButtonPress-1>", "-x", x, "-y", y, "-time", "1150"});
  call({"event", "generate", b, "<ButtonRelease-1>", "-x", x, "-y", y, "-time", "1200"});
  pump_for(*tk_, 500ms);
  EXPECT_EQ(profiles().size(), runs) << "the second click of a double click ran step ②";
  EXPECT_EQ(app_->state.step_index, 1);

  // A failed check shows 出错; another thesis chosen clears it.
  engine.check_fails = true;
  press_and_wait();
  EXPECT_EQ(text(app_->bar_left), "出错");
  engine.check_fails = false;
  const fs::path other = dir / "李四.docx";
  files::atomic_write(other, "thesis");
  choose({other});
  EXPECT_NE(text(app_->bar_left), "出错");
  EXPECT_EQ(app_->state.status_var.get(), "请按步骤操作");
  EXPECT_NE(text(app_->_step_circle[1]), "✕");
  shot("new_thesis_after_error");

  // About and Help open centred over the window.
  const Box main = box(".");
  for (const bool about : {true, false}) {
    const std::string win = about ? app_->show_about() : app_->show_help();
    ASSERT_TRUE(pump_until(*tk_, [&] { return call({"winfo", "ismapped", win}) == "1"; }));
    pump_for(*tk_, 300ms);
    const Box b = box(win);
    EXPECT_NEAR(b.x + b.w / 2, main.x + main.w / 2, 40) << win << " " << b << " over " << main;
    EXPECT_TRUE(xvfb::frame_rect(call({"wm", "frame", win})).y >= 0);
    EXPECT_LE(b.y + b.h, num({"winfo", "screenheight", "."}));
    shot(about ? "about_centred_over_window" : "help_centred_over_window");
    call({"destroy", win});
  }
}

// In every state the step card can show, single and batch, the main button and the profile strip
// are wholly in view with the body scrolled to its top, as a person first sees the window; the
// strip says the longest thing it can.
TEST_F(ScreenFitWork, TheMainButtonAndTheStripAreInViewInEveryStateOfTheStepCard) {
  auto owned = std::make_unique<xvfb::FakeFlowDialogs>();
  xvfb::FakeFlowDialogs* flows = owned.get();
  app_->flow_dialogs = std::move(owned);
  const auto in_view = [&](const std::string& state) {
    SCOPED_TRACE(state);
    settle();
    app_->_sync_body();
    call({app_->_body_cv, "yview", "moveto", "0"});
    call({"update"});
    const Box body = box(app_->_body_cv), button = box(app_->_next_btn), strip_box = box(app_->profile_box);
    EXPECT_TRUE(button.inside(body)) << "main button 「" << text(app_->_next_btn) << "」 " << button << " outside " << body;
    EXPECT_TRUE(strip_box.inside(body)) << "strip " << strip_box << " outside " << body;
    EXPECT_GE(box(app_->_profile_info_lbl).w, num({"winfo", "reqwidth", app_->_profile_info_lbl}));
    // The status line as shown: its words, and every quoted name on one line.
    const std::string status = app_->state.status_var.get(), shown = text(app_->status_lbl);
    EXPECT_EQ(text::replace_all(shown, "\n", ""), status);
    for (std::size_t at = status.find("「"); at != std::string::npos; at = status.find("「", at + 1)) {
      const std::string name = status.substr(at, status.find("」", at) + std::string("」").size() - at);
      EXPECT_NE(shown.find(name), std::string::npos) << name << " broken in\n" << shown;
    }
    std::cout << "[measured] " << xvfb::screen_name() << " " << state << ": 「" << text(app_->_next_btn) << "」 y "
              << button.y << "–" << button.y + button.h << ", strip y " << strip_box.y << "–" << strip_box.y + strip_box.h
              << ", body ends at " << body.y + body.h << "; status 「" << app_->state.status_var.get() << "」\n";
    std::string name = state;
    std::replace(name.begin(), name.end(), ' ', '_');
    shot("step_card_in_view_" + name);
  };
  const auto longest_strip = [] {
    app_->state._profile_abandoned = true;
    app_->_update_profile_box();
  };
  // 「保存检查报告」 pressed, then step ③ for both deliveries started and held at `at_work`.
  const auto save_and_start_held = [&](const std::function<bool()>& at_work) {
    call({app_->_next_btn, "invoke"});
    settle();
    ASSERT_EQ(app_->state.step_index, 2);
    app_->_set_fix_mode("both");
    engine.hold = true;
    flows->answers = {true};
    call({app_->_next_btn, "invoke"});
    ASSERT_TRUE(pump_until(*tk_, at_work));
  };
  const auto wait_step = [] {
    ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && !bar_shown(); }));
    settle();
  };

  // One thesis: idle, failed, report unsaved, running, done, saved.
  choose({thesis});
  template_giving(R"({"levels": {"body": {"zh_font": "宋体"}}})");
  EXPECT_EQ(strip(), "模板要求尚未提取：提取后按模板，提取不到按通用规范");
  in_view("idle");
  longest_strip();
  app_->state.step_index = 1;
  app_->_refresh_wizard();
  engine.check_fails = true;
  press_and_wait();
  EXPECT_EQ(text(app_->bar_left), "出错");
  in_view("failed");
  engine.check_fails = false;
  flows->saves = {files::to_utf8(dir / "没有的文件夹" / "报告.docx")};
  press_and_wait();
  EXPECT_EQ(text(app_->_next_btn), "保存检查报告");
  in_view("check report unsaved");
  flows->saves = {files::to_utf8(dir / "报告.docx")};
  save_and_start_held(bar_shown);
  in_view("running");
  engine.release();
  wait_step();
  EXPECT_EQ(app_->state.status_var.get(), "批注副本与已修正版已生成，请点击「保存结果」");
  in_view("done");
  fs::create_directory(dir / "结果");
  fake->folder = files::to_utf8(dir / "结果");
  call({app_->_next_btn, "invoke"});
  settle();
  EXPECT_EQ(text(app_->_next_btn), "再处理一篇");
  in_view("saved");

  // A batch of four with long names: reports unsaved, running, results unsaved, saved.
  app_->_reset_wizard();
  std::vector<fs::path> group;
  for (const char* name : {"李 同学 (硕士) {终稿} 论文.docx", "硕士论文_张同学_终稿_第三版_已按意见修改.docx",
                           "王五 毕业论文 定稿.docx", "赵六.docx"}) {
    group.push_back(dir / name);
    files::atomic_write(group.back(), "thesis");
  }
  choose(group);
  longest_strip();
  app_->state.step_index = 1;
  app_->_refresh_wizard();
  fake->folder = std::nullopt;
  press_and_wait();
  EXPECT_EQ(text(app_->_next_btn), "保存检查报告");
  in_view("batch reports unsaved");
  fake->folder = files::to_utf8(dir / "报告");
  save_and_start_held([] { return text::starts_with(app_->state.status_var.get(), "正在处理第 1/4 篇"); });
  in_view("batch running");
  fake->folder = std::nullopt;
  engine.release();
  wait_step();
  EXPECT_EQ(text(app_->_next_btn), "保存结果");
  in_view("batch done");
  fake->folder = files::to_utf8(dir / "批量结果");
  call({app_->_next_btn, "invoke"});
  settle();
  EXPECT_EQ(text(app_->_next_btn), "再处理一篇");
  in_view("batch saved");
}

// The message boxes as Tk shows them: every line as broken here (Tk adds no break of its own),
// numbers with their units, quoted names and bracketed units whole, no line opening with "、".
TEST_F(ScreenFitWork, MessageBoxesBreakTheirLinesBetweenWordsOnly) {
  struct Case {
    std::string shot, title, message;
    std::vector<std::string> together;
  };
  const Case cases[] = {
      {"message_box_line_value", "数值不合理",
       "「正文 · 行距值(磅)」填写的 1.25 磅低于 6 磅，各行会叠在一起。固定值、最小值行距以磅为单位（如 20）；"
       "如要 1.25 倍行距，请把行距类型选为「多倍行距(倍)」。",
       {"「正文 · 行距值(磅)」", "1.25 磅", "低于 6 磅", "「多倍行距(倍)」", "1.25 倍"}},
      {"message_box_folder_import", "已导入论文",
       "已从文件夹导入 4 篇论文。\n\n另有 5 个文件是本程序生成的结果（批注副本、已修正稿、报告或汇总），未作为论文导入。",
       {"4 篇", "5 个"}},
      // The program's own messages break between words: never 「处 / 理」, 「没 / 有」, 「压缩 / 包」.
      {"message_box_words_whole_refusal", "正在处理", "当前步骤正在处理已选的论文，请等处理结束后再选择论文。",
       {"处理", "结束", "选择", "论文。"}},
      {"message_box_words_whole_question", "确认更换模板",
       "已生成但尚未保存的结果：批注副本、修改明细\n更换学校模板后，这些结果将被删除，需从第①步重新处理。\n\n确定要更换吗？",
       {"重新", "处理。", "删除", "结果"}},
      {"message_box_words_whole_error", "无法读取",
       "无法读取 Word 文档 /home/advisor/A 的结果/学位 论文 (硕士) {终稿}.docx：不是有效的 .docx 文件（不是 ZIP "
       "压缩包）；无法写入 /home/advisor/A 的结果/汇总_修改明细.xlsx：没有访问权限（Permission denied）",
       {"压缩包）", "没有", "访问", "权限", "学位 论文 (硕士) {终稿}.docx："}},
  };
  auto real = tk_dialogs(*tk_, ".");
  const std::string mb = ".__tk__messagebox";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    bool seen = false;
    auto poll = std::make_shared<std::string>();
    auto tries = std::make_shared<int>(0);
    *poll = tk_->command("box_probe", [&, poll, tries](const tk::Words&) {
      if (call({"winfo", "exists", mb}) == "1" && call({"winfo", "ismapped", mb}) == "1") {
        call({"update"});
        seen = true;
        const std::string msg = mb + ".msg";
        const int wrap = num({"winfo", "pixels", msg, call({msg, "cget", "-wraplength"})});
        const auto lines = text::split(text(msg), "\n");
        for (const std::string& line : lines) {
          EXPECT_LE(num({"font", "measure", "TkCaptionFont", line}), wrap) << line;
          for (const char* p : {"、", "，", "。", "）", "：", "」"}) EXPECT_FALSE(line.starts_with(p)) << line;
        }
        // As many lines on the screen as in the text: Tk broke none of them again.
        const int rows = num({"winfo", "height", msg}) / num({"font", "metrics", "TkCaptionFont", "-linespace"});
        EXPECT_EQ(rows, static_cast<int>(lines.size())) << text(msg);
        for (const std::string& t : c.together) {
          EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(t) != std::string::npos; }))
              << t << " split in\n" << text(msg);
        }
        shot(c.shot, call({"wm", "frame", mb}));
        call({mb + ".ok", "invoke"});
      } else if (++*tries < 1200) {
        call({"after", "50", tk::list({*poll})});
      }
      return std::string();
    });
    call({"after", "50", tk::list({*poll})});
    real->info(c.title, c.message);
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace dorvane::gui
