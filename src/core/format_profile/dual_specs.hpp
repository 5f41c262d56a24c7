#pragma once
// The title and the text format of each structural page (abstract, keywords, English abstract and
// keywords, acknowledgements, appendix, references), read from the template's own sample
// paragraphs. Comments usually state one of the two; this fills only what they left open.
#include <array>
#include <string_view>

#include "base/json.hpp"
#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"

namespace dorvane::format_profile {

inline constexpr std::array<std::string_view, 6> _STRUCT_CATS = {
    "abstract", "keywords", "en_abstract", "en_keywords", "ack", "appendix"};

// Adds to `cats` (category key -> element dict, changed in place) only the categories that are
// missing or empty: "<cat>_title" from a structural title paragraph and "<cat>" from the first
// suitable paragraph after it, "reference_heading" and "reference" (the first [n] entry after the
// heading). Hint paragraphs are never samples. The reference lists and the acknowledgements' place
// are the reading's of the template, as checker and fixer read a thesis's.
void _extract_structural_dual_specs(const docxutils::Reading& rd, Json& cats);

}  // namespace dorvane::format_profile
