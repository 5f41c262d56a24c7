#pragma once
// The switches of one fix run, carried down to its writers instead of module-wide switches, so two
// runs in one process never share state.
#include <memory>
#include <string>

namespace dorvane::headings_fix {

struct NamedLooks;  // keep_looks.hpp

struct FixContext {
  // False in annotate-only mode: the writers (_set_style, _format_runs, _set_para_format) then
  // leave the document untouched.
  bool modify = true;
  // Each record becomes a Word comment in the copy; the program's earlier comments go first.
  bool add_comments = true;
  std::string author;  // of the comments; empty: the program's own name
  // Set by make_fix_inputs: the body's section lays lines on a grid (w:docGrid of type lines or
  // linesAndChars), so a paragraph given a new size or line spacing must leave it.
  bool line_grid = false;
  // Set by make_fix_inputs: where the writers note the properties each paragraph's requirements
  // name. Every other look the thesis showed is put back before the copy is written.
  std::shared_ptr<NamedLooks> named;
};

}  // namespace dorvane::headings_fix
