#pragma once
// A stand-in for the system desktop: folders set by the test, every open and write recorded in
// order; writes go to the real (test-made) folders unless told to fail.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "platform/desktop.hpp"

namespace dorvane::testing {

class RecordingDesktop : public platform::Desktop {
 public:
  std::vector<std::string> calls;  // "open <target>", "mkdir <path>", "write <path>"
  bool open_result = true;
  std::optional<std::filesystem::path> desktop_setting, home, config, exe;
  bool packaged = true;
  bool fail_writes = false;

  bool open(const std::string& target) override {
    calls.push_back("open " + target);
    return open_result;
  }
  std::optional<std::filesystem::path> desktop_dir_setting() override { return desktop_setting; }
  std::optional<std::filesystem::path> home_dir() override { return home; }
  std::optional<std::filesystem::path> config_dir() override { return config; }
  std::optional<std::filesystem::path> executable() override { return exe; }
  bool is_packaged() override { return packaged; }
  void write_file(const std::filesystem::path& p, std::string_view data, bool) override {
    calls.push_back("write " + p.string());
    if (fail_writes) throw Error("磁盘已满");
    files::atomic_write(p, data);
  }
  void create_directories(const std::filesystem::path& p) override {
    calls.push_back("mkdir " + p.string());
    std::filesystem::create_directories(p);
  }
};

}  // namespace dorvane::testing
