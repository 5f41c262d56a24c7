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
#include "core/format_checker/checks.hpp"
#include "core/format_checker/stats.hpp"

namespace dorvane::format_checker {

inline const std::vector<std::string> _COVER_KEYWORDS = {"毕业论文", "学位论文", "分类号",
                                                         "密级",     "UDC",      "学校代码"};
inline const std::vector<std::string> _ABSTRACT_KEYWORDS = {"摘要", "摘 要", "ABSTRACT", "Abstract"};
inline const std::vector<std::string> _KEYWORDS_LABELS = {"关键词", "Key Words", "Keywords",
                                                          "KEY WORDS", "关键字"};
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

// Every white space removed, then lower-cased.
std::string _ack_norm(std::string_view text);

// Six or seven issues in a fixed order: cover, abstract (one or two), declaration, contents
// ability, acknowledgements, appendix. Cover, abstract and declaration are looked for in the front
// matter: the paragraphs before `front_end` (Reading::front_end), the first 30 where the reading
// knows none. Cover and declaration words match with white space removed. An appendix title is
// found by its form as well, through `fmt`: the text its numbering shows (「附录 %1」 over an empty
// paragraph) or a style the template names for it (「附录标题 1」).
std::vector<Issue> check_structural_pages(const std::vector<docxutils::Paragraph>& paras, const Stats& stats,
                                          std::optional<size_t> front_end, const docxutils::DocFormat& fmt);

}  // namespace dorvane::format_checker
