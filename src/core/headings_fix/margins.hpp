#pragma once
// The page margins of the thesis body: the last w:sectPr of the main document part (the
// body-level one) gets the margins of the profile key `spec` → page; earlier sections are left alone.
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/docxutils/effective.hpp"

namespace dorvane::headings_fix {

struct MarginChange {
  std::string label;  // 上, 下, 左, 右
  std::string old_value;  // "%.2fcm", or "（默认）" when the attribute was absent
  std::string new_value;  // "%.2fcm" of the profile's centimetres
  bool operator==(const MarginChange&) const = default;
};

struct MarginResult {
  bool changed = false;
  std::vector<MarginChange> sides;  // top, bottom, left, right order
};

// Sets the w:pgMar sides that differ from top_cm, bottom_cm, left_cm, right_cm. A profile value
// that does not read as a finite number, or is negative, leaves its side alone. Every side is
// checked before anything is written: when a current value is no whole number of twips the
// operation throws dorvane::Error and the document is unchanged. Does not look at the mode: the
// driver calls it only when modifying.
MarginResult _fix_sect_margins(pugi::xml_node root, const Json& profile,
                               const docxutils::DocFormat* fmt = nullptr);
// The same on the section _body_sect has found.
MarginResult _fix_margins_of(pugi::xml_node sect, const Json& profile);

// The margin in twips that _fix_sect_margins writes for `key` (top_cm, …) of a page requirement
// (format_profile::page_requirement): nothing when the value is absent, does not read or is negative.
std::optional<long long> _required_margin_twips(const Json& req, const char* key);

// The section _fix_sect_margins sets: with the document's formatting, the one that holds the body
// (docxutils::body_section with the levels `profile`'s heading map gives, the section the checks
// compare); without it, the last w:sectPr below root that is not inside a w:sectPrChange or
// w:pPrChange. Empty when there is none.
pugi::xml_node _body_sect(pugi::xml_node root, const docxutils::DocFormat* fmt = nullptr,
                          const Json& profile = Json());

}  // namespace dorvane::headings_fix
