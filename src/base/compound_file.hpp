#pragma once
// Compound files (OLE2, the container of legacy .doc, .wps and .xls): the signature and a look at
// the directory. Only the directory is read, through the allocation table; every sector number is
// checked against the file's size and every chain is bounded, since the file may be anything.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace dorvane::compound_file {

// The eight bytes at offset 0 of every compound file.
inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Whether `head` (the first bytes of a file) begins with the signature.
bool starts_with_signature(std::string_view head) noexcept;

class Reader {
 public:
  // Opens the file and reads its header; a file that cannot be read, or whose header gives a
  // sector size other than 512 or 4096 bytes, lists no stream. Never throws but memory exhaustion.
  explicit Reader(const std::filesystem::path& path);

  // Whether the directory lists a stream (not a storage) whose name is one of `names`, ASCII
  // letter case ignored. A damaged or looping directory chain answers false once its readable
  // part is searched.
  bool has_stream(std::initializer_list<std::string_view> names);

 private:
  bool read_at(uint64_t off, void* into, size_t n);
  bool read_sector(uint32_t s, unsigned char* into);
  std::optional<uint32_t> fat_entry(uint32_t s);

  std::ifstream in_;
  uint64_t size_ = 0;
  unsigned char header_[512] = {};
  uint32_t sector_ = 512;
  bool ok_ = false;
};

}  // namespace dorvane::compound_file
