#include "core/docxutils/entry_labels.hpp"

#include "base/regex.hpp"
#include "base/text.hpp"

namespace dorvane::docxutils {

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
  // The records carry the labels Word draws (label_numbered, when they were read).
  for (std::vector<EntryLabel>& entries : out)
    for (EntryLabel& e : entries) {
      if (!e.word_numbered || !paras[e.para].label) continue;
      e.label = *paras[e.para].label;
      if (auto m = last_number.search(e.label)) e.number = text::to_int(m->group(1));
    }
  return out;
}

}  // namespace dorvane::docxutils
