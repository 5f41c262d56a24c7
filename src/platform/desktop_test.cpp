/*
 * Checks the desktop layer against the real process environment: the text of a launcher entry, the
 * home and configuration folders, and the handing of a target to xdg-open. The tests change
 * environment variables through EnvGuard, so each block leaves them as it found them. The open
 * test puts its own xdg-open script first on PATH and reads back what that script logged.
 */
#include "platform/desktop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/files.hpp"
#include "support/corpus.hpp"

namespace dorvane::platform {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DesktopEntry, QuotesTheProgramAndEscapesValues) {
  // Exec is escaped twice: quoting puts a backslash before a quote, dollar, backtick or backslash,
  // then each backslash is doubled for the file format, so one backslash in the path ends up as
  // four. A percent sign is doubled instead.
  LauncherEntry e{"Dorvane·导师版", "/opt/my apps/50% \"新\"/$HOME`x`\\dorvane", "/opt/my apps", std::nullopt};
  EXPECT_EQ(desktop_entry_text(e),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Dorvane·导师版\n"
            "Exec=\"/opt/my apps/50%% \\\\\"新\\\\\"/\\\\$HOME\\\\`x\\\\`\\\\\\\\dorvane\"\n"
            "Path=/opt/my apps\nTerminal=false\n");
  e.exec = "/usr/bin/dorvane";
  e.work_dir = "/usr/bin";
  e.icon = "/usr/share/dorvane/assets/icon.png";
  e.name = " 前导空格\n第二行";
  EXPECT_EQ(desktop_entry_text(e),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=\\s前导空格\\n第二行\n"
            "Exec=\"/usr/bin/dorvane\"\nPath=/usr/bin\nIcon=/usr/share/dorvane/assets/icon.png\nTerminal=false\n");
}

TEST(SystemDesktop, ConfigAndHomeFolders) {
  Desktop& d = system_desktop();
  {
    EnvGuard home("HOME", "/home/张三");
    EnvGuard xdg("XDG_CONFIG_HOME", "/srv/配置");
    EXPECT_EQ(d.home_dir(), fs::path("/home/张三"));
    EXPECT_EQ(d.config_dir(), fs::path("/srv/配置"));
  }
  {
    // A relative XDG_CONFIG_HOME is not a setting the XDG rules accept.
    EnvGuard home("HOME", "/home/张三");
    EnvGuard xdg("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(d.config_dir(), fs::path("/home/张三/.config"));
  }
  {
    EnvGuard home("HOME", "");
    EnvGuard xdg("XDG_CONFIG_HOME", nullptr);
    // The password database still knows the home folder of the user the tests run as.
    auto h = d.home_dir();
    if (h) {
      EXPECT_TRUE(h->is_absolute());
      EXPECT_EQ(d.config_dir(), *h / ".config");
    }
  }
  auto exe = d.executable();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->filename(), "platform_tests");
}

TEST(SystemDesktop, OpenHandsOverOneArgumentAndReportsTheHandler) {
  fs::path dir = testing::scratch_dir("desktop-open");
  fs::path log = dir / "args.txt";
  {
    // The stream closes at the end of this block, so the script is complete before it is run.
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" << log.string() << "'\n"
           << "case \"$1\" in *fail*) exit 3;; esac\nexit 0\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  EnvGuard path("PATH", (dir.string() + ":/usr/bin:/bin").c_str());
  Desktop& d = system_desktop();

  EXPECT_TRUE(d.open("mailto:a@b.cn?subject=%E6%84%8F&body=x;rm -rf $HOME"));
  EXPECT_TRUE(d.open("/成果/张 三"));
  EXPECT_FALSE(d.open("https://fail.example/"));
  EXPECT_FALSE(d.open("--help"));
  EXPECT_FALSE(d.open(""));
  // Each run logs its argument count, then the arguments, so "1|" shows the target arrived whole,
  // spaces and semicolon included. "--help" and the empty string left no entry: they were refused
  // before the handler started.
  EXPECT_EQ(files::read_file(log),
            "1|mailto:a@b.cn?subject=%E6%84%8F&body=x;rm -rf $HOME|1|/成果/张 三|1|https://fail.example/|");

  // Destroyed first, this guard puts back the scratch PATH; the earlier one then restores the
  // original.
  EnvGuard no_path("PATH", (dir.string() + "/nothing").c_str());
  EXPECT_FALSE(d.open("https://example.org/"));
}

}  // namespace
}  // namespace dorvane::platform
