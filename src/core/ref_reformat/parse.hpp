#pragma once
// The text half of the reference reformatter: find the numbered entries of a thesis's reference
// list in its paragraph records, parse each into author, title, type code, source and year, and
// render it after the GB/T 7714 pattern. Typed numbers are kept as written and Word's numbering is
// left to Word, nothing missing is made up, and every doubt goes into `warn` (a Word comment later),
// never into the entry text. Pure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/docxutils/nodes.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"

namespace dorvane::ref_reformat {

struct RefEntry {
  long long num = 0;  // the bracketed number, read by decimal value ([01] and [１] are 1); for an
                      // entry that Word numbers, its place in the list (1, 2, ...)
  std::string raw;    // text after the brackets, trimmed, continuation text appended (after a
                      // space unless the line broke inside CJK text or after a hyphen)
  bool auto_numbered = false;  // Word numbers the paragraph: its text has no typed number
  bool wrapped = false;        // continuation lines were appended
  std::string shown;           // the number Word shows an entry it numbers (「[6]」), empty when unknown
  std::vector<std::string> joined;  // the text of each paragraph appended to raw, in order, as a reader sees it
  // raw as a reader sees it, where that differs (a hidden run shows nothing): what a quote shows.
  std::optional<std::string> seen;
  // Some of its text is not in plain runs of its own paragraphs (a tracked change, a hyperlink, a
  // field, a content control, an inline object such as a symbol, a ruby or a note reference), or
  // its paragraph holds several entries: rewriting it would lose or misplace that markup.
  bool marked_up = false;
  std::string kept_because;  // the hint that says why (_kept_reason, _warn_several)
  // The list ends after this entry: the paragraph that follows reads as no part of it (its text).
  std::optional<std::string> list_end;
  // The entry lacks parts by the reading (docxutils::entry_parts) and the line right after it was
  // left where it stood (its text): whether it belongs to the entry is for the reader to say.
  std::optional<std::string> left_apart;
  bool operator==(const RefEntry&) const = default;
};

// Where an entry stands among the records it was read from.
struct LocatedRef {
  RefEntry entry;
  size_t para = 0;                    // the numbered record
  std::vector<size_t> continuation;   // records whose text was appended to raw
};

struct ParseFields {
  std::string author, title, type, source, year, joiner;
  bool operator==(const ParseFields&) const = default;
};

struct ReformatResult {
  long long num = 0;
  std::string old;   // the entry's raw text
  std::string new_;  // "[n] " and the rendered entry; the rendered entry alone when Word numbers it
  double conf = 0.5;
  std::optional<std::string> warn;
  std::vector<std::string> missing;  // the parts not recognised (PART_* names), in that order
  bool auto_numbered = false;
  std::string shown;  // RefEntry::shown
  bool rewrites = false;  // the entry's text in the document changes (a rendering that differs, or
                          // wrapped lines joined into one paragraph)
  std::vector<std::string> joined;      // RefEntry::joined
  bool marked_up = false;               // RefEntry::marked_up: never rewritten
  std::optional<std::string> list_end;  // RefEntry::list_end
};

// The parts of an entry; an entry is sure (no hint) only when all five were recognised.
inline const std::string PART_AUTHOR = "作者", PART_TITLE = "题名", PART_TYPE = "文献类型标识",
                         PART_SOURCE = "出处", PART_YEAR = "出版年份";
// What an online entry ([J/OL], [EB/OL]) needs besides: the day it was read and where.
inline const std::string PART_CITED = "引用日期", PART_PATH = "获取和访问路径";

inline const std::string WARN_NO_YEAR = "此条缺出版年份，请人工核对补全（引擎不编造年份）";
inline const std::string WARN_UNSURE = "此条格式解析不确定，已做基本标点/空格归一，请人工核对";
inline const std::string WARN_MARKED_UP = "该条含修订，未改写；请先接受或拒绝修订后再规范";
inline const std::string WARN_FIELD = "该条含域，未改写；域的文字由域生成，请在其来源（如文献管理软件）中规范，或将域转为文字后再规范";
inline const std::string WARN_HYPERLINK = "该条含超链接，改写会使链接丢失，故未改写；请人工核对标点与空格";
inline const std::string WARN_HIDDEN = "该条含隐藏文字，改写会把隐藏的文字显示在正文中，故未改写；请人工核对标点与空格";
inline const std::string WARN_SCRIPT = "该条含上标或下标文字，改写会使其变为普通文字而改变含义，故未改写；请人工核对标点与空格";
inline const std::string WARN_CONTROL = "该条含内容控件，改写会使控件失效，故未改写；请人工核对标点与空格";
// The hint of an entry holding inline objects (their names joined): 「符号字体字符」, 「注音（拼音指南）」 …
std::string _warn_inline(std::string_view what);
// The hint of a paragraph that holds n entries parted by manual line breaks.
std::string _warn_several(size_t n);
// The hint of an entry whose parts were not all recognised: WARN_NO_YEAR when only the year is
// missing from a parsed entry; else the parts named, and whether the text was normalised.
std::string _warn_for(const std::vector<std::string>& missing, bool parsed, bool rewrites);

// The entries of the reference list as docxutils::reference_list reads it, where checker and fixer
// see them: its group labels and the template's notes are none. A typed number or a paragraph
// Word numbers (docxutils::shows_list_number) opens an entry; a paragraph continues the entry the
// reading joined it to (ReferenceList::rests), and no other.
std::vector<LocatedRef> locate_refs(const docxutils::Reading& reading);
std::vector<RefEntry> extract_refs(const docxutils::Reading& reading);

// Why the paragraph's text cannot be rewritten in place, as the hint that says so: a tracked
// change (in its text or on its mark), a field, a hyperlink, a content control, hidden text or a
// sub- or superscript run (its one run would show the one and flatten the other), or inline objects
// a rewrite of its w:t text would drop or move (symbols, hyphens, tabs past the typed number,
// manual breaks, rubies, note references, math, pictures). None for plain runs of its own.
std::optional<std::string> _kept_reason(pugi::xml_node p);

// URLs, DOIs and e-mail addresses pass every normalisation byte for byte.
std::string _clean(std::string_view text);
std::string _clean_author(std::string_view author);
// Fields and the confidence, rounded to two places.
std::pair<ParseFields, double> parse_ref(std::string_view raw);
std::string _fallback_normalize(std::string_view raw);
std::vector<ReformatResult> reformat(const std::vector<RefEntry>& refs);

}  // namespace dorvane::ref_reformat
