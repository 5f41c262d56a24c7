#pragma once
// Reference entries without a year of publication, for the random layouts: the bare titles and
// abbreviations a student leaves in a list (「交通强国建设纲要」, 「UE」) and entries whose
// publication lacks its year, typed or numbered by Word alike.
#include <optional>
#include <random>
#include <string>

namespace dorvane::testing {

// The text of an entry without a year in `percent` of the calls (numbered `k`, for names of its
// own), none in the others.
std::optional<std::string> yearless_entry(std::mt19937_64& rng, int percent, int k);

}  // namespace dorvane::testing
