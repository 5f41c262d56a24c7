#pragma once
// Seeded random thesis layouts for the invariant tests: chapters by heading style or by a style
// only the profile's map names, body prose in both scripts (full-width, half-width, English),
// short and unmarked lines, tables, section breaks, block and run content controls, bookmarks,
// simple and complex fields, hyperlinks, inline objects (symbols, no-break hyphens, rubies, tabs,
// note references, math), one or two reference lists (typed or Word-numbered entries, entries
// broken over paragraphs, sentences and stray lines among them, a list in a table, entries typed
// into one paragraph with manual breaks, entries without a year) and a later heading with prose
// under it.
// The same seed gives the same document.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/json.hpp"

namespace dorvane::testing {

struct RandomLayout {
  std::uint64_t seed = 0;
  std::filesystem::path path;  // the .docx written
  bool mapped = false;         // chapters in 「ChapTitle」, a style only the profile's map names
  bool two_lists = false;      // the first chapter ends with a list of its own
  Json profile;                // the school's requirements for it (heading map included)
  // What each paragraph of the main part is, in order, as the generator made it: 'e' an entry's
  // first (or only) paragraph, 'r' the broken-off rest of the entry above, 'o' anything else.
  std::string roles;
  // The entries written without a year of publication (random_layout_years).
  int entries_without_year = 0;
  // What the generator put in, one word each (「typed」, 「table-list」, 「br-entries」 …).
  std::string shapes;
};

// Writes the layout of `seed` as dir/layout-<seed>.docx.
RandomLayout random_layout(std::uint64_t seed, const std::filesystem::path& dir);

}  // namespace dorvane::testing
