/*
 * Ranks findings by severity and parts those left to manual work from the rest, by lookups in the
 * header's tables.
 */
#include "core/format_checker/issues.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "core/docxutils/fix_scope.hpp"

namespace dorvane::format_checker {

int sev_order(std::string_view sev) {
  auto it = SEV_ORDER.find(sev);
  return it == SEV_ORDER.end() ? 3 : it->second;
}

std::string sev_icon(std::string_view sev) {
  auto it = SEV_ICON.find(sev);
  return it == SEV_ICON.end() ? std::string() : it->second;
}

SplitIssues _split_issues(const std::vector<Issue>& all_issues) {
  SplitIssues out;
  for (const Issue& i : all_issues) {
    // Any one of the three tests is enough, so a message that merely mentions 附录 is manual even
    // with its flag unset.
    const bool manual = i.manual || docxutils::fix_cannot_change(i.msg) ||
                        std::any_of(_manual_kw.begin(), _manual_kw.end(),
                                    [&](const std::string& kw) { return text::contains(i.msg, kw); });
    (manual ? out.manual : out.auto_fixable).push_back(i);
  }
  return out;
}

void sort_issues(std::vector<Issue>& issues) {
  // Equal ranks keep their input order, and an unknown severity, ranked 3, mixes with info.
  std::stable_sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) {
    return sev_order(a.sev) < sev_order(b.sev);
  });
}

}  // namespace dorvane::format_checker
