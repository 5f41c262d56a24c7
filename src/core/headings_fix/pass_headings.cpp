// Heading and body pass: not built yet, it changes nothing.
#include "core/headings_fix/passes.hpp"

namespace dorvane::headings_fix {

void run_heading_body_pass(PassContext&) {}

}  // namespace dorvane::headings_fix
