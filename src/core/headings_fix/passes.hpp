#pragma once
// The passes of a fix run, as the driver calls them in its fixed order. Each reads the pass context
// and appends its change records to ctx.changes (or returns them where the driver appends them).
#include <vector>

#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

// Pictures: floating to inline, oversized scaled to the text width, picture paragraphs centred.
std::vector<Change> run_image_pass(PassContext& ctx);
// Paragraphs of small text next to tables and pictures (no records).
NodeSet run_small_text_scan(PassContext& ctx);
// Headings and body text; counts ctx.skipped_residue and ctx.already_ok.
void run_heading_body_pass(PassContext& ctx);
void run_caption_pass(PassContext& ctx);
// May put word/footnotes.xml into ctx.replacements; no records.
void run_footnote_pass(PassContext& ctx);
void run_structural_pass(PassContext& ctx);
void run_reference_pass(PassContext& ctx);
void run_leftover_indent_pass(PassContext& ctx);
std::vector<Change> run_margin_pass(PassContext& ctx);
std::vector<Change> run_punctuation_pass(PassContext& ctx);
std::vector<Change> run_numbering_pass(PassContext& ctx);

}  // namespace dorvane::headings_fix
