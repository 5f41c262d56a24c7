// Image normalisation: not built yet, it changes nothing.
#include "core/headings_fix/passes.hpp"

namespace dorvane::headings_fix {

std::vector<Change> run_image_pass(PassContext&) { return {}; }

}  // namespace dorvane::headings_fix
