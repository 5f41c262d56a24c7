#pragma once
// The simple stand-alone checker: one thesis against the legacy records of a format profile
// (headings, body, page, tables), findings with a category and a remedy hint, a short Markdown
// diagnosis report, and the `format-check` command line.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::format_check {

inline constexpr std::string_view VERSION = "1.3.5";
inline constexpr std::string_view TOOL_NAME = "format-check";

struct Finding {
  std::string sev, cat, msg, fix;
  bool operator==(const Finding&) const = default;
};

// Missing reference numbers are listed up to this many, then 「…（共 N 个）」.
inline constexpr size_t MAX_LISTED_MISSING = 50;

std::string _lvl_name(int lvl);
std::vector<Finding> _check_refs(const std::vector<docxutils::Paragraph>& paras);
// Findings in check order: headings in document order, body sizes, margins, tables, references.
// Errors of opening the thesis reach the caller.
std::vector<Finding> check(const std::filesystem::path& client_path, const Json& profile);
// Sorts `issues` by severity (stable) and renders the report.
std::string _render(std::vector<Finding>& issues, std::string_view client_path);

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::format_check
