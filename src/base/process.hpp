#pragma once
// Child processes from an argument vector (never through a shell).
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::process {

struct Result {
  int exit_code = -1;     // the exit status, or -1 when killed / not started
  int signal = 0;         // the signal that ended it, 0 otherwise
  bool timed_out = false;
  std::string out, err;
};

class ExitWatch;

struct Options {
  std::chrono::milliseconds timeout{240000};  // zero or negative: no time limit
  std::optional<std::filesystem::path> cwd;
  std::map<std::string, std::string> extra_env;  // added to / replacing the inherited environment
                                                 // (its PATH, when given, is also used to find argv[0])
  std::string stdin_data;
  ExitWatch* exit_watch = nullptr;  // told of the child's process group while run() waits for it
};

// Clean-up that must happen even when this process is killed, SIGKILL included: a watcher process
// (of a process group of its own, so a terminal's Ctrl-C leaves it be) reads a pipe that only this
// process holds. Should this process end while the watch stands, the watcher kills the process
// group it was last told of and then removes `folder`. The destructor dismisses it: the watcher
// ends without touching anything. Throws dorvane::Error when the watcher cannot be started.
class ExitWatch {
 public:
  explicit ExitWatch(const std::filesystem::path& folder);
  ~ExitWatch();
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;
  // The group to kill; 0 for none. Never throws.
  void watch_group(int pgid) noexcept;
  int watcher_pid() const { return pid_; }

 private:
  int fd_ = -1;
  int pid_ = -1;
};

// Runs argv[0] (looked up on PATH when it has no slash) in a new process group; on time-out the
// whole group is killed. Throws dorvane::Error when the program cannot be started.
Result run(const std::vector<std::string>& argv, const Options& opts = {});

// A child that shares this process's standard streams and runs until it ends by itself or is
// stopped (a browser window, for example). The destructor kills and reaps a child still running.
class Child {
 public:
  explicit Child(int pid) : pid_(pid) {}
  ~Child();
  Child(Child&& o) noexcept : pid_(o.pid_), result_(o.result_) { o.pid_ = -1; }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child& operator=(Child&&) = delete;

  int pid() const { return pid_; }  // -1 once the child has been reaped
  // The child's end (exit_code, signal) once it has ended, nullopt while it runs; never blocks.
  std::optional<Result> poll();
  // SIGTERM to the child's process group, SIGKILL after `grace`; waits for the end.
  Result stop(std::chrono::milliseconds grace);

 private:
  int pid_;
  std::optional<Result> result_;
};

// Starts argv[0] as run() does (PATH lookup, own process group, opts.cwd and opts.extra_env), but
// without pipes and without a time limit (opts.timeout and opts.stdin_data are not used).
Child spawn(const std::vector<std::string>& argv, const Options& opts = {});

// Starts a program that may outlive this call (a file manager, a mail program, a browser), its
// standard streams on /dev/null, in a session of its own. Waits up to `settle` for it to end and
// returns its exit status then; nullopt when it is still running (it is reaped in the background
// whenever it ends). Throws dorvane::Error when the program cannot be started.
std::optional<int> launch(const std::vector<std::string>& argv, std::chrono::milliseconds settle);

// The full path of a program on PATH, or nullopt.
std::optional<std::filesystem::path> find_program(const std::string& name);

}  // namespace dorvane::process
