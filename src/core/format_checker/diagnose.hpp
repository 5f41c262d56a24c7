#pragma once
// One diagnosis of a thesis: every check in a fixed order, with the general rules or against the
// school's profile. The check report and the fixer's change report both rest on it, so they name
// the same manual items.
#include <filesystem>
#include <ostream>
#include <vector>

#include "base/json.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/checks.hpp"
#include "core/format_checker/stats.hpp"
#include "core/format_checker/template_checks.hpp"

namespace dorvane::format_checker {

struct Diagnosis {
  std::vector<Issue> all;         // sorted by severity, stable
  std::vector<Issue> structural;  // in their own order, never in `all`
  Stats stats;
  Compared compared;  // what the template-driven checks compared
};

// A non-empty object; null and {} both mean the general rules.
bool has_profile(const Json& profile);

// Over a thesis read once: statistics and checks share its parts and records. Errors of the checks
// reach the caller.
Diagnosis _diagnose(const docxutils::Thesis& thesis, const Json& profile);
// Same, reading the file; its reading errors reach the caller too.
Diagnosis _diagnose(const std::filesystem::path& path, const Json& profile);

// The manual items of the thesis (the fixer's copy in memory, say); any failure gives an empty
// list, and its reason goes to `err` behind a bracketed tag when a stream is given.
std::vector<Issue> collect_manual_items(const docxutils::Thesis& thesis, const Json& profile = Json(),
                                        std::ostream* err = nullptr);
std::vector<Issue> collect_manual_items(const std::filesystem::path& path, const Json& profile = Json(),
                                        std::ostream* err = nullptr);

}  // namespace dorvane::format_checker
