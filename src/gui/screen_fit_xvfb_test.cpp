// What fits the screen, through the real widgets under a window manager: ctest runs these at
// 1366x768 and again at 1024x768 (the window tests' --screen). Geometry is read with winfo and from
// the manager's frame; each test leaves a screenshot named after what it shows and the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"
#include "gui/batch.hpp"
#include "gui/look.hpp"
#include "gui/start.hpp"
#include "gui/xvfb_test_support.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xvfb::pump_for;
using xvfb::pump_until;

using Box = xvfb::Rect;

// The interpreter, look and main window are static and shared by the whole suite, so what one test
// changes in the app, such as its engine, dialogs or step, is still there for the next.
// Expectations compare live rectangles with each other rather than with fixed pixel numbers, which
// lets the same tests run on either screen size.
class ScreenFit : public ::testing::Test {
 protected:
  // Runs once before the first test. The objects are released from their smart pointers and no
  // teardown destroys them, so they last until the process ends. The extra pumping gives pending
  // layout work time to finish before anything is measured.
  static void SetUpTestSuite() {
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
    ASSERT_TRUE(xvfb::wait_until_shown(*tk_, *app_, true));
    pump_for(*tk_, 800ms);
  }
  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static int num(const tk::Words& w) { return std::stoi(call(w)); }
  static Box box(const std::string& w) { return xvfb::widget_rect(*tk_, w); }
  // Asked of Tk on each call, so the limits follow whichever screen the run was started on.
  static Box screen() { return {0, 0, num({"winfo", "screenwidth", "."}), num({"winfo", "screenheight", "."})}; }
  // The manager's outer window, decoration included; winfo on the toplevel itself would leave out
  // the title bar.
  static Box frame(const std::string& win) { return xvfb::frame_rect(call({"wm", "frame", win})); }
  static std::string shot(const std::string& what, const std::string& window = "root") {
    return files::to_utf8(xvfb::screenshot(what + "_" + xvfb::screen_name() + ".png", window));
  }
  // A widget wholly in view: on the screen, in the visible part of the main window's body, and
  // as wide as its text asks (a button whose label is cut fails).
  static void expect_in_view(const std::string& w) {
    // Tk calls a widget viewable once it and its ancestors are mapped, even when it is scrolled
    // out of the canvas or clipped by it. Only the comparison with the canvas rectangle catches
    // that case.
    const Box b = box(w), body = box(app_->_body_cv);
    EXPECT_EQ(call({"winfo", "viewable", w}), "1") << w;
    EXPECT_TRUE(b.inside(screen())) << w << " " << b;
    EXPECT_TRUE(b.inside(body)) << w << " " << b << " outside the visible body " << body;
    // reqwidth is what the widget asked for; a geometry manager short of room may give it less.
    EXPECT_GE(b.w, num({"winfo", "reqwidth", w})) << w << " is narrower than its text";
  }
  // Works for the main window and for dialogs alike, given the toplevel's path.
  static void expect_frame_on_screen(const std::string& win) {
    const Box f = frame(win);
    // Without a reparenting manager, wm frame returns the window's own id and both widths are
    // equal, so strictly greater proves that a decorated frame is being measured.
    EXPECT_GT(f.w, num({"winfo", "width", win})) << "no frame around " << win;
    // The frame's title bar carries the ✕ at its right end: the whole frame is on the screen.
    EXPECT_TRUE(f.inside(screen())) << win << " frame " << f << " on " << screen();
  }

  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
};
tk::Interp* ScreenFit::tk_ = nullptr;
Look* ScreenFit::look_ = nullptr;
App* ScreenFit::app_ = nullptr;

TEST_F(ScreenFit, TheMainWindowItsCloseButtonStepAndOptionButtonsAreOnTheScreen) {
  expect_frame_on_screen(".");
  EXPECT_LE(num({"winfo", "width", "."}), screen().w);
  for (const std::string& w : {app_->_prev_btn, app_->_next_btn, app_->_btn_annotate, app_->_btn_fix, app_->_btn_both}) {
    expect_in_view(w);
  }
  // The option buttons show their whole labels, side by side or one above the other.
  EXPECT_EQ(call({app_->_btn_both, "cget", "-text"}), "③ ①+② 都要");
  // The picker buttons and the status rows of the left column are in view as well.
  expect_in_view(app_->_thesis_box + ".buttons.main");
  expect_in_view(app_->_thesis_box + ".buttons.second");
  // A failed layout adjustment could still happen to fit, so the messages are searched for its
  // marker too.
  for (const auto& m : app_->state._msgs) EXPECT_EQ(m.find("[布局调整失败]"), std::string::npos) << m;
  shot("main_window");
}

TEST_F(ScreenFit, TheProgressBarLeavesTheStepButtonsInView) {
  std::mutex m;
  std::condition_variable cv;
  bool hold = true;
  const fs::path dir = files::make_temp_dir("dorvane_fit_");
  const fs::path thesis = dir / "张三.docx";
  files::atomic_write(thesis, "x");
  FlowEngine e = engine_flows();
  // Passes the path through unchanged, so the one-character file needs no real document content
  // for this stage.
  e.normalize_input = [](const std::string& p, engine::ConvJob&) { return engine::Normalized{p, std::nullopt}; };
  // Holds the check open until the test clears hold, which keeps the progress bar up while it is
  // measured. The lambda refers to the test's own mutex, condition variable and flag, so the run
  // must end before they go out of scope.
  e.run_check = [&](const std::string&, const std::string&) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return !hold; });
    return std::string("# 报告");
  };
  app_->engine = e;
  app_->flow_dialogs = std::make_unique<xvfb::NoFlowDialogs>();
  app_->state.thesis_paths = {thesis};
  app_->state.thesis_path.set(files::to_utf8(thesis));
  // The step is written straight into the state, so the wizard has to be refreshed before its next
  // button is pressed.
  app_->state.step_index = 1;
  app_->_refresh_wizard();
  call({app_->_next_btn, "invoke"});
  // winfo manager answers "pack" while the bar is packed and an empty string once it is taken out;
  // the final wait relies on the latter.
  ASSERT_TRUE(pump_until(*tk_, [] { return call({"winfo", "manager", app_->progress}) == "pack"; }));
  pump_for(*tk_, 400ms);
  expect_in_view(app_->progress);
  expect_in_view(app_->_prev_btn);
  expect_in_view(app_->_next_btn);
  shot("progress_running");
  {
    // Changing the flag under the lock keeps the wake-up from falling between the waiter's test of
    // hold and its going to sleep.
    std::lock_guard<std::mutex> l(m);
    hold = false;
  }
  cv.notify_all();
  // Waits for both the end of the run and the removal of the bar.
  ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && call({"winfo", "manager", app_->progress}).empty(); }));
  files::remove_tree(dir);
}

TEST_F(ScreenFit, TheConfirmationDialogShowsEverySummaryLineAndFits) {
  const Json profile = json::loads(R"({"comment_count": 5,
    "spec": {"page": {"top_cm": 2.5, "bottom_cm": 2.5, "left_cm": 3.0, "right_cm": 2.5}},
    "levels": {"body": {"zh_font": "宋体;SimSun", "sz": 24, "line_val": 20},
               "1": {"zh_font": "黑体;SimHei", "sz": 32, "align": "center", "bold": true},
               "2": {"zh_font": "黑体", "sz": 28}, "3": {"zh_font": "黑体", "sz": 24},
               "abstract": {"zh_font": "宋体"}, "keywords": {"zh_font": "黑体"}, "toc": {"zh_font": "宋体"},
               "reference": {"zh_font": "宋体"}, "title": {"zh_font": "黑体"}, "table": {"zh_font": "宋体"},
               "figure": {"zh_font": "宋体"}, "footnote": {"zh_font": "宋体"}}})");
  const std::vector<std::string> lines = _profile_summary(profile);
  // The profile has twelve levels, and body text sits at index 1 behind one earlier line: 1 + 12 =
  // 13.
  ASSERT_EQ(lines.size(), 13u);
  // Sizes are in half-points, so sz 24 is 12 pt, shown as 小四. Of "宋体;SimSun" only the name before
  // the semicolon appears, and the missing Latin font is shown as a default.
  EXPECT_EQ(lines[1], "· 正文：字体 宋体，英文 Times New Roman(默认)，字号 小四，行距 20 磅");
  EXPECT_EQ(lines[2], "· 一级标题：字体 黑体，英文 Times New Roman(默认)，字号 三号，对齐 居中，加粗");
  bool checked = false;
  // The dialog call further down does not return until it is answered, so the checks run from a
  // timer callback inside its event loop.
  const std::string probe = tk_->command("confirm_probe", [&](const tk::Words&) {
    const std::string win = app_->_confirm_win;
    if (call({"winfo", "exists", win}) != "1") return std::string();
    call({"update"});
    expect_frame_on_screen(win);
    const Box dialog = box(win);
    EXPECT_TRUE(box(win + ".bar.ok").inside(dialog)) << box(win + ".bar.ok") << " " << dialog;
    EXPECT_TRUE(box(win + ".bar.cancel").inside(dialog));
    // Every summary line is reachable: scrolled to the end, the last one is on view.
    const std::string t = win + ".summary.text";
    call({t, "see", "end"});
    call({"update"});
    // bbox is empty for a character that is not on display. Tk's text widget always ends in a
    // newline of its own, so end-1c is the end of the real text and linestart goes back to the
    // start of its last line.
    EXPECT_NE(call({t, "bbox", "end-1c linestart"}), "") << "the last summary line cannot be reached";
    EXPECT_EQ(call({t, "get", "end-1c linestart", "end-1c"}), lines.back());
    call({t, "yview", "moveto", "0"});
    // The wheel over a field scrolls the form; over a choice box it does not change the choice.
    const std::string cv = win + ".area.cv", field = cv + ".form.v6";
    // The variable name carries the form's sequence number and the field index; form 3 would give
    // ::dorvane::pc3_6.
    const std::string before = tk_->get_var("::dorvane::pc" + std::to_string(app_->_form_seq) + "_6");
    // Button-5 is wheel-down on X11, and "-when now" handles the event before the call returns.
    call({"event", "generate", field, "<Button-5>", "-when", "now"});
    call({"event", "generate", cv + ".form.v1", "<Button-5>", "-when", "now"});
    call({"update"});
    // The first yview fraction is 0.0 only at the very top, so any other value means the form
    // moved.
    EXPECT_NE(tk_->split_list(call({cv, "yview"})).at(0), "0.0");
    EXPECT_EQ(tk_->get_var("::dorvane::pc" + std::to_string(app_->_form_seq) + "_6"), before);
    // Back to the top, so the screenshot shows the start of the form.
    call({cv, "yview", "moveto", "0"});
    call({"update"});
    shot("confirm_dialog", call({"wm", "frame", win}));
    checked = true;
    // Cancelling ends the dialog and yields the declined answer expected below.
    call({win + ".bar.cancel", "invoke"});
    return std::string();
  });
  call({"after", "600", probe});
  const auto [answer, edits] = app_->_profile_confirm_dialog(profile);
  // Shows that the probe reached its end; its early return leaves the flag false.
  EXPECT_TRUE(checked);
  EXPECT_EQ(answer, App::ConfirmAnswer::declined);
}

TEST_F(ScreenFit, DoneDialogsFitAndBreakLinesBetweenWords) {
  auto real = tk_flow_dialogs(*tk_, ".");
  ExportDone both{"both", fs::path("/home/导师/论文/2024 届/张三_批注副本.docx"), fs::path("/home/导师/论文/2024 届/张三_已修正.docx"),
                  fs::path("/home/导师/论文/2024 届/张三_已修正_检查报告.docx"),
                  fs::path("/home/导师/论文/2024 届/张三_已修正_修改报告.docx"),
                  fs::path("/home/导师/论文/2024 届/张三_批注副本_修改明细.xlsx"), std::nullopt};
  both.fixed_xlsx = fs::path("/home/导师/论文/2024 届/张三_已修正_修改明细.xlsx");
  const std::vector<std::pair<std::string, std::string>> dialogs = {
      {"done_dialog_fix", fix_done_text(both)},
      {"done_dialog_batch", batch_done_text(fs::path("/home/导师/论文/2024 届/批量结果"), 4,
                                            {"张三_批注副本.docx", "张三_批注副本_修改明细.xlsx", "张三_已修正.docx",
                                             "张三_已修正_修改明细.xlsx", "张三_已修正_修改报告.docx",
                                             "张三_已修正_检查报告.docx", "汇总_修改明细.xlsx", "汇总_修改_全组共性问题.xlsx"})},
      {"done_dialog_batch_check", batch_check_done_text(fs::path("/home/导师/论文/2024 届/批量检查"), 41)},
  };
  for (const auto& [name, body] : dialogs) {
    bool checked = false;
    // name and body are structured bindings, so init-captures give the lambda copies under the
    // same names.
    const std::string probe = tk_->command("done_probe", [&, name = name, body = body](const tk::Words&) {
      for (const auto& c : tk_->split_list(call({"winfo", "children", "."}))) {
        // The dialog's path is not known here, so it is found by prefix among the root's children;
        // rfind from position 0 matches only at the start.
        if (c.rfind(".modal", 0) != 0) continue;
        call({"update"});
        expect_frame_on_screen(c);
        const std::string shown = call({c + ".text", "cget", "-text"});
        for (const std::string& line : text::split(shown, "\n")) {
          // Closing punctuation must stay with the text before it, and 篇 is a counter that belongs
          // to its number, as in 41 篇.
          for (const char* p : {"，", "。", "：", "；", "）", "」", "篇"}) {
            EXPECT_FALSE(line.starts_with(p)) << name << ": a line starts with " << p << ":\n" << shown;
          }
          EXPECT_FALSE(line == "：" || line == "。") << name;
        }
        // With newlines removed from both sides, wrapping may add or move breaks but may not lose
        // or change any other character.
        EXPECT_EQ(text::replace_all(shown, "\n", ""), text::replace_all(body, "\n", "")) << name;
        shot(name, call({"wm", "frame", c}));
        checked = true;
        call({c + ".buttons.b1", "invoke"});
      }
      return std::string();
    });
    call({"after", "600", probe});
    // Blocks until the probe presses b1, the second button counting from zero, whose key is "ok".
    EXPECT_EQ(real->modal("完成", body, {{"open", "打开所在文件夹"}, {"ok", "完成"}}), "ok");
    EXPECT_TRUE(checked) << name;
  }
}

}  // namespace
}  // namespace dorvane::gui
