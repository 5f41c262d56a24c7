#pragma once
// Facts fixed when the program is built: its version and where its own source folder lies.
#include <filesystem>
#include <string_view>

namespace dorvane::buildinfo {

// The one place of the version number; the file VERSION at the root of the source tree and the
// desktop program carry the same text.
inline constexpr std::string_view APP_VERSION = "1.1.50";

// The engine's source folder (src/engine of the tree the program was built from), absolute: the
// place the web host and the asset lookup start from, as a packaged module starts from its own file.
std::filesystem::path package_dir();

}  // namespace dorvane::buildinfo
