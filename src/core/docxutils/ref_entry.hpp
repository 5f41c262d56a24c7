#pragma once
// The hanging indent of one reference entry, chosen from the tiers by the digits of its number.
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/xml.hpp"

namespace dorvane::docxutils {

inline constexpr const char* _REF_NUM_RE = R"(^\s*[\[（(]?\s*(\d{1,4})\s*[\]）)]?\s*[\.、,，]?\s*)";

// 1..4 digits of the entry's leading number, nullopt when it has none.
std::optional<int> _ref_number_digits(const std::optional<std::string>& text);
// The reference requirement for one entry: base_spec itself without tiers, else a copy with the
// chosen tier's hanging_chars or hanging_cm. `shown_number` is the number Word shows for an entry
// it numbers, read where the text carries none.
// The hanging indent a requirement asks, as the writer writes it: hanging_cm in twips (it wins),
// else hanging_chars in hundredths of a character (`chars`); nullopt for none or a negative value.
struct HangingReq {
  bool chars = false;
  long long value = 0;
};
std::optional<HangingReq> hanging_requirement(const Json& spec);
// The indent a requirement names, one reading for writer and check: a hanging indent (it wins), a
// first-line indent (indent_chars set, not of type none; in hundredths of a character and in the
// twips of 小四 beside them), no indent (type none, or indent_chars 0), or nothing (a negative
// value is none of these).
struct IndentRequirement {
  enum class Kind { keep, first_line, none, hanging } kind = Kind::keep;
  HangingReq hanging;
  long long first_hundredths = 0, first_twips = 0;
};
IndentRequirement indent_requirement(const Json& spec);
Json _ref_entry_spec_for_text(const std::optional<std::string>& text, const Json& base_spec,
                              std::optional<long long> shown_number = std::nullopt);

// The paragraph's own lines end in manual breaks (a text-wrapping w:br or a w:cr in its runs):
// entries typed into one paragraph.
bool breaks_lines_by_hand(pugi::xml_node p);
// The requirement for such a paragraph: Word stretches a line that ends in a manual break across
// the page under justified alignment, and a hanging indent would set every entry after the first
// like a wrapped line. So it asks no indent (the paragraph keeps its own) and a justified
// alignment becomes a left one.
Json _ref_spec_for_broken_lines(const Json& spec);

}  // namespace dorvane::docxutils
