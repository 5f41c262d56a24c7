#include "core/docxutils/punct.hpp"

#include <vector>

#include "base/text.hpp"

namespace dorvane::docxutils {

namespace {

bool cjk_cp(char32_t c) { return c >= 0x3400 && c <= 0x9FFF; }

void add_count(Json& counts, std::string_view key, long long n) {
  const std::string k(key);
  counts[k] = (counts.contains(k) ? counts[k].get<long long>() : 0) + n;
}

}  // namespace

bool _is_cjk(std::string_view ch) {
  if (ch.empty()) return false;
  size_t pos = 0;
  return cjk_cp(text::next_cp(ch, pos));
}

std::pair<std::string, Json> replace_punct_in_text(std::string_view text) {
  Json counts = Json::object();
  if (text.empty()) return {std::string(text), counts};
  std::u32string cps = text::to_u32(text);
  const size_t n = cps.size();

  // cjk_before[i]: CJK characters in cps[0, i).
  std::vector<size_t> cjk_before(n + 1, 0);
  for (size_t i = 0; i < n; ++i) cjk_before[i + 1] = cjk_before[i] + (cjk_cp(cps[i]) ? 1 : 0);
  std::vector<bool> paired(n, false);
  std::vector<size_t> open;
  for (size_t i = 0; i < n; ++i) {
    if (cps[i] == U'(') {
      open.push_back(i);
    } else if (cps[i] == U')' && !open.empty()) {
      const size_t o = open.back();
      open.pop_back();
      if (cjk_before[i] - cjk_before[o + 1] > 0) paired[o] = paired[i] = true;
    }
  }

  struct Mark {
    char32_t half, full;
    std::string_view key;
  };
  static constexpr std::array<Mark, 5> marks = {{{U',', U'，', "comma"},
                                                 {U';', U'；', "semicolon"},
                                                 {U':', U'：', "colon"},
                                                 {U'?', U'？', "question"},
                                                 {U'!', U'！', "exclaim"}}};
  std::u32string out = cps;
  for (size_t i = 0; i < n; ++i) {
    if (paired[i]) {
      out[i] = cps[i] == U'(' ? U'（' : U'）';
      add_count(counts, "parenthesis", 1);
      continue;
    }
    if (i == 0 || !cjk_cp(cps[i - 1])) continue;
    for (const auto& m : marks) {
      if (cps[i] == m.half) {
        out[i] = m.full;
        add_count(counts, m.key, 1);
        break;
      }
    }
  }
  return {text::from_u32(out), counts};
}

namespace {

// Text inside a tracked change is the reviewer's to accept or reject as it stands.
bool in_tracked_change(pugi::xml_node t, pugi::xml_node p) {
  for (pugi::xml_node a = t.parent(); a && a != p; a = a.parent()) {
    const std::string_view n = a.name();
    if (n == "w:ins" || n == "w:del" || n == "w:moveFrom" || n == "w:moveTo") return true;
  }
  return false;
}

// One walk for the preview and the rewrite, so the check promises exactly what the fix writes.
PunctPreview punct_walk(pugi::xml_node p, bool write) {
  PunctPreview out;
  out.counts = Json::object();
  for (pugi::xml_node t : xml::descendants(p, "w:t")) {
    const std::string old_text = xml::node_text(t);
    if (in_tracked_change(t, p)) {
      out.before += old_text;
      out.after += old_text;
      continue;
    }
    auto [new_text, counts] = replace_punct_in_text(old_text);
    out.before += old_text;
    out.after += new_text;
    if (counts.empty()) continue;
    if (write) {
      for (pugi::xml_node c = t.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) t.remove_child(c);
        c = next;
      }
      t.append_child(pugi::node_pcdata).set_value(new_text.c_str());
    }
    for (auto it = counts.begin(); it != counts.end(); ++it)
      add_count(out.counts, it.key(), it.value().get<long long>());
  }
  return out;
}

}  // namespace

Json replace_punct_in_paragraph(pugi::xml_node p) { return punct_walk(p, true).counts; }

PunctPreview preview_punct_in_paragraph(pugi::xml_node p) { return punct_walk(p, false); }

std::string punct_counts_summary(const Json& counts) {
  std::vector<std::string> pieces;
  if (!counts.is_object()) return "";
  for (auto [key, label] : PUNCT_LABELS) {
    auto it = counts.find(std::string(key));
    if (it == counts.end()) continue;
    pieces.push_back(std::string(label) + " ×" + std::to_string(it->get<long long>()));
  }
  return text::join(pieces, "；");
}

long long punct_total(const Json& counts) {
  long long sum = 0;
  if (!counts.is_object()) return 0;
  for (const auto& v : counts) sum += v.get<long long>();
  return sum;
}

}  // namespace dorvane::docxutils
