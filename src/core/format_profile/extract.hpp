#pragma once
// A school's template analysed into the format profile (格式画像): requirements per heading level,
// body text, structural pages and page margins. Comments win over the template's style definitions
// key by key; what neither gives stays absent, so the checker and fixer apply the general rules.
//
// Profile keys, in order: source, headings, headingStyles, body, levels, page, tables, refExample,
// `spec` (the merged comment requirements), comment_count. The template is only read.
#include <filesystem>

#include "base/json.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::format_profile {

// Throws dorvane::Error for a template that cannot be read (not a ZIP, no word/document.xml, bad
// XML). A template comment whose text does not parse, or an odd style definition, contributes
// nothing; the rest is still extracted.
Json extract(const std::filesystem::path& path);

// The 26-key profile record `spec` made from a comment requirement bundle {cats, page, count}; the bundle is not changed.
Json _build_spec(const Json& comment_specs);

// The note of the profile's `tables` for the first table's border map (null: no table). An edge
// counts as drawn when present and neither "none" nor "nil".
Json _tables_verdict(const docxutils::TableBorders* first_table_borders);

}  // namespace dorvane::format_profile
