// The workflows of one thesis through the real window on the virtual display: buttons invoked as
// a person presses them, the dialogs answered by the test. First with an engine that writes small
// files (every state and text of the wizard), then with the real engine on a corpus thesis.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <unistd.h>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"
#include "gui/batch.hpp"
#include "gui/look.hpp"
#include "gui/start.hpp"
#include "gui/wizard.hpp"
#include "gui/xvfb_test_support.hpp"
#include "support/corpus.hpp"
#include "support/recording_desktop.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xvfb::FakeDialogs;
using xvfb::FakeFlowDialogs;
using xvfb::pump_for;
using xvfb::pump_until;
using xvfb::screenshot;

// Small files where the real engine writes documents; run_fix_headings can be held at a gate.
struct SmallEngine {
  // Guards `reads`, `profiles` and `hold`, which the step's worker touches through the engine
  // lambdas while the test thread pumps events. The tests read the two vectors without the lock,
  // so they must wait for the step to end first.
  std::mutex m;
  std::condition_variable cv;
  // `hold` is the gate in `run_fix_headings`; once a step is waiting there, open it through
  // `release()`, because setting the flag alone wakes nobody. `fix_fails` has no lock, so set it
  // between steps and not while one runs.
  bool hold = false, fix_fails = false;
  std::vector<std::string> reads;  // every path the engine read
  std::vector<std::string> profiles;  // "check|<profile>", "annotate|…", "fix|…": what each run was handed
  // Most of these lambdas capture `this`, and the copy the window keeps outlives the fixture
  // object that owns `small`. So a step must be over before a test's objects go, and each test
  // must install its own set before it runs anything.
  FlowEngine flows() {
    FlowEngine e;
    // Passes the path through unconverted and without a note. The existence check stands in for
    // the engine's first failure: the thrown text is what the missing-thesis test expects word for
    // word in the error box.
    e.normalize_input = [](const std::string& p, engine::ConvJob&) {
      if (!fs::exists(files::from_utf8(p))) throw Error("文件不存在：" + p);
      return engine::Normalized{p, std::nullopt};
    };
    e.run_annotate = [this](const std::string& src, const std::string& dst, const std::string& prof, const std::string&,
                            const std::string& xlsx) {
      read(src);
      given("annotate", prof);
      files::atomic_write(files::from_utf8(dst), "annotated");
      files::atomic_write(files::from_utf8(xlsx), "xlsx");
      return std::string("批注清单");
    };
    // The read and the profile are recorded before the gate, so a held run already shows up in the
    // lists. What happens after the gate, failing or writing, is decided by the flag's value at
    // release.
    e.run_fix_headings = [this](const std::string& src, const std::string& dst, const engine::FixOptions& o) {
      read(src);
      given("fix", o.profile_path);
      {
        std::unique_lock<std::mutex> l(m);
        // The wait gives up `m` while it sleeps, which is what lets `release()` take it. With the
        // predicate, a release that came before the wait is not lost, and with `hold` at its
        // default of false the call passes straight through.
        cv.wait(l, [this] { return !hold; });
      }
      // Throws before the first write, so a failed fix leaves none of its three files behind and
      // the caller's earlier results can be compared unchanged.
      if (fix_fails) throw Error("修正器出错");
      files::atomic_write(files::from_utf8(dst), "fixed");
      files::atomic_write(files::from_utf8(o.xlsx_path), "xlsx");
      files::atomic_write(files::from_utf8(o.report_docx), "report");
      return std::string("修改清单");
    };
    // Records the read but no profile, and writes nothing. A fix therefore adds three entries to
    // `reads` (fixer, reformat, re-check) but two to `profiles`.
    e.run_reformat_refs = [this](const std::string& src, const std::string&) {
      read(src);
      return std::string("未检测到参考文献区。");
    };
    e.run_check = [this](const std::string& p, const std::string& prof) {
      read(p);
      given("check", prof);
      return std::string("# 检查报告");
    };
    // The Markdown goes into the .docx byte for byte, so a test can compare a saved report with
    // the plain string that `run_check` returned.
    e.md_to_docx = [](const std::string& md, const std::string& out) { files::atomic_write(files::from_utf8(out), md); };
    return e;
  }
  // An empty profile gives an entry ending in the bar, such as "check|", which is how the tests
  // recognise a run under the general rules.
  void given(const std::string& what, const std::string& profile) {
    std::lock_guard<std::mutex> l(m);
    profiles.push_back(what + "|" + profile);
  }
  void read(const std::string& p) {
    std::lock_guard<std::mutex> l(m);
    reads.push_back(p);
  }
  // The lock is dropped before the notify, so the woken worker can take the mutex at once instead
  // of blocking on it again.
  void release() {
    {
      std::lock_guard<std::mutex> l(m);
      hold = false;
    }
    cv.notify_all();
  }
};

// One interpreter, window, look and desktop recorder serve the whole suite, because they are
// static; the dialogs, the engine, the temporary folder and the thesis are new for each test. A
// test that leaves window state behind can disturb the next one, so anything the reset does not
// cover has to be put back by hand.
class Flows : public ::testing::Test {
 protected:
  // The objects are released from their owners or made with `new` and are not deleted here, so the
  // raw pointers stay valid until the process ends. The final pump gives the new window half a
  // second of events before the first test presses anything.
  static void SetUpTestSuite() {
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    desktop_ = new testing::RecordingDesktop;
    desktop_->packaged = false;
    app_ = open_main_window(*tk_, *look_).release();
    app_->desktop = desktop_;
    pump_for(*tk_, 500ms);
  }
  // The fakes, the engine and the builder are in place before the reset, so nothing the wizard
  // does from then on can reach a real dialog or engine. The desktop recorder is shared by the
  // suite, so its calls are cleared here; otherwise the counts in later tests would include
  // earlier ones.
  void SetUp() override {
    std::tie(fake, flow) = xvfb::fake_dialogs<FakeFlowDialogs>(*app_);
    app_->engine = small.flows();
    // By default there is no profile to build; tests that need one replace this with a builder
    // that returns a path.
    app_->profile_builder = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    desktop_->calls.clear();
    dir = files::make_temp_dir("dorvane_flows_xvfb_");
    thesis = dir / "张三.docx";
    files::atomic_write(thesis, "thesis bytes");
    app_->_reset_wizard();
  }
  // The order matters. The running step must end first, since its worker uses `small` and often
  // locals of the test body; then the queued window updates are delivered; then the wizard forgets
  // the thesis, and after that the folder holding it can be deleted.
  void TearDown() override {
    pump_until(*tk_, [] { return !app_->state.running; });
    settle();
    app_->_reset_wizard();
    files::remove_tree(dir);
    // The window lives on for the next test: its run's folders go as a closed window's would.
    app_->run_temp->remove_all();
    // A holder whose window has closed deletes a folder the moment it is added, as the closing
    // test below checks. The next test therefore gets a new holder, so that its own folders
    // survive until it is done with them.
    app_->run_temp = std::make_shared<RunTemp>();
  }
  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static std::string text(const std::string& w) { return call({w, "cget", "-text"}); }
  // Runs the event loop for 100 ms so that callbacks already queued by a press or by a worker
  // reach the widgets before they are read.
  static void settle() { pump_for(*tk_, 100ms); }
  // The fake picker answers from `files`, so the answer has to be there before `_pick_input` asks.
  // The same goes for `file`, `folder`, `saves` and `answers` throughout these tests.
  void choose_thesis() {
    fake->files = {files::to_utf8(thesis)};
    app_->_pick_input();
  }
  // Tk names the geometry manager of a managed widget and returns an empty string for one that is
  // not managed, so "pack" means the progress bar is on show. That makes it the visible sign of a
  // running step.
  static bool bar_shown() { return call({"winfo", "manager", app_->progress}) == "pack"; }
  // Presses the main button and waits until the step's thread ended and the window took its outcome.
  static void press_and_wait(std::chrono::milliseconds guard = 60s) {
    call({app_->_next_btn, "invoke"});
    wait_step(guard);
  }
  // Waits in two stages, for the bar to appear and then for it to go. Without the first stage the
  // second condition could already hold before the step had started, and the test would look at
  // the old state. The ASSERTs leave this helper but not the calling test, which goes on with a
  // recorded failure.
  static void wait_step(std::chrono::milliseconds guard = 60s) {
    ASSERT_TRUE(pump_until(*tk_, bar_shown, guard));
    // Both conditions are needed: `running` speaks for the step, the bar for the window having
    // taken its outcome. Checking one alone could let the test read labels that are still to be
    // updated.
    ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && !bar_shown(); }, guard));
    settle();
  }
  // Jumps to step three by writing the index, so steps one and two leave no boxes, questions or
  // reads to be counted. `_set_fix_mode` comes last because it also redraws the wizard: the tests
  // find the main button's text right straight afterwards.
  void at_step_three(const std::string& mode) {
    choose_thesis();
    app_->state.step_index = 2;
    app_->_set_fix_mode(mode);
  }
  // A directory is listed in no fixed order, so the names are sorted by their UTF-8 bytes, and the
  // expected lists must follow that order. For example "张三_已修正.docx" comes before
  // "张三_已修正_修改报告.docx" because '.' is 0x2E and '_' is 0x5F.
  static std::vector<std::string> names_in(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(files::to_utf8(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
  }

  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
  static testing::RecordingDesktop* desktop_;
  // These point into the current test's fakes and are set again in `SetUp`; the fixture does not
  // delete them.
  FakeDialogs* fake = nullptr;
  FakeFlowDialogs* flow = nullptr;
  SmallEngine small;
  fs::path dir, thesis;
};
tk::Interp* Flows::tk_ = nullptr;
Look* Flows::look_ = nullptr;
App* Flows::app_ = nullptr;
testing::RecordingDesktop* Flows::desktop_ = nullptr;

TEST_F(Flows, StepOneIsGuardedAndASecondPressWhileItRunsStartsNothing) {
  // Pressed with no thesis chosen: one box names the missing input and no worker starts. That box
  // stays in the list, so the refusal further down is box number two.
  call({app_->_next_btn, "invoke"});
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "缺少输入");
  EXPECT_FALSE(app_->state.running);

  choose_thesis();
  const fs::path profile = dir / "画像.json";
  files::atomic_write(profile, "{}");
  fake->file = files::to_utf8(dir / "模板.docx");
  files::atomic_write(dir / "模板.docx", "template");
  app_->_pick_template();
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  // Blocks the worker inside step one until the test opens the gate, which keeps the step running
  // for as long as the checks need. The lambda refers to locals of this test, so the step has to
  // finish before the body ends.
  app_->profile_builder = [&](const std::string&) -> std::optional<std::string> {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return go; });
    return files::to_utf8(profile);
  };
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, bar_shown));
  EXPECT_EQ(app_->state.status_var.get(), "正在提取学校模板要求…");
  EXPECT_EQ(text(app_->bar_right), "提取学校模板要求");
  EXPECT_EQ(call({app_->_next_btn, "cget", "-state"}), "disabled");
  // Called directly because the main button is disabled by now, and Tk ignores an `invoke` on a
  // disabled button. This reaches the guard inside the step code itself.
  app_->_run_step();
  ASSERT_EQ(fake->boxes.size(), 2u);
  EXPECT_EQ(fake->boxes[1], std::make_pair(std::string("正在处理"), std::string("上一步还在处理中，请稍候…")));
  app_->_go_prev();  // refused while running
  EXPECT_EQ(app_->state.step_index, 0);
  {
    std::lock_guard<std::mutex> l(m);
    go = true;
  }
  cv.notify_all();
  wait_step();
  EXPECT_EQ(app_->state.step_index, 1);
  // The path the builder returned is what the wizard now holds as its profile; the box showing it
  // is packed for the same reason.
  EXPECT_EQ(app_->state.profile_path.get(), files::to_utf8(profile));
  EXPECT_EQ(call({"winfo", "manager", app_->profile_box}), "pack");
  EXPECT_EQ(text(app_->_step_circle[0]), "✔");
  EXPECT_EQ(text(app_->_next_btn), "② 开始检查");
  EXPECT_EQ(call({app_->_next_btn, "cget", "-state"}), "normal");
  EXPECT_EQ(app_->state.status_var.get(), "已完成");

  // Back to step ①: the declined mark goes, the step counter follows.
  app_->state._profile_abandoned = true;
  app_->_go_prev();
  EXPECT_EQ(app_->state.step_index, 0);
  EXPECT_FALSE(app_->state._profile_abandoned);
  EXPECT_EQ(app_->state.status_var.get(), "请按步骤操作");
  // A step back from the first step does nothing, so the index cannot go below 0.
  app_->_go_prev();
  EXPECT_EQ(app_->state.step_index, 0);
}

// The profile every step and batch hands the engine: the chosen format source's, confirmed, or none
// ("" is the general rules), and the window says which.
TEST_F(Flows, EveryStepAndBatchHandsTheEngineTheProfileOfTheChosenSource) {
  const fs::path tpl = dir / "模板.docx", profile = dir / "模板画像.json";
  files::atomic_write(tpl, "template");
  int builds = 0;
  // Counts its calls, so that the checks for `builds` being 0 further down prove that a step used
  // a profile it already had, or none, instead of extracting the template again.
  app_->profile_builder = [&](const std::string&) -> std::optional<std::string> {
    ++builds;
    files::atomic_write(profile, R"({"levels": {"body": {"sz": 24}}})");
    return files::to_utf8(profile);
  };
  const std::string P = files::to_utf8(profile);
  // Must be armed before the press, because the dialog opens while `press_and_wait` is pumping and
  // has to be answered inside that wait. `button` completes the widget path, for example
  // ".bar.ok". `shown` is cleared here and set when the dialog is met, so a false afterwards means
  // nobody was asked.
  const auto confirm_with = [&](const char* button, bool& shown) {
    shown = false;
    xvfb::when_shown(
        *tk_, [] { return app_->_confirm_win; },
        [&shown, button] {
          shown = true;
          call({app_->_confirm_win + ".bar." + button, "invoke"});
        },
        [] { return !app_->state.running; });
  };
  // Returns an empty string when the box is hidden, so text left over in the variable cannot pass
  // for something the user sees.
  const auto box_text = [] {
    return call({"winfo", "manager", app_->profile_box}) == "pack" ? app_->profile_info_var.get() : std::string();
  };
  choose_thesis();
  fake->file = files::to_utf8(tpl);
  app_->_pick_template();
  press_and_wait();  // ①
  EXPECT_EQ(box_text(), "已载入模板格式（使用前请您确认）");
  flow->saves = {files::to_utf8(dir / "r1.docx")};
  bool shown = false;
  confirm_with("ok", shown);
  press_and_wait();  // ②
  EXPECT_TRUE(shown);
  EXPECT_EQ(box_text(), "已载入模板格式");
  app_->_set_fix_mode("fix");
  flow->answers = {true};
  press_and_wait();  // ③: the fixer and the re-check of its copy
  // The first entry is the check of step two; the fix then adds two, the fixer and the re-check of
  // its copy. The reformat between them receives no profile and so adds no entry.
  EXPECT_EQ(small.profiles, (std::vector<std::string>{"check|" + P, "fix|" + P, "check|" + P}));

  // The manual source with the template still chosen: the form's profile, never the template's,
  // and nothing to confirm.
  const fs::path manual = dir / "手动画像.json";
  files::atomic_write(manual, "{}");
  app_->state.input_mode.set("manual");
  flow->answers = {true};  // the fixed copy is not saved: yes, drop it
  app_->_set_input_mode();
  ASSERT_EQ(flow->questions.back().first, "确认更换格式来源");
  app_->state._manual_filled = true;
  app_->state.manual_profile_path = files::to_utf8(manual);
  app_->state.step_index = 1;
  app_->state.profile_path.set(P);  // left behind by the template
  app_->_refresh_wizard();
  // The list is emptied before each scenario so that the comparison after it covers that one run
  // alone, order and count included.
  small.profiles.clear();
  builds = 0;
  flow->saves = {files::to_utf8(dir / "r2.docx")};
  flow->answers = {true};
  // Armed although no dialog is expected: if one did open it would be answered and noted in
  // `shown`, and the check below would fail cleanly instead of the step waiting for an answer.
  confirm_with("ok", shown);
  press_and_wait();
  EXPECT_FALSE(shown);
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(small.profiles, std::vector<std::string>{"check|" + files::to_utf8(manual)});
  // 「清除」 there: the general rules, not the template.
  app_->_clear_profile();
  app_->state.step_index = 1;
  app_->state._check_unsaved = false;
  app_->_refresh_wizard();
  small.profiles.clear();
  flow->saves = {files::to_utf8(dir / "r3.docx")};
  flow->answers = {true};
  press_and_wait();
  EXPECT_EQ(builds, 0);
  // Nothing stands after the bar: the run got an empty profile even though a template is still
  // chosen.
  EXPECT_EQ(small.profiles, std::vector<std::string>{"check|"});

  // Back to the template, declined: the general rules, and the window says so.
  app_->state.input_mode.set("template");
  app_->_set_input_mode();
  app_->_reset_wizard();
  choose_thesis();
  fake->file = files::to_utf8(tpl);
  app_->_pick_template();
  // This template's profile was confirmed earlier in the test, and a confirmed one is used without
  // asking, as the last section shows. Forgetting it makes the dialog open again so that it can be
  // declined.
  app_->state._confirmed_profiles.clear();
  app_->state.step_index = 1;
  app_->_refresh_wizard();
  small.profiles.clear();
  flow->saves = {files::to_utf8(dir / "r4.docx")};
  confirm_with("cancel", shown);
  press_and_wait();
  EXPECT_TRUE(shown);
  EXPECT_EQ(small.profiles, std::vector<std::string>{"check|"});
  EXPECT_EQ(box_text(), "未使用模板格式：按通用规范处理，确认模板要求后才按模板");

  // A batch of two, the template confirmed once: every thesis gets the profile, in the check batch
  // and in the delivery batch.
  app_->_reset_wizard();
  const fs::path second = dir / "李四.docx";
  files::atomic_write(second, "thesis bytes");
  fake->files = {files::to_utf8(thesis), files::to_utf8(second)};
  app_->_pick_input();
  fake->file = files::to_utf8(tpl);
  app_->_pick_template();
  app_->state.step_index = 1;
  app_->_refresh_wizard();
  small.profiles.clear();
  const fs::path out = dir / "批量";
  fs::create_directory(out);
  fake->folder = files::to_utf8(out);
  confirm_with("ok", shown);
  press_and_wait();
  EXPECT_TRUE(shown);
  // Each thesis: its check (the report); the group statistics reuse that report.
  EXPECT_EQ(small.profiles, (std::vector<std::string>{"check|" + P, "check|" + P}));
  EXPECT_EQ(app_->state.step_index, 2);
  small.profiles.clear();
  // The batch moved on to step three by itself, so choosing the mode is enough here. The profile
  // confirmed for the check batch still counts, which is why the dialog armed below is expected to
  // stay away.
  app_->_set_fix_mode("annotate");
  flow->answers = {true};
  confirm_with("ok", shown);
  press_and_wait();
  EXPECT_FALSE(shown);  // confirmed once for the run
  // Unlike a single annotation, which reads the thesis once, the batch follows each annotation
  // with a check. Two theses therefore give 2 × 2 = 4 entries, grouped by thesis and not by kind
  // of run.
  EXPECT_EQ(small.profiles,
            (std::vector<std::string>{"annotate|" + P, "check|" + P, "annotate|" + P, "check|" + P}));

  // 「再处理一篇」 with the same template: its confirmed profile is used without asking again.
  app_->_reset_wizard();
  choose_thesis();
  fake->file = files::to_utf8(tpl);
  app_->_pick_template();
  builds = 0;
  press_and_wait();  // ①
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(box_text(), "已载入模板格式");
  small.profiles.clear();
  flow->saves = {files::to_utf8(dir / "r5.docx")};
  flow->answers = {true};
  confirm_with("ok", shown);
  press_and_wait();  // ②
  EXPECT_FALSE(shown);
  // The confirmed profile, written again where the template's profile lives.
  const fs::path again = template_profile_file(files::to_utf8(tpl));
  // The path is not `P`: the confirmed profile is used from the place that belongs to the
  // template. The comparison after this one shows that its content is still the one that was
  // confirmed.
  EXPECT_EQ(small.profiles, std::vector<std::string>{"check|" + files::to_utf8(again)});
  EXPECT_EQ(files::read_file(again), files::read_file(profile));
}

// The window's close button, as the window manager sends it: one question while results are
// unsaved, and the run's temporary folders go with the window.
TEST(ClosingTheWindow, AsksOnceWhileResultsAreUnsavedAndRemovesTheRunsTemporaryFolders) {
  // Uses its own interpreter and window instead of the fixture's, because closing destroys the
  // window and the shared one is needed by the other tests.
  auto tk = tk::Interp::create(true);
  Look look;
  auto app = open_main_window(*tk, look);
  auto f = std::make_unique<FakeFlowDialogs>();
  // Taken before the move below, since afterwards the app owns the fake and `f` is empty. It stays
  // usable after the close because `app` itself lives to the end of the test.
  FakeFlowDialogs* flow = f.get();
  app->flow_dialogs = std::move(f);
  pump_for(*tk, 300ms);
  const fs::path batch = files::make_temp_dir("zuk_batch_");
  files::atomic_write(batch / "张三_批注副本.docx", "x");
  app->run_temp->add(batch);
  // Marks a delivery as finished and unsaved without running a step, which is all the close
  // question looks for here.
  app->state._fix_phase["annotate"] = "fixed";
  // Asks Tk for the script registered for WM_DELETE_WINDOW and evaluates it, which is what Tk does
  // when the window manager sends that message. The handler really installed is tested, not a
  // method picked by the test.
  const auto press_close = [&] { tk->call({"eval", tk->call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})}); };
  flow->answers = {false};
  press_close();
  ASSERT_EQ(flow->questions.size(), 1u);
  EXPECT_EQ(flow->questions[0].first, "确认关闭");
  EXPECT_EQ(flow->questions[0].second,
            "以下结果尚未保存：\n· 第③步的结果（① 只批注·不改原稿）\n\n现在关闭，这些结果将被删除。\n\n确定要关闭吗？");
  EXPECT_EQ(tk->call({"winfo", "exists", "."}), "1");
  EXPECT_TRUE(fs::exists(batch));
  flow->answers = {true};
  press_close();
  EXPECT_EQ(flow->questions.size(), 2u);
  EXPECT_FALSE(fs::exists(batch));
  // A folder a worker still makes afterwards goes at once.
  const fs::path late = files::make_temp_dir("zuk_fix_");
  app->run_temp->add(late);
  EXPECT_FALSE(fs::exists(late));
  pump_for(*tk, 100ms);
}

// Closed while a batch runs: the worker is stopped and waited for, and the batch folder goes after
// the last file it wrote. The engine writes as the real one does, making the folders it misses, so
// a removal before its last write leaves the folder with the theses' copies in it.
TEST(ClosingTheWindow, DuringABatchStopsTheWorkerAndRemovesItsFolderAfterItsLastWrite) {
  auto tk = tk::Interp::create(true);
  Look look;
  auto app = open_main_window(*tk, look);
  auto [fake, flow] = xvfb::fake_dialogs<FakeFlowDialogs>(*app);
  app->profile_builder = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  // Atomic because the worker counts the reports while this thread polls the number and later
  // compares it.
  std::atomic<int> written{0};
  FlowEngine e;
  e.normalize_input = [](const std::string& p, engine::ConvJob&) { return engine::Normalized{p, std::nullopt}; };
  e.run_check = [](const std::string&, const std::string&) { return std::string("# 检查报告"); };
  // The pause makes the batch long enough to be closed in the middle: 30 reports at 200 ms each
  // take at least 6 s, and the close comes after the second one. The count goes up after the
  // write, so a counted report is on disk.
  e.md_to_docx = [&written](const std::string& md, const std::string& out) {
    std::this_thread::sleep_for(200ms);
    files::atomic_write(files::from_utf8(out), md, true);
    ++written;
  };
  app->engine = e;
  pump_for(*tk, 300ms);
  const fs::path dir = files::make_temp_dir("dorvane_close_batch_");
  std::vector<std::string> theses;
  for (int i = 0; i < 30; ++i) {
    const fs::path t = dir / ("学生" + std::to_string(i) + ".docx");
    files::atomic_write(t, "thesis bytes");
    theses.push_back(files::to_utf8(t));
  }
  // Only this process's folders: other test programs make batch folders in the same root.
  const std::string mine = "-" + std::to_string(::getpid()) + "-";
  // Lists this process's batch folders as a set, so that the one created by the run can be found
  // as the difference between before and after. The app chooses the name, so the test cannot know
  // it in advance.
  const auto batches = [&mine] {
    std::set<fs::path> out;
    for (const auto& d : fs::directory_iterator(files::temp_root())) {
      const std::string name = files::to_utf8(d.path().filename());
      if (name.rfind("zuk_batch_", 0) == 0 && name.find(mine) != std::string::npos) out.insert(d.path());
    }
    return out;
  };
  const std::set<fs::path> before = batches();
  fake->files = theses;
  app->_pick_input();
  app->state.step_index = 1;
  app->_refresh_wizard();
  tk->call({app->_next_btn, "invoke"});
  // Two finished reports prove that the worker is inside its loop and the batch folder exists;
  // closing earlier could miss the case this test is about.
  ASSERT_TRUE(pump_until(*tk, [&] { return written >= 2; }, 60s));
  std::set<fs::path> made;
  for (const auto& b : batches())
    if (!before.count(b)) made.insert(b);
  ASSERT_EQ(made.size(), 1u);
  flow->answers = {true};
  tk->call({"eval", tk->call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
  ASSERT_EQ(flow->questions.size(), 1u);
  EXPECT_EQ(flow->questions[0].first, "确认关闭");
  // Read after the close handler has returned. If the worker was waited for, the count is final
  // here, and the comparison after the pause can demand that it did not grow.
  const int at_close = written;
  EXPECT_FALSE(fs::exists(*made.begin()));
  std::this_thread::sleep_for(600ms);  // a worker left running would write two more copies
  EXPECT_FALSE(fs::exists(*made.begin())) << "the worker wrote into the batch folder after its removal";
  EXPECT_LE(written, at_close) << "the worker went on after the close";
  // Fewer than 30 shows that the close cut the batch short, not that it let all the reports finish
  // first.
  EXPECT_LT(written, 30);
  files::remove_tree(dir);
}

TEST_F(Flows, StepOneWithoutATemplateSaysTheGeneralRulesApply) {
  choose_thesis();
  press_and_wait();
  // The box is information and not a refusal: the step still moves on to index 1, with an empty
  // profile path that later steps hand to the engine as the general rules.
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "无需提取学校要求");
  EXPECT_EQ(app_->state.step_index, 1);
  EXPECT_EQ(app_->state.profile_path.get(), "");
}

TEST_F(Flows, CheckReportIsSavedOnceAndNeverOverTheThesis) {
  choose_thesis();
  app_->state.step_index = 1;
  app_->_refresh_wizard();
  const fs::path report = dir / "报告" / "张三_格式检查报告.docx";
  fs::create_directory(report.parent_path());
  // The answers are used in order: the first is the thesis itself and gets refused, so the save
  // box comes up a second time and takes the report path. That gives two entries in `save_asks`
  // and one warning box.
  flow->saves = {files::to_utf8(thesis), files::to_utf8(report)};
  // Answers the completion dialog with its "open" key, and that choice is what produces the single
  // desktop call checked below, which opens the folder of the report.
  flow->modal_key = "open";
  press_and_wait();
  ASSERT_EQ(flow->save_asks.size(), 2u);  // asked again after the refusal
  EXPECT_EQ(flow->save_asks[0].title, "选择检查报告保存位置");
  EXPECT_EQ(flow->save_asks[0].initial_file, "张三_格式检查报告.docx");
  EXPECT_EQ(flow->save_asks[0].initial_dir, files::to_utf8(dir));
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "不能覆盖原文件");
  EXPECT_NE(fake->boxes[0].second.find(files::to_utf8(thesis)), std::string::npos);
  EXPECT_EQ(files::read_file(thesis), "thesis bytes");
  EXPECT_EQ(files::read_file(report), "# 检查报告");
  EXPECT_EQ(app_->state._check_report_saved, report);
  ASSERT_EQ(flow->modals.size(), 1u);
  EXPECT_EQ(flow->modals[0].first, "格式检查完成");
  EXPECT_EQ(flow->modals[0].second,
            "检查报告已保存至：\n" + files::to_utf8(report) + "\n\n如需按学校要求修正论文，请继续第③步。");
  ASSERT_EQ(desktop_->calls.size(), 1u);
  EXPECT_EQ(desktop_->calls[0], "open " + files::to_utf8(report.parent_path()));
  EXPECT_EQ(app_->state.step_index, 2);
  EXPECT_EQ(text(app_->_next_btn), "生成批注副本");

  // A second check in the same run: the save-as box is the one question (it asks itself before
  // replacing a file), no second one follows. Cancelled, the step stays open and says so; the
  // report is saved from the main button later.
  app_->_go_prev();
  EXPECT_EQ(app_->state.step_index, 1);
  const fs::path second = dir / "第二份.docx";
  // An empty answer stands for cancelling the save box. The finished report is then held by the
  // window, and the main button changes from running the check to saving it.
  flow->saves = {std::nullopt};
  press_and_wait();
  EXPECT_TRUE(flow->questions.empty());
  EXPECT_EQ(text(app_->_next_btn), "保存检查报告");
  EXPECT_EQ(app_->state._msgs.back(), "客户未选择保存位置，检查报告未落盘");
  EXPECT_EQ(app_->state.step_index, 1);
  EXPECT_NE(text(app_->_step_circle[1]), "✔");
  EXPECT_EQ(app_->state.status_var.get(), "检查报告未保存，请点「保存检查报告」");
  EXPECT_EQ(text(app_->bar_right), "检查报告尚未保存");
  // Still the one dialog from the first check: the completion message waits until a report is
  // really on disk.
  EXPECT_EQ(flow->modals.size(), 1u);

  // Saving fails (a folder that is gone): said, and offered again.
  flow->saves = {files::to_utf8(dir / "没有的文件夹" / "r.docx")};
  flow->answers = {true};
  // The report already exists, so this press leads to the save box and starts no step.
  // `press_and_wait` would wait for a progress bar that does not come, hence the plain invoke and
  // a settle.
  call({app_->_next_btn, "invoke"});
  settle();
  EXPECT_EQ(fake->boxes.back().first, "保存失败");
  EXPECT_EQ(app_->state.step_index, 1);
  EXPECT_EQ(app_->state.status_var.get(), "检查报告保存失败，请点「保存检查报告」重新选择位置");

  flow->saves = {files::to_utf8(second)};
  call({app_->_next_btn, "invoke"});
  settle();
  EXPECT_EQ(files::read_file(second), "# 检查报告");
  EXPECT_TRUE(flow->questions.empty());
  EXPECT_EQ(app_->state.step_index, 2);
  EXPECT_EQ(text(app_->_step_circle[1]), "✔");
  EXPECT_EQ(flow->modals.size(), 2u);
}

TEST_F(Flows, EachSingleDeliveryFromConfirmationToExportAndReset) {
  // One row per single mode: the button's text, the title of the completion dialog, the suffix of
  // the suggested file name, and the exported names in the byte order that `names_in` returns.
  struct Case {
    std::string mode, button, done_title, suffix;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"annotate", "生成批注副本", "批注完成", "_批注副本", {"评审稿.docx", "评审稿_修改明细.xlsx"}},
      {"fix", "一键修正", "修正完成", "_已修正",
       {"评审稿.docx", "评审稿_修改报告.docx", "评审稿_修改明细.xlsx", "评审稿_检查报告.docx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    at_step_three(c.mode);
    EXPECT_EQ(text(app_->_next_btn), c.button);
    // Kept so the test can show that declining the delivery question leaves even the status line
    // as it was, with no step started.
    const std::string status = app_->state.status_var.get();
    flow->answers = {false};
    call({app_->_next_btn, "invoke"});
    settle();
    ASSERT_EQ(flow->questions.size(), 1u);
    EXPECT_EQ(flow->questions[0].first, "请确认交付方式");
    EXPECT_EQ(flow->questions[0].second, confirm_delivery_message(c.mode));
    EXPECT_FALSE(app_->state.running);
    EXPECT_EQ(app_->state.status_var.get(), status);

    flow->answers = {true};
    press_and_wait();
    EXPECT_EQ(fix_phase(app_->state, c.mode), "fixed");
    EXPECT_EQ(app_->state.status_var.get(), fix_done_status(c.mode));
    EXPECT_EQ(text(app_->_next_btn), "保存结果");
    ASSERT_EQ(app_->state._fix_outs.size(), 1u);
    // The folder of the unsaved results, remembered now because the export is expected to delete
    // it and the entry may no longer lead there.
    const fs::path tmp = app_->state._fix_outs.at(c.mode).doc.parent_path();
    EXPECT_EQ(files::to_utf8(app_->state._fix_outs.at(c.mode).doc.filename()), "张三" + c.suffix + ".docx");
    // Only the fixer reads the thesis; the reformat and the re-check read the copy.
    EXPECT_EQ(std::count(small.reads.begin(), small.reads.end(), files::to_utf8(thesis)), 1);
    // For a fix the reads are fixer, reformat and re-check, so 3; an annotation is the one read of
    // the thesis.
    EXPECT_EQ(small.reads.size(), c.mode == "fix" ? 3u : 1u);
    small.reads.clear();

    const fs::path out = dir / "导出";
    fs::create_directory(out);
    // The user changes the suggested name, and the companion files have to follow it: "评审稿.docx"
    // turns the workbook into "评审稿_修改明细.xlsx". The expected lists therefore contain no name
    // derived from the thesis.
    flow->saves = {files::to_utf8(out / "评审稿.docx")};
    call({app_->_next_btn, "invoke"});
    settle();
    ASSERT_EQ(flow->save_asks.size(), 1u);
    EXPECT_EQ(flow->save_asks[0].title, "选择保存位置");
    EXPECT_EQ(flow->save_asks[0].initial_file, "张三" + c.suffix + ".docx");
    EXPECT_EQ(names_in(out), c.files);
    EXPECT_FALSE(fs::exists(tmp));
    ASSERT_EQ(flow->modals.size(), 1u);
    EXPECT_EQ(flow->modals[0].first, c.done_title);
    // The message must not mention the delivery that was not asked for, so each mode is searched
    // for the other one's word.
    EXPECT_EQ(flow->modals[0].second.find(c.mode == "annotate" ? "修正" : "批注"), std::string::npos);
    EXPECT_EQ(app_->state._exported.at(c.mode).size(), c.files.size());
    EXPECT_TRUE(app_->state._all_done);
    EXPECT_EQ(app_->state.status_var.get(), "已保存，可再处理一篇");
    EXPECT_EQ(text(app_->_next_btn), "再处理一篇");
    EXPECT_EQ(call({app_->_prev_btn, "cget", "-state"}), "disabled");
    EXPECT_EQ(files::read_file(thesis), "thesis bytes");

    call({app_->_next_btn, "invoke"});  // 再处理一篇
    settle();
    EXPECT_EQ(app_->state.step_index, 0);
    EXPECT_TRUE(app_->state.thesis_paths.empty());
    // The second round makes this check count: it ran in "fix", so finding "annotate" means the
    // mode went back to its default.
    EXPECT_EQ(app_->state._fix_mode, "annotate");
    EXPECT_EQ(text(app_->_thesis_lbl), "未选择论文");
    EXPECT_EQ(text(app_->_tpl_lbl), "模板未选（可选）");
    EXPECT_EQ(text(app_->_next_btn), "① 下一步");
    EXPECT_EQ(call({app_->_btn_annotate, "cget", "-background"}), std::string(CINNABAR));
    EXPECT_EQ(app_->state.status_var.get(), "请按步骤操作");
    // The next round creates the same folder again and compares its complete listing, and it reads
    // the recorded questions and dialogs by index from 0. Both have to start empty.
    files::remove_tree(out);
    flow->questions.clear();
    flow->save_asks.clear();
    flow->modals.clear();
  }
}

TEST_F(Flows, BothDeliveriesGoIntoAFolderAfterOneQuestionAboutExistingFiles) {
  at_step_three("both");
  flow->answers = {true};
  press_and_wait();
  ASSERT_EQ(app_->state._fix_outs.size(), 2u);
  const fs::path out = dir / "导出";
  fs::create_directory(out);
  // Two of the six files to be exported already exist, with content that cannot come from the
  // engine, so an overwrite is easy to tell from a file left alone.
  files::atomic_write(out / "张三_已修正.docx", "mine");
  files::atomic_write(out / "张三_批注副本_修改明细.xlsx", "mine");
  fake->folder = files::to_utf8(out);
  flow->answers = {false};
  call({app_->_next_btn, "invoke"});
  settle();
  // The first question was the delivery confirmation, so the overwrite question is number two. It
  // names both files in one message, and answering no leaves the results unsaved but intact, ready
  // for the next press.
  ASSERT_EQ(flow->questions.size(), 2u);
  EXPECT_EQ(flow->questions[1].first, "文件已存在");
  EXPECT_EQ(flow->questions[1].second, "保存位置已有 2 个同名文件（位于 " + files::to_utf8(out) +
                                           "）：\n张三_批注副本_修改明细.xlsx\n张三_已修正.docx\n\n确定要覆盖它们吗？");
  EXPECT_EQ(files::read_file(out / "张三_已修正.docx"), "mine");
  EXPECT_EQ(fix_phase(app_->state, "both"), "fixed");
  EXPECT_EQ(fake->boxes.back().first, "未导出");

  flow->answers = {true};
  call({app_->_next_btn, "invoke"});
  settle();
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"张三_已修正.docx", "张三_已修正_修改报告.docx",
                                                     "张三_已修正_修改明细.xlsx", "张三_已修正_检查报告.docx",
                                                     "张三_批注副本.docx", "张三_批注副本_修改明细.xlsx"}));
  EXPECT_EQ(files::read_file(out / "张三_已修正.docx"), "fixed");
  ASSERT_EQ(flow->modals.size(), 1u);
  EXPECT_EQ(flow->modals[0].second,
            "已为您保存以下文件：\n\n① 批注副本：" + files::to_utf8(out / "张三_批注副本.docx") + "\n② 批注明细：" +
                files::to_utf8(out / "张三_批注副本_修改明细.xlsx") + "\n③ 修正后论文：" +
                files::to_utf8(out / "张三_已修正.docx") + "\n④ 修改报告：" +
                files::to_utf8(out / "张三_已修正_修改报告.docx") + "\n⑤ 检查报告：" +
                files::to_utf8(out / "张三_已修正_检查报告.docx") + "\n⑥ 修改明细：" +
                files::to_utf8(out / "张三_已修正_修改明细.xlsx") + "\n\n全程在本机完成，原文件未改动。");
  EXPECT_TRUE(app_->state._all_done);
}

TEST_F(Flows, ExportRefusesTheThesisAndACancelChangesNothing) {
  at_step_three("fix");
  flow->answers = {true};
  press_and_wait();
  // Remembered to show that the refusals and the cancel below leave the results in place, and to
  // serve as a forbidden destination itself.
  const fs::path tmp = app_->state._fix_outs.at("fix").doc.parent_path();
  flow->saves = {std::nullopt};
  call({app_->_next_btn, "invoke"});
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0], std::make_pair(std::string("未导出"),
                                           std::string("未选择保存位置，本次结果未导出。\n如需导出，请再点一次「保存结果」。")));
  // Another thesis chosen, the question about the unsaved results declined: all stays as it was,
  // and the processed thesis is no place to save.
  fake->files = {files::to_utf8(dir / "另一篇.docx")};
  // No answer is queued for the question this raises, and the fake then declines it, as the
  // unchanged `thesis_paths` shows. The delivery question was the first, so this one is the
  // second.
  app_->_pick_input();
  ASSERT_EQ(flow->questions.size(), 2u);
  EXPECT_EQ(flow->questions[1].first, "确认更换论文");
  EXPECT_EQ(app_->state.thesis_paths, std::vector<fs::path>{thesis});
  flow->saves = {files::to_utf8(thesis)};
  call({app_->_next_btn, "invoke"});
  ASSERT_EQ(fake->boxes.size(), 2u);
  EXPECT_EQ(fake->boxes[1].first, "不能覆盖原文件");
  EXPECT_EQ(files::read_file(thesis), "thesis bytes");
  EXPECT_TRUE(fs::exists(tmp));
  EXPECT_EQ(fix_phase(app_->state, "fix"), "fixed");
  EXPECT_TRUE(app_->state._exported.empty());
  // Into the results' own temporary folder, which the export removes: refused as well.
  flow->saves = {files::to_utf8(tmp / "x.docx")};
  call({app_->_next_btn, "invoke"});
  ASSERT_EQ(fake->boxes.size(), 3u);
  EXPECT_EQ(fake->boxes[2].first, "不能覆盖原文件");
  EXPECT_TRUE(fs::exists(app_->state._fix_outs.at("fix").doc));
  files::remove_tree(tmp);
}

TEST_F(Flows, AFailedFixKeepsThePreviousResultsAndNamesTheLog) {
  at_step_three("annotate");
  flow->answers = {true};
  press_and_wait();
  // A copy of the paths from the annotation run. Comparing the whole map after the failure shows
  // that a failed fix neither replaces nor drops results that were already there.
  const auto before = app_->state._fix_outs;
  ASSERT_EQ(before.size(), 1u);
  app_->_set_fix_mode("fix");
  small.fix_fails = true;
  flow->answers = {true};
  press_and_wait();
  EXPECT_EQ(app_->state._fix_outs, before);
  EXPECT_EQ(fix_phase(app_->state, "fix"), "idle");
  EXPECT_EQ(fix_phase(app_->state, "annotate"), "fixed");
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "一键修正失败");
  EXPECT_NE(fake->boxes[0].second.find("修正器出错"), std::string::npos);
  EXPECT_NE(fake->boxes[0].second.find(files::to_utf8(engine::fix_error_log_path())), std::string::npos);
  EXPECT_EQ(text(app_->_step_circle[2]), "✕");
  EXPECT_EQ(call({app_->_next_btn, "cget", "-state"}), "normal");
  EXPECT_EQ(app_->state._msgs.back(), "[错误] 修正器出错");

  // A later delivery's results replace an unsaved earlier one: that one must be made again.
  small.fix_fails = false;
  flow->answers = {true};
  press_and_wait();
  EXPECT_EQ(fix_phase(app_->state, "fix"), "fixed");
  // The annotation was finished but not saved, and the fix took its place. Its phase goes back to
  // idle so that the window does not offer results it no longer holds.
  EXPECT_EQ(fix_phase(app_->state, "annotate"), "idle");
  files::remove_tree(before.at("annotate").doc.parent_path());
  files::remove_tree(app_->state._fix_outs.at("fix").doc.parent_path());
}

TEST_F(Flows, StepBackOnStepThreeAndTheReExportQuestion) {
  at_step_three("fix");
  // Fakes a delivery that was made and exported, without running one. The two paths are entered as
  // b, a and expected in the message as a, b, because the set keeps them sorted.
  app_->state._fix_phase["fix"] = "fixed";
  app_->state._exported["fix"] = {dir / "b.docx", dir / "a.docx"};
  app_->_refresh_wizard();
  EXPECT_EQ(text(app_->_next_btn), "已完成");
  flow->answers = {false};
  call({app_->_next_btn, "invoke"});
  ASSERT_EQ(flow->questions.size(), 1u);
  EXPECT_EQ(flow->questions[0].first, "已导出过");
  EXPECT_EQ(flow->questions[0].second, re_export_message("fix", {dir / "a.docx", dir / "b.docx"}));
  EXPECT_EQ(app_->state._exported.count("fix"), 1u);

  // Yes: produced again at once, without the delivery question.
  flow->answers = {true};
  // One yes is queued, and it is used up by the re-export question. The count of two questions in
  // all, the refused one and this one, shows that the delivery confirmation was skipped.
  press_and_wait();
  EXPECT_EQ(flow->questions.size(), 2u);
  // Making the delivery again forgets the earlier export, so the new results count as unsaved.
  EXPECT_EQ(app_->state._exported.count("fix"), 0u);
  EXPECT_EQ(fix_phase(app_->state, "fix"), "fixed");

  // The first step back stays on step ③ with the delivery idle, the second goes to step ②.
  app_->_go_prev();
  EXPECT_EQ(app_->state.step_index, 2);
  EXPECT_EQ(fix_phase(app_->state, "fix"), "idle");
  EXPECT_EQ(text(app_->_next_btn), "一键修正");
  app_->_go_prev();
  EXPECT_EQ(app_->state.step_index, 1);
  files::remove_tree(app_->state._fix_outs.at("fix").doc.parent_path());
}

TEST_F(Flows, AMissingThesisFailsTheStepWithItsMessage) {
  choose_thesis();
  // Deleted after it was picked, so the picker accepts it and the failure comes from the engine
  // inside the worker.
  fs::remove(thesis);
  app_->state.step_index = 1;
  press_and_wait();
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "处理出错");
  EXPECT_EQ(fake->boxes[0].second, "文件不存在：" + files::to_utf8(thesis));
  EXPECT_TRUE(flow->save_asks.empty());
  EXPECT_EQ(app_->state.step_index, 1);
  EXPECT_EQ(app_->state.status_var.get(), "未能完成，请查看提示");
}

TEST_F(Flows, AConvertedThesisIsConvertedOncePerRoadAndItsFolderGoesWithTheRoad) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed step" : "step done");
    // The second round counts the boxes from 0, so those of the first must not remain.
    fake->boxes.clear();
    const fs::path legacy = dir / "王五.wps";
    files::atomic_write(legacy, "legacy");
    fake->files = {files::to_utf8(legacy)};
    app_->_pick_input();
    app_->state.step_index = 2;
    app_->_set_fix_mode("fix");
    fs::path conv;
    // Replaces just this entry of the engine. `conv` is written by the worker and read here after
    // the step has ended. Each real call makes a new folder, so an unchanged path later on proves
    // that no second conversion ran.
    app_->engine.normalize_input = [&conv, fails](const std::string&, engine::ConvJob& job) {
      conv = files::make_temp_dir("zuk_conv_");
      // The folder is registered with the job before anything can fail. In the failing round the
      // throw comes right after this, and registration is what lets the step find the folder and
      // remove it.
      engine::_track_conv_dir(job, conv);
      if (fails) throw Error("转换失败");
      const fs::path docx = conv / "_converted.docx";
      files::atomic_write(docx, "converted");
      return engine::Normalized{files::to_utf8(docx), std::string(engine::NOTE_LIBREOFFICE)};
    };
    flow->answers = {true};
    press_and_wait();
    ASSERT_FALSE(conv.empty());
    // A failed conversion leaves nothing; a done one is kept for the rest of this thesis's road.
    EXPECT_EQ(fs::exists(conv), !fails);
    if (fails) {
      ASSERT_EQ(fake->boxes.size(), 1u);
      EXPECT_NE(fake->boxes[0].second.find("转换失败"), std::string::npos);
      continue;
    }
    EXPECT_NE(std::find(app_->state._msgs.begin(), app_->state._msgs.end(), std::string(engine::NOTE_LIBREOFFICE)),
              app_->state._msgs.end());
    // The engine read the converted copy; the outputs take the chosen file's name.
    EXPECT_EQ(std::count(small.reads.begin(), small.reads.end(), files::to_utf8(conv / "_converted.docx")), 1);
    EXPECT_EQ(files::to_utf8(app_->state._fix_outs.at("fix").doc.filename()), "王五_已修正.docx");
    EXPECT_EQ(files::read_file(legacy), "legacy");
    files::remove_tree(app_->state._fix_outs.at("fix").doc.parent_path());
    // Step ③ again on the same road: the thesis is not converted a second time.
    const fs::path first = conv;
    app_->_go_prev();
    flow->answers = {true};
    press_and_wait();
    // A second conversion would have put a new folder into `conv`. The fixer has now read the same
    // converted copy twice, once for each delivery.
    EXPECT_EQ(conv, first);
    EXPECT_EQ(std::count(small.reads.begin(), small.reads.end(), files::to_utf8(conv / "_converted.docx")), 2);
    files::remove_tree(app_->state._fix_outs.at("fix").doc.parent_path());
    // Sets the delivery back to idle, so the pick that follows raises no question about unsaved
    // results. No answer is queued, so such a question would be declined and the road would go on.
    app_->_go_prev();
    // Another thesis ends the road: its conversion goes.
    app_->_pick_input();
    EXPECT_FALSE(fs::exists(first));
  }
}

TEST_F(Flows, StatusChangesFromAWorkerArriveInOrder) {
  // Joined before the pump, so both changes have been handed over from the other thread when the
  // event loop gets to run. If their order were lost, the first text or its colour could be the
  // one left on the label.
  std::thread([] {
    app_->_set_status("第一", std::string(RUN));
    app_->_set_status("第二", std::string(OKC));
  }).join();
  settle();
  EXPECT_EQ(app_->state.status_var.get(), "第二");
  EXPECT_EQ(call({app_->status_lbl, "cget", "-foreground"}), std::string(OKC));
  app_->_set_status("请按步骤操作", std::string(MUTED));
}

TEST_F(Flows, TheKeyedModalDialog) {
  auto real = tk_flow_dialogs(*tk_, ".");
  // What the probe saw while the dialog was open. It is copied out because the dialog is gone by
  // the time the modal call returns and the checks run.
  struct Seen {
    std::vector<std::string> labels, styles;
    std::string title, text, window, grab, transient_for;
  };
  // Looks at the dialog once it shows, then presses its button `press` or closes it otherwise.
  const auto answer = [&](int press, Seen& seen) {
    const std::string cmd = tk_->command("modal_probe", [&seen, press](const tk::Words&) {
      std::string w;
      // The dialog's exact path is not fixed, so it is found among the children of the root by its
      // prefix. Its buttons are named b0, b1 and so on, in the order they were passed in.
      for (const auto& c : tk_->split_list(call({"winfo", "children", "."}))) {
        if (c.rfind(".modal", 0) == 0) w = c;
      }
      if (w.empty()) return std::string();
      seen.window = w;
      seen.grab = call({"grab", "current"});
      seen.transient_for = call({"wm", "transient", w});
      seen.title = call({"wm", "title", w});
      seen.text = call({w + ".text", "cget", "-text"});
      for (const auto& b : tk_->split_list(call({"winfo", "children", w + ".buttons"}))) {
        seen.labels.push_back(call({b, "cget", "-text"}));
        seen.styles.push_back(call({b, "cget", "-style"}));
      }
      // A negative `press` stands for closing: the window is destroyed without pressing a button,
      // and the caller expects no key back.
      if (press >= 0) {
        call({w + ".buttons.b" + std::to_string(press), "invoke"});
      } else {
        call({"destroy", w});
      }
      return std::string();
    });
    call({"after", "300", cmd});
  };
  Seen a;
  answer(0, a);
  EXPECT_EQ(real->modal("标题", "正文", {{"open", "打开所在文件夹"}, {"ok", "完成"}}), "open");
  EXPECT_EQ(a.title, "标题");
  EXPECT_EQ(a.text, "正文");
  EXPECT_EQ(a.labels, (std::vector<std::string>{"打开所在文件夹", "完成"}));
  // The last button is styled as the primary one, and the keys come back as given: pressing button
  // 0 returned "open".
  EXPECT_EQ(a.styles, (std::vector<std::string>{"TButton", "Primary.TButton"}));
  EXPECT_EQ(a.grab, a.window);  // modal: the main window gets no input meanwhile
  EXPECT_EQ(a.transient_for, ".");
  Seen b;
  answer(-1, b);
  EXPECT_EQ(real->modal("关掉", "正文", {{"ok", "完成"}}), std::nullopt);
  Seen c;
  answer(-1, c);
  EXPECT_EQ(real->modal("无按钮", "只有正文", {}), std::nullopt);
  EXPECT_TRUE(c.labels.empty());
}

// ---- batches of several theses ----

// Photographs the keyed dialog when it shows, then presses its button `press`.
void photograph_modal_and_press(tk::Interp& tk, FakeFlowDialogs& flow, const std::string& shot, int press) {
  // Static because the lambda stored in `flow.real_modal` runs long after this function has
  // returned and uses the real dialogs through this pointer. Each call replaces the previous
  // object.
  static std::unique_ptr<FlowDialogs> real;
  real = tk_flow_dialogs(tk, ".");
  tk::Interp* t = &tk;
  flow.real_modal = [t, shot, press](const std::string& title, const std::string& x, const ModalButtons& b) {
    const std::string cmd = t->command("batch_done_probe", [t, shot, press](const tk::Words&) {
      for (const auto& c : t->split_list(t->call({"winfo", "children", "."}))) {
        if (c.rfind(".modal", 0) != 0) continue;
        screenshot(shot);
        t->call({c + ".buttons.b" + std::to_string(press), "invoke"});
      }
      return std::string();
    });
    // Scheduled before the dialog opens, since the next call does not return until a button is
    // pressed. The 800 ms leave time for the dialog to be drawn before it is photographed.
    t->call({"after", "800", cmd});
    return real->modal(title, x, b);
  };
}

TEST_F(Flows, ADeliveryBatchShowsItsProgressMovesEveryResultAndSaysHowMany) {
  const fs::path li = dir / "李四.docx", wang = dir / "王五.docx";
  files::atomic_write(li, "thesis bytes");
  fake->files = {files::to_utf8(thesis), files::to_utf8(wang), files::to_utf8(li)};
  app_->_pick_input();
  app_->state.step_index = 2;
  app_->_set_fix_mode("both");
  // Set before the press, while no worker exists. The first thesis then stops in the fixer, so the
  // text for 1/3 stays on the status line long enough to be read and photographed.
  small.hold = true;
  flow->answers = {true};
  const fs::path dst = dir / "结果" / "第一组";  // made with its parent
  fake->folder = files::to_utf8(dst);
  photograph_modal_and_press(*tk_, *flow, "batch_delivery_done_dialog.png", 1);
  // Not `press_and_wait`: the step is held and would not end. The waiting is done in pieces, with
  // the release in between.
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, bar_shown));
  ASSERT_TRUE(pump_until(*tk_, [] { return app_->state.status_var.get() == "正在处理第 1/3 篇：张三.docx"; }));
  pump_for(*tk_, 400ms);
  EXPECT_EQ(call({app_->_next_btn, "cget", "-state"}), "disabled");
  EXPECT_TRUE(fs::exists(screenshot("batch_delivery_progress_running.png")));
  small.release();
  wait_step();

  EXPECT_EQ(names_in(dst), (std::vector<std::string>{
                               "张三_已修正.docx", "张三_已修正_修改报告.docx", "张三_已修正_修改明细.xlsx",
                               "张三_已修正_检查报告.docx", "张三_批注副本.docx", "张三_批注副本_修改明细.xlsx",
                               "李四_已修正.docx", "李四_已修正_修改报告.docx", "李四_已修正_修改明细.xlsx",
                               "李四_已修正_检查报告.docx", "李四_批注副本.docx", "李四_批注副本_修改明细.xlsx",
                               "汇总_修改_全组共性问题.xlsx", "汇总_修改明细.xlsx"}));
  EXPECT_FALSE(fs::exists(app_->_batch_tmp));
  EXPECT_EQ(app_->_batch_done_n, 3u);
  ASSERT_EQ(flow->modals.size(), 1u);
  EXPECT_EQ(flow->modals[0], std::make_pair(std::string("批量处理完成"), batch_done_text(dst, 3, names_in(dst))));
  EXPECT_EQ(fix_phase(app_->state, "both"), "saved");
  // For a batch the chosen folder is recorded as the export, not the single files in it.
  EXPECT_EQ(app_->state._exported["both"], (std::set<fs::path>{dst}));
  EXPECT_TRUE(app_->state._all_done);
  EXPECT_EQ(text(app_->_next_btn), "再处理一篇");
  EXPECT_EQ(app_->state.status_var.get(), "批量处理完成，已保存至文件夹");
  EXPECT_EQ(files::read_file(thesis), "thesis bytes");
  EXPECT_TRUE(fs::exists(testing::source_dir() / "build" / "screenshots" / "batch_delivery_done_dialog.png"));
}

TEST_F(Flows, TheBatchExportRefusesItsOwnFolderAndASelectedThesisAndAsksOnceBeforeReplacing) {
  // A thesis named like another one's annotated copy: exporting beside it would replace it.
  const fs::path copy_named = dir / "张三_批注副本.docx";
  files::atomic_write(copy_named, "also a thesis");
  fake->files = {files::to_utf8(thesis), files::to_utf8(copy_named)};
  app_->_pick_input();
  // Its name is an output's: the picker says so, and takes it as picked.
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "所选论文含本程序生成的结果");
  fake->boxes.clear();
  app_->state.step_index = 2;
  app_->_set_fix_mode("annotate");
  flow->answers = {true};
  // The folder picker is cancelled at the end of the run. The results stay in the batch's
  // temporary folder and the phase stays "fixed", so the main button can offer the export again.
  fake->folder = std::nullopt;
  press_and_wait();
  const fs::path tmp = app_->_batch_tmp;
  ASSERT_TRUE(fs::is_directory(tmp));
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0], std::make_pair(std::string("未导出"), batch_cancel_text(false)));
  EXPECT_EQ(fix_phase(app_->state, "annotate"), "fixed");
  EXPECT_EQ(text(app_->_next_btn), "保存结果");

  fake->folder = files::to_utf8(tmp / "子文件夹");
  call({app_->_next_btn, "invoke"});
  fake->folder = files::to_utf8(dir);
  call({app_->_next_btn, "invoke"});
  settle();
  // The cancel gave one box, and each of the two refused folders adds two: 1 + 2 + 2 = 5. The
  // refusals themselves are therefore at index 1 and 3.
  ASSERT_EQ(fake->boxes.size(), 5u);
  EXPECT_EQ(fake->boxes[1].first, "不能保存到此处");
  EXPECT_EQ(fake->boxes[3].first, "不能保存到此处");
  EXPECT_NE(fake->boxes[3].second.find(files::to_utf8(copy_named)), std::string::npos);
  EXPECT_EQ(files::read_file(copy_named), "also a thesis");
  EXPECT_EQ(names_in(tmp).size(), 6u);  // two copies, two workbooks each, and the summaries

  const fs::path out = dir / "导出";
  fs::create_directory(out);
  files::atomic_write(out / "汇总_修改明细.xlsx", "mine");
  fake->folder = files::to_utf8(out);
  flow->answers = {false};
  call({app_->_next_btn, "invoke"});
  settle();
  ASSERT_EQ(flow->questions.size(), 2u);
  EXPECT_EQ(flow->questions[1], std::make_pair(std::string("文件已存在"),
                                               "所选文件夹已有 1 个同名文件（位于 " + files::to_utf8(out) +
                                                   "）：\n汇总_修改明细.xlsx\n\n确定要覆盖它吗？"));
  EXPECT_EQ(files::read_file(out / "汇总_修改明细.xlsx"), "mine");
  EXPECT_EQ(fix_phase(app_->state, "annotate"), "fixed");

  flow->answers = {true};
  call({app_->_next_btn, "invoke"});
  settle();
  // Two theses with a copy and a workbook each, and two summaries: 2 × 2 + 2 = 6. The summary that
  // was there before has been replaced, not added beside it.
  EXPECT_EQ(names_in(out).size(), 6u);
  EXPECT_NE(files::read_file(out / "汇总_修改明细.xlsx"), "mine");
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_EQ(fix_phase(app_->state, "annotate"), "saved");
  ASSERT_EQ(flow->modals.size(), 1u);
  EXPECT_EQ(flow->modals[0].first, "批量处理完成");
}

TEST_F(Flows, ACheckBatchLeavesItsReportsInTheChosenFolderAndGoesOnToStepThree) {
  const fs::path li = dir / "李四.docx";
  files::atomic_write(li, "thesis bytes");
  fake->files = {files::to_utf8(thesis), files::to_utf8(li)};
  app_->_pick_input();
  app_->state.step_index = 1;
  app_->_refresh_wizard();
  // Not created here, unlike in the other export tests, so the batch has to make the folder it was
  // given.
  const fs::path out = dir / "检查结果";
  fake->folder = files::to_utf8(out);
  flow->modal_key = "open";
  press_and_wait();
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"张三_格式检查报告.docx", "李四_格式检查报告.docx",
                                                     "汇总_检查_全组共性问题.xlsx", "汇总_检查明细.xlsx"}));
  ASSERT_EQ(flow->modals.size(), 1u);
  EXPECT_EQ(flow->modals[0], std::make_pair(std::string("批量检查完成"), batch_check_done_text(out, 2)));
  ASSERT_EQ(desktop_->calls.size(), 1u);
  EXPECT_EQ(desktop_->calls[0], "open " + files::to_utf8(out));  // the folder itself
  EXPECT_EQ(app_->state.step_index, 2);
  EXPECT_EQ(app_->state.status_var.get(), "批量检查完成，请选择交付方式后继续");
  // The check batch leaves the deliveries untouched: step three opens with nothing made yet, and
  // its button offers to produce and not to save.
  EXPECT_EQ(fix_phase(app_->state, "annotate"), "idle");
  EXPECT_EQ(text(app_->_next_btn), "生成批注副本");
}

// ---- the real engine on a corpus thesis and template ----

std::string validate_with_python(const std::vector<fs::path>& paths) {
  static const char* const script = R"(
import sys, zipfile, docx, openpyxl
for p in sys.argv[1:]:
    if p.endswith('.xlsx'):
        wb = openpyxl.load_workbook(p)
        assert wb.sheetnames, p
    else:
        d = docx.Document(p)
        assert len(d.paragraphs) > 0, p
        if p.endswith(('_批注副本.docx', '_已修正.docx')):
            # the copies explain themselves in Word comments
            assert b'<w:comment ' in zipfile.ZipFile(p).read('word/comments.xml'), p
print('ok', len(sys.argv) - 1)
)";
  // With "-c" Python puts that switch into `sys.argv[0]`, so the paths start at index 1, and the
  // script's length minus one is the number of files checked.
  std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
  for (const auto& p : paths) argv.push_back(p.string());
  process::Options o;
  o.timeout = std::chrono::seconds(300);
  const auto r = process::run(argv, o);
  return r.exit_code == 0 ? r.out : r.err;
}

TEST_F(Flows, TheWholeRoadWithTheRealEngineOnACorpusThesis) {
  DORVANE_CORPUS_FILE_OR_SKIP(corpus_thesis, "theses/zutxs-2018.docx");
  DORVANE_CORPUS_FILE_OR_SKIP(corpus_tpl, "templates/scu-software-college-template-comments.docx");
  // Both inputs belong to the corpus and are used in place, not as copies in `dir`. Their bytes
  // are kept to prove at the end that the whole road left them unchanged.
  const std::string thesis_bytes = files::read_file(corpus_thesis);
  const std::string tpl_bytes = files::read_file(corpus_tpl);
  std::mutex m;
  std::condition_variable cv;
  bool hold = true;
  app_->engine = engine_flows();
  // The original function has to be copied out before the entry is replaced; a wrapper that called
  // the entry again would call itself.
  const auto real_fix = app_->engine.run_fix_headings;
  // Held once, so the progress bar can be photographed while step ③ runs.
  app_->engine.run_fix_headings = [&, real_fix](const std::string& s, const std::string& d, const engine::FixOptions& o) {
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return !hold; });
    }
    return real_fix(s, d, o);
  };
  app_->profile_builder = engine_profile_builder();
  fake->files = {files::to_utf8(corpus_thesis)};
  app_->_pick_input();
  fake->file = files::to_utf8(corpus_tpl);
  app_->_pick_template();

  // The real engine needs far longer than the fakes, so the real steps get a guard of 600 s
  // instead of the default 60 s. It is a limit and not a delay: the wait ends with the step.
  press_and_wait(600s);  // step ①: the template's profile
  ASSERT_EQ(app_->state.step_index, 1) << (fake->boxes.empty() ? "" : fake->boxes.back().second);
  const std::string profile = app_->state.profile_path.get();
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(json::loads(files::read_file(files::from_utf8(profile))).is_object());

  const fs::path report = dir / "检查报告.docx";
  flow->saves = {files::to_utf8(report)};
  // The template's profile is shown once for confirmation before the first check uses it.
  bool confirmed = false;
  // Armed before the press that opens the dialog. Its last condition compares the step index,
  // which leaves 1 once the check has succeeded.
  xvfb::when_shown(
      *tk_, [] { return app_->_confirm_win; },
      [&] {
        confirmed = true;
        call({app_->_confirm_win + ".bar.ok", "invoke"});
      },
      [&] { return app_->state.step_index != 1; });
  press_and_wait(600s);  // step ②
  EXPECT_TRUE(confirmed);
  ASSERT_EQ(app_->state.step_index, 2) << (fake->boxes.empty() ? "" : fake->boxes.back().second);
  ASSERT_TRUE(fs::exists(report));
  settle();
  EXPECT_TRUE(fs::exists(screenshot("flows_after_step2_check_report_saved.png")));

  app_->_set_fix_mode("both");
  flow->answers = {true};
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, bar_shown));
  pump_for(*tk_, 400ms);
  EXPECT_EQ(app_->state.status_var.get(), "正在生成批注副本 + 已修正版…");
  EXPECT_TRUE(fs::exists(screenshot("flows_step3_progress_bar_running.png")));
  {
    std::lock_guard<std::mutex> l(m);
    hold = false;
  }
  cv.notify_all();
  wait_step(600s);
  ASSERT_EQ(fix_phase(app_->state, "both"), "fixed") << (fake->boxes.empty() ? "" : fake->boxes.back().second);

  const fs::path out = dir / "导出";
  fs::create_directory(out);
  fake->folder = files::to_utf8(out);
  // The completion dialog is the real one: photographed, then closed with 「完成」.
  auto real = tk_flow_dialogs(*tk_, ".");
  flow->real_modal = [&](const std::string& t, const std::string& x, const ModalButtons& b) {
    const std::string cmd = tk_->command("done_probe", [](const tk::Words&) {
      for (const auto& c : tk_->split_list(call({"winfo", "children", "."}))) {
        if (c.rfind(".modal", 0) != 0) continue;
        screenshot("flows_after_export_completion_dialog.png");
        call({c + ".buttons.b1", "invoke"});
      }
      return std::string();
    });
    call({"after", "800", cmd});
    return real->modal(t, x, b);
  };
  // The dialog opens and is answered within this press: the probe fires after 800 ms inside the
  // modal call. So a settle is enough afterwards, and the folder is complete when it is listed.
  call({app_->_next_btn, "invoke"});
  settle();
  const auto got = names_in(out);
  EXPECT_EQ(got, (std::vector<std::string>{"zutxs-2018_已修正.docx", "zutxs-2018_已修正_修改报告.docx",
                                           "zutxs-2018_已修正_修改明细.xlsx", "zutxs-2018_已修正_检查报告.docx",
                                           "zutxs-2018_批注副本.docx", "zutxs-2018_批注副本_修改明细.xlsx"}));
  EXPECT_TRUE(app_->state._all_done);
  EXPECT_EQ(text(app_->_next_btn), "再处理一篇");
  EXPECT_TRUE(fs::exists(testing::source_dir() / "build" / "screenshots" / "flows_after_export_completion_dialog.png"));

  std::vector<fs::path> outputs{report};
  for (const auto& n : got) outputs.push_back(out / files::from_utf8(n));
  // The check report of step two and the six exported files make 7, and the script prints that
  // count after the last file has passed.
  EXPECT_EQ(validate_with_python(outputs), "ok 7\n");
  EXPECT_EQ(files::read_file(corpus_thesis), thesis_bytes);
  EXPECT_EQ(files::read_file(corpus_tpl), tpl_bytes);
}

}  // namespace
}  // namespace dorvane::gui
