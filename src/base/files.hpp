#pragma once
// Temporary folders, atomic writes and file identity.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::files {

namespace fs = std::filesystem;

// The per-user temporary root under the system temporary folder (mode 0700, owned by us; an
// existing root owned by someone else or open to others is refused with dorvane::Error).
fs::path temp_root();
// The system temporary folder (TMPDIR, else /tmp).
fs::path system_temp_dir();
// A new, empty folder under temp_root() named prefix + "<host>-<pid>-" + random (for example
// "zuk_fix_"), so that a later run can tell a killed run's folder from a live one's. Until
// remove_tree() takes it, an ending signal takes it too (see remove_temporaries_on_signal()).
fs::path make_temp_dir(std::string_view prefix);
// Recursive removal that ignores every error.
void remove_tree(const fs::path& p) noexcept;
// This machine's name as the names of temporaries and run folders carry it (letters, digits, '.'
// and '_'; at most 40 bytes).
std::string host_tag();
// Removes the folders under temp_root() that make_temp_dir made with one of `prefixes` for a
// process of this host that is gone (killed before it could remove them); a folder of a live
// process, of another host, of another user or named otherwise stays. Returns how many went.
size_t remove_dead_temp_dirs(const std::vector<std::string_view>& prefixes) noexcept;

// Writes data to a temporary file in the destination folder, flushes, and renames it over `dst`.
// On failure the temporary file is removed and dorvane::Error is thrown; `dst` is untouched.
// Creates missing parent folders when create_parents is true. A new file gets new_file_mode less
// the umask (0600 for files only their owner may read); an existing one keeps its owner, group
// and permissions (the owner only where this user may give it: as the superuser).
// A `dst` that is a character device or a pipe (or a link to one), or a link that stands for an
// open file (/proc/self/fd/1 when standard output is a file), is written into directly and stays
// what it is: one of this process's descriptors through the descriptor itself (C streams flushed
// first), another process's file appended to. Any other link is followed to its final target,
// whose folder holds the temporary file renamed onto it; the link stays. An existing file the
// user may not write is refused (see require_writable). Written through OutputFile.
void atomic_write(const fs::path& dst, std::string_view data, bool create_parents = false,
                  unsigned new_file_mode = 0666);

class TemporaryFile;

// One output being written, as atomic_write writes it: into a nameless file (O_TMPFILE) in the
// folder of dst's final target where the file system takes one, else into a file created there
// and unlinked at once; nothing of it has a name while it is written. commit() puts it in place
// with the owner, group and permissions of the file it replaces: a nameless file is linked there
// (a new file at once, an existing one through a temporary ".<name>.tmp-<host>-<pid>-<12 hex>"
// renamed over it, a window of two system calls); an unlinked one is copied into such a
// temporary and renamed. Before anything is written, temporaries of that pattern for the same
// output that a killed process of this host left (their process gone, owned by this user) are
// removed, and so are those named for a stage's temporary by earlier versions. A destination
// written in place keeps its data in a nameless file under temp_root() until commit(); the
// temporaries there named for it are cleaned up the same way. Given a path that StagedOutputs::stage returned, commit() hands the still
// nameless file to the stage, which puts it in place; until then readable_path() reads it.
// Uncommitted, the destructor discards what was written.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& dst, unsigned new_file_mode = 0666);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  void write(std::string_view data);       // dorvane::Error naming dst
  void copy_from(const fs::path& source);  // the file's bytes appended, without holding them in memory
  void commit();

 private:
  fs::path dst_, target_, named_;  // as given; its final target; the named temporary, if any
  std::unique_ptr<TemporaryFile> registered_;
  int fd_ = -1;
  bool in_place_ = false, staged_ = false, first_write_ = true;
  bool linkable_ = false;  // fd_ is a nameless file that can be linked (else one unlinked)
};

// The path through which this process reads a file it wrote for a stage and committed, before
// the stage's commit gives it a name (/proc/self/fd/N); any other path as it is.
fs::path readable_path(const fs::path& p);

// Throws dorvane::Error ("无法写入 …：文件是只读的…") when `dst` (after links) is an existing
// regular file the user may not write: no write permission for this user, or, for the
// superuser (who may write anything), no write bit at all: the user protected the file.
void require_writable(const fs::path& dst);
bool is_read_only(const fs::path& dst);

// A unique, not yet existing path for an atomic write done by someone else, to be put in place
// by move_into_place(): beside `dst`, or under temp_root() when `dst` is written in place.
fs::path temp_sibling(const fs::path& dst);
// Renames `tmp` over `dst` (its final target, links followed), with the owner, group and
// permissions of the file it replaces; when `dst` is written in place,
// copies tmp's bytes into it and removes tmp. dorvane::Error naming `dst` on failure.
void move_into_place(const fs::path& tmp, const fs::path& dst);
// The file `from` written to `dst` as atomic_write writes (from stays).
void copy_to(const fs::path& from, const fs::path& dst);
// `from` moved to `dst`: renamed onto dst's final target, across file systems a copy renamed into
// place; into a node written in place its bytes are written. Then `from` is gone.
void move_to(const fs::path& from, const fs::path& dst);

// True when `dst` exists as a character device or a FIFO (after links), or is reached through a
// link that stands for an open file: an output that is written into, never replaced. dorvane::Error for another kind of node that is not a regular file or a
// folder (a block device, a socket): never written at all.
bool writes_in_place(const fs::path& dst);
// Writes `data` into such a node; a pipe nobody reads is an error at once, never a wait.
void write_in_place(const fs::path& dst, std::string_view data);

std::string read_file(const fs::path& p);  // throws dorvane::Error ("文件不存在：" + path)
// Same device and inode (false when either does not exist).
bool same_file(const fs::path& a, const fs::path& b);

// The reason of a failed system call as Chinese text, the system's own words in brackets
// ("没有访问权限（Permission denied）").
std::string system_reason(int err);

// Throws dorvane::Error ("无法读取 … ：不是普通文件") unless p is a regular file (after symbolic
// links): a FIFO or device would block or never end. "文件不存在：…" when it is missing.
void require_regular_file(const fs::path& p);

// Refuses, before anything is written, an output that is one of the inputs or another output
// (same inode, or the same canonical path for a file that does not exist yet):
// "输出文件不能与输入文件相同：…" / "两个输出不能写到同一个文件：…"; an output that is a folder is
// refused too, and so is an existing file the user may not write (require_writable). Empty paths
// are ignored.
void check_output_paths(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs);

// Outputs of one run, each written by an OutputFile given the path stage() returns and held by
// the stage without a name, put in place together by commit(); whatever is not committed is
// discarded, so a run that fails halfway leaves none of its outputs behind, and a run killed
// before commit() leaves no copy beside them.
class StagedOutputs {
 public:
  StagedOutputs() = default;
  ~StagedOutputs();
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  // The temporary path to write `dst` to (a file that does not exist yet); with create_parents
  // the missing folders above dst are made first (they stay when the run fails).
  fs::path stage(const fs::path& dst, bool create_parents = false);
  // Puts every staged file that was written in place, in staging order, with SIGINT,
  // SIGTERM, SIGHUP and SIGQUIT held off until the last rename: the run's outputs appear together
  // or not at all.
  void commit();
  // `message` with each staged temporary path as shown replaced by its destination's: what a
  // writer said about the temporary file is said about the output the user named.
  std::string shown_as_destinations(std::string message) const;

 private:
  std::vector<std::pair<fs::path, fs::path>> staged_;  // temporary, destination
  std::vector<std::unique_ptr<TemporaryFile>> registered_;
};

// Temporary files (and the folders of make_temp_dir) that a SIGINT, SIGTERM, SIGHUP or SIGQUIT
// removes before the process ends (a
// signal the process was started with ignored stays ignored): a file is registered
// before it is created and forgotten once renamed or removed. remove_temporaries_on_signal()
// installs the handlers (once; they then end the process as the signal would have).
class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& p);
  ~TemporaryFile() { forget(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void forget();  // the file is gone or renamed: no longer the handler's

 private:
  int slot_ = -1;
};
void remove_temporaries_on_signal();

// UTF-8 path <-> text.
fs::path from_utf8(std::string_view s);
std::string to_utf8(const fs::path& p);
// The path as text for a message, a report or a stored file: bytes that are no UTF-8 become U+FFFD.
std::string shown(const fs::path& p);
// The file-name part of a path as the user gave it (what follows its last slash or backslash), the
// way a report or a profile names a thesis or template: as text, like shown().
std::string shown_name(std::string_view path);

// Removes the file at p when the guard is destroyed without release() (half-written outputs).
class RemoveOnFailure {
 public:
  explicit RemoveOnFailure(fs::path p) : path_(std::move(p)) {}
  ~RemoveOnFailure();
  void release() { armed_ = false; }
  RemoveOnFailure(const RemoveOnFailure&) = delete;
  RemoveOnFailure& operator=(const RemoveOnFailure&) = delete;

 private:
  fs::path path_;
  bool armed_ = true;
};

}  // namespace dorvane::files
