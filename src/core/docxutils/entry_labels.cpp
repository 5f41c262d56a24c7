#include "core/docxutils/entry_labels.hpp"

#include "base/regex.hpp"
#include "base/text.hpp"

namespace dorvane::docxutils {

std::vector<std::vector<EntryLabel>> entry_labels(const Reading& rd) {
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
      const std::optional<EntryOpener> opener = entry_opener(paras[i], t, &rd.format());
      if (opener && opener->typed) {
        e.label = t.substr(0, opener->label_end);
        e.number = opener->number;
        e.text = text::strip(t.substr(opener->label_end));
      } else if (opener) {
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
