#include "core/docxutils/sections.hpp"

#include <algorithm>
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

// The stripped text a body child opens with as a reader sees it, white space folded: a paragraph's
// or that of the first paragraph with text in a content control; none for a table.
std::string opening_text(pugi::xml_node n) {
  auto folded = [](pugi::xml_node p) { return text::join(text::split_ws(visible_para_text(p)), " "); };
  if (named(n, "w:p")) return folded(n);
  if (!named(n, "w:sdt")) return {};
  // One walk past the tables: a walk up from each paragraph is quadratic in the nesting depth.
  std::string t;
  xml::walk_elements(n, [&](pugi::xml_node e) {
    if (named(e, "w:tbl")) return xml::Visit::skip;
    if (!named(e, "w:p")) return xml::Visit::descend;
    t = folded(e);
    return t.empty() ? xml::Visit::skip : xml::Visit::stop;
  });
  return t;
}

}  // namespace

pugi::xml_node section_of(pugi::xml_node p) {
  for (pugi::xml_node n = body_child(p); n; n = n.next_sibling())
    if (pugi::xml_node s = ending_sect_pr(n)) return s;
  return {};
}

SectionIndex::SectionIndex(pugi::xml_node body) {
  // Every element down to the paragraphs is keyed, from the body's children down, so that a
  // paragraph deep in nested tables or content controls is answered by one look-up instead of a
  // walk to the body per question (quadratic in the depth). A paragraph's own content (a text
  // box's paragraphs) is left to the walk up to its keyed paragraph.
  pugi::xml_node sect;
  std::vector<pugi::xml_node> todo;
  for (pugi::xml_node top = body.last_child(); top; top = top.previous_sibling()) {
    if (pugi::xml_node s = ending_sect_pr(top)) sect = s;
    todo.push_back(top);
    while (!todo.empty()) {
      const pugi::xml_node n = todo.back();
      todo.pop_back();
      by_node_.emplace(n.internal_object(), sect);
      if (n.type() != pugi::node_element || named(n, "w:p")) continue;
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) todo.push_back(c);
    }
  }
}

pugi::xml_node SectionIndex::of(pugi::xml_node p) const {
  for (pugi::xml_node n = p; n; n = n.parent()) {
    const auto it = by_node_.find(n.internal_object());
    if (it != by_node_.end()) return it->second;
  }
  return section_of(p);
}

DocumentSections document_sections(pugi::xml_node root, const std::vector<Paragraph>& paras,
                                   std::optional<size_t> front_end) {
  pugi::xml_node start;
  if (front_end && *front_end < paras.size()) start = body_child(paras[*front_end].elem);
  DocumentSections out;
  std::optional<size_t> from;  // the first chapter's section in `all`
  std::string first;
  for (pugi::xml_node n = xml::child(root, "w:body").first_child(); n; n = n.next_sibling()) {
    if (start && n == start) from = out.all.size();
    if (first.empty()) first = opening_text(n);
    if (pugi::xml_node s = ending_sect_pr(n)) {
      out.all.push_back({s, out.all.size() + 1, is_landscape(s), std::move(first)});
      first.clear();
    }
  }
  if (from && *from < out.all.size()) {
    out.body_from = *from;
    return out;
  }
  // Without a chapter, the document's own last section: a w:sectPr below the body's level counts.
  const pugi::xml_node last = body_sect_pr(root);
  if (!last) return out;
  for (size_t k = 0; k < out.all.size(); ++k)
    if (out.all[k].sect_pr == last) {
      out.body_from = k;
      return out;
    }
  out.all.push_back(BodySection{last, 0, is_landscape(last), ""});
  out.body_from = out.all.size() - 1;
  return out;
}

bool is_landscape(pugi::xml_node sect_pr) {
  const pugi::xml_node sz = xml::child(sect_pr, "w:pgSz");
  const auto w = text::to_int(xml::attr(sz, "w:w").value_or("")), h = text::to_int(xml::attr(sz, "w:h").value_or(""));
  if (w && h) return *w > *h;
  return xml::attr(sz, "w:orient") == "landscape";
}

const char* pg_mar_attr(std::string_view edge, bool landscape) {
  struct Edge {
    std::string_view name;
    const char* portrait;
    const char* landscape;
  };
  static constexpr Edge edges[] = {{"top", "w:top", "w:right"},
                                   {"bottom", "w:bottom", "w:left"},
                                   {"left", "w:left", "w:top"},
                                   {"right", "w:right", "w:bottom"}};
  for (const Edge& e : edges)
    if (e.name == edge) return landscape ? e.landscape : e.portrait;
  return nullptr;
}

std::string section_words(const BodySection& s) {
  std::vector<std::string> notes;
  if (s.landscape) notes.push_back("横向");
  if (!s.first_text.empty())
    notes.push_back("自「" + (text::length(s.first_text) > 12 ? text::slice(s.first_text, 0, 11) + "…" : s.first_text) + "」起");
  std::string w = s.number ? "第 " + std::to_string(s.number) + " 节" : std::string("正文所在节");
  if (!notes.empty()) w += "（" + text::join(notes, "，") + "）";
  return w;
}

}  // namespace dorvane::docxutils
