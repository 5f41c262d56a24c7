// The main window as a person meets it, on a virtual X display (1366 x 768 or the screen given
// with --screen=WxH) with a window manager. The program starts a display of its own, so it never
// needs or touches the machine's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "gui/start.hpp"
#include "gui/wizard.hpp"
#include "base/files.hpp"
#include "gui/xvfb_test_support.hpp"
#include "support/corpus.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;

using xvfb::screenshot;

// One main window for the whole program, as the start sequence builds it.
class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tk_) return;  // one window for every suite of this fixture
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
    ASSERT_TRUE(xvfb::wait_until_shown(*tk_, *app_, false));
    settle();
  }
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      tk_->call({"update"});
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }
  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static int num(const tk::Words& w) { return std::stoi(call(w)); }

  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
};
tk::Interp* MainWindow::tk_ = nullptr;
Look* MainWindow::look_ = nullptr;
App* MainWindow::app_ = nullptr;

TEST_F(MainWindow, ShowsTheFrameTopToBottom) {
  EXPECT_EQ(call({"wm", "title", "."}), "Dorvane · 导师版");
  EXPECT_EQ(call({"wm", "state", "."}), "normal");
  EXPECT_EQ(num({"winfo", "width", "."}), 1174);  // 86 % of 1366; not maximised below 1440 x 900
  const std::vector<std::string> top_down{".topbar", ".header", ".rule", ".body", ".statusbar", ".footrule", ".footer"};
  int last_y = -1;
  for (const auto& w : top_down) {
    ASSERT_EQ(call({"winfo", "ismapped", w}), "1") << w;
    const int y = num({"winfo", "y", w});
    EXPECT_GT(y, last_y) << w;
    last_y = y;
  }
  EXPECT_EQ(call({".header.title_row.title", "cget", "-text"}), "D o r v a n e");
  EXPECT_EQ(call({".header.title_row._badge.text", "cget", "-text"}), "导师版");
  // Links read 关 于 ｜ 帮 助 ｜ 反 馈 from left to right; no desktop-shortcut link outside the packaged program.
  EXPECT_LT(num({"winfo", "x", ".topbar.about"}), num({"winfo", "x", ".topbar.help"}));
  EXPECT_LT(num({"winfo", "x", ".topbar.help"}), num({"winfo", "x", ".topbar.feedback"}));
  EXPECT_EQ(call({"winfo", "exists", ".topbar.shortcut"}), "0");
  EXPECT_EQ(call({app_->bar_left, "cget", "-text"}), "就绪 · Dorvane·导师版 v1.1.50 · 本机处理");
  EXPECT_EQ(call({app_->bar_right, "cget", "-text"}), "请按步骤操作");
}

TEST_F(MainWindow, ChineseTextUsesTheCjkFallbackFonts) {
  EXPECT_EQ(call({"font", "actual", "F_TITLE", "-family"}), "Noto Serif CJK SC");
  EXPECT_EQ(call({"font", "actual", "F_BODY", "-family"}), "Noto Sans CJK SC");
  EXPECT_EQ(call({"font", "actual", "F_TITLE", "-weight"}), "bold");
  EXPECT_EQ(call({"ttk::style", "theme", "use"}), "clam");
  EXPECT_EQ(call({"ttk::style", "lookup", "Primary.TButton", "-background", "disabled"}), "#c8a79f");
  EXPECT_EQ(call({"ttk::style", "lookup", "Primary.TButton", "-foreground", "disabled"}), "#f5e9e6");
  EXPECT_EQ(call({"ttk::style", "lookup", "Vertical.TScrollbar", "-background", "pressed"}), "#46586f");
}

TEST_F(MainWindow, ColumnsShareTheBodyWidthEqually) {
  const std::string main = app_->_body_cv + ".main";
  const int lw = num({"winfo", "width", main + ".left"}) + 12;  // its right gap
  const int rw = num({"winfo", "width", main + ".right"});
  EXPECT_NEAR(lw, rw, 1);
  EXPECT_GE(rw, 470);
  EXPECT_EQ(num({"winfo", "width", main}), num({"winfo", "width", app_->_body_cv}));
}

TEST_F(MainWindow, TextWithTclSyntaxArrivesVerbatim) {
  const std::string file_name = "/tmp/论文 [exit 1] $HOME \"终稿\" {v2 \\.docx";
  call({"label", ".probe", "-text", file_name});
  EXPECT_EQ(call({".probe", "cget", "-text"}), file_name);
  app_->state.status_var.set("已选择：" + file_name);
  call({"label", ".probe2", "-textvariable", app_->state.status_var.name()});
  EXPECT_EQ(call({".probe2", "cget", "-text"}), "已选择：" + file_name);
  app_->_set_bar("running", "检查 [" + file_name + "]");
  EXPECT_EQ(call({app_->bar_right, "cget", "-text"}), "检查 [" + file_name + "]");
  app_->_set_bar("idle");
  call({"destroy", ".probe", ".probe2"});
  app_->state.status_var.set("请按步骤操作");
}

TEST_F(MainWindow, FontsFollowTheWindowWidth) {
  // The minimum size keeps a managed window at 1040 pixels and more; narrower is what a screen
  // smaller than the minimum gives.
  call({"wm", "minsize", ".", "1", "1"});
  call({"wm", "geometry", ".", "720x660"});
  settle();
  EXPECT_EQ(call({"font", "configure", "F_BODY", "-size"}), "10");   // 12 at 0.8
  EXPECT_EQ(call({"font", "configure", "F_TITLE", "-size"}), "16");
  EXPECT_EQ(call({"font", "configure", "F_FOOT", "-size"}), "9");    // floor
  EXPECT_DOUBLE_EQ(look_->_CUR_SCALE, 0.8);
  call({"wm", "geometry", ".", "1174x675"});
  call({"wm", "minsize", ".", "1040", "660"});
  settle();
  EXPECT_EQ(call({"font", "configure", "F_BODY", "-size"}), "12");
  EXPECT_DOUBLE_EQ(look_->_CUR_SCALE, 1.0);
}

TEST_F(MainWindow, TheWheelScrollsTheBodyButNotUnderADialog) {
  const std::string filler = app_->_body_cv + ".main.left.filler";
  call({"frame", filler, "-height", "1500", "-width", "10"});
  call({"pack", filler});
  settle();
  const auto top = [&] { return tk_->split_list(call({app_->_body_cv, "yview"})).at(0); };
  ASSERT_EQ(top(), "0.0");
  call({"toplevel", ".dlg"});
  call({"label", ".dlg.l", "-text", "对话框"});
  call({"pack", ".dlg.l"});
  settle();
  call({"event", "generate", ".dlg.l", "<Button-5>", "-when", "now"});
  settle();
  EXPECT_EQ(top(), "0.0");
  call({"event", "generate", app_->bar_left, "<Button-5>", "-when", "now"});
  settle();
  EXPECT_NE(top(), "0.0");
  call({"event", "generate", app_->bar_left, "<Button-4>", "-when", "now"});
  settle();
  EXPECT_EQ(top(), "0.0");
  call({"destroy", ".dlg", filler});
  settle();
}

TEST_F(MainWindow, ScreenshotOfTheMainWindow) {
  const fs::path png = screenshot("main_window_1366x768.png");
  ASSERT_TRUE(fs::exists(png));
  EXPECT_GT(fs::file_size(png), 10000u);
}

using xvfb::FakeDialogs;

class LeftColumn : public MainWindow {
 protected:
  void SetUp() override {
    auto d = std::make_unique<FakeDialogs>();
    fake = d.get();
    app_->dialogs = std::move(d);
    dir = files::make_temp_dir("dorvane_wizard_xvfb_");
  }
  void TearDown() override { files::remove_tree(dir); }
  std::string text(const std::string& w) { return call({w, "cget", "-text"}); }
  std::string fg(const std::string& w) { return call({w, "cget", "-foreground"}); }
  bool packed(const std::string& w) { return call({"winfo", "manager", w}) == "pack"; }
  fs::path touch(const std::string& name) {
    const fs::path p = dir / files::from_utf8(name);
    files::atomic_write(p, "x");
    return p;
  }
  FakeDialogs* fake = nullptr;
  fs::path dir;
};

TEST_F(LeftColumn, StartsWithNothingChosenAndStepOneReady) {
  EXPECT_EQ(text(app_->_thesis_dot), "○");
  EXPECT_EQ(text(app_->_thesis_lbl), "未选择论文");
  EXPECT_EQ(text(app_->_tpl_lbl), "模板未选（可选）");
  EXPECT_EQ(fg(app_->_tpl_dot), std::string(MUTED));
  // The strip names the rules in force from the start.
  EXPECT_TRUE(packed(app_->profile_box));
  EXPECT_EQ(call({app_->_profile_info_lbl, "cget", "-text"}), "未选择学校模板：按通用规范处理");
  EXPECT_FALSE(packed(app_->_manual_frame));
  EXPECT_TRUE(packed(app_->_template_box));
  EXPECT_EQ(text(app_->_step_counter), "1 / 3");
  EXPECT_EQ(text(app_->_next_btn), "① 下一步");
  EXPECT_EQ(call({app_->_prev_btn, "cget", "-state"}), "disabled");
  EXPECT_EQ(text(app_->_step_circle[1]), "2");
  EXPECT_TRUE(app_->_step_line[2].empty());
  EXPECT_EQ(call({app_->_btn_annotate, "cget", "-background"}), std::string(CINNABAR));
  EXPECT_EQ(call({"winfo", "manager", app_->progress}), "");
  // The rounded note follows the card: 2 pixels inside on each side.
  const int w = num({"winfo", "width", app_->_tpl_canvas});
  const auto pts = tk_->split_list(call({app_->_tpl_canvas, "coords", app_->_tpl_rect}));
  ASSERT_EQ(pts.size(), 24u);
  EXPECT_EQ(std::stod(pts[4]), w - 2);
}

TEST_F(LeftColumn, FolderPickerTakesTheWordDocumentsInNameOrder) {
  touch("b.docx");
  touch("A.DOC");
  touch("notes.txt");
  touch("~$b.docx");
  fs::create_directory(dir / "old.docx");
  fs::create_directory(dir / "sub");
  files::atomic_write(dir / "sub" / "c.docx", "x");
  fake->folder = files::to_utf8(dir);
  app_->_pick_folder();
  ASSERT_EQ(app_->state.thesis_paths.size(), 2u);
  EXPECT_EQ(app_->state.thesis_paths[0], dir / "A.DOC");
  EXPECT_EQ(app_->state.thesis_path.get(), files::to_utf8(dir / "A.DOC"));
  EXPECT_EQ(text(app_->_thesis_lbl), "已选择 2 篇论文");
  EXPECT_EQ(text(app_->_thesis_name), "已选 2 篇：A.DOC …");
  EXPECT_EQ(fg(app_->_thesis_dot), std::string(OKC));

  // A folder without Word documents keeps what was chosen and says why.
  const fs::path empty = dir / "sub2";
  fs::create_directory(empty);
  files::atomic_write(empty / "readme.txt", "x");
  fake->folder = files::to_utf8(empty);
  app_->_pick_folder();
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "文件夹内无文档");
  EXPECT_EQ(fake->boxes[0].second, "该文件夹中没有找到 Word 文档（.docx / .doc / .wps）。\n请确认论文已放在此文件夹下。");
  EXPECT_EQ(app_->state.thesis_paths.size(), 2u);

  // One file replaces the folder's; a cancelled dialog changes nothing.
  fake->files = {files::to_utf8(touch("一篇很长很长的论文题目一篇很长很长的论文题目一篇很长很长的论文题目一二三.docx"))};
  app_->_pick_input();
  EXPECT_EQ(text(app_->_thesis_lbl), "已选择 1 篇论文");
  EXPECT_EQ(text(app_->_thesis_name), "一篇很长很长的论文题目一篇很长很长的论文题目一篇很长很长的论文题目一二三.do…");
  fake->files.clear();
  app_->_pick_input();
  EXPECT_EQ(app_->state.thesis_paths.size(), 1u);
  fake->folder.reset();
  app_->_pick_folder();
  EXPECT_EQ(app_->state.thesis_paths.size(), 1u);
  fake->folder = files::to_utf8(dir / "vanished");
  app_->_pick_folder();
  ASSERT_EQ(fake->boxes.size(), 2u);
  EXPECT_EQ(fake->boxes[1].first, "无法读取文件夹");
  EXPECT_EQ(app_->state.thesis_paths.size(), 1u);
}

TEST_F(LeftColumn, AnotherTemplateDropsThePreviousSchoolsProfile) {
  const fs::path profile = touch("profile.json");
  app_->state.profile_path.set(files::to_utf8(profile));
  app_->state._profile_confirmed = true;
  app_->_update_profile_box();
  EXPECT_TRUE(packed(app_->profile_box));
  EXPECT_EQ(call({app_->_profile_info_lbl, "cget", "-text"}), "已载入模板格式");
  fake->file = files::to_utf8(touch("学校模板.docx"));
  app_->_pick_template();
  EXPECT_EQ(app_->state.profile_path.get(), "");
  EXPECT_EQ(call({app_->_profile_info_lbl, "cget", "-text"}), "模板要求尚未提取：提取后按模板，提取不到按通用规范");
  EXPECT_FALSE(app_->state._profile_confirmed);
  EXPECT_EQ(text(app_->_template_name), "学校模板.docx");
  EXPECT_EQ(text(app_->_tpl_lbl), "模板已选择");
  EXPECT_EQ(text(app_->_next_btn), "① 提取模板要求");

  // The manual source swaps the template row for the manual strip, right below the switch.
  app_->state.input_mode.set("manual");
  app_->_set_input_mode();
  settle();
  EXPECT_FALSE(packed(app_->_template_box));
  EXPECT_TRUE(packed(app_->_manual_frame));
  EXPECT_LT(num({"winfo", "y", app_->_mode_frame}), num({"winfo", "y", app_->_manual_frame}));
  EXPECT_EQ(text(app_->_next_btn), "① 填写格式要求");
  EXPECT_EQ(app_->state.template_path.get(), *fake->file);
  app_->state.input_mode.set("template");
  app_->_set_input_mode();
  EXPECT_TRUE(packed(app_->_template_box));
  EXPECT_FALSE(packed(app_->_manual_frame));
  EXPECT_TRUE(fake->boxes.empty());
}

TEST_F(LeftColumn, StepOutcomesBelongToTheDeliveryTheRunStartedWith) {
  auto& st = app_->state;
  st.step_index = 2;
  st._fix_mode = "fix";  // switched while the annotate run was working
  app_->_on_step_done(2, "fix", "annotate");
  EXPECT_EQ(fix_phase(st, "annotate"), "fixed");
  EXPECT_EQ(fix_phase(st, "fix"), "idle");
  EXPECT_EQ(text(app_->_next_btn), "一键修正");
  EXPECT_EQ(st.status_var.get(), "批注副本已生成，请点击「保存结果」");
  app_->_set_fix_mode("annotate");
  EXPECT_EQ(text(app_->_next_btn), "保存结果");
  EXPECT_EQ(call({app_->_btn_annotate, "cget", "-background"}), std::string(CINNABAR));
  st._fix_mode = "both";
  app_->_on_step_error(2, "fix", "坏了", "annotate");
  EXPECT_EQ(fix_phase(st, "annotate"), "idle");
  EXPECT_EQ(text(app_->_step_circle[2]), "✕");
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "生成批注副本失败");
  app_->_on_step_error(2, "fix", "坏了", "both");
  ASSERT_EQ(fake->boxes.size(), 2u);
  EXPECT_EQ(fake->boxes[1].first, "一键修正失败");
  EXPECT_NE(fake->boxes[0].second.find("坏了"), std::string::npos);
  EXPECT_NE(fake->boxes[0].second.find("zuk_fix_error.log"), std::string::npos);
  // Back to the start for the tests after this one.
  st._errored = false;
  st._fix_phase.clear();
  st._fix_mode = "annotate";
  st.step_index = 0;
  app_->_set_status("请按步骤操作", std::string(MUTED));
  app_->_set_bar("idle");
  app_->_paint_mode_buttons();
  app_->_refresh_wizard();
  EXPECT_EQ(text(app_->_step_counter), "1 / 3");
}

TEST_F(LeftColumn, TheRememberedTemplateComesBackAndItsLateProfileIsDroppedAfterAReset) {
  const fs::path lock = app_->_template_lock_path();
  EXPECT_EQ(lock.parent_path().parent_path(), fs::path(std::getenv("XDG_CONFIG_HOME")));
  app_->state.template_path.set("");
  app_->_on_lock_click();
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "先选择模板");
  EXPECT_FALSE(fs::exists(lock));

  const fs::path tpl = touch("模板.docx");
  app_->state.template_path.set(" " + files::to_utf8(tpl) + " ");
  app_->_on_lock_click();
  EXPECT_EQ(files::read_file(lock), "{\"path\": \"" + files::to_utf8(tpl) + "\"}");
  EXPECT_EQ(text(app_->_lock_btn), "✓ 已记住（点此取消）");
  EXPECT_EQ(text(app_->_lock_tip), "✓ 已记住，下次打开自动载入");

  // The restore builds the profile in the background; a reset while it runs drops its result.
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  const fs::path profile = touch("p.json");
  app_->profile_builder = [&](const std::string&) -> std::optional<std::string> {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return go; });
    return files::to_utf8(profile);
  };
  app_->state.template_path.set("");
  app_->_restore_template_lock();
  EXPECT_EQ(app_->state.template_path.get(), files::to_utf8(tpl));
  EXPECT_EQ(text(app_->_tpl_lbl), "模板已选择（已记住）");
  EXPECT_EQ(text(app_->_lock_tip), "已自动载入记住的模板");
  app_->state._reset_generation += 1;
  {
    std::lock_guard<std::mutex> l(m);
    go = true;
  }
  cv.notify_all();
  for (int i = 0; i < 20; ++i) settle();
  EXPECT_EQ(app_->state.profile_path.get(), "");

  // The same run: the profile arrives and the box shows it.
  app_->_restore_template_lock();
  for (int i = 0; i < 40 && app_->state.profile_path.get().empty(); ++i) settle();
  EXPECT_EQ(app_->state.profile_path.get(), files::to_utf8(profile));
  EXPECT_TRUE(packed(app_->profile_box));

  fake->files = {files::to_utf8(touch("张三-终稿.docx"))};
  app_->_pick_input();
  settle();
  const fs::path png = screenshot("main_window_thesis_and_remembered_template.png");
  EXPECT_TRUE(fs::exists(png));

  // Forgetting removes the file; a remembered template that vanished is forgotten at the restore.
  app_->_on_lock_click();
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(text(app_->_lock_btn), "记住此模板");
  write_template_lock(lock, files::to_utf8(dir / "gone.docx"));
  app_->_restore_template_lock();
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(text(app_->_lock_tip), "已取消记住");
  EXPECT_FALSE(app_->state._tpl_locked);
}

TEST(StartSequence, ClosingTheMainWindowEndsTheLoopAndLaterPostsAreDropped) {
  auto tk = tk::Interp::create(true);
  auto queue = tk->queue();
  bool checked = false;
  tk->call({"after", "1500", "destroy", "."});
  run_main(*tk, [&](const update_check::OnlineSettings&, LaunchPost post) {
    checked = true;
    post(update_check::LaunchResult{});
  });
  EXPECT_TRUE(checked);
  bool late = false;
  std::thread([&] { EXPECT_FALSE(queue->post([&] { late = true; })); }).join();
  EXPECT_FALSE(late);
}

TEST(DorvaneProgram, StartsIntoItsMainWindow) {
  process::Result r;
  std::thread runner([&] {
    process::Options opts;
    opts.timeout = std::chrono::seconds(8);  // still running then: it started and waits for the user
    r = process::run({testing::tool_path("dorvane").string()}, opts);
  });
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const fs::path png = screenshot("dorvane_program_started.png");
  runner.join();
  EXPECT_TRUE(r.timed_out) << "exit " << r.exit_code << ": " << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(png));
}

}  // namespace
}  // namespace dorvane::gui

// fontconfig keeps its font cache until the process ends; that is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The screen of this run: "--screen=WxH" (ctest registers the window tests at 1366x768 and again
// at 1024x768), 1366x768 without it.
std::string take_screen_arg(int& argc, char** argv) {
  std::string screen = "1366x768";
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--screen=", 0) == 0) {
      screen = a.substr(9);
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  argv[argc] = nullptr;
  return screen;
}

// A fixture whose SetUpTestSuite failed has its tests marked skipped, and ctest counts a skip as a
// pass: such a run ends here as a failure instead, before a skip is printed.
class SuiteSetUpMustHold : public ::testing::EmptyTestEventListener {
 public:
  explicit SuiteSetUpMustHold(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {}
  void OnTestStart(const ::testing::TestInfo& info) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (!suite || !suite->ad_hoc_test_result().Failed()) return;
    std::fprintf(stderr, "%s 的准备（SetUpTestSuite）失败，见上文；测试 %s 未运行\n", info.test_suite_name(), info.name());
    std::fflush(nullptr);
    cleanup_();
    std::_Exit(1);
  }

 private:
  std::function<void()> cleanup_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string screen = take_screen_arg(argc, argv);
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
  setenv("DORVANE_SCREEN", screen.c_str(), 1);
  // DORVANE_UNDER_XVFB: a display is given already (DISPLAY), and the tests use it.
  std::optional<dorvane::gui::xvfb::VirtualDisplay> display;
  if (!listing && !std::getenv("DORVANE_UNDER_XVFB")) {
    display = dorvane::gui::xvfb::start_display(screen);
    if (!display) return 1;
  }
  pid_t wm = 0;
  if (!listing) {
    wm = dorvane::gui::xvfb::start_window_manager();
    if (wm == 0) {
      std::fprintf(stderr, "无法启动窗口管理器 openbox（scripts/install-deps 会安装它）\n");
      if (display) dorvane::gui::xvfb::stop_display(*display);
      return 1;
    }
  }
  // The program's settings go to a folder of this run, never the user's.
  const auto config = dorvane::files::make_temp_dir("dorvane_xvfb_config_");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const auto end_run = [&] {
    dorvane::files::remove_tree(config);
    dorvane::gui::xvfb::stop_window_manager(wm);
    if (display) dorvane::gui::xvfb::stop_display(*display);
  };
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpMustHold(end_run));
  const int rc = RUN_ALL_TESTS();
  end_run();
  return rc;
}
