/*
 * Performs one HTTPS exchange with libcurl and follows redirects by hand, so that each new address
 * passes the https test and the caller's may_follow before anything is sent to it. Each hop gets a
 * fresh handle and a fresh reply, while the deadline, the hop count and the current method carry
 * over. Failures come back as text in the reply's error.
 */
#include "update_check/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "update_check/url.hpp"

namespace dorvane::update_check {

namespace {

using Clock = std::chrono::steady_clock;

// Requests may start on several threads at once; call_once makes the later ones wait until libcurl
// is set up.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
  size_t limit;
  bool too_big = false;
};

// Taking fewer bytes than offered makes libcurl abort the transfer, and too_big then tells this
// case from other write errors. A body of exactly `limit` bytes still fits.
size_t on_data(char* p, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  if (sink->body->size() + len > sink->limit) {
    sink->too_big = true;
    return 0;
  }
  sink->body->append(p, len);
  return len;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpReply http_request(const HttpRequest& req) {
  global_init();
  HttpReply reply;
  Clock::time_point deadline = Clock::now() + req.deadline;
  std::string url = req.url;
  std::string method = req.method;
  int hops = 0;
  for (;;) {
    // Drops the body and status of the previous hop, so a redirect's own text never precedes the
    // final body.
    reply = HttpReply{};
    if (!parse_https_url(url)) {
      reply.error = "只允许 https 地址：" + url;
      return reply;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      reply.error = "请求超时";
      return reply;
    }
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
      reply.error = "无法初始化网络请求";
      return reply;
    }
    CURL* c = curl.get();
    char errbuf[CURL_ERROR_SIZE] = "";
    Sink sink{&reply.body, req.max_body};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& h : req.headers) {
      curl_slist* l = curl_slist_append(headers.get(), h.c_str());
      if (!l) {
        reply.error = "内存不足";
        return reply;
      }
      // For a non-empty list, append returns the same head. Without release(), reset(l) would free
      // the very list it is about to hold.
      headers.release();
      headers.reset(l);
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!req.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
    if (!req.use_proxy) {
      // An empty proxy string also overrides the proxy environment variables, which libcurl would
      // otherwise read.
      curl_easy_setopt(c, CURLOPT_PROXY, "");
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Each hop gets only the time still left, so redirects cannot stretch the deadline.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (!req.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // libcurl does not copy these bytes; req.body has to stay unchanged until the transfer ends.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) reply.status = status;
    if (rc != CURLE_OK) {
      if (sink.too_big) reply.error = "回复过大";
      else reply.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      return reply;
    }
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status < 400 && location && req.may_follow) {
      std::string next = location;
      if (!req.may_follow(next)) {
        reply.error = "拒绝跳转到其他地址：" + next;
        return reply;
      }
      // With max_redirects 5 the fifth redirect is followed and the sixth refused.
      if (++hops > req.max_redirects) {
        reply.error = "跳转次数过多";
        return reply;
      }
      url = next;
      // 307 and 308 keep the method, so a POST sends its body again.
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) method = "GET";
      continue;
    }
    return reply;
  }
}

}  // namespace dorvane::update_check
