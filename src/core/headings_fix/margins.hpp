#pragma once
// The page margins of the thesis: every section from the first chapter's to the document's end
// (docxutils::Reading::body_sections) gets the margins of the profile key `spec` → page, a landscape
// one on the paper edges a portrait page has them on; the cover's and front matter's sections are
// left alone.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/sections.hpp"

namespace dorvane::headings_fix {

struct MarginChange {
  std::string label;  // 上, 下, 左, 右: the section's own side, as its page setup shows it
  std::string old_value;  // "%.2fcm", or "（默认）" when the attribute was absent
  std::string new_value;  // "%.2fcm" of the profile's centimetres
  std::string paper;  // the paper edge that side lies on where it is another one (landscape), else ""
  bool operator==(const MarginChange&) const = default;
};

// A side of a section's w:pgMar with the profile key of the paper edge it lies on
// (docxutils::pg_mar_attr): a landscape section's top holds left_cm.
struct SectSide {
  const char* attr;   // w:top, w:bottom, w:left, w:right
  const char* key;    // top_cm, …
  const char* label;  // the side's: 上, …
  const char* paper;  // the key's edge: 上, …
};
// In the order top, bottom, left, right of the section's own sides.
const std::array<SectSide, 4>& _sect_sides(bool landscape);

struct MarginResult {
  bool changed = false;
  std::vector<MarginChange> sides;  // top, bottom, left, right order
};

// Sets the w:pgMar sides of `sect` that differ from the profile's top_cm, bottom_cm, left_cm,
// right_cm, each side from the key _sect_sides gives it in the section's orientation. A profile
// value that does not read as a finite number, or is negative, leaves its side alone. Every side
// is checked before anything is written: when a current value is no whole number of twips the
// operation throws dorvane::Error and the document is unchanged. Does not look at the mode: the
// driver calls it only when modifying.
MarginResult _fix_margins_of(pugi::xml_node sect, const Json& profile);

// One body section and what its margins became.
struct SectionMargins {
  docxutils::BodySection section;
  MarginResult result;
};
// _fix_margins_of on each of `sections` (docxutils::Reading::body_sections), in order. A side whose current
// value is no whole number of twips is left alone and its message, naming the section where there
// are several, goes to `skipped`; the other sides and sections are still set.
std::vector<SectionMargins> _fix_sect_margins(std::span<const docxutils::BodySection> sections,
                                              const Json& profile, std::vector<std::string>& skipped);

// The margin in twips that _fix_margins_of writes for `key` (top_cm, …) of a page requirement
// (format_profile::page_requirement): nothing when the value is absent, does not read or is negative.
std::optional<long long> _required_margin_twips(const Json& req, const char* key);

}  // namespace dorvane::headings_fix
