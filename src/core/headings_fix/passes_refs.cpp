// Reference-list, leftover-indent and margin passes: not built yet, they change nothing.
#include "core/headings_fix/passes.hpp"

namespace dorvane::headings_fix {

void run_reference_pass(PassContext&) {}
void run_leftover_indent_pass(PassContext&) {}
std::vector<Change> run_margin_pass(PassContext&) { return {}; }

}  // namespace dorvane::headings_fix
