/*
 * Turns the compile-time macro DORVANE_ENGINE_DIR into a filesystem path on request.
 */
#include "engine/buildinfo.hpp"

namespace dorvane::buildinfo {

std::filesystem::path package_dir() { return std::filesystem::path(DORVANE_ENGINE_DIR); }

}  // namespace dorvane::buildinfo
