#pragma once
// A template's style definitions and sample paragraphs read into element dicts, the same currency
// as the requirements parsed from comments, so the two can be merged key by key.
//
// Element dict as read here: a Json object with at most the keys zh_font, en_font, sz (half-points),
// bold, align (the w:jc value), indent_type ("hanging" or "first"), one of hanging_chars (float,
// characters), hanging_cm (float, 567 twips per cm) or indent_chars (int, rounded down),
// line_rule ("exact", "atLeast" or "auto"), line_val (points rounded down; 240ths of a line
// unchanged for "auto"), before_pt and after_pt (points rounded down), in that order. Rounded down
// is floor division. A value that does not read as an integer leaves its key out; nothing here
// throws on the contents of a record.
#include <optional>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/xml.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::format_profile {

// The heading level a style stands for: the digit after 标题 or Heading (case ignored), the id
// tried before the name. 0..9, or nullopt.
std::optional<int> _style_level(std::string_view sid, std::string_view name);

// A style record's own rPr and pPr as an element dict; basedOn is never followed. nullptr gives {}.
Json _style_spec(const docxutils::StyleRecord* info);
Json _style_spec(const docxutils::StyleRecord& info);

// The direct formatting of a template paragraph: the first direct run that sets a font, size or
// bold, and the paragraph's own jc, indent family and spacing; only non-empty attributes.
std::pair<docxutils::RunProps, docxutils::ParaProps> _para_direct_fmt(pugi::xml_node p);

// A paragraph with a run coloured other than auto/000000/00000000/ffffff: instructions of the
// template's author, never a format sample.
bool _is_hint_para(pugi::xml_node p);

// The paragraph's style definition (when `styles` has its w:pStyle) overlaid attribute by attribute
// with its direct formatting, as an element dict.
Json _para_xml_spec(pugi::xml_node p, const docxutils::StylesMap* styles);

// `base` with every non-null value of `override` stored over it; new keys follow in override's
// order. Either may be null or not an object (then it counts as empty). Neither is changed.
Json _merge_specs(const Json& base, const Json& override);

}  // namespace dorvane::format_profile
