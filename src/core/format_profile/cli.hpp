#pragma once
// format-profile: one template in, its format profile printed as JSON or written with -o.
#include <ostream>
#include <string>
#include <vector>

namespace dorvane::format_profile {

inline constexpr const char* USAGE = "用法: format-profile 模板.docx [-o profile.json]";

// argv[0] is the tool's name and never read; argv[1] is always the template. "-o" anywhere names
// the output after its first occurrence. Returns 1 after printing the usage when the template or
// the value of -o is missing. Errors of extraction or writing propagate as dorvane::Error, with
// nothing printed and no file written.
int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::format_profile
