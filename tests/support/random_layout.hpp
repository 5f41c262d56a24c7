#pragma once
// Seeded random thesis layouts for the invariant tests: chapters by heading style or by a style
// only the profile's map names, body prose in both scripts (full-width, half-width, English),
// short and unmarked lines, tables, section breaks, block and run content controls, bookmarks,
// simple and complex fields, hyperlinks, inline objects (symbols, no-break hyphens, rubies, tabs,
// note references, math), reference lists (one at the end of every chapter now and then, one after
// a heading of the same name over prose or after a back page, none at all now and then; typed or
// Word-numbered entries, notes that hold an entry's part above and among them, entries typed
// without their number, a title right under an entry broken off inside a part, entries
// broken over paragraphs inside a part or at a part's end, with and without a final stop, entries
// that lack parts, hidden and subscript runs, sentences, captions and stray lines among them, a
// line between the heading and the first entry, a list in a table, entries typed into one
// paragraph with manual breaks, entries without a year; random_layout_refs, random_layout_years)
// and a later heading with prose under it; its chapters and the sentences around their titles
// come from random_layout_structure.hpp, its back pages (another than 致谢 first now and then) and
// text boxes from random_layout_back.hpp.
// The same seed gives the same document.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace dorvane::testing {

struct RandomLayout {
  std::uint64_t seed = 0;
  std::filesystem::path path;  // the .docx written
  bool mapped = false;         // chapters in 「ChapTitle」, a style only the profile's map names
  bool two_lists = false;      // every chapter but the last ends with a list of its own
  std::vector<size_t> lists;   // the heading of every reference list written, in order
  Json profile;                // the school's requirements for it (heading map included)
  // What each paragraph of the main part is, in order, as the generator made it: 'e' an entry's
  // first (or only) paragraph, 'r' the broken-off rest of the entry above, 'u' an entry typed
  // without its number between numbered ones, 'o' anything else.
  std::string roles;
  // The pages after the chapters and lists, in order: 「ack」, 「publications」, 「resume」 or
  // 「appendix」, the title's text and paragraph, and the paragraphs of the page below it.
  struct BackPage {
    std::string kind, title;
    size_t title_at = 0;
    std::vector<size_t> lines;
  };
  std::vector<BackPage> back_pages;
  // The paragraphs inside text boxes, each with its kind (「正文」 or 「图题」).
  struct BoxLine {
    size_t at = 0;
    std::string kind;
  };
  std::vector<BoxLine> text_boxes;
  // The entry each paragraph is a line of, counted over the whole document from 0; -1 for 'o' and 'u'.
  std::vector<int> entry_of;
  // What each paragraph of the main part is to the thesis's structure, in the same order: a letter
  // of random_layout_structure.hpp (kHeading, kMapped, kSentence, kBody, kUnrecorded), with the
  // heading level of each heading (0 for the rest).
  std::string kinds;
  std::vector<int> levels;
  // The number Word shows on each entry it numbers (by the paragraph's numbering or its style's),
  // by paragraph.
  std::map<size_t, int> word_numbers;
  // The entries written without a year of publication (random_layout_years).
  int entries_without_year = 0;
  // What the generator put in, one word each (「typed」, 「table-list」, 「br-entries」 …).
  std::string shapes;
  // Each paragraph's level in a sound copy: the title's level, 0 for body text and entries, -1
  // where the document leaves it to the tool (a cover line, a plain 「摘要」 or 「参考文献」): there
  // only a level the document declares must stay.
  std::vector<int> outline;
  // With title schemes (random_layout_schemes.hpp): every title with the text a reader sees, Word's
  // label included; the forms by level and their declarations; the holes in runs of siblings that
  // the section-gap finding names (「2.3」).
  struct Title {
    size_t at = 0;
    int level = 0;
    std::string shown;
    bool declared = false;  // by a style, its own outline level or Word's numbering; else typed
  };
  std::vector<Title> titles;
  std::string scheme;
  std::vector<std::string> gaps;
  std::vector<size_t> appendix_lines;  // the text of the scheme's appendices: no body text
};

struct LayoutOptions {
  // The chapters' titles drawn from a title scheme: a layout without them is the same document
  // as before the schemes were added.
  bool title_schemes = false;
};

// Writes the layout of `seed` as dir/layout-<seed>.docx.
RandomLayout random_layout(std::uint64_t seed, const std::filesystem::path& dir, const LayoutOptions& options = {});

}  // namespace dorvane::testing
