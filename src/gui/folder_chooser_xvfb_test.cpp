// The folder chooser through its real widgets over the main window, at 1366x768 and 1024x768.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "gui/folder_chooser.hpp"
#include "gui/helpers.hpp"
#include "gui/start.hpp"
#include "gui/xvfb_test_support.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xvfb::pump_for;
using xvfb::pump_until;

// Drives the real folder chooser by Tk commands on its widgets and checks the path it returns and
// the folders it makes on disk. Each test goes through choose(), which arms a callback before
// opening the modal dialog; the callback works the widgets and has to end by closing the dialog,
// or the call goes on waiting. One interpreter and one main window, held in static pointers, serve
// the whole suite, while each test gets a fresh temporary tree in root_. The helpers find widgets
// by path below w(), so they work only while the dialog exists.
class ScreenFitFolderChooser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    app_ = open_main_window(*tk_, *look_).release();
    ASSERT_TRUE(xvfb::wait_until_shown(*tk_, *app_, false));
    pump_for(*tk_, 500ms);
  }
  void SetUp() override {
    root_ = files::make_temp_dir("zuk_chooser_");
    // Each name stands for a case: 论文 has subfolders to enter, 报告 is an empty sibling, and .hidden
    // must stay out of the list.
    for (const char* d : {"论文", "论文/张三", "论文/李四", "报告", ".hidden"}) fs::create_directories(root_ / files::from_utf8(d));
    files::atomic_write(root_ / "说明.docx", "x");  // a file is not offered as a folder
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown; a test may
    // already have removed part of the tree.
    fs::remove_all(root_, ec);
  }
  static std::string call(const tk::Words& w) { return tk_->call(w); }
  static std::string w() { return folder_chooser_window("."); }
  // The listbox answers with a Tcl list, in which a name with a space, such as "2026届 批改", is
  // quoted. split_list undoes that; cutting at spaces would give two names.
  static std::vector<std::string> shown() { return tk_->split_list(call({w() + ".listrow.list", "get", "0", "end"})); }
  static std::string path() { return call({w() + ".pathrow.path", "get"}); }
  static std::string note() { return call({w() + ".note", "cget", "-text"}); }
  static void select(const std::string& name) {
    const auto names = shown();
    const auto it = std::find(names.begin(), names.end(), name);
    // This ASSERT leaves only select(), not the callback that called it, so the widget calls after
    // it still run and can close the dialog.
    ASSERT_NE(it, names.end()) << name;
    const std::string i = std::to_string(it - names.begin());
    // "selection set" adds to what is highlighted, so the old highlight is cleared first.
    call({w() + ".listrow.list", "selection", "clear", "0", "end"});
    call({w() + ".listrow.list", "selection", "set", i});
  }
  // Opens the chooser at `start`, lets `drive` work its widgets once it shows, returns its answer.
  std::optional<std::string> choose(const fs::path& start, std::function<void()> drive) {
    bool done = false;
    // Armed before the dialog opens, because choose_folder_dialog does not return until it is
    // answered. The probe gives an empty string until the toplevel exists, then its path.
    xvfb::when_shown(*tk_, [] { return call({"winfo", "exists", w()}) == "1" ? w() : std::string(); }, drive,
                     [&] { return done; });
    auto r = choose_folder_dialog(*tk_, ".", "选择论文所在文件夹（自动导入其中所有 Word 文档）", start);
    // Set only after the dialog has returned; until then the predicate handed to when_shown reads
    // false.
    done = true;
    return r;
  }
  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
  fs::path root_;
};
tk::Interp* ScreenFitFolderChooser::tk_ = nullptr;
Look* ScreenFitFolderChooser::look_ = nullptr;
App* ScreenFitFolderChooser::app_ = nullptr;

TEST_F(ScreenFitFolderChooser, TheHighlightedFolderIsTheOneChosenAndTheDialogFitsTheScreen) {
  const auto r = choose(root_, [&] {
    EXPECT_EQ(path(), files::to_utf8(root_));
    EXPECT_EQ(shown(), (std::vector<std::string>{"报告", "论文"}));  // no file, no hidden folder
    // The grab belongs to the chooser, which keeps the main window from taking clicks while the
    // dialog waits.
    EXPECT_EQ(call({"grab", "current"}), w());
    // The whole dialog, its buttons included, is on the screen.
    const int sw = std::stoi(call({"winfo", "screenwidth", "."})), sh = std::stoi(call({"winfo", "screenheight", "."}));
    for (const std::string b : {".buttons.ok", ".buttons.cancel", ".buttons.new", ".pathrow.up"}) {
      const std::string x = w() + b;
      EXPECT_EQ(call({"winfo", "ismapped", x}), "1") << b;
      EXPECT_GE(std::stoi(call({"winfo", "rootx", x})), 0) << b;
      EXPECT_LE(std::stoi(call({"winfo", "rootx", x})) + std::stoi(call({"winfo", "width", x})), sw) << b;
      EXPECT_LE(std::stoi(call({"winfo", "rooty", x})) + std::stoi(call({"winfo", "height", x})), sh) << b;
    }
    // Double-click enters, ↑ goes up.
    // At the row of 论文, whichever it is.
    const auto row = tk_->split_list(call({w() + ".listrow.list", "bbox", "1"}));
    ASSERT_EQ(row.size(), 4u);
    // bbox gives x, y, width and height, so row[1] is the top edge of the row; two pixels further
    // down is inside it.
    const std::string y = std::to_string(std::stoi(row[1]) + 2);
    // Two press and release pairs at the same spot are what Tk recognises as a double click;
    // sending them to the widget tests the binding itself rather than the code behind it.
    for (int i = 0; i < 2; ++i) {
      for (const char* e : {"<ButtonPress-1>", "<ButtonRelease-1>"}) {
        call({"event", "generate", w() + ".listrow.list", e, "-x", "10", "-y", y});
      }
    }
    call({"update"});
    EXPECT_EQ(path(), files::to_utf8(root_ / "论文"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"张三", "李四"}));
    // "invoke" runs the button's command before it returns, so the path can be read on the next
    // line without an update.
    call({w() + ".pathrow.up", "invoke"});
    EXPECT_EQ(path(), files::to_utf8(root_));
    select("论文");
    call({"update"});
    xvfb::screenshot("folder_chooser_" + xvfb::screen_name() + ".png");
    call({w() + ".buttons.ok", "invoke"});
  });
  EXPECT_EQ(r, files::to_utf8(root_ / "论文"));

  // Nothing highlighted: the folder shown.
  EXPECT_EQ(choose(root_ / "论文", [&] { call({w() + ".buttons.ok", "invoke"}); }), files::to_utf8(root_ / "论文"));
  // Cancelled or closed: nothing.
  EXPECT_EQ(choose(root_, [&] {
              select("报告");
              call({w() + ".buttons.cancel", "invoke"});
            }),
            std::nullopt);
  // Destroying the toplevel goes past both buttons, so the wait has to end on the window's
  // disappearance as well.
  EXPECT_EQ(choose(root_, [&] { call({"destroy", w()}); }), std::nullopt);
  // A start that no longer exists opens at the nearest folder that does.
  EXPECT_EQ(choose(root_ / "论文" / "gone" / "deeper", [&] { call({w() + ".buttons.ok", "invoke"}); }),
            files::to_utf8(root_ / "论文"));
}

// Takes the new-folder row through refusals, a success and a failure on disk. The row stays usable
// after each refusal, so the names are tried one after another in the same dialog.
TEST_F(ScreenFitFolderChooser, ANewFolderIsMadeHighlightedAndChosenOrItSaysWhyNot) {
  const auto r = choose(root_, [&] {
    call({w() + ".buttons.new", "invoke"});
    call({"update"});
    EXPECT_EQ(call({"winfo", "ismapped", w() + ".name.entry"}), "1");
    const int sh = std::stoi(call({"winfo", "screenheight", "."}));
    EXPECT_LE(std::stoi(call({"winfo", "rooty", w() + ".buttons.ok"})) + std::stoi(call({"winfo", "height", w() + ".buttons.ok"})), sh);
    // Refused names, each with its reason; nothing is made.
    for (const auto& [name, says] : std::vector<std::pair<std::string, std::string>>{
             {"  ", "请先输入新文件夹的名称。"},
             {"a/b", "文件夹名称不能含有 / 或 \\，也不能是 . 或 ..。"},
             {"..", "文件夹名称不能含有 / 或 \\，也不能是 . 或 ..。"},
             {"说明.docx", "已有同名文件「说明.docx」，请换一个名称。"}}) {
      call({w() + ".name.entry", "delete", "0", "end"});
      call({w() + ".name.entry", "insert", "0", name});
      call({w() + ".name.make", "invoke"});
      EXPECT_EQ(note(), says) << name;
    }
    // Creating "a/b" with its parents would have left "a" behind, so its absence shows the name
    // was refused before the disk was touched.
    EXPECT_FALSE(fs::exists(root_ / "a"));
    call({w() + ".name.entry", "delete", "0", "end"});
    call({w() + ".name.entry", "insert", "0", "2026届 批改"});
    call({"update"});
    xvfb::screenshot("folder_chooser_new_" + xvfb::screen_name() + ".png");
    call({w() + ".name.make", "invoke"});
    EXPECT_EQ(note(), "已新建文件夹「2026届 批改」。");
    call({"update"});
    EXPECT_EQ(call({"winfo", "ismapped", w() + ".name.entry"}), "0");
    EXPECT_EQ(shown(), (std::vector<std::string>{"2026届 批改", "报告", "论文"}));
    // The new name sorts ahead of 报告 and 论文, which puts it at index 0; the highlight has to follow
    // it there for OK to return it.
    EXPECT_EQ(call({w() + ".listrow.list", "curselection"}), "0");
    call({w() + ".buttons.ok", "invoke"});
  });
  EXPECT_TRUE(fs::is_directory(root_ / "2026届 批改"));
  EXPECT_EQ(r, files::to_utf8(root_ / "2026届 批改"));

  // A folder removed behind the dialog's back: it says so in Chinese and makes nothing.
  const fs::path gone = root_ / "报告";
  // The folder still exists when the dialog opens and is removed inside the callback. Removed
  // earlier, the chooser would have opened at root_ instead and the creation would have succeeded.
  EXPECT_EQ(choose(gone, [&] {
              fs::remove_all(gone);
              call({w() + ".buttons.new", "invoke"});
              call({w() + ".name.entry", "insert", "0", "新的"});
              call({w() + ".name.make", "invoke"});
              EXPECT_EQ(note(), "无法新建文件夹「新的」：这个文件夹已不存在。");
              call({w() + ".buttons.cancel", "invoke"});
            }),
            std::nullopt);
  // The missing parent must not be made again on the way to the new folder.
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(ScreenFitFolderChooser, AFolderTypedOrPastedIntoThePathFieldIsOpenedAndChosen) {
  // w() only builds a widget path, so the field can be named before the dialog exists.
  const std::string field = w() + ".pathrow.path";
  const auto type = [&](const std::string& text) {
    // Tk delivers key events to the window that has the focus; without forcing it here, the
    // generated <Return> could miss the field.
    call({"focus", "-force", field});
    call({field, "delete", "0", "end"});
    call({field, "insert", "0", text});
    call({"update"});
  };
  const fs::path far = root_ / "论文" / "李四";
  const auto r = choose(root_ / "报告", [&] {
    EXPECT_EQ(call({field, "cget", "-state"}), "normal");
    // A folder that is not there: said in Chinese, the dialog stays where it was.
    type(files::to_utf8(root_ / "没有这个文件夹"));
    call({"event", "generate", field, "<Return>", "-when", "now"});
    call({"update"});
    EXPECT_EQ(note(), "找不到文件夹「" + files::to_utf8(root_ / "没有这个文件夹") + "」，请检查路径是否正确。");
    // OK reads the field too: while it holds a folder that cannot be found, OK must not fall back
    // to the folder shown, and the dialog stays.
    call({w() + ".buttons.ok", "invoke"});
    EXPECT_EQ(call({"winfo", "exists", w()}), "1");
    // Enter opens a typed folder; a relative one is below the folder shown.
    type(files::to_utf8(root_ / "论文") + "/");
    call({"event", "generate", field, "<Return>", "-when", "now"});
    call({"update"});
    EXPECT_EQ(path(), files::to_utf8(root_ / "论文"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"张三", "李四"}));
    // Relative to 论文, which the Enter above opened, this means 论文/李四, the value of `far`. No Enter
    // follows, so OK has to resolve the text itself.
    type("李四");
    call({"update"});
    xvfb::screenshot("folder_chooser_typed_path_" + xvfb::screen_name() + ".png");
    // Pasted and confirmed at once: the typed folder is the choice.
    call({w() + ".buttons.ok", "invoke"});
  });
  EXPECT_EQ(r, files::to_utf8(far));
}

}  // namespace
}  // namespace dorvane::gui
