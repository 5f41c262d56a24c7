#include "core/docxutils/reading.hpp"

#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

ReadingView general_view() { return {}; }

namespace {

// The w:document of the tree that holds `n`.
pugi::xml_node document_of(pugi::xml_node n) {
  for (pugi::xml_node c = n.root().first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return std::strcmp(c.name(), "w:document") == 0 ? c : pugi::xml_node();
  return {};
}

}  // namespace

Role Reading::role(size_t i) const {
  for (const ReferenceList& l : regions_.ref_lists) {
    if (i == l.heading) return Role::reference_heading;
    const auto it = std::lower_bound(l.lines.begin(), l.lines.end(), i,
                                     [](const std::pair<size_t, RefLine>& line, size_t k) { return line.first < k; });
    if (it != l.lines.end() && it->first == i)
      return it->second != RefLine::entry ? Role::list_line : rest_of(i) ? Role::rest : Role::entry;
  }
  if (i < paras_->size() && contents_line(i)) return Role::contents;
  if (regions_.first_chap && i == *regions_.first_chap) return Role::chapter;
  if (in_body(i)) return Role::body;
  if (const auto end = body_end(); end && i >= *end) return Role::back;
  return in_front(i) ? Role::front : Role::unplaced;
}

std::optional<size_t> Reading::rest_of(size_t i) const {
  for (const ReferenceList& l : regions_.ref_lists) {
    if (i <= l.heading || i >= l.end) continue;
    const auto it = std::lower_bound(l.rests.begin(), l.rests.end(), i,
                                     [](const std::pair<size_t, size_t>& r, size_t k) { return r.first < k; });
    if (it != l.rests.end() && it->first == i) return it->second;
  }
  return std::nullopt;
}

bool Reading::non_prose(size_t i) const {
  if (non_prose_.size() != paras_->size()) non_prose_.assign(paras_->size(), -1);
  signed char& known = non_prose_[i];
  if (known < 0) known = is_non_prose_line(*fmt_, (*paras_)[i], text::strip((*paras_)[i].text)) ? 1 : 0;
  return known == 1;
}

bool Reading::contents_line(size_t i) const {
  if (i >= paras_->size()) return false;
  if (contents_.size() != paras_->size()) contents_.assign(paras_->size(), -1);
  signed char& known = contents_[i];
  if (known < 0) {
    const Paragraph& p = (*paras_)[i];
    bool line = false;
    if (p.in_toc) {
      // The records' in_toc knows no profile: a style the profile names as a heading style is no
      // contents style, though a contents field or a leader line in it still is a contents line.
      const bool only_by_style = p.style && has_style_id(&view_.heading_sids, *p.style) &&
                                 !(p.has_field && _para_has_toc_field(p.elem)) && !toc_line(p.text);
      line = !only_by_style;
    }
    if (!line) line = is_toc_residue(text::strip(p.text)) && !heads_->heading(i);
    known = line ? 1 : 0;
  }
  return known == 1;
}

void Reading::read(pugi::xml_node root) {
  const std::vector<Paragraph>& records = *paras_;
  root_ = root;
  nodes_.reserve(records.size());
  for (const Paragraph& p : records) {
    nodes_.push_back(p.elem);
    if (p.in_table && p.elem) tbl_ps_.insert(p.elem);
  }
  for (const Paragraph& p : records)
    if (p.in_text_box && p.elem) text_box_.insert(p.elem);
  // The headings come before the lists: a list that a chapter ends with ends at a chapter's title.
  heads_.emplace(records, *fmt_, view_.levels);
  styled_chapters_ = heads_->styled_chapters();
  contents_bookmarks_ = heads_->contents_bookmarks();
  demoted_ = heads_->demoted();
  regions_ = find_regions(tbl_ps_, *styles_, view_.heading_sids, *fmt_, records, *heads_);
  for (const ReferenceList& l : regions_.ref_lists)
    for (size_t i : l.entries()) ref_entries_.push_back(i);
  if (!regions_.ref_lists.empty() && regions_.ref_lists[regions_.main_list].end < records.size())
    ref_end_ = regions_.ref_lists[regions_.main_list].end;
  if (root_) cap_targets_ = _caption_targets(root_, records);
  cover_ = cover_paras(nodes_, regions_.first_chap);
  pages_ = structural_sections(records, *heads_, tbl_ps_, *styles_, *fmt_, regions_.first_chap,
                               regions_.ref_start, regions_.back_start);
  sections_ = std::make_shared<const SectionIndex>(xml::child(root_, "w:body"));
  if (root_) doc_sections_ = document_sections(root_, records, front_end());
}

Reading read_records(const std::vector<Paragraph>& records, const DocFormat& fmt, const StylesMap& styles,
                     ReadingView view) {
  Reading rd(records, fmt, styles, std::move(view));
  rd.read(records.empty() || !records.front().elem ? pugi::xml_node() : document_of(records.front().elem));
  return rd;
}

std::span<const BodySection> Reading::body_sections() const {
  return std::span<const BodySection>(doc_sections_.all).subspan(std::min(doc_sections_.body_from, doc_sections_.all.size()));
}

std::span<const BodySection> Reading::front_sections() const {
  return std::span<const BodySection>(doc_sections_.all).first(std::min(doc_sections_.body_from, doc_sections_.all.size()));
}

pugi::xml_node Reading::body_sect() const {
  return doc_sections_.body_from < doc_sections_.all.size() ? doc_sections_.all[doc_sections_.body_from].sect_pr
                                                            : pugi::xml_node();
}

const BodySection& Reading::section(size_t i) const {
  static const BodySection none;
  const std::vector<BodySection>& all = doc_sections_.all;
  if (all.empty() || i >= paras_->size()) return none;
  const pugi::xml_node s = sections_->of((*paras_)[i].elem);
  // A document has a few sections: a search is cheaper than a map.
  for (const BodySection& b : all)
    if (b.sect_pr == s) return b;
  return all.back();
}

bool Reading::takes_profile_margins(const BodySection& s) const {
  const std::vector<BodySection>& all = doc_sections_.all;
  for (size_t k = doc_sections_.body_from; k < all.size(); ++k)
    if (all[k].sect_pr == s.sect_pr) return true;
  return false;
}

PageMargins body_margins(const Reading& rd) { return section_margins(rd.body_sect()); }

Reading read_thesis(const Thesis& t, ReadingView view) {
  Reading rd(t.paras, t.fmt, t.styles, std::move(view));
  rd.read(document_of(t.root()));
  return rd;
}

}  // namespace dorvane::docxutils
