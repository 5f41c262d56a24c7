#pragma once
// Pictures made to sit in the text: a floating picture becomes inline, one wider than the text
// area is scaled down to it, and a paragraph that holds only pictures is centred without exact
// line spacing or first-line indent.
#include <ostream>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/docxutils/sections.hpp"
#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

// The width of the text area of section `s` in the copy, in EMU, at least half the default width:
// its page width minus its left and right margins, those the margin pass will write there when
// `profile_margins` (the section holds the thesis's pages: the profile's page requirement, a
// landscape section's left and right taking the paper's bottom and top), else those it states,
// else 1800 twips each. No section or page width: the default width. Throws dorvane::Error when a
// section value that is used is no whole number of twips.
long long _text_area_width_emu(const docxutils::BodySection& s, bool profile_margins, const Json& profile);
// Replaces the drawing's wp:anchor by a wp:inline holding its extent, effect extent, docPr,
// graphic-frame properties and graphic.
bool _convert_anchor_to_inline(pugi::xml_node drawing_el);

// Scales a picture wider than max_width_emu to that width, its height in proportion (truncated).
// Throws dorvane::Error, having changed nothing, when the extent does not read as whole numbers.
bool _scale_oversized_drawing(pugi::xml_node drawing_el, long long max_width_emu,
                              pugi::xml_node container = pugi::xml_node());

// A floating VML shape (an embedded object, a Visio drawing) wrapped square, tight or through that
// leaves less than a quarter of the text width beside it is wrapped top and bottom: a column that
// narrow beside a figure only breaks its caption and the heading after it into stray characters.
bool _wrap_wide_floating_shapes(pugi::xml_node p, long long text_width_emu);

// A paragraph without text: centred, exact line spacing made single, no first-line indent (with
// `fmt`, judged and written so that none shows).
bool _normalize_image_para_format(pugi::xml_node p, const docxutils::DocFormat* fmt = nullptr);

// One "image" record per changed paragraph of `paras` (the tree's w:p elements in document order
// as listed before any change), each picture fitted to the width `widths` gives its paragraph. A
// picture whose extent does not read is left as it is with the tag "[图片归一化跳过] " on `err`;
// the other pictures go on.
std::vector<Change> _normalize_images(const std::vector<long long>& widths, const std::vector<pugi::xml_node>& paras,
                                      const NodeSet* skip_paras, std::ostream* err,
                                      const docxutils::DocFormat* fmt = nullptr);
// The same over every paragraph of a tree of one section (tests): the text width of its last
// w:sectPr under the profile's margins.
std::vector<Change> _normalize_images(pugi::xml_node root, const Json& profile = Json(),
                                      const NodeSet* skip_paras = nullptr, std::ostream* err = nullptr);
}  // namespace dorvane::headings_fix
