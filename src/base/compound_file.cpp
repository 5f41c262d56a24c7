/*
 * Answers whether a compound file's directory lists a stream of a given name, without loading the
 * file. The constructor loads the header and derives the sector size, setting ok_ only once both
 * succeed. has_stream then walks the directory sector by sector, asking fat_entry for each
 * successor. Every read moves the one position of in_, so calls on the same Reader must not
 * overlap.
 */
#include "base/compound_file.hpp"

#include <cctype>
#include <cstring>
#include <vector>

namespace dorvane::compound_file {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxRegular = 0xFFFFFFFA;  // higher numbers mark chain ends and free sectors

unsigned u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t u32(const unsigned char* p) {
  // Widened before shifting: a top byte of 0x80 or more shifted by 24 would not fit a signed int.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// `units` counts 16-bit characters without the terminator. Units above 127 are refused before
// tolower, whose argument must stay in the range of unsigned char.
bool name_is(const unsigned char* e, unsigned units, std::string_view want) {
  if (units != want.size()) return false;
  for (unsigned i = 0; i < units; ++i) {
    const unsigned c = u16(e + 2 * i);
    if (c > 127 || std::tolower(static_cast<int>(c)) != std::tolower(static_cast<unsigned char>(want[i]))) return false;
  }
  return true;
}

}  // namespace

bool starts_with_signature(std::string_view head) noexcept {
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

Reader::Reader(const fs::path& path) : in_(path, std::ios::binary) {
  std::error_code ec;
  size_ = fs::file_size(path, ec);
  if (ec || !in_ || !read_at(0, header_, sizeof header_)) return;
  const unsigned shift = u16(header_ + 0x1E);
  // 9 gives 512-byte sectors and 12 gives 4096. Any early return leaves ok_ false, which makes
  // has_stream answer false.
  if (shift != 9 && shift != 12) return;
  sector_ = 1u << shift;
  ok_ = true;
}

bool Reader::has_stream(std::initializer_list<std::string_view> names) {
  if (!ok_) return false;
  // At least the number of sectors in the file, so a chain without repeats is never cut short
  // while a loop still ends.
  const uint64_t sectors = size_ / sector_ + 1;
  std::vector<unsigned char> buf(sector_);
  uint32_t s = u32(header_ + 0x30);
  for (uint64_t step = 0; step < sectors && s < kMaxRegular; ++step) {
    if (!read_sector(s, buf.data())) return false;
    for (uint32_t off = 0; off + 128 <= sector_; off += 128) {
      const unsigned char* e = buf.data() + off;
      if (e[66] != 2) continue;  // not a stream
      const unsigned len = u16(e + 64);
      // The length is in bytes and includes the terminator: "WordDocument" is stored as 26, and 26
      // / 2 - 1 gives its 12 characters. The limit of 64 keeps the comparison inside the name
      // field, which ends where the length begins.
      if (len < 4 || len > 64 || len % 2) continue;
      for (std::string_view want : names) {
        if (name_is(e, len / 2 - 1, want)) return true;
      }
    }
    const std::optional<uint32_t> next = fat_entry(s);
    if (!next) return false;
    s = *next;
  }
  return false;
}

bool Reader::read_at(uint64_t off, void* into, size_t n) {
  // Subtracting instead of adding off + n avoids overflow, and the first test keeps the
  // subtraction from wrapping.
  if (off > size_ || n > size_ - off) return false;
  // A failed earlier read leaves error bits set, and with them the seek and the read would do
  // nothing.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(off));
  in_.read(static_cast<char*>(into), static_cast<std::streamsize>(n));
  return static_cast<size_t>(in_.gcount()) == n;
}

bool Reader::read_sector(uint32_t s, unsigned char* into) {
  // The header takes the place of one sector, so sector 0 starts at sector_. The product is formed
  // in 64 bits because it can pass 4 GiB.
  return s < kMaxRegular && read_at((uint64_t(s) + 1) * sector_, into, sector_);
}

// The allocation-table entry of sector s: the table's sectors are listed in the header, then in
// the chain of further list sectors, each of which ends with the number of the next.
std::optional<uint32_t> Reader::fat_entry(uint32_t s) {
  const uint32_t per = sector_ / 4;
  // With 512-byte sectors a table sector holds 128 entries, so sector 300 is entry 44 of table
  // sector 2.
  uint64_t index = s / per;
  uint32_t table;
  // The header has room for 109 numbers: 0x4C + 4 * 109 is exactly 512.
  if (index < 109) {
    table = u32(header_ + 0x4C + 4 * index);
  } else {
    index -= 109;
    uint32_t list = u32(header_ + 0x44);
    const uint32_t lists = u32(header_ + 0x48);
    std::vector<unsigned char> buf(sector_);
    for (uint32_t hop = 0;; ++hop) {
      if (hop >= lists || !read_sector(list, buf.data())) return std::nullopt;
      // The last slot links to the next list, leaving 127 usable ones in 512 bytes. Table index
      // 250 becomes 141 after the header, then slot 14 of the second list.
      if (index < per - 1) break;
      index -= per - 1;
      list = u32(buf.data() + sector_ - 4);
    }
    table = u32(buf.data() + 4 * index);
  }
  unsigned char entry[4];
  if (table >= kMaxRegular || !read_at((uint64_t(table) + 1) * sector_ + 4 * (s % per), entry, 4)) {
    return std::nullopt;
  }
  return u32(entry);
}

}  // namespace dorvane::compound_file
