#include "core/docxutils/reading.hpp"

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

void assign_roles(Reading& rd) {
  const std::vector<Paragraph>& recs = rd.records();
  rd.roles.assign(recs.size(), Role::front);
  const Regions& r = rd.regions;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (recs[i].in_toc) rd.roles[i] = Role::contents;
    else if (r.first_chap && i == *r.first_chap) rd.roles[i] = Role::chapter;
    else if (rd.in_body(i)) rd.roles[i] = Role::body;
    else if (const auto end = rd.body_end(); end && i >= *end) rd.roles[i] = Role::back;
  }
  for (const ReferenceList& l : r.ref_lists) {
    if (l.heading < recs.size()) rd.roles[l.heading] = Role::reference_heading;
    for (const auto& [i, kind] : l.lines)
      if (i < recs.size()) rd.roles[i] = kind == RefLine::entry ? Role::entry : Role::list_line;
  }
}

}  // namespace

std::optional<int> Reading::heading_level(size_t i, std::string_view stripped_text) const {
  return mapped_heading_level(*fmt, (*paras)[i], stripped_text, styled_chapters, view.levels);
}

std::optional<int> Reading::heading_level(pugi::xml_node p, std::string_view stripped_text) const {
  return mapped_heading_level(*fmt, p, stripped_text, styled_chapters, view.levels);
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
  rd.styled_chapters = has_styled_chapters(fmt, rd.nodes);
  rd.contents_bookmarks = contents_bookmarks(records);
  rd.regions = find_regions(rd.nodes, rd.tbl_ps, styles, rd.view.heading_sids, fmt, records, rd.view.levels);
  for (const ReferenceList& l : rd.regions.ref_lists)
    for (size_t i : l.entries()) rd.ref_entries.push_back(i);
  if (!rd.regions.ref_lists.empty() && rd.regions.ref_lists.back().end < records.size())
    rd.ref_end = rd.regions.ref_lists.back().end;
  rd.demoted = chapter_cluster(rd.nodes, &records).demote;
  if (rd.root) rd.cap_targets = _caption_targets(rd.root, &records);
  assign_roles(rd);
  if (rd.root) {
    rd.sections = std::make_shared<const SectionIndex>(xml::child(rd.root, "w:body"));
    rd.body_sect = body_section(rd.root, records, rd.regions, *rd.sections);
    rd.body_sections = docxutils::body_sections(rd.root, records, rd.regions);
  }
  return rd;
}

PageMargins body_margins(const Reading& rd) { return section_margins(rd.body_sect); }

Reading read_thesis(const Thesis& t, ReadingView view) { return read_records(t.paras, t.fmt, t.styles, std::move(view)); }

}  // namespace dorvane::docxutils
