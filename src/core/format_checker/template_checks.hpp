#pragma once
// The thesis against the school's profile: the page margins the template's comments state, the
// prescribed heading styles, and font, size, alignment, spacing and line spacing of headings 1-3
// and of the body, the body's first-line indent too. Findings are folded by _IssueGroup.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/regex.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/format_checker/checks.hpp"
#include "core/format_checker/stats.hpp"

namespace dorvane::format_checker {

// What one run of the checks compared: the kinds it met a paragraph of (「一级标题」, 「页边距」) and
// per kind the dimensions it compared on at least one of them (「字号」).
struct Compared {
  std::set<std::string> kinds;
  std::map<std::string, std::set<std::string>> dims;
  std::set<std::string> in_text_boxes;  // kinds met in text boxes, which no check reads (「图题」, 「正文」)
  std::set<std::string> pages_not_compared;  // titles of pages no rule of the profile reaches
};

// Every value is compared as the text shows it through the reading's format: a paragraph's own
// properties, its style's basedOn chain, its list level, w:docDefaults and the theme's fonts.
// `done`, when given, receives what the run compared.
std::vector<Issue> template_driven_checks(const docxutils::Reading& reading, const Json& profile,
                                          Compared* done = nullptr);

// What a template-driven check compares, as the report states it: per kind the dimensions whose
// requirement the profile holds, the dimensions of those kinds it holds none for, and the kinds
// whose requirements no check covers. Unread requirements are named by the profile summary. With
// `done`, what a run did: a dimension it compared on no paragraph is not checked, and a kind it met
// no paragraph of is not found, unless it met one in a text box: that one is named as not checked.
struct Coverage {
  std::vector<std::string> compared;      // 「一级标题（中文字体、字号）」, 「页边距」
  std::vector<std::string> no_requirement;  // 「二级标题（行距）」
  std::vector<std::string> not_checked;   // 「图题」, 「各级西文字体」
  std::vector<std::string> not_found;     // 「表注」: required, and no paragraph of it in the thesis
};
Coverage compared_dimensions(const Json& profile, const Compared* done = nullptr);
// The report's line: 「已比对：…；模板未写明、未比对：…；有要求但本工具未比对：…；模板有要求、未找到该类段落：…」.
std::string coverage_line(const Json& profile, const Compared* done = nullptr);

// A profile value as it is stored: text unchanged, integers plain, reals shortest with a point.
std::string _fmt_val(const Json& v);

}  // namespace dorvane::format_checker
