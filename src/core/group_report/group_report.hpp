#pragma once
// The common problems of a group of theses: issue texts read back out of each check report,
// sorted into fixed categories by the checker's own wording, and counted over the group.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.hpp"

namespace dorvane::group_report {

inline const re::Regex _ISSUE_RE{R"(\*\*\[(高|中|低|info)\]\*\*\s*(.+?)\s*$)"};

// (keyword, category); the first keyword found in the issue text decides.
extern const std::vector<std::pair<std::string, std::string>> _CLASSIFY;

// The findings of a check report (高, 中, 低), in order; info lines are notes, not problems.
std::vector<std::string> extract_issues_from_markdown(std::string_view md);
// "其他" when no keyword applies.
std::string classify_issue(std::string_view msg);

struct Column {
  std::string header;
  int width;  // twips
  bool operator==(const Column&) const = default;
};
struct Aggregate {
  std::vector<std::string> summary;
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // category, theses, share, labels
};
// total_papers absent: the number of entries. Rows by number of theses, largest first (stable).
Aggregate aggregate(const std::vector<std::pair<std::string, std::vector<std::string>>>& paper_categories,
                    std::optional<long long> total_papers = std::nullopt);

}  // namespace dorvane::group_report
