#include "core/docxutils/reading.hpp"

#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

ReadingView general_view() { return {}; }

namespace {

pugi::xml_node document_of(const std::vector<Paragraph>& records) {
  if (records.empty() || !records.front().elem) return {};
  for (pugi::xml_node n = records.front().elem.root().first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) return std::strcmp(n.name(), "w:document") == 0 ? n : pugi::xml_node();
  return {};
}

}  // namespace

std::optional<int> Reading::heading_level(size_t i, std::string_view stripped_text) const {
  return mapped_heading_level(*fmt, (*paras)[i], stripped_text, styled_chapters, view.levels);
}

std::optional<int> Reading::heading_level(pugi::xml_node p, std::string_view stripped_text) const {
  return mapped_heading_level(*fmt, p, stripped_text, styled_chapters, view.levels);
}

Role Reading::role(size_t i) const {
  for (const ReferenceList& l : regions.ref_lists) {
    if (i == l.heading) return Role::reference_heading;
    const auto it = std::lower_bound(l.lines.begin(), l.lines.end(), i,
                                     [](const std::pair<size_t, RefLine>& line, size_t k) { return line.first < k; });
    if (it != l.lines.end() && it->first == i) return it->second == RefLine::entry ? Role::entry : Role::list_line;
  }
  if (i < paras->size() && (*paras)[i].in_toc) return Role::contents;
  if (regions.first_chap && i == *regions.first_chap) return Role::chapter;
  if (in_body(i)) return Role::body;
  if (const auto end = body_end(); end && i >= *end) return Role::back;
  return Role::front;
}

bool Reading::opens_chapter(size_t i) const {
  if (regions.first_chap && i == *regions.first_chap) return !regions.first_chap_fallback;
  return in_body(i) && heads_->chapter_title(i);
}

bool Reading::non_prose(size_t i) const {
  if (non_prose_.size() != paras->size()) non_prose_.assign(paras->size(), -1);
  signed char& known = non_prose_[i];
  if (known < 0) known = is_non_prose_line(*fmt, (*paras)[i], text::strip((*paras)[i].text)) ? 1 : 0;
  return known == 1;
}

Reading read_records(const std::vector<Paragraph>& records, const DocFormat& fmt, const StylesMap& styles,
                     ReadingView view) {
  Reading rd;
  rd.paras = &records;
  rd.fmt = &fmt;
  rd.styles = &styles;
  rd.view = std::move(view);
  rd.root = document_of(records);
  rd.nodes.reserve(records.size());
  for (const Paragraph& p : records) {
    rd.nodes.push_back(p.elem);
    if (p.in_table && p.elem) rd.tbl_ps.insert(p.elem);
  }
  for (const Paragraph& p : records)
    if (p.in_text_box && p.elem) rd.text_box.insert(p.elem);
  // The headings come before the lists: a list that a chapter ends with ends at a chapter's title.
  rd.heads_.emplace(records, fmt, rd.view.levels);
  rd.styled_chapters = rd.heads_->styled_chapters();
  rd.contents_bookmarks = rd.heads_->contents_bookmarks();
  rd.demoted = rd.heads_->demoted();
  rd.regions = find_regions(rd.nodes, rd.tbl_ps, styles, rd.view.heading_sids, fmt, records, *rd.heads_);
  for (const ReferenceList& l : rd.regions.ref_lists)
    for (size_t i : l.entries()) rd.ref_entries.push_back(i);
  if (!rd.regions.ref_lists.empty() && rd.regions.ref_lists.back().end < records.size())
    rd.ref_end = rd.regions.ref_lists.back().end;
  if (rd.root) rd.cap_targets = _caption_targets(rd.root, &records);
  if (rd.root) {
    rd.sections = std::make_shared<const SectionIndex>(xml::child(rd.root, "w:body"));
    rd.doc_sections_ = document_sections(rd.root, records, rd.regions);
  }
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
  if (all.empty() || !sections || i >= paras->size()) return none;
  const pugi::xml_node s = sections->of((*paras)[i].elem);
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

Reading read_thesis(const Thesis& t, ReadingView view) { return read_records(t.paras, t.fmt, t.styles, std::move(view)); }

}  // namespace dorvane::docxutils
