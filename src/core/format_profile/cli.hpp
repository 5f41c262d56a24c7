#pragma once
// format-profile: one template in, its format profile printed as JSON or written with -o.
#include <ostream>
#include <string>
#include <vector>

namespace dorvane::format_profile {

inline constexpr const char* USAGE = "用法: format-profile 模板.docx [-o profile.json]";

// argv[0] is the tool's name and never read; the first argument that is no option is the template,
// the value of the first "-o" the output. --help prints the usage (status 0); it is printed with
// status 1 when the template or the value of -o is missing; another option is a dorvane::Error. Errors of extraction or writing propagate as dorvane::Error, with
// nothing printed and no file written.
int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::format_profile
