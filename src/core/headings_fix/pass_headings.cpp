/*
 * Passes the caller's context straight to _heading_body_pass and adds no logic.
 */
#include "core/headings_fix/heading_pass.hpp"
#include "core/headings_fix/passes.hpp"

namespace dorvane::headings_fix {

void run_heading_body_pass(PassContext& ctx) { _heading_body_pass(ctx); }

}  // namespace dorvane::headings_fix
