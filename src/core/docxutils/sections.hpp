#pragma once
// The section that holds the body. A thesis keeps its cover, declarations and front matter in
// sections of their own, often with other margins; the margins a template prescribes, the margins
// a check compares and the margins a fix writes are those of the section the chapters are in.
// Template, checker, simple checker and fixer all ask this one rule.
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/regions.hpp"

namespace dorvane::docxutils {

// The w:sectPr that closes the section holding paragraph p: that of p's own body-level paragraph
// or of the first one after it, else the body's last w:sectPr. Old properties a tracked change
// keeps (w:sectPrChange, w:pPrChange) never count. Empty when the document has no w:sectPr.
pugi::xml_node section_of(pugi::xml_node p);

// section_of for every paragraph of one body, found in one pass: asking section_of of each
// paragraph in turn walks to its section's end each time, quadratic in a long section. Built once
// for a run over a tree whose body-level elements stay; one it does not know (added since) is
// looked up by section_of.
class SectionIndex {
 public:
  explicit SectionIndex(pugi::xml_node body);
  pugi::xml_node of(pugi::xml_node p) const;

 private:
  std::unordered_map<pugi::xml_node_struct*, pugi::xml_node> by_top_;  // body child -> its w:sectPr
};

// The body's section: the one that holds the first chapter heading of `reg` (found over `paras`,
// the records of root's tree); without one, the last section (body_sect_pr).
pugi::xml_node body_section(pugi::xml_node root, const std::vector<Paragraph>& paras, const Regions& reg,
                            const SectionIndex& sections);

}  // namespace dorvane::docxutils
