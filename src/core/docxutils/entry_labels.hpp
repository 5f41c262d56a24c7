#pragma once
// The label a reader sees before each entry of the reference lists: the number typed at the
// entry's start (「[3]」), or the label Word's numbering shows (lvlText 「[%1]」), rendered from the
// numbering part. Check, fix and rewrite judge a list Word numbers as they judge a typed one.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"

namespace dorvane::docxutils {

struct EntryLabel {
  size_t para = 0;                  // the entry's first line
  std::string label;                // as shown: 「[3]」; empty where Word's label cannot be rendered
  std::optional<long long> number;  // the number the label shows
  bool word_numbered = false;       // Word shows the label; the text holds none
  std::string text;                 // the entry's text after a typed label, its rests' after a blank
};

// The entries of each of the reading's lists (parallel to regions().ref_lists), each at a line
// that opens an entry as the lists read it (a typed number, an item of a Word list), with the
// lines the reading joined to it as its rests (Reading::rest_of).
std::vector<std::vector<EntryLabel>> entry_labels(const Reading& rd);

}  // namespace dorvane::docxutils
