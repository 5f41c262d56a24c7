#include "engine/api_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "support/corpus.hpp"

namespace dorvane::api_server {
namespace {

using namespace std::chrono_literals;

void write(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// ---- pieces without a server ----

TEST(ReadVersion, FilesAboveThePackageFolder) {
  struct Case {
    const char* what;
    std::optional<std::string> two_up, one_up;  // file contents; nullopt: absent
    bool folder_two_up;                          // a folder named VERSION two levels up
    std::string expected;
  };
  const Case cases[] = {
      {"bare", "1.1.50", std::nullopt, false, "1.1.50"},
      {"led by v, line end", "v1.2.3\n", std::nullopt, false, "1.2.3"},
      {"led by vv, blanks", "  vv2.0\r\n", std::nullopt, false, "2.0"},
      {"empty file", "", std::nullopt, false, ""},
      {"none", std::nullopt, std::nullopt, false, "unknown"},
      {"two levels up wins", "3.0", "4.0", false, "3.0"},
      {"one level up alone", std::nullopt, "4.0", false, "4.0"},
      {"folder passed over", std::nullopt, "5.0", true, "5.0"},
      {"bad UTF-8 passed over", std::string("\xff\xfe"), "6.0", false, "6.0"},
  };
  for (const Case& c : cases) {
    fs::path top = testing::scratch_dir("version");
    fs::path pkg = top / "one" / "pkg";
    fs::create_directories(pkg);
    if (c.two_up) write(top / "VERSION", *c.two_up);
    if (c.folder_two_up) fs::create_directories(top / "VERSION");
    if (c.one_up) write(top / "one" / "VERSION", *c.one_up);
    EXPECT_EQ(read_version(pkg), c.expected) << c.what;
  }
  EXPECT_EQ(read_version(), "1.1.50");  // the tree's own VERSION
}

TEST(Health, RecordAndWireForm) {
  Json h = health_payload();
  EXPECT_EQ(h["data"]["capabilities"]["modes"], Json::array({"check", "fix", "profile", "annotate"}));
  EXPECT_EQ(h["data"]["version"], read_version());
  EXPECT_EQ(health_body(),
            R"({"ok": true, "data": {"app": "KEM-Advisor", "version": "1.1.50", "edition": "mentor", )"
            R"("edition_label": "导师版", "lang_default": "zh-CN", "engine_ready": true, "capabilities": )"
            R"({"modes": ["check", "fix", "profile", "annotate"], "template_sources": ["docx"], "specs": [], )"
            R"("refs_reformat": false, "add_comments": true, "batch": true, "max_file_mb": 200}}})");
}

TEST(StaticFile, OnlyRegularFilesInsideTheFolder) {
  fs::path top = fs::canonical(testing::scratch_dir("static"));
  fs::path root = top / "web";
  write(root / "index.html", "i");
  write(root / "css" / "a.css", "a");
  write(root / "docs" / "index.html", "d");
  write(top / "secret.txt", "s");
  fs::create_directories(root / "empty");
  fs::create_symlink(top / "secret.txt", root / "out.txt");
  fs::create_symlink(top, root / "up");
  fs::create_symlink(root / "css" / "a.css", root / "same.css");

  struct Case {
    std::string path;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"/index.html", root / "index.html"},
      {"/", root / "index.html"},
      {"/css/a.css", root / "css" / "a.css"},
      {"//css//./a.css", root / "css" / "a.css"},
      {"/docs/", root / "docs" / "index.html"},
      {"/same.css", root / "css" / "a.css"},  // a link that stays inside is followed
      {"/docs", std::nullopt},                // a folder, and no listing
      {"/empty/", std::nullopt},
      {"/css", std::nullopt},
      {"/missing.html", std::nullopt},
      {"/../secret.txt", std::nullopt},
      {"/css/../../secret.txt", std::nullopt},
      {"/css/../index.html", std::nullopt},  // no ".." at all, also where it would stay inside
      {"/..\\secret.txt", std::nullopt},
      {"/css\\a.css", std::nullopt},
      {std::string("/index.html\0.txt", 16), std::nullopt},
      {"/out.txt", std::nullopt},
      {"/up/secret.txt", std::nullopt},
      {"index.html", std::nullopt},
      {"", std::nullopt},
      {top.string() + "/secret.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(static_file(root, c.path), c.expected) << c.path;
}

TEST(HostHeader, LoopbackNamesWithTheServedPortOnly) {
  EXPECT_TRUE(host_allowed("127.0.0.1:8123", 8123));
  EXPECT_TRUE(host_allowed("localhost:8123", 8123));
  EXPECT_TRUE(host_allowed("LocalHost:8123", 8123));
  for (const char* h : {"", "127.0.0.1", "localhost", "127.0.0.1:8124", "localhost:81230", "evil.example:8123",
                        "127.0.0.1.evil.example:8123", "[::1]:8123", "0.0.0.0:8123", "127.0.0.1:8123 "}) {
    EXPECT_FALSE(host_allowed(h, 8123)) << h;
  }
}

TEST(Browser, FixedPathsThenSearchPath) {
  fs::path dir = fs::canonical(testing::scratch_dir("browsers"));
  std::vector<std::string> fixed = {(dir / "edge-x86").string(), (dir / "edge").string(), (dir / "chrome").string(),
                                    (dir / "chrome-x86").string()};
  write(dir / "edge", "");
  write(dir / "chrome-x86", "");
  fs::create_directories(dir / "edge-x86");  // a folder is no browser
  EXPECT_EQ(find_browser(fixed, {}), dir / "edge");

  // The Windows paths are relative names on this system: never taken, even when such a file lies here.
  fs::path old = fs::current_path();
  fs::current_path(dir);
  write(dir / BROWSER_PATHS[0], "");
  EXPECT_EQ(find_browser(BROWSER_PATHS, {}), std::nullopt);
  fs::current_path(old);

  write(dir / "bin" / "google-chrome", "#!/bin/sh\n");
  fs::permissions(dir / "bin" / "google-chrome", fs::perms::owner_all);
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir / "bin").c_str(), 1);
  auto found = find_browser(BROWSER_PATHS, BROWSER_NAMES);
  auto none = find_browser(BROWSER_PATHS, {"chromium"});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(found, dir / "bin" / "google-chrome");
  EXPECT_EQ(none, std::nullopt);
}

TEST(Browser, CommandLine) {
  EXPECT_EQ(start_address(8123), "http://127.0.0.1:8123/?edition=advisor");
  EXPECT_EQ(browser_command("/usr/bin/chromium", start_address(8123), "/tmp/zuk-web-1"),
            (std::vector<std::string>{"/usr/bin/chromium", "--app=http://127.0.0.1:8123/?edition=advisor",
                                      "--user-data-dir=/tmp/zuk-web-1", "--window-size=1040,700",
                                      "--disable-features=Translate", "--no-first-run",
                                      "--no-default-browser-check"}));
}

TEST(PickPort, FreeLoopbackPort) {
  int port = pick_port();
  EXPECT_GT(port, 0);
  EXPECT_LT(port, 65536);
}

// ---- the running host ----

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// dorvane-web started by the test, its standard output in a file.
struct RunningHost {
  fs::path dir = testing::scratch_dir("host");
  fs::path out = dir / "out.txt";
  std::optional<process::Child> child;
  int port = 0;
  std::string address;

  // `lines`: how many lines the host prints before it serves quietly.
  explicit RunningHost(std::vector<std::string> args = {"--no-browser"}, process::Options opts = {},
                       size_t lines = 2) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>\"$out.err\"", "sh", out.string(),
                                     testing::tool_path("dorvane-web").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    child.emplace(process::spawn(argv, opts));
    auto deadline = std::chrono::steady_clock::now() + 60s;  // hang guard
    for (;;) {
      std::vector<std::string> got = text::splitlines(read_all(out));
      if (got.size() >= lines) {
        const std::string& first = got[0];
        address = first.substr(first.rfind(' ') + 1);
        port = std::stoi(address.substr(std::string("http://127.0.0.1:").size()));
        return;
      }
      if (child->poll() || std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "dorvane-web did not start: " << read_all(out);
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  // Sends `sig` and waits for the end (hang guard 60 s); the exit status, -1 when it did not end.
  int end_with(int sig) {
    if (child->pid() > 0) ::kill(child->pid(), sig);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!child->poll()) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(20ms);
    }
    return child->poll()->exit_code;
  }
};

// One request over a fresh connection; everything the server sent until it closed.
std::string http_exchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

// host "": the served address; "-": no Host header. `browser_like` asks for compressed answers as
// browsers do (the library compresses static files then, but the health record must stay as it is).
std::string get(int port, const std::string& target, const std::string& method = "GET", std::string host = "",
                bool browser_like = false) {
  if (host.empty()) host = "127.0.0.1:" + std::to_string(port);
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  if (host != "-") req += "Host: " + host + "\r\n";
  if (browser_like) req += "Accept-Encoding: gzip, deflate, br\r\n";
  return http_exchange(port, req + "Connection: close\r\n\r\n");
}

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
std::string body_of(const std::string& reply) {
  size_t i = reply.find("\r\n\r\n");
  return i == std::string::npos ? "" : reply.substr(i + 4);
}

TEST(WebHost, HealthByteForByte) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  EXPECT_EQ(read_all(host.out), "serving " + (testing::source_dir() / "web").string() + " on " + host.address + "\n" +
                                    host.address + "\n");
  EXPECT_EQ(host.address, "http://127.0.0.1:" + std::to_string(host.port) + "/?edition=advisor");

  const std::string body =
      R"({"ok": true, "data": {"app": "KEM-Advisor", "version": "1.1.50", "edition": "mentor", )"
      R"("edition_label": "导师版", "lang_default": "zh-CN", "engine_ready": true, "capabilities": )"
      R"({"modes": ["check", "fix", "profile", "annotate"], "template_sources": ["docx"], "specs": [], )"
      R"("refs_reformat": false, "add_comments": true, "batch": true, "max_file_mb": 200}}})";
  EXPECT_EQ(body.size(), text::length(body) + 6);  // 导师版: three characters, nine bytes
  const std::string head = "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n";
  EXPECT_EQ(get(host.port, "/api/health"), head + body);
  EXPECT_EQ(get(host.port, "/api/health", "GET", "", true), head + body);
  EXPECT_EQ(get(host.port, "/api/health?x=1&y=%2e"), head + body);
  EXPECT_EQ(get(host.port, "/api/health", "GET", "localhost:" + std::to_string(host.port)), head + body);
  EXPECT_EQ(status_line(get(host.port, "/api/health/")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

TEST(WebHost, PagesAndRefusals) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  const std::string index = read_all(testing::source_dir() / "web" / "index.html");
  ASSERT_FALSE(index.empty());
  for (const char* target : {"/", "/?edition=advisor", "/index.html"}) {
    std::string reply = get(host.port, target);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK") << target;  // no redirect
    EXPECT_NE(reply.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << target;
    EXPECT_EQ(body_of(reply), index) << target;
  }
  std::string head = get(host.port, "/", "HEAD");
  EXPECT_EQ(status_line(head), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(head), "");
  EXPECT_NE(head.find("Content-Length: " + std::to_string(index.size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(body_of(get(host.port, "/app.js")), read_all(testing::source_dir() / "web" / "app.js"));

  for (const char* target : {"/../VERSION", "/%2e%2e/VERSION", "/%2E%2E/%2e%2e/etc/passwd", "/..%2fVERSION",
                             "/..%5cVERSION", "/%5c..%5cVERSION", "/index.html%00.txt", "//etc/passwd",
                             "/etc/passwd", "/..", "/%2e%2e", "/%2e%2e/", "http://127.0.0.1/../VERSION",
                             "/missing.html", "/api/", "/api"}) {
    EXPECT_EQ(status_line(get(host.port, target)), "HTTP/1.1 404 Not Found") << target;
  }
  const std::string port = std::to_string(host.port);
  for (const std::string& h : {std::string("evil.example:") + port, std::string("127.0.0.1:1"),
                               std::string("localhost"), std::string("-")}) {
    EXPECT_EQ(status_line(get(host.port, "/api/health", "GET", h)), "HTTP/1.1 403 Forbidden") << h;
    EXPECT_EQ(status_line(get(host.port, "/", "GET", h)), "HTTP/1.1 403 Forbidden") << h;
  }
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    std::string reply = get(host.port, "/api/health", method);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 405 Method Not Allowed") << method;
    EXPECT_NE(reply.find("Allow: GET, HEAD\r\n"), std::string::npos) << method;
  }
  EXPECT_EQ(host.end_with(SIGINT), 0);
}

// Clients that send their request head a line at a time never keep a prompt one waiting, and
// are cut off at the head's deadline; a head with two Host headers is refused.
TEST(WebHost, SlowClientsNeverStallAPromptOne) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  std::vector<int> slow;
  for (int i = 0; i < 12; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(host.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string first = "GET /api/health HTTP/1.1\r\n";
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  EXPECT_EQ(status_line(get(host.port, "/api/health")), "HTTP/1.1 200 OK");
  const std::string port = std::to_string(host.port);
  EXPECT_EQ(status_line(http_exchange(host.port, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                                     "\r\nHost: evil.example\r\nConnection: close\r\n\r\n")),
            "HTTP/1.1 400 Bad Request");
  // A header line every 2 s: the head is never done, and the host answers when its deadline passes.
  std::string reply;
  const auto give_up = std::chrono::steady_clock::now() + 60s;  // hang guard
  while (reply.empty() && std::chrono::steady_clock::now() < give_up) {
    for (int fd : slow) ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
    pollfd p{slow[0], POLLIN, 0};
    if (::poll(&p, 1, 2000) > 0) {
      char buf[4096];
      const ssize_t n = ::recv(slow[0], buf, sizeof buf, 0);
      if (n > 0) reply.assign(buf, static_cast<size_t>(n));
      else break;
    }
  }
  EXPECT_EQ(status_line(reply), "HTTP/1.1 408 Request Timeout");
  for (int fd : slow) ::close(fd);
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

// A connection to the host, made by hand: the bytes go out exactly as given.
struct RawConnection {
  int fd = -1;
  explicit RawConnection(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{30, 0};  // hang guard
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~RawConnection() {
    if (fd >= 0) ::close(fd);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool send_all(const std::string& data) const {
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Everything until the host closes; "<reset>" or "<still open>" appended when it did not close cleanly.
  std::string read_to_end() const {
    std::string got;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0) got += errno == ECONNRESET ? "<reset>" : "<still open>";
      return got;
    }
  }
};

// The status lines of the answers one after another in `replies` (each body skipped by its
// Content-Length); what cannot be read as an answer is kept as it is.
std::vector<std::string> status_lines(std::string_view replies) {
  std::vector<std::string> out;
  while (!replies.empty()) {
    const size_t head_end = replies.find("\r\n\r\n");
    if (!text::starts_with(replies, "HTTP/1.1 ") || head_end == std::string_view::npos) {
      out.emplace_back(replies);
      break;
    }
    const std::string head = text::lower(std::string(replies.substr(0, head_end)));
    out.push_back(std::string(replies.substr(0, replies.find("\r\n"))));
    size_t length = 0;
    if (size_t at = head.find("\r\ncontent-length: "); at != std::string::npos) length = std::stoul(head.substr(at + 18));
    replies.remove_prefix(std::min(replies.size(), head_end + 4 + length));
  }
  return out;
}

// Requests that break HTTP/1.1's framing are refused at once (400, not a time-out's 408) and end
// their connection; those that keep to it are served, several on one connection too; the rest of
// a refused request is read, so that the client gets its answer instead of a reset.
TEST(WebHost, HostileRequestsTable) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  const std::string h = "Host: 127.0.0.1:" + std::to_string(host.port) + "\r\n";
  const std::string close = "Connection: close\r\n\r\n";
  const std::string health = "GET /api/health HTTP/1.1\r\n";
  auto lines = [](size_t n, size_t width) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "X-" + std::to_string(i) + ": " + std::string(width, 'a') + "\r\n";
    return out;
  };
  const std::string smuggled = "GET /app.js HTTP/1.1\r\n" + h + close;
  const std::string ok = "HTTP/1.1 200 OK", bad = "HTTP/1.1 400 Bad Request", forbidden = "HTTP/1.1 403 Forbidden";
  const std::string port = std::to_string(host.port);
  struct Case {
    std::string what, request;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"two requests in one send", health + h + "\r\n" + "GET /app.js HTTP/1.1\r\n" + h + close, {ok, ok}},
      {"a refused request after a served one", health + h + "\r\n" + "GET / HTTP/1.9\r\n" + h + close, {ok, bad}},
      {"HTTP/1.0 without keep-alive", "GET /api/health HTTP/1.0\r\n" + h + "\r\n", {ok}},
      {"lines ended by LF alone", "GET /api/health HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(host.port) +
                                      "\nConnection: close\n\n", {bad}},
      {"one header line ended by LF alone", health + h + "X-A: 1\n" + close, {bad}},
      {"a bare CR in a value", health + h + "X-A: a\rb\r\n" + close, {bad}},
      {"NUL in a value", health + h + std::string("X-A: a\0b\r\n", 10) + close, {bad}},
      {"NUL in the target", std::string("GET /index.html\0.txt HTTP/1.1\r\n", 31) + h + close, {bad}},
      {"a control character in a value", health + h + "X-A: a\x01" "b\r\n" + close, {bad}},
      {"DEL in a value", health + h + "X-A: a\x7f" "b\r\n" + close, {bad}},
      {"a header folded with a blank", health + h + "X-A: 1\r\n  folded\r\n" + close, {bad}},
      {"a header folded with a tab", health + h + "X-A: 1\r\n\tfolded\r\n" + close, {bad}},
      {"a folded Host", health + h + " evil.example\r\n" + close, {bad}},
      {"a header line without a colon", health + h + "nocolon\r\n" + close, {bad}},
      {"a blank before the colon", health + "Host : 127.0.0.1:" + std::to_string(host.port) + "\r\n" + close, {bad}},
      {"an empty header name", health + h + ": v\r\n" + close, {bad}},
      {"HTTP/1.9", "GET /api/health HTTP/1.9\r\n" + h + close, {bad}},
      {"HTTP/2.0", "GET /api/health HTTP/2.0\r\n" + h + close, {bad}},
      {"a method in lower case", "get /api/health HTTP/1.1\r\n" + h + close, {bad}},
      {"two Host headers", health + h + "Host: evil.example\r\n" + close, {bad}},
      {"another site's Host", health + "Host: evil.example\r\n" + close, {"HTTP/1.1 403 Forbidden"}},
      // The Host as sent, the one blank after the colon aside: the library trims the others.
      {"no blank after the Host's colon", health + "Host:127.0.0.1:" + port + "\r\n" + close, {ok}},
      {"a blank before the Host", health + "Host:  127.0.0.1:" + port + "\r\n" + close, {forbidden}},
      {"a tab before the Host", health + "Host:\t127.0.0.1:" + port + "\r\n" + close, {forbidden}},
      {"a blank after the Host", health + "Host: 127.0.0.1:" + port + " \r\n" + close, {forbidden}},
      {"a tab after the Host", health + "Host: localhost:" + port + "\t\r\n" + close, {forbidden}},
      {"an empty Host", health + "Host:\r\n" + close, {forbidden}},
      {"a Host of one blank", health + "Host: \r\n" + close, {forbidden}},
      {"a Host of blanks", health + "Host:   \r\n" + close, {forbidden}},
      {"a Host in lower case, with a blank after it", health + "host: 127.0.0.1:" + port + " \r\n" + close,
       {forbidden}},
      {"a head just under 16 KiB", health + h + lines(15, 1000) + close, {ok}},
      {"a head of 17 KiB in short lines", health + h + lines(17, 1000) + close,
       {"HTTP/1.1 431 Request Header Fields Too Large"}},
      {"a header line of 17 KiB", health + h + "X-A: " + std::string(17 * 1024, 'a') + "\r\n" + close,
       {"HTTP/1.1 431 Request Header Fields Too Large"}},
      {"a target of 9 KiB", "GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\n" + h + close,
       {"HTTP/1.1 414 URI Too Long"}},
      {"a POST with 100 KB", "POST /api/health HTTP/1.1\r\n" + h + "Content-Length: 102400\r\n\r\n" + std::string(102400, 'x'),
       {"HTTP/1.1 405 Method Not Allowed"}},
      {"a POST with 200 KB", "POST / HTTP/1.1\r\n" + h + "Content-Length: 204800\r\n" + close + std::string(204800, 'x'),
       {"HTTP/1.1 405 Method Not Allowed"}},
      {"a chunked PUT", "PUT /index.html HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       {"HTTP/1.1 405 Method Not Allowed"}},
      // The host reads no body: one is never taken for a second request.
      {"a GET whose body is a request", health + h + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
       {ok}},
      // Two lengths that differ frame the body two ways: refused, and nothing in it answered.
      {"lengths 0 and then the smuggled request's",
       health + h + "Content-Length: 0\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled, {bad}},
      {"a list of two lengths", health + h + "Content-Length: 0, " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
       {bad}},
      {"a length that is no number", health + h + "Content-Length: +5\r\n\r\nhello", {bad}},
      {"one length given twice", health + h + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", {ok}},
      {"two blanks after the method", "GET  /api/health HTTP/1.1\r\n" + h + close, {bad}},
      {"two blanks before the version", "GET /api/health  HTTP/1.1\r\n" + h + close, {bad}},
      {"a blank before the method", " GET /api/health HTTP/1.1\r\n" + h + close, {bad}},
      {"a blank after the version", "GET /api/health HTTP/1.1 \r\n" + h + close, {bad}},
      {"a tab for a blank", "GET\t/api/health HTTP/1.1\r\n" + h + close, {bad}},
      // One header line as long as the library takes (8 KiB with its CR LF), and a byte more.
      {"a header line of 8 KiB", health + h + "X-A: " + std::string(8192 - 7, 'a') + "\r\n" + close, {ok}},
      {"a header line of 8 KiB and a byte", health + h + "X-A: " + std::string(8192 - 6, 'a') + "\r\n" + close,
       {"HTTP/1.1 431 Request Header Fields Too Large"}},
      {"a header line of 12 KiB", health + h + "X-A: " + std::string(12 * 1024, 'a') + "\r\n" + close,
       {"HTTP/1.1 431 Request Header Fields Too Large"}},
  };
  for (const Case& c : cases) {
    RawConnection conn(host.port);
    ASSERT_GE(conn.fd, 0) << c.what;
    std::string sent_error;
    std::thread sender([&] {
      if (!conn.send_all(c.request)) sent_error = "the request could not be sent whole";
    });
    const std::string replies = conn.read_to_end();
    sender.join();
    EXPECT_EQ(status_lines(replies), c.expected) << c.what << "\n" << replies.substr(0, 400) << sent_error;
    if (c.expected.back() != ok) {
      EXPECT_NE(replies.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << c.what;
    }
    // The answer after which the host closes says so.
    const std::string last = replies.substr(std::min(replies.size(), replies.rfind("HTTP/1.1 ")));
    const std::string last_head = last.substr(0, last.find("\r\n\r\n") + 2);
    EXPECT_NE(last_head.find("\r\nConnection: close\r\n"), std::string::npos) << c.what << "\n" << last_head;
    EXPECT_EQ(last_head.find("Keep-Alive"), std::string::npos) << c.what << "\n" << last_head;
  }
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

// A request refused before its body is read gets its answer and the end of its connection at
// once: the host never reads the body it announced (1 GiB here), so the client can send only a
// little of it before the connection is gone.
TEST(WebHost, ARefusedBodyIsNeverRead) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  const std::string h = "Host: 127.0.0.1:" + std::to_string(host.port) + "\r\n";
  const std::string gib = "Content-Length: 1073741824\r\n\r\n";
  struct Case {
    std::string what, head, status;
  };
  const std::vector<Case> cases = {
      {"a POST", "POST /api/health HTTP/1.1\r\n" + h + gib, "HTTP/1.1 405 Method Not Allowed"},
      {"another site's Host", "GET / HTTP/1.1\r\nHost: evil.example\r\n" + gib, "HTTP/1.1 403 Forbidden"},
      {"a GET with a body", "GET /api/health HTTP/1.1\r\n" + h + gib, "HTTP/1.1 200 OK"},
      {"a chunked PUT", "PUT / HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n40000000\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const Case& c : cases) {
    RawConnection conn(host.port);
    ASSERT_GE(conn.fd, 0) << c.what;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(conn.send_all(c.head)) << c.what;
    std::atomic<size_t> sent{0};
    std::thread sender([&] {
      const std::string chunk(1 << 20, 'x');
      for (size_t i = 0; i < 1024 && conn.send_all(chunk); ++i) sent += chunk.size();
    });
    const std::string reply = conn.read_to_end();
    const double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sender.join();
    const double ended = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(status_line(reply), c.status) << c.what;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << c.what;
    // A host that read the body would take all of it; a few socket buffers is what arrives before the end.
    EXPECT_LT(sent.load(), size_t(64) << 20) << c.what;
    std::printf("%s: answered and closed after %.3f s, the client's sending ended after %.3f s, %zu MiB sent\n",
                c.what.c_str(), answered, ended, sent.load() >> 20);
  }
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

// A Range of one part gets that part (206); many parts of a small file once made answers of
// megabytes: they get the whole file; a refusal is never cut to parts. More than 8 ranges never
// reach the library (its parse of thousands took megabytes a request): even one it could not
// parse, which it refuses among 8, gets the whole file, whatever the header name's case.
TEST(WebHost, RangesGetOnePartOrTheWholeFile) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  const std::string js = read_all(testing::source_dir() / "web" / "app.js");
  ASSERT_GT(js.size(), 100u);
  std::string flood = "bytes=0-";
  for (int i = 1; i < 2700; ++i) flood += ",0-";
  const std::string eight_bad = "bytes=0-1,2-3,4-5,6-7,8-9,10-11,12-13,x-y", nine_bad = "bytes=0-1," + eight_bad.substr(6);
  struct Case {
    std::string target, range;
    std::string status, body, content_range;  // content_range "": none
    bool gzip = false;                        // asked for compressed answers, as browsers do
    const char* header = "Range";
  };
  const std::string size = std::to_string(js.size());
  const std::vector<Case> cases = {
      {"/app.js", "bytes=0-9", "HTTP/1.1 206 Partial Content", js.substr(0, 10), "bytes 0-9/" + size},
      // A part is never compressed: its place is given in the file as it is.
      {"/app.js", "bytes=0-9", "HTTP/1.1 206 Partial Content", js.substr(0, 10), "bytes 0-9/" + size, true},
      {"/app.js", "bytes=-5", "HTTP/1.1 206 Partial Content", js.substr(js.size() - 5),
       "bytes " + std::to_string(js.size() - 5) + "-" + std::to_string(js.size() - 1) + "/" + size},
      {"/app.js", "bytes=0-9,20-29", "HTTP/1.1 200 OK", js, ""},
      {"/app.js", flood, "HTTP/1.1 200 OK", js, ""},
      {"/app.js", nine_bad, "HTTP/1.1 200 OK", js, ""},
      {"/app.js", nine_bad, "HTTP/1.1 200 OK", js, "", false, "rANGE"},
      {"/app.js", eight_bad, "HTTP/1.1 416 Range Not Satisfiable", "416 请求的范围无效\n", ""},
      {"/app.js", "bytes=99999-", "HTTP/1.1 416 Range Not Satisfiable", "416 请求的范围无效\n", "bytes */" + size},
      {"/app.js", "bytes=-0", "HTTP/1.1 416 Range Not Satisfiable", "416 请求的范围无效\n", "bytes */" + size},
      {"/missing.js", flood, "HTTP/1.1 404 Not Found", "404 未找到\n", ""},
      {"/missing.js", "bytes=0-3", "HTTP/1.1 404 Not Found", "404 未找到\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.range.substr(0, 30));
    const std::string reply = http_exchange(
        host.port, "GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port) + "\r\n" + c.header + ": " + c.range +
                       (c.gzip ? "\r\nAccept-Encoding: gzip" : "") + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(reply), c.status);
    EXPECT_EQ(body_of(reply), c.body);
    const size_t at = reply.find("\r\nContent-Range: ");
    const std::string range = at == std::string::npos ? "" : reply.substr(at + 17, reply.find("\r\n", at + 2) - at - 17);
    EXPECT_EQ(range, c.content_range);
  }
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

// Connections that are open but send nothing, or half a head, hold a thread each and never keep
// another client out, up to 256 at once; beyond them a connection is answered 503 at once unless
// its whole head is there already.
TEST(WebHost, ManyOpenConnectionsAndTheCap) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  const std::string half = "GET /api/health HTTP/1.1\r\n";  // the rest never comes
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 100; ++i) {
    open.push_back(std::make_unique<RawConnection>(host.port));
    ASSERT_GE(open.back()->fd, 0);
    if (i % 2 == 0) open.back()->send_all(half);
  }
  EXPECT_EQ(status_line(get(host.port, "/api/health")), "HTTP/1.1 200 OK");
  // The host ends a connection with half a head at its deadline (4 s), so the cap is full only while
  // the 256 are younger than that. An extra is judged only when it came within 3 s of the first of
  // them; a round a loaded machine made slower than that is tried again.
  const auto serving = [&] {
    std::string reply;
    const auto give_up = std::chrono::steady_clock::now() + 60s;  // hang guard
    while (status_line(reply) != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < give_up) {
      reply = get(host.port, "/api/health");
    }
    return status_line(reply) == "HTTP/1.1 200 OK";
  };
  int judged = 0;
  for (int round = 0; round < 5 && judged == 0; ++round) {
    open.clear();
    ASSERT_TRUE(serving());
    const auto first = std::chrono::steady_clock::now();
    while (open.size() < 256) {
      open.push_back(std::make_unique<RawConnection>(host.port));
      ASSERT_GE(open.back()->fd, 0);
      open.back()->send_all(half);
    }
    for (int i = 0; i < 5; ++i) {
      const bool in_time = std::chrono::steady_clock::now() - first < 3s;
      RawConnection extra(host.port);
      ASSERT_GE(extra.fd, 0);
      extra.send_all(half);
      const std::string reply = extra.read_to_end();
      if (!in_time) continue;
      ++judged;
      EXPECT_EQ(status_line(reply), "HTTP/1.1 503 Service Unavailable") << reply;
    }
  }
  EXPECT_GT(judged, 0) << "no round opened its connections within 3 s";
  // A client that sends its whole head at once takes the place of one that has waited past the grace.
  std::this_thread::sleep_for(1200ms);
  {
    RawConnection prompt(host.port);
    ASSERT_GE(prompt.fd, 0);
    prompt.send_all(half + "Host: 127.0.0.1:" + std::to_string(host.port) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(prompt.read_to_end()), "HTTP/1.1 200 OK");
  }
  open.clear();
  // The threads of the closed connections end, and the host serves again.
  EXPECT_TRUE(serving());
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

// Clients that open a new connection as soon as the host ends their last one (it ends an idle one
// after a few seconds) never keep other requests unanswered.
TEST(WebHost, ReconnectingClientsLeaveRoomForOthers) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> reconnects{0};
  std::vector<std::thread> crowd;
  for (int i = 0; i < 70; ++i) {
    crowd.emplace_back([&] {
      while (!stop) {
        RawConnection conn(host.port);
        pollfd p{conn.fd, POLLIN, 0};
        while (!stop && ::poll(&p, 1, 100) == 0) {
        }
        ++reconnects;
      }
    });
  }
  std::this_thread::sleep_for(500ms);
  int asked = 0, answered = 0;
  const auto until = std::chrono::steady_clock::now() + 8s;  // past the idle connections' end
  while (std::chrono::steady_clock::now() < until) {
    ++asked;
    answered += status_line(get(host.port, "/api/health")) == "HTTP/1.1 200 OK";
    std::this_thread::sleep_for(200ms);
  }
  stop = true;
  for (std::thread& t : crowd) t.join();
  EXPECT_GT(reconnects, 70);  // the host did end idle connections, and the crowd came back
  EXPECT_EQ(answered, asked);
  EXPECT_EQ(status_line(get(host.port, "/api/health")), "HTTP/1.1 200 OK");
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

// More slow clients than the host has places, each sending a byte of its head now and then and
// coming back as soon as it is closed: a connection that has not sent its whole head within a few
// seconds gives its place to the next one, so a client that asks at once is always answered.
TEST(WebHost, SlowClientsThatReconnectNeverHoldEveryPlace) {
  RunningHost host;
  ASSERT_GT(host.port, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> ended{0};
  std::vector<std::thread> crowd;
  for (int i = 0; i < 300; ++i) {
    crowd.emplace_back([&] {
      while (!stop) {
        RawConnection conn(host.port);
        if (conn.fd < 0) {
          std::this_thread::sleep_for(50ms);
          continue;
        }
        conn.send_all("G");
        // A byte every half second, the head never done, until the host ends the connection.
        for (;;) {
          pollfd p{conn.fd, POLLIN, 0};
          if (stop || ::poll(&p, 1, 500) != 0) break;
          if (!conn.send_all("E")) break;
        }
        ++ended;
      }
    });
  }
  std::this_thread::sleep_for(3s);  // every place taken, and the first of them past the grace
  int asked = 0, answered = 0;
  std::vector<std::string> refused;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    ++asked;
    const std::string reply = get(host.port, "/api/health");
    if (status_line(reply) == "HTTP/1.1 200 OK") ++answered;
    else refused.push_back(status_line(reply));
    std::this_thread::sleep_for(300ms);
  }
  stop = true;
  for (std::thread& t : crowd) t.join();
  EXPECT_GT(ended, 300);  // the host did end slow connections, and the crowd came back
  EXPECT_EQ(answered, asked) << (refused.empty() ? "" : refused.front());
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

TEST(WebHost, TwoCopiesSideBySide) {
  RunningHost a, b;
  ASSERT_GT(a.port, 0);
  ASSERT_GT(b.port, 0);
  EXPECT_NE(a.port, b.port);
  EXPECT_EQ(status_line(get(b.port, "/api/health")), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_line(get(a.port, "/api/health")), "HTTP/1.1 200 OK");
  EXPECT_EQ(a.end_with(SIGINT), 0);
  EXPECT_EQ(b.end_with(SIGTERM), 0);
}

// dorvane-web with a stand-in browser on PATH that notes its arguments and whether its profile
// folder exists, then runs `then`.
struct WithFakeBrowser {
  fs::path dir = testing::scratch_dir("fake-browser");
  fs::path notes_file = dir / "notes.txt";
  std::optional<RunningHost> host;

  explicit WithFakeBrowser(const std::string& then) {
    write(dir / "bin" / "chromium", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$NOTES\"\n"
                                    "if [ -d \"${2#--user-data-dir=}\" ]; then echo profile-exists >> \"$NOTES\"; fi\n" +
                                        then + "\n");
    fs::permissions(dir / "bin" / "chromium", fs::perms::owner_all);
    process::Options opts;
    opts.extra_env = {{"PATH", (dir / "bin").string()}, {"NOTES", notes_file.string()}};
    host.emplace(std::vector<std::string>{}, opts, 1);
  }
  // The notes once the browser has written all eight lines (hang guard 60 s).
  std::vector<std::string> notes() const {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<std::string> got;
    while ((got = text::splitlines(read_all(notes_file))).size() < 8 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return got;
  }
};

TEST(WebHost, BrowserWindowEndsTheHost) {
  WithFakeBrowser run("exit 0");
  RunningHost& host = *run.host;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!host.child->poll() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(host.child->poll()) << "the host did not end with its browser";
  EXPECT_EQ(host.child->poll()->exit_code, 0);

  std::vector<std::string> notes = run.notes();
  ASSERT_EQ(notes.size(), 8u) << read_all(run.notes_file);
  EXPECT_EQ(notes[0], (run.dir / "bin" / "chromium").string());
  EXPECT_EQ(notes[1], "--app=" + host.address);
  ASSERT_TRUE(text::starts_with(notes[2], "--user-data-dir="));
  fs::path profile = notes[2].substr(16);
  EXPECT_TRUE(text::starts_with(profile.filename().string(), "zuk-web-"));
  EXPECT_EQ(notes[3], "--window-size=1040,700");
  EXPECT_EQ(notes[7], "profile-exists");
  EXPECT_FALSE(fs::exists(profile)) << "the browser profile folder was left behind";
}

TEST(WebHost, ABrowserThatCannotStartIsAFailure) {
  // As Chromium ends when it refuses to run as root without its sandbox, or without a display.
  WithFakeBrowser run("echo 'Running as root without --no-sandbox is not supported.' >&2; exit 1");
  RunningHost& host = *run.host;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!host.child->poll() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(host.child->poll()) << "the host did not end with its browser";
  EXPECT_EQ(host.child->poll()->exit_code, 1);
  const std::string err = read_all(host.out.string() + ".err");
  EXPECT_NE(err.find("未能打开窗口（退出状态 1），请手动打开：" + host.address), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(run.notes()[2].substr(16))) << "the browser profile folder was left behind";
}

TEST(WebHost, InterruptEndsTheBrowserToo) {
  WithFakeBrowser run("exec /bin/sleep 300");
  std::vector<std::string> notes = run.notes();
  ASSERT_EQ(notes.size(), 8u) << read_all(run.notes_file);
  EXPECT_EQ(run.host->end_with(SIGTERM), 1);  // the window did not close by itself
  EXPECT_FALSE(fs::exists(notes[2].substr(16)));
}

TEST(WebHost, NoBrowserFound) {
  fs::path empty = testing::scratch_dir("no-browser");
  process::Options opts;
  opts.extra_env = {{"PATH", empty.string()}};
  RunningHost host({"x"}, opts, 2);  // an argument that is no option is not read
  ASSERT_GT(host.port, 0);
  EXPECT_EQ(text::splitlines(read_all(host.out))[1], "未找到 Edge/Chrome，请手动打开：" + host.address);
  EXPECT_EQ(status_line(get(host.port, "/api/health")), "HTTP/1.1 200 OK");
  EXPECT_EQ(host.end_with(SIGINT), 1);
}

// ---- a real browser ----

std::vector<std::string> headless_chromium(const fs::path& profile) {
  std::vector<std::string> argv = {"chromium",    "--headless",          "--disable-gpu",
                                   "--disable-quic", "--no-first-run",   "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + profile.string(), "--virtual-time-budget=10000"};
  if (::geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium refuses root without it
  return argv;
}

TEST(WebHost, ChromiumShowsTheVersion) {
  ASSERT_TRUE(process::find_program("chromium")) << "chromium is missing: run scripts/install-deps";
  RunningHost host;
  ASSERT_GT(host.port, 0);
  process::Options opts;
  opts.timeout = 180s;  // hang guard

  fs::path profile = files::make_temp_dir("web-test-chromium-");
  std::vector<std::string> dump = headless_chromium(profile);
  dump.insert(dump.end(), {"--dump-dom", host.address});
  process::Result r = process::run(dump, opts);
  files::remove_tree(profile);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(R"(<dd id="version" class="">1.1.50</dd>)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("本机服务运行中"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("导师版（advisor）"), std::string::npos) << r.out;

  fs::path shots = testing::binary_dir() / "screenshots";
  fs::create_directories(shots);
  fs::path shot = shots / "web-front-page-advisor-version.png";
  fs::remove(shot);
  profile = files::make_temp_dir("web-test-chromium-");
  std::vector<std::string> snap = headless_chromium(profile);
  snap.insert(snap.end(), {"--window-size=1040,700", "--screenshot=" + shot.string(), host.address});
  r = process::run(snap, opts);
  files::remove_tree(profile);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GT(fs::file_size(shot), 1000u);
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

}  // namespace
}  // namespace dorvane::api_server
