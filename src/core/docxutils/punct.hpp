#pragma once
// Half-width punctuation after Chinese text made full-width, conservatively: a mark changes only
// right after a CJK ideograph, a bracket pair only around Chinese text. Latin text, numbers and
// URLs keep their marks. Counts are a Json object key -> integer, in the order of the first
// replacement; only keys with a replacement are present.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/xml.hpp"

namespace dorvane::docxutils {

// Count key -> label, in the order the summary lists them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> PUNCT_LABELS = {{
    {"comma", "半角逗号→全角逗号"},
    {"semicolon", "半角分号→全角分号"},
    {"colon", "半角冒号→全角冒号"},
    {"question", "半角问号→全角问号"},
    {"exclaim", "半角感叹号→全角感叹号"},
    {"parenthesis", "半角括号→全角括号"},
}};

// The first character of ch lies in U+3400..U+9FFF; false for empty text.
bool _is_cjk(std::string_view ch);

// (new text, counts). Only the character before a mark is looked at.
std::pair<std::string, Json> replace_punct_in_text(std::string_view text);

// Every w:t below the paragraph, each on its own (no context across text nodes); nodes that need
// no change are not written, nor any inside a tracked change (w:ins, w:del, w:moveFrom,
// w:moveTo). Returns the counts of the whole paragraph.
Json replace_punct_in_paragraph(pugi::xml_node p);

// What replace_punct_in_paragraph would do, without writing: the w:t texts joined as they are and
// as they would become, and the counts.
struct PunctPreview {
  std::string before, after;
  Json counts;
};
PunctPreview preview_punct_in_paragraph(pugi::xml_node p);

// "半角逗号→全角逗号 ×3；半角分号→全角分号 ×1" in the order of PUNCT_LABELS; empty for no counts.
std::string punct_counts_summary(const Json& counts);
long long punct_total(const Json& counts);

}  // namespace dorvane::docxutils
