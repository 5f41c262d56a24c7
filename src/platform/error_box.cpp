/*
 * Prints the message, drops the title and swallows stream exceptions, which would otherwise end
 * the program through noexcept.
 */
#include "platform/error_box.hpp"

namespace dorvane::platform {

void show_error_box(std::string_view /*title*/, std::string_view msg, std::ostream& err) noexcept {
  try {
    err << msg << "\n";
    err.flush();
  } catch (...) {
  }
}

}  // namespace dorvane::platform
