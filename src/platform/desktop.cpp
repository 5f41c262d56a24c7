#include "platform/desktop.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"

namespace dorvane::platform {

namespace {

// A string value of a desktop entry: backslash and control characters escaped, a leading blank
// kept as \s.
std::string entry_value(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

// One quoted argument of Exec: inside the double quotes ", `, $ and \ take a backslash, and a
// literal % is written %% (field codes start with %).
std::string exec_argument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p = files::from_utf8(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

class SystemDesktop final : public Desktop {
 public:
  bool open(const std::string& target) override {
    // An argument that starts with "-" would be read as an option of xdg-open.
    if (target.empty() || target[0] == '-') return false;
    try {
      std::optional<int> rc = process::launch({"xdg-open", target}, std::chrono::seconds(3));
      return !rc || *rc == 0;
    } catch (const Error&) {
      return false;
    }
  }

  std::optional<fs::path> desktop_dir_setting() override {
    try {
      process::Options opts;
      opts.timeout = std::chrono::seconds(5);
      process::Result r = process::run({"xdg-user-dir", "DESKTOP"}, opts);
      if (r.exit_code != 0) return std::nullopt;
      std::string out = text::strip(r.out);
      if (out.empty() || out.find('\n') != std::string::npos) return std::nullopt;
      fs::path p = files::from_utf8(out);
      if (!p.is_absolute()) return std::nullopt;
      // Without a DESKTOP entry xdg-user-dir answers the home folder itself.
      std::optional<fs::path> home = home_dir();
      if (home && p.lexically_normal() == home->lexically_normal()) return std::nullopt;
      return p;
    } catch (const Error&) {
      return std::nullopt;
    }
  }

  std::optional<fs::path> home_dir() override {
    if (auto home = absolute_env("HOME")) return home;
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
      return fs::path(found->pw_dir);
    }
    return std::nullopt;
  }

  std::optional<fs::path> config_dir() override {
    if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return xdg;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
  }

  std::optional<fs::path> executable() override {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !p.is_absolute()) return std::nullopt;
    return p;
  }

  bool is_packaged() override {
#ifdef DORVANE_PACKAGED
    return true;
#else
    return false;
#endif
  }

  void write_file(const fs::path& p, std::string_view data, bool executable) override {
    files::atomic_write(p, data);
    if (executable) {
      std::error_code ec;
      fs::permissions(p,
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec,
                      ec);
      if (ec) throw Error("无法设置文件权限：" + files::to_utf8(p) + "（" + ec.message() + "）");
    }
  }

  void create_directories(const fs::path& p) override {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) throw Error("无法创建文件夹：" + files::to_utf8(p) + "（" + ec.message() + "）");
  }
};

}  // namespace

std::string desktop_entry_text(const LauncherEntry& entry) {
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + entry_value(entry.name) + "\n";
  out += "Exec=" + entry_value(exec_argument(files::to_utf8(entry.exec))) + "\n";
  out += "Path=" + entry_value(files::to_utf8(entry.work_dir)) + "\n";
  if (entry.icon) out += "Icon=" + entry_value(files::to_utf8(*entry.icon)) + "\n";
  out += "Terminal=false\n";
  return out;
}

Desktop& system_desktop() {
  static SystemDesktop desktop;
  return desktop;
}

}  // namespace dorvane::platform
