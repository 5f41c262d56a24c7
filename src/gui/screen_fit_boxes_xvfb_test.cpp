// The window's boxes and questions through its real widgets under a window manager, at 1366x768
// and again at 1024x768: a box stays on top while a worker finishes under it, the overwrite
// question fits the screen with any group, the two steps of a group keep both their workbooks in
// one folder, a change of the rules asks before it drops unsaved results, and the confirmation
// dialog and the completion boxes show every value and name whole (names with blanks and brackets
// too), the confirmation's form and summary show what the profile states, a close request waits for
// every open box of the program, and one save over existing files asks once. Each test leaves screenshots named after
// what they show and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/num.hpp"
#include "base/text.hpp"
#include "engine/engine.hpp"
#include "gui/app.hpp"
#include "gui/batch.hpp"
#include "gui/look.hpp"
#include "gui/start.hpp"
#include "gui/xvfb_test_support.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xvfb::pump_for;
using xvfb::pump_until;
using Box = xvfb::Rect;

// A box that stays open: a real toplevel over the main window that takes the grab, as Tk's own
// boxes do, and is answered only after `while_open` (the test's look at the window) has run.
struct OpenBox {
  std::function<void(const std::string& box)> while_open;
  int seq = 0;
  void show(tk::Interp& tk, const std::string& title, const std::string& message) {
    const std::string w = ".stay_open" + std::to_string(++seq);
    tk.call({"toplevel", w});
    tk.call({"wm", "title", w, title});
    tk.call({"wm", "transient", w, "."});
    tk.call({"label", w + ".msg", "-text", message, "-justify", "left", "-padx", "20", "-pady", "20"});
    tk.call({"pack", w + ".msg"});
    pump_until(tk, [&] { return tk.call({"winfo", "ismapped", w}) == "1"; }, 30s);
    tk.call({"update"});
    tk.call({"grab", "set", w});
    auto look = std::move(while_open);
    while_open = nullptr;
    if (look) look(w);
    tk.call({"grab", "release", w});
    tk.call({"destroy", w});
  }
};

struct Boxes : xvfb::FakeDialogs {
  tk::Interp* tk = nullptr;
  OpenBox open;
  void info(const std::string& t, const std::string& m) override {
    xvfb::FakeDialogs::info(t, m);
    if (open.while_open) open.show(*tk, t, m);
  }
};

struct Questions : xvfb::FakeFlowDialogs {
  tk::Interp* tk = nullptr;
  OpenBox open;
  bool ask_yes_no(const std::string& t, const std::string& m) override {
    const bool yes = xvfb::FakeFlowDialogs::ask_yes_no(t, m);
    if (open.while_open) open.show(*tk, t, m);
    return yes;
  }
};

// Writes small files; the annotate and fix runs wait at a gate while `hold` is set.
struct GateEngine {
  std::mutex m;
  std::condition_variable cv;
  bool hold = false;
  int entered = 0;
  std::string report = "# 检查报告";
  void release() {
    {
      std::lock_guard<std::mutex> l(m);
      hold = false;
    }
    cv.notify_all();
  }
  int inside() {
    std::lock_guard<std::mutex> l(m);
    return entered;
  }
  void gate() {
    std::unique_lock<std::mutex> l(m);
    ++entered;
    cv.wait(l, [this] { return !hold; });
  }
  FlowEngine flows() {
    FlowEngine e;
    e.normalize_input = [](const std::string& p, engine::ConvJob&) {
      if (!fs::exists(files::from_utf8(p))) throw Error("文件不存在：" + p);
      return engine::Normalized{p, std::nullopt};
    };
    e.run_check = [this](const std::string&, const std::string&) {
      std::lock_guard<std::mutex> l(m);
      return report;
    };
    e.run_annotate = [this](const std::string&, const std::string& dst, const std::string&, const std::string&,
                            const std::string& xlsx) {
      gate();
      files::atomic_write(files::from_utf8(dst), "annotated");
      files::atomic_write(files::from_utf8(xlsx), "xlsx");
      return std::string("批注清单");
    };
    e.run_fix_headings = [this](const std::string&, const std::string& dst, const engine::FixOptions& o) {
      gate();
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

class ScreenFitBoxes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
    ASSERT_TRUE(xvfb::wait_until_shown(*tk_, *app_, true));
    pump_for(*tk_, 500ms);
  }
  void SetUp() override {
    auto d = std::make_unique<Boxes>();
    auto f = std::make_unique<Questions>();
    fake = d.get();
    flow = f.get();
    fake->tk = tk_;
    flow->tk = tk_;
    app_->dialogs = std::move(d);
    app_->flow_dialogs = std::move(f);
    app_->engine = engine.flows();
    app_->_delete_manual_config();
    if (app_->state.input_mode.get() != "template") source("template");
    app_->state._profile_abandoned = false;
    app_->_reset_wizard();
    dir = files::make_temp_dir("dorvane_boxes_xvfb_");
    for (const char* who : {"张三", "李四"}) {
      theses.push_back(dir / (std::string(who) + ".docx"));
      files::atomic_write(theses.back(), "thesis");
    }
  }
  void TearDown() override {
    engine.release();
    pump_until(*tk_, [] { return !app_->state.running; });
    pump_for(*tk_, 200ms);
    files::remove_tree(dir);
    app_->run_temp->remove_all();
    app_->run_temp = std::make_shared<RunTemp>();
  }
  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static int num(const tk::Words& w) { return std::stoi(call(w)); }
  static Box box(const std::string& w) { return xvfb::widget_rect(*tk_, w); }
  static Box screen() { return {0, 0, num({"winfo", "screenwidth", "."}), num({"winfo", "screenheight", "."})}; }
  static std::string text(const std::string& w) { return call({w, "cget", "-text"}); }
  static bool bar_shown() { return call({"winfo", "manager", app_->progress}) == "pack"; }
  static std::string radio() { return tk_->get_var(app_->state.input_mode.name()); }
  static std::string shot(const std::string& what, const std::string& window = "root") {
    call({"update"});
    return files::to_utf8(xvfb::screenshot("boxes_" + what + "_" + xvfb::screen_name() + ".png", window));
  }
  void choose(const std::vector<fs::path>& picked) {
    fake->files.clear();
    for (const auto& t : picked) fake->files.push_back(files::to_utf8(t));
    call({app_->_thesis_box + ".buttons.main", "invoke"});
  }
  static void press_and_wait() {
    call({app_->_next_btn, "invoke"});
    ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && !bar_shown(); }));
    pump_for(*tk_, 150ms);
  }
  static void source(const std::string& mode) {
    call({app_->_mode_frame + (mode == "manual" ? ".manual" : ".tpl"), "invoke"});
    pump_for(*tk_, 150ms);
  }
  // A template whose extraction writes `profile`.
  fs::path template_giving(const std::string& name, const std::string& profile) {
    const fs::path tpl = dir / files::from_utf8(name), out = dir / files::from_utf8(name + ".json");
    files::atomic_write(tpl, "x");
    app_->profile_builder = [out, profile](const std::string&) -> std::optional<std::string> {
      files::atomic_write(out, profile);
      return files::to_utf8(out);
    };
    fake->file = files::to_utf8(tpl);
    call({app_->_template_box + ".buttons.main", "invoke"});
    return tpl;
  }
  // While the box is open the worker finishes: everything it hands the window waits.
  static void let_the_worker_finish(GateEngine& e) {
    e.release();
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (app_->state.running && std::chrono::steady_clock::now() < until) {
      call({"update"});
      std::this_thread::sleep_for(20ms);
    }
    for (int i = 0; i < 20; ++i) {
      call({"update"});
      std::this_thread::sleep_for(20ms);
    }
  }

  Boxes* fake = nullptr;
  Questions* flow = nullptr;
  GateEngine engine;
  fs::path dir;
  std::vector<fs::path> theses;
  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
};
tk::Interp* ScreenFitBoxes::tk_ = nullptr;
Look* ScreenFitBoxes::look_ = nullptr;
App* ScreenFitBoxes::app_ = nullptr;

// A refusal, the overwrite question and the close question, each open while a step's worker
// finishes: nothing the worker hands the window (the folder chooser, a notice) opens before the
// box is answered, the box stays on top with the grab, and the radio shows the source in force.
TEST_F(ScreenFitBoxes, ABoxOpenWhileAWorkerFinishesStaysOnTopWithTheGrabAndTheRadioKeepsTheSourceInForce) {
  struct Case {
    const char* what;
    std::string title;  // of the box that stays open
  };
  const Case cases[] = {{"refusal", "正在处理"}, {"overwrite", "文件已存在"}, {"close", "确认关闭"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app_->_reset_wizard();
    choose(theses);
    app_->state.step_index = 2;
    app_->_set_fix_mode("annotate");
    const fs::path out = dir / (std::string("结果_") + c.what);
    fs::create_directories(out);
    fake->boxes.clear();
    fake->folder_starts.clear();
    flow->questions.clear();
    const bool overwrite = std::string(c.what) == "overwrite";
    if (overwrite) {
      // The folder already holds what the batch makes; the batch is not held.
      for (const auto& t : theses) files::atomic_write(out / (t.stem().string() + "_批注副本.docx"), "old");
      fake->folder = files::to_utf8(out);
    } else {
      fake->folder = std::nullopt;
      engine.hold = true;
    }
    flow->answers = {true, false};  // the delivery is confirmed; the box is answered no
    const int before = engine.inside();
    call({app_->_next_btn, "invoke"});
    bool looked = false;
    std::size_t choosers_while_open = 99, boxes_while_open = 99;
    const auto look = [&](const std::string& b) {
      looked = true;
      if (overwrite) {
        // A worker's notice posted while the question is open.
        std::thread([] { app_->_post([] { app_->dialogs->info("晚到的通知", "一个工作线程的通知"); }); }).join();
        pump_for(*tk_, 300ms);
      } else {
        let_the_worker_finish(engine);
        EXPECT_FALSE(app_->state.running);
      }
      choosers_while_open = fake->folder_starts.size();
      boxes_while_open = fake->boxes.size();
      const auto order = tk_->split_list(call({"wm", "stackorder", "."}));
      ASSERT_FALSE(order.empty());
      EXPECT_EQ(order.back(), b) << call({"wm", "stackorder", "."});
      EXPECT_EQ(call({"grab", "current"}), b);
      EXPECT_EQ(radio(), "template");
      EXPECT_NE(call({"winfo", "manager", app_->_manual_frame}), "pack");
      shot(std::string(c.what) + "_stays_on_top_while_worker_finishes");
    };
    if (std::string(c.what) == "refusal") {
      ASSERT_TRUE(pump_until(*tk_, [&] { return engine.inside() > before; }));
      fake->open.while_open = look;
      call({app_->_mode_frame + ".manual", "invoke"});
      EXPECT_EQ(fake->boxes.at(0).first, c.title);
      EXPECT_EQ(choosers_while_open, 0u) << "a folder chooser opened over the refusal";
    } else if (std::string(c.what) == "close") {
      ASSERT_TRUE(pump_until(*tk_, [&] { return engine.inside() > before; }));
      flow->open.while_open = look;
      call({"eval", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
      EXPECT_EQ(flow->questions.back().first, c.title);
      EXPECT_EQ(choosers_while_open, 0u) << "a folder chooser opened over the close question";
      EXPECT_EQ(call({"winfo", "exists", "."}), "1");
    } else {
      flow->open.while_open = look;
      ASSERT_TRUE(pump_until(*tk_, [&] { return looked; }));
      EXPECT_EQ(flow->questions.back().first, c.title);
      EXPECT_EQ(choosers_while_open, 1u);
      EXPECT_EQ(boxes_while_open, 0u) << "a notice opened over the overwrite question";
    }
    EXPECT_TRUE(looked);
    // Answered: what waited runs now, in order.
    if (overwrite) {
      ASSERT_TRUE(pump_until(*tk_, [&] { return fake->boxes.size() >= 2; }, 30s));
      EXPECT_EQ(fake->boxes.at(0).first, "未导出");
      EXPECT_EQ(fake->boxes.at(1).first, "晚到的通知");
      EXPECT_EQ(files::read_file(out / "张三_批注副本.docx"), "old");
    } else {
      ASSERT_TRUE(pump_until(*tk_, [&] { return !fake->folder_starts.empty(); }, 30s));
      EXPECT_EQ(fake->folder_starts.front(), files::to_utf8(dir));
    }
    pump_until(*tk_, [] { return !app_->state.running && !bar_shown(); });
    pump_for(*tk_, 200ms);
    EXPECT_EQ(radio(), "template");
    EXPECT_EQ(text(app_->_next_btn), "保存结果");
  }
}

// However many files a save would replace, the question and its buttons are on the screen.
TEST_F(ScreenFitBoxes, TheOverwriteQuestionAndItsButtonsFitTheScreenWithAnyGroup) {
  app_->flow_dialogs = tk_flow_dialogs(*tk_, ".");
  for (const int n : {4, 40}) {
    SCOPED_TRACE(n);
    const fs::path batch = files::make_temp_dir("dorvane_boxes_batch_"), out = dir / ("已有" + std::to_string(n));
    fs::create_directories(out);
    for (int i = 1; i <= n; ++i) {
      const std::string name = "硕士学位论文_研究生" + std::to_string(i) + "_格式检查报告.docx";
      files::atomic_write(batch / files::from_utf8(name), "new");
      files::atomic_write(out / files::from_utf8(name), "old");
    }
    app_->_batch_tmp = batch;
    fake->folder = files::to_utf8(out);
    fake->boxes.clear();
    bool seen = false;
    auto poll = std::make_shared<std::string>();
    auto tries = std::make_shared<int>(0);
    *poll = tk_->command("overwrite_probe", [&, poll, tries](const tk::Words&) {
      const std::string w = ".__tk__messagebox";
      if (call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1") {
        pump_for(*tk_, 300ms);
        seen = true;
        const std::string said = call({w + ".msg", "cget", "-text"});
        EXPECT_TRUE(text::contains(text::replace_all(said, "\n", ""), "已有 " + std::to_string(n) + " 个同名文件")) << said;
        EXPECT_EQ(text::contains(said, "等 " + std::to_string(n) + " 个文件"), n > 5) << said;
        EXPECT_TRUE(text::contains(said, "确定要覆盖它们吗？")) << said;
        const Box frame = xvfb::frame_rect(call({"wm", "frame", w}));
        EXPECT_TRUE(frame.inside(screen())) << frame;
        for (const char* b : {".yes", ".no"}) EXPECT_TRUE(box(w + b).inside(screen())) << b << " " << box(w + b);
        EXPECT_LE(box(w).h, screen().h / 2) << "the question grows with the group";
        shot("overwrite_question_" + std::to_string(n) + "_files");
        call({w + ".no", "invoke"});
      } else if (++*tries < 1200) {
        call({"after", "50", tk::list({*poll})});
      }
      return std::string();
    });
    call({"after", "50", tk::list({*poll})});
    EXPECT_FALSE(app_->_batch_export(true));
    EXPECT_TRUE(seen);
    ASSERT_FALSE(fake->boxes.empty());
    EXPECT_EQ(fake->boxes.back().first, "未导出");
    files::remove_tree(batch);
    app_->_batch_tmp.clear();
  }
}

// Step ② and then step ③ of one group saved into one folder: no file of one replaces the other's,
// so nothing is asked and both group workbooks are there.
TEST_F(ScreenFitBoxes, StepTwoThenStepThreeOfAGroupSavedIntoOneFolderKeepBothWorkbooks) {
  app_->engine.run_check = [](const std::string&, const std::string&) {
    return std::string("# 检查报告\n\n### 问题\n\n- 🔴 **页边距不符**：上边距应为 2.5 厘米\n");
  };
  choose(theses);
  press_and_wait();  // ①
  const fs::path out = dir / "组会";
  fake->folder = files::to_utf8(out);
  press_and_wait();  // ②
  ASSERT_EQ(app_->state.step_index, 2);
  app_->_set_fix_mode("annotate");
  flow->answers = {true};
  press_and_wait();  // ③
  pump_for(*tk_, 200ms);
  for (const auto& [t, m] : flow->questions) EXPECT_NE(t, "文件已存在") << m;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(files::to_utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  for (const char* want : {"汇总_检查_全组共性问题.xlsx", "汇总_修改_全组共性问题.xlsx", "汇总_检查明细.xlsx",
                           "汇总_修改明细.xlsx"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want << " missing in " << text::join(names, " ");
  }
  EXPECT_EQ(names.size(), 2u * 3u + 4u) << text::join(names, " ");
}

// Another template, the other format source and 「清除」 after a result that is not saved: each asks
// the question a thesis change asks; 取消 keeps the result, which then saves.
TEST_F(ScreenFitBoxes, ARulesChangeWithAnUnsavedResultAsksAndNoKeepsTheResultWhichThenSaves) {
  struct Case {
    const char* what;
    std::string title;
  };
  const Case cases[] = {{"template", "确认更换模板"}, {"source", "确认更换格式来源"}, {"clear", "确认清除格式要求"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app_->_reset_wizard();
    choose({theses[0]});
    const fs::path tpl = template_giving("学校模板.docx", R"({"comment_count": 1, "levels": {"body": {"sz": 24}}})");
    press_and_wait();  // ①
    app_->state._profile_confirmed = true;
    // The report is saved, so that only step ③'s result is unsaved.
    flow->saves = {files::to_utf8(dir / (std::string("报告_") + c.what + ".docx"))};
    press_and_wait();  // ②
    ASSERT_EQ(app_->state.step_index, 2);
    app_->_set_fix_mode("fix");
    flow->answers = {true};
    press_and_wait();  // ③
    ASSERT_EQ(app_->state.status_var.get(), "修正完成，请点击「保存结果」");
    const std::string strip = app_->profile_info_var.get();
    flow->questions.clear();
    flow->answers = {false};
    if (std::string(c.what) == "template") {
      files::atomic_write(dir / "别的模板.docx", "y");
      fake->file = files::to_utf8(dir / "别的模板.docx");
      call({app_->_template_box + ".buttons.main", "invoke"});
    } else if (std::string(c.what) == "source") {
      call({app_->_mode_frame + ".manual", "invoke"});
    } else {
      ASSERT_EQ(call({app_->profile_box + ".clear", "cget", "-state"}), "normal");
      call({app_->profile_box + ".clear", "invoke"});
    }
    pump_for(*tk_, 200ms);
    ASSERT_EQ(flow->questions.size(), 1u);
    EXPECT_EQ(flow->questions[0].first, c.title);
    EXPECT_TRUE(text::starts_with(flow->questions[0].second,
                                  "以下结果尚未保存：\n· 第③步的结果（② 一键修正·直接改好）\n"))
        << flow->questions[0].second;
    // 取消: everything as it was.
    EXPECT_EQ(app_->state.step_index, 2);
    EXPECT_EQ(app_->state.template_path.get(), files::to_utf8(tpl));
    EXPECT_EQ(radio(), "template");
    EXPECT_EQ(app_->profile_info_var.get(), strip);
    EXPECT_EQ(text(app_->_next_btn), "保存结果");
    if (std::string(c.what) == "template") shot("template_change_kept_unsaved_result");
    const fs::path saved = dir / (std::string("已修正_") + c.what + ".docx");
    flow->saves.push_back(files::to_utf8(saved));
    call({app_->_next_btn, "invoke"});
    pump_for(*tk_, 300ms);
    EXPECT_EQ(files::read_file(saved), "fixed");
    EXPECT_EQ(app_->state._fix_phase["fix"], "saved");
  }
  // The question as the window shows it: the real box, on the screen.
  app_->state._fix_phase["fix"] = "fixed";
  const auto q = drop_results_question(app_->state, DropCause::template_file);
  ASSERT_TRUE(q);
  bool seen = false;
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk_->command("drop_probe", [&, poll, tries](const tk::Words&) {
    const std::string w = ".__tk__messagebox";
    if (call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1") {
      pump_for(*tk_, 300ms);
      seen = true;
      EXPECT_TRUE(xvfb::frame_rect(call({"wm", "frame", w})).inside(screen()));
      shot("template_change_question");
      call({w + ".no", "invoke"});
    } else if (++*tries < 1200) {
      call({"after", "50", tk::list({*poll})});
    }
    return std::string();
  });
  call({"after", "50", tk::list({*poll})});
  EXPECT_FALSE(tk_flow_dialogs(*tk_, ".")->ask_yes_no(q->title, q->text));
  EXPECT_TRUE(seen);
  // Answered yes, the change is made and the steps start over.
  flow->questions.clear();
  flow->answers = {true};
  call({app_->_mode_frame + ".manual", "invoke"});
  pump_for(*tk_, 200ms);
  EXPECT_EQ(flow->questions.size(), 1u);
  EXPECT_EQ(radio(), "manual");
  EXPECT_EQ(app_->state.step_index, 0);
}

// ✕ on the confirmation of a chosen template, or its 「放弃」: the check report, made by the real
// checker with the general rules, says which of the two happened, never that no template was given.
TEST_F(ScreenFitBoxes, AfterTheConfirmationTheReportSaysWhetherItWasClosedOrDeclined) {
  app_->engine.run_check = engine_flows().run_check;
  const fs::path real = testing::DocxBuilder()
                            .body(testing::para("第1章 绪论", "Heading1"))
                            .body(testing::para("本文研究论文格式的检查。"))
                            .write(dir / "王五.docx");
  const struct {
    const char* how;
    bool closed;
    const char* said;
    const char* not_said;
  } cases[] = {
      {"closed", true, "所选学校模板「某大学模板.docx」的格式要求未经确认（确认时已关闭），本次改按学术通用红线检查。", "放弃"},
      {"declined", false,
       "所选学校模板「某大学模板.docx」的格式要求在确认时被放弃（选择了「放弃（不使用画像）」），本次改按学术通用红线检查。",
       "已关闭"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    app_->_reset_wizard();
    choose({real});
    template_giving("某大学模板.docx", R"({"comment_count": 0, "levels": {"body": {"zh_font": "宋体", "sz": 24}}})");
    press_and_wait();  // ①
    const fs::path report = dir / ("王五_格式检查报告_" + std::string(c.how) + ".docx");
    flow->saves = {files::to_utf8(report)};
    bool answered = false;
    xvfb::when_shown(
        *tk_, [] { return app_->_confirm_win; },
        [&] {
          shot(std::string("confirmation_before_") + c.how);
          if (c.closed) {
            call({"destroy", app_->_confirm_win});  // what the window manager's ✕ does
          } else {
            call({app_->_confirm_win + ".bar.cancel", "invoke"});
          }
          answered = true;
        },
        [] { return !app_->state.running; });
    press_and_wait();  // ②
    ASSERT_TRUE(answered);
    const std::string said = files::read_file(report);
    EXPECT_FALSE(text::contains(said, "未提供学校/单位格式模板")) << said.substr(0, 800);
    EXPECT_TRUE(text::contains(said, c.said)) << said.substr(0, 800);
    EXPECT_FALSE(text::contains(said, c.not_said)) << said.substr(0, 800);
    shot(std::string("general_rules_after_confirmation_") + c.how);
  }
}

// A template whose styles carry only half-point sizes and no comment: the summary names every size
// as a 字号 (or in 磅), keeps 「1.25 倍」 together, and the red notice wraps inside the dialog.
TEST_F(ScreenFitBoxes, TheConfirmationShowsSizesAsNamesAndWrapsItsNoticeAndSummaryInside) {
  const Json profile = json::loads(R"({"comment_count": 0,
    "spec": {"page": {"top_cm": 2.5, "bottom_cm": 2.5, "left_cm": 3.0, "right_cm": 2.5}},
    "levels": {"body": {"zh_font": "宋体;SimSun", "en_font": "Times New Roman", "size": "24", "indent_chars": 2,
                        "line_rule": "auto", "line_val": 300},
               "1": {"zh_font": "黑体", "size": "32", "align": "center", "bold": true},
               "2": {"zh_font": "黑体", "size": "28"}, "3": {"zh_font": "黑体", "size": "27"},
               "abstract": {"zh_font": "宋体"}, "reference": {"zh_font": "宋体"}}})");
  bool checked = false;
  const std::string probe = tk_->command("confirm_probe", [&](const tk::Words&) {
    const std::string win = app_->_confirm_win;
    if (call({"winfo", "exists", win}) != "1") return std::string();
    pump_for(*tk_, 300ms);
    const std::string notice = win + ".banner.text", t = win + ".summary.text";
    const Box banner = box(win + ".banner");
    EXPECT_TRUE(box(notice).inside(banner)) << box(notice) << " in " << banner;
    EXPECT_LE(num({"winfo", "reqwidth", notice}), banner.w) << "the notice is cut at the right edge";
    EXPECT_TRUE(text::contains(text(notice), "\n")) << "the notice does not wrap";
    // Broken between words: never 「模板样 / 式定义」.
    const auto notice_lines = text::split(text(notice), "\n");
    for (const char* word : {"模板", "样式", "定义", "批注", "规范", "核对", "权威"}) {
      EXPECT_TRUE(std::any_of(notice_lines.begin(), notice_lines.end(), [&](const std::string& l) { return text::contains(l, word); }))
          << word << " broken in\n" << text(notice);
    }
    const std::string said = call({t, "get", "1.0", "end-1c"});
    EXPECT_TRUE(text::contains(said, "二级标题：字体 黑体，英文 Times New Roman(默认)，字号 四号")) << said;
    EXPECT_TRUE(text::contains(text::replace_all(said, "\n", ""), "字号 13.5 磅")) << said;
    EXPECT_FALSE(text::contains(said, "字号 28")) << said;
    EXPECT_FALSE(text::contains(said, "字号 24")) << said;
    const std::string font = call({t, "cget", "-font"});
    for (const std::string& line : text::split(said, "\n")) {
      EXPECT_FALSE(line.starts_with("倍") || line.starts_with("磅")) << said;
      EXPECT_LE(num({"font", "measure", font, line}), num({"winfo", "width", t})) << line;
    }
    EXPECT_TRUE(text::contains(said, "行距 1.25 倍")) << said;
    shot("confirm_half_point_sizes", call({"wm", "frame", win}));
    checked = true;
    call({win + ".bar.cancel", "invoke"});
    return std::string();
  });
  call({"after", "600", probe});
  const auto [answer, edits] = app_->_profile_confirm_dialog(profile);
  EXPECT_TRUE(checked);
  EXPECT_EQ(answer, App::ConfirmAnswer::declined);
}

// The completion boxes break their lines between names, never inside one; a path after a 「/」.
TEST_F(ScreenFitBoxes, CompletionBoxesKeepFileNamesWholeAndBreakPathsAfterASeparator) {
  auto real = tk_flow_dialogs(*tk_, ".");
  const std::string folder = "/home/advisor/研究生论文/2024届/论文甲";
  ExportDone ann;
  ann.mode = "annotate";
  ann.annotated = fs::path(folder) / "论文_王同学_批注副本.docx";
  ann.xlsx = fs::path(folder) / "论文_王同学_批注副本_修改明细.xlsx";
  const std::vector<std::string> saved{"a_批注副本.docx",           "a_批注副本_修改明细.xlsx", "a_已修正.docx",
                                       "a_已修正_修改明细.xlsx",     "a_已修正_修改报告.docx",   "a_已修正_检查报告.docx",
                                       "汇总_修改明细.xlsx",         "汇总_修改_全组共性问题.xlsx"};
  const std::pair<std::string, std::string> boxes[] = {
      {"fix_done_paths", fix_done_text(ann)},
      {"batch_done_names", batch_done_text(folder, 36, saved)},
      {"batch_check_done_names", batch_check_done_text(folder, 36)},
  };
  for (const auto& entry : boxes) {
    const std::string name = entry.first, body = entry.second;
    SCOPED_TRACE(name);
    std::string shown;
    auto poll = std::make_shared<std::string>();
    auto tries = std::make_shared<int>(0);
    *poll = tk_->command("done_probe", [&, poll, tries](const tk::Words&) {
      std::string found;
      for (const std::string& c : tk_->split_list(call({"winfo", "children", "."}))) {
        if (c.rfind(".modal", 0) == 0 && call({"winfo", "ismapped", c}) == "1") found = c;
      }
      if (!found.empty()) {
        pump_for(*tk_, 200ms);
        shown = text(found + ".text");
        EXPECT_TRUE(box(found + ".text").inside(box(found)));
        shot(name, call({"wm", "frame", found}));
        call({found + ".buttons.b1", "invoke"});
      } else if (++*tries < 600) {
        call({"after", "50", tk::list({*poll})});
      }
      return std::string();
    });
    call({"after", "50", tk::list({*poll})});
    real->modal("完成", body, {{"open", "打开所在文件夹"}, {"ok", "完成"}});
    ASSERT_FALSE(shown.empty());
    const auto lines = text::split(shown, "\n");
    const auto whole = [&](const std::string& piece) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return text::contains(l, piece); });
    };
    for (const char* n : {"（_批注副本_修改明细.xlsx）", "（_格式检查报告.docx）", "（_已修正_检查报告.docx）",
                          "论文_王同学_批注副本.docx", "论文_王同学_批注副本_修改明细.xlsx", "「汇总_检查明细.xlsx」"}) {
      if (text::contains(body, n)) EXPECT_TRUE(whole(n)) << n << " broken in\n" << shown;
    }
    // A line that ends inside a path ends after a separator.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (text::contains(l, "/home") && !text::ends_with(l, "docx") && !text::ends_with(l, "xlsx") &&
          !text::ends_with(l, "论文甲")) {
        EXPECT_TRUE(text::ends_with(l, "/") || text::ends_with(l, "：")) << l << "\n" << shown;
      }
    }
  }
}

// Runs `look` once the window `w` is mapped (polled from the event loop, so also inside a box's
// own wait); a hang guard of a minute.
void when_mapped(tk::Interp& tk, const std::string& w, std::function<void()> look) {
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk.command("mapped_probe", [&tk, w, look, poll, tries](const tk::Words&) {
    if (tk.call({"winfo", "exists", w}) == "1" && tk.call({"winfo", "ismapped", w}) == "1") {
      pump_for(tk, 200ms);
      look();
    } else if (++*tries < 1200) {
      tk.call({"after", "50", tk::list({*poll})});
    } else {
      ADD_FAILURE() << w << " never opened";
    }
    return std::string();
  });
  tk.call({"after", "50", tk::list({*poll})});
}

// Names as Windows users write them, blanks and brackets in the name and in the folder: every
// completion box keeps each name whole on one line and breaks its path after a 「/」 only.
TEST_F(ScreenFitBoxes, CompletionBoxesKeepNamesWithBlanksAndBracketsWhole) {
  struct Fakes {
    ~Fakes() { app_->flow_dialogs = std::make_unique<Questions>(); }
  } fakes_back;
  app_->flow_dialogs = tk_flow_dialogs(*tk_, ".");
  const std::string stem = "学位 论文 (硕士) {终稿}";
  const fs::path folder = fs::path("/home/advisor/A 的结果") / files::from_utf8("s6 第二批");
  const auto at = [&](const std::string& tail) { return folder / files::from_utf8(stem + tail); };
  ExportDone ann, fix;
  ann.mode = "annotate";
  ann.annotated = at("_批注副本.docx");
  ann.xlsx = at("_批注副本_修改明细.xlsx");
  fix.mode = "fix";
  fix.fixed = at("_已修正.docx");
  fix.chk = at("_已修正_检查报告.docx");
  fix.rep = at("_已修正_修改报告.docx");
  fix.fixed_xlsx = at("_已修正_修改明细.xlsx");
  const std::vector<std::string> saved{stem + "_批注副本.docx", stem + "_已修正.docx", "汇总_修改明细.xlsx"};
  struct Case {
    std::string shot;
    std::function<void()> open;
    std::vector<fs::path> names;
  };
  const Case cases[] = {
      {"done_annotate_name_with_blanks", [&] { app_->_show_fix_done(ann); }, {*ann.annotated, *ann.xlsx}},
      {"done_fix_name_with_blanks", [&] { app_->_show_fix_done(fix); }, {*fix.fixed, *fix.chk, *fix.rep, *fix.fixed_xlsx}},
      {"done_check_report_name_with_blanks", [&] { app_->_show_check_done(at("_格式检查报告.docx")); },
       {at("_格式检查报告.docx")}},
      {"done_batch_folder_with_blanks",
       [&] { app_->_modal("批量处理完成", batch_done_text(folder, 2, saved), {{"open", "打开所在文件夹"}, {"ok", "完成"}}); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    std::string shown;
    int width = 0;
    const auto look = [&] {
      std::string found;
      for (const std::string& w : tk_->split_list(call({"winfo", "children", "."}))) {
        if (w.rfind(".modal", 0) == 0 && call({"winfo", "ismapped", w}) == "1") found = w;
      }
      ASSERT_FALSE(found.empty());
      shown = text(found + ".text");
      width = num({"winfo", "width", found + ".text"});
      EXPECT_TRUE(box(found).inside(screen())) << box(found);
      shot(c.shot, call({"wm", "frame", found}));
      call({found + ".buttons.b1", "invoke"});
    };
    auto poll = std::make_shared<std::string>();
    auto tries = std::make_shared<int>(0);
    *poll = tk_->command("done_probe", [&, poll, tries](const tk::Words&) {
      bool open = false;
      for (const std::string& w : tk_->split_list(call({"winfo", "children", "."}))) {
        open = open || (w.rfind(".modal", 0) == 0 && call({"winfo", "ismapped", w}) == "1");
      }
      if (open) {
        pump_for(*tk_, 200ms);
        look();
      } else if (++*tries < 600) {
        call({"after", "50", tk::list({*poll})});
      }
      return std::string();
    });
    call({"after", "50", tk::list({*poll})});
    c.open();
    ASSERT_FALSE(shown.empty());
    const auto lines = text::split(shown, "\n");
    const auto on_one_line = [&](const std::string& piece) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return text::contains(l, piece); });
    };
    for (const fs::path& n : c.names) {
      EXPECT_TRUE(on_one_line(files::to_utf8(n.filename()))) << files::to_utf8(n.filename()) << " broken in\n" << shown;
    }
    EXPECT_TRUE(on_one_line("A 的结果/") || on_one_line("/home/advisor/A 的结果")) << shown;
    EXPECT_TRUE(on_one_line("s6 第二批")) << shown;
    // A line that the path goes on from ends after a separator (or before the path, after "：").
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (text::contains(l, "/home") || text::starts_with(l, "advisor") || text::starts_with(l, "A 的结果")) {
        const bool name_ends = text::ends_with(l, ".docx") || text::ends_with(l, ".xlsx") || text::ends_with(l, "第二批");
        EXPECT_TRUE(name_ends || text::ends_with(l, "/") || text::ends_with(l, "：")) << l << "\n" << shown;
      }
      EXPECT_LE(num({"font", "measure", std::string(F_BODY), l}), width) << l;
    }
  }
}

// What a profile states for the confirmation's font, size, alignment and indent rows, read from
// its JSON as the extractor and the forms write it (a section's levels, then its commented
// requirements, then its style record; for each, the keys in turn), never through the form's own
// rows: a row that stops reading a value is seen here. Sizes in half-points, fonts by their first
// name, alignments as the form names them.
std::map<std::string, std::string> stated_in_json(const Json& profile) {
  std::map<std::string, std::string> out;
  const auto at = [&](const std::vector<std::string>& path) -> const Json* {
    const Json* cur = &profile;
    for (const std::string& k : path) {
      if (!cur->is_object() || !cur->contains(k)) return nullptr;
      cur = &(*cur)[k];
    }
    const bool empty = cur->is_null() || (cur->is_string() && cur->get_ref<const std::string&>().empty());
    return empty ? nullptr : cur;
  };
  const struct {
    const char* label;
    std::vector<std::vector<std::string>> maps;
  } sections[] = {
      {"正文", {{"levels", "body"}, {"spec", "body"}, {"body"}}},
      {"一级标题", {{"levels", "1"}, {"spec", "h1"}, {"headings", "1"}}},
      {"二级标题", {{"levels", "2"}, {"spec", "h2"}, {"headings", "2"}}},
      {"三级标题", {{"levels", "3"}, {"spec", "h3"}, {"headings", "3"}}},
  };
  const std::map<std::string, std::string> aligns{{"center", "居中"}, {"left", "左对齐"}, {"right", "右对齐"}, {"both", "两端对齐"}};
  for (const auto& sec : sections) {
    const std::string label = sec.label;
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows{
        {label + "字体", {"zh_font", "font"}},
        {label + "字号", {"sz", "size"}},
        {label == "一级标题" ? "一级标题对齐" : "", {"align"}},
        {label == "正文" ? "首行缩进(字符)" : "", {"indent_chars"}},
    };
    for (const auto& [row, keys] : rows) {
      if (row.empty()) continue;
      const Json* v = nullptr;
      for (const auto& m : sec.maps) {
        for (const std::string& k : keys) {
          auto path = m;
          path.push_back(k);
          if (!v) v = at(path);
        }
      }
      if (!v) continue;
      const std::string t = v->is_string() ? v->get<std::string>() : json::dumps(*v, std::nullopt, false, false);
      if (keys.front() == "zh_font") {
        std::string first = t.substr(0, std::min({t.find(';'), t.find(','), t.find("；"), t.find("，")}));
        out[row] = text::strip(first).empty() ? t : text::strip(first);
      } else if (keys.front() == "sz") {
        out[row] = t;
      } else if (keys.front() == "align") {
        out[row] = aligns.count(t) ? aligns.at(t) : t;
      } else {
        out[row] = num::fmt_g(std::stod(t));
      }
    }
  }
  return out;
}

// A size as the form or the summary shows it ("小三", "13.5", "13.5 磅") in half-points.
std::string half_points(const std::string& shown) {
  const auto pt = _cn_size_to_pt(text::replace_all(shown, " 磅", ""));
  return pt ? std::to_string(std::llround(*pt * 2)) : shown;
}

// What the summary line of a section (「· 二级标题：字体 黑体，…」) says after `part` ("字号 ").
std::optional<std::string> summary_part(const std::vector<std::string>& summary, const std::string& section,
                                        const std::string& part) {
  const std::string head = "· " + section + "：";
  for (const std::string& l : summary) {
    if (!l.starts_with(head)) continue;
    for (const std::string& p : text::split(l.substr(head.size()), "，")) {
      if (p.starts_with(part)) return p.substr(part.size());
    }
  }
  return std::nullopt;
}

// The confirmation's form and summary both show each font, size, alignment and indent that the
// profile's JSON states (checked against the JSON, not against each other), and its margins and
// body line spacing as the summary states them. `label` names the screenshot.
void form_and_summary_show_the_profile(App& app, tk::Interp& tk, const Json& profile, const std::string& label,
                                       const std::function<void(const std::string&, const std::string&)>& shot_of,
                                       int* compared) {
  const std::vector<std::string> summary = _profile_summary(profile);
  std::map<std::string, std::string> field;  // row label -> what the form shows
  const auto call = [&](const tk::Words& w) { return tk.call(w); };
  const auto look = [&] {
    const std::string win = app._confirm_win, cv = win + ".area.cv", form = cv + ".form";
    const auto& rows = EDIT_FIELDS();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string v = form + ".v" + std::to_string(i);
      field[rows[i].label] = call({"winfo", "class", v}) == "Frame"
                                 ? call({v + ".type", "get"}) + " " + call({v + ".value", "get"})
                                 : call({v, "get"});
    }
    // The heading rows in view beside the summary.
    call({cv, "yview", "moveto", "0.12"});
    pump_for(tk, 150ms);
    shot_of("confirm_form_beside_summary_" + label, call({"wm", "frame", win}));
    call({win + ".bar.cancel", "invoke"});
  };
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk.command("form_probe", [&, poll, tries](const tk::Words&) {
    const std::string win = app._confirm_win;
    if (!win.empty() && call({"winfo", "exists", win}) == "1" && call({"winfo", "ismapped", win}) == "1") {
      pump_for(tk, 300ms);
      look();
    } else if (++*tries < 1200) {
      call({"after", "50", tk::list({*poll})});
    }
    return std::string();
  });
  call({"after", "50", tk::list({*poll})});
  app._profile_confirm_dialog(profile);
  ASSERT_FALSE(field.empty());
  const std::pair<const char*, const char*> parts[] = {{"字体", "字体 "}, {"字号", "字号 "}, {"对齐", "对齐 "}, {"首行缩进(字符)", "首行缩进 "}};
  for (const auto& [row, want] : stated_in_json(profile)) {
    for (const auto& [tail, part] : parts) {
      if (!row.ends_with(tail)) continue;
      const bool size = std::string(tail) == "字号";
      const std::string section = std::string(tail) == "首行缩进(字符)" ? "正文" : row.substr(0, row.size() - std::string(tail).size());
      EXPECT_EQ(size ? half_points(field[row]) : field[row], want) << row << " in the form; the JSON states " << want;
      const auto said = summary_part(summary, section, part);
      ASSERT_TRUE(said) << row << " missing from the summary, the JSON states " << want << "\n" << text::join(summary, "\n");
      const std::string plain = text::replace_all(*said, " 字符", "");
      EXPECT_EQ(size ? half_points(plain) : plain, want) << row << " in the summary";
      ++*compared;
    }
  }
  // Whatever else the summary states of these rows, the form shows too.
  const std::tuple<const char*, const char*, const char*> pairs[] = {
      {"· 正文：", "字体 ", "正文字体"},           {"· 正文：", "字号 ", "正文字号"},
      {"· 正文：", "首行缩进 ", "首行缩进(字符)"}, {"· 一级标题：", "字体 ", "一级标题字体"},
      {"· 一级标题：", "字号 ", "一级标题字号"},   {"· 一级标题：", "对齐 ", "一级标题对齐"},
      {"· 二级标题：", "字体 ", "二级标题字体"},   {"· 二级标题：", "字号 ", "二级标题字号"},
      {"· 三级标题：", "字体 ", "三级标题字体"},   {"· 三级标题：", "字号 ", "三级标题字号"},
  };
  for (const auto& [line_start, part_start, row] : pairs) {
    const std::string_view head = line_start;  // a structured binding cannot be captured by clang 14
    const auto line = std::find_if(summary.begin(), summary.end(), [head](const std::string& l) { return l.starts_with(head); });
    if (line == summary.end()) continue;
    for (std::string part : text::split(line->substr(std::string(line_start).size()), "，")) {
      if (!part.starts_with(part_start)) continue;
      std::string value = part.substr(std::string(part_start).size());
      for (const char* unit : {" 字符", " 磅"}) {
        if (value.ends_with(unit)) value = value.substr(0, value.size() - std::string(unit).size());
      }
      EXPECT_EQ(field[row], value) << row << " beside 「" << *line << "」";
    }
  }
  // The margins line and the body's line spacing.
  for (const std::string& l : summary) {
    if (l.starts_with("· 页边距：上 ")) {
      const auto v = text::split(text::replace_all(text::replace_all(l, "· 页边距：", ""), "（厘米）", ""), " ");
      ASSERT_EQ(v.size(), 8u) << l;
      const char* sides[] = {"页边距 上(厘米)", "页边距 下(厘米)", "页边距 左(厘米)", "页边距 右(厘米)"};
      for (int k = 0; k < 4; ++k) {
        if (v[2 * k + 1] != "—") EXPECT_EQ(std::stod(field[sides[k]]), std::stod(v[2 * k + 1])) << sides[k] << " beside " << l;
      }
      ++*compared;
    }
    if (l.starts_with("· 正文：") && text::contains(l, "行距 ") && text::contains(l, " 倍")) {
      const std::string after = l.substr(l.find("行距 ") + std::string("行距 ").size());
      const std::string times = after.substr(0, after.find(" 倍"));
      EXPECT_EQ(field["正文行距"], "多倍行距(倍) " + times) << l;
      ++*compared;
    }
  }
}

// The confirmation's form and summary show what the profile states wherever the profile keeps
// it: in its levels, in the commented requirements, in the style records alone.
TEST_F(ScreenFitBoxes, TheConfirmationFormAndSummaryShowWhatTheProfileStatesWhereverItIsKept) {
  const struct {
    const char* label;
    const char* profile;
    std::map<std::string, std::string> shown;  // row label -> the form's text
  } cases[] = {
      {"levels",
       R"({"levels": {"1": {"zh_font": "黑体", "sz": 32, "align": "center"}, "2": {"zh_font": "黑体", "sz": 28},
                      "body": {"zh_font": "宋体", "sz": 24, "indent_chars": 2}}})",
       {{"一级标题字体", "黑体"}, {"一级标题字号", "三号"}, {"一级标题对齐", "居中"}, {"二级标题字号", "四号"},
        {"正文字号", "小四"}, {"首行缩进(字符)", "2"}}},
      {"requirements",
       R"({"spec": {"h1": {"font": "黑体;SimHei", "size": 30}, "h2": {"zh_font": "楷体", "sz": 28},
                    "h3": {"sz": 24}, "body": {"zh_font": "仿宋", "sz": 21, "indent_chars": 2}}})",
       {{"一级标题字体", "黑体"}, {"一级标题字号", "小三"}, {"二级标题字体", "楷体"}, {"二级标题字号", "四号"},
        {"三级标题字号", "小四"}, {"正文字体", "仿宋"}, {"正文字号", "五号"}}},
      {"style_records",
       R"({"headings": {"1": {"zh_font": "黑体", "sz": 36, "align": "center"}, "2": {"font": "黑体", "sz": 30},
                        "3": {"zh_font": "宋体", "size": 24}},
           "body": {"font": "宋体", "sz": 24}})",
       {{"一级标题字号", "小二"}, {"一级标题对齐", "居中"}, {"二级标题字体", "黑体"}, {"二级标题字号", "小三"},
        {"三级标题字体", "宋体"}, {"三级标题字号", "小四"}, {"正文字体", "宋体"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json profile = json::loads(c.profile);
    // The reader of this test first, on what the fixtures say.
    const auto stated = stated_in_json(profile);
    for (const auto& [row, text] : c.shown) {
      ASSERT_TRUE(stated.count(row)) << row;
      EXPECT_EQ(row.ends_with("字号") ? half_points(text) : text, stated.at(row)) << row;
    }
    int compared = 0;
    form_and_summary_show_the_profile(*app_, *tk_, profile, c.label, [](const std::string& n, const std::string& w) { shot(n, w); },
                                      &compared);
    EXPECT_EQ(compared, static_cast<int>(stated.size()));
  }
}

// The same for every template of the corpus, its profile made by the real extractor.
TEST_F(ScreenFitBoxes, TheConfirmationFormShowsEveryValueItsSummaryStatesForTheCorpusTemplates) {
  const auto templates = testing::corpus_files({".docx", ".dotx", ".docm", ".dotm"}, "templates");
  if (templates.empty()) GTEST_SKIP() << "corpus templates absent (set DORVANE_CORPUS)";
  int compared = 0;
  for (const fs::path& tpl : templates) {
    SCOPED_TRACE(files::to_utf8(tpl.filename()));
    const fs::path out = dir / (tpl.stem().string() + ".json");
    Json profile;
    try {
      profile = json::loads(engine::run_build_profile(files::to_utf8(tpl), files::to_utf8(out)));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    form_and_summary_show_the_profile(*app_, *tk_, profile, tpl.stem().string(),
                                      [](const std::string& n, const std::string& w) { shot(n, w); }, &compared);
  }
  EXPECT_GT(compared, 0);
}

// The close question while the program waits for one of its own boxes (a worker's folder chooser,
// the file chooser, a done box, a notice, the two forms half filled in): it waits for that box's answer, the box keeps its place
// on top, and then the close goes through; what the waiting code does after its box runs on a
// window that still exists, so the close leaves no error line. Each box on a window of its own
// (the close destroys it), in a test program of its own (a deleted interpreter takes the display's
// connection with it).
struct ClosingBox {
  const char* what;
  std::function<void(App&)> open;           // as a worker's posted task opens it
  std::string box;                          // its window
  std::function<void(tk::Interp&)> answer;  // as the user answers it
  std::function<void(tk::Interp&)> fill = nullptr;  // what the user typed into it before the close
};
const ClosingBox CLOSING_BOXES[] = {
    {"folder_chooser", [](App& a) { a.dialogs->choose_folder("选择保存结果的文件夹", ""); }, ".folders",
     [](tk::Interp& tk) { tk.call({".folders.buttons.cancel", "invoke"}); }},
    {"file_chooser", [](App& a) { a.dialogs->open_file("选择学校模板"); }, ".__tk_filedialog",
     [](tk::Interp& tk) { tk.call({"eval", tk.call({"wm", "protocol", ".__tk_filedialog", "WM_DELETE_WINDOW"})}); }},
    {"done_box",
     [](App& a) { a.flow_dialogs->modal("处理完成", "已保存到：\n/home/advisor/结果", {{"ok", "打开文件夹"}, {"close", "关闭"}}); },
     ".modal1", [](tk::Interp& tk) { tk.call({".modal1.buttons.b1", "invoke"}); }},
    {"notice", [](App& a) { a.dialogs->info("已导入论文", "已从文件夹导入 4 篇论文。"); }, ".__tk__messagebox",
     [](tk::Interp& tk) { tk.call({".__tk__messagebox.ok", "invoke"}); }},
    {"manual_form", [](App& a) { a._open_manual_dialog(); }, ".manual_form1",
     [](tk::Interp& tk) { tk.call({".manual_form1.bar.cancel", "invoke"}); },
     [](tk::Interp& tk) {
       tk.set_var("::dorvane::mf1_1_zh_font", "黑体");
       tk.set_var("::dorvane::mf1_1_size", "小二");
     }},
    {"confirm_form",
     [](App& a) { a._profile_confirm_dialog(json::loads(R"({"levels": {"body": {"sz": 24, "zh_font": "宋体"}}})")); },
     ".profile_confirm1", [](tk::Interp& tk) { tk.call({".profile_confirm1.bar.cancel", "invoke"}); },
     [](tk::Interp& tk) {
       tk.set_var(tk.call({".profile_confirm1.area.cv.form.v1", "cget", "-textvariable"}), "小三");
     }},
};

class ScreenFitClose : public ::testing::TestWithParam<int> {};

TEST_P(ScreenFitClose, TheCloseQuestionWaitsForTheBoxAndLeavesNoErrorLine) {
  // Real boxes; the close question is recorded and answered yes.
  struct CloseFlow : FlowDialogs {
    std::unique_ptr<FlowDialogs> real;
    std::vector<std::string> questions;
    std::optional<std::string> save_file(const SaveAsk& a) override { return real->save_file(a); }
    bool ask_yes_no(const std::string& t, const std::string&) override {
      questions.push_back(t);
      return true;
    }
    std::optional<std::string> modal(const std::string& t, const std::string& text, const ModalButtons& b) override {
      return real->modal(t, text, b);
    }
  };
  const ClosingBox& c = CLOSING_BOXES[GetParam()];
  auto tk = tk::Interp::create(true);
  Look look;
  auto app = open_main_window(*tk, look);
  ASSERT_TRUE(xvfb::wait_until_shown(*tk, *app, true));
  app->dialogs = tk_dialogs(*tk, ".");
  auto flow = std::make_unique<CloseFlow>();
  flow->real = tk_flow_dialogs(*tk, ".");
  CloseFlow* asked = flow.get();
  app->flow_dialogs = std::move(flow);
  app->state._fix_phase["annotate"] = "fixed";  // unsaved results: the close asks first
  ::testing::internal::CaptureStderr();
  bool after_box = false, looked = false;
  std::size_t questions_while_open = 99;
  app->_post([&] {
    c.open(*app);
    // What a worker's task does once its box is answered: the window is still there.
    app->_set_status("已完成", "#000000");
    after_box = true;
  });
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk->command("close_box_probe", [&, poll, tries](const tk::Words&) {
    if (tk->call({"winfo", "exists", c.box}) == "1" && tk->call({"winfo", "ismapped", c.box}) == "1") {
      pump_for(*tk, 300ms);
      if (c.fill) c.fill(*tk);
      // ✕ on the main window, as the window manager reports it, twice.
      for (int i = 0; i < 2; ++i) tk->call({"eval", tk->call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
      pump_for(*tk, 600ms);
      looked = true;
      questions_while_open = asked->questions.size();
      EXPECT_EQ(tk->call({"winfo", "exists", "."}), "1");
      EXPECT_EQ(tk->call({"winfo", "ismapped", c.box}), "1") << "the box went under the close";
      const auto order = tk->split_list(tk->call({"wm", "stackorder", "."}));
      EXPECT_EQ(order.empty() ? "" : order.back(), tk->call({"winfo", "toplevel", c.box})) << tk->call({"wm", "stackorder", "."});
      tk->call({"update"});
      xvfb::screenshot(std::string("close_request_waits_for_") + c.what + "_" + xvfb::screen_name() + ".png");
      c.answer(*tk);
    } else if (++*tries < 1200) {
      tk->call({"after", "50", tk::list({*poll})});
    }
    return std::string();
  });
  tk->call({"after", "50", tk::list({*poll})});
  // Tk answers nothing once its application is destroyed.
  const auto alive = [&] {
    try {
      return tk->call({"winfo", "exists", "."}) == "1";
    } catch (const tk::TclError&) {
      return false;
    }
  };
  const bool asked_at_all = pump_until(*tk, [&] { return !asked->questions.empty(); }, 60s);
  pump_until(*tk, [&] { return !alive(); }, 10s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(asked_at_all);
  EXPECT_TRUE(looked);
  EXPECT_EQ(questions_while_open, 0u) << "the close question opened over the " << c.what;
  EXPECT_EQ(asked->questions, std::vector<std::string>{"确认关闭"});
  EXPECT_TRUE(after_box);
  EXPECT_FALSE(alive());
  EXPECT_FALSE(text::contains(err, "界面任务出错")) << err;
  EXPECT_FALSE(text::contains(err, "application has been destroyed")) << err;
}

INSTANTIATE_TEST_SUITE_P(ScreenFit, ScreenFitClose, ::testing::Range(0, static_cast<int>(std::size(CLOSING_BOXES))),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(CLOSING_BOXES[i.param].what); });

// A close request while a refusal box is open leaves that box as it is: the close question waits
// for its answer and then opens as a box of its own, which "否" answers with the window kept.
TEST_F(ScreenFitBoxes, ACloseRequestWhileARefusalIsOpenWaitsForItsAnswer) {
  // The fakes come back however the test ends: the batch that finishes afterwards asks for a folder.
  struct Fakes {
    ~Fakes() {
      app_->dialogs = std::make_unique<Boxes>();
      app_->flow_dialogs = std::make_unique<Questions>();
    }
  } fakes_back;
  choose(theses);
  app_->dialogs = tk_dialogs(*tk_, ".");
  app_->flow_dialogs = tk_flow_dialogs(*tk_, ".");
  app_->state.step_index = 2;
  app_->_set_fix_mode("annotate");
  engine.hold = true;
  const int before = engine.inside();
  // The delivery question, answered yes through the real box.
  const std::string mb = ".__tk__messagebox";
  when_mapped(*tk_, mb, [&] { call({mb + ".yes", "invoke"}); });
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, [&] { return engine.inside() > before; }));
  ASSERT_TRUE(app_->state.running);
  std::string refusal_before, refusal_after, title_after, question_title, question;
  int boxes_while_refusal = -1;
  bool refusal_answered = false, asked_before_answer = false, answered = false;
  const auto up = [&](const std::string& w) {
    return call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1";
  };
  when_mapped(*tk_, mb, [&] {
    refusal_before = call({mb + ".msg", "cget", "-text"});
    // The close question, whenever it comes, is recorded and answered no.
    auto poll = std::make_shared<std::string>();
    auto tries = std::make_shared<int>(0);
    *poll = tk_->command("close_probe", [&, poll, tries](const tk::Words&) {
      for (const std::string& w : {mb, mb + mb}) {
        if (!up(w) || call({"wm", "title", w}) != "确认关闭") continue;
        pump_for(*tk_, 200ms);
        asked_before_answer = !refusal_answered;
        question_title = call({"wm", "title", w});
        question = call({w + ".msg", "cget", "-text"});
        shot("close_question_after_refusal_answered", call({"wm", "frame", w}));
        call({w + ".no", "invoke"});
        answered = true;
        return std::string();
      }
      if (++*tries < 1200) call({"after", "50", tk::list({*poll})});
      return std::string();
    });
    call({"after", "50", tk::list({*poll})});
    // ✕ on the main window, as the window manager reports it.
    call({"eval", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
    pump_for(*tk_, 600ms);
    boxes_while_refusal = 0;
    for (const std::string& w : {mb, mb + mb}) boxes_while_refusal += call({"winfo", "exists", w}) == "1";
    if (call({"winfo", "exists", mb}) != "1") return;  // the refusal is gone: what failed is said below
    refusal_after = call({mb + ".msg", "cget", "-text"});
    title_after = call({"wm", "title", mb});
    shot("close_request_while_refusal_open", call({"wm", "frame", mb}));
    // Answered: then the close question opens, a box of its own.
    refusal_answered = true;
    call({mb + ".ok", "invoke"});
  });
  call({app_->_mode_frame + ".manual", "invoke"});  // refused while the step runs
  ASSERT_TRUE(pump_until(*tk_, [&] { return answered; }, 60s));
  EXPECT_FALSE(asked_before_answer) << "the close question opened before the refusal was answered";
  EXPECT_EQ(refusal_before, refusal_after);
  EXPECT_EQ(title_after, "正在处理");
  EXPECT_EQ(boxes_while_refusal, 1) << "a second box opened over the refusal";
  EXPECT_EQ(question_title, "确认关闭");
  EXPECT_TRUE(text::starts_with(question, "正在处理中")) << question;
  pump_for(*tk_, 300ms);
  EXPECT_EQ(call({"winfo", "exists", "."}), "1");
  EXPECT_EQ(call({"winfo", "exists", mb}), "0");
  EXPECT_TRUE(app_->state.running);
}

// One save over existing files asks once: the save-as box leaves the question to the program, which
// names every file that would be replaced, the thesis copy among them; "否" keeps them all.
TEST_F(ScreenFitBoxes, OneSaveOverExistingFilesAsksOnceNamingEveryFile) {
  choose({theses.front()});
  app_->state.step_index = 2;
  app_->_set_fix_mode("fix");
  flow->answers = {true};
  press_and_wait();
  ASSERT_FALSE(app_->state._fix_outs.empty());
  const fs::path out = dir / "已有结果";
  fs::create_directories(out);
  const std::vector<std::string> tails{"_已修正.docx", "_已修正_修改明细.xlsx", "_已修正_修改报告.docx"};
  for (const std::string& t : tails) files::atomic_write(out / files::from_utf8("张三" + t), "old");
  struct Fakes {
    ~Fakes() { app_->flow_dialogs = std::make_unique<Questions>(); }
  } fakes_back;
  app_->flow_dialogs = tk_flow_dialogs(*tk_, ".");
  const std::string fd = ".__tk_filedialog", own = fd + ".__tk__messagebox", mb = ".__tk__messagebox";
  int chooser_prompts = 0, questions = 0;
  bool typed = false;
  std::string question;
  // The save-as box typed into as a person does; its own prompt, if it came, counted and answered
  // so that the test goes on to fail; the program's question recorded and answered no.
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk_->command("save_probe", [&, poll, tries](const tk::Words&) {
    const auto up = [&](const std::string& w) {
      return call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1";
    };
    if (up(own)) {
      ++chooser_prompts;
      call({own + ".yes", "invoke"});
    } else if (up(mb)) {
      pump_for(*tk_, 200ms);
      ++questions;
      question = call({mb + ".msg", "cget", "-text"});
      EXPECT_EQ(call({"wm", "title", mb}), "文件已存在");
      EXPECT_TRUE(xvfb::frame_rect(call({"wm", "frame", mb})).inside(screen()));
      shot("one_overwrite_question_naming_every_file", call({"wm", "frame", mb}));
      call({mb + ".no", "invoke"});
      return std::string();
    } else if (!typed && up(fd)) {
      pump_for(*tk_, 200ms);
      typed = true;
      const std::string ent = tk_->get_var("::tk::dialog::file::__tk_filedialog(ent)");
      call({ent, "delete", "0", "end"});
      call({ent, "insert", "0", files::to_utf8(out / files::from_utf8("张三_已修正.docx"))});
      call({"after", "50", tk::list({*poll})});
      call({"::tk::dialog::file::ActivateEnt", fd});
      return std::string();
    }
    if (++*tries < 1200) call({"after", "50", tk::list({*poll})});
    return std::string();
  });
  call({"after", "50", tk::list({*poll})});
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, [&] { return questions > 0 && call({"winfo", "exists", mb}) == "0"; }, 60s));
  pump_for(*tk_, 300ms);
  EXPECT_EQ(chooser_prompts, 0) << "the save-as box asked about the .docx first";
  EXPECT_EQ(questions, 1);
  const std::string flat = text::replace_all(question, "\n", "");
  EXPECT_TRUE(text::contains(flat, "已有 3 个同名文件")) << question;
  for (const std::string& t : tails) EXPECT_TRUE(text::contains(flat, "张三" + t)) << t << " not named in\n" << question;
  for (const std::string& t : tails) EXPECT_EQ(files::read_file(out / files::from_utf8("张三" + t)), "old");
  ASSERT_FALSE(fake->boxes.empty());
  EXPECT_EQ(fake->boxes.back().first, "未导出");
}

}  // namespace
}  // namespace dorvane::gui
