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
  std::string unknown, repeated;
  bool options_ended = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (options_ended) {
      a.operands.push_back(s);
    } else if (s == "--") {
      options_ended = true;
    } else if (s == "--help" || s == "-h") {
      a.help = true;
    } else if (contains(spec.flags, s)) {
      a.flags.push_back(s);
    } else if (contains(spec.valued, s)) {
      if (repeated.empty() && a.value(s)) repeated = s;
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
  if (a.help) return a;
  const std::string ask = "（可用 " + spec.program + " --help 查看用法）";
  if (!unknown.empty()) throw Error("未知选项：" + unknown + ask);
  if (!repeated.empty()) throw Error("选项 " + repeated + " 只能给出一次" + ask);
  if (a.operands.size() > spec.max_operands) {
    const std::string& extra = a.operands[spec.max_operands];
    throw Error("多余的参数：" + (extra.empty() ? std::string("\"\"（空参数）") : extra) + ask);
  }
  // An empty value would otherwise read as no value at all, and an output asked for go unwritten.
  for (const auto& [opt, v] : a.values)
    if (v.empty()) throw Error("选项 " + opt + " 的值不能为空" + ask);
  for (const std::string& operand : a.operands)
    if (operand.empty()) throw Error("文件参数不能为空（给出的是 \"\"）" + ask);
  return a;
}

}  // namespace dorvane::cli
