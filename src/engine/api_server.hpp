#pragma once
// The loopback web host: serves the folder web/ and the health record on 127.0.0.1 only, and opens
// the page in a browser app window with a throw-away profile (or not, with --no-browser).
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace dorvane::api_server {

namespace fs = std::filesystem;

inline constexpr std::string_view EDITION = "mentor";
inline constexpr std::string_view EDITION_LABEL = "导师版";
// The front end's name for EDITION: the edition in the start address and the rewritten root.
inline constexpr std::string_view FRONT_EDITION = "advisor";
inline constexpr bool SUPPORTS_ANNOTATE = true;
inline constexpr bool SUPPORTS_BATCH = true;

// WEB_DIR: the folder web/ at the root of the source tree, absolute.
fs::path web_dir();

// The version in the file VERSION two levels, else one level above the package folder: white
// space trimmed, leading "v"s removed; "unknown" when neither is a readable UTF-8 file.
std::string read_version();
std::string read_version(const fs::path& package_dir);

// The health record, built anew on every call; health_body() is its one-line wire form.
Json health_payload();
std::string health_body();

// A TCP port on 127.0.0.1 that was free a moment ago. The host itself binds port 0 and reads the
// port back instead (no window in which another program can take it).
int pick_port();

// The fixed browser paths, tried when they are absolute paths of this system and regular files,
// then the browser names looked up on PATH.
extern const std::vector<std::string> BROWSER_PATHS;
extern const std::vector<std::string> BROWSER_NAMES;
std::optional<fs::path> find_browser();
std::optional<fs::path> find_browser(const std::vector<std::string>& paths, const std::vector<std::string>& names);

std::string start_address(int port);
std::vector<std::string> browser_command(const fs::path& browser, const std::string& address,
                                         const fs::path& profile_dir);

// The file a request path (percent-decoded, without the query) names under `root` (canonical),
// or nullopt for anything that is not a regular file inside it: "..", backslash or NUL in the
// path, a folder without index.html, a symbolic link that leads out of `root`.
std::optional<fs::path> static_file(const fs::path& root, std::string_view path);
// The Host header of a request to us: 127.0.0.1 or localhost with the served port.
bool host_allowed(std::string_view host, int port);

// argv[0] is the program name; "--no-browser" anywhere after it keeps the browser closed. Serves
// until SIGINT or SIGTERM (status 0; 1 when no browser was found) or until the browser ends
// (status 0 when its window was closed; 1, with the reason on `err`, when it ended otherwise).
// HTTP through cpp-httplib (engine/api_server_http.hpp): each connection on a thread of its own up
// to 256 at once, 503 beyond; a head that is not complete within 10 s is answered 408, one that
// breaks HTTP/1.1's framing 400, one over 16 KiB 431, one with two Host headers 400, one for
// another host than ours 403, a method other than GET and HEAD 405.
int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::api_server
