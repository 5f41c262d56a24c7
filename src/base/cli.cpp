#include "base/cli.hpp"

#include <algorithm>

#include "base/error.hpp"

namespace dorvane::cli {

namespace {

bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

bool Args::has(std::string_view flag) const { return contains(flags, flag); }

std::optional<std::string> Args::value(std::string_view opt) const {
  for (const auto& [name, v] : values)
    if (name == opt) return v;
  return std::nullopt;
}

Args parse(const std::vector<std::string>& argv, const Spec& spec) {
  Args a;
  std::string unknown;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (s == "--help" || s == "-h") {
      a.help = true;
    } else if (contains(spec.flags, s)) {
      a.flags.push_back(s);
    } else if (contains(spec.valued, s)) {
      // The next argument is the value whatever it looks like: "-o -x.md" writes -x.md.
      if (i + 1 == argv.size()) {
        a.missing_value = s;
      } else {
        a.values.emplace_back(s, argv[++i]);
      }
    } else if (s.starts_with("-")) {
      if (unknown.empty()) unknown = s;
    } else {
      a.operands.push_back(s);
    }
  }
  if (!unknown.empty() && !a.help)
    throw Error("未知选项：" + unknown + "（可用 " + spec.program + " --help 查看用法）");
  return a;
}

}  // namespace dorvane::cli
