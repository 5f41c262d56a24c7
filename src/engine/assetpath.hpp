#pragma once
// Where the asset files (icons, images) are: the source tree and the layouts a delivered program
// may have. Assets are optional; nothing here throws for a missing one.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::assetpath {

namespace fs = std::filesystem;

// The asset files that must be delivered with the program, in delivery-list order.
inline constexpr std::array<std::string_view, 10> REQUIRED_ASSETS = {
    "brand_mark.png", "icon.png",          "icon.ico",           "icon.icns",              "qrcode.png",
    "gz_qrcode.png",  "kf_qrcode.png",     "miniapp_qrcode.png", "advisor_background.png", "seal_advisor.png"};

// What the lookup starts from; the process's own facts by default, a test's own in tests.
struct Origin {
  fs::path package_dir;            // the folder of the module's own sources
  std::vector<std::string> raw;    // argument 0 (when there is one), then the running executable
  std::optional<fs::path> cwd;     // the current folder, when it can be determined
};
Origin process_origin();

// The folder "assets" in the package folder.
std::string _asset_dir();
// The folders beside argument 0 and beside the executable, then the current folder; no repeats
// (equal texts), first occurrence kept.
std::vector<fs::path> _runtime_bases();
std::vector<fs::path> _runtime_bases(const Origin& origin);
// Every candidate path for `name` in probing order, absolute, normalised, no repeats.
std::vector<std::string> candidates(std::string_view name);
std::vector<std::string> candidates(std::string_view name, const Origin& origin);
// The first candidate that is a regular file (a folder of that name does not count).
std::optional<std::string> find_asset(std::string_view name);
std::optional<std::string> find_asset(std::string_view name, const Origin& origin);
// The names of REQUIRED_ASSETS that find_asset does not find, in list order.
std::vector<std::string> missing_assets();
std::vector<std::string> missing_assets(const Origin& origin);

}  // namespace dorvane::assetpath
