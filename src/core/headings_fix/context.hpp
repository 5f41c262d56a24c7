#pragma once
// What one fix run carries down to its writers instead of module-wide switches, so two runs in one
// process never share state.
#include <string>

namespace dorvane::headings_fix {

struct FixContext {
  // False in annotate-only mode: the writers (_set_style, _format_runs, _set_para_format) then
  // leave the document untouched.
  bool modify = true;
  std::string author;
  bool comments = true;
};

}  // namespace dorvane::headings_fix
