#pragma once
// Helpers of the passes over the text of the thesis body (run_punctuation_pass and
// run_numbering_pass, declared in passes.hpp): the search for short small-type lines beside
// tables and pictures, and the two paragraph tests the passes share with the heading and body
// pass.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/docxutils/package.hpp"
#include "core/headings_fix/fix_types.hpp"
#include "core/docxutils/numbering_labels.hpp"

namespace dorvane::headings_fix {

using docxutils::_format_counter;
using docxutils::_list_labels;
using docxutils::_parse_numbering;
using docxutils::NumberingDefs;
using docxutils::NumLevelDef;
using docxutils::NumMember;

// The paragraph's own style is one of the profile's heading styles or a heading style
// (docxutils::is_heading_style).
bool _is_heading_para(pugi::xml_node p, const docxutils::DocFormat& fmt, const std::set<std::string>* heading_sids);

// w:sz of the first run (at any depth) that states a whole-number size; nullopt when none does.
std::optional<long long> _para_font_size_half_pt(pugi::xml_node p);

// The body size as a number of half-points: numbers and numeric text alike; nullopt for none,
// 0 or anything that is not a number.
std::optional<double> _body_size_number(const Json& body_sz_half_pt);

// Short paragraphs (at most 80 characters) at least 1 pt smaller than the body text within two
// body-level positions of a table or a picture paragraph. Changes nothing.
// Only the body is scanned, from after the first chapter's heading to the body's end.
NodeSet _find_small_text_near_objects(const docxutils::Reading& rd, const Json& body_sz_half_pt);

}  // namespace dorvane::headings_fix
