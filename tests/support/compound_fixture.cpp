/*
 * Builds an OLE2 compound file in memory as one string. The sizes are worked out first, then a
 * zero-filled buffer receives the header, the allocation table, its list sectors, the directory
 * chain and last the entries. Table cells and most number fields go through put32, which needs its
 * target to have its full length already.
 */
#include "support/compound_fixture.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace dorvane::testing {

const std::string kOle2Signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// Overwrites bytes in place and does not grow s, so at + 4 must not exceed its size: 0x1234
// becomes 34 12 00 00.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string compound_file(const std::vector<std::string>& streams, uint32_t first_dir) {
  constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
  // The 1 counts the root entry and the 3 rounds up: 5 streams give 9 / 4 = 2 sectors.
  const uint32_t dir_sectors = static_cast<uint32_t>(streams.size() + 1 + 3) / 4;
  const uint32_t last = first_dir + dir_sectors - 1;
  // A table sector maps 128 sectors, so last = 127 needs one and last = 128 needs two.
  const uint32_t fats = last / 128 + 1;
  const uint32_t lists = fats > 109 ? (fats - 109 + 126) / 127 : 0;
  EXPECT_LE(fats + lists, first_dir) << "the directory must lie after the table";
  std::string file((last + 2) * 512, '\0');
  std::string h = kOle2Signature + std::string(16, '\0') + std::string("\x3E\x00\x03\x00\xFE\xFF\x09\x00\x06\x00", 10);
  h.resize(512, '\0');
  put32(h, 0x2C, fats);
  put32(h, 0x30, first_dir);
  put32(h, 0x38, 4096);
  put32(h, 0x3C, kEnd);
  put32(h, 0x44, lists ? fats : kEnd);
  put32(h, 0x48, lists);
  for (uint32_t i = 0; i < 109; ++i) put32(h, 0x4C + 4 * i, i < fats ? i : kFree);
  file.replace(0, 512, h);
  auto sector = [](uint32_t s) { return (size_t(s) + 1) * 512; };
  auto fat = [&](uint32_t s, uint32_t v) { put32(file, sector(s / 128) + 4 * (s % 128), v); };
  // Marking all free comes first, because the following loops overwrite the cells in use.
  for (uint32_t s = 0; s < fats * 128; ++s) fat(s, kFree);
  for (uint32_t s = 0; s < fats; ++s) fat(s, kFatSect);
  for (uint32_t l = 0; l < lists; ++l) {
    fat(fats + l, kDifSect);
    for (uint32_t i = 0; i < 127; ++i) {
      const uint32_t table = 109 + l * 127 + i;
      put32(file, sector(fats + l) + 4 * i, table < fats ? table : kFree);
    }
    put32(file, sector(fats + l) + 508, l + 1 < lists ? fats + l + 1 : kEnd);
  }
  for (uint32_t s = first_dir; s <= last; ++s) fat(s, s == last ? kEnd : s + 1);
  std::vector<std::pair<std::string, int>> entries{{"Root Entry", 5}};
  for (const std::string& n : streams) entries.emplace_back(n, 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = sector(first_dir + static_cast<uint32_t>(i / 4)) + 128 * (i % 4);
    const std::string& name = entries[i].first;
    for (size_t c = 0; c < name.size(); ++c) file[at + 2 * c] = name[c];
    // Byte length in UTF-16 with the terminator: "Root Entry" gives 2 * 10 + 2 = 22.
    file[at + 64] = static_cast<char>(2 * name.size() + 2);
    file[at + 66] = static_cast<char>(entries[i].second);
    put32(file, at + 116, kEnd);
  }
  return file;
}

}  // namespace dorvane::testing
