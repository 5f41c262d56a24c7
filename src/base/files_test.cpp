#include "base/files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "base/error.hpp"
#include "support/corpus.hpp"

namespace dorvane::files {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(to_utf8(e.path().filename()));
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Points the system temporary folder elsewhere for the life of the object.
class TmpdirOverride {
 public:
  explicit TmpdirOverride(const fs::path& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpdirOverride() {
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

TEST(FilesTemp, RootIsPrivateAndOurs) {
  fs::path base = testing::scratch_dir("temp-root");
  TmpdirOverride tmp(base);
  fs::path root = temp_root();
  EXPECT_EQ(root, base / ("dorvane-" + std::to_string(::getuid())));
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(temp_root(), root) << "a second call accepts the existing root";

  fs::path a = make_temp_dir("zuk_fix_"), b = make_temp_dir("zuk_fix_");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), root);
  EXPECT_THAT(a.filename().string(), StartsWith("zuk_fix_"));
  EXPECT_TRUE(fs::is_empty(a));
  remove_tree(a);
  EXPECT_FALSE(fs::exists(a));
  remove_tree(a);  // gone already: no error
}

TEST(FilesTemp, RefusesARootThatIsNotPrivate) {
  const std::string leaf = "dorvane-" + std::to_string(::getuid());
  struct Case {
    const char* label;
    void (*make)(const fs::path& root);
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"open to others", [](const fs::path& r) { fs::create_directory(r), ::chmod(r.c_str(), 0755); }, "可被其他用户访问"},
      {"a symbolic link",
       [](const fs::path& r) {
         fs::create_directory(r.parent_path() / "elsewhere");
         ::chmod((r.parent_path() / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(r.parent_path() / "elsewhere", r);
       },
       "符号链接"},
      {"a file", [](const fs::path& r) { std::ofstream(r) << "x"; }, "不是文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path base = testing::scratch_dir("temp-refuse");
    c.make(base / leaf);
    TmpdirOverride tmp(base);
    try {
      temp_root();
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
      EXPECT_THAT(e.what(), HasSubstr(leaf));
    }
    EXPECT_THROW(make_temp_dir("x"), Error);
  }
}

TEST(FilesAtomicWrite, WritesReplacesAndLeavesNoTemporaryFile) {
  fs::path dir = testing::scratch_dir("atomic");
  fs::path dst = dir / from_utf8("论文 报告 (终稿).docx");
  atomic_write(dst, std::string("first\0second", 12));
  EXPECT_EQ(read_file(dst), std::string("first\0second", 12));
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(dst), 0666u & ~mask) << "a new file gets the usual permissions";

  ::chmod(dst.c_str(), 0640);
  atomic_write(dst, "replaced");
  EXPECT_EQ(read_file(dst), "replaced");
  EXPECT_EQ(mode_of(dst), 0640u) << "a replaced file keeps its permissions";
  atomic_write(dst, "");
  EXPECT_EQ(read_file(dst), "");
  EXPECT_EQ(listing(dir), (std::set<std::string>{"论文 报告 (终稿).docx"}));
}

TEST(FilesAtomicWrite, PrivateModeForNewFilesOnly) {
  fs::path dir = testing::scratch_dir("atomic-private");
  fs::path dst = dir / "profile.json";
  atomic_write(dst, "{}", false, 0600);
  EXPECT_EQ(mode_of(dst), 0600u);
  ::chmod(dst.c_str(), 0644);
  atomic_write(dst, "{ }", false, 0600);
  EXPECT_EQ(mode_of(dst), 0644u) << "the mode of a file someone already has is theirs";
  // Through a link, the mode is the target's.
  fs::path target = dir / "elsewhere.txt";
  std::ofstream(target) << "keep";
  ::chmod(target.c_str(), 0640);
  fs::path link = dir / "link.json";
  fs::create_symlink(target, link);
  atomic_write(link, "new", false, 0600);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);
}

// An output named by a link is written where the last link of the chain points, as a shell's
// redirection writes it, by every writer: the temporary file beside that target, the links left as
// they are. A link to nothing yet makes the file it names; a loop of links is an error.
TEST(FilesLinks, EveryWriterFollowsALinkToItsTarget) {
  const fs::path base = testing::scratch_dir("links");
  TmpdirOverride tmp(base / "tmp");
  fs::create_directory(base / "tmp");
  const fs::path dir = base / "out", other = base / "其他";
  fs::create_directory(dir);
  fs::create_directory(other);
  const fs::path target = other / "结果.docx", near = dir / "近", far = dir / "远", dangling = dir / "悬空";
  fs::create_symlink("../其他/结果.docx", near);
  fs::create_symlink(near, far);
  fs::create_symlink("../其他/新.docx", dangling);
  fs::create_symlink(dir / "环2", dir / "环1");
  fs::create_symlink(dir / "环1", dir / "环2");
  const fs::path source = base / "source";

  using Writer = void (*)(const fs::path&, const std::string&, const fs::path&);
  const std::vector<std::pair<const char*, Writer>> writers = {
      {"atomic_write", [](const fs::path& p, const std::string& d, const fs::path&) { atomic_write(p, d); }},
      {"staged", [](const fs::path& p, const std::string& d, const fs::path&) {
         StagedOutputs staged;
         std::ofstream(staged.stage(p), std::ios::binary) << d;
         staged.commit();
       }},
      {"temp_sibling", [](const fs::path& p, const std::string& d, const fs::path&) {
         const fs::path t = temp_sibling(p);
         std::ofstream(t, std::ios::binary) << d;
         move_into_place(t, p);
       }},
      {"copy_to", [](const fs::path& p, const std::string& d, const fs::path& src) {
         atomic_write(src, d);
         copy_to(src, p);
       }},
      {"move_to", [](const fs::path& p, const std::string& d, const fs::path& src) {
         atomic_write(src, d);
         move_to(src, p);
         EXPECT_FALSE(fs::exists(src));
       }},
  };
  const std::set<std::string> names = listing(dir);
  for (const auto& [label, write] : writers) {
    SCOPED_TRACE(label);
    atomic_write(target, "old");
    write(far, "新的结果", source);
    EXPECT_EQ(read_file(target), "新的结果");
    write(dangling, "新文件", source);
    EXPECT_EQ(read_file(other / "新.docx"), "新文件");
    fs::remove(other / "新.docx");
    try {
      write(dir / "环1", "x", source);
      ADD_FAILURE() << "a loop of links was written";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("符号链接层数过多"));
    }
    fs::remove(source);
    EXPECT_EQ(listing(dir), names);
    EXPECT_EQ(listing(other), std::set<std::string>{"结果.docx"});
    EXPECT_TRUE(fs::is_symlink(near) && fs::is_symlink(far) && fs::is_symlink(dangling));
    EXPECT_TRUE(fs::is_empty(temp_root())) << "a temporary file was left";
  }
}

TEST(FilesAtomicWrite, FailuresLeaveTheDestinationAlone) {
  fs::path dir = testing::scratch_dir("atomic-fail");
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "folder" / "inside") << "keep";
  EXPECT_THROW(atomic_write(dir / "folder", "data"), Error);  // a folder cannot be replaced by a file
  EXPECT_EQ(read_file(dir / "folder" / "inside"), "keep");
  EXPECT_THROW(atomic_write(dir / "missing" / "out.txt", "data"), Error);
  EXPECT_EQ(listing(dir), (std::set<std::string>{"folder"}));

  atomic_write(dir / "missing" / "deeper" / "out.txt", "data", true);
  EXPECT_EQ(read_file(dir / "missing" / "deeper" / "out.txt"), "data");
}

TEST(FilesTempSibling, BesideTheDestinationAndShortEnough) {
  fs::path dir = testing::scratch_dir("sibling");
  std::string long_name;
  for (int i = 0; i < 80; ++i) long_name += "论";  // 240 bytes: adding to it would pass NAME_MAX
  long_name += ".docx";
  for (const std::string& name : {std::string("out.docx"), long_name}) {
    fs::path dst = dir / from_utf8(name);
    fs::path a = temp_sibling(dst), b = temp_sibling(dst);
    EXPECT_EQ(a.parent_path(), dir);
    EXPECT_NE(a, b);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_LE(a.filename().string().size(), 255u);
    std::ofstream(a) << "x";
    EXPECT_TRUE(fs::exists(a)) << "the name can be created";
    atomic_write(dst, "ok");
    EXPECT_EQ(read_file(dst), "ok");
  }
}

TEST(FilesRead, MissingFileAndFolder) {
  fs::path dir = testing::scratch_dir("read");
  fs::path missing = dir / from_utf8("不存在.docx");
  try {
    read_file(missing);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "文件不存在：" + to_utf8(missing));
  }
  EXPECT_THROW(read_file(dir), Error);
}

TEST(FilesIdentity, SameFile) {
  fs::path dir = testing::scratch_dir("same");
  std::ofstream(dir / "a") << "a";
  std::ofstream(dir / "b") << "a";
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink(dir / "a", dir / "soft");
  EXPECT_TRUE(same_file(dir / "a", dir / "a"));
  EXPECT_TRUE(same_file(dir / "a", dir / "." / "a"));
  EXPECT_TRUE(same_file(dir / "a", dir / "hard"));
  EXPECT_TRUE(same_file(dir / "soft", dir / "a"));
  EXPECT_FALSE(same_file(dir / "a", dir / "b"));
  EXPECT_FALSE(same_file(dir / "a", dir / "missing"));
  EXPECT_FALSE(same_file(dir / "missing", dir / "missing"));
}

TEST(FilesGuard, RemovesUnlessReleased) {
  fs::path dir = testing::scratch_dir("guard");
  {
    std::ofstream(dir / "half") << "x";
    RemoveOnFailure g(dir / "half");
  }
  EXPECT_FALSE(fs::exists(dir / "half"));
  {
    std::ofstream(dir / "done") << "x";
    RemoveOnFailure g(dir / "done");
    g.release();
  }
  EXPECT_TRUE(fs::exists(dir / "done"));
  { RemoveOnFailure g(dir / "never-made"); }  // nothing to remove: no error
}

TEST(FilesPaths, Utf8RoundTrip) {
  for (std::string s : {"a/b c/论文.docx", "/tmp/第 1 章", ""}) EXPECT_EQ(to_utf8(from_utf8(s)), s);
}

}  // namespace
}  // namespace dorvane::files

namespace dorvane::files {
namespace {

// A destination below a plain file used to make the search for a free temporary name endless.
TEST(FilesTempSibling, AParentThatIsAFileIsAnErrorNotAnEndlessSearch) {
  const fs::path dir = testing::scratch_dir("sibling-under-file");
  atomic_write(dir / "blocker", "x");
  EXPECT_THROW(temp_sibling(dir / "blocker" / "r.docx"), Error);
  StagedOutputs staged;
  EXPECT_THROW(staged.stage(dir / "blocker" / "r.docx"), Error);
}

TEST(FilesOutputPaths, ClashesWithInputsOtherOutputsAndFolders) {
  const fs::path dir = testing::scratch_dir("output-paths");
  atomic_write(dir / "in.docx", "x");
  fs::create_hard_link(dir / "in.docx", dir / "link.docx");
  EXPECT_THROW(check_output_paths({dir / "in.docx"}, {dir / "link.docx"}), Error);
  EXPECT_THROW(check_output_paths({dir / "in.docx"}, {dir / "sub" / ".." / "in.docx"}), Error);
  EXPECT_THROW(check_output_paths({dir / "in.docx"}, {dir / "a.docx", dir / "." / "a.docx"}), Error);
  EXPECT_THROW(check_output_paths({dir / "in.docx"}, {dir}), Error);
  EXPECT_NO_THROW(check_output_paths({dir / "in.docx"}, {dir / "a.docx", "", dir / "b.docx"}));
}

}  // namespace
}  // namespace dorvane::files

namespace dorvane::files {
namespace {

// A process killed by SIGTERM, SIGINT, SIGHUP (its terminal closed) or SIGQUIT removes the
// temporary files and folders it registered, leaves the others, and still ends by that signal;
// outputs committed before stay.
TEST(FilesSignals, ATerminatedProcessTakesItsTemporaryFilesWithIt) {
  const fs::path dir = testing::scratch_dir("signals");
  TmpdirOverride tmpdir(dir / "tmp");
  fs::create_directory(dir / "tmp");
  const fs::path root = temp_root();
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    const fs::path tmp = dir / ".出.docx.tmp-1", kept = dir / "别人的.txt", done = dir / "出.xlsx";
    std::ofstream(kept) << "x";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default is a core dump
      ::signal(sig, SIG_DFL);              // whatever the test was started with
      remove_temporaries_on_signal();
      {
        StagedOutputs staged;
        std::ofstream(staged.stage(done)) << "done";
        staged.commit();
      }
      TemporaryFile registered(tmp);
      std::ofstream(tmp) << "half";
      // A batch folder half filled, and one its owner already removed.
      const fs::path batch = make_temp_dir("zuk_batch_");
      fs::create_directories(batch / "zuk_fix_1" / "深" / "更深");
      for (int i = 0; i < 300; ++i) std::ofstream(batch / ("论文" + std::to_string(i) + ".docx")) << i;
      std::ofstream(batch / "zuk_fix_1" / "深" / "更深" / "出.docx") << "x";
      fs::create_symlink(dir, batch / "zuk_fix_1" / "外面");  // followed nowhere
      remove_tree(make_temp_dir("zuk_fix_"));
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(done));
    EXPECT_TRUE(fs::is_empty(root)) << "a temporary folder was left";
    fs::remove(done);
  }
}

}  // namespace
}  // namespace dorvane::files

namespace dorvane::files {
namespace {

std::string drain(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

// An output that is a character device or a pipe (or a link to one) is written into and stays what
// it was; a pipe nobody reads and the other kinds of node are errors. Nodes are made here, never in /dev.
TEST(FilesInPlace, DevicesAndPipesAreWrittenIntoNeverReplaced) {
  const fs::path base = testing::scratch_dir("in-place");
  TmpdirOverride tmp(base / "tmp");
  fs::create_directory(base / "tmp");
  const fs::path dir = base / "out";
  fs::create_directory(dir);
  const fs::path fifo = dir / "管道", dev = dir / "nul", link = dir / "链接", lonely = dir / "无人读";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  fs::create_symlink(fifo, link);
  const bool have_dev = ::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // the null device's numbers
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  using Writer = void (*)(const fs::path&, const std::string&);
  const std::vector<std::pair<const char*, Writer>> writers = {
      {"atomic_write", [](const fs::path& p, const std::string& d) { atomic_write(p, d); }},
      {"staged", [](const fs::path& p, const std::string& d) {
         StagedOutputs staged;
         std::ofstream(staged.stage(p), std::ios::binary) << d;
         staged.commit();
       }},
      {"temp_sibling", [](const fs::path& p, const std::string& d) {
         const fs::path t = temp_sibling(p);
         std::ofstream(t, std::ios::binary) << d;
         move_into_place(t, p);
       }},
      {"OutputFile", [](const fs::path& p, const std::string& d) {
         OutputFile out(p);
         out.write(d);
         out.commit();
       }},
  };
  const std::set<std::string> nodes = listing(dir);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  for (const auto& [label, write] : writers) {
    SCOPED_TRACE(label);
    // What a killed writer into the pipe left in our folder goes with the next write into it
    // through a temporary (atomic_write makes none).
    if (std::string_view(label) != "atomic_write")
      atomic_write(temp_root() / from_utf8(".管道.tmp-" + host_tag() + "-" + std::to_string(gone) + "-0123456789ab"), "x");
    write(fifo, "报告一");
    EXPECT_EQ(drain(reader), "报告一");
    write(link, "报告二");
    EXPECT_EQ(drain(reader), "报告二");
    EXPECT_TRUE(fs::is_symlink(link));
    if (have_dev) EXPECT_NO_THROW(write(dev, std::string(100000, 'x')));
    try {
      write(lonely, "x");
      ADD_FAILURE() << "a pipe nobody reads was written";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("管道没有读取的一方"));
    }
    EXPECT_EQ(listing(dir), nodes);
    EXPECT_TRUE(fs::is_fifo(fifo) && fs::is_fifo(lonely));
    if (have_dev) EXPECT_TRUE(fs::is_character_file(dev));
    EXPECT_TRUE(fs::is_empty(temp_root())) << "a temporary file was left";
  }
  // A run whose pipe nobody reads puts none of its outputs in place.
  {
    StagedOutputs staged;
    std::ofstream(staged.stage(dir / "出.docx")) << "copy";
    std::ofstream(staged.stage(lonely)) << "report";
    EXPECT_THROW(staged.commit(), Error);
  }
  EXPECT_EQ(listing(dir), nodes);
  EXPECT_TRUE(fs::is_empty(temp_root()));
  // A reader that leaves halfway makes the write fail, not the process end (SIGPIPE is not ignored here).
  std::string error;
  std::thread writer([&] {
    try {
      atomic_write(fifo, std::string(1 << 20, 'x'));
    } catch (const Error& e) {
      error = e.what();
    }
  });
  // Earlier writers left the pipe hung up: wait for this writer's first bytes (hang guard 60 s).
  char some[100];
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::read(reader, some, sizeof some) <= 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::close(reader);
  writer.join();
  EXPECT_THAT(error, HasSubstr("读取的一方已关闭"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(writes_in_place(dir / "新文件"));
  EXPECT_FALSE(writes_in_place(dir));
  if (!have_dev) GTEST_SKIP() << "no device node could be made (not root): its cases were left out";
}

TEST(FilesInPlace, OtherNodesAreNeverWritten) {
  const fs::path dir = testing::scratch_dir("in-place-refused");
  const fs::path sock = dir / "s";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const fs::path& p : {sock}) {
    try {
      atomic_write(p, "x");
      ADD_FAILURE() << p;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("不是普通文件"));
    }
    EXPECT_THROW(temp_sibling(p), Error);
  }
  EXPECT_TRUE(fs::is_socket(sock));
  ::close(fd);
}

}  // namespace
}  // namespace dorvane::files

namespace dorvane::files {
namespace {

// Asks the writers for a named temporary (as on a file system without nameless files) while alive.
class NamedTemporaries {
 public:
  NamedTemporaries() { ::setenv("DORVANE_TEST_NAMED_TEMPORARY", "1", 1); }
  ~NamedTemporaries() { ::unsetenv("DORVANE_TEST_NAMED_TEMPORARY"); }
};

bool hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// While an output is written its folder shows nothing but the old file, whether the file system
// has nameless files or not; committed, the file is whole and keeps an old file's permissions;
// dropped, nothing is left. A staged output stays nameless, readable by this process, until the
// stage's commit.
TEST(FilesOutputFile, OneTemporaryAtMostAndNothingLeftWhenDropped) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "nameless temporary");
    std::optional<NamedTemporaries> force;
    if (named) force.emplace();
    const fs::path dir = testing::scratch_dir(named ? "output-file-named" : "output-file-nameless");
    const fs::path dst = dir / "出.docx";
    atomic_write(dst, "old");
    ::chmod(dst.c_str(), 0640);
    {
      OutputFile out(dst);
      out.write("new ");
      out.write("bytes");
      EXPECT_EQ(listing(dir), std::set<std::string>{"出.docx"});
      EXPECT_EQ(read_file(dst), "old");
      out.commit();
    }
    EXPECT_EQ(read_file(dst), "new bytes");
    EXPECT_EQ(mode_of(dst), 0640u);
    { OutputFile dropped(dir / "新.docx"); dropped.write("half"); }
    { OutputFile dropped(dst); dropped.write("half"); }
    EXPECT_EQ(listing(dir), std::set<std::string>{"出.docx"});
    EXPECT_EQ(read_file(dst), "new bytes");
    // Staged outputs, an existing one and a new one: written whole, read back, and still nothing
    // beside them until the stage puts them in place.
    {
      StagedOutputs staged;
      const fs::path tmp = staged.stage(dst), fresh = staged.stage(dir / "新.docx");
      atomic_write(tmp, "staged");
      atomic_write(fresh, "new");
      EXPECT_EQ(listing(dir), std::set<std::string>{"出.docx"});
      EXPECT_EQ(read_file(readable_path(tmp)), "staged");
      EXPECT_EQ(readable_path(dir / "出.docx"), dir / "出.docx");
      staged.commit();
      EXPECT_EQ(readable_path(tmp), tmp);
    }
    EXPECT_EQ(read_file(dst), "staged");
    EXPECT_EQ(read_file(dir / "新.docx"), "new");
    EXPECT_EQ(mode_of(dst), 0640u);
    fs::remove(dir / "新.docx");
    { StagedOutputs dropped; atomic_write(dropped.stage(dst), "dropped"); }
    EXPECT_EQ(read_file(dst), "staged");
    EXPECT_EQ(listing(dir), std::set<std::string>{"出.docx"});
    copy_to(dst, dir / "副本.docx");
    EXPECT_EQ(read_file(dir / "副本.docx"), "staged");
  }
}

// What a killed process left beside an output goes with the next write of that output: our
// pattern only, regular files of this user only, and only where its process on this host is gone
// (or, for an earlier version's names, that carry no host, after an hour untouched); another
// host's temporary is left to that host.
TEST(FilesOutputFile, TheNextWriteRemovesWhatAKilledWriterLeft) {
  const fs::path dir = testing::scratch_dir("stale-temporaries");
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), hex = "0123456789ab", host = host_tag();
  const std::string mine = ".出.docx.tmp-" + host + "-";
  const std::vector<std::string> stale = {mine + dead + "-" + hex, ".出.docx.tmp-" + hex,
                                          "..出.docx.tmp-" + hex + ".tmp-ba9876543210",
                                          ".出.docx.tmp-" + dead + "-" + hex,  // an earlier version's, old
                                          // a stage's writer's, as earlier versions named it
                                          "." + mine + dead + "-" + hex + ".tmp-" + host + "-" + dead + "-ba9876543210"};
  const std::vector<std::string> kept = {mine + "1-" + hex,  // its process runs
                                         mine + std::to_string(::getpid()) + "-" + hex,  // ours
                                         ".出.docx.tmp-" + host + "x-" + dead + "-" + hex,  // another host's
                                         ".出.docx.tmp-ws-2." + host + "-" + dead + "-" + hex,
                                         ".出.docx.tmp-" + dead + "-" + dead + "-" + hex,
                                         mine + dead + "-" + hex + "x",
                                         mine + dead + "-0123456789AB",
                                         ".别的.docx.tmp-" + host + "-" + dead + "-" + hex,
                                         "出.docx.tmp-" + host + "-" + dead + "-" + hex,
                                         ".出.docx.tmp-fedcba987654",  // an earlier version's, fresh
                                         ".出.docx.tmp-" + dead + "-fedcba987654",
                                         "." + mine + "1-" + hex + ".tmp-" + host + "-1-ba9876543210",
                                         "." + mine + dead + "-" + hex + ".tmp-" + host + "x-" + dead + "-ba9876543210",
                                         "." + mine + dead + "-" + hex + "x.tmp-" + host + "-" + dead + "-ba9876543210",
                                         mine + dead + "-ffffffffffff"};  // a link
  for (const auto& n : stale) atomic_write(dir / from_utf8(n), "copy of a thesis");
  for (const auto& n : kept) {
    if (n.find("ffffffffffff") != std::string::npos) fs::create_symlink("论文.docx", dir / from_utf8(n));
    else atomic_write(dir / from_utf8(n), "someone's");
  }
  const auto hours_ago = std::chrono::system_clock::now() - std::chrono::hours(2);
  for (const auto& n : {stale[1], stale[2], stale[3]}) {
    const timespec t[2] = {{std::chrono::system_clock::to_time_t(hours_ago), 0},
                           {std::chrono::system_clock::to_time_t(hours_ago), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / from_utf8(n)).c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
  }
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert("出.docx");
  atomic_write(dir / "出.docx", "new");
  EXPECT_EQ(listing(dir), expected);
}

// Every writer that replaces `dir`/"出.docx" (made with `uid`, `gid` and `mode` first): what it
// found changed in the replaced file's owner, group, permissions or content, as text.
std::string identity_lost(const fs::path& dir, uid_t uid, gid_t gid, mode_t mode) {
  using Writer = std::function<void(const fs::path&)>;
  const fs::path src = dir / "来源";
  const std::vector<std::pair<const char*, Writer>> writers = {
      {"atomic_write", [](const fs::path& p) { atomic_write(p, "new"); }},
      {"staged", [](const fs::path& p) {
         StagedOutputs staged;
         atomic_write(staged.stage(p), "new");
         staged.commit();
       }},
      {"copy_to", [&](const fs::path& p) { copy_to(src, p); }},
      {"move_to", [&](const fs::path& p) { move_to(src, p); }},
      {"move_into_place", [](const fs::path& p) {
         const fs::path tmp = temp_sibling(p);
         atomic_write(tmp, "new");
         move_into_place(tmp, p);
       }},
  };
  std::string lost;
  for (const bool named : {false, true}) {
    std::optional<NamedTemporaries> force;
    if (named) force.emplace();
    for (const auto& [label, write] : writers) {
      const fs::path dst = dir / "出.docx";
      atomic_write(dst, "old");
      atomic_write(src, "new");
      if ((::geteuid() == 0 && ::chown(dst.c_str(), uid, gid) != 0) || ::chmod(dst.c_str(), mode) != 0)
        return "could not prepare the file";
      try {
        write(dst);
      } catch (const Error& e) {
        lost += std::string(label) + ": " + e.what() + "\n";
        continue;
      }
      struct stat st;
      ::stat(dst.c_str(), &st);
      char got[96];
      std::snprintf(got, sizeof got, "%u:%u %04o", unsigned(st.st_uid), unsigned(st.st_gid), unsigned(st.st_mode & 07777));
      if (st.st_uid != uid || st.st_gid != gid || (st.st_mode & 07777) != mode || read_file(dst) != "new")
        lost += std::string(label) + (named ? " (named)" : "") + ": " + got + "\n";
    }
  }
  return lost;
}

// A replaced file keeps its owner, group and permissions whichever writer replaces it: as the
// superuser a file of another user stays that user's; as an ordinary user a file of its own keeps
// its group and permissions.
TEST(FilesOutputFile, AReplacedFileKeepsItsOwnerGroupAndMode) {
  const fs::path dir = testing::scratch_dir("keep-owner");
  if (::geteuid() != 0) {
    EXPECT_EQ(identity_lost(dir, ::getuid(), ::getgid(), 0604), "");
    GTEST_SKIP() << "not the superuser: a file of another user was not replaced";
  }
  EXPECT_EQ(identity_lost(dir, 12345, 23456, 0640), "");
  EXPECT_EQ(identity_lost(dir, 12345, 23456, 02604), "");
  // As an ordinary user, in a folder of its own.
  const fs::path theirs = dir / "他人";
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::setenv("TMPDIR", theirs.c_str(), 1);
    const std::string lost = identity_lost(theirs, 65534, 65534, 0604);
    (void)!::write(pipe_fds[1], lost.data(), lost.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string lost;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) lost.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(lost, "");
}

// An output the user protected (no write permission) is refused by every writer, named, and left
// as it is; nothing is written beside it. Run as the superuser, who may write anything, a file
// with no write bit at all counts as protected; as another user, permissions decide.
TEST(FilesReadOnly, AProtectedOutputIsRefusedByEveryWriter) {
  const fs::path dir = testing::scratch_dir("read-only");
  const fs::path dst = dir / "只读.docx", src = dir / "来源", link = dir / "链接";
  atomic_write(src, "new");
  atomic_write(dst, "protected");
  ::chmod(dst.c_str(), 0444);
  fs::create_symlink("只读.docx", link);
  using Writer = std::function<void(const fs::path&)>;
  const std::vector<std::pair<const char*, Writer>> writers = {
      {"atomic_write", [](const fs::path& p) { atomic_write(p, "x"); }},
      {"output file", [](const fs::path& p) {
         OutputFile out(p);
         out.write("x");
         out.commit();
       }},
      {"staged", [](const fs::path& p) {
         StagedOutputs staged;
         atomic_write(staged.stage(p), "x");
         staged.commit();
       }},
      {"copy_to", [&](const fs::path& p) { copy_to(src, p); }},
      {"move_to", [&](const fs::path& p) { move_to(src, p); }},
      {"check_output_paths", [&](const fs::path& p) { check_output_paths({src}, {p}); }},
  };
  const std::set<std::string> names = listing(dir);
  for (const auto& [label, write] : writers) {
    for (const fs::path& p : {dst, link}) {
      SCOPED_TRACE(std::string(label) + " " + to_utf8(p));
      try {
        write(p);
        ADD_FAILURE() << "a protected file was replaced";
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("无法写入 " + to_utf8(p) + "：文件是只读的"));
      }
      EXPECT_EQ(read_file(dst), "protected");
      EXPECT_EQ(listing(dir), names);
    }
  }
  ::chmod(dst.c_str(), 0644);
  EXPECT_FALSE(is_read_only(dst));
  EXPECT_FALSE(is_read_only(dir / "不存在"));
  if (::geteuid() != 0) GTEST_SKIP() << "not the superuser: another user's view was not tried";
  // As an ordinary user: a file of another that only its owner may write is protected from us.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const bool theirs = is_read_only(dst);  // 0644, root's
    ::chmod(dst.c_str(), 0666);             // refused: not ours
    ::_exit(theirs ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::chmod(dst.c_str(), 0666);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(is_read_only(dst) ? 1 : 0);
  }
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace dorvane::files
