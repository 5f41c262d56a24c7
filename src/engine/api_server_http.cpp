#include "engine/api_server_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.hpp"

// The version CMake asks for: the header found must be that one too.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4", "the web host is written against cpp-httplib 0.11.4");

namespace dorvane::api_server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What one exchange on a connection learns beyond what the library tells its caller.
struct Exchange {
  bool close_after = false;  // the connection ends after this answer
  int refusal = 0;           // the status the head was refused with before the library had it; 0: none
  std::vector<std::string> hosts;  // each Host header's value as sent, from its colon to its CR
};
// What the accepting thread knows of an open connection: since when it waits for a head (0 once
// the head is whole), and whether a newcomer took its place.
struct OpenConnection {
  std::atomic<int64_t> head_wait_since{0};  // steady clock, nanoseconds
  bool evicted = false;
};
int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
// The exchange the calling thread is serving, for the library's handlers.
thread_local Exchange* current_exchange = nullptr;
// Set while the accepting thread hands over a connection beyond the cap.
thread_local bool over_cap = false;

const char* reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string refusal_message(int status) {
  switch (status) {
    case 400: return "400 请求无效";
    case 408: return "408 请求超时：请求头没有及时发完";
    case 413: return "413 请求内容过长";
    case 414: return "414 请求地址过长";
    case 416: return "416 请求的范围无效";
    case 431: return "431 请求头过长";
    case 503: return "503 服务繁忙：同时打开的连接过多，请稍后再试";
    default: return std::to_string(status) + " 请求无法处理";
  }
}

// The whole answer for a refusal the library never saw a request for, headers as it orders them.
std::string refusal_answer(int status) {
  const std::string body = refusal_message(status) + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
         "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

bool is_tchar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Checks a request head as the library takes it, byte by byte up to its blank line. The library
// skips a line that ends in a bare LF (and then waits for the time-out), keeps CR and NUL inside
// values, drops a folded or nameless header line unseen, takes any number of header lines, reads a
// request line split by runs of blanks as if each were one, and refuses a header line longer than
// its own limit as a plain 400.
class HeadGuard {
 public:
  explicit HeadGuard(size_t max) : max_(max) {}
  void restart() { *this = HeadGuard(max_); }
  bool done() const { return done_; }

  // 0, or the status that refuses the head.
  int take(unsigned char c) {
    if (++size_ > max_) return 431;
    const unsigned char prev = prev_;
    prev_ = c;
    if (prev == '\r' && c != '\n') return 400;
    if (c == '\n') {
      if (prev != '\r') return 400;
      if (line_len_ == 0) {
        if (line_ == 0) return 400;  // a blank line for a request line
        done_ = true;
        return 0;
      }
      if (line_ > 0 && !colon_) return 400;
      // method SP target SP version: one blank each, none at either end.
      if (line_ == 0 && (blanks_ != 2 || last_ == ' ')) return 400;
      ++line_;
      line_len_ = 0;
      colon_ = false;
      return 0;
    }
    if (c == '\r') return 0;
    if ((c < 0x20 && c != '\t') || c == 0x7f) return 400;
    if (line_ == 0 && c == ' ' && (line_len_ == 0 || last_ == ' ' || ++blanks_ > 2)) return 400;
    // The line with its CR LF, as the library counts it.
    if (line_ > 0 && line_len_ + 3 > CPPHTTPLIB_HEADER_MAX_LENGTH) return 431;
    last_ = c;
    // A header's name: a token right at the start of its line (so no folding) up to the colon.
    if (line_ > 0 && !colon_) {
      if (c == ':') {
        if (line_len_ == 0) return 400;
        colon_ = true;
      } else if (!is_tchar(c)) {
        return 400;
      }
    }
    ++line_len_;
    return 0;
  }

 private:
  size_t max_;
  size_t size_ = 0;
  size_t line_ = 0;      // lines ended so far
  size_t line_len_ = 0;  // bytes of the current line before its CR
  size_t blanks_ = 0;    // in the request line
  unsigned char last_ = 0;  // the last byte of the current line so far
  unsigned char prev_ = 0;
  bool colon_ = false;
  bool done_ = false;
};

// The library hands its handlers the request as const, but the object is its own local one: what
// it will shape the answer by (the ranges, the encodings taken) is changed here before it does.
httplib::Request& mutable_request(const httplib::Request& req) { return const_cast<httplib::Request&>(req); }

// Every Content-Length of the request, and each item of a list in one, is the same number.
bool content_length_agrees(const httplib::Request& req) {
  std::string first;
  for (auto [it, end] = req.headers.equal_range("Content-Length"); it != end; ++it) {
    std::string_view v = it->second;
    for (;;) {
      const size_t comma = v.find(',');
      std::string_view item = v.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item.empty() || item.find_first_not_of("0123456789") != std::string_view::npos) return false;
      if (first.empty()) first = item;
      else if (item != first) return false;
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  return true;
}

int millis(Clock::duration d) {
  return static_cast<int>(std::max<long long>(0, std::chrono::duration_cast<milliseconds>(d).count()));
}

// True when `fd` is ready for `events` within `wait` (or hung up, so that the next call says so).
bool ready(int fd, short events, Clock::duration wait) {
  const auto until = Clock::now() + wait;
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, millis(until - Clock::now()));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

std::string address_text(const sockaddr_storage& a, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
    port = ntohs(in.sin6_port);
  }
  return text;
}

// More ranges than this in one Range header: the header is dropped before the library parses it
// (its parse of thousands of ranges costs megabytes per request), and the file is answered whole
// with 200, as for any request of several ranges. A server may ignore Range, so every browser takes
// a whole answer; a 416 would fail the media or PDF load that asked.
constexpr size_t kMaxRanges = 8;

// True for a "Range:" header line (with its CR LF) that asks more than kMaxRanges ranges.
bool floods_ranges(std::string_view line) {
  constexpr std::string_view name = "range:";
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1 > kMaxRanges;
}

// One connection for the library to read requests from and write answers to. Reads are buffered
// (the library takes a head a byte at a time) and pass the head guard; a head reaches the library
// a whole line at a time, once checked. A time-out within a head and a refused head are noted on
// the exchange.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, const HttpLimits& limits, OpenConnection& state)
      : fd_(fd), limits_(limits), guard_(limits.max_head), state_(state) {}

  // The next bytes are a request head again, due by `due`.
  void begin_request(Exchange* exchange, Clock::time_point due) {
    exchange_ = exchange;
    head_lines_ = 0;
    guard_.restart();
    checked_ = pos_;
    head_due_ = due;
    written_ = 0;
  }
  size_t written() const { return written_; }

  // Waits for the first byte of a next request (or the end of the connection, which the reader sees).
  bool wait_for_request(Clock::duration wait) const { return pos_ < buf_.size() || ready(fd_, POLLIN, wait); }

  bool write_all(const std::string& data) {
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = write(data.data() + done, data.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Drops what the client sent and nobody read, as far as it has arrived, up to `max` bytes;
  // never waits for more.
  void drop_arrived(size_t max) {
    char scratch[16384];
    for (size_t dropped = 0; dropped < max;) {
      const ssize_t n = ::recv(fd_, scratch, std::min(sizeof scratch, max - dropped), MSG_DONTWAIT);
      if (n > 0) dropped += static_cast<size_t>(n);
      else if (n == 0 || errno != EINTR) return;
    }
  }

  bool is_readable() const override { return pos_ < buf_.size() || ready(fd_, POLLIN, limits_.read_timeout); }
  bool is_writable() const override { return ready(fd_, POLLOUT, limits_.write_timeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    size_t n;
    if (pos_ < checked_) {
      n = std::min(size, checked_ - pos_);  // never past the head's blank line in one go
    } else if (!guard_.done()) {
      const ssize_t line = next_head_line();
      if (line <= 0) return line;
      n = std::min(size, checked_ - pos_);
    } else {
      if (pos_ == buf_.size()) {
        start_afresh();
        const ssize_t got = fill();
        if (got <= 0) return got;
      }
      n = std::min(size, buf_.size() - pos_);
    }
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!ready(fd_, POLLOUT, limits_.write_timeout)) return -1;
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    written_ += static_cast<size_t>(n);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = address_text(a, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = address_text(a, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  void refuse(int status) {
    if (exchange_ && exchange_->refusal == 0) exchange_->refusal = status;
  }

  // Checks the head's next line whole, from pos_, reading until its LF; checked_ then ends it. A
  // Range line that asks too many ranges is dropped here. Returns the bytes that may go to the
  // library, 0 when the client closed, -1 on a refusal, a time-out or an error.
  ssize_t next_head_line() {
    if (pos_ == buf_.size()) start_afresh();
    for (;;) {
      const size_t start = pos_;
      bool ended = false;
      while (!ended) {
        if (checked_ == buf_.size()) {
          const ssize_t got = fill();
          if (got <= 0) return got;
        }
        const auto c = static_cast<unsigned char>(buf_[checked_++]);
        if (const int refusal = guard_.take(c)) {
          refuse(refusal);
          return -1;
        }
        ended = c == '\n';
      }
      if (guard_.done()) state_.head_wait_since = 0;  // whole: no longer a slow client's
      else if (head_lines_++ > 0) note_host(std::string_view(buf_.data() + start, checked_ - start));
      if (guard_.done() || !floods_ranges(std::string_view(buf_.data() + start, checked_ - start)))
        return static_cast<ssize_t>(checked_ - start);
      buf_.erase(buf_.begin() + static_cast<long>(start), buf_.begin() + static_cast<long>(checked_));
      checked_ = start;
    }
  }

  // The library trims the blanks around a value: the handler is to see the Host as it was sent.
  void note_host(std::string_view line) {
    constexpr std::string_view name = "host:";
    if (!exchange_ || line.size() < name.size() + 2) return;
    for (size_t i = 0; i < name.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return;
    exchange_->hosts.emplace_back(line.substr(name.size(), line.size() - name.size() - 2));
  }

  // Once all of it was read.
  void start_afresh() {
    buf_.clear();
    pos_ = checked_ = 0;
  }

  // Appends the next bytes from the client: their count, 0 when it closed, -1 on a time-out or an
  // error.
  ssize_t fill() {
    Clock::duration wait = limits_.read_timeout;
    if (!guard_.done()) wait = std::min(wait, head_due_ - Clock::now());
    if (!ready(fd_, POLLIN, wait)) {
      if (!guard_.done()) refuse(408);
      return -1;
    }
    const size_t old = buf_.size();
    buf_.resize(old + 4096);
    ssize_t n;
    do {
      n = ::recv(fd_, buf_.data() + old, 4096, 0);
    } while (n < 0 && errno == EINTR);
    buf_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    return n < 0 ? -1 : n;
  }

  int fd_;
  const HttpLimits& limits_;
  HeadGuard guard_;
  OpenConnection& state_;
  Exchange* exchange_ = nullptr;
  Clock::time_point head_due_;
  std::vector<char> buf_;
  size_t pos_ = 0;      // the next byte for the library
  size_t checked_ = 0;  // the end of the head's bytes the guard has seen (while in a head)
  size_t head_lines_ = 0;  // lines of the current head checked so far
  size_t written_ = 0;
};

}  // namespace

// cpp-httplib's server with its connections served by our own stream and thread per connection
// (the library's pool of a few threads lets a handful of idle or slow clients hold every other off).
class HttpHost::Server final : public httplib::Server {
 public:
  explicit Server(HttpLimits limits) : limits_(limits) {
    new_task_queue = [this] { return threads_ = new ConnectionThreads(*this, limits_.max_connections); };
    set_read_timeout(limits_.read_timeout);
    set_write_timeout(limits_.write_timeout);
    set_keep_alive_timeout(limits_.keep_alive.count());
    set_pre_routing_handler(HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
      Exchange* ex = current_exchange;
      if (ex && (req.has_header("Transfer-Encoding") || (req.has_header("Content-Length") &&
                                                         req.get_header_value("Content-Length") != "0"))) {
        ex->close_after = true;  // its body stays unread
      }
      // The library takes the first of several lengths; a later one would frame a second request
      // inside the body.
      if (!content_length_agrees(req)) {
        if (ex) ex->close_after = true;
        res.status = 400;
        res.set_content("400 请求无效：Content-Length 不一致或不是数字\n", "text/plain; charset=utf-8");
        return HandlerResponse::Handled;
      }
      // One blank after the colon is the custom; any other blank stays part of the value.
      if (ex && ex->hosts.size() == 1 && req.get_header_value_count("Host") == 1) {
        std::string host = ex->hosts.front();
        if (host.starts_with(' ')) host.erase(0, 1);
        mutable_request(req).headers.erase("Host");
        mutable_request(req).headers.emplace("Host", std::move(host));
      }
      // Many ranges of one small file made answers of megabytes: such a request gets the whole file.
      if (req.ranges.size() > 1) mutable_request(req).ranges.clear();
      // The library would compress the part and still give its place in the uncompressed file.
      if (!req.ranges.empty()) mutable_request(req).headers.erase("Accept-Encoding");
      handler_(req, res);
      // The library cuts a body to the ranges asked for but keeps the status it was given, and
      // answers a range past the end with an empty 416 that names a range it does not have.
      if (res.status == 200 && req.ranges.size() == 1) {
        const auto [first, last] = req.ranges.front();
        const auto size = static_cast<ssize_t>(res.body.size());
        if (first >= 0 ? first < size : last > 0 && size > 0) {
          res.status = 206;
        } else {
          mutable_request(req).ranges.clear();
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(size));
          res.set_content(refusal_message(416) + "\n", "text/plain; charset=utf-8");
        }
      }
      return HandlerResponse::Handled;
    }));
    // Every answer of 400 and up, the library's own included, comes through here.
    set_error_handler(HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
      // A refusal is whole, never cut to the ranges asked for.
      mutable_request(req).ranges.clear();
      Exchange* ex = current_exchange;
      if (ex && ex->refusal) res.status = ex->refusal;
      if (res.body.empty()) res.set_content(refusal_message(res.status) + "\n", "text/plain; charset=utf-8");
      if (ex && res.status != 404) ex->close_after = true;
      return HandlerResponse::Handled;
    }));
    // Runs once the library has named the connection's fate in the answer.
    set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      Exchange* ex = current_exchange;
      if (!ex) return;
      // The library ends an HTTP/1.0 connection unless asked to keep it, but offers keep-alive all the same.
      if (req.version == "HTTP/1.0" && req.get_header_value("Connection") != "Keep-Alive") ex->close_after = true;
      if (!ex->close_after) return;
      res.headers.erase("Keep-Alive");
      if (!res.has_header("Connection")) res.set_header("Connection", "close");
    });

    port_ = bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      throw Error("无法在 127.0.0.1 上开启端口：" + std::generic_category().message(errno));
    }
    // The library listens with a backlog of 5 and lets child processes (the browser) inherit the socket.
    const socket_t listening = svr_sock_;
    ::fcntl(listening, F_SETFD, FD_CLOEXEC);
    ::listen(listening, SOMAXCONN);
  }

  int port() const { return port_; }
  void set_handler(RequestHandler handler) { handler_ = std::move(handler); }

  // Ends every open connection now: a read or write that waits returns at once.
  void end_connections() {
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
    for (const auto& [fd, c] : open_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  // One thread per connection up to the cap; a connection beyond it, or one no thread can be had
  // for, is handed to process_and_close_socket on the accepting thread (over_cap), which never
  // waits for a client.
  class ConnectionThreads final : public httplib::TaskQueue {
   public:
    ConnectionThreads(Server& server, size_t cap) : server_(server), cap_(cap) {}

    void enqueue(std::function<void()> fn) override {
      auto task = std::make_shared<std::function<void()>>(std::move(fn));
      bool admitted = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (running_ < cap_) {
          ++running_;
          admitted = true;
        }
      }
      if (admitted) {
        try {
          std::thread([this, task] {
            (*task)();
            finished();
          }).detach();
          return;
        } catch (const std::system_error&) {
          finished();
        }
      }
      over_cap = true;
      (*task)();
      over_cap = false;
    }

    // At the cap, once a place frees (within seconds: a connection was just ended), `fn` gets a
    // thread of its own; false when none freed or no thread could be had.
    bool run_when_free(std::function<void()> fn) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (!idle_.wait_for(lock, std::chrono::seconds(3), [this] { return running_ < cap_; })) return false;
        ++running_;
      }
      try {
        std::thread([this, fn = std::move(fn)] {
          fn();
          finished();
        }).detach();
        return true;
      } catch (const std::system_error&) {
        finished();
        return false;
      }
    }

    void shutdown() override {
      server_.end_connections();
      std::unique_lock<std::mutex> lock(mu_);
      idle_.wait(lock, [this] { return running_ == 0; });  // notified on every end
    }

   private:
    void finished() {
      std::lock_guard<std::mutex> lock(mu_);
      --running_;
      idle_.notify_all();
    }

    Server& server_;
    size_t cap_;
    std::mutex mu_;
    std::condition_variable idle_;
    size_t running_ = 0;
  };

  bool process_and_close_socket(socket_t sock) override {
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    if (over_cap) {
      // Beyond the cap, a client whose whole head has arrived is no slow one: it takes the place
      // of the connection that has waited longest for its head, past the grace (slow clients that
      // reconnect would otherwise hold every place). Any other is answered 503 at once.
      if (has_whole_head(sock) && end_slowest() && threads_ &&
          threads_->run_when_free([this, sock] { serve_and_close(sock); }))
        return true;
      refuse_at_once(sock);
      return true;
    }
    return serve_and_close(sock);
  }

  // True when the whole request head is in the socket's buffer (looked at, not taken) within a
  // moment: a prompt client's follows its connection at once.
  static bool has_whole_head(int fd) {
    const auto until = Clock::now() + milliseconds(50);
    char peek[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
      if (n > 0 && std::string_view(peek, static_cast<size_t>(n)).find("\r\n\r\n") != std::string_view::npos) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }

  bool serve_and_close(int sock) {
    const auto opened = Clock::now();
    auto state = std::make_shared<OpenConnection>();
    state->head_wait_since = now_ns();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (ending_) {
        ::close(sock);
        return false;
      }
      open_[sock] = state;
    }
    serve(sock, opened, *state);
    std::lock_guard<std::mutex> lock(mu_);
    open_.erase(sock);
    ::close(sock);
    return true;
  }

  // Ends the connection that has waited longest for a head, if one has waited past the grace.
  bool end_slowest() {
    std::lock_guard<std::mutex> lock(mu_);
    const int64_t limit = now_ns() - std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.head_grace).count();
    int slowest = -1;
    int64_t since = 0;
    OpenConnection* which = nullptr;
    for (const auto& [fd, c] : open_) {
      const int64_t t = c->head_wait_since;
      if (c->evicted || t == 0 || t > limit || (which && t >= since)) continue;
      slowest = fd;
      since = t;
      which = c.get();
    }
    if (!which) return false;
    which->evicted = true;
    ::shutdown(slowest, SHUT_RDWR);
    return true;
  }

  // Requests one after another on the connection (pipelined ones too) until it ends.
  void serve(int fd, Clock::time_point opened, OpenConnection& state) {
    ConnectionStream stream(fd, limits_, state);
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      const bool first = left == keep_alive_max_count_;
      // A new connection's head is due within the deadline of its opening; a kept one waits idle.
      const Clock::time_point due = opened + limits_.head_deadline;
      if (!first) state.head_wait_since = now_ns();
      if (svr_sock_ == INVALID_SOCKET ||
          !stream.wait_for_request(first ? std::max(Clock::duration::zero(), due - Clock::now())
                                         : Clock::duration(limits_.keep_alive)))
        break;
      Exchange ex;
      stream.begin_request(&ex, first ? due : Clock::now() + limits_.head_deadline);
      current_exchange = &ex;
      bool closed = false;
      const bool ok = process_request(stream, left == 1, closed, nullptr);
      current_exchange = nullptr;
      if (ex.refusal && stream.written() == 0) stream.write_all(refusal_answer(ex.refusal));
      if (!ok || closed || ex.refusal != 0 || ex.close_after) break;
    }
    // The answer and the end of the connection go out first; what the client sent and nobody
    // read (a body, the rest of a refused head) is dropped as far as it has arrived, never waited
    // for: a 1 GiB body is not read. More of it arriving after the close resets the connection,
    // which the client sees after the answer.
    ::shutdown(fd, SHUT_WR);
    stream.drop_arrived(limits_.max_dropped);
  }

  // Never blocks: takes what the client sent so far, answers 503 and closes.
  static void refuse_at_once(int fd) {
    char scratch[16384];
    while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    const std::string answer = refusal_answer(503);
    (void)::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
  }

  RequestHandler handler_;
  HttpLimits limits_;
  ConnectionThreads* threads_ = nullptr;  // owned by the library
  int port_ = 0;
  std::mutex mu_;
  std::map<int, std::shared_ptr<OpenConnection>> open_;
  bool ending_ = false;
};

HttpHost::HttpHost(HttpLimits limits) : server_(std::make_unique<Server>(limits)) {}

HttpHost::~HttpHost() { stop(); }

int HttpHost::port() const { return server_->port(); }

void HttpHost::start(RequestHandler handler) {
  server_->set_handler(std::move(handler));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // Until then the library's stop() would do nothing, and the serving thread would never end.
  while (!server_->is_running() && !*ended) std::this_thread::sleep_for(milliseconds(1));
}

void HttpHost::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

}  // namespace dorvane::api_server
