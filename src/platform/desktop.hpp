#pragma once
// The desktop services the program asks of the system: handing a web address, a mail address or
// a folder to the user's default program (xdg-open), the user's desktop, home and configuration
// folders, the running executable, and freedesktop launcher files for the desktop shortcut.
// Callers take a Desktop& so that tests can hand in a recording stand-in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::platform {

namespace fs = std::filesystem;

// One freedesktop launcher entry (a .desktop file of Type=Application).
struct LauncherEntry {
  std::string name;
  fs::path exec;      // absolute path of the program, started without arguments
  fs::path work_dir;  // its working folder
  std::optional<fs::path> icon;
};

// The text of the .desktop file for `entry`: values escaped as the Desktop Entry format wants,
// the program quoted in Exec so that blanks, quotes, "$" and "%" in its path stay literal.
std::string desktop_entry_text(const LauncherEntry& entry);

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Hands `target` (an https:, mailto: or file address, or an absolute path) to the default
  // program as one argument. True when the handler took it: it ended with status 0, or it was
  // still running after a short wait (a handler that stays open with the program it started).
  virtual bool open(const std::string& target) = 0;
  // The desktop folder the user's XDG settings name (xdg-user-dir DESKTOP); nullopt when there
  // is none, the answer is not an absolute path, or it is only the home folder.
  virtual std::optional<fs::path> desktop_dir_setting() = 0;
  virtual std::optional<fs::path> home_dir() = 0;
  // XDG_CONFIG_HOME when it is an absolute path, else ~/.config; nullopt without a home folder.
  virtual std::optional<fs::path> config_dir() = 0;
  virtual std::optional<fs::path> executable() = 0;
  // Whether this is the packaged program (the build option DORVANE_PACKAGED), not a development
  // build run from the build tree.
  virtual bool is_packaged() = 0;
  // Writes a file through a temporary file and a rename (mode 0755 when `executable`); throws
  // dorvane::Error. The parent folder must exist.
  virtual void write_file(const fs::path& p, std::string_view data, bool executable) = 0;
  // Creates a folder and its missing parents (an existing folder is fine); throws dorvane::Error.
  virtual void create_directories(const fs::path& p) = 0;
};

// The real desktop of this process.
Desktop& system_desktop();

}  // namespace dorvane::platform
