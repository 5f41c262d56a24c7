// Which thesis a saved result belongs to, through the real window at 1366x768 and again at
// 1024x768: the click orders of an advisor working through a group of theses (finish one, pick the
// next, then remember to save), with the real engine on small theses whose first paragraphs name
// their students. Each order is checked by the files it saves (name, folder, first paragraph), the
// step ticks and what the thesis card says.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"
#include "gui/batch.hpp"
#include "gui/look.hpp"
#include "gui/start.hpp"
#include "gui/wizard.hpp"
#include "gui/xvfb_test_support.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DocxBuilder;
using testing::para;
using xvfb::pump_for;
using xvfb::pump_until;

// Saves where the save-as box suggests, so the saved path is the suggestion.
struct SuggestedSaves : xvfb::FakeFlowDialogs {
  std::optional<std::string> save_file(const SaveAsk& ask) override {
    save_asks.push_back(ask);
    return files::to_utf8(files::from_utf8(ask.initial_dir) / files::from_utf8(ask.initial_file));
  }
};

// The first paragraph with text of each document, read by python-docx.
std::vector<std::string> first_paragraphs(const std::vector<fs::path>& docs) {
  static const char* const script = R"(
import sys, docx
for p in sys.argv[1:]:
    print(next((q.text for q in docx.Document(p).paragraphs if q.text.strip()), ''))
)";
  std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
  for (const auto& d : docs) argv.push_back(d.string());
  process::Options o;
  o.timeout = std::chrono::seconds(300);
  const auto r = process::run(argv, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return text::splitlines(r.out);
}

class ScreenFitResults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
    ASSERT_TRUE(xvfb::wait_until_shown(*tk_, *app_, true));
    pump_for(*tk_, 300ms);
  }
  void SetUp() override {
    std::tie(fake, flow) = xvfb::fake_dialogs<SuggestedSaves>(*app_);
    app_->engine = engine_flows();
    // The gate holds every annotate run while `hold` is set (a batch photographed at work).
    const auto annotate = app_->engine.run_annotate;
    app_->engine.run_annotate = [this, annotate](const std::string& s, const std::string& d, const std::string& p,
                                                 const std::string& a, const std::string& x) {
      {
        std::unique_lock<std::mutex> l(m);
        started += 1;
        cv.wait(l, [this] { return !hold; });
      }
      return annotate(s, d, p, a, x);
    };
    app_->_reset_wizard();
    root = files::make_temp_dir("dorvane_results_xvfb_");
    li = thesis(root / "甲", "李 同学 (硕士) {终稿} 论文.docx", "李同学的硕士论文");
    zhang = thesis(root / "乙", "硕士论文_张同学.docx", "张同学的硕士论文");
    for (const char* who : {"王一", "王二", "王三", "王四"}) {
      group.push_back(thesis(root / "丙", std::string(who) + ".docx", std::string(who) + "的论文"));
    }
  }
  void TearDown() override {
    release();
    pump_until(*tk_, [] { return !app_->state.running; });
    pump_for(*tk_, 100ms);
    app_->_reset_wizard();
    files::remove_tree(root);
  }
  static fs::path thesis(const fs::path& folder, const std::string& name, const std::string& first) {
    fs::create_directories(folder);
    return DocxBuilder()
        .body(para(first))
        .body(para("第1章 绪论", "Heading1"))
        .body(para("本文研究论文格式的检查与修正。"))
        .write(folder / files::from_utf8(name));
  }
  void release() {
    {
      std::lock_guard<std::mutex> l(m);
      hold = false;
    }
    cv.notify_all();
  }

  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static std::string text(const std::string& w) { return call({w, "cget", "-text"}); }
  static bool bar_shown() { return call({"winfo", "manager", app_->progress}) == "pack"; }
  static std::string ticks() {
    std::string out;
    for (const auto& c : app_->_step_circle) out += (out.empty() ? "" : " ") + text(c);
    return out;
  }
  void choose(const std::vector<fs::path>& theses) {
    fake->files.clear();
    for (const auto& t : theses) fake->files.push_back(files::to_utf8(t));
    call({app_->_thesis_box + ".buttons.main", "invoke"});
  }
  void choose_folder(const fs::path& folder) {
    fake->folder = files::to_utf8(folder);
    call({app_->_thesis_box + ".buttons.second", "invoke"});
  }
  static void press_and_wait() {
    call({app_->_next_btn, "invoke"});
    ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && !bar_shown(); }, 300s));
    pump_for(*tk_, 100ms);
  }
  // Steps ① and ② (their reports saved where suggested, a batch's into `reports`) and step ③'s
  // annotated copies, not saved yet.
  void annotate_unsaved(const fs::path& reports = {}) {
    press_and_wait();  // ①: no template, the general rules
    fake->folder = files::to_utf8(reports);
    press_and_wait();  // ②
    ASSERT_EQ(app_->state.step_index, 2) << (fake->boxes.empty() ? "" : fake->boxes.back().second);
    app_->_set_fix_mode("annotate");
    flow->answers = {true};
    fake->folder = std::nullopt;  // a batch's folder chooser is cancelled
    press_and_wait();
    ASSERT_EQ(fix_phase(app_->state, "annotate"), "fixed");
  }
  // The card as it reads: the status line and the name label of the thesis row.
  static std::string card() { return text(app_->_thesis_lbl) + " | " + text(app_->_thesis_name); }
  static std::string shot(const std::string& what) {
    call({"update"});
    return files::to_utf8(xvfb::screenshot(what + "_" + xvfb::screen_name() + ".png"));
  }

  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
  xvfb::FakeDialogs* fake = nullptr;
  SuggestedSaves* flow = nullptr;
  std::mutex m;
  std::condition_variable cv;
  bool hold = false;
  int started = 0;
  fs::path root, li, zhang;
  std::vector<fs::path> group;
};
tk::Interp* ScreenFitResults::tk_ = nullptr;
Look* ScreenFitResults::look_ = nullptr;
App* ScreenFitResults::app_ = nullptr;

const std::string UNSAVED_ANNOTATE = "以下结果尚未保存：\n· 第③步的结果（① 只批注·不改原稿）\n";

TEST_F(ScreenFitResults, FinishOneThesisPickTheNextAndTheSaveNamesTheThesisItCameFrom) {
  struct Order {
    std::string name;
    bool answer;  // to the question the pick asks
  };
  for (const Order& o : {Order{"yes: the next thesis's own results", true}, Order{"no: as it was", false}}) {
    SCOPED_TRACE(o.name);
    app_->_reset_wizard();
    flow->questions.clear();
    const fs::path li_copy = li.parent_path() / "李 同学 (硕士) {终稿} 论文_批注副本.docx",
                   zhang_copy = zhang.parent_path() / "硕士论文_张同学_批注副本.docx";
    fs::remove(li_copy);
    fs::remove(zhang_copy);
    // Each order saves its check reports afresh: a report left by the last one would be asked about.
    fs::remove(li.parent_path() / "李 同学 (硕士) {终稿} 论文_格式检查报告.docx");
    fs::remove(zhang.parent_path() / "硕士论文_张同学_格式检查报告.docx");
    choose({li});
    annotate_unsaved();
    const fs::path li_tmp = app_->state._fix_outs.at("annotate").doc.parent_path();
    flow->answers = {o.answer};
    choose({zhang});
    ASSERT_EQ(flow->questions.size(), 2u);  // the delivery's confirmation, then the pick's question
    EXPECT_EQ(flow->questions[1].first, "确认更换论文");
    EXPECT_TRUE(flow->questions[1].second.starts_with(UNSAVED_ANNOTATE)) << flow->questions[1].second;
    shot(o.answer ? "results_pick_next_answered_yes" : "results_pick_next_answered_no");
    if (!o.answer) {
      EXPECT_EQ(card(), "已选择 1 篇论文 | 李 同学 (硕士) {终稿} 论文.docx");
      EXPECT_EQ(ticks(), "✔ ✔ ✔");
      EXPECT_EQ(text(app_->_next_btn), "保存结果");
      EXPECT_EQ(text(app_->bar_right), "结果尚未保存，请点「保存结果」");
      call({app_->_next_btn, "invoke"});
      pump_for(*tk_, 100ms);
      ASSERT_TRUE(fs::exists(li_copy));
      EXPECT_EQ(first_paragraphs({li_copy}), std::vector<std::string>{"李同学的硕士论文"});
      EXPECT_FALSE(fs::exists(zhang_copy));
      continue;
    }
    // Steps ② and ③ start over for the new thesis; step ① (the rules in force) stays done.
    EXPECT_EQ(card(), "已选择 1 篇论文 | 硕士论文_张同学.docx");
    EXPECT_EQ(ticks(), "✔ 2 3");
    EXPECT_EQ(text(app_->_step_counter), "2 / 3");
    EXPECT_EQ(text(app_->_next_btn), "② 开始检查");
    EXPECT_EQ(app_->state.status_var.get(), "请按步骤操作");
    EXPECT_EQ(text(app_->bar_right), "请按步骤操作");
    EXPECT_FALSE(fs::exists(li_tmp));  // 李同学's unsaved copy went with the question's yes
    fake->folder = std::nullopt;
    press_and_wait();  // ②
    app_->_set_fix_mode("annotate");
    flow->answers = {true};
    press_and_wait();  // ③
    call({app_->_next_btn, "invoke"});
    pump_for(*tk_, 100ms);
    ASSERT_TRUE(fs::exists(zhang_copy));
    EXPECT_EQ(first_paragraphs({zhang_copy}), std::vector<std::string>{"张同学的硕士论文"});
    EXPECT_FALSE(fs::exists(li_copy));
    EXPECT_EQ(ticks(), "✔ ✔ ✔");
  }
}

TEST_F(ScreenFitResults, ABatchThenOneThesisAndAFolderAfterStepTwoStartTheStepsOver) {
  // A batch of four annotated, its folder chooser cancelled: nothing saved, and the box says so
  // without showing where the results wait.
  choose_folder(group.front().parent_path());
  EXPECT_EQ(card(), "已选择 4 篇论文 | 已选 4 篇：王一.docx …");
  annotate_unsaved(root / "报告");
  ASSERT_FALSE(fake->boxes.empty());
  EXPECT_EQ(fake->boxes.back().first, "未导出");
  const fs::path batch_tmp = app_->_batch_tmp;
  EXPECT_EQ(fake->boxes.back().second.find(files::to_utf8(batch_tmp)), std::string::npos) << fake->boxes.back().second;
  EXPECT_EQ(fake->boxes.back().second.find(files::to_utf8(fs::temp_directory_path())), std::string::npos);
  flow->answers = {true};
  choose({zhang});
  ASSERT_FALSE(flow->questions.empty());
  EXPECT_TRUE(flow->questions.back().second.starts_with(UNSAVED_ANNOTATE));
  EXPECT_EQ(card(), "已选择 1 篇论文 | 硕士论文_张同学.docx");
  EXPECT_EQ(ticks(), "✔ 2 3");
  EXPECT_FALSE(fs::exists(batch_tmp));
  shot("results_batch_then_one_thesis");
  press_and_wait();  // ②
  flow->answers = {true};
  press_and_wait();  // ③
  fake->folder = std::nullopt;
  call({app_->_next_btn, "invoke"});  // 保存结果: the one thesis's copy, not the batch's
  pump_for(*tk_, 100ms);
  EXPECT_TRUE(flow->save_asks.size() >= 2u);
  EXPECT_EQ(flow->save_asks.back().initial_file, "硕士论文_张同学_批注副本.docx");
  const fs::path saved = zhang.parent_path() / "硕士论文_张同学_批注副本.docx";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(first_paragraphs({saved}), std::vector<std::string>{"张同学的硕士论文"});

  // Step ② done for one thesis, its report saved; then a folder of four: nothing to lose, no
  // question, and the four are checked before step ③.
  app_->_reset_wizard();
  flow->questions.clear();
  choose({li});
  press_and_wait();
  press_and_wait();
  ASSERT_EQ(ticks(), "✔ ✔ 3");
  choose_folder(group.front().parent_path());
  EXPECT_TRUE(flow->questions.empty());
  EXPECT_EQ(card(), "已选择 4 篇论文 | 已选 4 篇：王一.docx …");
  EXPECT_EQ(ticks(), "✔ 2 3");
  EXPECT_EQ(text(app_->_next_btn), "② 开始检查");
  EXPECT_NE(text(app_->bar_right), "可继续第③步");
  const fs::path reports = root / "四篇的报告";
  fake->folder = files::to_utf8(reports);
  press_and_wait();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(reports)) names.push_back(files::to_utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"汇总_检查_全组共性问题.xlsx", "汇总_检查明细.xlsx", "王一_格式检查报告.docx",
                                             "王三_格式检查报告.docx", "王二_格式检查报告.docx",
                                             "王四_格式检查报告.docx"}));
  EXPECT_EQ(ticks(), "✔ ✔ 3");
}

TEST_F(ScreenFitResults, PickingDuringARunningBatchIsRefusedAndTheBatchSavesItsOwnTheses) {
  choose_folder(group.front().parent_path());
  press_and_wait();  // ①
  fake->folder = files::to_utf8(root / "报告");
  press_and_wait();  // ② for the four
  app_->_set_fix_mode("annotate");
  hold = true;
  flow->answers = {true};
  call({app_->_next_btn, "invoke"});
  ASSERT_TRUE(pump_until(*tk_, [this] {
    std::lock_guard<std::mutex> l(m);
    return started >= 1;
  }));
  pump_for(*tk_, 200ms);
  const std::size_t asked = fake->files_asked, folders = fake->folder_starts.size(), boxes = fake->boxes.size();
  for (const char* button : {".buttons.main", ".buttons.second"}) {
    fake->files = {files::to_utf8(zhang)};
    call({app_->_thesis_box + button, "invoke"});
  }
  EXPECT_EQ(fake->files_asked, asked);
  EXPECT_EQ(fake->folder_starts.size(), folders);
  ASSERT_EQ(fake->boxes.size(), boxes + 2);
  EXPECT_EQ(fake->boxes.back(), std::make_pair(std::string("正在处理"), std::string(App::THESES_BUSY)));
  EXPECT_EQ(card(), "已选择 4 篇论文 | 已选 4 篇：王一.docx …");
  shot("results_pick_refused_during_batch");
  const fs::path out = root / "结果";
  fake->folder = files::to_utf8(out);
  release();
  ASSERT_TRUE(pump_until(*tk_, [] { return !app_->state.running && !bar_shown(); }, 300s));
  pump_for(*tk_, 200ms);
  // The save-folder chooser opened beside the four, and their own copies were saved.
  EXPECT_EQ(fake->folder_starts.back(), files::to_utf8(group.front().parent_path()));
  std::vector<fs::path> copies;
  for (const char* who : {"王一", "王二", "王三", "王四"}) copies.push_back(out / (std::string(who) + "_批注副本.docx"));
  EXPECT_EQ(first_paragraphs(copies),
            (std::vector<std::string>{"王一的论文", "王二的论文", "王三的论文", "王四的论文"}));
  EXPECT_EQ(card(), "已选择 4 篇论文 | 已选 4 篇：王一.docx …");
}

// The thesis dialog's 打开 pressed twice before the dialog could close (its wait held under
// another window's): one thesis, not the same one twice.
TEST_F(ScreenFitResults, OpenPressedTwiceInTheThesisDialogChoosesTheThesisOnce) {
  auto real = tk_dialogs(*tk_, ".");
  const std::string w = ".__tk_filedialog";
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk_->command("twice_probe", [this, w, poll, tries](const tk::Words&) {
    if (call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1") {
      call({"update"});
      const std::string ent = tk_->get_var("::tk::dialog::file::__tk_filedialog(ent)");
      for (int i = 0; i < 2; ++i) {
        call({ent, "delete", "0", "end"});
        call({ent, "insert", "0", files::to_utf8(zhang)});
        call({"::tk::dialog::file::ActivateEnt", w});
      }
    } else if (++*tries < 1200) {
      call({"after", "50", tk::list({*poll})});
    }
    return std::string();
  });
  call({"after", "50", tk::list({*poll})});
  EXPECT_EQ(real->open_files("选择待处理论文（可多选批量导入）"), std::vector<std::string>{files::to_utf8(zhang)});
}

}  // namespace
}  // namespace dorvane::gui
