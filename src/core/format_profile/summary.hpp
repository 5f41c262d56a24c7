#pragma once
// The short Markdown block at the head of every check report and change list that says what was
// taken from the school's template, and says plainly when nothing was (general rules apply).
#include <string>

#include "base/json.hpp"

namespace dorvane::format_profile {

// Lines joined by "\n", with one "\n" after the last. A missing, empty or non-object profile gives
// the two-line "未使用学校模板画像" notice. Works on extracted and hand-entered profiles alike; a
// value of an unexpected type never throws.
std::string profile_summary_block(const Json& profile);

// A size for display: above 20 read as half-points (30 -> "15", 25 -> "12.5"), else points with
// %g; a value that does not read as a number is shown unchanged (小三, 12pt).
std::string _pt(const Json& v);
// Twips as centimetres "%.2fcm" (1701 -> "3.00cm"); a value that does not read is shown unchanged.
std::string _cm(const Json& v);

}  // namespace dorvane::format_profile
