#pragma once
// The short Markdown block at the head of every check report and change list that says what was
// taken from the school's template, and says plainly when nothing was (general rules apply).
#include <string>
#include <vector>

#include "base/json.hpp"

namespace dorvane::format_profile {

// Lines joined by "\n", with one "\n" after the last. A missing, empty or non-object profile gives
// the two-line "未使用学校模板画像" notice. Works on extracted and hand-entered profiles alike; a
// value of an unexpected type never throws.
std::string profile_summary_block(const Json& profile);

// The requirements the template's comments state but that could not be read, one entry per part
// and dimension in the profile's order: 「一级标题 行距（多倍行距约1.2）」. Nothing stands in for them,
// so neither the check nor the fix treats them; a person must.
std::vector<std::string> unread_requirements(const Json& profile);
// 「未识别的要求（请人工核对）：」 with those entries, or empty when there are none.
std::string unread_requirements_line(const Json& profile);

// A size for display: above 20 read as half-points (30 -> "15", 25 -> "12.5"), else points with
// %g; a value that does not read as a number is shown unchanged (小三, 12pt).
std::string _pt(const Json& v);
// Twips as centimetres "%.2fcm" (1701 -> "3.00cm"); a value that does not read is shown unchanged.
std::string _cm(const Json& v);

}  // namespace dorvane::format_profile
