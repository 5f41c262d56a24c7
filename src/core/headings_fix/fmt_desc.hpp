#pragma once
// Short Chinese descriptions of formats for change records: the requirement a paragraph was
// formatted by, and the explicit formatting a paragraph carries. Entries are joined by " / ".
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"

namespace dorvane::headings_fix {

// Font, size text, first-line indent and exact line height of an element dict; "（同模板）" when
// it states none of them.
std::string _fmt_summary(const Json& spec);

// East Asian font and size of the first runs that carry them, and whether the paragraph has a
// first-line indent in characters. Reads the paragraph alone; the requirement is not consulted.
std::string _current_fmt(pugi::xml_node p, const Json& spec = Json::object());
// The same from `runs`, the w:r elements below p in document order (xml::descendants(p, "w:r")).
std::string _current_fmt_of(pugi::xml_node p, const std::vector<pugi::xml_node>& runs);

}  // namespace dorvane::headings_fix
