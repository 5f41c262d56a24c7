#pragma once
// Shared by the fuzz targets: the package readers take paths, so each input goes to one scratch
// file per process; a dorvane::Error is the sound answer to a broken input, anything else that
// escapes is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/error.hpp"

namespace dorvane::fuzz {

inline const std::filesystem::path& scratch_path() {
  // Kept for the life of the process (the exit handler still needs the folder's name).
  static const std::filesystem::path* p = [] {
    // Memory-backed where possible: ext4 flushes a truncated-and-rewritten file on close, and
    // that write-back cost more than most inputs take to check.
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
    if (!(tmp && *tmp) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    auto* path = new std::filesystem::path(base /
                                           ("dorvane-fuzz-" + std::to_string(::getpid())) /
                                           "input.docx");
    std::filesystem::create_directories(path->parent_path());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_path().parent_path(), ec);
    });
    return path;
  }();
  return *p;
}

inline const std::filesystem::path& write_input(const uint8_t* data, size_t size) {
  const auto& p = scratch_path();
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  f.close();
  if (!f) std::abort();
  return p;
}

// Runs body; a dorvane::Error passes, any other exception aborts with its text so the fuzzer keeps
// the input.
template <class F>
void guarded(F&& body) {
  try {
    body();
  } catch (const dorvane::Error&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unexpected exception (not dorvane::Error): %s\n", e.what());
    std::abort();
  }
}

}  // namespace dorvane::fuzz
