/*
 * Starts child processes with posix_spawn and reaps them. run() makes three pipes, passes them to
 * start() as dup2 actions, pumps them in a poll loop and then waits for the child. spawn() goes
 * through the same start() without pipes and leaves the waiting to Child, while launch() and
 * ExitWatch prepare their own spawns. start() makes the child the leader of a new group, so its
 * pid doubles as the group id and kill(-pid) reaches the descendants that stayed in it. A pid may
 * be signalled only until it is reaped, because the number can be reused after that.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/error.hpp"

extern char** environ;

namespace dorvane::process {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the code as an argument because posix_spawn returns its error instead of setting errno.
std::string errno_text(int e) { return std::generic_category().message(e); }

// The regular-file test matters because a folder usually passes X_OK too. stat follows symbolic
// links, so a link to a program counts.
bool is_executable_file(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> find_on(const std::string& name, std::string_view path_value) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return fs::path(name);
    return std::nullopt;
  }
  // An empty entry stands for the current folder. With "/a::/b" and name "x", the colons at 2 and
  // 3 give "/a/x", "./x" and "/b/x", tried in that order; the first hit wins.
  size_t i = 0;
  for (;;) {
    size_t j = path_value.find(':', i);
    std::string_view dir = path_value.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    fs::path cand = (dir.empty() ? fs::path(".") : fs::path(std::string(dir))) / name;
    if (is_executable_file(cand)) return cand;
    if (j == std::string_view::npos) return std::nullopt;
    i = j + 1;
  }
}

// The fallback list applies only when PATH is unset. A PATH that is set but empty is returned as
// it is.
std::string default_path() {
  if (const char* p = std::getenv("PATH")) return p;
  return "/usr/local/bin:/usr/bin:/bin";
}

// Sole owner of a descriptor, with -1 for none. reset() may be called repeatedly, and run() reads
// a negative fd as "this stream is finished".
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Both arguments must be empty, since their old descriptors would be overwritten without being
// closed. O_CLOEXEC keeps these ends out of spawned programs: a stray copy of a write end would
// hold back the reader's end of file.
void make_pipe(Fd& r, Fd& w) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw Error("无法启动程序：无法创建管道（" + errno_text(errno) + "）");
  r.fd = p[0];
  w.fd = p[1];
}

// Each end of a pipe has its own status flags, so the child's end stays blocking.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes to a pipe whose reader may be gone without letting SIGPIPE end this process.
ssize_t write_no_sigpipe(int fd, const char* p, size_t n) {
  sigset_t pipe_set, old, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  // A SIGPIPE that was pending before the write is not ours to consume.
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t w = ::write(fd, p, n);
  int e = errno;
  // The failed write left a SIGPIPE pending on this thread. It has to be collected while still
  // blocked, or restoring the mask would deliver it.
  if (w < 0 && e == EPIPE && !was_pending) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // run() tells EAGAIN and EINTR from a closed pipe by errno, so the calls after write() must not
  // disturb it.
  errno = e;
  return w;
}

// posix_spawn objects, released however run() leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::optional<fs::path> find_program(const std::string& name) { return find_on(name, default_path()); }

namespace {

// Starts argv[0] with `actions` applied in the child, in a process group of its own and with the
// default disposition of the usual signals. Throws dorvane::Error when it cannot be started.
pid_t start(const std::vector<std::string>& argv, const Options& opts, SpawnSetup& sp) {
  if (argv.empty() || argv[0].empty()) throw Error("无法启动程序：没有给出程序名");
  const std::string& prog = argv[0];

  // Everything the child needs is built before it exists.
  std::vector<std::string> env;
  // Overridden variables are left out here so that the child sees one value per name: with HOME in
  // extra_env, the inherited HOME is dropped and the new one appended below.
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    std::string key(kv.substr(0, kv.find('=')));
    if (!opts.extra_env.count(key)) env.emplace_back(kv);
  }
  for (const auto& [k, v] : opts.extra_env) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp points into the strings of env, so env must not grow or change from here until the spawn.
  // The same holds for args and argp.
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> args(argv.begin(), argv.end());
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  auto path_it = opts.extra_env.find("PATH");
  // The conditional yields a temporary string that lives until the end of this statement, long
  // enough for the string_view parameter; the path returned owns its text.
  std::optional<fs::path> exe = find_on(prog, path_it != opts.extra_env.end() ? path_it->second : default_path());
  if (!exe) {
    if (prog.find('/') != std::string::npos) throw Error("无法启动程序 " + prog + "：文件不存在或不可执行");
    throw Error("无法启动程序 " + prog + "：在 PATH 中找不到该程序");
  }

  std::string cwd;
  if (opts.cwd) {
    cwd = opts.cwd->string();
    // The folder change happens in the child, so this process and its other threads keep their own
    // current folder.
    posix_spawn_file_actions_addchdir_np(&sp.actions, cwd.c_str());
  }
  // Own process group (so a time-out can end the whole tree), no inherited blocked or ignored
  // signals.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Exec resets caught signals to their default by itself but keeps ignored ones ignored, hence
  // the explicit list.
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP,
                SIGTTIN, SIGTTOU, SIGXFSZ}) {
    sigaddset(&defaults, s);
  }
  posix_spawnattr_setflags(&sp.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&sp.attr, 0);
  posix_spawnattr_setsigmask(&sp.attr, &none);
  posix_spawnattr_setsigdefault(&sp.attr, &defaults);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe->c_str(), &sp.actions, &sp.attr, argp.data(), envp.data());
  if (rc != 0) {
    // ENOENT can also come from a script whose interpreter is missing, so the folder is checked
    // before it gets the blame.
    if (opts.cwd && rc == ENOENT && !fs::is_directory(*opts.cwd)) {
      throw Error("无法启动程序 " + prog + "：工作文件夹不存在：" + cwd);
    }
    throw Error("无法启动程序 " + prog + "：" + errno_text(rc));
  }
  return pid;
}

// An exit with 3 gives exit_code 3 and signal 0; death by SIGKILL gives exit_code -1 and signal 9.
void record_status(int status, Result& res) {
  if (WIFEXITED(status)) {
    res.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    res.signal = WTERMSIG(status);
    res.exit_code = -1;
  }
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Options& opts) {
  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  make_pipe(in_r, in_w);
  make_pipe(out_r, out_w);
  make_pipe(err_r, err_w);

  SpawnSetup sp;
  posix_spawn_file_actions_adddup2(&sp.actions, in_r.fd, 0);
  posix_spawn_file_actions_adddup2(&sp.actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&sp.actions, err_w.fd, 2);
  pid_t pid = start(argv, opts, sp);
  // Our copies of the child's ends must go now. With out_w or err_w still open here, reading would
  // never reach end of file; with in_r open, writing would not notice that the child stopped
  // reading.
  in_r.reset();
  out_w.reset();
  err_w.reset();
  struct Watched {
    ExitWatch* watch;
    Watched(ExitWatch* w, pid_t group) : watch(w) {
      if (watch) watch->watch_group(group);
    }
    // Runs however run() leaves, so the watcher does not go on holding a group id that may later
    // belong to others.
    ~Watched() {
      if (watch) watch->watch_group(0);
    }
  } watched(opts.exit_watch, pid);

  Result res;
  bool limited = opts.timeout.count() > 0;
  // Computed even without a limit, but consulted only when `limited` is set.
  Clock::time_point deadline = Clock::now() + opts.timeout;
  bool killed = false;
  Clock::time_point grace_end;
  // Acts once, so a second call cannot push grace_end further away.
  auto kill_group = [&] {
    if (!killed) {
      ::kill(-pid, SIGKILL);
      killed = true;
      res.timed_out = true;
      // Someone outside the group may still hold the pipes; read on only briefly.
      grace_end = Clock::now() + std::chrono::seconds(2);
    }
  };

  // With blocking descriptors, a large write could wait for a child that is itself waiting for us
  // to read its output.
  set_nonblocking(in_w.fd);
  set_nonblocking(out_r.fd);
  set_nonblocking(err_r.fd);
  size_t in_off = 0;
  // Without input the child should see end of file at once instead of waiting for data.
  if (opts.stdin_data.empty()) in_w.reset();

  std::vector<char> buf(64 * 1024);
  // Reads until the pipe is empty for now, or closes fd at its end, which takes the stream out of
  // the poll loop.
  auto drain = [&](Fd& fd, std::string& into) {
    for (;;) {
      ssize_t r = ::read(fd.fd, buf.data(), buf.size());
      if (r > 0) {
        into.append(buf.data(), static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.reset();  // end of file or error
      return;
    }
  };

  while (out_r.fd >= 0 || err_r.fd >= 0 || in_w.fd >= 0) {
    pollfd fds[3];
    int nf = 0;
    // Closed streams are left out, so positions shift: once stdout is closed, stderr sits at 0 and
    // stdin at 1.
    int i_out = -1, i_err = -1, i_in = -1;
    if (out_r.fd >= 0) i_out = nf, fds[nf++] = {out_r.fd, POLLIN, 0};
    if (err_r.fd >= 0) i_err = nf, fds[nf++] = {err_r.fd, POLLIN, 0};
    if (in_w.fd >= 0) i_in = nf, fds[nf++] = {in_w.fd, POLLOUT, 0};
    int wait_ms = -1;
    Clock::time_point now = Clock::now();
    if (killed) {
      if (now >= grace_end) break;
      // Rounded up, because a remainder of 0.4 ms cut to 0 would make poll() return at once and
      // the loop spin.
      wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(grace_end - now).count());
    } else if (limited) {
      if (now >= deadline) {
        kill_group();
        in_w.reset();
        continue;
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      // The cap keeps the value within int. A longer limit is waited out in slices of at most 60
      // s, as a poll that returns 0 only goes round again.
      wait_ms = static_cast<int>(std::min<long long>(left, 60000));
    }
    int r = ::poll(fds, static_cast<nfds_t>(nf), wait_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) continue;
    // Any event counts, not just POLLIN: a bare hang-up must reach read() too, so that drain()
    // sees the end and closes the stream.
    if (i_out >= 0 && fds[i_out].revents) drain(out_r, res.out);
    if (i_err >= 0 && fds[i_err].revents) drain(err_r, res.err);
    if (i_in >= 0 && fds[i_in].revents) {
      if (fds[i_in].revents & (POLLERR | POLLHUP)) {
        in_w.reset();
      } else {
        size_t left = opts.stdin_data.size() - in_off;
        // Writes may be partial, and in_off remembers how far they got. An input of 5,000,003
        // bytes takes at least 77 rounds.
        ssize_t w = write_no_sigpipe(in_w.fd, opts.stdin_data.data() + in_off, std::min<size_t>(left, 64 * 1024));
        if (w > 0) in_off += static_cast<size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR) in_w.reset();  // the child stopped reading
        // Closing is what tells the child its input is complete; a program such as cat would
        // otherwise wait for more.
        if (in_off >= opts.stdin_data.size()) in_w.reset();
      }
    }
  }
  // After a break some pipes may still be open. Closing them before the wait keeps the child from
  // blocking on a full pipe that nobody reads.
  in_w.reset();
  out_r.reset();
  err_r.reset();

  // The pipes are closed; the child may still run (it closed them itself) until the deadline.
  int status = 0;
  bool reaped = false;
  std::chrono::milliseconds nap(1);
  for (;;) {
    // Once SIGKILL has been sent the wait may block; before that it has to return so that the
    // deadline can be checked.
    pid_t w = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (w == pid) {
      reaped = true;
      break;
    }
    if (w < 0) {
      if (errno == EINTR) continue;
      break;  // reaped elsewhere (SIGCHLD ignored): the status is unknown
    }
    if (limited && Clock::now() >= deadline) {
      kill_group();
      continue;
    }
    std::this_thread::sleep_for(nap);
    // Naps run 1, 2, 4, 8, 16, 32 and then stay at 64 ms: quick children are noticed early, slow
    // ones cost little.
    if (nap < std::chrono::milliseconds(50)) nap *= 2;
  }

  if (!reaped) {
    res.exit_code = -1;
  } else {
    record_status(status, res);
  }
  // Holds even if the child managed to exit with a status of its own just before the kill.
  if (res.timed_out) res.exit_code = -1;
  return res;
}

namespace {

// $1 is the folder; each line read names the group to kill, "q" dismisses. End of file without
// "q" means the process holding the pipe has ended.
constexpr const char* kExitWatchScript = R"(trap '' HUP INT
pg=
while read -r line; do
  case $line in
    q) exit 0 ;;
    *) pg=$line ;;
  esac
done
case $pg in ''|0) ;; *) kill -KILL -"$pg" 2>/dev/null ;; esac
/bin/rm -rf -- "$1"
)";

}  // namespace

ExitWatch::ExitWatch(const fs::path& folder) {
  Fd r, w;
  make_pipe(r, w);
  // After the script come $0 and then $1. Passing the folder as an argument keeps spaces and
  // quotes in its name from being read as shell syntax.
  std::vector<std::string> args{"/bin/sh", "-c", kExitWatchScript, "dorvane-exit-watch", folder.string()};
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  SpawnSetup sp;
  // Only the read end reaches the watcher. If it also held the write end, it would never see the
  // end of file that it waits for.
  posix_spawn_file_actions_adddup2(&sp.actions, r.fd, 0);
  // Keeps the watcher from holding this process's output open, which would make whoever reads that
  // output wait for it.
  posix_spawn_file_actions_addopen(&sp.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&sp.actions, 2, "/dev/null", O_WRONLY, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setflags(&sp.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&sp.attr, 0);
  posix_spawnattr_setsigmask(&sp.attr, &none);
  posix_spawnattr_setsigdefault(&sp.attr, &defaults);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, "/bin/sh", &sp.actions, &sp.attr, argp.data(), environ);
  if (rc != 0) throw Error("无法启动清理守护进程 /bin/sh：" + errno_text(rc));
  pid_ = pid;
  fd_ = w.fd;
  // Ownership has moved to fd_, so the local must not close it. r does close on return, and a
  // throw above closes both ends.
  w.fd = -1;
}

// The script keeps the last line it read, so each call replaces the group before it. After "0" no
// group is killed, but the folder is still removed if this process ends without dismissing the
// watcher.
void ExitWatch::watch_group(int pgid) noexcept {
  if (fd_ < 0) return;
  const std::string line = std::to_string(pgid > 0 ? pgid : 0) + "\n";
  write_no_sigpipe(fd_, line.data(), line.size());
}

ExitWatch::~ExitWatch() {
  if (fd_ >= 0) {
    // Must precede the close, since end of file without "q" sets off the clean-up. Waiting below
    // then leaves no zombie.
    write_no_sigpipe(fd_, "q\n", 2);
    ::close(fd_);
  }
  if (pid_ > 0) {
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

Child::~Child() {
  // poll() and the move constructor set pid_ to -1, so a child already reaped or handed over is
  // not signalled here.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

Child spawn(const std::vector<std::string>& argv, const Options& opts) {
  SpawnSetup sp;
  return Child(start(argv, opts, sp));
}

// Reaps at most once and stores the outcome; later calls return the stored result without touching
// the pid. A child reaped elsewhere is reported with exit_code -1 and signal 0.
std::optional<Result> Child::poll() {
  if (pid_ <= 0) return result_;
  int status = 0;
  pid_t w;
  while ((w = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (w == 0) return std::nullopt;
  Result res;
  if (w == pid_) record_status(status, res);  // else reaped elsewhere: status unknown
  pid_ = -1;
  result_ = res;
  return result_;
}

Result Child::stop(std::chrono::milliseconds grace) {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    Clock::time_point deadline = Clock::now() + grace;
    // poll() does the reaping and fills result_, so the loop ends with a value to return. Inside
    // the loop pid_ is still valid because poll() has just found the child running.
    while (!poll()) {
      if (Clock::now() >= deadline) {
        ::kill(-pid_, SIGKILL);
        // Moves the deadline out of reach so that SIGKILL is sent once.
        deadline = Clock::time_point::max();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return *result_;
}

std::optional<int> launch(const std::vector<std::string>& argv, std::chrono::milliseconds settle) {
  if (argv.empty() || argv[0].empty()) throw Error("无法启动程序：没有给出程序名");
  std::optional<fs::path> exe = find_on(argv[0], default_path());
  if (!exe) throw Error("无法启动程序 " + argv[0] + "：找不到该程序");
  std::vector<std::string> args(argv.begin(), argv.end());
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  SpawnSetup sp;
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&sp.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  // A new session has no controlling terminal, so Ctrl-C or a hang-up of ours does not reach the
  // program.
  posix_spawnattr_setflags(&sp.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&sp.attr, &none);
  posix_spawnattr_setsigdefault(&sp.attr, &defaults);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe->c_str(), &sp.actions, &sp.attr, argp.data(), environ);
  if (rc != 0) throw Error("无法启动程序 " + argv[0] + "：" + errno_text(rc));

  Clock::time_point deadline = Clock::now() + settle;
  std::chrono::milliseconds nap(1);
  for (;;) {
    int status = 0;
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (w < 0 && errno != EINTR) return std::nullopt;  // reaped elsewhere: nothing more to learn
    // Tested after waitpid, so even a `settle` of zero looks at the child once.
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(nap);
    if (nap < std::chrono::milliseconds(50)) nap *= 2;
  }
  // The pid is captured by value because the thread outlives this call. It blocks until the
  // program ends and reaps it then.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace dorvane::process
