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

// argv[1] and argv[2] are the source and destination; options follow in any order, the first
// occurrence of each winning. Usage and 1 when a positional is missing or begins with "--", or an
// option is last without its value. Errors of the profile, of fix and of the report writers
// propagate as dorvane::Error (the change list may already be printed then).
int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::headings_fix
