// The window manager of the window tests, apart from the tests: Xlib's macros (None, Status, Bool)
// stay out of every other file.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "gui/xvfb_test_support.hpp"

namespace dorvane::gui::xvfb {

namespace {

// Asks `pid` to end, then kills it when it has not gone within `grace`, so a child that hangs on
// its way out never holds the test program (and the output pipe it shares) open.
void end_child(pid_t pid, const char* what, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto give_up = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < give_up) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "%s 未在 %lld 秒内退出，已强制结束\n", what,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(grace).count()));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// One .Xauthority entry: any host (FamilyWild), display `number`, an MIT cookie.
std::string xauth_entry(const std::string& number, const std::string& cookie) {
  std::string out;
  const auto field = [&](const std::string& v) {
    out += static_cast<char>((v.size() >> 8) & 0xff);
    out += static_cast<char>(v.size() & 0xff);
    out += v;
  };
  out += "\xff\xff";
  field("");
  field(number);
  field("MIT-MAGIC-COOKIE-1");
  field(cookie);
  return out;
}

}  // namespace

std::optional<VirtualDisplay> start_display(const std::string& screen) {
  VirtualDisplay d;
  d.dir = files::make_temp_dir("dorvane_xvfb_display_");
  const std::filesystem::path auth = d.dir / "Xauthority", log = d.dir / "Xvfb.log";
  std::string cookie(16, '\0');
  {
    std::ifstream rnd("/dev/urandom", std::ios::binary);
    rnd.read(cookie.data(), static_cast<std::streamsize>(cookie.size()));
  }
  // The server takes every cookie of its file, whatever display the entry names.
  files::atomic_write(auth, xauth_entry("", cookie));
  int ready[2];
  if (pipe(ready) != 0) {
    std::perror("pipe");
    stop_display(d);
    return std::nullopt;
  }
  const std::string geometry = screen + "x24", fd = std::to_string(ready[1]);
  const pid_t parent = getpid();
  d.pid = fork();
  if (d.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test program takes its display with it
    if (getppid() != parent) _exit(1);
    close(ready[0]);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp", "-auth",
           auth.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string number;
  if (d.pid > 0) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd p{ready[0], POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[32];
      const ssize_t n = read(ready[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
  }
  close(ready[0]);
  if (const auto nl = number.find('\n'); nl != std::string::npos) number.resize(nl);
  if (d.pid <= 0 || number.empty()) {
    std::string said;
    try {
      said = files::read_file(log);
    } catch (const std::exception&) {
    }
    std::fprintf(stderr, "无法启动虚拟显示 Xvfb（scripts/install-deps 会安装它）：%s\n", said.c_str());
    stop_display(d);
    return std::nullopt;
  }
  d.name = ":" + number;
  files::atomic_write(auth, xauth_entry(number, cookie));
  setenv("DISPLAY", d.name.c_str(), 1);
  setenv("XAUTHORITY", auth.c_str(), 1);
  return d;
}

void stop_display(const VirtualDisplay& d) {
  end_child(d.pid, "虚拟显示 Xvfb", std::chrono::seconds(10));
  if (!d.dir.empty()) files::remove_tree(d.dir);
}

pid_t start_window_manager() {
  pid_t pid = 0;
  char* const args[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
  if (posix_spawnp(&pid, "openbox", nullptr, nullptr, args, environ) != 0) return 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return pid;
  // The manager owns the screen once the root window names its check window.
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  for (int i = 0; i < 600; ++i) {  // a hang guard of one minute
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    const bool up = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                       &n, &rest, &data) == Success &&
                    n > 0;
    if (data) XFree(data);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  XCloseDisplay(d);
  return pid;
}

void stop_window_manager(pid_t pid) { end_child(pid, "窗口管理器 openbox", std::chrono::seconds(10)); }

Rect frame_rect(const std::string& frame_id) {
  Rect r;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return r;
  const Window w = static_cast<Window>(std::stoul(frame_id, nullptr, 0));
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) {
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    r = {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
  }
  XCloseDisplay(d);
  return r;
}

}  // namespace dorvane::gui::xvfb
