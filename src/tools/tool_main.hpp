#pragma once
// The process edge of a document tool: arguments in, the tool's entry with the standard streams,
// and any error that escapes becomes its Chinese message on standard error and status 1. What
// reaches either stream is valid UTF-8, whatever bytes a file name carried. A reader that goes away
// (`| head`) costs only the text it did not read: the tool still finishes and leaves its files, and
// says on standard error that its output was cut short (status 1).
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "engine/buildinfo.hpp"

namespace dorvane::tools {

// Passes text on line by line, each line made valid UTF-8 first, and remembers why the stream
// failed, if it did.
class Utf8Lines : public std::streambuf {
 public:
  explicit Utf8Lines(std::ostream& to) : to_(to) {}
  ~Utf8Lines() override { sync(); }
  // The errno of the first failed write (EPIPE: the reader is gone); 0 while every write went out.
  int failure() const { return failure_; }

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_ += static_cast<char>(c);
    if (c == '\n') emit();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n;) {
      const void* nl = std::memchr(s + i, '\n', static_cast<size_t>(n - i));
      const std::streamsize end = nl ? static_cast<const char*>(nl) - s + 1 : n;
      line_.append(s + i, static_cast<size_t>(end - i));
      i = end;
      if (nl) emit();
    }
    return n;
  }
  int sync() override {
    emit();
    if (!to_.fail()) {
      to_.flush();
      note_failure();
    }
    return 0;
  }

 private:
  void emit() {
    if (line_.empty()) return;
    if (!to_.fail()) {
      to_ << text::to_valid_utf8(line_);
      note_failure();
    }
    line_.clear();
  }
  void note_failure() {
    if (to_.fail() && !failure_) failure_ = errno ? errno : EIO;
  }
  std::ostream& to_;
  std::string line_;
  int failure_ = 0;
};

// A document tool runs once and ends: memory it frees is better kept for its next buffers than given back,
// since every page the system hands out again is a fault on first touch. Large buffers (a part,
// its serialisation, an archive member) come from the heap instead of mappings of their own, the
// heap grows in large steps and never shrinks, and its first 8 MiB (what a check of a long thesis
// needs, most of what a fix needs) are asked to be backed by huge pages: a fault per 2 MiB instead
// of one per 4 KiB. Measured on a fix of a long thesis: faults 4,250 -> 930, a quarter less cpu, for
// a megabyte and a half more at the peak.
inline void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
  constexpr size_t kHeap = size_t(8) << 20, kHuge = size_t(2) << 20;
  void* p = std::malloc(kHeap);
  if (!p) return;
  // Only whole huge pages of the heap itself; where malloc mapped the block elsewhere, nothing.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  std::free(p);
}

// --version belongs to the program rather than to its entry (which the desktop program also runs
// in process): answered here for every program, wherever it stands among the options.
inline bool answer_version(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) return false;
  const auto options_end = std::find(args.begin() + 1, args.end(), "--");
  if (std::find(args.begin() + 1, options_end, "--version") == options_end) return false;
  out << std::filesystem::path(args[0]).filename().string() << " " << buildinfo::APP_VERSION << "\n";
  out.flush();
  return true;
}

template <class Entry>
int run_tool(Entry entry, int argc, char** argv) {
  // Killed by SIGINT, SIGTERM, SIGHUP or SIGQUIT, a tool takes its temporary files with it; a
  // closed pipe is a failed write, not the end of the run.
  files::remove_temporaries_on_signal();
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  Utf8Lines out_buf(std::cout), err_buf(std::cerr);
  std::ostream out(&out_buf), err(&err_buf);
  if (answer_version(args, out)) return 0;
  int rc = 1;
  try {
    rc = entry(args, out, err);
  } catch (const std::bad_alloc&) {
    err << "错误：内存不足，文件可能已损坏或过大。\n";
  } catch (const Error& e) {
    err << "错误：" << e.what() << "\n";
  } catch (const std::filesystem::filesystem_error& e) {
    err << "错误：无法访问文件或文件夹（" << e.what() << "）\n";
  } catch (const nlohmann::json::exception& e) {
    err << "错误：数据内容无效，无法处理（" << e.what() << "）\n";
  } catch (const std::exception& e) {
    err << "错误：处理失败（" << e.what() << "）\n";
  }
  out.flush();
  if (out_buf.failure()) {
    err << "错误：无法写出到标准输出：" << files::system_reason(out_buf.failure()) << "\n";
    rc = 1;
  }
  err.flush();
  return rc;
}

// The same for a document tool, which keeps what it frees.
template <class Entry>
int run_document_tool(Entry entry, int argc, char** argv) {
  keep_freed_memory();
  return run_tool(entry, argc, argv);
}

}  // namespace dorvane::tools
