#include "core/docxutils/keyword_lines.hpp"

#include <string>

#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"

namespace dorvane::docxutils {

namespace {

std::string run_text(pugi::xml_node r) {
  std::string s;
  for (pugi::xml_node t : xml::children(r, "w:t")) s += t.text().get();
  return s;
}

// Each text run with the byte where its text starts in the line, and the label's end.
struct Placed {
  std::vector<pugi::xml_node> runs;
  std::vector<size_t> starts;
  std::vector<size_t> lengths;
  size_t label_end = 0;
};

Placed place(pugi::xml_node p) {
  Placed out;
  std::string line;
  for (pugi::xml_node r : text_runs(p)) {
    const std::string t = run_text(r);
    out.runs.push_back(r);
    out.starts.push_back(line.size());
    out.lengths.push_back(t.size());
    line += t;
  }
  out.label_end = keywords_label_end(line);
  return out;
}

}  // namespace

KeywordRuns keyword_runs(pugi::xml_node p) {
  const Placed pl = place(p);
  KeywordRuns out;
  for (size_t i = 0; i < pl.runs.size(); ++i) {
    if (pl.starts[i] < pl.label_end) out.label.push_back(pl.runs[i]);
    if (pl.starts[i] + pl.lengths[i] > pl.label_end) out.words.push_back(pl.runs[i]);
  }
  return out;
}

bool split_at_keyword_label(pugi::xml_node p) {
  const Placed pl = place(p);
  if (!pl.label_end) return false;
  for (size_t i = 0; i < pl.runs.size(); ++i) {
    if (pl.starts[i] >= pl.label_end || pl.starts[i] + pl.lengths[i] <= pl.label_end) continue;
    pugi::xml_node r = pl.runs[i];
    size_t at = pl.label_end - pl.starts[i];  // bytes into this run's text
    // The w:t that holds the cut, and the bytes of it on the label's side.
    pugi::xml_node cut_t;
    for (pugi::xml_node t : xml::children(r, "w:t")) {
      const size_t n = std::string(t.text().get()).size();
      if (at < n) {
        cut_t = t;
        break;
      }
      at -= n;
    }
    if (!cut_t) return false;
    pugi::xml_node second = r.parent().insert_copy_after(r, r);
    // The second run keeps its properties and everything from the cut on; the first up to it.
    for (pugi::xml_node c = second.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (std::string_view(c.name()) != "w:rPr") second.remove_child(c);
      c = next;
    }
    bool after = false;
    for (pugi::xml_node c = r.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (c == cut_t) {
        const std::string whole = c.text().get();
        pugi::xml_node t2 = second.append_child("w:t");
        t2.append_attribute("xml:space") = "preserve";
        t2.text().set(whole.substr(at).c_str());
        if (!c.attribute("xml:space")) c.append_attribute("xml:space") = "preserve";
        c.text().set(whole.substr(0, at).c_str());
        after = true;
        if (at == 0) r.remove_child(c);
      } else if (after) {
        second.append_copy(c);
        r.remove_child(c);
      }
      c = next;
    }
    return true;
  }
  return false;
}

Json label_requirement_over_line(const Json& label, const Json& line, bool latin) {
  if (!label.is_object() || label.empty()) return Json::object();
  Json out = label;
  if (!line.is_object()) return out;
  auto given = [&](const char* k) { return out.contains(k) && !out.at(k).is_null(); };
  auto take = [&](const char* k) {
    if (line.contains(k) && !line.at(k).is_null()) out[k] = line.at(k);
  };
  // The label's words are of one script; the other's font would be asked of the words a run
  // beside the label holds.
  if (const char* k = latin ? "en_font" : "zh_font"; !given(k)) take(k);
  if (!given("sz") && !given("size")) {
    take("size");
    take("sz");
  }
  return out;
}

}  // namespace dorvane::docxutils
