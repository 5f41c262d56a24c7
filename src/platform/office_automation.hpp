#pragma once
// Word / WPS Office reached from outside: COM automation in process and the Windows Script Host.
// Neither exists on this platform: com_automation() reports COM as not usable and the script host
// fails to start "cscript.exe" (unless such a program is on PATH). The interfaces are what the
// engine's legacy conversion calls, so tests can stand in a word processor of their own.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace dorvane::platform {

// An open document; every call throws dorvane::Error when the word processor refuses it.
class OfficeDocument {
 public:
  virtual ~OfficeDocument() = default;
  // `format`: the save-format number, or none for the application's own default.
  virtual void SaveAs2(const std::string& target, std::optional<int> format) = 0;
  virtual void SaveAs(const std::string& target, std::optional<int> format) = 0;
  virtual void Close(bool save_changes) = 0;
};

// One application instance (a new one, never an instance the user works in).
class OfficeApp {
 public:
  virtual ~OfficeApp() = default;
  virtual void set_Visible(bool visible) = 0;
  virtual void set_DisplayAlerts(int alerts) = 0;
  // Documents.Open(path, confirm_conversions, read_only)
  virtual std::unique_ptr<OfficeDocument> Open(const std::string& path, bool confirm_conversions,
                                               bool read_only) = 0;
  virtual void Quit() = 0;
};

// The ways to create an application object, in the order they are tried.
enum class CreateWay { early_bound, local_server, late_bound };

class ComAutomation {
 public:
  virtual ~ComAutomation() = default;
  // False: no COM in this process at all.
  virtual bool available() = 0;
  // Initialises COM for the calling thread (a thread already initialised stays so); throws on failure.
  virtual void CoInitialize() = 0;
  // A new instance for the ProgID created the given way; throws dorvane::Error when it cannot.
  virtual std::unique_ptr<OfficeApp> create(const std::string& prog_id, CreateWay way) = 0;
  // The pause between two attempts.
  virtual void pause(std::chrono::milliseconds ms) = 0;
};

// This platform's COM: not available.
ComAutomation& com_automation();

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Runs the script host's argument vector ("cscript.exe", ...) without a console window, output
  // captured; throws dorvane::Error when it cannot be started. A time-out is reported in the result.
  virtual process::Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) = 0;
};

// This platform's script host: "cscript.exe" looked up on PATH like any program.
ScriptHost& script_host();

// UTF-16LE with the byte-order mark FF FE, every line ended by CR LF (the last one too): the
// encoding the script host reads a script in. `text` is UTF-8 with LF line ends.
std::string encode_script_utf16le(const std::string& text);

}  // namespace dorvane::platform
