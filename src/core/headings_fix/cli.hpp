#pragma once
// headings-fix: fix (or only annotate) one thesis, print the change list, and write the change
// report and the workbook when asked.
#include <ostream>
#include <string>
#include <vector>

namespace dorvane::headings_fix {

inline constexpr const char* USAGE =
    "用法: headings-fix 输入.docx 输出.docx [--profile 模板画像.json] [--report 修改明细.docx] [--xlsx 修改明细.xlsx] "
    "[--author 批注署名] [--no-comments] [--no-modify]";

// The first two arguments that are no option are the source and destination; options stand
// anywhere, the first occurrence of each winning. --help prints the usage (status 0); usage and 1
// when a file is missing or an option is last without its value; another option is a dorvane::Error. Errors of the profile, of fix and of the report writers
// propagate as dorvane::Error (the change list may already be printed then).
int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::headings_fix
