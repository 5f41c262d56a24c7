#pragma once
// The headings of a thesis's paragraphs through the profile's view: the level a paragraph's
// heading style gives it, its heading level, and whether a chapter's title stands there. The
// reading makes one before it finds the reference lists, and the lists and the reading both ask
// it, so the chapters a list ends at are the chapters the reading sees.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

// The level a profile's heading map gives a paragraph style (style id -> 1..9): a template may keep
// its chapters in 「heading 6」 and its third level in 「heading 1」. Empty under the general rules.
using StyleLevels = std::map<std::string, int>;

// Answers by paragraph index into `records` (every w:p of one tree in order, or records without a
// tree), each worked out once when first asked; past the records, none. Refers to `records` and
// `fmt`, which must outlive it. Used by one thread at a time.
class ParagraphHeadings {
 public:
  ParagraphHeadings(const std::vector<Paragraph>& records, const DocFormat& fmt, StyleLevels levels);

  // The level paragraph i's heading style gives it: the profile's map, else its outline level.
  std::optional<int> styled(size_t i) const;
  // Its title level in the thesis's outline (read_outline): the level it declares unless it is a
  // structural title (摘要 in Heading 1), else the level its typed number has in this document's
  // nesting of its forms, where the number runs on, the look stands apart and the shape is a title's.
  std::optional<int> level(size_t i) const;
  // The words paragraph i shows, stripped: its list label before its text (labelled_text).
  std::string_view words(size_t i) const;
  // Paragraph i declares a title but is plainly body text (plainly_body), and no contents entry
  // points at it. The one rule by which the check tells it and the fix gives it the body's style.
  bool reads_as_body(size_t i) const;
  // Paragraph i is a heading of the thesis, at this level: it has a level, shows words, stands in
  // no typed contents list (demoted) and does not read as body text.
  std::optional<int> heading(size_t i) const;
  // A chapter's title stands at paragraph i: a heading of level 1 that does not read as body text
  // (a clustered 第X章 line included), a structural title in a level-1 style (「结论」 in Heading 1
  // opens a part of its own), or a title that shows only its number (an empty item of a list in a
  // level-1 style); never in a table or a contents record. A reference list that a chapter ends
  // with ends at such a title.
  bool chapter_title(size_t i) const;

  const StyleLevels& levels() const { return levels_; }
  // Chapters known from outline levels: a heading by words alone then needs a chapter number.
  bool styled_chapters() const { return styled_chapters_; }
  // The clustered 第X章 lines (chapter_cluster).
  const std::set<size_t>& demoted() const { return demoted_; }
  // The bookmarks a contents field points at (contents_bookmarks).
  const std::set<std::string>& contents_bookmarks() const { return bookmarks_; }

 private:
  const std::vector<Paragraph>* records_;
  const DocFormat* fmt_;
  StyleLevels levels_;
  bool styled_chapters_ = false;
  std::set<size_t> demoted_;
  std::set<std::string> bookmarks_;
  std::vector<std::string> labelled_;  // by paragraph index where a record has a label, else empty
  // By paragraph index: -2 not asked yet, -1 none, else the level.
  mutable std::vector<signed char> styled_;
  std::vector<signed char> level_;  // the outline's level (read_outline): -1 none
};

}  // namespace dorvane::docxutils
