#include "support/random_layout_years.hpp"

#include <vector>

namespace dorvane::testing {

std::optional<std::string> yearless_entry(std::mt19937_64& rng, int percent, int k) {
  if (std::uniform_int_distribution<int>(0, 99)(rng) >= percent) return std::nullopt;
  // Names end in a letter, as names do: a digit before a stop reads as a decimal point.
  const std::string n = std::to_string(k) + std::string(1, static_cast<char>('a' + k % 26));
  const std::vector<std::string> texts = {
      "交通强国建设纲要",
      "UE",
      "SUE",
      "作者" + n + ". 书名" + n + "[M]. 北京: 科学出版社.",
      "作者" + n + ". 论文题目" + n + "[J]. 某学报, 12(3): 45-50.",
  };
  return texts[std::uniform_int_distribution<size_t>(0, texts.size() - 1)(rng)];
}

}  // namespace dorvane::testing
