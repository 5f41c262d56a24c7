/*
 * Checks the window's display rules and the run state's starting values without opening a display.
 * The window, status bar and wheel tests call pure functions with fixed inputs. The resize and run
 * state tests each work on one object whose state carries over from call to call, so the order of
 * their lines matters.
 */
#include "gui/run_state.hpp"

#include <gtest/gtest.h>

namespace dorvane::gui {
namespace {

TEST(InitialWindow, SizeAndZoomRule) {
  struct Case {
    int sw, sh, w, h;
    bool zoomed;
    int min_w, min_h;
  };
  // Fractions are cut, not rounded: 0.86 * 1366 = 1174.76 gives 1174. At 1440 x 900 the width,
  // 1238.4, meets the 1180 cap while the height is 792. The next two rows each miss the zoom
  // threshold by one pixel in one dimension.
  const Case cases[] = {
      {1920, 1080, 1180, 880, true, 1040, 660},
      {1366, 768, 1174, 675, false, 1040, 660},
      {1440, 900, 1180, 792, true, 1040, 660},
      {1439, 900, 1180, 792, false, 1040, 660},
      {1440, 899, 1180, 791, false, 1040, 660},
      // A screen smaller than the minimum: the minimum is the window's own size, on the screen.
      {1024, 768, 880, 675, false, 880, 660},
      {1024, 600, 880, 528, false, 880, 528},
  };
  for (const auto& c : cases) {
    const WindowPlan p = initial_window(c.sw, c.sh);
    EXPECT_EQ(p.width, c.w) << c.sw << "x" << c.sh;
    EXPECT_EQ(p.height, c.h) << c.sw << "x" << c.sh;
    EXPECT_EQ(p.zoomed, c.zoomed) << c.sw << "x" << c.sh;
    EXPECT_EQ(p.min_width, c.min_w) << c.sw << "x" << c.sh;
    EXPECT_EQ(p.min_height, c.min_h) << c.sw << "x" << c.sh;
  }
}

TEST(ResizeTracker, RescalesOnRealWidthChangesOnly) {
  ResizeTracker t;
  EXPECT_FALSE(t.on_width(59));  // too small to mean anything
  // A refused width leaves no trace, so 60 still counts as the first.
  EXPECT_FALSE(t._last_scale);
  auto f = t.on_width(60);  // the first usable width always rescales
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(*f, 60.0 / 900);
  EXPECT_TRUE(t.on_width(900));
  EXPECT_FALSE(t.on_width(917));  // 17 px: below 0.02 of 900
  // Still measured from 900, because 917 was not applied; from 917 this drop of 34 px would have
  // rescaled.
  EXPECT_FALSE(t.on_width(883));
  // The unclamped factor is kept, so 1800 -> 1818 rescales although both clamp to 1.0.
  EXPECT_TRUE(t.on_width(1800));
  // 18 / 900 is 0.02, right at the threshold, and the tracker skips only smaller moves.
  auto g = t.on_width(1818);
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(*t._last_scale, 1818.0 / 900);
}

TEST(BarView, StatesAndHint) {
  const BarView idle = bar_view("idle");
  EXPECT_EQ(idle.colour, "#5f7d5c");
  EXPECT_EQ(idle.left, "就绪 · Dorvane·导师版 v1.1.50 · 本机处理");
  EXPECT_EQ(idle.right, "请按步骤操作");
  EXPECT_EQ(bar_view("running", "论文格式检查").right, "论文格式检查");
  EXPECT_EQ(bar_view("running").right, "正在处理");
  EXPECT_EQ(bar_view("running").colour, "#46586f");
  EXPECT_EQ(bar_view("done").left, "已完成");
  EXPECT_EQ(bar_view("error").colour, "#a0402f");
  EXPECT_EQ(bar_view("error").right, "请重试或联系客服");
  // An unknown state falls through to the muted colour with the idle texts.
  const BarView other = bar_view("paused");
  EXPECT_EQ(other.colour, "#666666");
  EXPECT_EQ(other.left, idle.left);
}

TEST(BodyWheel, OnlyTheMainWindowsBodyScrolls) {
  struct Case {
    const char* cls;
    bool body, main;
    std::optional<long> delta;
    int units;
  };
  // The sign flips: a negative delta gives positive units. A delta of 0 and a missing one both
  // leave the body still.
  const Case cases[] = {
      {"Label", false, true, -120, 2},     // any plain widget of the main window scrolls the body
      {"Canvas", true, true, 120, -2},     // the body canvas itself
      {"Canvas", false, true, -120, 0},    // another canvas scrolls itself
      {"Text", false, true, -120, 0},
      {"Listbox", false, true, -120, 0},
      {"Label", false, false, -120, 0},    // a dialog over the main window
      {"Canvas", true, true, 0, 0},
      {"Frame", false, true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(body_scroll_units({c.cls, c.body, c.main, c.delta}), c.units) << c.cls << " main=" << c.main;
  }
}

TEST(RunState, InitialValuesDebugListAndSnapshot) {
  // Never bound to an interpreter; the text variables hold their values on their own here.
  RunState s;
  EXPECT_EQ(s.author_var.get(), "Dorvane·导师版");
  EXPECT_EQ(s.status_var.get(), "请按步骤操作");
  EXPECT_EQ(s.input_mode.get(), "template");
  EXPECT_EQ(s._fix_mode, "annotate");
  EXPECT_EQ(s.step_index, 0);
  EXPECT_FALSE(s.running);
  ASSERT_EQ(s.step_defs.size(), 3u);
  EXPECT_EQ(s.step_defs[2].mode, "fix");
  EXPECT_EQ(s.step_desc[1], "生成格式检查报告，不动文件");

  for (int i = 0; i < 205; ++i) s._debug("line " + std::to_string(i));
  ASSERT_EQ(s._msgs.size(), 200u);
  EXPECT_EQ(s._msgs.front(), "line 5");
  EXPECT_EQ(s._msgs.back(), "line 204");

  s.author_var.set("  张老师 ");
  s.thesis_paths = {"/tmp/a.docx"};
  // Taken before the author changes again, so the old name below shows that the snapshot is a
  // copy, with its blanks stripped.
  const WorkerInputs in = s.snapshot();
  s.author_var.set("李老师");
  EXPECT_EQ(in.author, "张老师");
  EXPECT_EQ(in.thesis_paths.size(), 1u);
}

}  // namespace
}  // namespace dorvane::gui
