#pragma once
// The check report of one thesis (Markdown, and its JSON form) and the `format-checker` command
// line: thesis [--profile P] [--json] [-o FILE].
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/format_checker/diagnose.hpp"

namespace dorvane::format_checker {

extern const std::string_view USAGE;

// "- " icon " **[" sev "]** " msg — the line the group report reads back.
std::string issue_line(const Issue& i);
// Margin twips text as centimetres ("1701" -> "3.0cm"); not integer text: unchanged.
std::string margin_cm(const std::string& twips);

// The report lines joined by "\n", no final line end. `thesis` is the path as passed.
std::string render_report(const std::string& thesis, const Json& profile, const Diagnosis& d);
Json render_json(const std::string& thesis, const Json& profile, const Diagnosis& d);

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::format_checker
