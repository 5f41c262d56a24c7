#include "base/files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>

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
  // A link planted at the destination is replaced, never followed.
  fs::path target = dir / "elsewhere.txt";
  std::ofstream(target) << "keep";
  fs::path link = dir / "planted.json";
  fs::create_symlink(target, link);
  atomic_write(link, "new", false, 0600);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_file(link), "new");
  EXPECT_EQ(read_file(target), "keep");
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
// temporary files it registered, leaves the others, and still ends by that signal; outputs
// committed before stay.
TEST(FilesSignals, ATerminatedProcessTakesItsTemporaryFilesWithIt) {
  const fs::path dir = testing::scratch_dir("signals");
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
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(done));
    fs::remove(done);
  }
}

}  // namespace
}  // namespace dorvane::files
