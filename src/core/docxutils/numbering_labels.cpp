#include "core/docxutils/numbering_labels.hpp"

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/on_off.hpp"

namespace dorvane::docxutils {

namespace {

std::optional<long long> int_val(pugi::xml_node n) {
  if (!n) return std::nullopt;
  auto v = xml::attr(n, "w:val");
  if (!v) return std::nullopt;
  return text::to_int(*v);
}

bool is_symbol_font(const std::optional<std::string>& f) {
  if (!f) return false;
  std::string l = text::lower(text::strip(*f));
  return l == "symbol" || text::starts_with(l, "wingdings") || l == "webdings" ||
         text::starts_with(l, "marlett");
}

NumLevelDef read_level(pugi::xml_node lvl) {
  NumLevelDef d;
  d.defined = true;
  if (pugi::xml_node f = xml::child(lvl, "w:numFmt")) {
    d.fmt = xml::attr(f, "w:val").value_or("decimal");
    if (xml::attr(f, "w:format")) d.custom_fmt = true;
  }
  if (xml::child(lvl, "w:lvlPicBulletId")) d.custom_fmt = true;
  if (pugi::xml_node t = xml::child(lvl, "w:lvlText")) d.lvl_text = xml::attr(t, "w:val").value_or("");
  d.start = int_val(xml::child(lvl, "w:start")).value_or(0);
  if (pugi::xml_node r = xml::child(lvl, "w:lvlRestart")) d.restart = int_val(r);
  if (pugi::xml_node g = xml::child(lvl, "w:isLgl")) d.is_lgl = is_on(g);
  if (pugi::xml_node s = xml::child(lvl, "w:suff")) d.suff = xml::attr(s, "w:val").value_or("tab");
  if (pugi::xml_node rf = xml::child(xml::child(lvl, "w:rPr"), "w:rFonts")) {
    d.symbol_font = is_symbol_font(xml::attr(rf, "w:ascii")) || is_symbol_font(xml::attr(rf, "w:hAnsi")) ||
                    is_symbol_font(xml::attr(rf, "w:eastAsia")) || is_symbol_font(xml::attr(rf, "w:cs"));
  }
  return d;
}

std::string roman(long long n, bool upper) {
  static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                     {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                     {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                     {1, "i"}};
  std::string out;
  for (const auto& [v, s] : table) {
    while (n >= v) {
      out += s;
      n -= v;
    }
  }
  return upper ? text::upper(out) : out;
}

std::string chinese_1_99(long long n) {
  static const char* digits[] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (n < 10) return digits[n];
  std::string out;
  if (n / 10 > 1) out += digits[n / 10];
  out += "十";
  if (n % 10) out += digits[n % 10];
  return out;
}

}  // namespace

NumberingDefs _parse_numbering(pugi::xml_node numbering_root, pugi::xml_node styles_root) {
  NumberingDefs defs;
  if (numbering_root) {
    for (pugi::xml_node an : xml::children(numbering_root, "w:abstractNum")) {
      auto id = xml::attr(an, "w:abstractNumId");
      if (!id) continue;
      std::array<NumLevelDef, 9> levels{};
      for (pugi::xml_node lvl : xml::children(an, "w:lvl")) {
        auto il = text::to_int(xml::attr(lvl, "w:ilvl").value_or(""));
        if (il && *il >= 0 && *il < 9 && !levels[*il].defined) levels[*il] = read_level(lvl);
      }
      if (!defs.abstract_levels.count(*id)) defs.abstract_levels[*id] = levels;
      if (xml::child(an, "w:numStyleLink") || xml::child(an, "w:styleLink")) defs.linked_abstracts.insert(*id);
    }
    for (pugi::xml_node num : xml::children(numbering_root, "w:num")) {
      auto id = xml::attr(num, "w:numId");
      pugi::xml_node an = xml::child(num, "w:abstractNumId");
      if (!id || !an || defs.num_abstract.count(*id)) continue;
      defs.num_abstract[*id] = xml::attr(an, "w:val").value_or("");
      for (pugi::xml_node ov : xml::children(num, "w:lvlOverride")) {
        if (xml::child(ov, "w:lvl")) defs.num_level_override.insert(*id);
        auto il = text::to_int(xml::attr(ov, "w:ilvl").value_or(""));
        auto so = int_val(xml::child(ov, "w:startOverride"));
        if (!il || *il < 0 || *il >= 9) {
          defs.num_level_override.insert(*id);
          continue;
        }
        if (so) defs.start_override[*id][static_cast<int>(*il)] = *so;
      }
    }
  }
  if (styles_root) {
    for (pugi::xml_node st : xml::children(styles_root, "w:style")) {
      pugi::xml_node num_id = xml::child(xml::child(xml::child(st, "w:pPr"), "w:numPr"), "w:numId");
      if (!num_id) continue;
      auto v = xml::attr(num_id, "w:val").value_or("");
      auto it = defs.num_abstract.find(v);
      if (it != defs.num_abstract.end()) defs.style_abstracts.insert(it->second);
    }
  }
  return defs;
}

std::optional<std::string> _format_counter(const std::string& fmt, long long n) {
  if (fmt == "decimal") return std::to_string(n);
  if (fmt == "decimalZero") {
    if (n < 0) return std::nullopt;
    return (n < 10 ? "0" : "") + std::to_string(n);
  }
  if (fmt == "upperLetter" || fmt == "lowerLetter") {
    if (n < 1) return std::nullopt;
    char c = static_cast<char>((fmt == "upperLetter" ? 'A' : 'a') + (n - 1) % 26);
    return std::string(static_cast<size_t>((n - 1) / 26 + 1), c);
  }
  if (fmt == "upperRoman" || fmt == "lowerRoman") {
    if (n < 1 || n > 3999) return std::nullopt;
    return roman(n, fmt == "upperRoman");
  }
  if (fmt == "chineseCounting" || fmt == "chineseCountingThousand") {
    if (n < 0 || n > 99) return std::nullopt;
    return chinese_1_99(n);
  }
  if (fmt == "none") return std::string();
  return std::nullopt;
}

std::vector<std::optional<std::string>> _list_labels(const NumberingDefs& defs,
                                                     const std::vector<NumMember>& members,
                                                     const std::vector<bool>& skip) {
  std::vector<std::optional<std::string>> out(members.size());
  std::array<std::optional<long long>, 9> counters{};
  for (size_t i = 0; i < members.size(); ++i) {
    const NumMember& m = members[i];
    if (i < skip.size() && skip[i]) continue;
    auto an = defs.num_abstract.find(m.num_id);
    if (an == defs.num_abstract.end()) continue;
    auto lv = defs.abstract_levels.find(an->second);
    if (lv == defs.abstract_levels.end() || m.ilvl < 0 || m.ilvl >= 9) continue;
    const auto& levels = lv->second;
    const int L = m.ilvl;
    const NumLevelDef& def = levels[L];
    if (!def.defined) continue;
    // Counting: the level goes on (or starts), deeper levels restart unless told otherwise.
    long long start = def.start;
    if (auto so = defs.start_override.find(m.num_id); so != defs.start_override.end()) {
      if (auto s = so->second.find(L); s != so->second.end()) start = s->second;
    }
    counters[L] = counters[L] ? *counters[L] + 1 : start;
    for (int d = L + 1; d < 9; ++d) {
      const auto& r = levels[d].restart;
      if (!r || (*r > 0 && L < *r)) counters[d].reset();
    }
    if (def.custom_fmt || def.symbol_font) continue;
    std::string label;
    bool ok = true;
    if (def.fmt == "bullet") {
      for (char32_t c : text::to_u32(def.lvl_text)) {
        if (c >= 0xE000 && c <= 0xF8FF) ok = false;  // a symbol-font glyph, no character of its own
      }
      label = def.lvl_text;
    } else {
      std::u32string t = text::to_u32(def.lvl_text);
      for (size_t k = 0; k < t.size() && ok; ++k) {
        if (t[k] == U'%' && k + 1 < t.size() && t[k + 1] >= U'1' && t[k + 1] <= U'9') {
          int ref = static_cast<int>(t[k + 1] - U'1');
          ++k;
          // A level not counted yet shows whatever the word processor makes of it: not rendered.
          if (ref > L || !counters[ref] || !levels[ref].defined || levels[ref].custom_fmt) {
            ok = false;
            break;
          }
          std::string fmt = def.is_lgl ? std::string("decimal") : levels[ref].fmt;
          auto s = _format_counter(fmt, *counters[ref]);
          if (!s) {
            ok = false;
            break;
          }
          label += *s;
        } else {
          text::append_cp(label, t[k]);
        }
      }
    }
    if (!ok) continue;
    if (def.suff == "tab") {
      label += "\t";
    } else if (def.suff == "space") {
      label += " ";
    } else if (def.suff != "nothing") {
      continue;
    }
    out[i] = label;
  }
  return out;
}

std::map<size_t, std::string> shown_list_labels(const DocFormat& fmt, const std::vector<Paragraph>& paras) {
  std::map<size_t, std::string> shown;
  if (!fmt.numbering_doc) return shown;
  std::map<std::string, std::vector<std::pair<size_t, NumMember>>> lists;
  for (size_t i = 0; i < paras.size(); ++i)
    if (paras[i].elem)
      if (auto n = list_numbering(fmt, paras[i].elem))
        lists[n->first].push_back({i, {n->first, static_cast<int>(text::to_int(n->second).value_or(0))}});
  if (lists.empty()) return shown;
  const NumberingDefs defs =
      _parse_numbering(fmt.numbering_doc->root(), fmt.styles_doc ? fmt.styles_doc->root() : pugi::xml_node());
  for (const auto& [id, members] : lists) {
    std::vector<NumMember> m;
    m.reserve(members.size());
    for (const auto& e : members) m.push_back(e.second);
    const std::vector<std::optional<std::string>> labels = _list_labels(defs, m, {});
    for (size_t k = 0; k < members.size(); ++k)
      if (labels[k])
        if (std::string l = text::strip(*labels[k]); !l.empty()) shown[members[k].first] = std::move(l);
  }
  return shown;
}

void label_numbered(const DocFormat& fmt, std::vector<Paragraph>& paras) {
  for (auto& [i, label] : shown_list_labels(fmt, paras)) paras[i].label = std::move(label);
}

}  // namespace dorvane::docxutils
