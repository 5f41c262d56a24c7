#pragma once
// The page margins a profile requires, one rule for the checker and the margin pass: those the
// template's comments state (the commented page record), else the template's own section margins
// (profile.page).
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace dorvane::format_profile {

// Keys top_cm, bottom_cm, left_cm, right_cm (those known) and "source": "comments" or "template";
// an empty object when the profile holds neither. Section margins are given to four decimals, so
// they convert back to the template's exact twips.
Json page_requirement(const Json& profile);

// The paper size the template's comments name (「A4纸」): "A4", "B5", …; none where they name none.
std::optional<std::string> paper_requirement(const Json& profile);

// A paper size's width and height in twips, portrait (A4: 11906 × 16838); none for a name not known.
std::optional<std::pair<long long, long long>> paper_twips(std::string_view name);
// The name of the paper a section's w:pgSz shows (either orientation, within a millimetre), or its
// size in centimetres (「18.2×25.7 厘米」).
std::string paper_words(long long w, long long h);

}  // namespace dorvane::format_profile
