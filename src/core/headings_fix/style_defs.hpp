#pragma once
// Template heading-style definitions for the corrected copy: which style id serves which heading
// level, the outline level and the indent of a definition, the element dict a definition states,
// and the copy's new styles part with the definitions put in. A style definition is the text of
// one w:style element with the namespace declarations it needs, without an XML declaration.
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::headings_fix {

// Heading level -> style id from the profile's headingStyles (records without a style id are
// skipped; a bare text value is taken as the style id). Throws dorvane::Error when a level key is
// not an integer.
std::map<int, std::string> _style_map_from_profile(const Json& profile);

// The definition with exactly one w:outlineLvl for the required outline level (counted from 1,
// 0 for body text): WordprocessingML value level − 1, or 9 for 0. The w:pPr is created before
// w:rPr when missing; w:outlineLvl goes to its schema place. Throws dorvane::Error when the
// definition does not parse or the level lies outside 0..9.
std::string inject_outline(const std::string& xml_snippet, int level);

// The definition with its own w:ind replaced by an explicit zero indent (a w:pPr made when
// missing): without one, the style would show the indent of the style it is based on. Throws
// dorvane::Error when it does not parse.
std::string _zero_indent_in_style_xml(const std::string& xml_snippet);

// zh_font, en_font, sz, bold and align as the definition itself states them (no inheritance);
// nullopt for an empty or unparsable definition or one that states none of them.
std::optional<Json> _style_xml_to_hspec(const std::optional<std::string>& xml_str);

// The complete new text of the styles part whose root is `styles_root` (only read): each usable
// definition of `need_defs` (style id -> definition, in order) replaces the first style of that
// id and is appended after the last remaining child. A definition that does not parse, is no
// w:style or carries another w:styleId than its key is skipped with "[样式定义注入跳过] " and the
// reason on `err`; the others still go in. Throws dorvane::Error when there is no styles part
// (an empty root).
std::string _inject_style_defs(pugi::xml_node styles_root, const Json& need_defs, std::ostream& err);

// A definition _inject_style_defs will take: one w:style whose w:styleId is its key.
bool _usable_style_def(const std::string& sid, const Json& x);

// The styles part of the source: style ids defined, and the default paragraph style.
struct SourceStyles {
  std::set<std::string> ids;
  std::string default_para;
};
SourceStyles source_styles(const docxutils::DocFormat& fmt);

// The profile's template heading definitions as the thesis's copy gets them (style id -> definition,
// in order): each with the outline level and the indent its level's requirement names, under the
// id the thesis knows that style by (`style_for`, level -> style id, is turned into those ids), and
// based on styles that mean in the thesis what they meant in the template (a missing one, or one
// of another type, becomes the thesis's default paragraph style). An unusable definition is kept
// as it is, for _inject_style_defs to pass over with its reason.
Json template_style_defs(const Json& profile, std::map<int, std::string>& style_for,
                         const docxutils::StylesMap& styles_map, const docxutils::DocFormat& fmt);

}  // namespace dorvane::headings_fix
