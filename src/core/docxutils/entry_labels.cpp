#include "core/docxutils/entry_labels.hpp"

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/numbering_labels.hpp"

namespace dorvane::docxutils {

std::map<size_t, std::string> word_list_labels(const DocFormat& fmt, const std::vector<Paragraph>& paras) {
  const auto& numbering = fmt.numbering_doc;
  const NumberingDefs defs = _parse_numbering(numbering ? numbering->root() : pugi::xml_node(),
                                              fmt.styles_doc ? fmt.styles_doc->root() : pugi::xml_node());
  std::map<std::string, std::vector<std::pair<size_t, NumMember>>> lists;
  for (size_t i = 0; i < paras.size(); ++i)
    if (paras[i].elem)
      if (auto n = list_numbering(fmt, paras[i].elem)) {
        const int ilvl = static_cast<int>(text::to_int(n->second).value_or(0));
        lists[n->first].push_back({i, {n->first, ilvl}});
      }
  std::map<size_t, std::string> shown;
  for (const auto& [id, members] : lists) {
    std::vector<NumMember> m;
    for (const auto& e : members) m.push_back(e.second);
    const auto labels = _list_labels(defs, m, {});
    for (size_t k = 0; k < members.size(); ++k)
      if (labels[k])
        if (std::string l = text::rstrip(*labels[k]); !l.empty()) shown[members[k].first] = std::move(l);
  }
  return shown;
}

std::vector<std::vector<EntryLabel>> entry_labels(const Reading& rd) {
  static const re::Regex typed(R"(^[\[［]\s*(\d+)\s*[\]］])");
  // The counter of a label is its last number (「[12]」, 「2.3」).
  static const re::Regex last_number(R"((\d+)\D*$)");
  const std::vector<Paragraph>& paras = rd.records();
  std::vector<std::vector<EntryLabel>> out;
  bool word = false;
  for (const ReferenceList& list : rd.regions().ref_lists) {
    std::vector<EntryLabel>& entries = out.emplace_back();
    for (const auto& [i, kind] : list.lines) {
      if (kind != RefLine::entry) continue;
      EntryLabel e;
      e.para = i;
      const std::string t = text::strip(paras[i].text);
      if (auto m = typed.match(t)) {
        e.label = m->group(0);
        e.number = text::to_int(m->group(1));
        e.text = text::strip(t.substr(m->end()));
      } else if (paras[i].elem && shows_list_number(rd.format(), paras[i].elem)) {
        e.word_numbered = word = true;
        e.text = t;
      } else {
        // The broken-off rest of the entry above, as the reading joined it; else a line without
        // its number, which no label shows.
        if (!entries.empty() && rd.rest_of(i) == entries.back().para) entries.back().text += " " + t;
        continue;
      }
      entries.push_back(std::move(e));
    }
  }
  if (!word) return out;
  const std::map<size_t, std::string> shown = word_list_labels(rd.format(), paras);
  for (std::vector<EntryLabel>& entries : out)
    for (EntryLabel& e : entries) {
      if (!e.word_numbered) continue;
      const auto it = shown.find(e.para);
      if (it == shown.end()) continue;
      e.label = it->second;
      if (auto m = last_number.search(e.label)) e.number = text::to_int(m->group(1));
    }
  return out;
}

}  // namespace dorvane::docxutils
