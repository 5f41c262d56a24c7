#include "platform/office_automation.hpp"

#include <thread>

#include "base/error.hpp"
#include "base/text.hpp"

namespace dorvane::platform {

namespace {

class NoCom final : public ComAutomation {
 public:
  bool available() override { return false; }
  void CoInitialize() override { throw Error("本平台没有 COM 自动化"); }
  std::unique_ptr<OfficeApp> create(const std::string& prog_id, CreateWay) override {
    throw Error("本平台没有 COM 自动化，无法创建 " + prog_id);
  }
  void pause(std::chrono::milliseconds ms) override { std::this_thread::sleep_for(ms); }
};

class ProcessScriptHost final : public ScriptHost {
 public:
  process::Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) override {
    process::Options opts;
    opts.timeout = timeout;
    return process::run(argv, opts);  // a child without a terminal has no console window to hide
  }
};

// Low byte first: 'A' (0x0041) is appended as 41 00.
void append_unit(std::string& out, char16_t u) {
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>(u >> 8));
}

}  // namespace

ComAutomation& com_automation() {
  static NoCom com;
  return com;
}

ScriptHost& script_host() {
  static ProcessScriptHost host;
  return host;
}

std::string encode_script_utf16le(const std::string& text) {
  std::string out = "\xFF\xFE";
  std::vector<std::string> lines = text::splitlines(text);
  for (const std::string& line : lines) {
    for (char32_t cp : text::to_u32(line)) {
      // Code points beyond 16 bits need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
      // upper bits give 0xD83D and its lower ten bits 0xDE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        append_unit(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
        append_unit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        append_unit(out, static_cast<char16_t>(cp));
      }
    }
    append_unit(out, u'\r');
    append_unit(out, u'\n');
  }
  return out;
}

}  // namespace dorvane::platform
