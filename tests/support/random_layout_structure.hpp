#pragma once
// The structure part of the seeded random layouts: chapter titles typed or numbered by Word
// (「第%1章」, 「%1」), in Chinese and English (short, wider than thirty Chinese characters, upper
// case), sections at levels 2 and 3, and body sentences that open with a chapter's number, 本章 or
// Chapter next to the titles and at the chapters' ends. Each paragraph comes with what the record
// says of it. Draws from a generator of its own, so the rest of a layout's seed is unchanged.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dorvane::testing {

// What the record says of a paragraph of a layout (RandomLayout::kinds).
inline constexpr char kHeading = 'h';     // a heading at its recorded level, under any view
inline constexpr char kMapped = 'm';      // a heading only the profile's map makes one
inline constexpr char kSentence = 's';    // a body sentence that reads like a title's start
inline constexpr char kBody = 'b';        // body text
inline constexpr char kUnrecorded = '.';  // anything else (front and back matter, lists, tables)

struct StructureLine {
  std::string xml;
  char kind = kUnrecorded;
  int level = 0;
};

class LayoutStructure {
 public:
  LayoutStructure(std::uint64_t seed, bool mapped, int chapters);

  // The styles and numbering definitions the structure's paragraphs use.
  static std::string styles();
  static std::string numbering();

  // The title of chapter c (1-based) in `style` (the layout's chapter style), or now and then in
  // the body's style, bold, where its words alone make it a title.
  StructureLine chapter_title(int c, const std::string& style);
  // Body sentences right under chapter c's title, and those that close it.
  std::vector<StructureLine> after_title(int c);
  std::vector<StructureLine> chapter_end(int c);
  // A heading of level 2 (and now and then one of level 3 under it) numbered c.k.
  std::vector<StructureLine> section(int c, int k);

  const std::vector<std::string>& shapes() const { return shapes_; }

 private:
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  void shape(const std::string& s);

  std::mt19937_64 rng_;
  bool mapped_;
  int chapters_;
  int word_numbered_ = 0;  // chapters 1..word_numbered_ take their number from Word
  bool plain_numbers_ = false;  // Word draws 「1」, not 「第1章」
  bool by_words_ = false;       // titles typed in the body's style, known by their words alone
  std::vector<std::string> shapes_;
};

}  // namespace dorvane::testing
