#pragma once
// Helpers of the caption, footnote, structural-page, reference-list, leftover-indent and margin
// passes (the passes themselves are declared in passes.hpp).
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

// "关键词：" or "keywords:" (blanks ignored, any case) followed by at least one character.
bool _is_keywords_line(std::string_view text);

}  // namespace dorvane::headings_fix
