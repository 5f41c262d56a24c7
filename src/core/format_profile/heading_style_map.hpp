#pragma once
// The template's anchor heading styles: per level 1..3 the paragraph style that its headings use
// most, so the fixer can give a thesis the school's very styles by id.
#include <filesystem>
#include <string_view>

#include "base/json.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::format_profile {

// "1".."3" -> anchor record {level, styleId, name, font, size, xml}, only for levels whose most
// used style (ties: the first counted) is a heading style (docxutils::is_heading_style). TOC paragraphs and TOC styles are not
// counted. `root` is the template's main document part; `path` is read for style definitions only.
Json _heading_style_map(const std::filesystem::path& path, const docxutils::StylesMap& styles,
                        pugi::xml_node root);
// The same with the style definitions taken from the styles part already read into `fmt`, so one
// opening of the package serves the whole extraction.
Json _heading_style_map(const docxutils::StylesMap& styles, pugi::xml_node root, const docxutils::DocFormat& fmt);

}  // namespace dorvane::format_profile
