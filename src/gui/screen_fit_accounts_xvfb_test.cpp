// What the window says is what happened, through its real widgets and boxes at 1366x768 and again
// at 1024x768: the done box of a fix of a fixed copy says what the fix removed, a copy the program
// made picked alone is named so, the close question about a batch goes when the batch ends, About
// promises only what the program does, and the manual form's refusals keep a value with its unit,
// call a negative number negative and offer only values the other line type takes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/comments.hpp"
#include "engine/engine.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "gui/start.hpp"
#include "gui/wizard.hpp"
#include "gui/xvfb_test_support.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xvfb::pump_for;
using xvfb::pump_until;

// The fake file pickers, with the window's real message boxes.
struct RealBoxes : xvfb::FakeDialogs {
  tk::Interp* tk = nullptr;
  void info(const std::string& t, const std::string& m) override {
    xvfb::FakeDialogs::info(t, m);
    message_box(*tk, ".", "info", "ok", t, m);
  }
  void error(const std::string& t, const std::string& m) override {
    xvfb::FakeDialogs::error(t, m);
    message_box(*tk, ".", "error", "ok", t, m);
  }
};

// Runs `look` once the window `w()` names is mapped (polled from the event loop, so it also runs
// while the program waits for a box of its own).
void when_up(tk::Interp& tk, std::function<std::string()> w, std::function<void()> look) {
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk.command("accounts_probe", [&tk, w, look, poll, tries](const tk::Words&) {
    const std::string name = w();
    if (!name.empty() && tk.call({"winfo", "exists", name}) == "1" && tk.call({"winfo", "ismapped", name}) == "1") {
      pump_for(tk, 200ms);
      look();
    } else if (++*tries < 1200) {
      tk.call({"after", "50", tk::list({*poll})});
    } else {
      ADD_FAILURE() << name << " never opened";
    }
    return std::string();
  });
  tk.call({"after", "50", tk::list({*poll})});
}

class ScreenFitAccounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
    ASSERT_TRUE(xvfb::wait_until_shown(*tk_, *app_, true));
    pump_for(*tk_, 500ms);
  }
  void SetUp() override {
    auto d = std::make_unique<RealBoxes>();
    auto f = std::make_unique<xvfb::FakeFlowDialogs>();
    fake = d.get();
    flow = f.get();
    fake->tk = tk_;
    app_->dialogs = std::move(d);
    app_->flow_dialogs = std::move(f);
    app_->engine = engine_flows();
    app_->_delete_manual_config();
    app_->_reset_wizard();
    dir = files::make_temp_dir("dorvane_accounts_xvfb_");
  }
  void TearDown() override {
    pump_until(*tk_, [] { return !app_->state.running; });
    pump_for(*tk_, 200ms);
    files::remove_tree(dir);
    app_->run_temp->remove_all();
    app_->run_temp = std::make_shared<RunTemp>();
  }
  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static std::string shot(const std::string& what, const std::string& window = "root") {
    call({"update"});
    return files::to_utf8(xvfb::screenshot("accounts_" + what + "_" + xvfb::screen_name() + ".png", window));
  }
  static std::string frame(const std::string& w) { return call({"wm", "frame", w}); }
  // The lines of a Tk message box as shown.
  static std::vector<std::string> box_lines(const std::string& mb) { return text::split(call({mb + ".msg", "cget", "-text"}), "\n"); }

  RealBoxes* fake = nullptr;
  xvfb::FakeFlowDialogs* flow = nullptr;
  fs::path dir;
  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
};
tk::Interp* ScreenFitAccounts::tk_ = nullptr;
Look* ScreenFitAccounts::look_ = nullptr;
App* ScreenFitAccounts::app_ = nullptr;

const std::string MB = ".__tk__messagebox";

// The text of a Word document's body, its tags dropped.
std::string body_text(const fs::path& docx) {
  const std::string xml = zip::Reader(docx).read("word/document.xml");
  std::string out;
  bool in_tag = false;
  for (char c : xml) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out += c;
  }
  return out;
}

bool on_one_line(const std::vector<std::string>& lines, const std::string& piece) {
  for (const std::string& l : lines)
    if (text::contains(l, piece)) return true;
  return false;
}

// A copy the program corrected, picked again as a thesis: the picker says it is one, and the done
// box of its fix says how many of the earlier run's comments it removed, as its change report does.
TEST_F(ScreenFitAccounts, ASecondFixSaysWhatItRemovedAndAPickedCopyIsNamedAsOne) {
  using testing::para;
  const fs::path thesis = testing::DocxBuilder()
                              .body(para("第一章 绪论") + para("本文研究论文的格式,并给出结论.这一段足够长,用来让正文的规则生效.") +
                                    para("1.1 研究背景") + para("研究背景的内容,这里写得足够长,以便正文的规则生效."))
                              .write(dir / "张三.docx");
  // The first fix, as the window's engine makes it, signed as the window signs.
  const fs::path once = dir / "张三_已修正.docx";
  engine::FixOptions o;
  o.add_comments = true;
  o.author = app_->state.author_var.get();
  o.report_docx = files::to_utf8(dir / "first_report.docx");
  o.xlsx_path = files::to_utf8(dir / "first.xlsx");
  app_->engine.run_fix_headings(files::to_utf8(thesis), files::to_utf8(once), o);
  const long long first = static_cast<long long>(docxutils::comments(once).size());
  ASSERT_GT(first, 0) << "the first fix wrote no comment";

  // Picked alone: the notice, a real box.
  std::vector<std::string> notice;
  std::string notice_title;
  when_up(*tk_, [] { return MB; }, [&] {
    notice_title = call({"wm", "title", MB});
    notice = box_lines(MB);
    shot("picked_copy_named_as_one", frame(MB));
    call({MB + ".ok", "invoke"});
  });
  fake->files = {files::to_utf8(once)};
  call({app_->_thesis_box + ".buttons.main", "invoke"});
  pump_for(*tk_, 300ms);
  ASSERT_FALSE(notice.empty()) << "no word that the thesis is the program's own copy";
  EXPECT_EQ(notice_title, "所选论文是本程序生成的结果");
  const std::string said = text::join(notice, "");
  EXPECT_TRUE(text::contains(said, "「张三_已修正.docx」是本程序生成的结果（已修正稿）")) << said;
  EXPECT_TRUE(text::contains(said, "说明批注会被删除")) << said;
  EXPECT_TRUE(on_one_line(notice, "张三_已修正.docx")) << text::join(notice, "\n");
  // A thesis that is none gets no such word.
  fake->boxes.clear();
  fake->files = {files::to_utf8(thesis)};
  call({app_->_thesis_box + ".buttons.main", "invoke"});
  pump_for(*tk_, 200ms);
  EXPECT_TRUE(fake->boxes.empty()) << fake->boxes.front().second;
  fake->files = {files::to_utf8(once)};
  when_up(*tk_, [] { return MB; }, [&] { call({MB + ".ok", "invoke"}); });
  call({app_->_thesis_box + ".buttons.main", "invoke"});
  pump_for(*tk_, 300ms);

  // Step ③, the fix, then the save and the real done box.
  app_->state.step_index = 2;
  app_->_set_fix_mode("fix");
  flow->answers = {true};
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && fix_phase(app_->state, "fix") == "fixed"; }, 600s))
      << (fake->boxes.empty() ? "" : fake->boxes.back().second);
  const fs::path saved = dir / "导出" / "张三_已修正.docx";
  fs::create_directories(saved.parent_path());
  flow->saves = {files::to_utf8(saved)};
  auto real = tk_flow_dialogs(*tk_, ".");
  std::vector<std::string> done;
  int done_width = 0;
  flow->real_modal = [&](const std::string& t, const std::string& x, const ModalButtons& b) {
    when_up(*tk_, [] {
      for (const auto& c : tk_->split_list(call({"winfo", "children", "."})))
        if (c.rfind(".modal", 0) == 0) return c;
      return std::string();
    }, [&] {
      for (const auto& c : tk_->split_list(call({"winfo", "children", "."}))) {
        if (c.rfind(".modal", 0) != 0) continue;
        done = text::split(call({c + ".text", "cget", "-text"}), "\n");
        done_width = std::stoi(call({"winfo", "width", c + ".text"}));
        EXPECT_TRUE(xvfb::frame_rect(frame(c)).inside({0, 0, std::stoi(call({"winfo", "screenwidth", "."})),
                                                        std::stoi(call({"winfo", "screenheight", "."}))}));
        shot("second_fix_done_box", frame(c));
        call({c + ".buttons.b1", "invoke"});
      }
    });
    return real->modal(t, x, b);
  };
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, [&] { return !done.empty(); }, 60s));
  flow->real_modal = nullptr;
  const std::string box = text::join(done, "");
  EXPECT_TRUE(text::contains(box, "已删除上次修正时本程序添加的 " + std::to_string(first) + " 条说明批注")) << text::join(done, "\n");
  EXPECT_TRUE(text::contains(box, "它们说明的修改仍保留在文档中")) << box;
  for (const std::string& l : done) EXPECT_LE(std::stoi(call({"font", "measure", std::string(F_BODY), l})), done_width) << l;
  // The change report says the same number.
  const std::string report = body_text(dir / "导出" / "张三_已修正_修改报告.docx");
  EXPECT_TRUE(text::contains(report, "已删除上次修正时本程序添加的 " + std::to_string(first) + " 条说明批注")) << report;
}

// The close question asked while a batch runs goes when the batch ends: it would offer to abort
// work that has finished. The window stays, and what the batch hands the window then runs.
TEST_F(ScreenFitAccounts, TheCloseQuestionOfABatchGoesWhenTheBatchEnds) {
  std::mutex m;
  std::condition_variable cv;
  bool hold = true;
  int entered = 0;
  const auto let_go = [&] {
    {
      std::lock_guard<std::mutex> l(m);
      hold = false;
    }
    cv.notify_all();
  };
  struct LetGo {
    std::function<void()> go;
    ~LetGo() { go(); }
  } let_go_at_end{let_go};
  app_->engine.normalize_input = [](const std::string& p, engine::ConvJob&) { return engine::Normalized{p, std::nullopt}; };
  app_->engine.run_annotate = [&](const std::string&, const std::string& dst, const std::string&, const std::string&,
                                  const std::string& xlsx) {
    {
      std::unique_lock<std::mutex> l(m);
      ++entered;
      cv.wait(l, [&] { return !hold; });
    }
    files::atomic_write(files::from_utf8(dst), "annotated");
    files::atomic_write(files::from_utf8(xlsx), "xlsx");
    return std::string("批注清单");
  };
  std::vector<std::string> picked;
  for (const char* who : {"甲", "乙", "丙"}) {
    const fs::path t = dir / (std::string(who) + ".docx");
    files::atomic_write(t, "thesis");
    picked.push_back(files::to_utf8(t));
  }
  fake->files = picked;
  call({app_->_thesis_box + ".buttons.main", "invoke"});
  app_->flow_dialogs = tk_flow_dialogs(*tk_, ".");
  app_->state.step_index = 2;
  app_->_set_fix_mode("annotate");
  when_up(*tk_, [] { return MB; }, [&] { call({MB + ".yes", "invoke"}); });  // the delivery, confirmed
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, [&] {
    std::lock_guard<std::mutex> l(m);
    return entered > 0;
  }));
  ASSERT_TRUE(app_->state.running);

  std::string question, after;
  bool gone = false;
  when_up(*tk_, [] { return MB; }, [&] {
    if (call({"wm", "title", MB}) != "确认关闭") return;
    question = call({MB + ".msg", "cget", "-text"});
    shot("close_question_while_batch_runs", frame(MB));
    let_go();  // the batch finishes while the question is open
    gone = pump_until(*tk_, [] { return call({"winfo", "exists", MB}) == "0"; }, 30s);
    if (!gone) call({MB + ".no", "invoke"});
    // What the batch handed the window runs next: it asks where to save (cancelled here) and says so.
    when_up(*tk_, [] { return MB; }, [&] {
      after = call({"wm", "title", MB});
      call({MB + ".ok", "invoke"});
    });
  });
  // ✕ on the main window, as the window manager reports it.
  call({"after", "10", tk::list({"eval", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})})});
  ASSERT_TRUE(pump_until(*tk_, [&] { return !question.empty() && !app_->state.running; }, 60s));
  pump_for(*tk_, 300ms);
  EXPECT_TRUE(text::starts_with(question, "正在处理")) << question;
  EXPECT_TRUE(gone) << "the close question stayed after its batch had ended";
  EXPECT_EQ(call({"winfo", "exists", "."}), "1");
  ASSERT_TRUE(pump_until(*tk_, [&] { return !after.empty(); }, 30s));
  EXPECT_EQ(after, "未导出");
  shot("window_after_batch_close_question_went");
}

// About says what the program changes and what it only finds: every change report says 表格三线化
// is not fixed, so no clause that promises a correction names 三线表.
TEST_F(ScreenFitAccounts, AboutPromisesOnlyWhatTheProgramDoes) {
  const std::string win = app_->show_about();
  pump_for(*tk_, 500ms);
  const std::string inner = win + ".sf_canvas.inner";
  std::string all;
  int promises = 0;
  for (const std::string& w : tk_->split_list(call({"winfo", "children", inner}))) {
    if (call({"winfo", "class", w}) != "Label") continue;
    const std::string t = text::replace_all(call({w, "cget", "-text"}), "\n", "");
    all += t + "\n";
    for (const std::string& clause : text::split(text::replace_all(t, "。", "；"), "；")) {
      if (text::contains(clause, "改至") || text::contains(clause, "修正")) {
        ++promises;
        EXPECT_FALSE(text::contains(clause, "三线表")) << clause;
      }
      if (text::contains(clause, "三线表"))
        EXPECT_TRUE(text::contains(clause, "人工") || text::contains(clause, "手动")) << clause;
    }
  }
  EXPECT_GT(promises, 0) << all;
  EXPECT_TRUE(text::contains(all, "三线表")) << all;
  shot("about_promises", frame(win));
  call({"destroy", win});
}

// The manual form's refusal, in the real box: a value stays with its unit and a comparison with its
// measure, a negative number is called negative, and 「多倍行距」 is offered only for a value it takes.
TEST_F(ScreenFitAccounts, TheManualFormsRefusalKeepsUnitsWholeAndSaysWhatIsWrong) {
  std::vector<std::string> lines;
  std::string title;
  bool kept_open = false;
  when_up(*tk_, [] { return app_->_manual_win; }, [&] {
    const std::string w = app_->_manual_win;
    const std::string var = "::dorvane::mf" + w.substr(std::string(".manual_form").size()) + "_";
    tk_->set_var(var + "1_line_type", "固定值(磅)");
    tk_->set_var(var + "1_line_val", "5");
    tk_->set_var(var + "2_line_type", "最小值(磅)");
    tk_->set_var(var + "2_line_val", "0");
    tk_->set_var(var + "body_line_type", "多倍行距(倍)");
    tk_->set_var(var + "body_line_val", "-5");
    when_up(*tk_, [] { return MB; }, [&] {
      title = call({"wm", "title", MB});
      lines = box_lines(MB);
      shot("manual_form_refusal", frame(MB));
      call({MB + ".ok", "invoke"});
    });
    call({w + ".bar.ok", "invoke"});
    kept_open = call({"winfo", "exists", w}) == "1";
    call({w + ".bar.cancel", "invoke"});
  });
  app_->_open_manual_dialog();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(kept_open);
  EXPECT_EQ(title, "数值不合理");
  const std::string shown = text::join(lines, "\n"), flat = text::join(lines, "");
  EXPECT_TRUE(text::contains(flat, "「-5」是负数")) << shown;
  EXPECT_FALSE(text::contains(flat, "不是数字")) << shown;
  EXPECT_FALSE(text::contains(flat, "0 倍行距")) << shown;
  EXPECT_FALSE(text::contains(flat, "5 倍行距")) << shown;
  for (const char* whole : {"5 磅低于", "0 磅低于", "低于 6 磅", "（单位：倍，如 1.25）"})
    EXPECT_TRUE(on_one_line(lines, whole)) << whole << " broken in\n" << shown;
  for (const std::string& l : lines)
    for (const char* unit : {"磅", "倍", "于"}) EXPECT_FALSE(text::starts_with(l, unit)) << shown;
}

}  // namespace
}  // namespace dorvane::gui
