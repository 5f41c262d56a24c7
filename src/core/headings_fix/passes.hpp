#pragma once
// The passes of a fix run, as run_passes calls them in its fixed order. Every pass has one shape:
// it reads the inputs, changes the tree through their node handles and appends its change records
// (made with make_change) to out.changes.
#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

// The one way to make a record: p (empty for margin records) with its text cut after `cut`
// characters; new_name starts as new_.
Change make_change(std::string kind, pugi::xml_node p, std::string_view text, size_t cut, std::string old,
                   std::string new_, double conf);

// docxutils::is_keywords_line(text), remembered in in.keywords_memo for texts of at most a few
// kilobytes (longer ones are judged each time, so the memo stays small beside the tree).
// `in_body`: the line stands in the body, where a keyword line must read as a list
// (docxutils::is_body_keywords_line).
bool keywords_line(const FixInputs& in, const std::string& text, bool in_body = false);

// The formatting that tells what p's runs already show, for the run writer and the needs-fix
// tests: the thesis's, unless a style of p's chain is replaced by the school's definition in the
// copy (then what the runs will show is not known here, and every named dimension is written).
const docxutils::DocFormat* _judging_fmt(const FixInputs& in, pugi::xml_node p);

// Pictures: floating to inline, oversized scaled to the text width, picture paragraphs centred.
void run_image_pass(const FixInputs& in, FixOutputs& out);
// Every paragraph once, in order: numbered headings in the heading region get their level's style
// and format, body text in the body region the body format; paragraphs wearing a heading style
// that read as prose are demoted to "Normal"; small lines beside tables and pictures are kept and
// reported; table-of-contents paragraphs are only counted (out.skipped_residue), headings already
// right too (out.already_ok). Decides the same in annotate-only mode.
void run_heading_body_pass(const FixInputs& in, FixOutputs& out);
void run_caption_pass(const FixInputs& in, FixOutputs& out);
void run_structural_pass(const FixInputs& in, FixOutputs& out);
void run_reference_pass(const FixInputs& in, FixOutputs& out);
// Hanging indents left after the reference list are cleared, except where they are a list's own:
// the items of a Word list and typed entries 「[1] …」 (the author's publication list, the numbered
// clauses of a declaration), titles (their style's indent would show) and empty paragraphs, where
// no indent shows.
void run_leftover_indent_pass(const FixInputs& in, FixOutputs& out);

// A paragraph that no pass recorded but whose style the copy replaces by the school's definition
// looks different in the copy: a "restyled" record says so. Runs after the formatting passes.
void run_restyled_records(const FixInputs& in, FixOutputs& out);
void run_margin_pass(const FixInputs& in, FixOutputs& out);
// Punctuation of the prose paragraphs in the body region; one record per changed paragraph.
void run_punctuation_pass(const FixInputs& in, FixOutputs& out);
// Removes the first direct w:numPr of the body paragraphs that are no headings and that the body
// pass demoted from a heading style (out.demoted): a list item keeps its numbering.
// The label the word processor showed is written at the start of the paragraph first; a paragraph whose label
// cannot be rendered exactly from the numbering part (or whose removal would renumber a list item
// that keeps its numbering) keeps its numbering and gets no record.
void run_numbering_pass(const FixInputs& in, FixOutputs& out);

}  // namespace dorvane::headings_fix
