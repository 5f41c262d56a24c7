// Punctuation, numbering removal and the small-text scan: not built yet, they change nothing.
#include "core/headings_fix/passes.hpp"

namespace dorvane::headings_fix {

NodeSet run_small_text_scan(PassContext&) { return {}; }
std::vector<Change> run_punctuation_pass(PassContext&) { return {}; }
std::vector<Change> run_numbering_pass(PassContext&) { return {}; }

}  // namespace dorvane::headings_fix
