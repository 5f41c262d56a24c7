#pragma once
// The little URL handling the online services need: percent-encoding, and a strict reading of
// https addresses so that a host is judged by what a browser would connect to.
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::update_check {

// Percent-encodes the UTF-8 bytes of `s`; ASCII letters, digits and "_.-~" stay, as do the
// characters of `safe`.
std::string percent_encode(std::string_view s, std::string_view safe = "/");

struct HttpsUrl {
  std::string host;  // lower case
  std::string port;  // digits, or empty
  std::string rest;  // path, query and fragment: empty or starting with "/", "?" or "#"
};

// An https address whose authority is a plain host name or IPv4 address with an optional port:
// no user information, no IPv6 literal, no backslash, no blank or control character anywhere,
// only printable ASCII. Anything else gives nullopt.
std::optional<HttpsUrl> parse_https_url(std::string_view url);

// Whether `host` is `domain` or a subdomain of it (both lower case; an empty domain holds nothing).
bool host_within(std::string_view host, std::string_view domain);

}  // namespace dorvane::update_check
