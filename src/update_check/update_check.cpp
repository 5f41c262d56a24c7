/*
 * Asks the server for the latest version and turns the reply into an offer the window can show.
 * The path runs from _http_get_json through _check_latest_version and _version_info_from to
 * update_offer_for, and open_download_page acts on the user's yes. A reply counts only if its
 * download address lies on the maker's own domain; otherwise it is treated as if nothing had come.
 * Failures on the way lead to no offer instead of a message. No state is shared: the background
 * thread owns its copies and hands the result to `post`.
 */
#include "update_check/update_check.hpp"

#include <exception>
#include <thread>

#include "base/error.hpp"
#include "base/text.hpp"
#include "update_check/http.hpp"
#include "update_check/url.hpp"

namespace dorvane::update_check {

namespace {

// Undecodable bytes are dropped, as the reply's text is read leniently.
std::string utf8_lenient(std::string_view bytes) {
  // Text that is valid as a whole skips the byte-wise pass below.
  if (text::valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    // The longest valid sequence starting here, else skip one byte.
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length of the sequence. A stray continuation byte (0x80 to 0xBF)
    // keeps length 1, fails the test and is skipped.
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    if (i + len <= bytes.size() && text::valid_utf8(bytes.substr(i, len))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      ++i;
    }
  }
  return out;
}

// A version text that may be offered: ASCII digits and points, no empty segment, numbers that fit.
bool plain_version_text(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  size_t digits = 0;
  for (char c : v) {
    if (c == '.') {
      if (digits == 0) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      // 18 digits always fit a long long, whose largest value has 19.
      if (++digits > 18) return false;
    } else {
      return false;
    }
  }
  // Refuses a point at the end, as in "1.2."; the test in the loop refuses a leading or doubled
  // one.
  return digits > 0;
}

std::optional<std::string> nonempty_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

JsonReply _http_get_json(const OnlineSettings& settings, std::string_view path,
                         std::chrono::milliseconds timeout) {
  HttpRequest req;
  req.url = settings.API_BASE + std::string(path);
  req.user_agent = "zuk-mentor/1.0";
  req.deadline = timeout;
  req.use_proxy = false;
  req.ca_file = settings.CA_FILE;
  // A redirect is followed only to the server itself: https (parse_https_url takes nothing else),
  // the same host and the same port.
  std::optional<HttpsUrl> base = parse_https_url(settings.API_BASE);
  auto port_of = [](const HttpsUrl& u) { return u.port.empty() ? std::string("443") : u.port; };
  req.may_follow = [base, port_of](const std::string& next) {
    auto url = parse_https_url(next);
    return base && url && url->host == base->host && port_of(*url) == port_of(*base);
  };
  HttpReply r = http_request(req);
  JsonReply out;
  if (!r.error.empty() || !r.status) {
    out.error = r.error.empty() ? "没有收到回复" : r.error;
    return out;
  }
  bool success = *r.status >= 200 && *r.status < 300;
  try {
    out.value = json::loads(utf8_lenient(r.body), "版本信息");
  } catch (const Error& e) {
    // The status only picks the wording for a body that is not JSON; a body that parses is
    // returned whatever the status.
    out.error = success ? std::string(e.what()) : "HTTP " + std::to_string(*r.status);
  }
  return out;
}

std::optional<Json> _check_latest_version(const OnlineSettings& settings) {
  std::string path = std::string(VERSION_PATH) + "?product=" + percent_encode(DEFAULT_PRODUCT);
  JsonReply r = _http_get_json(settings, path, VERSION_TIMEOUT);
  if (r.error || !r.value || !r.value->is_object()) return std::nullopt;
  return r.value;
}

// Yields numbers so that versions compare by value: "1.1.9" gives {1, 1, 9}, which is less than
// {1, 1, 50}, while as text it would be greater. A segment that is not a number counts as 0.
std::vector<long long> _parse_version_tuple(std::string_view v) {
  std::vector<long long> out;
  for (const std::string& seg : text::split(v, ".")) out.push_back(text::to_int(seg).value_or(0));
  return out;
}

// Requires an https address whose host is within own_host. A reply without a download address is
// not ours either, and _version_info_from then drops it whole.
bool _version_is_ours(const Json& info, std::string_view own_host) {
  if (!info.is_object()) return false;
  auto url_text = nonempty_text(info, "download_url");
  if (!url_text) return false;
  auto url = parse_https_url(*url_text);
  return url && host_within(url->host, own_host);
}

VersionInfo _version_info_from(const std::optional<Json>& public_reply, std::string_view current_version,
                               std::string_view own_host) {
  // Stays an empty object for a foreign or absent reply, so the lookups below find nothing.
  Json src = Json::object();
  if (public_reply && _version_is_ours(*public_reply, own_host)) src = *public_reply;
  VersionInfo info;
  auto value_of = [&](const char* key) -> std::optional<Json> {
    auto it = src.find(key);
    if (it == src.end() || it->is_null()) return std::nullopt;
    return *it;
  };
  info.latest_version = value_of("latest_version");
  // An empty or zero "latest_version" counts as missing and "version" takes its place; if that is
  // no better, none is set.
  if (!info.latest_version || !json::truthy(*info.latest_version)) {
    auto v = value_of("version");
    info.latest_version = v && json::truthy(*v) ? v : std::nullopt;
  }
  info.download_url = value_of("download_url");
  info.min_version = value_of("min_version");
  if (info.latest_version && info.latest_version->is_string()) {
    std::string latest = info.latest_version->get<std::string>();
    info.update_available =
        plain_version_text(latest) && _parse_version_tuple(current_version) < _parse_version_tuple(latest);
  }
  return info;
}

LaunchResult run_launch_check(const OnlineSettings& settings, std::string_view current_version) {
  return LaunchResult{_version_info_from(_check_latest_version(settings), current_version, settings.OWN_HOST)};
}

// `post` runs on the new thread, so it has to pass the result on to the window thread itself.
void start_launch_thread(OnlineSettings settings, std::string current_version,
                         std::function<void(LaunchResult)> post) {
  std::thread([settings = std::move(settings), current_version = std::move(current_version),
               post = std::move(post)] {
    // An exception that left the thread function would end the whole process; this also covers one
    // thrown by `post`.
    try {
      LaunchResult res = run_launch_check(settings, current_version);
      if (post) post(std::move(res));
    } catch (...) {
      // No network, a bad reply, a window already gone: no offer, nothing to say.
    }
  }).detach();
}

std::optional<UpdateOffer> update_offer_for(const LaunchResult& res, std::string_view current_version) {
  const VersionInfo& v = res.version;
  if (!v.update_available || !v.latest_version || !v.latest_version->is_string()) return std::nullopt;
  UpdateOffer offer;
  offer.latest = v.latest_version->get<std::string>();
  if (offer.latest.empty()) return std::nullopt;
  // Without a text address the offer's url is left unset, and open_download_page refuses an empty
  // one.
  if (v.download_url && v.download_url->is_string()) offer.url = v.download_url->get<std::string>();
  offer.title = "发现新版本";
  offer.text = "检测到新版本 v" + offer.latest + "（当前 v" + std::string(current_version) + "）。\n\n是否前往下载页更新？";
  return offer;
}

bool open_download_page(platform::Desktop& desktop, const UpdateOffer& offer, std::string_view own_host) {
  // Wraps the address in an object to put it through the same test as the server's reply, right
  // before it is handed to the desktop.
  if (offer.url.empty() || !_version_is_ours(Json{{"download_url", offer.url}}, own_host)) return false;
  try {
    return desktop.open(offer.url);
  } catch (...) {
    return false;
  }
}

}  // namespace dorvane::update_check
