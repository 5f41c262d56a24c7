#pragma once
// Severities of a finding, their order and icons, and the rule that tells the findings the fixer
// corrects from the manual items. The check report and the fixer's change report both split by
// this one rule so that they always name the same manual items.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/format_checker/checks.hpp"

namespace dorvane::format_checker {

inline const std::map<std::string, int, std::less<>> SEV_ORDER = {
    {"高", 0}, {"中", 1}, {"低", 2}, {"info", 3}};
inline const std::map<std::string, std::string, std::less<>> SEV_ICON = {
    {"高", "🔴"}, {"中", "🟡"}, {"低", "🟢"}, {"info", "ℹ️"}};

// A severity outside the four sorts with "info".
int sev_order(std::string_view sev);
// Empty for a severity outside the four.
std::string sev_icon(std::string_view sev);

// What the fixer does not correct: three-line tables and the structural pages.
inline const std::vector<std::string> _manual_kw = {"三线", "表格线", "封面", "声明",
                                                    "结构页", "附录", "原创性声明"};

struct SplitIssues {
  std::vector<Issue> auto_fixable, manual;
};
// A finding marked manual, whose message names any manual keyword (anywhere, quoted excerpts
// included), or that names content no fix can supply (docxutils::fix_cannot_change), is a manual
// item.
SplitIssues _split_issues(const std::vector<Issue>& all_issues);

// Stable sort by severity order.
void sort_issues(std::vector<Issue>& issues);

}  // namespace dorvane::format_checker
