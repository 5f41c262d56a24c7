#pragma once
// A template that lets headings following each other drop the gap between them
// (「标题与标题之间不空行」, 「两级标题连排的情况下，可省1～2行」): a heading set right beside another
// heading meets its spacing requirement on that side as it stands, for the check and the fix alike.
#include <string_view>

#include "base/json.hpp"
#include "core/docxutils/reading.hpp"

namespace dorvane::format_profile {

// The profile key, beside the other comment-derived data, that holds the exemption; absent in older
// profiles: no exemption.
inline constexpr const char* kAdjacentHeadingsNoGap = "adjacent_headings_no_gap";

// A requirement text that exempts headings set one right after another from the gap between them.
bool says_adjacent_headings_no_gap(std::string_view text);
// The profile holds that exemption.
bool adjacent_headings_no_gap(const Json& profile);

// Paragraph i has a heading right beside it on `side` ("before": the paragraph above; "after":
// the one below), no empty line, table or other block between.
bool heading_beside(const docxutils::Reading& rd, size_t i, const char* side);

// Which sides of heading i the exemption frees from their spacing requirement.
struct ExemptSides {
  bool before = false, after = false;
};
ExemptSides exempt_heading_sides(const Json& profile, const docxutils::Reading& rd, size_t i);
// `spec` without the spacing keys of the freed sides.
Json without_sides(const Json& spec, ExemptSides sides);

}  // namespace dorvane::format_profile
