#include "core/docxutils/sections.hpp"

#include <cstring>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

namespace {

bool named(pugi::xml_node n, const char* name) { return n && std::strcmp(n.name(), name) == 0; }

// The w:sectPr a body-level paragraph ends its section with, if any.
pugi::xml_node closing_sect_pr(pugi::xml_node p) {
  return named(p, "w:p") ? xml::child(xml::child(p, "w:pPr"), "w:sectPr") : pugi::xml_node();
}

// The child of w:body that holds p (a table, a content control, the paragraph itself).
pugi::xml_node body_child(pugi::xml_node p) {
  pugi::xml_node top = p;
  while (top && top.parent() && !named(top.parent(), "w:body")) top = top.parent();
  return top && top.parent() ? top : pugi::xml_node();
}

// The w:sectPr that ends the section a body child n lies in, if n ends one.
pugi::xml_node ending_sect_pr(pugi::xml_node n) { return named(n, "w:sectPr") ? n : closing_sect_pr(n); }

}  // namespace

pugi::xml_node section_of(pugi::xml_node p) {
  for (pugi::xml_node n = body_child(p); n; n = n.next_sibling())
    if (pugi::xml_node s = ending_sect_pr(n)) return s;
  return {};
}

SectionIndex::SectionIndex(pugi::xml_node body) {
  pugi::xml_node sect;
  for (pugi::xml_node n = body.last_child(); n; n = n.previous_sibling()) {
    if (pugi::xml_node s = ending_sect_pr(n)) sect = s;
    by_top_.emplace(n.internal_object(), sect);
  }
}

pugi::xml_node SectionIndex::of(pugi::xml_node p) const {
  const pugi::xml_node top = body_child(p);
  if (!top) return {};
  const auto it = by_top_.find(top.internal_object());
  return it != by_top_.end() ? it->second : section_of(p);
}

pugi::xml_node body_section(pugi::xml_node root, const std::vector<Paragraph>& paras, const Regions& reg,
                            const SectionIndex& sections) {
  if (reg.first_chap && !reg.first_chap_fallback && *reg.first_chap < paras.size())
    if (pugi::xml_node s = sections.of(paras[*reg.first_chap].elem)) return s;
  return body_sect_pr(root);
}

}  // namespace dorvane::docxutils
