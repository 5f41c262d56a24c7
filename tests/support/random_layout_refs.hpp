#pragma once
// The pieces of a generated reference list that cross the join's boundary: entries with and
// without a final stop, broken inside a part or at a part's end (the rest opening with a DOI, an
// address, an access date, a year or the rest of a title), an empty paragraph inside an entry,
// hidden and sub- or superscript runs, entries that lack parts, and the lines that never join an
// entry (sentences in both scripts with and without years, captions, 续表 lines, body-look lines).
#include <random>
#include <string>
#include <vector>

namespace dorvane::testing::layout_refs {

// One entry's paragraphs: their XML, and each one's role ('e' its first line, 'r' its rest, 'o'
// an empty paragraph inside it).
struct EntryPiece {
  std::vector<std::string> xml;
  std::string roles;
  std::vector<std::string> shapes;
  bool broken_inside = false;  // its last line breaks off inside a part: any plain line would join
  bool yearless = false;       // the entry, as written, holds no year of publication
};

// Entry k's paragraphs, typed as 「[n] 」 + text when `number` is not empty, else Word-numbered by
// `numpr` or by `style`, the entries' paragraph style (empty for the default); a rest carries
// `unnumbered` (the numbering switched off under a list numbered by its style).
EntryPiece entry_piece(std::mt19937_64& rng, int k, const std::string& number, const std::string& style,
                       const std::string& numpr, const std::string& unnumbered = "");

// A line that never joins the entry above it, in the entries' own look unless it is the body's;
// `complete_above` allows plain lines that join only an entry lacking their parts.
struct StrayLine {
  std::string xml, shape;
};
StrayLine stray_line(std::mt19937_64& rng, const std::string& style, bool complete_above,
                     const std::string& unnumbered = "");

// A note among the entries or above the first (「注：」, 「说明：」) that holds a part of an entry (a
// year, an address): a line of the list, never an entry nor an entry's rest.
std::string note_line(std::mt19937_64& rng, const std::string& style, const std::string& unnumbered = "");
// Entry k typed without its number, whole and with its type mark: an entry of the list by its parts
// that joins no entry above it.
std::string unnumbered_entry(int k, const std::string& style, const std::string& unnumbered = "");

// Text a reader never sees, put into entries: no copy shows it.
inline const std::string kHiddenNote = "（内部备注：待核对）";

}  // namespace dorvane::testing::layout_refs
