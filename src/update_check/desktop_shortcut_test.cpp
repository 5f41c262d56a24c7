/*
 * Exercises the shortcut and folder-opening functions against a RecordingDesktop whose folders lie
 * in a scratch tree. The recorder's call list shows which operations were requested and in what
 * order, while the files on disk show their effect. Tests change the recorder's fields between
 * steps to take away one condition at a time, so the steps within a test depend on their order.
 */
#include "update_check/desktop_shortcut.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "support/corpus.hpp"
#include "support/recording_desktop.hpp"

namespace dorvane::update_check {
namespace {

using testing::RecordingDesktop;

class Shortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so a marker or shortcut left by one test cannot
    // influence another.
    root = testing::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "home" / "Desktop");
    fs::create_directories(root / "opt" / "dorvane 1.1");
    d.home = root / "home";
    d.config = root / "home" / ".config";
    // Only the path is set and no program file is created, as the shortcut code uses the location
    // without looking at the file. The space in the folder name also goes through the Exec
    // quoting.
    d.exe = root / "opt" / "dorvane 1.1" / "dorvane";
  }
  fs::path shortcut() const { return root / "home" / "Desktop" / "Dorvane·导师版.desktop"; }
  fs::path marker() const { return root / "home" / ".config" / "KEMMentor" / "shortcut_auto.txt"; }
  fs::path root;
  RecordingDesktop d;
};

TEST_F(Shortcut, FirstStartWritesTheMarkerBeforeTheShortcut) {
  _maybe_auto_shortcut(d);
  // The exact list fixes the order: folder, marker, shortcut. Writing the shortcut first would let
  // a failure there bring the attempt back at every start.
  EXPECT_EQ(d.calls, (std::vector<std::string>{"mkdir " + marker().parent_path().string(), "write " + marker().string(),
                                               "write " + shortcut().string()}));
  EXPECT_EQ(files::read_file(marker()), "1");
  std::string entry = files::read_file(shortcut());
  EXPECT_NE(entry.find("Name=Dorvane·导师版\n"), std::string::npos);
  EXPECT_NE(entry.find("Exec=\"" + d.exe->string() + "\"\n"), std::string::npos);
  EXPECT_NE(entry.find("Path=" + d.exe->parent_path().string() + "\n"), std::string::npos);

  // Later starts: the marker stops it, even after the shortcut was deleted.
  fs::remove(shortcut());
  // Cleared so that the next check sees only what the second start requested.
  d.calls.clear();
  _maybe_auto_shortcut(d);
  EXPECT_TRUE(d.calls.empty());
  EXPECT_FALSE(fs::exists(shortcut()));
}

TEST_F(Shortcut, AutomaticStepStopsEarly) {
  // An existing shortcut: not even the marker is written.
  files::atomic_write(shortcut(), "[Desktop Entry]\n");
  _maybe_auto_shortcut(d);
  EXPECT_TRUE(d.calls.empty());
  EXPECT_FALSE(fs::exists(marker()));
  // Removed again, or the existing shortcut would stop the following steps before they reach the
  // condition they test.
  fs::remove(shortcut());

  // A development build does nothing at all.
  d.packaged = false;
  _maybe_auto_shortcut(d);
  EXPECT_TRUE(d.calls.empty());
  d.packaged = true;

  // No configuration folder: no marker (it would land in the working folder) and no shortcut.
  d.config.reset();
  _maybe_auto_shortcut(d);
  EXPECT_TRUE(d.calls.empty());
  EXPECT_FALSE(fs::exists(shortcut()));

  // A failing shortcut after the marker: swallowed, and not tried again.
  d.config = root / "home" / ".config";
  // Without a program path the creation throws, but only after the marker has been written.
  d.exe.reset();
  _maybe_auto_shortcut(d);
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(shortcut()));
  // The program path is available again, so the marker alone is what stops this attempt.
  d.exe = root / "opt" / "x";
  d.calls.clear();
  _maybe_auto_shortcut(d);
  EXPECT_TRUE(d.calls.empty());
}

TEST_F(Shortcut, ManualCreationReportsItsOutcome) {
  ShortcutResult r = _create_desktop_shortcut(d);
  EXPECT_TRUE(r.ok);
  ASSERT_TRUE(r.notice);
  EXPECT_EQ(r.notice->kind, Notice::info);
  EXPECT_EQ(r.notice->title, "桌面快捷方式");
  EXPECT_EQ(r.notice->text, "已创建「Dorvane·导师版」桌面快捷方式，双击即可打开。");
  // Present already: rewritten, the marker plays no part.
  files::atomic_write(shortcut(), "old");
  EXPECT_TRUE(_create_desktop_shortcut(d).ok);
  EXPECT_NE(files::read_file(shortcut()), "old");
  EXPECT_FALSE(fs::exists(marker()));

  // From here writes fail; the error text must appear between the fixed prefix and the manual
  // hint.
  d.fail_writes = true;
  r = _create_desktop_shortcut(d);
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.notice);
  EXPECT_EQ(r.notice->kind, Notice::error);
  EXPECT_EQ(r.notice->title, "创建失败");
  EXPECT_EQ(r.notice->text, "自动创建失败：磁盘已满\n\n请手动：右键主程序 → 发送到 → 桌面快捷方式。");
  // Silent mode drops the notice even on failure.
  EXPECT_FALSE(_create_desktop_shortcut(d, true).notice);

  d.packaged = false;
  r = _create_desktop_shortcut(d);
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.notice);
  EXPECT_EQ(r.notice->text, "仅 Windows 正式版支持自动创建；\n可手动：右键主程序 → 发送到 → 桌面快捷方式。");
}

TEST_F(Shortcut, DesktopFolder) {
  EXPECT_EQ(_desktop_dir(d), root / "home" / "Desktop");
  // A configured folder takes precedence over the one under home. Computing the path and asking
  // for the shortcut both work although this folder does not exist.
  d.desktop_setting = root / "桌面";
  EXPECT_EQ(_desktop_shortcut_path(d), root / "桌面" / "Dorvane·导师版.desktop");
  EXPECT_FALSE(_desktop_shortcut_exists(d));
  // The configured folder does not exist: reported, not created.
  ShortcutResult r = _create_desktop_shortcut(d);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(fs::exists(root / "桌面"));
  d.desktop_setting.reset();
  // With neither a setting nor a home folder there is nothing to derive the desktop from, so
  // creation fails too.
  d.home.reset();
  EXPECT_FALSE(_desktop_dir(d));
  EXPECT_FALSE(_create_desktop_shortcut(d).ok);
}

TEST_F(Shortcut, OpenFolderOfAFile) {
  fs::create_directories(root / "成果");
  _open_folder(d, root / "成果" / "张三_已修正.docx");
  // The file itself need not exist, only its folder; the third call names a missing folder and so
  // leaves no entry in the list.
  _open_folder(d, root / "成果" / "还不存在.docx");
  _open_folder(d, root / "没有" / "x.docx");
  EXPECT_EQ(d.calls, (std::vector<std::string>{"open " + (root / "成果").string(), "open " + (root / "成果").string()}));
}

}  // namespace
}  // namespace dorvane::update_check
