#pragma once
// The text half of the reference reformatter: find the numbered entries of a thesis's reference
// list in its paragraph records, parse each into author, title, type code, source and year, and
// render it after the GB/T 7714 pattern. Numbers are kept as written, nothing missing is made up,
// and every doubt goes into `warn` (a Word comment later), never into the entry text. Pure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/docxutils/package.hpp"

namespace dorvane::ref_reformat {

struct RefEntry {
  long long num = 0;  // the bracketed number, read by decimal value ([01] and [１] are 1)
  std::string raw;    // text after the brackets, trimmed, continuation text appended (after a
                      // space unless the line broke inside CJK text or after a hyphen)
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
  std::string new_;  // "[n] " and the rendered entry
  double conf = 0.5;
  std::optional<std::string> warn;
};

inline const std::string WARN_NO_YEAR = "此条缺出版年份，请人工核对补全（引擎不编造年份）";
inline const std::string WARN_UNSURE = "此条格式解析不确定，已做基本标点/空格归一，请人工核对";

// The reference section starts at docxutils::find_ref_start, where checker and fixer see it start;
// contents records (in_toc) inside it are passed over. With the styles map a paragraph in a
// heading style also ends the list.
std::vector<LocatedRef> locate_refs(const std::vector<docxutils::Paragraph>& paras,
                                    const docxutils::StylesMap* styles_map = nullptr);
std::vector<RefEntry> extract_refs(const std::vector<docxutils::Paragraph>& paras,
                                   const docxutils::StylesMap* styles_map = nullptr);

// A short unpunctuated line inside the list (a group label such as "英文文献", or the title of a
// page that follows the list): it is not continuation text of the entry before it.
bool _looks_like_label(std::string_view trimmed_text);

std::string _clean(std::string_view text);
std::string _clean_author(std::string_view author);
// Fields and the confidence, rounded to two places.
std::pair<ParseFields, double> parse_ref(std::string_view raw);
std::string _fallback_normalize(std::string_view raw);
std::vector<ReformatResult> reformat(const std::vector<RefEntry>& refs);

}  // namespace dorvane::ref_reformat
