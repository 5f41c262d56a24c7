#pragma once
// Read-only diagnosis of the pages that are pages rather than running text: cover, abstract and
// keywords, declaration, whether Word can build a contents list, acknowledgements, appendix.
// Fixed keyword tables, no profile: these pages differ too much between schools. Severities "低"
// and "info" only.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/format_checker/checks.hpp"
#include "core/format_checker/stats.hpp"

namespace dorvane::format_checker {

inline const std::vector<std::string> _COVER_KEYWORDS = {"毕业论文", "学位论文", "分类号",
                                                         "密级",     "UDC",      "学校代码"};
struct CoverField {
  std::vector<std::string> keywords;
  std::string label;
};
inline const std::vector<CoverField> _COVER_FIELDS = {
    {{"大学", "学院", "学校", "单位", "研究院"}, "学校/单位名"},
    {{"论文题目", "题目", "题名"}, "论文题目"},
    {{"作者姓名", "姓名", "作者", "研究生姓名"}, "作者姓名"},
    {{"指导教师", "导师", "导师姓名", "指导老师"}, "导师姓名"},
    {{"专业", "学科", "学科专业", "专业学位"}, "专业/学科"},
    {{"日期", "年", "月"}, "日期"},
};

// Six or seven issues in a fixed order: cover, abstract (one or two), declaration, contents
// ability, acknowledgements, appendix. The cover and declaration are looked for in the front
// matter: the paragraphs before the reading's front end (Reading::front_end), the first 30 where
// it knows none; their words match with white space removed. The abstract, its keywords, the
// acknowledgements and the appendix are the reading's pages (Reading::pages): the abstract's
// title and the paragraphs its page holds, a keyword page or line under it in the front matter.
std::vector<Issue> check_structural_pages(const docxutils::Reading& rd, const Stats& stats);

}  // namespace dorvane::format_checker
