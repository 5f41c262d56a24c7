#pragma once
// The table-of-contents rules every tool shares: which style is a contents style, which field makes
// a contents line, and the paragraph's current style id they are judged by. A contents line is left
// alone by the fixer and never checked as body text, so checker and fixer must agree on it.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

// w:val of the w:pStyle of the paragraph's own w:pPr; nullopt when any of them is missing.
std::optional<std::string> _cur_style_id(pugi::xml_node p);
// The same without a copy, for a look that ends before the paragraph's style is changed.
std::optional<std::string_view> _cur_style_ref(pugi::xml_node p);

// sid is one of ids (none when ids is null). A scan, not a find: such sets hold a handful of
// heading ids, and a style reference may be huge, so it is not copied into a key.
bool has_style_id(const std::set<std::string>* ids, std::string_view sid);

// A contents style: the id Word gives one ("TOC", "TOC1", "toc 2"), or a name in the styles map
// like a contents style's ("toc 1", "TOC Heading", "目录", "Table of Contents"). The id alone
// counts because a reader without the styles part, or a paragraph that names a style the part
// lacks, still sees Word's own contents lines; the name counts because localised Word and
// LibreOffice give the same styles other ids ("10", "Contents1"). A style the profile names as a
// heading style (heading_sids) never is one.
bool is_toc_style_id(std::optional<std::string_view> sid, const StylesMap* styles_map = nullptr,
                     const std::set<std::string>* heading_sids = nullptr);

// The paragraph holds a contents field: a field whose instruction's first word is TOC, or a
// PAGEREF or HYPERLINK field that points at a "_Toc" bookmark (the entries a TOC generates).
bool _para_has_toc_field(pugi::xml_node p);
// TOC residue text, a TOC style (exempting the profile's heading styles), or a contents field.
bool _is_toc_para(pugi::xml_node p, const StylesMap* styles_map, const std::set<std::string>* heading_sids);

// The bookmarks the document's contents entries point at: Word's 「_Toc…」 bookmarks named by a
// hyperlink's anchor or a PAGEREF or HYPERLINK field. A paragraph that holds the start of one is a
// heading the contents lists, however long or sentence-like its words (a template's sample of a
// long heading). Only the records that hold a hyperlink or a field are looked into.
std::set<std::string> contents_bookmarks(const std::vector<Paragraph>& records);
bool listed_in_contents(pugi::xml_node p, const std::set<std::string>& bookmarks);
// What the fix's record and comment on such a paragraph say, where it wore a heading style: the
// check of the copy lists the paragraphs a comment saying it is on for the advisor to confirm.
inline constexpr std::string_view DEMOTED_HEADING = "标题样式改为正文";

// A contents line by its text alone: a chapter or section number, a leader of dots or ellipses,
// a page number.
bool toc_line(std::string_view text);
// The records' in_toc: a contents style, a contents field, or a contents line by its text.
bool _para_in_toc(pugi::xml_node p, std::string_view text, const std::optional<std::string>& style,
                  const StylesMap* styles_map);

}  // namespace dorvane::docxutils
