/*
 * Encodes text for use in URLs, and takes https addresses apart under rules strict enough to judge
 * their host. parse_https_url refuses an address at the first broken rule and otherwise returns a
 * lower-cased host, which is the form host_within needs, since that compares exact characters.
 */
#include "update_check/url.hpp"

#include "base/text.hpp"

namespace dorvane::update_check {

namespace {

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string percent_encode(std::string_view s, std::string_view safe) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '.' || c == '-' || c == '~' || (c < 0x80 && safe.find(static_cast<char>(c)) != std::string_view::npos);
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<HttpsUrl> parse_https_url(std::string_view url) {
  for (char c : url) {
    // Works for signed and unsigned char: a byte from 0x80 up is either negative and caught by the
    // first test, or large and caught by the second.
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  }
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size() || text::lower(url.substr(0, scheme.size())) != scheme) return std::nullopt;
  std::string_view after = url.substr(scheme.size());
  size_t end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  HttpsUrl out;
  out.rest = end == std::string_view::npos ? "" : std::string(after.substr(end));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    // An IPv6 literal fails here: "[::1]" splits at its first colon, leaving ":1]" as the port.
    std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    out.port = std::string(port);
  }
  out.host = text::lower(host);
  // The empty test must come first, as front and back need a character.
  if (out.host.empty() || out.host.front() == '.' || out.host.back() == '.' ||
      out.host.find("..") != std::string::npos) {
    return std::nullopt;
  }
  for (char c : out.host) {
    if (!is_host_char(c)) return std::nullopt;
  }
  return out;
}

bool host_within(std::string_view host, std::string_view domain) {
  if (domain.empty() || host.size() < domain.size()) return false;
  if (host == domain) return true;
  // For "evildorvane.example" the character at 19 - 15 - 1 = 3 is "l", so it is no subdomain; in
  // "a.b.dorvane.example" it is the point.
  return host.size() > domain.size() && text::ends_with(host, domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace dorvane::update_check
