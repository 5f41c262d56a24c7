#pragma once
// The page margins a profile requires, one rule for the checker and the margin pass: those the
// template's comments state (the commented page record), else the template's own section margins
// (profile.page).
#include "base/json.hpp"

namespace dorvane::format_profile {

// Keys top_cm, bottom_cm, left_cm, right_cm (those known) and "source": "comments" or "template";
// an empty object when the profile holds neither. Section margins are given to four decimals, so
// they convert back to the template's exact twips.
Json page_requirement(const Json& profile);

}  // namespace dorvane::format_profile
