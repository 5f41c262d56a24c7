// Caption, footnote and structural-page passes: not built yet, they change nothing.
#include "core/headings_fix/passes.hpp"

namespace dorvane::headings_fix {

void run_caption_pass(PassContext&) {}
void run_footnote_pass(PassContext&) {}
void run_structural_pass(PassContext&) {}

}  // namespace dorvane::headings_fix
