#pragma once
// The heading and body pass: every paragraph of the document once, in order. Numbered headings in
// the heading region get their level's style and format, body text in the body region gets the
// body format, paragraphs wearing a heading style that read as prose are demoted to "Normal",
// small lines beside tables and pictures are left alone and reported, and table-of-contents
// paragraphs are only counted.
#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

// Appends heading, body and suspected_caption records to ctx.changes; counts ctx.skipped_residue
// and ctx.already_ok. Decides the same in annotate-only mode (the writers then change nothing).
void _heading_body_pass(PassContext& ctx);

}  // namespace dorvane::headings_fix
