#pragma once
// The generic checks of a thesis, the ones that need no school template. Each reads the paragraph
// records and/or pieces of the stats record and returns its issues; an empty list means nothing to
// report. None opens or changes the document or keeps state.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/regex.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/sections.hpp"
#include "core/docxutils/regions.hpp"
#include "core/format_checker/stats.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/nodes.hpp"

namespace dorvane::format_checker {

// A finding of the checker: severity ("高", "中", "低", "info") and message; `manual` marks a
// finding the fixer leaves alone whatever its words. `paras` are the paragraphs it is about, where
// it is about paragraphs (never shown; they let a caller tell which paragraphs the check named).
struct Issue {
  std::string sev, msg;
  bool manual = false;
  std::vector<pugi::xml_node> paras = {};
  bool operator==(const Issue& o) const { return sev == o.sev && msg == o.msg && manual == o.manual; }
};
// Readable test failures.
inline void PrintTo(const Issue& i, std::ostream* os) { *os << "{" << i.sev << ", " << i.msg << "}"; }

// A CJK character for the punctuation check: U+3400..U+9FFF.
inline const re::Regex CJK{R"([\x{3400}-\x{9fff}])"};
inline bool is_cjk_char(char32_t c) { return c >= 0x3400 && c <= 0x9fff; }
// The half-width marks that should be full-width next to Chinese text.
inline constexpr std::u32string_view HALF_PUNCT = U",.;:!?()";

// Sibling groups of dotted numbers: judged from this many distinct numbers, not judged when they
// span more than GAP_MAX_SPAN, not reported with more than GAP_MAX_MISSING holes.
inline constexpr int GAP_MIN_SIBLINGS = 3;
inline constexpr int GAP_MAX_SPAN = 30;
inline constexpr int GAP_MAX_MISSING = 2;

// Decimal forms joined by "、".
std::string _fmt_nums(const std::vector<long long>& nums);

// Missing chapters (第N章) and holes in dotted section numbers, among the reading's headings
// (Reading::heading) at their levels: a chapter is a heading of level 1 whose words (Word's label
// included) carry its number, a section's number is written as deep as its level.
std::vector<Issue> check_headings(const docxutils::Reading& rd);
// Text-level headings that do not wear the built-in Heading styles.
std::vector<Issue> check_heading_styles(const Stats& stats);

// Tables with side borders or inner vertical lines ("nil" draws nothing).
std::vector<Issue> check_three_line(const std::vector<docxutils::TableBorders>& tables);
std::vector<Issue> check_fonts(const Counter& font_c);
// A size text that is not a whole number is listed as it stands.
std::vector<Issue> check_sizes(const Counter& sz_c);
std::vector<Issue> check_indent(long long body_total, long long body_no_indent);

std::vector<Issue> check_margins(const docxutils::PageMargins& margins);
// The same for each section that holds body pages, each in its own terms (a landscape section's
// top and bottom as its page setup shows them); where there are several, each finding names its
// section.
std::vector<Issue> check_margins(std::span<const docxutils::BodySection> sections);
// Half-width marks beside Chinese text outside the contents and the reference list. What the fix's
// normaliser would change in the `fixable` paragraphs (those the fix normalises) is one finding,
// every other such mark a manual one. With `fmt`, code, signature and equation-number lines are
// not judged. Nothing from the body's end on is judged, nor any line of a reference list.
std::vector<Issue> check_punct(const docxutils::Reading& reading, const docxutils::NodeSet* fixable = nullptr);
// The entries of the reading's lists, as the template checks, the fix and the rewrite take them.
std::vector<Issue> check_references(const docxutils::Reading& reading);
// The tables that want a caption (docxutils::tables_wanting_caption) against the table captions of
// the body region.
std::vector<Issue> check_captions(const docxutils::Reading& reading);

// The numbers from the smallest to the largest of `nums` that do not occur, ascending, at most
// `limit` of them; `total` (when given) receives how many there are in all. Works from the sorted
// distinct numbers, so a stray [2019] among [1]..[30] costs nothing.
std::vector<long long> missing_between(std::vector<long long> nums, size_t limit,
                                       unsigned long long* total = nullptr);

}  // namespace dorvane::format_checker
