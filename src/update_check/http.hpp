#pragma once
// One HTTPS request through libcurl: certificates always verified, https only (redirects too),
// one deadline for the whole exchange, a bounded reply, redirects followed only where the caller
// allows them. Never throws for network trouble: the reply says what happened.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::update_check {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string user_agent;
  std::string body;  // POST only
  std::chrono::milliseconds deadline{4000};
  bool use_proxy = false;  // false: a direct connection, proxy settings ignored
  std::string ca_file;     // trust anchors instead of the system's; empty: the system's
  // Whether a redirect to this address may be followed; unset: none is.
  std::function<bool(const std::string& url)> may_follow;
  int max_redirects = 5;
  size_t max_body = 1 << 20;
};

struct HttpReply {
  std::optional<long> status;  // the final status, when one arrived
  std::string body;
  // Why the exchange failed (no status, or the body could not be read whole); empty on success.
  std::string error;
};

HttpReply http_request(const HttpRequest& req);

}  // namespace dorvane::update_check
