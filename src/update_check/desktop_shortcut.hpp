#pragma once
// Opening the folder of a saved file, and the desktop shortcut of the packaged program: a
// freedesktop launcher in the user's desktop folder, made once automatically (a marker in the
// configuration folder says it was tried) and again whenever the user asks. The message boxes are
// the window's: the functions say which one to show.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace dorvane::update_check {

namespace fs = std::filesystem;

inline constexpr std::string_view APP_SHORTCUT_NAME = "Dorvane·导师版";
inline constexpr std::string_view SHORTCUT_FLAG_TAG = "KEMMentor";

// Opens the folder that holds `path` (its parent once made absolute); a folder that does not
// exist is not opened. Never throws.
void _open_folder(platform::Desktop& desktop, const fs::path& path);

// The XDG desktop folder, else ~/Desktop; nullopt without a home folder. Not created here.
std::optional<fs::path> _desktop_dir(platform::Desktop& desktop);
// The desktop folder joined with APP_SHORTCUT_NAME + ".desktop".
std::optional<fs::path> _desktop_shortcut_path(platform::Desktop& desktop);
bool _desktop_shortcut_exists(platform::Desktop& desktop);
// <config folder>/KEMMentor/shortcut_auto.txt; nullopt when the configuration folder is unknown.
std::optional<fs::path> shortcut_marker_path(platform::Desktop& desktop);

// A message box for the window to show (owned by the main window).
struct Notice {
  enum Kind { info, error };
  Kind kind;
  std::string title;
  std::string text;
};

struct ShortcutResult {
  bool ok = false;
  std::optional<Notice> notice;  // always empty when silent
};

// Creates or rewrites the shortcut (only the packaged program makes one).
ShortcutResult _create_desktop_shortcut(platform::Desktop& desktop, bool silent = false);

// The automatic shortcut, at most once: only for the packaged program, only when the desktop has
// no shortcut and the marker is absent; the marker is written first. No configuration folder: no
// marker and no shortcut. Every error is swallowed.
void _maybe_auto_shortcut(platform::Desktop& desktop);

}  // namespace dorvane::update_check
