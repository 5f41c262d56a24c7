/*
 * Turns an asset name into a path on disk by building an ordered list of places and probing each
 * in turn. The process's facts are gathered once into an Origin; folders are derived from it, then
 * candidate paths, and the file system is asked about an asset only at the final probe. The
 * overloads without an Origin fill one in from the running process. Failed system queries shorten
 * the list instead of throwing.
 */
#include "engine/assetpath.hpp"


#include <algorithm>
#include <fstream>
#include <system_error>

#include "engine/buildinfo.hpp"

namespace dorvane::assetpath {

namespace {

// Absolute and with "." and ".." resolved; nullopt when the system cannot make it absolute.
std::optional<fs::path> absolute_normal(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  // Works on the text alone, so the path need not exist and symlinks are not followed:
  // "tree/pkg/../assets" becomes "tree/assets" even if pkg is a link.
  return a.lexically_normal();
}

std::string argv0() {
  // /proc/self/cmdline holds the arguments as the process received them, NUL-separated.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

std::string executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace

Origin process_origin() {
  Origin o;
  o.package_dir = buildinfo::package_dir();
  if (std::string a0 = argv0(); !a0.empty()) o.raw.push_back(a0);
  // May push an empty string when the link cannot be read; _runtime_bases skips empty entries.
  o.raw.push_back(executable_path());
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) o.cwd = cwd;
  return o;
}

std::string _asset_dir() { return (buildinfo::package_dir() / "assets").string(); }

std::vector<fs::path> _runtime_bases() { return _runtime_bases(process_origin()); }

std::vector<fs::path> _runtime_bases(const Origin& origin) {
  std::vector<fs::path> bases;
  for (const std::string& entry : origin.raw) {
    if (entry.empty()) continue;
    // A bare "tool" becomes "<current folder>/tool", so its base is the current folder.
    if (auto a = absolute_normal(entry)) bases.push_back(a->parent_path());
  }
  // Added without normalising, so "/w/." and "/w" both stay as bases; candidates() merges the
  // resulting paths once they are normalised.
  if (origin.cwd) bases.push_back(*origin.cwd);
  std::vector<fs::path> unique;
  for (const fs::path& b : bases) {
    if (b.empty()) continue;
    if (std::find(unique.begin(), unique.end(), b) == unique.end()) unique.push_back(b);
  }
  return unique;
}

std::vector<std::string> candidates(std::string_view name) { return candidates(name, process_origin()); }

std::vector<std::string> candidates(std::string_view name, const Origin& origin) {
  // An absolute name replaces whatever stands left of it in operator/, so the candidates then
  // collapse into that single path.
  const fs::path n{std::string(name)};
  const fs::path& p = origin.package_dir;
  std::vector<fs::path> raw = {p / "assets" / n, p / ".." / "assets" / n};
  for (const fs::path& b : _runtime_bases(origin)) {
    raw.push_back(b / "assets" / n);
    raw.push_back(b / "zuk_app" / "assets" / n);
    raw.push_back(b / n);
  }
  std::vector<std::string> out;
  for (const fs::path& c : raw) {
    auto a = absolute_normal(c);
    if (!a) continue;
    std::string text = a->string();
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

std::optional<std::string> find_asset(std::string_view name) { return find_asset(name, process_origin()); }

std::optional<std::string> find_asset(std::string_view name, const Origin& origin) {
  for (std::string& c : candidates(name, origin)) {
    std::error_code ec;
    // With the error_code overload, a path that is missing or cannot be examined yields false and
    // the loop moves on.
    if (fs::is_regular_file(c, ec)) return std::move(c);
  }
  return std::nullopt;
}

// One Origin serves the whole list, so every name is looked up from the same starting folders.
std::vector<std::string> missing_assets() { return missing_assets(process_origin()); }

std::vector<std::string> missing_assets(const Origin& origin) {
  std::vector<std::string> out;
  for (std::string_view name : REQUIRED_ASSETS) {
    if (!find_asset(name, origin)) out.emplace_back(name);
  }
  return out;
}

}  // namespace dorvane::assetpath
