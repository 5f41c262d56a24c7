#pragma once
// What a reader sees of a paragraph, dimension by dimension, each value effective (docDefaults →
// style chain → paragraph → run): the values a change record compares before and after.
#include <optional>
#include <string>
#include <vector>

namespace dorvane::headings_fix {

struct ParaLook {
  std::string style;                            // the style's name as Word shows it (「标题 2」)
  // Over the text runs whose text each slot renders (Chinese text, letters and digits), each value
  // once, in order.
  std::vector<std::string> zh_fonts, en_fonts;
  std::vector<std::string> shown_zh_fonts;      // the same over the runs whose Chinese text shows it
  std::vector<long long> sizes;                 // half-points
  std::vector<bool> bolds;
  std::string jc;                               // canonical w:jc
  std::string line_rule;
  long long line = 240;
  std::optional<long long> before_lines, after_lines;  // hundredths of a line, where set
  long long before = 0, after = 0;                      // twips
  long long first = 0;                          // first-line indent in twips, hanging negative
  long long left = 0, right = 0;                // twips
  long long char_twips = 0;                     // the first text run's size, for indents in characters
  bool page_break = false;
  bool snap = true;                             // laid on the document grid
  std::optional<int> outline;
};

// One dimension a record names: its key, its label and the value before and after in words.
struct LookEntry {
  std::string key;  // "style", "zh_font", "en_font", "size", "bold", "jc", "first", "left", "right", "before",
                    // "after", "line", "page_break", "outline", "grid"
  std::string before, after;
};

}  // namespace dorvane::headings_fix
