#pragma once
// What no fix can change, one rule for the check that promises fixes and the fixer that keeps
// them: the thesis's own content. A gap in the reference numbers is a missing entry and a
// reference without a year lacks a fact; reformatting cannot supply either, only the author can.
#include <array>
#include <string_view>

namespace dorvane::docxutils {

inline constexpr std::array<std::string_view, 2> CONTENT_FINDINGS = {"参考文献编号不连续", "条参考文献未检测到出版年"};

// The finding's message names content that only the author can supply.
constexpr bool fix_cannot_change(std::string_view msg) {
  for (std::string_view w : CONTENT_FINDINGS)
    if (msg.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace dorvane::docxutils
