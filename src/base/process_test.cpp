#include "base/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/error.hpp"
#include "support/corpus.hpp"

namespace dorvane::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

Result sh(const std::string& script, Options opts = {}) { return run({"sh", "-c", script}, opts); }

// Whether a process is gone (or only a zombie waiting for its new parent).
bool is_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ProcessRun, CapturesOutputAndExitStatus) {
  struct Case {
    std::string script;
    int exit_code;
    int signal;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"echo out; echo err >&2", 0, 0, "out\n", "err\n"},
      {"exit 3", 3, 0, "", ""},
      {"printf 中文; exit 255", 255, 0, "中文", ""},
      {"kill -TERM $$", -1, SIGTERM, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Result r = sh(c.script);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ProcessRun, ArgumentsReachTheProgramUntouched) {
  Result r = run({"printf", "[%s]", "a b", "$HOME", "'q'", "\"d\"", "*", "; ls", "", "论文"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[a b][$HOME]['q'][\"d\"][*][; ls][][论文]");
}

TEST(ProcessRun, LargeOutputAndInputDoNotDeadlock) {
  Result both = sh("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; head -c 1000000 /dev/zero");
  EXPECT_EQ(both.out.size(), 4000000u);
  EXPECT_EQ(both.err.size(), 2000000u);

  Options opts;
  opts.stdin_data.assign(5000000, 'x');
  opts.stdin_data += "end";
  Result echo = run({"cat"}, opts);
  EXPECT_EQ(echo.exit_code, 0);
  EXPECT_TRUE(echo.out == opts.stdin_data);

  // The child leaves without reading: no SIGPIPE here, its status is reported.
  Result early = run({"sh", "-c", "exit 4"}, opts);
  EXPECT_EQ(early.exit_code, 4);
}

TEST(ProcessRun, TimeOutKillsTheWholeGroupQuickly) {
  Options opts;
  opts.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  Result r = sh("sleep 30 & echo $!; sleep 30; echo never", opts);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_LT(took, 20s);  // killed at the deadline, not after the 30 s sleep
  pid_t grandchild = std::stoi(r.out);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!is_gone(grandchild) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(is_gone(grandchild)) << "the background sleep belongs to the group and dies with it";

  // A child that closed its pipes but keeps running is also ended at the deadline.
  start = std::chrono::steady_clock::now();
  Result quiet = sh("exec >&- 2>&-; sleep 30", opts);
  EXPECT_TRUE(quiet.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(ProcessRun, CannotStart) {
  fs::path dir = testing::scratch_dir("process-start");
  std::ofstream(dir / "not-executable") << "#!/bin/sh\necho hi\n";
  struct Case {
    std::vector<std::string> argv;
    std::optional<fs::path> cwd;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {{"dorvane-no-such-program"}, std::nullopt, "在 PATH 中找不到该程序"},
      {{(dir / "missing").string()}, std::nullopt, "文件不存在或不可执行"},
      {{(dir / "not-executable").string()}, std::nullopt, "文件不存在或不可执行"},
      {{"true"}, dir / "no-such-folder", "工作文件夹不存在"},
      {{}, std::nullopt, "没有给出程序名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Options opts;
    opts.cwd = c.cwd;
    try {
      run(c.argv, opts);
      ADD_FAILURE() << "started";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("无法启动程序"));
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST(ProcessRun, WorkingFolderAndEnvironment) {
  fs::path dir = fs::canonical(testing::scratch_dir("process-env"));
  Options opts;
  opts.cwd = dir;
  opts.extra_env = {{"DORVANE_TEST_VALUE", "值 1"}, {"HOME", "/nowhere"}};
  Result r = sh("pwd; echo \"$DORVANE_TEST_VALUE\"; echo \"$HOME\"; echo \"${PATH:+has path}\"", opts);
  EXPECT_EQ(r.out, dir.string() + "\n值 1\n/nowhere\nhas path\n");

  // A script in the working folder, found through the PATH given to the child.
  std::ofstream(dir / "hello-tool") << "#!/bin/sh\necho hello from tool\n";
  fs::permissions(dir / "hello-tool", fs::perms::owner_all);
  Options with_path;
  with_path.extra_env = {{"PATH", dir.string() + ":/usr/bin:/bin"}};
  EXPECT_EQ(run({"hello-tool"}, with_path).out, "hello from tool\n");
}

TEST(ProcessLaunch, StatusWhenQuickElseLeftRunning) {
  EXPECT_EQ(launch({"sh", "-c", "exit 0"}, 5s), 0);
  EXPECT_EQ(launch({"sh", "-c", "exit 3"}, 5s), 3);
  // Its own streams are /dev/null: reading stdin ends at once instead of waiting for ours.
  EXPECT_EQ(launch({"sh", "-c", "cat; exit 4"}, 5s), 4);

  fs::path dir = testing::scratch_dir("process-launch");
  fs::path pid_file = dir / "pid";
  EXPECT_EQ(launch({"sh", "-c", "echo $$ > \"$1\"; exec sleep 1", "sh", pid_file.string()}, 100ms), std::nullopt);
  // Reaped in the background once it ends: no zombie stays behind.
  std::string pid_text;
  for (int i = 0; i < 100 && pid_text.empty(); ++i) {
    std::ifstream(pid_file) >> pid_text;
    if (pid_text.empty()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(pid_text.empty());
  pid_t pid = std::stoi(pid_text);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !fs::exists("/proc/" + pid_text);
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << pid;

  EXPECT_THROW(launch({"dorvane-no-such-program"}, 1s), Error);
  EXPECT_THROW(launch({}, 1s), Error);
}

TEST(ProcessFind, LooksOnPath) {
  auto sh_path = find_program("sh");
  ASSERT_TRUE(sh_path);
  EXPECT_TRUE(sh_path->is_absolute());
  EXPECT_EQ(find_program("dorvane-no-such-program"), std::nullopt);
  EXPECT_EQ(find_program(""), std::nullopt);
  EXPECT_EQ(find_program(sh_path->string()), *sh_path);
}

TEST(ProcessSpawn, EndsByItselfOrIsStopped) {
  Child quick = spawn({"sh", "-c", "exit 3"});
  std::optional<Result> end;
  for (int i = 0; i < 3000 && !(end = quick.poll()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(end) << "the child did not end";
  EXPECT_EQ(end->exit_code, 3);
  EXPECT_EQ(quick.poll()->exit_code, 3);  // asking again keeps the answer

  // The whole group goes: a grandchild that ignores nothing ends with its parent's stop.
  Child slow = spawn({"sh", "-c", "sleep 300 & wait"});
  EXPECT_FALSE(slow.poll());
  Result stopped = slow.stop(std::chrono::seconds(5));
  EXPECT_EQ(stopped.signal, SIGTERM);

  // A child that ignores SIGTERM is killed after the grace time.
  Child stubborn = spawn({"sh", "-c", "trap '' TERM; while :; do sleep 1; done"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the trap be set
  EXPECT_EQ(stubborn.stop(std::chrono::milliseconds(300)).signal, SIGKILL);

  EXPECT_THROW(spawn({"dorvane-no-such-program"}), Error);
}

bool wait_gone(pid_t pid, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!is_gone(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return is_gone(pid);
}

TEST(ProcessExitWatch, TheGroupAndTheFolderGoWithTheCallerAndStayWhenDismissed) {
  const fs::path dir = testing::scratch_dir("process-exit-watch");
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    const fs::path folder = dir / ("会话 " + std::to_string(sig));
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "f") << "x";
    const fs::path pid_file = dir / "grandchild.pid";
    fs::remove(pid_file);
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
      // The caller: a child whose group outlives it unless the watch ends it.
      ExitWatch watch(folder);
      Options opts;
      opts.exit_watch = &watch;
      opts.timeout = 0ms;
      // The pid is told a second late: the caller hands the group to the watch just after the
      // spawn, and on a loaded machine the child's shell can get that far first.
      run({"sh", "-c", "sleep 300 & p=$!; sleep 1; echo $p > '" + pid_file.string() + "'; wait"}, opts);
      ::_exit(0);
    }
    pid_t grandchild = 0;
    for (int i = 0; i < 3000 && !grandchild; ++i) {
      std::ifstream in(pid_file);
      if (!(in >> grandchild)) grandchild = 0, std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(grandchild, 0);
    ::kill(caller, sig);
    int status = 0;
    ::waitpid(caller, &status, 0);
    EXPECT_TRUE(wait_gone(grandchild)) << "the child's group ends with its caller";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fs::exists(folder) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(folder));
  }

  // Dismissed, the watcher ends and leaves the folder; a group told of after the child ended is
  // forgotten, so nothing of the child's is touched.
  const fs::path kept = dir / "kept";
  fs::create_directories(kept);
  pid_t watcher = 0;
  {
    ExitWatch watch(kept);
    watcher = watch.watcher_pid();
    Options opts;
    opts.exit_watch = &watch;
    EXPECT_EQ(run({"sh", "-c", "exit 0"}, opts).exit_code, 0);
  }
  EXPECT_TRUE(is_gone(watcher));
  EXPECT_TRUE(fs::is_directory(kept));
}

}  // namespace
}  // namespace dorvane::process
