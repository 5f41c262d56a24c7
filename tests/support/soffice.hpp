#pragma once
// LibreOffice in tests. Conversions run one at a time across every test program of a ctest run (a
// file lock in the build folder), so that parallel tests never race two soffice instances for the
// processors under a time-out; each conversion gets a profile folder of its own.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace dorvane::testing {

// soffice on PATH, else /usr/bin/soffice; nothing when LibreOffice is not installed.
std::optional<std::filesystem::path> soffice_program();

// Held for as long as it lives: the one LibreOffice conversion of this moment. Tests whose code
// under test starts soffice itself hold one around that call.
class SofficeLock {
 public:
  SofficeLock();
  ~SofficeLock();
  SofficeLock(const SofficeLock&) = delete;
  SofficeLock& operator=(const SofficeLock&) = delete;

 private:
  int fd_ = -1;
};

// What the checks that LibreOffice opens a file convert it to: opening is what they test, and a
// text export skips the page layout that a PDF costs (more than half of the conversion's time).
inline constexpr const char* kSofficeOpenCheck = "txt:Text (encoded):UTF8";

// `soffice --headless --norestore --convert-to FORMAT --outdir OUTDIR INPUTS...` under the lock, with
// a fresh profile folder; the time-out counts from when the lock is held. Nothing when LibreOffice
// is absent.
std::optional<process::Result> soffice_convert(const std::vector<std::filesystem::path>& inputs,
                                               const std::string& format, const std::filesystem::path& outdir,
                                               std::chrono::milliseconds timeout = std::chrono::minutes(10));

}  // namespace dorvane::testing
