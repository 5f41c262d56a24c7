#pragma once
// Paragraph-level primitives for leaving the table of contents alone and for giving headings a
// style that really exists in the thesis: style id and text of a paragraph, the TOC tests, setting
// a paragraph's style, and resolving a wanted heading style id against the thesis's own styles.
#include <optional>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/docxutils/package.hpp"
#include "core/headings_fix/context.hpp"

namespace dorvane::headings_fix {

// w:val of the w:pStyle of the paragraph's own w:pPr; nullopt when any of them is missing.
std::optional<std::string> _cur_style_id(pugi::xml_node p);
// The same without a copy, for a look that ends before the paragraph's style is changed.
std::optional<std::string_view> _cur_style_ref(pugi::xml_node p);
// Every w:t below the paragraph joined, untrimmed (field codes, tabs and breaks add nothing).
std::string _text_of(pugi::xml_node p);

// A style named like a TOC style ("toc 1", "TOC Heading", "目录", "Table of Contents"); only the
// name in the styles map counts, and a style the profile names as a heading style never is one.
bool _is_toc_style(std::optional<std::string_view> sid, const docxutils::StylesMap* styles_map,
                   const std::set<std::string>* heading_sids = nullptr);
// The paragraph holds a contents field: a field whose instruction's first word is TOC, or a
// PAGEREF or HYPERLINK field that points at a "_Toc" bookmark (the entries a TOC generates).
bool _para_has_toc_field(pugi::xml_node p);
// TOC residue text, a TOC style (exempting the profile's heading styles), or a contents field.
bool _is_toc_para(pugi::xml_node p, const docxutils::StylesMap* styles_map,
                  const std::set<std::string>* heading_sids);

// Sets the paragraph's w:pStyle (creating w:pPr and w:pStyle as first children when missing).
// Does nothing in annotate-only mode.
void _set_style(const FixContext& ctx, pugi::xml_node p, const std::string& style_val);

// The id the document gives the template's heading style `target` (named `name` in the template):
// the wanted id when it is empty; the document's style of the same name (trimmed, lower-cased);
// without a name, the wanted id when it is defined; else the first style, in styles-part order,
// whose name is "heading N", "标题 N", "headingN", "标题N" or "N级标题" (N the level cut to a whole
// number) and is no TOC style; else the wanted id when the document does not define it, and when
// the document uses that id for another style, the first free id "<target>-1", "<target>-2", ….
std::optional<std::string> _resolve_heading_style(const std::optional<std::string>& target,
                                                  const docxutils::StylesMap* styles_map,
                                                  const Json& lvl, std::string_view name = {});

}  // namespace dorvane::headings_fix
