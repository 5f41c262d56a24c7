#pragma once
// Small compound files (OLE2) for tests, built byte by byte without the program's reader.
#include <cstdint>
#include <string>
#include <vector>

namespace dorvane::testing {

// The compound-file signature, as text.
extern const std::string kOle2Signature;

// Writes v little-endian at s[at..at+4).
void put32(std::string& s, size_t at, uint32_t v);

// A version-3 compound file (512-byte sectors) whose directory lists `streams` after its root
// entry, four entries to a directory sector, the directory's sectors chained from `first_dir` on.
// The allocation table fills sectors 0.. and, beyond the 109 table sectors the header can list,
// its further sectors are listed in list sectors after it; every other sector is zeros. Entry i
// (the root is 0) lies at byte (first_dir + i / 4 + 1) * 512 + 128 * (i % 4).
std::string compound_file(const std::vector<std::string>& streams, uint32_t first_dir = 1);

}  // namespace dorvane::testing
