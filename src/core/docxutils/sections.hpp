#pragma once
// The section that holds the body. A thesis keeps its cover, declarations and front matter in
// sections of their own, often with other margins; the margins a template prescribes, the margins
// a check compares and the margins a fix writes are those of the section the chapters are in.
// Template, checker, simple checker and fixer all ask this one rule.
#include <optional>
#include <string>
#include <string_view>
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
// paragraph in turn walks to its section's end each time, quadratic in a long section, and to the
// body each time, quadratic in the nesting depth. Built once for a run over a tree whose
// body-level elements stay; a paragraph it does not know (added since) takes the answer of its
// nearest known ancestor, else section_of's.
class SectionIndex {
 public:
  explicit SectionIndex(pugi::xml_node body);
  pugi::xml_node of(pugi::xml_node p) const;

 private:
  // Every element from the body's children down to the paragraphs -> its section's w:sectPr.
  std::unordered_map<pugi::xml_node_struct*, pugi::xml_node> by_node_;
};

// A section of the document: the pages one w:sectPr closes.
struct BodySection {
  pugi::xml_node sect_pr;
  size_t number = 0;        // its place among the document's sections, from 1, as Word's status bar counts them
  bool landscape = false;   // is_landscape(sect_pr)
  std::string first_text;   // the stripped text a reader sees of its first paragraph with text outside a table, or ""
};

// Every section of the document in order, found in one walk of the body, and where the thesis's
// pages start among them: at the section of the first chapter (without one, at the document's last
// section). Every section from there to the document's end takes the profile's margins (the
// back matter's too: 致谢 and 附录 share the body's text block); those before it hold the cover
// and the front matter, whose layout is the school's form, not the body's. `front_end` is the reading's
// (Reading::front_end) over `paras`, the records of root's tree. No sections when the document has no w:sectPr.
struct DocumentSections {
  std::vector<BodySection> all;
  size_t body_from = 0;  // the first section of the thesis's pages in `all`
};
DocumentSections document_sections(pugi::xml_node root, const std::vector<Paragraph>& paras,
                                   std::optional<size_t> front_end);

// The section's pages are wider than high: w:pgSz's w:w above its w:h; without both sizes,
// w:orient="landscape".
bool is_landscape(pugi::xml_node sect_pr);

// The w:pgMar attribute ("w:top", …) that holds the margin at `edge` ("top", "bottom", "left",
// "right") of the paper as a portrait page lies on it. Word turns the margins with the page when a
// section is landscape: its top lies on the paper's left (the binding edge), its left on the
// paper's bottom, so the same edges keep the same margins on paper.
const char* pg_mar_attr(std::string_view edge, bool landscape);

// A section named for a reader: 「第 3 节（横向，自「表 3-1 各方法的…」起）」.
std::string section_words(const BodySection& s);


}  // namespace dorvane::docxutils
