/*
 * Opens the folder of a saved file and writes the program's launcher into the user's desktop
 * folder. Paths, writes and the opening itself go through the Desktop interface, which lets tests
 * record them. The automatic path checks its conditions, leaves a marker and then runs the same
 * creation routine as a manual request, only silently.
 */
#include "update_check/desktop_shortcut.hpp"

#include "base/error.hpp"
#include "base/files.hpp"

namespace dorvane::update_check {

namespace {

const char* MANUAL_HINT = "请手动：右键主程序 → 发送到 → 桌面快捷方式。";

// The error_code overload turns a path that cannot be examined into false instead of an exception.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

void _open_folder(platform::Desktop& desktop, const fs::path& path) {
  try {
    // Made absolute first because a bare "a.docx" has an empty parent; this way it yields the
    // working folder.
    fs::path folder = fs::absolute(path).parent_path();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    desktop.open(files::to_utf8(folder));
  } catch (...) {
  }
}

std::optional<fs::path> _desktop_dir(platform::Desktop& desktop) {
  if (auto dir = desktop.desktop_dir_setting()) return dir;
  if (auto home = desktop.home_dir()) return *home / "Desktop";
  return std::nullopt;
}

std::optional<fs::path> _desktop_shortcut_path(platform::Desktop& desktop) {
  auto dir = _desktop_dir(desktop);
  if (!dir) return std::nullopt;
  return *dir / files::from_utf8(std::string(APP_SHORTCUT_NAME) + ".desktop");
}

bool _desktop_shortcut_exists(platform::Desktop& desktop) {
  auto p = _desktop_shortcut_path(desktop);
  return p && is_file(*p);
}

std::optional<fs::path> shortcut_marker_path(platform::Desktop& desktop) {
  auto config = desktop.config_dir();
  // A relative folder would put the marker under whatever the working folder happens to be, so it
  // counts as unknown.
  if (!config || !config->is_absolute()) return std::nullopt;
  return *config / std::string(SHORTCUT_FLAG_TAG) / "shortcut_auto.txt";
}

ShortcutResult _create_desktop_shortcut(platform::Desktop& desktop, bool silent) {
  ShortcutResult res;
  if (!desktop.is_packaged()) {
    if (!silent) {
      res.notice = Notice{Notice::info, "桌面快捷方式",
                          std::string("仅 Windows 正式版支持自动创建；\n可手动：右键主程序 → 发送到 → 桌面快捷方式。")};
    }
    return res;
  }
  try {
    auto exe = desktop.executable();
    if (!exe) throw Error("无法确定程序所在位置");
    auto target = _desktop_shortcut_path(desktop);
    if (!target) throw Error("找不到桌面文件夹");
    std::error_code ec;
    // Checked before the write so that a missing desktop folder is reported by name rather than
    // created.
    if (!fs::is_directory(target->parent_path(), ec)) throw Error("桌面文件夹不存在：" + files::to_utf8(target->parent_path()));
    platform::LauncherEntry entry;
    entry.name = std::string(APP_SHORTCUT_NAME);
    entry.exec = *exe;
    entry.work_dir = exe->parent_path();
    fs::path icon = exe->parent_path() / "assets" / "icon.png";
    // The icon is optional: without the file the entry simply carries none.
    if (is_file(icon)) entry.icon = icon;
    desktop.write_file(*target, platform::desktop_entry_text(entry), true);
    res.ok = true;
    if (!silent) {
      res.notice = Notice{Notice::info, "桌面快捷方式",
                          "已创建「" + std::string(APP_SHORTCUT_NAME) + "」桌面快捷方式，双击即可打开。"};
    }
  } catch (const std::exception& e) {
    // Failures derived from std::exception end up here and become a notice unless silent; ok alone
    // tells a silent caller.
    res.ok = false;
    if (!silent) {
      res.notice = Notice{Notice::error, "创建失败", "自动创建失败：" + std::string(e.what()) + "\n\n" + MANUAL_HINT};
    }
  }
  return res;
}

void _maybe_auto_shortcut(platform::Desktop& desktop) {
  try {
    if (!desktop.is_packaged()) return;
    if (_desktop_shortcut_exists(desktop)) return;
    auto marker = shortcut_marker_path(desktop);
    if (!marker) return;
    // This overload throws when the marker cannot be examined, and the catch below then ends the
    // attempt with nothing written.
    if (fs::exists(*marker)) return;
    desktop.create_directories(marker->parent_path());
    // Written before the shortcut so that a failed creation is not repeated at every start: the
    // next run stops at the marker check.
    desktop.write_file(*marker, "1", false);
    _create_desktop_shortcut(desktop, true);
  } catch (...) {
  }
}

}  // namespace dorvane::update_check
