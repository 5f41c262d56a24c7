#include "engine/api_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/cli.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "engine/api_server_http.hpp"
#include "engine/buildinfo.hpp"

namespace dorvane::api_server {

// The order is the preference, since find_browser() returns the first hit: Edge before Chrome
// here, chromium first among the names below.
const std::vector<std::string> BROWSER_PATHS = {
    R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
    R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
    R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
    R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
};
const std::vector<std::string> BROWSER_NAMES = {"chromium", "google-chrome", "microsoft-edge"};

namespace {

std::string errno_text(int e) { return std::generic_category().message(e); }

std::string content_type_of(const fs::path& p) {
  // Lowering makes "A.HTML" match too. The path comes from static_file() with links resolved, so a
  // link takes the type of the file it points to.
  std::string ext = text::lower(p.extension().string());
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".json") return "application/json; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

// The body is never empty, so the host's error handler keeps this message instead of putting its
// own general one in its place.
void answer_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

// Answers every request that keeps to HTTP/1.1's framing; the library's routing and file mounts
// are never reached.
class Handler {
 public:
  Handler(fs::path root, int port) : root_(std::move(root)), port_(port) {}

  // Runs on the connection threads, several at once. It is const and reads only root_ and port_,
  // which are set at construction, so it needs no lock; a field changed here would need one.
  void operator()(const httplib::Request& req, httplib::Response& res) const {
    // Must come before the value is read, because get_header_value() looks at one header only and
    // a second one would go unnoticed.
    if (req.get_header_value_count("Host") > 1) {
      answer_error(res, 400, "400 请求无效：Host 头出现了不止一次");
      return;
    }
    // A request without a Host header gives an empty string here and so ends in 403 as well.
    if (!host_allowed(req.get_header_value("Host"), port_)) {
      answer_error(res, 403, "403 禁止访问：只接受 127.0.0.1 或 localhost 的请求");
      return;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      answer_error(res, 405, "405 不支持的请求方法");
      res.set_header("Allow", "GET, HEAD");
      return;
    }
    std::string_view target = req.target;
    // Without a '?' find() gives npos and substr() keeps the whole target; "/api/health?x=1" is
    // cut to "/api/health".
    if (target.substr(0, target.find('?')) == "/api/health") {
      res.status = 200;
      res.set_content(health_body(), "application/json; charset=utf-8");
      res.set_header("Cache-Control", "no-store");
      return;
    }
    // The root is answered with index.html under the address asked for, without a redirect.
    std::string path = target.empty() || target == "/" ? std::string("/index.html") : req.path;
    std::optional<fs::path> file = static_file(root_, path);
    if (!file) {
      answer_error(res, 404, "404 未找到");
      return;
    }
    std::string body;
    // The file can vanish or be unreadable after static_file() found it; that is answered like a
    // missing one.
    try {
      body = files::read_file(*file);
    } catch (const std::exception&) {
      answer_error(res, 404, "404 未找到");
      return;
    }
    // The status must be 200 with the whole body: the host's pre-routing handler looks for just
    // that when one range was asked for, and turns it into 206 or 416.
    res.status = 200;
    res.set_content(std::move(body), content_type_of(*file));
  }

 private:
  fs::path root_;
  int port_;
};

// True when `p` is `root` or below it, both canonical.
bool inside(const fs::path& p, const fs::path& root) {
  // Compares whole path components, not characters, so /srv/web2 is not taken to be inside
  // /srv/web.
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *q != *r) return false;
  }
  return true;
}

// Blocks SIGINT and SIGTERM for this thread and the threads it starts, and takes them by waiting.
class SignalGate {
 public:
  SignalGate() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    // Threads inherit the mask of the thread that starts them, hence the gate must exist before
    // the host starts its own. The former mask is kept for the destructor.
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SignalGate() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalGate(const SignalGate&) = delete;
  SignalGate& operator=(const SignalGate&) = delete;
  // Waits up to one second; true when SIGINT or SIGTERM arrived.
  bool wait_a_second() {
    timespec one = {1, 0};
    // A time-out or an interrupted wait gives -1 and so false; callers simply loop.
    int s = sigtimedwait(&set_, nullptr, &one);
    return s == SIGINT || s == SIGTERM;
  }

 private:
  sigset_t set_, old_;
};

}  // namespace

fs::path web_dir() { return (buildinfo::package_dir() / ".." / ".." / "web").lexically_normal(); }

std::string read_version() { return read_version(buildinfo::package_dir()); }

std::string read_version(const fs::path& package_dir) {
  std::error_code ec;
  fs::path p = fs::absolute(package_dir, ec);
  if (ec) return "unknown";
  // The outer folder wins: for /a/b/c this tries /a/VERSION, then /a/b/VERSION. A candidate that
  // is missing, unreadable or not UTF-8 passes the turn to the next.
  for (const fs::path& cand : {(p / ".." / ".." / "VERSION").lexically_normal(), (p / ".." / "VERSION").lexically_normal()}) {
    if (!fs::is_regular_file(cand, ec)) continue;
    std::string raw;
    try {
      raw = files::read_file(cand);
    } catch (const std::exception&) {
      continue;
    }
    if (!text::valid_utf8(raw)) continue;
    return text::lstrip_chars(text::strip(raw), "v");
  }
  return "unknown";
}

Json health_payload() {
  Json modes = Json::array({"check", "fix", "profile"});
  if (SUPPORTS_ANNOTATE) modes.push_back("annotate");
  Json capabilities;
  capabilities["modes"] = modes;
  capabilities["template_sources"] = Json::array({"docx"});
  capabilities["specs"] = Json::array();
  capabilities["refs_reformat"] = false;
  capabilities["add_comments"] = true;
  capabilities["batch"] = SUPPORTS_BATCH;
  capabilities["max_file_mb"] = 200;
  Json data;
  data["app"] = "KEM-Advisor";
  data["version"] = read_version();
  data["edition"] = EDITION;
  data["edition_label"] = EDITION_LABEL;
  data["lang_default"] = "zh-CN";
  data["engine_ready"] = true;
  data["capabilities"] = capabilities;
  Json record;
  record["ok"] = true;
  record["data"] = data;
  return record;
}

std::string health_body() { return json::dumps(health_payload(), std::nullopt, false, false); }

int pick_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Error("无法取得空闲端口：" + errno_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname() then writes the chosen one back into
  // addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved first because close() may overwrite errno.
    int e = errno;
    ::close(fd);
    throw Error("无法取得空闲端口：" + errno_text(e));
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::optional<fs::path> find_browser() { return find_browser(BROWSER_PATHS, BROWSER_NAMES); }

std::optional<fs::path> find_browser(const std::vector<std::string>& paths, const std::vector<std::string>& names) {
  for (const std::string& p : paths) {
    // A Windows path is a relative file name here: never something to start from the current folder.
    fs::path path = files::from_utf8(p);
    std::error_code ec;
    if (path.is_absolute() && fs::is_regular_file(path, ec)) return path;
  }
  for (const std::string& n : names) {
    if (auto found = process::find_program(n)) return found;
  }
  return std::nullopt;
}

std::string start_address(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?edition=" + std::string(FRONT_EDITION);
}

// The separate profile folder keeps the browser from handing the window to an instance already
// running and exiting at once, which main() would take for a closed window.
std::vector<std::string> browser_command(const fs::path& browser, const std::string& address,
                                         const fs::path& profile_dir) {
  return {files::to_utf8(browser),
          "--app=" + address,
          "--user-data-dir=" + files::to_utf8(profile_dir),
          "--window-size=1040,700",
          "--disable-features=Translate",
          "--no-first-run",
          "--no-default-browser-check"};
}

std::optional<fs::path> static_file(const fs::path& root, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return std::nullopt;
  fs::path rel;
  // Empty and "." segments are skipped, so "/a//./b" becomes a/b. No segment holds a slash, so
  // none can replace rel as an absolute path would.
  for (const std::string& seg : text::split(path.substr(1), "/")) {
    if (seg == "..") return std::nullopt;
    if (seg.empty() || seg == ".") continue;
    rel /= files::from_utf8(seg);
  }
  // "/docs/" names docs/index.html, while "/docs" stays a folder and fails the regular file test
  // below.
  if (path.back() == '/') rel /= "index.html";
  std::error_code ec;
  // canonical() follows links and fails on a missing file, so inside() judges the real location.
  // That resolved path is also what is returned and read.
  fs::path real = fs::canonical(root / rel, ec);
  if (ec || !inside(real, root) || !fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

// An exact match apart from case: with port 8123, "LOCALHOST:8123" passes, while "localhost" alone
// or another port does not.
bool host_allowed(std::string_view host, int port) {
  std::string h = text::lower(host);
  std::string suffix = ":" + std::to_string(port);
  return h == "127.0.0.1" + suffix || h == "localhost" + suffix;
}

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  const cli::Args args = cli::parse(argv, {"dorvane-web", {"--no-browser"}, {}});
  if (args.help) {
    out << "用法: dorvane-web [--no-browser]\n"
           "  在 127.0.0.1 上开启网页服务并以应用窗口打开；--no-browser 只打印地址，按 Ctrl+C 结束。\n";
    return 0;
  }
  const bool no_browser = args.has("--no-browser");

  std::error_code ec;
  fs::path root = fs::canonical(web_dir(), ec);
  if (ec || !fs::is_directory(root, ec)) throw Error("网页文件夹不存在：" + files::to_utf8(web_dir()));

  // Before any thread exists, so that every thread leaves the two signals to the waits below.
  SignalGate signals;

  HttpHost serving;
  // The constructor has already bound the port, so it is known before the first request is served.
  const int port = serving.port();
  serving.start(Handler(root, port));

  const std::string address = start_address(port);
  out << "serving " << files::to_utf8(web_dir()) << " on " << address << std::endl;

  if (no_browser) {
    out << address << std::endl;
    while (!signals.wait_a_second()) {
    }
    // Ends the open connections and joins the serving thread. The destructor's own stop() then
    // finds nothing to join and returns.
    serving.stop();
    return 0;
  }

  std::optional<fs::path> browser = find_browser();
  if (!browser) {
    out << "未找到 Edge/Chrome，请手动打开：" << address << std::endl;
    while (!signals.wait_a_second()) {
    }
    serving.stop();
    return 1;
  }

  fs::path profile = files::make_temp_dir("zuk-web-");
  // Removes the profile on every way out, also when spawn() throws. Declared before the browser
  // process, it is destroyed after it.
  struct RemoveTree {
    fs::path p;
    ~RemoveTree() { files::remove_tree(p); }
  } remove_profile{profile};
  process::Child window = process::spawn(browser_command(*browser, address, profile));
  // Each pass looks at the browser first and then waits up to a second for a signal, so a closed
  // window is noticed within about that time.
  for (;;) {
    if (std::optional<process::Result> ended = window.poll()) {
      // A window the user closed ends with status 0; a browser that could not start (as root
      // without a sandbox, without a display) ends otherwise, and at once.
      if (ended->exit_code != 0) {
        const std::string how = ended->signal != 0 ? "被信号 " + std::to_string(ended->signal) + " 终止"
                                                   : "退出状态 " + std::to_string(ended->exit_code);
        err << "错误：浏览器 " << files::to_utf8(*browser) << " 未能打开窗口（" << how << "），请手动打开："
            << address << std::endl;
        serving.stop();
        return 1;
      }
      break;
    }
    if (signals.wait_a_second()) {
      // Interrupted before the window closed: the browser goes with the host.
      window.stop(std::chrono::seconds(5));
      serving.stop();
      return 1;
    }
  }
  serving.stop();
  return 0;
}

}  // namespace dorvane::api_server
