// The profile step, the confirmation dialog and the manual form as a person meets them, on the
// virtual display: the worker side runs on a thread of its own, as the step worker would, while
// the test drives the dialogs through their widgets on the window thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "engine/engine.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "gui/manual_profile.hpp"
#include "gui/start.hpp"
#include "gui/xvfb_test_support.hpp"
#include "support/corpus.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xvfb::pump_for;
using xvfb::pump_until;
using xvfb::when_shown;
using xvfb::screenshot;

// Checks how a template's profile or the manual form turns into the profile file that later steps
// read. Worker-side methods run through on_worker(), which puts them on a second thread while the
// test's thread pumps Tk and works the confirmation dialog; the manual form is opened by its
// button through with_manual_form(). One main window and its App state serve the suite, so SetUp
// puts the fields that steer these paths back before each test. Message boxes are recorded here
// instead of shown, as a real one would wait for a click.
struct FakeDialogs : Dialogs {
  // Title and message of each box in the order shown. info and error go into the same list, so a
  // test can tell them apart only by their text.
  std::vector<std::pair<std::string, std::string>> boxes;
  std::vector<std::string> open_files(const std::string&) override { return {}; }
  std::optional<std::string> open_file(const std::string&) override { return std::nullopt; }
  std::optional<std::string> choose_folder(const std::string&, const std::string&) override { return std::nullopt; }
  void info(const std::string& t, const std::string& m) override { boxes.emplace_back(t, m); }
  void error(const std::string& t, const std::string& m) override { boxes.emplace_back(t, m); }
};

// Mixes the forms a profile may hold: margins as numbers in centimetres and as strings in twips
// (3.0 / 2.54 × 1440 = 1700.8, so "1701"), and sizes as half-points (24 is 12 pt, shown as 小四) or
// by name. Level 2 is left out on purpose of the sample, so that a correction has to create it.
const char* const PROFILE = R"({
  "comment_count": 3,
  "spec": {"page": {"top_cm": 3.0, "bottom_cm": 2.5, "left_cm": 3.0, "right_cm": 2.5}},
  "page": {"top": "1701", "bottom": "1417", "left": "1701", "right": "1417"},
  "levels": {"body": {"zh_font": "宋体", "sz": 24, "line_val": 20},
             "1": {"zh_font": "黑体", "size": "小三", "align": "center", "bold": true}},
  "refExample": ["[1] 张三. 论文写作[M]. 北京: 出版社, 2020."]
})";

// Holds the shared window and the helpers that join the two threads. Widgets may be touched only
// from the test's own thread, which is the one that created the interpreter.
class ProfileForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
    pump_for(*tk_, 500ms);
  }
  void SetUp() override {
    auto d = std::make_unique<FakeDialogs>();
    // The App takes ownership just below; this bare pointer stays good until the next SetUp
    // replaces the dialogs.
    fake = d.get();
    app_->dialogs = std::move(d);
    dir = files::make_temp_dir("dorvane_forms_xvfb_");
    auto& st = app_->state;
    st.input_mode.set("template");
    // Setting the variable alone does not switch the window over; this call applies the mode to
    // it.
    app_->_set_input_mode();
    st.template_path.set("");
    st._profile_confirmed = false;
    st._profile_abandoned = false;
    st._manual_form_values = Json::object();
    st._manual_remember = false;
    st._msgs.clear();
    // The remembered form lives on disk outside `dir`, so removing the temporary folder would not
    // clear what an earlier test saved.
    app_->_delete_manual_config();
  }
  void TearDown() override { files::remove_tree(dir); }

  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static void settle() { pump_for(*tk_, 200ms); }
  fs::path write(const std::string& name, const std::string& data) {
    const fs::path p = dir / files::from_utf8(name);
    files::atomic_write(p, data);
    return p;
  }
  // Matches a whole message; tests that know only its beginning search _msgs themselves.
  bool has_debug(const std::string& line) {
    for (const auto& m : app_->state._msgs) {
      if (m == line) return true;
    }
    return false;
  }
  static bool confirm_dialog_up() {
    const std::string& w = app_->_confirm_win;
    return !w.empty() && call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1";
  }
  // The variable of a confirmation row.
  static std::string row_var(int i) {
    // Asks the widget for the name of its variable, so a test can read or set the value as the
    // field shows it. Works only while the confirmation dialog exists.
    return tk_->call({app_->_confirm_win + ".area.cv.form.v" + std::to_string(i), "cget", "-textvariable"});
  }

  // Runs fn on a thread of its own, as the step worker runs it; `drive` runs on the window thread
  // once the confirmation dialog shows (inside the dialog's own wait; it must close it). Returns
  // fn's result.
  template <class Fn>
  auto on_worker(Fn fn, const std::function<void()>& drive = {}) {
    using R = decltype(fn());
    // Empty until fn returns, so R needs no default constructor. R cannot be void, which is why
    // callers of _do_profile return 0.
    std::optional<R> result;
    std::exception_ptr error;
    // Written by the worker and read by the window thread while it pumps, hence atomic.
    std::atomic<bool> done{false};
    // Armed before the thread starts, so a dialog that comes up at once is not missed. A call
    // without `drive` states that no dialog may appear, and one that does fails the test.
    when_shown(
        *tk_, [] { return app_->_confirm_win; }, drive
            ? drive
            : std::function<void()>([] { ADD_FAILURE() << "a confirmation dialog showed that nobody asked for"; }),
        [&] { return done.load(); });
    std::thread t([&] {
      try {
        result.emplace(fn());
      } catch (...) {
        // An exception leaving a std::thread function ends the process, so it is carried over and
        // thrown again on the test's thread after the join.
        error = std::current_exception();
      }
      // Set after the try block, so a throwing fn ends the wait too.
      done = true;
    });
    // The window thread has to keep handling events here: the worker may be waiting for a dialog
    // that only this thread can show and close. Joining straight away would leave each waiting for
    // the other.
    EXPECT_TRUE(pump_until(*tk_, [&] { return done.load(); }));
    t.join();
    // What the worker posted runs before a mark posted after it (a loaded machine may take longer
    // than any fixed wait).
    bool marked = false;
    tk_->queue()->post([&] { marked = true; });
    EXPECT_TRUE(pump_until(*tk_, [&] { return marked; }));
    settle();
    if (error) std::rethrow_exception(error);
    return *result;
  }
  std::optional<std::string> do_profile_then_confirm(const std::function<void()>& drive) {
    // The extraction gets no `drive`, so a confirmation dialog during it is a failure; the
    // question belongs to the second call.
    on_worker([] {
      app_->_do_profile("");
      return 0;
    });
    return on_worker([] { return app_->_confirm_profile_if_needed(); }, drive);
  }
  // A template file whose "extraction" writes `profile` (the engine is replaced).
  fs::path template_giving(const std::string& profile, bool valid = true) {
    // The content does not matter, as the builder set below never reads it; the file only has to
    // exist.
    const fs::path tpl = write("学校 模板.docx", "x");
    const fs::path out = dir / "profile.json";
    // Captures by value, since the builder stays in the App after this function has returned.
    app_->profile_builder = [out, profile, valid](const std::string&) -> std::optional<std::string> {
      files::atomic_write(out, profile);
      // An invalid extraction still leaves its file on disk but gives no path, so success has to
      // be judged by the returned value and not by the file.
      if (!valid) return std::nullopt;
      return files::to_utf8(out);
    };
    // The blanks around the path imitate a pasted one; the steps must strip them before they look
    // for the file.
    app_->state.template_path.set(" " + files::to_utf8(tpl) + " ");
    return out;
  }

  FakeDialogs* fake = nullptr;
  fs::path dir;
  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
};
tk::Interp* ProfileForms::tk_ = nullptr;
Look* ProfileForms::look_ = nullptr;
App* ProfileForms::app_ = nullptr;

// Follows one profile through extraction, display, refused values, corrections and the file
// written back, then checks that it is used again without a question.
TEST_F(ProfileForms, TheProfileIsShownOnceAndItsCorrectionsAreWrittenBack) {
  const fs::path out = template_giving(PROFILE);
  const auto p = do_profile_then_confirm([&] {
    const std::string win = app_->_confirm_win;
    EXPECT_EQ(call({"wm", "title", win}), "学校模板要求 · 请确认");
    EXPECT_EQ(call({"grab", "current"}), win);
    EXPECT_EQ(call({win + ".banner.text", "cget", "-text"}),
              "已读取学校模板批注 3 条 —— 以下要求以【批注】为准（最权威）。");
    EXPECT_EQ(call({win + ".banner", "cget", "-background"}), "#eef4ea");
    EXPECT_EQ(call({win + ".summary.text", "get", "1.0", "end-1c"}),
              "· 页边距：上 3.0 下 2.5 左 3.0 右 2.5（厘米）\n"
              "· 正文：字体 宋体，英文 Times New Roman(默认)，字号 小四，行距 20 磅\n"
              "· 一级标题：字体 黑体，英文 Times New Roman(默认)，字号 小三，对齐 居中，加粗");
    EXPECT_EQ(tk_->get_var(row_var(1)), "小四");
    EXPECT_EQ(tk_->get_var(row_var(6)), "居中");
    // Row 15 only reports whether something was extracted, so it is disabled; the empty profile in
    // the next test gives the other text.
    EXPECT_EQ(tk_->get_var(row_var(15)), "已提取");
    EXPECT_EQ(call({win + ".area.cv.form.v15", "cget", "-state"}), "disabled");
    EXPECT_EQ(tk_->get_var(row_var(11)), "3.0");
    // 25 for 2.5 and a negative margin are refused by name; the dialog stays open to correct them.
    tk_->set_var(row_var(11), "25");
    tk_->set_var(row_var(12), "-1");
    call({win + ".bar.ok", "invoke"});
    EXPECT_EQ(call({"winfo", "exists", win}), "1");
    EXPECT_EQ(fake->boxes.size(), 1u);
    // The size is guarded by an if, as an ASSERT would leave the callback with the dialog still
    // open and the worker waiting for it.
    if (!fake->boxes.empty()) {
      EXPECT_EQ(fake->boxes[0].first, "数值不合理");
      // Both faults come in one box. The negative bottom margin is left out of the sum, which
      // therefore reads 25 and not 24; 29.7 - 25 leaves 4.7 cm, under half of the page's 14.85.
      EXPECT_EQ(fake->boxes[0].second,
                "「页边距 下(厘米)」填写的「-1」是负数，请填写 0 或正数（单位：厘米）。\n"
                "「页边距 上(厘米)」与「页边距 下(厘米)」合计 25 厘米，A4 纸高 29.7 厘米，留给正文的不到一半。"
                "请检查是否多打了一位（如把 2.5 写成 25）。\n\n请修改后再点「确认，使用此要求」。");
    }
    fake->boxes.clear();
    tk_->set_var(row_var(11), "2.5");
    // Back to the value the profile started with, so this row counts as unchanged when the
    // corrections are written.
    tk_->set_var(row_var(12), "2.5");
    tk_->set_var(row_var(1), "小四号");  // the same size: 24 half-points as before, written all the same
    // Row 7 is the font of level 2, which PROFILE does not have; accepting has to add that level.
    tk_->set_var(row_var(7), "楷体");
    tk_->set_var(row_var(6), "两端对齐");
    // The bar stays below the form, inside the window.
    const int bar_bottom = std::stoi(call({"winfo", "y", win + ".bar"})) + std::stoi(call({"winfo", "height", win + ".bar"}));
    // Both numbers are relative to the dialog: the bar's lower edge may not pass the window's own
    // height.
    EXPECT_LE(bar_bottom, std::stoi(call({"winfo", "height", win})));
    call({"update"});
    EXPECT_TRUE(fs::exists(screenshot("profile_confirm_dialog_edited.png", call({"wm", "frame", win}))));
    call({win + ".bar.ok", "invoke"});
  });
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, files::to_utf8(out));
  EXPECT_TRUE(app_->state._profile_confirmed);
  EXPECT_FALSE(app_->state._profile_abandoned);
  EXPECT_TRUE(has_debug("学校模板画像已保存：" + files::to_utf8(out)));
  const Json saved = json::loads(files::read_file(out));
  // Only the changed margin is rewritten: top_cm becomes the typed string "2.5", and its twips are
  // added beside it (2.5 / 2.54 × 1440 = 1417.3, stored as "1417"). bottom_cm went to -1 and back,
  // so it is still the number 2.5.
  EXPECT_EQ(json::dumps(saved["spec"]["page"], std::nullopt, false, false),
            R"({"top_cm": "2.5", "bottom_cm": 2.5, "left_cm": 3.0, "right_cm": 2.5, "top": "1417"})");
  // The corrections go into spec.page; the top-level page block keeps what was extracted.
  EXPECT_EQ(saved["page"]["top"], "1701");
  // A number before and a string now, although the size is the same: the text 小四号 differs from the
  // 小四 shown, and that makes it a correction.
  EXPECT_EQ(saved["levels"]["body"]["sz"], "24");
  EXPECT_EQ(saved["levels"]["1"]["align"], "both");
  EXPECT_EQ(saved["levels"]["2"]["zh_font"], "楷体");
  // Comparing the raw text as well fixes the layout of the file: two-space indent and characters
  // written as they are.
  EXPECT_EQ(files::read_file(out), json::dumps(saved, 2, false, false));

  // Asked once: the next check uses it as it is.
  EXPECT_EQ(on_worker([] { return app_->_confirm_profile_if_needed(); }), p);
}

// Walks one profile through refusal, closing, plain acceptance, a lost file and a changed
// template. Each part starts from the state the one before it left, so their order matters.
TEST_F(ProfileForms, DecliningOrClosingUsesTheGeneralRulesUntilSomethingClearsTheMark) {
  const fs::path out = template_giving(R"({"levels": {}})");
  const auto declined = do_profile_then_confirm([&] {
    const std::string win = app_->_confirm_win;
    EXPECT_EQ(call({win + ".banner", "cget", "-background"}), "#fbeae8");
    EXPECT_EQ(call({win + ".summary.text", "get", "1.0", "end-1c"}), "（未从模板提取到明确的格式要求，将按通用规范处理。）");
    EXPECT_EQ(tk_->get_var(row_var(15)), "未提取（按通用规范检查）");
    // A value typed before declining must be dropped with the dialog; the file is compared with
    // its first text below.
    tk_->set_var(row_var(0), "宋体");
    call({win + ".bar.cancel", "invoke"});
  });
  EXPECT_EQ(declined, std::nullopt);
  EXPECT_TRUE(app_->state._profile_abandoned);
  EXPECT_EQ(files::read_file(out), R"({"levels": {}})");
  // The refusal is remembered: the step answers with no profile and does not ask again.
  EXPECT_EQ(on_worker([] { return app_->_confirm_profile_if_needed(); }), std::nullopt);

  // Going back a step clears the refusal; closing the window is a refusal too.
  app_->state._profile_abandoned = false;
  // The window is destroyed without either button, and the waiting worker must still get its
  // answer.
  EXPECT_EQ(on_worker([] { return app_->_confirm_profile_if_needed(); }, [] { call({"destroy", app_->_confirm_win}); }),
            std::nullopt);
  EXPECT_TRUE(app_->state._profile_abandoned);

  // Accepting without a change leaves the file as it was.
  app_->state._profile_abandoned = false;
  const auto accepted = on_worker([] { return app_->_confirm_profile_if_needed(); },
                                  [] { call({app_->_confirm_win + ".bar.ok", "invoke"}); });
  EXPECT_EQ(accepted, files::to_utf8(out));
  // Nothing was edited, so the compact one-line text survives; writing it back would have given it
  // the indented layout.
  EXPECT_EQ(files::read_file(out), R"({"levels": {}})");

  // The profile file vanished before the next step: what was confirmed for this unchanged template
  // comes back without asking again.
  fs::remove(out);
  const auto again = on_worker([] { return app_->_confirm_profile_if_needed(); });
  // The confirmed profile returns under the name derived from the template's path, not at `out`,
  // where the builder had put it. The path is stripped because the variable still holds its
  // blanks.
  const fs::path restored = template_profile_file(text::strip(app_->state.template_path.get()));
  EXPECT_EQ(again, files::to_utf8(restored));
  EXPECT_EQ(files::read_file(restored), R"({"levels": {}})");
  // The template changed since: it is extracted and asked about anew.
  files::atomic_write(files::from_utf8(text::strip(app_->state.template_path.get())), "a newer template");
  // With no profile path left and the template's content changed, the kept confirmation no longer
  // applies, so the builder runs again and the answer is `out` once more.
  app_->state.profile_path.set("");
  const auto anew = on_worker([] { return app_->_confirm_profile_if_needed(); },
                              [] { call({app_->_confirm_win + ".bar.ok", "invoke"}); });
  EXPECT_EQ(anew, files::to_utf8(out));
}

TEST_F(ProfileForms, ACorrectionThatCannotBeWrittenIsReportedAndAskedAgain) {
  // A folder of its own, so that the profile's directory can disappear while `dir` stays for
  // TearDown.
  const fs::path sub = dir / "gone";
  fs::create_directory(sub);
  const fs::path out = sub / "p.json";
  files::atomic_write(out, PROFILE);
  // Sets the profile path directly; no extraction is needed to reach the dialog.
  app_->state.profile_path.set(files::to_utf8(out));
  const auto p = on_worker([] { return app_->_confirm_profile_if_needed(); }, [&] {
    tk_->set_var(row_var(0), "仿宋");
    files::remove_tree(sub);  // the temporary folder was cleaned while the dialog was open
    call({app_->_confirm_win + ".bar.ok", "invoke"});
  });
  // The path still comes back after the failed write, but _profile_confirmed stays false, so the
  // next check asks again instead of taking the lost corrections as accepted.
  EXPECT_EQ(p, files::to_utf8(out));
  EXPECT_FALSE(app_->state._profile_confirmed);
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0].first, "修正未保存");
  bool logged = false;
  // rfind with position 0 tests for a prefix; what follows it in the message is left open.
  for (const auto& m : app_->state._msgs) logged = logged || m.rfind("[画像修正写回失败] ", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(ProfileForms, StepOneWithoutAProfileSaysSo) {
  // The builder writes a file and returns nothing, which is how a failed extraction looks to the
  // step.
  template_giving("null", false);
  on_worker([] {
    app_->_do_profile("");
    return 0;
  });
  EXPECT_EQ(app_->state.profile_path.get(), "");
  // A failed extraction is not a confirmation, unlike the case without a template below, where
  // there is nothing to confirm and the mark is set at once.
  EXPECT_FALSE(app_->state._profile_confirmed);
  EXPECT_TRUE(has_debug("学校模板要求提取失败（模板可能无样式/批注）"));
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0], (std::pair<std::string, std::string>{"未能提取模板要求", "未能从模板提取格式要求，将按通用规范处理。"}));

  // No template at all: the general rules, already confirmed.
  app_->state.template_path.set("");
  on_worker([] {
    app_->_do_profile("");
    return 0;
  });
  EXPECT_TRUE(app_->state._profile_confirmed);
  ASSERT_EQ(fake->boxes.size(), 2u);
  EXPECT_EQ(fake->boxes[1].first, "无需提取学校要求");
  EXPECT_EQ(fake->boxes[1].second,
            "未选择学校模板，将按通用论文格式规范检查 / 修正。\n\n如需按学校具体要求处理，请点“上一步”回到第①步，先选择学校模板再重做。");
  // Already confirmed and without a profile: no dialog, and no value means the general rules.
  EXPECT_EQ(on_worker([] { return app_->_confirm_profile_if_needed(); }), std::nullopt);
}

// Runs `drive` on the manual form once it shows; the form is opened by its button, as the user does.
void with_manual_form(tk::Interp& tk, App& app, const std::function<void(const std::string& win)>& drive) {
  // Armed before the click, because the button's command returns only when the form has closed.
  // `drive` therefore has to close it, and the caller can check the state right after this
  // function.
  when_shown(
      tk, [&app] { return app._manual_win; }, [&app, drive] { drive(app._manual_win); }, [] { return false; });
  tk.call({app._manual_btn, "invoke"});
}

std::string var_of(tk::Interp& tk, const std::string& win, const std::string& key) {
  // Widgets are numbered by their row's place in _MANUAL_FORM, so looking the key up keeps the
  // tests right when rows are added or moved.
  const auto& rows = _MANUAL_FORM();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].key == key) {
      const std::string c = win + ".area.cv.form.c" + std::to_string(i);
      const std::string cls = tk.call({"winfo", "class", c});
      // A checkbutton keeps its state in -variable; its -textvariable would be the label. The
      // other fields hold their value in -textvariable.
      return tk.call({c, "cget", cls == "Checkbutton" ? "-variable" : "-textvariable"});
    }
  }
  // An unknown key gives an empty name, which the caller's next Tcl call then receives.
  return "";
}

// Builds the path of one widget in a row without checking that it exists, so a test can also ask
// for one that should be absent. `part` picks the widget: "c" for the input, "l" for the title,
// "h" for the hint.
std::string widget_of(const std::string& win, const std::string& key, const char* part = "c") {
  const auto& rows = _MANUAL_FORM();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].key == key) return win + ".area.cv.form." + part + std::to_string(i);
  }
  return "";
}

// Fills the form once, then follows its profile through a lost file, a stale template path,
// clearing, a cancelled visit and a second confirmation. Later parts rely on the `values` and
// `file` confirmed in the first.
TEST_F(ProfileForms, TheManualFormBuildsAConfirmedProfileAndRemembersIt) {
  auto& st = app_->state;
  st.input_mode.set("manual");
  app_->_set_input_mode();
  settle();
  with_manual_form(*tk_, *app_, [&](const std::string& win) {
    EXPECT_EQ(call({"wm", "title", win}), "手动填写格式要求");
    EXPECT_EQ(tk_->get_var(var_of(*tk_, win, "global_en_font")), "Times New Roman");
    EXPECT_EQ(tk_->get_var(var_of(*tk_, win, "1_zh_font")), "");
    EXPECT_EQ(tk_->get_var(var_of(*tk_, win, "ref_use_default")), "0");
    EXPECT_EQ(call({widget_of(win, "1_size"), "cget", "-state"}), "readonly");
    EXPECT_EQ(call({"winfo", "exists", widget_of(win, "ref_use_default", "h")}), "0");  // its hint is never shown
    // 960 x 780 as designed, but a 768-pixel screen keeps the whole window and its buttons on it.
    EXPECT_EQ(call({"winfo", "width", win}), "960");
    EXPECT_LE(std::stoi(call({"winfo", "rooty", win})) + std::stoi(call({"winfo", "height", win})), 768);
    EXPECT_EQ(call({"winfo", "ismapped", win + ".bar.ok"}), "1");
    EXPECT_TRUE(fs::exists(screenshot("manual_form_dialog.png", call({"wm", "frame", win}))));

    // The blanks are typed on purpose; the stored value further down is the bare 黑体.
    tk_->set_var(var_of(*tk_, win, "1_zh_font"), "  黑体 ");
    tk_->set_var(var_of(*tk_, win, "1_bold"), "1");
    tk_->set_var(var_of(*tk_, win, "1_size"), "小二");
    // A bad number planted now and refused later, when OK is pressed.
    tk_->set_var(var_of(*tk_, win, "2_before"), "abc");
    tk_->set_var(var_of(*tk_, win, "page_left"), "3");
    tk_->set_var(var_of(*tk_, win, "ref_t_zh_font"), "宋体");
    const std::string cv = win + ".area.cv";
    // The scroll region is a list of left, top, right and bottom, so element 3 is the height of
    // the form. The update first lets Tk lay out the rows that were just shown or hidden.
    const auto region_height = [&] {
      call({"update"});
      return std::stod(tk_->split_list(call({cv, "cget", "-scrollregion"})).at(3));
    };
    const double full = region_height();
    const std::string ref_title = widget_of(win, "ref_t_zh_font", "l");
    // The section's band sits in the row before its first title, so the number is cut from the
    // title's path and lowered by one: a title ending in .l40 would give .s39. The 2 skips the
    // ".l" itself.
    const std::string band = win + ".area.cv.form.s" + std::to_string(std::stoi(ref_title.substr(ref_title.rfind(".l") + 2)) - 1);
    EXPECT_EQ(call({"winfo", "manager", band}), "grid");
    // Scrolled down to the references, then the GB/T 7714 box hides their detail rows.
    call({cv, "yview", "moveto", "0.62"});
    call({"update"});
    EXPECT_TRUE(fs::exists(screenshot("manual_form_references_shown.png", call({"wm", "frame", win}))));
    call({widget_of(win, "ref_use_default"), "invoke"});
    const double hidden = region_height();
    EXPECT_LT(hidden, full - 200);
    // One widget of each kind is checked: band, title, input and hint. Hidden ones still exist but
    // have no geometry manager, which is why "winfo manager" answers with an empty string rather
    // than an error.
    for (const std::string& w : {band, ref_title, widget_of(win, "ref_i_hanging_3"), widget_of(win, "ref_i_size", "h")}) {
      EXPECT_EQ(call({"winfo", "manager", w}), "") << w;
    }
    EXPECT_EQ(call({"winfo", "manager", widget_of(win, "page_top")}), "grid");
    call({cv, "yview", "moveto", "0.5"});
    call({"update"});
    EXPECT_TRUE(fs::exists(screenshot("manual_form_gbt7714_hides_reference_rows.png", call({"wm", "frame", win}))));
    // Unticked, they come back with what was typed.
    call({widget_of(win, "ref_use_default"), "invoke"});
    // The height may differ by a pixel; a larger difference would mean that a row did not come
    // back.
    EXPECT_NEAR(region_height(), full, 1);
    EXPECT_EQ(call({"winfo", "manager", ref_title}), "grid");
    EXPECT_EQ(tk_->get_var(var_of(*tk_, win, "ref_t_zh_font")), "宋体");
    // Ticked again before confirming, so the 宋体 typed in a reference row has to be left out of the
    // stored values.
    call({widget_of(win, "ref_use_default"), "invoke"});
    call({win + ".bar.remember", "invoke"});
    // A spacing that is no number is refused by its section and name; the form stays open.
    call({win + ".bar.ok", "invoke"});
    EXPECT_EQ(call({"winfo", "exists", win}), "1");
    ASSERT_FALSE(fake->boxes.empty());
    EXPECT_EQ(fake->boxes.back().first, "数值不合理");
    EXPECT_TRUE(fake->boxes.back().second.starts_with("「② 二级标题 · 段前间距」填写的「abc」")) << fake->boxes.back().second;
    fake->boxes.clear();
    tk_->set_var(var_of(*tk_, win, "2_before"), "");
    call({win + ".bar.ok", "invoke"});
  });
  // Just the filled fields are kept, with the preset English font among them. The emptied 2_before
  // and the hidden ref_t_zh_font are missing, the ticks are booleans, and the margin stays the
  // string "3".
  const Json values = json::loads(R"({"global_en_font": "Times New Roman", "1_zh_font": "黑体", "1_size": "小二",
      "1_bold": true, "ref_use_default": true, "page_left": "3"})");
  EXPECT_EQ(st._manual_form_values, values);
  EXPECT_TRUE(st._manual_remember);
  // The file name is worked out from the values, so the same form leads to the same file; the
  // rebuilding and the second confirmation below depend on that.
  const fs::path file = manual_profile_file(values);
  EXPECT_EQ(st.manual_profile_path, files::to_utf8(file));
  EXPECT_EQ(st.profile_path.get(), files::to_utf8(file));
  EXPECT_TRUE(st._manual_filled);
  EXPECT_TRUE(st._profile_confirmed);
  // The file must equal a fresh build from the stored values, which is what allows it to be made
  // again after it is lost.
  EXPECT_EQ(files::read_file(file), json::dumps(_build_manual_profile(values), 2, false, false));
  EXPECT_EQ(files::read_file(app_->_manual_config_path()),
            json::dumps(Json{{"values", values}, {"remember", true}}, std::nullopt, false, false));
  // The step card shows it as its events run, however long a loaded machine takes.
  pump_until(*tk_, [] { return call({app_->_manual_status, "cget", "-text"}) == "✓ 已填写手动格式（点此修改）"; }, 30s);
  settle();
  EXPECT_EQ(call({app_->_manual_status, "cget", "-text"}), "✓ 已填写手动格式（点此修改）");
  EXPECT_EQ(call({app_->_manual_btn, "cget", "-text"}), "重新填写格式 ›");
  EXPECT_EQ(call({app_->_profile_info_lbl, "cget", "-text"}), "已填写手动格式");
  EXPECT_TRUE(fs::exists(screenshot("main_window_manual_form_filled.png")));

  // The profile file vanished from the temporary folder: step ① builds it again from the form.
  fs::remove(file);
  // The mark is cleared as well, so _do_profile has to rebuild the file and set the confirmation
  // itself.
  st._profile_confirmed = false;
  on_worker([] {
    app_->_do_profile("");
    return 0;
  });
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(st._profile_confirmed);
  fs::remove(file);
  // The confirming step must rebuild a missing file too, not only step ①, and without a dialog.
  EXPECT_EQ(on_worker([] { return app_->_confirm_profile_if_needed(); }), files::to_utf8(file));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fake->boxes.empty());

  // A template's profile left in the path never stands in for the form's: the steps use the form's.
  const fs::path stale = write("template_profile.json", PROFILE);
  st.profile_path.set(files::to_utf8(stale));
  // In manual mode manual_profile_path decides; the other path in profile_path is passed over.
  EXPECT_EQ(on_worker([] { return app_->_confirm_profile_if_needed(); }), files::to_utf8(file));
  // "清除" in manual mode: the general rules, and the strip and the box say so.
  app_->_clear_profile();
  EXPECT_EQ(on_worker([] { return app_->_confirm_profile_if_needed(); }), std::nullopt);
  EXPECT_FALSE(st._manual_filled);
  EXPECT_EQ(call({app_->_manual_btn, "cget", "-text"}), "手动填写格式要求 ›");
  EXPECT_EQ(app_->profile_info_var.get(), "手动格式未填写：现按通用规范处理，填写后按手动格式");
  // Puts back by hand the three fields that mark the form as filled, so the next parts start from
  // a confirmed form again.
  st._manual_filled = true;
  st.manual_profile_path = files::to_utf8(file);
  st.profile_path.set(st.manual_profile_path);

  // Opened again: the form shows what was confirmed; cancelling changes nothing.
  with_manual_form(*tk_, *app_, [&](const std::string& win) {
    EXPECT_EQ(tk_->get_var(var_of(*tk_, win, "1_zh_font")), "黑体");
    EXPECT_EQ(tk_->get_var(var_of(*tk_, win, "1_bold")), "1");
    // The value hidden at confirmation was not stored, so the reopened form starts that row empty.
    EXPECT_EQ(tk_->get_var(var_of(*tk_, win, "ref_t_zh_font")), "");
    EXPECT_EQ(call({"winfo", "manager", widget_of(win, "ref_t_zh_font")}), "");
    EXPECT_EQ(tk_->get_var(call({win + ".bar.remember", "cget", "-variable"})), "1");
    // Toggled and then cancelled: the box takes effect only through OK, so the mark and the
    // remembered file are both still there afterwards.
    call({win + ".bar.remember", "invoke"});
    call({win + ".bar.cancel", "invoke"});
  });
  EXPECT_TRUE(st._manual_remember);
  EXPECT_TRUE(fs::exists(app_->_manual_config_path()));

  // Confirmed without the remember box: the remembered form is forgotten.
  with_manual_form(*tk_, *app_, [&](const std::string& win) {
    call({win + ".bar.remember", "invoke"});
    call({win + ".bar.ok", "invoke"});
  });
  // Only the copy on disk goes; the values stay in the state, and the form can be reopened filled
  // in this session.
  EXPECT_FALSE(st._manual_remember);
  EXPECT_FALSE(fs::exists(app_->_manual_config_path()));
  EXPECT_EQ(st._manual_form_values, values);
}

TEST_F(ProfileForms, TheRememberedManualFormComesBackAtStart) {
  auto& st = app_->state;
  const fs::path cfg = app_->_manual_config_path();
  // Holds the bare values, without the "values" and "remember" wrapper that the confirmed form
  // writes; the restore has to accept this shape too.
  write_manual_config(cfg, json::loads(R"({"body_zh_font": "宋体", "page_top": "2.5"})"));
  st._tpl_locked = true;  // a remembered template wins
  app_->_restore_manual_config();
  EXPECT_EQ(st.input_mode.get(), "template");
  // A locked template skips the restore but must not delete the file, which the second attempt
  // below reads.
  EXPECT_TRUE(fs::exists(cfg));

  st._tpl_locked = false;
  app_->_restore_manual_config();
  EXPECT_EQ(st.input_mode.get(), "manual");
  EXPECT_TRUE(st._manual_remember);
  EXPECT_TRUE(st._manual_filled);
  EXPECT_TRUE(st._profile_confirmed);
  // A restored form gets a file of its own rather than the name manual_profile_file gives.
  const fs::path autoload = manual_autoload_profile_file();
  EXPECT_EQ(st.profile_path.get(), files::to_utf8(autoload));
  const Json profile = json::loads(files::read_file(autoload));
  EXPECT_EQ(profile["levels"]["body"]["zh_font"], "宋体");
  // The form keeps the margin as the string "2.5"; building the profile turns it into a number.
  EXPECT_EQ(profile["spec"]["page"]["top_cm"], 2.5);
  settle();
  EXPECT_EQ(call({app_->_manual_status, "cget", "-text"}), "✓ 已填写手动格式（点此修改）");

  // An empty object restores nothing; a list that is no form is logged and the start goes on.
  st.input_mode.set("template");
  app_->_set_input_mode();
  files::atomic_write(cfg, "{}");
  app_->_restore_manual_config();
  EXPECT_EQ(st.input_mode.get(), "template");
  // Valid JSON of the wrong shape: the failure has to be caught and logged, as an exception here
  // would stop the program's start.
  files::atomic_write(cfg, "[1]");
  app_->_restore_manual_config();
  EXPECT_EQ(st.input_mode.get(), "template");
  ASSERT_FALSE(st._msgs.empty());
  EXPECT_EQ(st._msgs.back().rfind("[手动配置自动载入失败] ", 0), 0u) << st._msgs.back();
  // The wrapper is right but "values" is a string, so the check has to reach inside the object.
  files::atomic_write(cfg, R"({"values": "x"})");
  app_->_restore_manual_config();
  EXPECT_EQ(st.input_mode.get(), "template");
  EXPECT_EQ(st._msgs.back().rfind("[手动配置自动载入失败] ", 0), 0u);
}

// Runs the whole chain with the real engine: extract from a corpus template, edit one margin, then
// check a thesis against the result. It is skipped when the corpus files are not there.
TEST_F(ProfileForms, ACorpusTemplateConfirmedWithAnEditedMarginIsWhatTheCheckReads) {
  DORVANE_CORPUS_FILE_OR_SKIP(tpl, "templates/dlnu-professional-master-template-comments.docx");
  DORVANE_CORPUS_FILE_OR_SKIP(thesis, "theses/swjtu-2023-full.docx");
  app_->profile_builder = engine_profile_builder();
  app_->state.template_path.set(files::to_utf8(tpl));
  const auto p = do_profile_then_confirm([&] {
    const std::string win = app_->_confirm_win;
    EXPECT_NE(call({win + ".banner.text", "cget", "-text"}).find("已读取学校模板批注"), std::string::npos);
    settle();
    EXPECT_TRUE(fs::exists(screenshot("profile_confirm_dialog_dlnu_template.png", call({"wm", "frame", win}))));
    tk_->set_var(row_var(11), "4.4");
    call({win + ".bar.ok", "invoke"});
  });
  ASSERT_TRUE(p);
  // The real builder writes to the name derived from the template's path, the same one the
  // restored profile used above.
  EXPECT_EQ(fs::path(*p), template_profile_file(files::to_utf8(tpl)));
  const Json saved = json::loads(files::read_file(files::from_utf8(*p)));
  EXPECT_EQ(saved["spec"]["page"]["top_cm"], "4.4");
  // 4.4 / 2.54 × 1440 = 2494.5 twips, stored as the whole number 2494 next to the typed
  // centimetres.
  EXPECT_EQ(saved["spec"]["page"]["top"], "2494");
  // The check gets only the two paths, so the edited 4.4 can reach its report through the saved
  // file alone.
  const std::string report = engine::run_check(files::to_utf8(thesis), *p);
  EXPECT_NE(report.find("页边距上边应为 4.4cm（批注要求）"), std::string::npos) << report.substr(0, 3000);
}

}  // namespace
}  // namespace dorvane::gui
