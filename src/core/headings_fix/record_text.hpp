#pragma once
// The one writer of a formatting record's text. A pass notes the paragraph's look before it writes
// (read_look); after every pass, describe_changes compares it with the look the paragraph has in
// the copy and names each dimension whose effective value changed, before and after in the same
// words (docxutils/value_words.hpp): 「行距 1.5 倍」 → 「行距 1.25 倍」. A dimension that already met
// the requirement is therefore never presented as a change, and a record whose paragraph shows no
// change is dropped.
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/docxutils/effective.hpp"
#include "core/headings_fix/fix_types.hpp"
#include "core/headings_fix/look.hpp"

namespace dorvane::headings_fix {

ParaLook read_look(const docxutils::DocFormat& f, pugi::xml_node p);

// A built-in style by the name Word shows in Chinese (「标题 1」, 「正文」); any other by its own name.
std::string style_words(const docxutils::DocFormat& f, const std::optional<std::string>& sid);

// The dimensions that differ, in a fixed order, each in words.
// A paragraph taken off the document grid, and put on it: on the grid a line taller than the
// grid's pitch takes two of its lines, so the spacing shown is not the one set.
inline constexpr const char* GRID_OFF_WORDS = "取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）";
inline constexpr const char* GRID_ON_WORDS = "改为“对齐到网格”（行距按文档网格的行高排）";
std::vector<LookEntry> look_changes(const ParaLook& before, const ParaLook& after);

// The formatting a heading shows, for its record: 「黑体 三号 加粗 居中」.
std::string look_summary(const ParaLook& l);

// For each record with a `before` look: its entries from the look of its paragraph as `copy_fmt`
// (the styles the copy carries) shows it now, and old/new from them. A record whose paragraph shows
// no change and that says nothing else (a removed leading blank, a picture's layout) is dropped.
void describe_changes(std::vector<Change>& changes, const docxutils::DocFormat& copy_fmt);

// The entries as a reader takes them in a comment: 「字号 小四 → 三号；两端对齐 → 居中」, then the
// record's note; empty when there is neither.
std::string change_words(const Change& c);

}  // namespace dorvane::headings_fix
