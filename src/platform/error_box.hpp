#pragma once
// The error box shown before the window toolkit is up. This platform has no system message box
// that works without the toolkit: the text goes to the given stream (standard error).
#include <ostream>
#include <string_view>

namespace dorvane::platform {

void show_error_box(std::string_view title, std::string_view msg, std::ostream& err) noexcept;

}  // namespace dorvane::platform
