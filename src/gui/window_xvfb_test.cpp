// The main window as a person meets it, on a virtual X display (xvfb-run, 1366 x 768). The
// program re-runs itself under xvfb-run, so it never needs or touches the machine's display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "gui/start.hpp"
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
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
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

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
  if (!listing && !std::getenv("DORVANE_UNDER_XVFB")) {
    setenv("DORVANE_UNDER_XVFB", "1", 1);
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1366x768x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
