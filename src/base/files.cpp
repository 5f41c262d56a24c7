#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <system_error>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"

namespace dorvane::files {

namespace {

std::string errno_text(int e) { return system_reason(e); }

std::string random_suffix() {
  static thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd() ^ uint64_t(::getpid());
  }());
  static const char* hex = "0123456789abcdef";
  uint64_t v = gen();
  std::string s(12, '0');
  for (char& c : s) {
    c = hex[v & 15];
    v >>= 4;
  }
  return s;
}

// The file name cut to at most `max` bytes on a UTF-8 boundary, so a temporary name derived
// from a long Chinese file name stays within NAME_MAX.
std::string short_name(const fs::path& p, size_t max = 100) {
  std::string n = to_utf8(p.filename());
  if (n.size() <= max) return n;
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(n[cut]) & 0xC0) == 0x80) --cut;
  return n.substr(0, cut);
}

fs::path parent_of(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool lexists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::string system_reason(int err) {
  const char* zh = nullptr;
  switch (err) {
    case ENOENT: zh = "文件或文件夹不存在"; break;
    case EACCES:
    case EPERM: zh = "没有访问权限"; break;
    case EISDIR: zh = "这是一个文件夹"; break;
    case ENOTDIR: zh = "路径中有一级不是文件夹"; break;
    case ENOSPC: zh = "磁盘空间不足"; break;
    case EDQUOT: zh = "超出磁盘配额"; break;
    case EROFS: zh = "文件系统只读"; break;
    case ENAMETOOLONG: zh = "文件名过长"; break;
    case EEXIST: zh = "文件已存在"; break;
    case ELOOP: zh = "符号链接层数过多"; break;
    case EMFILE:
    case ENFILE: zh = "打开的文件过多"; break;
    case EIO: zh = "读写设备出错"; break;
    case EXDEV: zh = "不能跨文件系统移动"; break;
    case EBUSY: zh = "文件正被占用"; break;
    case ETXTBSY: zh = "文件正被执行"; break;
    case EFBIG: zh = "文件过大"; break;
    case ENXIO:
    case ENODEV: zh = "设备不存在"; break;
    case EINVAL: zh = "参数无效"; break;
    case EPIPE: zh = "读取的一方已关闭"; break;
    case ENOMEM: zh = "内存不足"; break;
    default: zh = "系统错误";
  }
  return std::string(zh) + "（" + std::generic_category().message(err) + "）";
}

void require_regular_file(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) throw Error("文件不存在：" + shown(p));
    throw Error("无法读取文件 " + shown(p) + "：" + errno_text(errno));
  }
  if (S_ISDIR(st.st_mode)) throw Error("无法读取文件 " + shown(p) + "：这是一个文件夹，不是文件");
  if (!S_ISREG(st.st_mode)) throw Error("无法读取文件 " + shown(p) + "：不是普通文件（管道、设备等不能作为输入）");
}

namespace {

bool is_stream_node(mode_t m) { return S_ISCHR(m) || S_ISFIFO(m); }

// /proc/self/fd/1, /proc/123/fd/4: a link that stands for an open file, not for a path.
bool is_descriptor_link(const fs::path& p) {
  const std::string s = p.lexically_normal().string();
  if (s.rfind("/proc/", 0) != 0) return false;
  const size_t fd = s.find("/fd/", 6);
  if (fd == std::string::npos) return false;
  const std::string who = s.substr(6, fd - 6), num = s.substr(fd + 4);
  auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  return (who == "self" || who == "thread-self" || digits(who)) && digits(num);
}

struct Target {
  fs::path path;                // the last link's target, or `dst` itself
  bool open_file_link = false;  // some link of the chain stands for an open file
};

// Follows `dst`'s symbolic links, each relative one from its own folder, to a path that is no
// link (it may not exist yet: written, it is created there, as a shell's redirection does).
Target follow_links(const fs::path& dst) {
  Target t{dst, false};
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(t.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return t;
    if (is_descriptor_link(t.path)) {
      t.open_file_link = true;
      return t;
    }
    if (hops == 40) throw Error("无法写入 " + shown(dst) + "：符号链接层数过多");
    std::error_code ec;
    const fs::path next = fs::read_symlink(t.path, ec);
    if (ec) throw Error("无法写入 " + shown(dst) + "：" + system_reason(ec.value()));
    t.path = next.is_absolute() ? next : parent_of(t.path) / next;
  }
}

// Writes all of `data` to `fd`; a reader that went away is a failed write, never SIGPIPE.
int write_fully(int fd, std::string_view data) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  int err = 0;
  for (size_t done = 0; done < data.size();) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (err == EPIPE && !was_pending) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return err;
}

}  // namespace

bool writes_in_place(const fs::path& dst) {
  struct stat st;
  if (::stat(dst.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // A file open in some process (its standard output through /proc/self/fd/1) takes the data as
  // that descriptor would: a file renamed over its name would never reach it.
  if (S_ISREG(st.st_mode)) return follow_links(dst).open_file_link;
  if (is_stream_node(st.st_mode)) return true;
  throw Error("无法写入 " + shown(dst) + "：不是普通文件（块设备、套接字等不能作为输出）");
}

namespace {

// The descriptor of this process that `dst` stands for (/proc/self/fd/1, /dev/stdout), or -1.
int own_descriptor(const fs::path& dst) {
  const Target t = follow_links(dst);
  if (!t.open_file_link) return -1;
  const std::string s = t.path.lexically_normal().string();  // /proc/WHO/fd/N
  const size_t at = s.find("/fd/", 6);
  const std::string who = s.substr(6, at - 6);
  if (who != "self" && who != "thread-self" && who != std::to_string(::getpid())) return -1;
  const long n = std::strtol(s.c_str() + at + 4, nullptr, 10);
  return n >= 0 && n < (1L << 20) ? static_cast<int>(n) : -1;
}

// The node open for writing; a pipe nobody reads fails at once instead of waiting for a reader.
int open_in_place(const fs::path& dst) {
  // One of our own descriptors is written where it stands, after what this process printed
  // there already, as a shell's redirection would have it; another open would write over that.
  if (const int own = own_descriptor(dst); own >= 0) {
    std::fflush(nullptr);
    const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) throw Error("无法写入文件 " + shown(dst) + "：" + errno_text(errno));
    return fd;
  }
  struct stat before;
  const bool regular = ::stat(dst.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  // An open regular file is appended to, after what its process wrote there already.
  const int fd = ::open(dst.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (regular ? O_APPEND : 0));
  if (fd < 0) {
    if (errno == ENXIO) throw Error("无法写入 " + shown(dst) + "：管道没有读取的一方");
    throw Error("无法写入文件 " + shown(dst) + "：" + errno_text(errno));
  }
  struct stat st;
  // Swapped for a regular file since it was looked at: that one is written only by a rename.
  if (::fstat(fd, &st) != 0 || (regular ? !S_ISREG(st.st_mode) : !is_stream_node(st.st_mode))) {
    ::close(fd);
    throw Error("无法写入 " + shown(dst) + "：写入时文件类型发生了变化");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Writes and closes `fd`.
void write_and_close(int fd, std::string_view data, const fs::path& dst) {
  const int err = write_fully(fd, data);
  ::close(fd);
  if (err) throw Error("无法写入文件 " + shown(dst) + "：" + errno_text(err));
}

}  // namespace

namespace {
void keep_identity(int fd, const fs::path& target);
// `file` (about to be renamed over `target`) takes the owner, group and permissions of `target`.
void keep_identity_of(const fs::path& file, const fs::path& target) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  keep_identity(fd, target);
  ::close(fd);
}
}  // namespace

void write_in_place(const fs::path& dst, std::string_view data) { write_and_close(open_in_place(dst), data, dst); }

void move_into_place(const fs::path& tmp, const fs::path& dst) {
  if (writes_in_place(dst)) {
    const std::string data = read_file(tmp);
    ::unlink(tmp.c_str());
    write_in_place(dst, data);
    return;
  }
  require_writable(dst);
  const fs::path target = follow_links(dst).path;
  keep_identity_of(tmp, target);
  if (::rename(tmp.c_str(), target.c_str()) != 0) throw Error("无法写入文件 " + shown(dst) + "：" + errno_text(errno));
}

void copy_to(const fs::path& from, const fs::path& dst) {
  OutputFile out(dst);
  out.copy_from(from);
  out.commit();
}

void move_to(const fs::path& from, const fs::path& dst) {
  if (writes_in_place(dst)) {
    write_in_place(dst, read_file(from));
  } else if (require_writable(dst), keep_identity_of(from, follow_links(dst).path),
             ::rename(from.c_str(), follow_links(dst).path.c_str()) == 0) {
    return;
  } else if (errno == EXDEV) {
    copy_to(from, dst);  // another file system
  } else {
    throw Error("无法写入文件 " + shown(dst) + "：" + errno_text(errno));
  }
  std::error_code ec;
  fs::remove(from, ec);
}

namespace {

// The path as it will be once written: absolute, symbolic links of the existing part resolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  if (!ec) return c;
  fs::path a = fs::absolute(p, ec);
  return ec ? p.lexically_normal() : a.lexically_normal();
}

bool same_destination(const fs::path& a, const fs::path& b) {
  return same_file(a, b) || resolved(a) == resolved(b);
}

}  // namespace

void check_output_paths(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty()) continue;
    std::error_code ec;
    if (fs::is_directory(outputs[i], ec)) throw Error("无法写入 " + shown(outputs[i]) + "：这是一个文件夹，不是文件");
    for (const fs::path& in : inputs) {
      if (!in.empty() && same_destination(outputs[i], in))
        throw Error("输出文件不能与输入文件相同：" + shown(outputs[i]));
    }
    for (size_t j = 0; j < i; ++j) {
      if (!outputs[j].empty() && same_destination(outputs[i], outputs[j]))
        throw Error("两个输出不能写到同一个文件：" + shown(outputs[i]));
    }
    require_writable(outputs[i]);
  }
}

// ---- temporary files removed on a signal -----------------------------------------------------
// The handler may run at any point of the program, so it reads only a fixed table of atomic
// pointers and calls only unlink, signal and raise.

namespace {

constexpr int kSlots = 64;
std::atomic<char*> g_temporaries[kSlots];
// The temporary folders of a run: a long desktop session makes a few for every thesis it handles.
constexpr int kFolderSlots = 1024;
std::atomic<char*> g_folders[kFolderSlots];

// The signals that end a process by default and that a user or a session sends to stop a run.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

// Empties the folder open as `dir` and below it, with system calls alone; a folder deeper than our
// own temporary folders ever go is left.
void empty_folder_at(int dir, int depth) {
  alignas(8) char buf[2048];
  for (bool removed = true; removed;) {
    removed = false;
    ::lseek(dir, 0, SEEK_SET);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode, offset, record length, type, name.
        unsigned short len;
        std::memcpy(&len, buf + at + 16, sizeof len);
        const char* name = buf + at + 19;
        at += len;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (::unlinkat(dir, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno != EISDIR || depth >= 16) continue;
        const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        empty_folder_at(sub, depth + 1);
        ::close(sub);
        if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

void remove_folder_now(const char* path) {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  empty_folder_at(dir, 0);
  ::close(dir);
  ::rmdir(path);
}

extern "C" void remove_temporaries_and_end(int sig) {
  for (auto& slot : g_temporaries) {
    if (char* p = slot.load()) ::unlink(p);
  }
  for (auto& slot : g_folders) {
    if (char* p = slot.load()) remove_folder_now(p);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

TemporaryFile::TemporaryFile(const fs::path& p) {
  char* copy = ::strdup(p.c_str());
  if (!copy) return;
  for (int i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (g_temporaries[i].compare_exchange_strong(expected, copy)) {
      slot_ = i;
      return;
    }
  }
  std::free(copy);  // more at once than the table holds: such a file is left to its owner's guard
}

namespace {

void register_folder(const fs::path& p) {
  char* copy = ::strdup(p.c_str());
  if (!copy) return;
  for (auto& slot : g_folders) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy)) return;
  }
  std::free(copy);
}

void forget_folder(const fs::path& p) {
  for (auto& slot : g_folders) {
    char* held = slot.load();
    if (held && std::strcmp(held, p.c_str()) == 0 && slot.compare_exchange_strong(held, nullptr)) std::free(held);
  }
}

}  // namespace

void TemporaryFile::forget() {
  if (slot_ < 0) return;
  std::free(g_temporaries[slot_].exchange(nullptr));
  slot_ = -1;
}

void remove_temporaries_on_signal() {
  static const bool installed = [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = remove_temporaries_and_end;
    sa.sa_mask = ending_signals();
    for (int sig : kEndingSignals) {
      struct sigaction old;
      // A signal the parent chose to ignore stays ignored.
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &sa, nullptr);
    }
    return true;
  }();
  (void)installed;
}

fs::path system_temp_dir() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  if (ec || p.empty()) return "/tmp";
  return p;
}

fs::path temp_root() {
  fs::path root = system_temp_dir() / ("dorvane-" + std::to_string(::getuid()));
  std::string shown = to_utf8(root);
  if (::mkdir(root.c_str(), 0700) == 0) {
    ::chmod(root.c_str(), 0700);  // whatever the umask left
  } else if (errno != EEXIST) {
    throw Error("无法创建临时文件夹 " + shown + "：" + errno_text(errno));
  }
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) throw Error("无法使用临时文件夹 " + shown + "：" + errno_text(errno));
  if (S_ISLNK(st.st_mode)) throw Error("临时文件夹 " + shown + " 是符号链接，出于安全考虑拒绝使用");
  if (!S_ISDIR(st.st_mode)) throw Error("临时文件夹 " + shown + " 不是文件夹，拒绝使用");
  if (st.st_uid != ::getuid()) throw Error("临时文件夹 " + shown + " 属于其他用户，出于安全考虑拒绝使用");
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    throw Error("临时文件夹 " + shown + " 可被其他用户访问（权限 " + mode + "），出于安全考虑拒绝使用");
  }
  return root;
}

std::string host_tag() {
  static const std::string tag = [] {
    char name[256] = "";
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    std::string t;
    for (const char* c = name; *c && t.size() < 40; ++c) {
      const unsigned char u = static_cast<unsigned char>(*c);
      t += std::isalnum(u) || u == '.' || u == '_' ? static_cast<char>(u) : '_';
    }
    return t.empty() ? std::string("host") : t;
  }();
  return tag;
}

namespace {

bool all_of(std::string_view s, const char* set) { return !s.empty() && s.find_first_not_of(set) == std::string_view::npos; }
bool hex12(std::string_view s) { return s.size() == 12 && all_of(s, "0123456789abcdef"); }

// "<host>-<pid>-<tail>": the process of this host that made a name, or nothing when the name
// is another host's or not of that form.
std::optional<pid_t> own_host_pid(std::string_view s, size_t tail) {
  if (s.size() < tail + 4 || s[s.size() - tail - 1] != '-') return std::nullopt;
  s.remove_suffix(tail + 1);
  const size_t dash = s.rfind('-');
  if (dash == std::string_view::npos || s.substr(0, dash) != host_tag()) return std::nullopt;
  const std::string_view pid = s.substr(dash + 1);
  if (!all_of(pid, "0123456789") || pid.size() > 9) return std::nullopt;
  const long n = std::strtol(std::string(pid).c_str(), nullptr, 10);
  if (n <= 0) return std::nullopt;
  return static_cast<pid_t>(n);
}

// A process of this host that is certainly gone (one we may not signal runs).
bool process_gone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

fs::path make_temp_dir(std::string_view prefix) {
  std::string pre(prefix);
  for (char& c : pre) {
    if (c == '/') c = '_';
  }
  // The host and process in the name: the folder of a run that was killed is known by them.
  std::string tmpl = (temp_root() / (pre + host_tag() + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw Error("无法创建临时文件夹 " + tmpl + "：" + errno_text(errno));
  register_folder(buf.data());
  return fs::path(buf.data());
}

void remove_tree(const fs::path& p) noexcept {
  std::error_code ec;
  fs::remove_all(p, ec);
  forget_folder(p);
}

size_t remove_dead_temp_dirs(const std::vector<std::string_view>& prefixes) noexcept {
  size_t removed = 0;
  try {
    const fs::path root = temp_root();
    std::vector<fs::path> dead;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = to_utf8(it->path().filename());
      for (std::string_view pre : prefixes) {
        if (!name.starts_with(pre)) continue;
        const std::string_view rest = std::string_view(name).substr(pre.size());
        const std::optional<pid_t> pid = own_host_pid(rest, 6);
        if (!pid || !all_of(rest.substr(rest.size() - 6), "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
          break;
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            process_gone(*pid))
          dead.push_back(it->path());
        break;
      }
    }
    for (const fs::path& d : dead) {
      remove_tree(d);
      if (!fs::exists(d, ec)) ++removed;
    }
  } catch (...) {
  }
  return removed;
}

namespace {

// ".<name>.tmp-": the temporaries of one output.
std::string temp_prefix(const fs::path& target) { return "." + short_name(target) + ".tmp-"; }

// ".<name>.tmp-<host>-<pid>-<12 hex>": the host and process tell a killed run's from a live one's.
fs::path new_temp_name(const fs::path& folder, const fs::path& target) {
  return folder / from_utf8(temp_prefix(target) + host_tag() + "-" + std::to_string(::getpid()) + "-" + random_suffix());
}

// The temporaries of `target` that a process left when it was killed: named by the pattern our
// writers use, regular files owned by this user, and either their process (on this host) gone or,
// for the names of earlier versions that carry no host, untouched for an hour. A temporary named
// for another host is that host's to judge. Errors are ignored.
void remove_stale_temporaries(const fs::path& target) {
  const std::string prefix = temp_prefix(target);
  const fs::path folder = parent_of(target);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  DIR* d = ::fdopendir(dir);
  if (!d) {
    ::close(dir);
    return;
  }
  std::vector<std::string> stale;
  const time_t now = std::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    std::string_view rest;
    bool old_form = false;
    if (name.substr(0, prefix.size()) == prefix) {
      rest = name.substr(prefix.size());
    } else if (name.substr(0, prefix.size() + 1) == "." + prefix) {
      // A temporary named for a stage's temporary, as earlier versions named a stage's writer's:
      // "..<name>.tmp-<hex>.tmp-<hex>", "..<name>.tmp-<host>-<pid>-<hex>.tmp-<host>-<pid>-<hex>".
      // The second part names the process that made it.
      rest = name.substr(prefix.size() + 1);
      const size_t cut = rest.find(".tmp-");
      if (cut == std::string_view::npos) continue;
      const std::string_view stage = rest.substr(0, cut);
      rest = rest.substr(cut + 5);
      if (hex12(stage) && rest.size() == 12) {
        old_form = true;
      } else if (!hex12(stage.substr(stage.size() < 12 ? 0 : stage.size() - 12)) || !own_host_pid(stage, 12)) {
        continue;
      }
    } else {
      continue;
    }
    if (rest.size() < 12 || !hex12(rest.substr(rest.size() - 12))) continue;
    if (rest.size() == 12) {
      old_form = true;
    } else if (old_form || rest[rest.size() - 13] != '-') {
      continue;
    } else if (const std::string_view head = rest.substr(0, rest.size() - 13); all_of(head, "0123456789")) {
      // An earlier version's "<pid>-<hex>", from some host: its pid is judged here and its age too.
      if (head.size() > 9 || !process_gone(static_cast<pid_t>(std::strtol(std::string(head).c_str(), nullptr, 10))))
        continue;
      old_form = true;
    } else {
      const std::optional<pid_t> pid = own_host_pid(rest, 12);
      if (!pid || !process_gone(*pid)) continue;
    }
    struct stat st;
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
      continue;
    if (old_form && now - st.st_mtime < 3600) continue;
    stale.emplace_back(name);
  }
  for (const std::string& n : stale) ::unlinkat(dir, n.c_str(), 0);
  ::closedir(d);
}

// A test stops the process at a named point of a write, to kill it there.
void test_stop(const char* point) {
  const char* want = std::getenv("DORVANE_TEST_STOP_IN_WRITE");
  if (want && std::strcmp(want, point) == 0) ::raise(SIGSTOP);
}

bool proc_fd_usable() { return ::access("/proc/self/fd", X_OK) == 0; }

bool nameless_allowed() {
  // Linking a nameless file needs /proc; a test asks for the way of a file system that has none.
  return std::getenv("DORVANE_TEST_NAMED_TEMPORARY") == nullptr && proc_fd_usable();
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int link_descriptor(int fd, const fs::path& name) {
  if (::linkat(AT_FDCWD, descriptor_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

void sync_folder(const fs::path& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The file open as `fd` takes the owner, group and permissions of the regular file `target` it is
// about to replace. Where this user may not give it the owner (only the superuser may), it keeps
// what it may: the group when this user is in it, the permissions without set-id bits.
void keep_identity(int fd, const fs::path& target) {
  struct stat old, now;
  if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || ::fstat(fd, &now) != 0) return;
  mode_t mode = old.st_mode & 07777;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      mode &= ~S_ISUID;
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) mode &= ~S_ISGID;
    }
  }
  ::fchmod(fd, mode);  // after the owner: a change of owner drops the set-id bits
}

// Renames `name` over `target`; on failure the temporary goes and dorvane::Error names `dst`.
void rename_into(const fs::path& name, const fs::path& target, const fs::path& dst) {
  test_stop("rename");
  if (::rename(name.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(name.c_str());
    throw Error("无法写入文件 " + shown(dst) + "：" + errno_text(e));
  }
  sync_folder(parent_of(target));
}

// Copies every byte of `from` to `to` from their starts.
int copy_descriptor(int from, int to) {
  std::string buf(1 << 20, '\0');
  for (off_t at = 0;;) {
    const ssize_t r = ::pread(from, buf.data(), buf.size(), at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return 0;
    if (const int e = write_fully(to, std::string_view(buf.data(), static_cast<size_t>(r)))) return e;
    at += r;
  }
}

// The complete file `fd` given the name `target` (links followed, `dst` as the user gave it). A
// nameless file (`linkable`) is linked there when there is no file yet, else linked to a temporary
// name renamed over it: a named copy only between those two calls. A file that was named and
// unlinked (a file system without nameless files) is copied into a temporary renamed over it.
void put_in_place(int fd, bool linkable, const fs::path& target, const fs::path& dst) {
  auto fail = [&](int e) { throw Error("无法写入文件 " + shown(dst) + "：" + errno_text(e)); };
  keep_identity(fd, target);
  // EINVAL: nothing to sync to. An unlinked file is synced as its copy.
  if (linkable && ::fsync(fd) != 0 && errno != EINVAL) fail(errno);
  if (linkable && !lexists(target)) {
    const int e = link_descriptor(fd, target);
    if (e == 0) {
      sync_folder(parent_of(target));
      return;
    }
    if (e != EEXIST) fail(e);
  }
  struct stat st;
  const mode_t mode = ::fstat(fd, &st) == 0 ? st.st_mode & 0777 : 0600;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = new_temp_name(parent_of(target), target);
    TemporaryFile registered(name);
    if (linkable) {
      const int e = link_descriptor(fd, name);
      if (e == EEXIST) continue;
      if (e) fail(e);
    } else {
      const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (out < 0 && errno == EEXIST) continue;
      if (out < 0) fail(errno);
      int e = copy_descriptor(fd, out);
      if (!e) keep_identity(out, target);
      if (!e && ::fsync(out) != 0 && errno != EINVAL) e = errno;
      if (::close(out) != 0 && !e) e = errno;
      if (e) {
        ::unlink(name.c_str());
        fail(e);
      }
    }
    rename_into(name, target, dst);
    return;
  }
  throw Error("无法写入文件 " + shown(dst) + "：无法创建临时文件");
}

std::string read_descriptor(int fd, const fs::path& dst) {
  std::string out;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t r = ::pread(fd, buf, sizeof buf, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw Error("无法写入文件 " + shown(dst) + "：" + errno_text(errno));
    if (r == 0) return out;
    out.append(buf, static_cast<size_t>(r));
    at += r;
  }
}

// The staged temporaries of this process, by the path stage() returned: the file a writer made
// for one, held open without a name until StagedOutputs::commit.
struct Written {
  int fd = -1;
  bool linkable = false;
  fs::path named_for;  // the output whose name the stage's temporaries carry
};
std::mutex g_staged_mu;
std::map<fs::path, Written> g_staged;

bool is_staged(const fs::path& p) {
  std::lock_guard<std::mutex> lock(g_staged_mu);
  return g_staged.count(p) > 0;
}

// The output a stage's path stands for, as the names of its temporaries carry it.
fs::path staged_for(const fs::path& p) {
  std::lock_guard<std::mutex> lock(g_staged_mu);
  auto it = g_staged.find(p);
  return it == g_staged.end() ? p : it->second.named_for;
}

// Hands a finished file to its stage (closing one an earlier writer left there).
void hand_to_stage(const fs::path& p, int fd, bool linkable) {
  std::lock_guard<std::mutex> lock(g_staged_mu);
  Written& w = g_staged[p];
  if (w.fd >= 0) ::close(w.fd);
  w.fd = fd;
  w.linkable = linkable;
}

// The file written for a stage, taken from the table, and the stage forgotten.
Written take_staged(const fs::path& p) {
  std::lock_guard<std::mutex> lock(g_staged_mu);
  auto it = g_staged.find(p);
  if (it == g_staged.end()) return {};
  const Written w = it->second;
  g_staged.erase(it);
  return w;
}

}  // namespace

fs::path readable_path(const fs::path& p) {
  std::lock_guard<std::mutex> lock(g_staged_mu);
  auto it = g_staged.find(p);
  return it == g_staged.end() || it->second.fd < 0 ? p : fs::path(descriptor_path(it->second.fd));
}

fs::path temp_sibling(const fs::path& dst) {
  // A device or a pipe is written into, not renamed over: its data wait in our own folder.
  const bool in_place = writes_in_place(dst);
  const fs::path target = follow_links(dst).path;
  fs::path parent = in_place ? temp_root() : parent_of(target);
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw Error("无法写入 " + shown(dst) + "：所在的文件夹不存在");
  remove_stale_temporaries(in_place ? parent / target.filename() : target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path cand = new_temp_name(parent, target);
    if (!lexists(cand)) return cand;
  }
  throw Error("无法写入 " + shown(dst) + "：无法创建临时文件");
}

bool is_read_only(const fs::path& dst) {
  struct stat st;
  if (::stat(dst.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::geteuid() == 0) return (st.st_mode & 0222) == 0;
  return ::faccessat(AT_FDCWD, dst.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

void require_writable(const fs::path& dst) {
  if (is_read_only(dst))
    throw Error("无法写入 " + shown(dst) + "：文件是只读的（没有写入权限），不会替换它；请先取消只读或换一个文件名");
}

OutputFile::OutputFile(const fs::path& dst, unsigned new_file_mode) : dst_(dst) {
  staged_ = is_staged(dst_);
  in_place_ = !staged_ && writes_in_place(dst_);
  fs::path folder;
  if (staged_) {
    target_ = dst_;
    folder = parent_of(dst_);
  } else if (in_place_) {
    // A node's data wait in our own folder, where a killed writer's are known by the node's name.
    folder = temp_root();
    remove_stale_temporaries(folder / dst_.filename());
  } else {
    require_writable(dst_);
    // A link is followed, as a shell's redirection follows it: the file it names gets the data
    // and keeps its owner and permissions, and the link stays a link.
    target_ = follow_links(dst_).path;
    folder = parent_of(target_);
    remove_stale_temporaries(target_);
  }
  const mode_t mode = static_cast<mode_t>(new_file_mode & 0777);
  if (nameless_allowed()) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      linkable_ = true;
      return;
    }
    // Refused by a file system that has no nameless files: a named one, unlinked at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      throw Error("无法写入文件 " + shown(dst_) + "：" + errno_text(errno));
  }
  // Without /proc a staged file is read back by its name: it keeps one until it is renamed.
  const bool unlink_at_once = !staged_ || proc_fd_usable();
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    // A stage's temporary is named for the stage's output, so the clean-up of that output knows it.
    named_ = new_temp_name(folder, staged_ ? staged_for(dst_) : in_place_ ? dst_ : target_);
    registered_ = std::make_unique<TemporaryFile>(named_);
    fd_ = ::open(named_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) test_stop("named");
    if (fd_ < 0 && errno != EEXIST) {
      const int e = errno;
      registered_.reset();
      named_.clear();
      throw Error("无法写入文件 " + shown(dst_) + "：" + errno_text(e));
    }
    if (fd_ < 0) registered_.reset();  // someone else's file
  }
  if (fd_ < 0) {
    named_.clear();
    throw Error("无法写入文件 " + shown(dst_) + "：无法创建临时文件");
  }
  if (unlink_at_once && ::unlink(named_.c_str()) == 0) {
    named_.clear();
    registered_.reset();
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!named_.empty()) ::unlink(named_.c_str());
}

void OutputFile::write(std::string_view data) {
  const int err = write_fully(fd_, data);
  if (err) throw Error("无法写入文件 " + shown(dst_) + "：" + errno_text(err));
  if (first_write_) {
    first_write_ = false;
    test_stop("write");
  }
}

void OutputFile::copy_from(const fs::path& source) {
  require_regular_file(source);
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw Error("无法读取文件 " + shown(source) + "：" + errno_text(errno));
  std::string buf(1 << 20, '\0');
  for (;;) {
    const ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int e = errno;
      ::close(in);
      throw Error("无法读取文件 " + shown(source) + "：" + errno_text(e));
    }
    if (r == 0) break;
    try {
      write(std::string_view(buf.data(), static_cast<size_t>(r)));
    } catch (...) {
      ::close(in);
      throw;
    }
  }
  ::close(in);
}

void OutputFile::commit() {
  auto fail = [&](int e) { throw Error("无法写入文件 " + shown(dst_) + "：" + errno_text(e)); };
  if (staged_ && named_.empty()) {
    // The stage puts it in place with the run's other outputs; until then it has no name.
    hand_to_stage(dst_, std::exchange(fd_, -1), linkable_);
    test_stop("staged");
    return;
  }
  if (in_place_) {
    write_in_place(dst_, read_descriptor(fd_, dst_));
  } else if (named_.empty()) {
    put_in_place(fd_, linkable_, target_, dst_);
  } else {
    if (!staged_) keep_identity(fd_, target_);
    if (::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
    rename_into(named_, target_, dst_);
    named_.clear();
    registered_.reset();
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) fail(errno);
}

void atomic_write(const fs::path& dst, std::string_view data, bool create_parents, unsigned new_file_mode) {
  if (create_parents) {
    std::error_code ec;
    const fs::path folder = parent_of(dst);
    fs::create_directories(folder, ec);
    if (ec) throw Error("无法创建文件夹 " + files::shown(folder) + "：" + system_reason(ec.value()));
  }
  if (!is_staged(dst) && writes_in_place(dst)) {
    write_in_place(dst, data);
    return;
  }
  OutputFile out(dst, new_file_mode);
  out.write(data);
  out.commit();
}

StagedOutputs::~StagedOutputs() {
  for (const auto& [tmp, dst] : staged_) {
    const Written w = take_staged(tmp);
    if (w.fd >= 0) ::close(w.fd);
    std::error_code ec;
    fs::remove(tmp, ec);
  }
}

fs::path StagedOutputs::stage(const fs::path& dst, bool create_parents) {
  if (create_parents) {
    std::error_code ec;
    fs::create_directories(parent_of(dst), ec);
    if (ec) throw Error("无法创建文件夹 " + shown(parent_of(dst)) + "：" + system_reason(ec.value()));
  }
  require_writable(dst);
  fs::path tmp = temp_sibling(dst);
  const fs::path target = follow_links(dst).path;
  registered_.push_back(std::make_unique<TemporaryFile>(tmp));
  staged_.emplace_back(tmp, dst);
  std::lock_guard<std::mutex> lock(g_staged_mu);
  g_staged[tmp].named_for = target;
  return tmp;
}

void StagedOutputs::commit() {
  // A destination that cannot take a file fails before the first rename, not after it.
  for (const auto& [tmp, dst] : staged_) {
    struct stat st;
    if (::stat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw Error("无法写入 " + shown(dst) + "：这是一个文件夹，不是文件");
    if (!writes_in_place(dst)) require_writable(dst);
  }
  // What a writer made of each stage: held open without a name, or (a writer of its own) a file
  // under the stage's name.
  std::vector<Written> written;
  for (const auto& [tmp, dst] : staged_) written.push_back(take_staged(tmp));
  struct CloseWritten {
    std::vector<Written>& w;
    ~CloseWritten() {
      for (const Written& x : w)
        if (x.fd >= 0) ::close(x.fd);
    }
  } close_written{written};
  // Devices and pipes are opened first and written before any rename: a pipe nobody reads, or one
  // whose reader leaves, fails the run with none of its files in place.
  std::vector<std::pair<int, size_t>> streams;  // open node, its staged entry
  struct CloseStreams {
    std::vector<std::pair<int, size_t>>& s;
    ~CloseStreams() {
      for (const auto& [fd, i] : s)
        if (fd >= 0) ::close(fd);
    }
  } close_streams{streams};
  std::error_code ec;
  for (size_t i = 0; i < staged_.size(); ++i) {
    if ((written[i].fd >= 0 || fs::exists(staged_[i].first, ec)) && writes_in_place(staged_[i].second))
      streams.emplace_back(open_in_place(staged_[i].second), i);
  }
  for (auto& [fd, i] : streams) {
    const std::string data = written[i].fd >= 0 ? read_descriptor(written[i].fd, staged_[i].second)
                                                : read_file(staged_[i].first);
    write_and_close(std::exchange(fd, -1), data, staged_[i].second);
  }
  const sigset_t held = ending_signals();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &held, &old);
  struct Release {
    sigset_t* old;
    ~Release() { pthread_sigmask(SIG_SETMASK, old, nullptr); }
  } release{&old};
  for (size_t i = 0; i < staged_.size(); ++i) {
    const auto& [tmp, dst] = staged_[i];
    if (!writes_in_place(dst)) {
      if (written[i].fd >= 0) {
        require_writable(dst);
        put_in_place(written[i].fd, written[i].linkable, follow_links(dst).path, dst);
      } else if (fs::exists(tmp, ec)) {
        test_stop("rename");
        move_into_place(tmp, dst);
      }
    }
    fs::remove(tmp, ec);  // a node's data, written above
  }
  staged_.clear();
  registered_.clear();
}

std::string StagedOutputs::shown_as_destinations(std::string message) const {
  for (const auto& [tmp, dst] : staged_) message = text::replace_all(message, shown(tmp), shown(dst));
  return message;
}

std::string read_file(const fs::path& p) {
  const std::string shown = files::shown(p);
  // Non-blocking, so that opening a FIFO returns at once; it is refused below.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) throw Error("文件不存在：" + shown);
    throw Error("无法读取文件 " + shown + "：" + errno_text(errno));
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw Error("无法读取文件 " + shown + "：这是一个文件夹");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error("无法读取文件 " + shown + "：不是普通文件（管道、设备等不能作为输入）");
  }
  std::string out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw Error("无法读取文件 " + shown + "：" + errno_text(e));
    }
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return out;
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

fs::path from_utf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string to_utf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

std::string shown(const fs::path& p) {
  return text::to_valid_utf8(to_utf8(p));
}

std::string shown_name(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return text::to_valid_utf8(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

RemoveOnFailure::~RemoveOnFailure() {
  if (armed_) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

}  // namespace dorvane::files
