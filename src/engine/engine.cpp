/*
 * Runs four document tools in-process, each as a main-like function that takes an argument vector
 * and prints to a stream. The run_* wrappers turn typed parameters into arguments and hand them to
 * _run_module_main, which holds one lock for the run, captures the output and turns a non-zero
 * status into an exception. Checking and profiling write the captured text to a file themselves,
 * while fixing and reference reformatting pass the destination to the tool. Heading fixes may take
 * two attempts, and each failed one is logged before the next starts.
 */
#include "engine/engine.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <sstream>
#include <typeinfo>

#include "base/files.hpp"
#include "base/text.hpp"
#include "core/format_checker/cli.hpp"
#include "core/format_profile/cli.hpp"
#include "core/headings_fix/cli.hpp"
#include "core/ref_reformat/writeback.hpp"

namespace dorvane::engine {

namespace fs = std::filesystem;

namespace {

// The tools keep no process-wide state, but the lock keeps one run at a time as the callers
// (step worker, batch worker, template pre-extraction) expect.
std::mutex& tool_lock() {
  // Not recursive: a tool that called back into _run_module_main on the same thread would try to
  // take a lock it already holds.
  static std::mutex m;
  return m;
}

// Text files the engine writes: atomic, and readable by their owner only when new.
void write_text(const std::string& path, const std::string& text) {
  files::atomic_write(files::from_utf8(path), text, false, 0600);
}

std::string type_name(const std::exception& e) {
  // The reference is to a polymorphic type, so typeid yields the thrown class, not std::exception.
  const char* mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. If it fails, the
  // mangled name is used.
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(mangled);
}

std::string local_time(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // The one format used here yields 19 characters plus the terminator. A longer result than 64
  // bytes would leave buf unspecified, so enlarge it along with the format.
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

// C++ keeps no call stack in an exception; the trace is the failure's kind and every line of its
// message, so a multi-line message (a tool's usage text) is kept whole.
std::string trace_of(const std::exception& exc) {
  std::string out = "Traceback: " + type_name(exc) + "\n";
  for (const std::string& line : text::splitlines(exc.what())) out += "  " + line + "\n";
  return out;
}

}  // namespace

const Tools& builtin_tools() {
  // Positional: the order must match the fields of Tools, and since the entries are all used as
  // ToolMain, a swap could compile unnoticed.
  static const Tools tools{format_profile::main, format_checker::main, headings_fix::main, ref_reformat::main};
  return tools;
}

const std::vector<std::pair<std::string_view, std::string_view>> MODES = {
    {"check", "格式体检（不修改，出报告）"},
    {"fix", "一键套标题样式（生成新文档）"},
    {"ref", "参考文献重排（生成新文档）"},
    {"profile", "从模板生成格式画像(.json)"},
};

// Returns what the tool printed to its output stream; its error stream goes straight to std::cerr
// and is not part of the result or of ToolFailed.
std::string _run_module_main(const ToolMain& module, const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> hold(tool_lock());
  std::ostringstream out;
  int status = 0;
  try {
    status = module(argv, out, std::cerr);
  } catch (const Error&) {
    // A bare throw keeps the dynamic type, so a class derived from Error reaches the caller
    // intact.
    throw;
  } catch (const std::bad_alloc&) {
    // Must stay ahead of the std::exception handler, which would otherwise catch bad_alloc and
    // replace this readable message with its what() text.
    throw Error("内存不足，文件可能已损坏或过大。");
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
  std::string printed = std::move(out).str();
  if (status != 0) {
    const std::string name = argv.empty() ? std::string("工具") : argv[0];
    // With argv[0] "headings-fix" and status 2 this gives "headings-fix 未能完成（退出状态 2）"; any printed
    // text that is not blank follows after a colon.
    std::string msg = name + " 未能完成（退出状态 " + std::to_string(status) + "）";
    const std::string shown = text::strip(printed);
    if (!shown.empty()) msg += "：\n" + shown;
    throw ToolFailed(msg, status, std::move(printed));
  }
  return printed;
}

std::string run_check(const std::string& path, const std::string& profile_path, const std::string& out_md,
                      const Tools& tools) {
  std::vector<std::string> argv{"format_checker", path};
  if (!profile_path.empty()) argv.insert(argv.end(), {"--profile", profile_path});
  std::string text = _run_module_main(tools.format_checker, argv);
  // Reached only when the tool succeeded, so a failed check leaves an existing report untouched.
  // An empty out_md means the text is only returned.
  if (!out_md.empty()) write_text(out_md, text);
  return text;
}

std::string run_build_profile(const std::string& template_path, const std::string& out_json, const Tools& tools) {
  std::string text = _run_module_main(tools.format_profile, {"format-profile", template_path});
  write_text(out_json, text);
  return text;
}

// Lists the argument vectors to try, best first, each with a label for the log. With report_docx
// "r.docx" and modify off, the first ends in "--no-modify ... --report r.docx" and the second is
// the same without the report. Without report_docx there is one entry, so the list is never empty.
std::vector<std::pair<std::vector<std::string>, std::string>> fix_attempts(const std::string& src,
                                                                           const std::string& dst,
                                                                           const FixOptions& o) {
  std::vector<std::string> base{"headings-fix", src, dst};
  if (!o.profile_path.empty()) base.insert(base.end(), {"--profile", o.profile_path});
  if (!o.add_comments) base.push_back("--no-comments");
  if (!o.modify) base.push_back("--no-modify");
  if (!o.author.empty()) base.insert(base.end(), {"--author", o.author});
  if (!o.xlsx_path.empty()) base.insert(base.end(), {"--xlsx", o.xlsx_path});
  std::vector<std::pair<std::vector<std::string>, std::string>> attempts;
  if (!o.report_docx.empty()) {
    // Copied, because base is still needed for the fallback and is moved from only at the end.
    std::vector<std::string> with_report = base;
    with_report.insert(with_report.end(), {"--report", o.report_docx});
    attempts.emplace_back(std::move(with_report), "模板+修改报告");
  }
  attempts.emplace_back(std::move(base), "模板（无修改报告）");
  return attempts;
}

std::string run_fix_headings(const std::string& src, const std::string& dst, const FixOptions& o,
                             const Tools& tools) {
  std::exception_ptr last;
  // A run with a profile either follows it or fails: no attempt falls back to the general rules.
  for (const auto& [argv, label] : fix_attempts(src, dst, o)) {
    try {
      // The first success ends the loop, so a fallback result returns normally and the caller is
      // not told that the report was dropped.
      return _run_module_main(tools.headings_fix, argv);
    } catch (const std::exception& e) {
      _log_fix_error(src, label, e);
      // Keeps the original exception object, so a ToolFailed still carries its status and output
      // when rethrown below. A later failure overwrites an earlier one, which then survives only
      // in the log.
      last = std::current_exception();
    }
  }
  // last cannot be null here: there is at least one attempt, and each either returned or set it.
  std::rethrow_exception(last);
}

std::string run_annotate(const std::string& src, const std::string& dst, const std::string& profile_path,
                         const std::string& author, const std::string& xlsx_path, const Tools& tools) {
  FixOptions o;
  o.profile_path = profile_path;
  o.author = author;
  o.xlsx_path = xlsx_path;
  o.add_comments = true;
  // Becomes "--no-modify", while add_comments leaves out "--no-comments". report_docx keeps its
  // default.
  o.modify = false;
  return run_fix_headings(src, dst, o, tools);
}

std::string run_reformat_refs(const std::string& src, const std::string& dst, const Tools& tools) {
  return _run_module_main(tools.ref_reformat, {"ref-reformat", src, "-o", dst});
}

fs::path fix_error_log_path() { return files::temp_root() / "zuk_fix_error.log"; }

// Logging is best effort: noexcept and the catch-all keep a failure here from replacing the tool's
// error or stopping the next attempt.
void _log_fix_error(const std::string& src, const std::string& label, const std::exception& exc,
                    std::ostream& err) noexcept {
  try {
    const fs::path log = fix_error_log_path();
    const std::string trace = trace_of(exc);
    std::string record = std::string(60, '=') + "\n";
    record += "时间: " + local_time("%Y-%m-%d %H:%M:%S") + "\n";
    record += "输入: " + src + "\n";
    record += "尝试模式: " + label + "\n";
    // One line: the message's line ends would split the record's fields.
    std::string one_line = text::join(text::splitlines(exc.what()), " | ");
    record += "异常: " + type_name(exc) + ": " + one_line + "\n";
    record += trace + "\n";
    // Appended in one write, so records of two processes never interleave; never through a link.
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      struct stat st;
      // Checked on the open descriptor, not the path, so the file tested is the one written. The
      // name is fixed, so something else may already exist there; only a regular file owned by
      // this user is appended to.
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
        const char* p = record.data();
        size_t left = record.size();
        while (left > 0) {
          ssize_t w = ::write(fd, p, left);
          // A signal before any byte was written is retried; other errors end the loop. A short
          // write continues from where it stopped: 200 of 300 bytes written leaves p advanced by
          // 200 and left at 100.
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          p += w;
          left -= static_cast<size_t>(w);
        }
      }
      ::close(fd);
    }
    err << "[一键修正异常·已记录到 " << files::to_utf8(log) << "]\n" << trace << "\n";
    err.flush();
  } catch (...) {
  }
}

}  // namespace dorvane::engine
