#pragma once
// The version question to the maker's server at start-up and the decision whether to offer an
// update. Nothing here touches a window: the launch thread hands its result to a function the
// window posts to its own thread, and the window asks the offer's question.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "platform/desktop.hpp"
#include "update_check/settings.hpp"

namespace dorvane::update_check {

inline constexpr std::string_view VERSION_PATH = "/api/version";
inline constexpr std::string_view DEFAULT_PRODUCT = "zuk-mentor";
inline constexpr std::chrono::milliseconds VERSION_TIMEOUT{4000};

struct JsonReply {
  std::optional<Json> value;
  std::optional<std::string> error;
};

// GET of API_BASE + path, direct (no proxy), redirects followed only to https addresses on the
// server itself (its host and port). The parsed body of a success status; of an error status
// only when it parses ("HTTP %s" otherwise); every other failure as its error text.
JsonReply _http_get_json(const OnlineSettings& settings, std::string_view path,
                         std::chrono::milliseconds timeout);

// The version reply (a JSON object) for DEFAULT_PRODUCT, or nullopt.
std::optional<Json> _check_latest_version(const OnlineSettings& settings);

// "1.1.29" -> {1, 1, 29}; a segment that is not a whole number counts 0; "" -> {0}. Tuples compare
// as std::vector does: element by element, a longer tuple with the same start is greater.
std::vector<long long> _parse_version_tuple(std::string_view v);

// Whether a reply may be used: an object whose download_url is an https address on OWN_HOST or
// one of its subdomains, without user information.
bool _version_is_ours(const Json& info, std::string_view own_host);

struct VersionInfo {
  std::optional<Json> latest_version;  // each the reply's value as it came, or absent
  std::optional<Json> download_url;
  std::optional<Json> min_version;
  bool update_available = false;
};

// The version info from the reply (or none) against the running version. An update is available
// only for a reply that is ours, whose latest version is a text of digits and points greater
// than current_version.
VersionInfo _version_info_from(const std::optional<Json>& public_reply, std::string_view current_version,
                               std::string_view own_host);

// What the launch thread hands to the window thread.
struct LaunchResult {
  VersionInfo version;
};

// The launch thread's work, run on the calling thread: ask, then decide.
LaunchResult run_launch_check(const OnlineSettings& settings, std::string_view current_version);

// Starts the launch thread: detached, never joined, it calls `post` once with its result (post
// hands it to the window thread) unless something fails, in which case it ends without a trace.
void start_launch_thread(OnlineSettings settings, std::string current_version,
                         std::function<void(LaunchResult)> post);

// The question the window asks when the launch result offers an update.
struct UpdateOffer {
  std::string latest;
  std::string url;
  std::string title;  // "发现新版本"
  std::string text;
};

// The offer for a launch result, or nullopt when there is none to make.
std::optional<UpdateOffer> update_offer_for(const LaunchResult& res, std::string_view current_version);

// After a yes: opens the download page in the browser (checked once more to be on the maker's
// site). False when it was not opened.
bool open_download_page(platform::Desktop& desktop, const UpdateOffer& offer, std::string_view own_host);

}  // namespace dorvane::update_check
