#pragma once
// The open archive behind a zip::Reader, for the writer that copies from it.
// Internal to the container code (src/base/zip_*.cpp).
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/zip_records.hpp"

namespace dorvane::zip {

struct Archive {
  std::vector<detail::Record> records;  // central-directory order
  std::string comment;          // raw
  uint64_t cd_offset = 0;       // where the directory starts, as recorded
  std::unordered_map<std::string, size_t> index;  // shown name -> first record with it
  std::vector<uint64_t> data_at;                  // where each member's data begin
  std::unordered_map<std::string, std::string> aliases;  // name -> member it stands for
  int fd = -1;

  ~Archive() {
    if (fd >= 0) ::close(fd);
  }
};

namespace detail {

// Inflates member i to its end without keeping it, so that its data and CRC are checked; a member
// that is copied as compressed bytes would otherwise reach the output unchecked. Returns its size;
// throws dorvane::Error naming `path` when it is over `limit` or damaged.
uint64_t verify_member(const Archive& a, size_t i, const std::filesystem::path& path, uint64_t limit);

// In MiB, rounded up: the caps are what a user can act on.
std::string mib(uint64_t n);
// XML parts and relationships: what the tools parse whole, and what the total cap sums.
bool is_parsed_part(std::string_view name);

}  // namespace detail
}  // namespace dorvane::zip
