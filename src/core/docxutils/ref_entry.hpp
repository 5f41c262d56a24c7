#pragma once
// One reference entry: its hanging indent, chosen from the tiers by the digits of its number, and
// the reading of its text that check and rewrite share (its type mark, its year of publication).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/regex.hpp"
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

// URLs, DOIs, arXiv ids and e-mail addresses stand in `text` as one private-use character each
// (their spans in order), so no rule spaces, cuts or dates them; a mark that ends the entry is not
// theirs. A text that holds such characters itself is not masked.
struct MaskedText {
  std::string text;
  std::vector<std::string> spans;
};
MaskedText mask_addresses(std::string_view s);
std::string unmask(std::string_view s, const std::vector<std::string>& spans);

// The document type mark: 「[J]」, 「[M]」, 「[EB/OL]」 … (group 1, the code with its carriers), the
// blanks after it and a contribution's 「//」 (group 2).
const re::Regex& type_mark_re();
// The entry's year of publication: the first year after its type mark, or anywhere in a text
// without one; a year before the mark (in the title) or inside an address is none.
std::optional<std::string> publication_year(std::string_view entry_text);

}  // namespace dorvane::docxutils
