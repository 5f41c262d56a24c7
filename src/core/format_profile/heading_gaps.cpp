#include "core/format_profile/heading_gaps.hpp"

#include <cstring>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::format_profile {

bool says_adjacent_headings_no_gap(std::string_view text) {
  static const re::Regex rx(
      R"(标题(?:与|和|跟)标题(?:之间|间)?(?:不|无需|不必|不用)(?:空行|空|留空|加空行)|(?:两|二|多)级标题连排[^。；;]*?(?:可省|不空|可不空|免空))");
  return rx.search(text).has_value();
}

bool adjacent_headings_no_gap(const Json& profile) {
  if (!profile.is_object()) return false;
  const auto spec = profile.find("spec");
  if (spec == profile.end() || !spec->is_object()) return false;
  const auto v = spec->find(kAdjacentHeadingsNoGap);
  return v != spec->end() && v->is_boolean() && v->get<bool>();
}

namespace {

bool is_block(pugi::xml_node n) {
  return n.type() == pugi::node_element &&
         (std::strcmp(n.name(), "w:p") == 0 || std::strcmp(n.name(), "w:tbl") == 0 || std::strcmp(n.name(), "w:sdt") == 0);
}

}  // namespace

bool heading_beside(const docxutils::Reading& rd, size_t i, const char* side) {
  const bool before = std::string_view(side) == "before";
  if (i >= rd.nodes().size() || (before && i == 0) || (!before && i + 1 >= rd.nodes().size())) return false;
  const pugi::xml_node p = rd.nodes()[i];
  pugi::xml_node q = before ? p.previous_sibling() : p.next_sibling();
  while (q && !is_block(q)) q = before ? q.previous_sibling() : q.next_sibling();
  const size_t j = before ? i - 1 : i + 1;
  if (!q || q != rd.nodes()[j]) return false;
  // A sentence in a heading style is body text (the fix demotes it): no heading.
  return rd.heading(j).has_value();
}

ExemptSides exempt_heading_sides(const Json& profile, const docxutils::Reading& rd, size_t i) {
  if (!adjacent_headings_no_gap(profile)) return {};
  return {heading_beside(rd, i, "before"), heading_beside(rd, i, "after")};
}

Json without_sides(const Json& spec, ExemptSides sides) {
  if (!spec.is_object() || (!sides.before && !sides.after)) return spec;
  Json out = spec;
  if (sides.before)
    for (const char* k : {"before_pt", "before_lines"}) out.erase(k);
  if (sides.after)
    for (const char* k : {"after_pt", "after_lines"}) out.erase(k);
  return out;
}

}  // namespace dorvane::format_profile
