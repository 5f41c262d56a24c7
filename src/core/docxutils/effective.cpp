#include "core/docxutils/effective.hpp"

#include <array>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/code_lines.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/sections.hpp"
#include "core/docxutils/on_off.hpp"

namespace dorvane::docxutils {

namespace {


std::optional<std::string> theme_font(const ThemeFonts& t, std::string_view name) {
  const bool major = name.substr(0, 5) == "major";
  const bool ea = name.find("EastAsia") != std::string_view::npos;
  if (ea) return major ? t.major_ea : t.minor_ea;
  return major ? t.major_latin : t.minor_latin;
}

// One font slot of one w:rFonts: the theme attribute wins over the plain one.
std::optional<std::string> font_slot(const DocFormat& f, pugi::xml_node rfonts, const char* theme_attr,
                                     const char* attr) {
  if (!rfonts) return std::nullopt;
  if (auto th = xml::attr_view(rfonts, theme_attr); th && !th->empty())
    if (auto v = theme_font(f.theme, *th)) return v;
  if (auto v = xml::attr_view(rfonts, attr); v && !v->empty()) return std::string(*v);
  return std::nullopt;
}

// The slots of `b` still unset take what one w:rPr sets: the first w:rFonts (each font slot as
// it resolves), the first w:sz with a value, the first w:b.
void take_rpr(const DocFormat& f, pugi::xml_node rpr, RunBits& b) {
  pugi::xml_node rf, sz, bold;
  for (pugi::xml_node c = rpr.first_child(); c; c = c.next_sibling()) {
    const char* n = c.name();
    if (n[0] != 'w' || n[1] != ':' || c.type() != pugi::node_element) continue;
    if (!rf && std::strcmp(n + 2, "rFonts") == 0) rf = c;
    else if (!sz && std::strcmp(n + 2, "sz") == 0) sz = c;
    else if (!bold && n[2] == 'b' && n[3] == '\0') bold = c;
  }
  if (rf && (!b.east_asia || !b.ascii)) {
    // One walk of the attributes for both slots; each name's first, as attribute lookup finds it.
    const char *ea = nullptr, *ea_theme = nullptr, *ascii = nullptr, *ascii_theme = nullptr;
    for (pugi::xml_attribute a = rf.first_attribute(); a; a = a.next_attribute()) {
      const char* n = a.name();
      if (n[0] != 'w' || n[1] != ':') continue;
      n += 2;
      const char** slot = std::strcmp(n, "eastAsia") == 0        ? &ea
                          : std::strcmp(n, "eastAsiaTheme") == 0 ? &ea_theme
                          : std::strcmp(n, "ascii") == 0         ? &ascii
                          : std::strcmp(n, "asciiTheme") == 0    ? &ascii_theme
                                                                 : nullptr;
      if (slot && !*slot) *slot = a.value();
    }
    auto take = [&](std::optional<std::string>& out, const char* theme, const char* plain) {
      if (out) return;
      if (theme && *theme)
        if (auto v = theme_font(f.theme, theme)) {
          out = std::move(v);
          return;
        }
      if (plain && *plain) out = std::string(plain);
    };
    take(b.east_asia, ea_theme, ea);
    take(b.ascii, ascii_theme, ascii);
  }
  if (!b.has_sz)
    if (auto v = xml::attr_view(sz, "w:val")) {
      b.sz = text::to_int(*v);
      b.has_sz = true;
    }
  if (!b.has_bold && bold) {
    b.bold = is_on(bold);
    b.has_bold = true;
  }
}

// The same from a nearer-first read already made.
void take_bits(const RunBits& from, RunBits& b) {
  if (!b.east_asia && from.east_asia) b.east_asia = from.east_asia;
  if (!b.ascii && from.ascii) b.ascii = from.ascii;
  if (!b.has_sz && from.has_sz) {
    b.sz = from.sz;
    b.has_sz = true;
  }
  if (!b.has_bold && from.has_bold) {
    b.bold = from.bold;
    b.has_bold = true;
  }
}

const pugi::xml_node* style_node(const DocFormat& f, std::string_view sid) {
  // A reference longer than every id (a hostile one of megabytes) is neither copied nor hashed.
  if (sid.size() > f.longest_style_id) return nullptr;
  auto it = f.style_nodes.find(std::string(sid));
  return it == f.style_nodes.end() ? nullptr : &it->second;
}

// The paragraph's style id without a copy: a view into the tree or into f.
std::optional<std::string_view> para_style_ref(const DocFormat& f, pugi::xml_node p) {
  if (auto s = xml::attr_view(xml::child(xml::child(p, "w:pPr"), "w:pStyle"), "w:val"); s && !s->empty()) return s;
  if (f.default_para_style) return std::string_view(*f.default_para_style);
  return std::nullopt;
}

const StyleEntry* style_entry(const DocFormat& f, std::optional<std::string_view> sid) {
  if (!sid || sid->empty() || sid->size() > f.longest_style_id) return nullptr;
  auto it = f.style_index.find(std::string(*sid));
  return it == f.style_index.end() ? nullptr : &f.style_entries[static_cast<size_t>(it->second)];
}

// Calls `fn` on each style of the chain from `sid`, nearest first, until it returns false: the
// styles walk_style_chain visits.
template <class Fn>
void each_chain_style(const DocFormat& f, std::optional<std::string_view> sid, Fn&& fn) {
  const StyleEntry* e = style_entry(f, sid);
  if (!e) return;
  for (unsigned n = e->chain; n > 0; --n) {
    if (!fn(*e)) return;
    if (e->based_on < 0) return;
    e = &f.style_entries[static_cast<size_t>(e->based_on)];
  }
}

void read_own_level(StyleEntry& e);

// A code style's name (「代码」, Word's 「HTML Preformatted」, 「Plain Text」); a block quotation's
// (Word's 「Quote」 and 「Block Text」, 「引文」, a 「提行引」: the quotation keeps the look its style
// gives it, often 楷体, which no body rule is about); a caption style's (Word's 「caption」, 「题注」,
// 「图表标题」, 「表标题」…: its captions and the template's instruction lines set in it are no body text).
bool names_apart(std::string_view style_name) {
  const std::string name = text::lower(style_name);
  if (name.find("code") != std::string::npos || text::contains(name, "代码") ||
      name.find("html preformatted") != std::string::npos || name.find("plain text") != std::string::npos)
    return true;
  if (name.find("quote") != std::string::npos || name.find("block text") != std::string::npos ||
      text::contains(name, "引文") || text::contains(name, "引用") || text::contains(name, "提行引"))
    return true;
  const std::string_view bare = text::strip_view(name);
  return bare == "caption" || text::contains(name, "题注") || text::contains(name, "图表标题") ||
         text::contains(name, "图标题") || text::contains(name, "表标题") || bare == "图题" || bare == "表题";
}

// Each style's RunBits over its walk (each_chain_style's), after the theme is read: the font slots
// resolve through it. A style's walk is the style itself and then the walk of the style it is based
// on, cut to the style's own length; so each slot is the style's own, else its base's where the base
// found it near enough, and every style is settled from its base in time linear in their number,
// however long the chains (a walk of every chain took seconds on 150 000 styles each based on the
// next). A loop's styles wait on each other: one of them is settled by its walk in full.
void read_run_bits(DocFormat& f) {
  if (f.rpr_default) take_rpr(f, f.rpr_default, f.default_bits);
  const size_t n = f.style_entries.size();
  std::vector<RunBits> own(n);
  for (size_t i = 0; i < n; ++i)
    if (f.style_entries[i].rpr) take_rpr(f, f.style_entries[i].rpr, own[i]);
  constexpr unsigned char kNone = 255;  // beyond every walk (kMaxStyleChain)
  // How far along each style's walk each slot was found: East Asian font, Latin font, size, bold.
  using Dist = std::array<unsigned char, 4>;
  std::vector<Dist> dist(n, Dist{kNone, kNone, kNone, kNone});
  enum : char { unsettled, on_path, settled };
  std::vector<char> state(n, unsettled);
  auto settle = [&](size_t i) {  // from its base, settled before it
    const StyleEntry& e = f.style_entries[i];
    RunBits b = own[i];
    Dist& d = dist[i];
    const size_t k = e.based_on >= 0 ? static_cast<size_t>(e.based_on) : i;
    const RunBits& base = f.style_entries[k].run_bits;
    auto near = [&](int slot) { return e.based_on >= 0 && dist[k][slot] != kNone && dist[k][slot] + 1u < e.chain; };
    auto from_base = [&](int slot) { d[slot] = static_cast<unsigned char>(dist[k][slot] + 1); };
    if (b.east_asia) d[0] = 0;
    else if (near(0)) b.east_asia = base.east_asia, from_base(0);
    if (b.ascii) d[1] = 0;
    else if (near(1)) b.ascii = base.ascii, from_base(1);
    if (b.has_sz) d[2] = 0;
    else if (near(2)) b.sz = base.sz, b.has_sz = true, from_base(2);
    if (b.has_bold) d[3] = 0;
    else if (near(3)) b.bold = base.bold, b.has_bold = true, from_base(3);
    f.style_entries[i].run_bits = std::move(b);
    state[i] = settled;
  };
  auto settle_by_walk = [&](size_t i) {
    RunBits b;
    Dist& d = dist[i];
    size_t k = i;
    for (unsigned step = 0; step < f.style_entries[i].chain; ++step) {
      const RunBits& o = own[k];
      const auto at = static_cast<unsigned char>(step);
      if (!b.east_asia && o.east_asia) b.east_asia = o.east_asia, d[0] = at;
      if (!b.ascii && o.ascii) b.ascii = o.ascii, d[1] = at;
      if (!b.has_sz && o.has_sz) b.sz = o.sz, b.has_sz = true, d[2] = at;
      if (!b.has_bold && o.has_bold) b.bold = o.bold, b.has_bold = true, d[3] = at;
      if (f.style_entries[k].based_on < 0) break;
      k = static_cast<size_t>(f.style_entries[k].based_on);
    }
    f.style_entries[i].run_bits = std::move(b);
    state[i] = settled;
  };
  std::vector<size_t> path;
  for (size_t start = 0; start < n; ++start) {
    if (state[start] == settled) continue;
    path.clear();
    std::optional<size_t> loop_at;  // where on the path a loop begins
    for (size_t i = start;;) {
      path.push_back(i);
      state[i] = on_path;
      const int b = f.style_entries[i].based_on;
      if (b < 0 || state[static_cast<size_t>(b)] == settled) break;
      if (state[static_cast<size_t>(b)] == on_path) {
        loop_at = static_cast<size_t>(std::find(path.begin(), path.end(), static_cast<size_t>(b)) - path.begin());
        settle_by_walk(static_cast<size_t>(b));
        break;
      }
      i = static_cast<size_t>(b);
    }
    // Each from the next on the path, its base; the loop's first already settled.
    for (size_t j = path.size(); j-- > 0;)
      if (!loop_at || j != *loop_at) settle(path[j]);
  }
}

// The entries of every style, with the length of the walk from each: a style off any loop walks
// one more than the style it is based on (up to the cap); one on a loop walks the loop once.
void read_style_entries(DocFormat& f) {
  std::vector<std::string_view> based(f.style_nodes.size());
  for (const auto& [id, st] : f.style_nodes) {
    f.style_index.emplace(id, static_cast<int>(f.style_entries.size()));
    StyleEntry& e = f.style_entries.emplace_back();
    e.style = st;
    e.ppr = xml::child(st, "w:pPr");
    e.rpr = xml::child(st, "w:rPr");
    based[f.style_entries.size() - 1] = xml::attr_view(xml::child(st, "w:basedOn"), "w:val").value_or("");
    read_own_level(e);
    e.named_apart = names_apart(xml::attr_view(xml::child(st, "w:name"), "w:val").value_or(""));
  }
  for (size_t i = 0; i < f.style_entries.size(); ++i)
    if (const StyleEntry* b = style_entry(f, based[i]))
      f.style_entries[i].based_on = static_cast<int>(b - f.style_entries.data());
  constexpr unsigned kCap = kMaxStyleChain;
  std::vector<int> on_path(f.style_entries.size(), -1);  // position on the path being followed
  std::vector<size_t> path;
  for (size_t start = 0; start < f.style_entries.size(); ++start) {
    if (f.style_entries[start].chain) continue;
    path.clear();
    size_t i = start;
    unsigned next = 0;  // the walk's length from the style after the path's end
    while (true) {
      path.push_back(i);
      on_path[i] = static_cast<int>(path.size() - 1);
      const int b = f.style_entries[i].based_on;
      if (b < 0) break;
      if (f.style_entries[static_cast<size_t>(b)].chain) {
        next = f.style_entries[static_cast<size_t>(b)].chain;
        break;
      }
      if (on_path[static_cast<size_t>(b)] >= 0) {
        // A loop: each of its styles walks it once round.
        const size_t from = static_cast<size_t>(on_path[static_cast<size_t>(b)]);
        const unsigned len = static_cast<unsigned>(std::min<size_t>(path.size() - from, kCap));
        for (size_t k = from; k < path.size(); ++k) {
          f.style_entries[path[k]].chain = static_cast<unsigned char>(len);
          on_path[path[k]] = -1;
        }
        path.resize(from);
        next = len;
        break;
      }
      i = static_cast<size_t>(b);
    }
    for (size_t k = path.size(); k-- > 0;) {
      next = std::min(next + 1, kCap);
      f.style_entries[path[k]].chain = static_cast<unsigned char>(next);
    }
    for (size_t k : path) on_path[k] = -1;
  }
}

// Calls `fn` on each w:rPr that formats run r, nearest first, until it returns false: a run's own properties mostly settle what is asked, and the paragraph style's
// chain is then never looked up.
template <class Fn>
void each_rpr(const DocFormat& f, pugi::xml_node p, pugi::xml_node r, Fn&& fn) {
  if (pugi::xml_node rpr = xml::child(r, "w:rPr")) {
    if (!fn(rpr)) return;
    bool go = true;
    each_chain_style(f, xml::attr_view(xml::child(rpr, "w:rStyle"), "w:val"),
                     [&](const StyleEntry& e) { return !e.rpr || (go = fn(e.rpr)); });
    if (!go) return;
  }
  bool go = true;
  each_chain_style(f, para_style_ref(f, p), [&](const StyleEntry& e) { return !e.rpr || (go = fn(e.rpr)); });
  if (go && f.rpr_default) fn(f.rpr_default);
}

// The w:rPr elements that format run r, nearest first.
std::vector<pugi::xml_node> rpr_chain(const DocFormat& f, pugi::xml_node p, pugi::xml_node r) {
  std::vector<pugi::xml_node> out;
  each_rpr(f, p, r, [&](pugi::xml_node x) {
    out.push_back(x);
    return true;
  });
  return out;
}

namespace {

bool holds_text(pugi::xml_node t) {
  for (pugi::xml_node c = t.first_child(); c; c = c.next_sibling()) {
    const pugi::xml_node_type ty = c.type();
    if ((ty == pugi::node_pcdata || ty == pugi::node_cdata) && *c.value()) return true;
  }
  return false;
}

}  // namespace

bool has_text(pugi::xml_node r) {
  bool found = false;
  xml::walk_elements(r, [&](pugi::xml_node n) {
    found = std::strcmp(n.name(), "w:t") == 0 && holds_text(n);
    return found ? xml::Visit::stop : xml::Visit::descend;
  });
  return found;
}

std::string canonical_font(std::string_view name) {
  static const std::unordered_map<std::string, std::string> aliases = {
      {"simhei", "黑体"},  {"simsun", "宋体"},   {"kaiti", "楷体"},
      {"fangsong", "仿宋"}, {"microsoft yahei", "微软雅黑"}, {"楷体_gb2312", "楷体"},
      {"kaiti_gb2312", "楷体"}, {"仿宋_gb2312", "仿宋"}, {"fangsong_gb2312", "仿宋"}};
  std::string low = text::lower(text::strip(name));
  auto it = aliases.find(low);
  return it == aliases.end() ? low : it->second;
}

std::vector<std::string> font_names(std::string_view attr) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= attr.size()) {
    size_t cut = attr.find_first_of(";,", start);
    std::string_view part = attr.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    std::string c = canonical_font(part);
    if (!c.empty()) out.push_back(std::move(c));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return out;
}

}  // namespace

std::vector<pugi::xml_node> ppr_chain(const DocFormat& f, pugi::xml_node p) {
  std::vector<pugi::xml_node> out;
  if (pugi::xml_node ppr = xml::child(p, "w:pPr")) out.push_back(ppr);
  each_chain_style(f, para_style_ref(f, p), [&](const StyleEntry& e) {
    if (e.ppr) out.push_back(e.ppr);
    return true;
  });
  // Most documents number nothing: their paragraphs skip the numbering lookup. The list level
  // follows the properties that name the list, as list_numbering reads them from the same chain.
  if (!f.nums.empty()) {
    std::optional<std::string_view> num, ilvl;
    size_t num_at = 0;
    for (size_t i = 0; i < out.size() && !(num && ilvl); ++i) {
      const pugi::xml_node np = xml::child(out[i], "w:numPr");
      if (!np) continue;
      if (!num && (num = xml::attr_view(xml::child(np, "w:numId"), "w:val"))) num_at = i;
      if (!ilvl) ilvl = xml::attr_view(xml::child(np, "w:ilvl"), "w:val");
    }
    if (num)
      if (pugi::xml_node lvl = numbering_level_ppr(f, *num, ilvl.value_or("0")))
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(num_at) + 1, lvl);
  }
  if (f.ppr_default) out.push_back(f.ppr_default);
  return out;
}

std::optional<std::string> default_paragraph_style(pugi::xml_node styles_root) {
  for (pugi::xml_node st : xml::children(styles_root, "w:style")) {
    auto id = xml::attr(st, "w:styleId");
    if (!id || xml::attr(st, "w:type").value_or("") != "paragraph") continue;
    const std::string d = xml::attr(st, "w:default").value_or("");
    if (d == "1" || d == "true" || d == "on") return id;
  }
  return std::nullopt;
}

DocFormat doc_format(std::optional<xml::Document> styles, std::optional<xml::Document> theme,
                     std::optional<xml::Document> numbering) {
  DocFormat f;
  f.styles_doc = std::move(styles);
  f.theme_doc = std::move(theme);
  f.numbering_doc = std::move(numbering);
  if (f.numbering_doc) {
    // The first definition of an id is the one Word uses.
    for (pugi::xml_node an : xml::children(f.numbering_doc->root(), "w:abstractNum"))
      if (auto id = xml::attr(an, "w:abstractNumId")) f.abstract_nums.emplace(*id, an);
    for (pugi::xml_node num : xml::children(f.numbering_doc->root(), "w:num"))
      if (auto id = xml::attr(num, "w:numId")) f.nums.emplace(*id, num);
  }
  if (f.styles_doc) {
    pugi::xml_node root = f.styles_doc->root();
    for (pugi::xml_node st : xml::children(root, "w:style")) {
      auto id = xml::attr(st, "w:styleId");
      if (!id) continue;
      f.longest_style_id = std::max(f.longest_style_id, id->size());
      f.style_nodes[*id] = st;
    }
    read_style_entries(f);
    f.default_para_style = default_paragraph_style(root);
    pugi::xml_node dd = xml::child(root, "w:docDefaults");
    f.rpr_default = xml::child(xml::child(dd, "w:rPrDefault"), "w:rPr");
    f.ppr_default = xml::child(xml::child(dd, "w:pPrDefault"), "w:pPr");
  }
  if (f.theme_doc) {
    pugi::xml_node fs = xml::first_descendant(f.theme_doc->root(), "a:fontScheme");
    auto read = [&](const char* which, std::optional<std::string>& latin, std::optional<std::string>& ea) {
      pugi::xml_node font = xml::child(fs, which);
      latin = xml::attr_nonempty(xml::child(font, "a:latin"), "typeface");
      ea = xml::attr_nonempty(xml::child(font, "a:ea"), "typeface");
      // An empty ea slot means the script font of the document's East Asian language.
      if (!ea)
        for (pugi::xml_node s : xml::children(font, "a:font"))
          if (xml::attr(s, "script").value_or("") == "Hans") ea = xml::attr_nonempty(s, "typeface");
    };
    read("a:majorFont", f.theme.major_latin, f.theme.major_ea);
    read("a:minorFont", f.theme.minor_latin, f.theme.minor_ea);
  }
  read_run_bits(f);
  return f;
}

DocFormat load_doc_format(const zip::Reader& z, const xml::Counted* main) {
  // A numbering part that cannot be read or parsed stops every tool alike: read without its list
  // levels, a check would report a look the document does not have.
  std::optional<xml::Document> numbering = read_part(z, "word/numbering.xml", "w:num");
  if (numbering)
    refuse_over_count(z.path(), numbering->counted(), MAX_NUMBERING_INSTANCES, "word/numbering.xml", "列表编号实例",
                      "可将文档拆分为几个较小的文档，分别处理");
  std::optional<xml::Document> styles = read_styles_part(z);
  if (main) {
    const size_t elements = (styles ? styles->counts().elements : 0) + (numbering ? numbering->counts().elements : 0);
    refuse_over_cost(z.path(), {*main, styles ? styles->counted() : 0, numbering ? numbering->counted() : 0, elements});
  }
  return doc_format(std::move(styles), read_part(z, "word/theme/theme1.xml"), std::move(numbering));
}

std::optional<std::string> para_style_id(const DocFormat& f, pugi::xml_node p) {
  if (auto s = xml::attr_nonempty(xml::child(xml::child(p, "w:pPr"), "w:pStyle"), "w:val")) return s;
  return f.default_para_style;
}

std::optional<std::pair<std::string, std::string>> list_numbering(const DocFormat& f, pugi::xml_node p) {
  std::optional<std::string> num, ilvl;
  auto take = [&](pugi::xml_node ppr) {
    pugi::xml_node np = xml::child(ppr, "w:numPr");
    if (!num) num = xml::attr(xml::child(np, "w:numId"), "w:val");
    if (!ilvl) ilvl = xml::attr(xml::child(np, "w:ilvl"), "w:val");
  };
  take(xml::child(p, "w:pPr"));
  if (!num || !ilvl)
    each_chain_style(f, para_style_ref(f, p), [&](const StyleEntry& e) {
      if (e.ppr) take(e.ppr);
      return !(num && ilvl);
    });
  if (!num || text::strip(*num).empty() || text::to_int(*num) == 0) return std::nullopt;
  return std::make_pair(*num, ilvl.value_or("0"));
}

bool is_list_item(const DocFormat& f, pugi::xml_node p) { return list_numbering(f, p).has_value(); }

pugi::xml_node numbering_level_ppr(const DocFormat& f, pugi::xml_node p) {
  if (f.nums.empty()) return {};
  const auto n = list_numbering(f, p);
  return n ? numbering_level_ppr(f, n->first, n->second) : pugi::xml_node();
}

namespace {

// The w:lvl that numbers a list's level: the num's level override, else its abstract definition's
// level, a style-linked definition followed.
pugi::xml_node numbering_level(const DocFormat& f, std::string_view num, std::string_view level) {
  std::string num_id = text::strip(num);
  if (num_id.empty() || text::to_int(num_id) == 0) return {};
  const std::string ilvl = text::strip(level);
  auto is_level = [&](pugi::xml_node x) { return text::strip(xml::attr_view(x, "w:ilvl").value_or("0")) == ilvl; };
  // A definition linked to a numbering style takes that style's list; a loop of links ends here.
  for (int hop = 0; hop < 4; ++hop) {
    auto it = f.nums.find(num_id);
    if (it == f.nums.end()) return {};
    for (pugi::xml_node ov : xml::children(it->second, "w:lvlOverride"))
      if (is_level(ov))
        if (pugi::xml_node lvl = xml::child(ov, "w:lvl")) return lvl;
    auto an = f.abstract_nums.find(xml::attr(xml::child(it->second, "w:abstractNumId"), "w:val").value_or(""));
    if (an == f.abstract_nums.end()) return {};
    for (pugi::xml_node lvl : xml::children(an->second, "w:lvl"))
      if (is_level(lvl)) return lvl;
    const std::optional<std::string> link = xml::attr(xml::child(an->second, "w:numStyleLink"), "w:val");
    const pugi::xml_node* st = link ? style_node(f, *link) : nullptr;
    const std::optional<std::string> next =
        st ? xml::attr(xml::child(xml::child(xml::child(*st, "w:pPr"), "w:numPr"), "w:numId"), "w:val") : std::nullopt;
    if (!next) return {};
    num_id = text::strip(*next);
  }
  return {};
}

}  // namespace

pugi::xml_node numbering_level_ppr(const DocFormat& f, std::string_view num, std::string_view level) {
  return xml::child(numbering_level(f, num, level), "w:pPr");
}

bool shows_list_number(const DocFormat& f, pugi::xml_node p) {
  if (f.nums.empty()) return false;
  const auto n = list_numbering(f, p);
  if (!n) return false;
  const pugi::xml_node lvl = numbering_level(f, n->first, n->second);
  if (!lvl) return false;
  const std::string fmt = text::strip(xml::attr(xml::child(lvl, "w:numFmt"), "w:val").value_or("decimal"));
  return fmt != "bullet" && fmt != "none";
}

std::optional<long long> effective_ind_attr(const DocFormat& f, pugi::xml_node p, const char* name) {
  for (pugi::xml_node ppr : ppr_chain(f, p))
    if (auto v = xml::attr_nonempty(xml::child(ppr, "w:ind"), name)) return text::to_int(*v);
  return std::nullopt;
}

namespace {

// In twips, a first-line indent and a hanging one are one value: the nearest w:ind that states
// either gives it (a hanging one negative), so a paragraph's firstLine="0" takes away its list's
// hanging indent.
long long first_line_twips(const std::vector<pugi::xml_node>& chain) {
  for (pugi::xml_node ppr : chain) {
    pugi::xml_node ind = xml::child(ppr, "w:ind");
    const auto h = xml::attr_nonempty(ind, "w:hanging");
    const auto fl = xml::attr_nonempty(ind, "w:firstLine");
    const long long hv = h ? text::to_int(*h).value_or(0) : 0;
    if (hv != 0) return -hv;
    if (fl) return text::to_int(*fl).value_or(0);
    if (h) return 0;
  }
  return 0;
}

}  // namespace

bool hanging_indent_meets(const DocFormat& f, pugi::xml_node p, bool chars, long long value, long long char_twips) {
  // One w:ind of what the chain shows, each attribute as set nearest (effective_first_line's rule).
  pugi::xml_document scratch;
  pugi::xml_node ind = scratch.append_child("w:ind");
  static const char* const kAttrs[] = {"w:left", "w:start", "w:leftChars", "w:hangingChars"};
  const std::vector<pugi::xml_node> chain = ppr_chain(f, p);
  for (const char* a : kAttrs)
    for (pugi::xml_node ppr : chain)
      if (auto v = xml::attr_nonempty(xml::child(ppr, "w:ind"), a)) {
        ind.append_attribute(a) = v->c_str();
        break;
      }
  if (const long long tw = first_line_twips(chain); tw < 0) ind.append_attribute("w:hanging") = std::to_string(-tw).c_str();
  return hanging_indent_meets(ind, chars, value, char_twips);
}

bool continuation_indent_meets(const DocFormat& f, pugi::xml_node p, bool chars, long long value, long long char_twips) {
  constexpr long long tol = 10;
  if (std::llabs(effective_first_line(f, p)) > tol) return false;
  const std::optional<long long> left_chars = effective_ind_attr(f, p, "w:leftChars");
  std::optional<long long> left = effective_ind_attr(f, p, "w:left");
  if (!left) left = effective_ind_attr(f, p, "w:start");
  // Characters, where set to other than zero, win over twips.
  if (left_chars && *left_chars != 0) {
    if (chars) return std::llabs(*left_chars - value) <= tol;
    return char_twips > 0 && std::llabs(*left_chars * char_twips / 100 - value) <= tol;
  }
  const long long want = chars ? value * char_twips / 100 : value;
  return (!chars || char_twips > 0) && std::llabs(left.value_or(0) - want) <= tol;
}

bool hanging_indent_meets(pugi::xml_node ind, bool chars, long long value, long long char_twips) {
  constexpr long long tol = 10;
  auto num = [&](const char* a) -> std::optional<long long> {
    auto v = xml::attr(ind, a);
    return v ? text::to_int(*v) : std::nullopt;
  };
  auto within = [&](std::optional<long long> v, long long want) { return v && std::llabs(*v - want) <= tol; };
  if (!chars) return within(num("w:hanging"), value) && within(ind && !ind.attribute("w:left") ? num("w:start") : num("w:left"), value);
  if (!ind.attribute("w:hangingChars") && !ind.attribute("w:leftChars") && char_twips > 0)
    return hanging_indent_meets(ind, false, value * char_twips / 100, 0);
  if (!within(num("w:hangingChars"), value)) return false;
  if (ind.attribute("w:leftChars")) return within(num("w:leftChars"), value);
  const std::optional<long long> hanging = num("w:hanging");
  return hanging && *hanging > 0 && within(num("w:left"), *hanging);
}

pugi::xml_node first_text_run(pugi::xml_node p) {
  pugi::xml_node found;
  xml::walk_elements(p, [&](pugi::xml_node n) {
    const char* name = n.name();
    // A run inside a text box belongs to that box's own paragraph; properties hold no runs.
    if (std::strcmp(name, "w:p") == 0 || std::strcmp(name, "w:pPr") == 0) return xml::Visit::skip;
    if (std::strcmp(name, "w:r") == 0 && has_text(n)) {
      found = n;
      return xml::Visit::stop;
    }
    return xml::Visit::descend;
  });
  return found;
}

std::vector<pugi::xml_node> own_runs(pugi::xml_node p) {
  std::vector<pugi::xml_node> out;
  xml::walk_elements(p, [&](pugi::xml_node n) {
    const char* nm = n.name();
    if (nm[0] != 'w' || nm[1] != ':') return xml::Visit::descend;
    nm += 2;
    if (nm[0] == 'r' && nm[1] == '\0') {
      out.push_back(n);
      return xml::Visit::descend;
    }
    // Properties hold no runs: most of a paragraph's elements are never visited.
    if (std::strcmp(nm, "rPr") == 0 || std::strcmp(nm, "pPr") == 0 || std::strcmp(nm, "txbxContent") == 0)
      return xml::Visit::skip;
    return xml::Visit::descend;
  });
  return out;
}

namespace {

// In one walk of the run: a comment reference of its own or a picture (w:drawing or w:pict at any
// depth) excludes it; otherwise some w:t with text includes it.
bool shows_text(pugi::xml_node r) {
  bool excluded = false, text = false;
  xml::walk_elements(r, [&](pugi::xml_node n) {
    const char* nm = n.name();
    if (nm[0] != 'w' || nm[1] != ':') return xml::Visit::descend;
    nm += 2;
    if (std::strcmp(nm, "rPr") == 0) return xml::Visit::skip;
    if (std::strcmp(nm, "drawing") == 0 || std::strcmp(nm, "pict") == 0 ||
        (std::strcmp(nm, "commentReference") == 0 && n.parent() == r)) {
      excluded = true;
      return xml::Visit::stop;
    }
    if (!text && nm[0] == 't' && nm[1] == '\0') {
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        const pugi::xml_node_type ty = c.type();
        if ((ty == pugi::node_pcdata || ty == pugi::node_cdata) && *c.value()) {
          text = true;
          break;
        }
      }
    }
    return xml::Visit::descend;
  });
  return text && !excluded;
}

}  // namespace

std::vector<pugi::xml_node> text_runs(pugi::xml_node p) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node r : own_runs(p))
    if (shows_text(r)) out.push_back(r);
  return out;
}

long long char_twips(std::optional<long long> half_points) { return half_points.value_or(kUnsetHalfPoints) * 10; }

long long char_twips(const DocFormat& f, pugi::xml_node p) { return char_twips(effective_run(f, p, first_text_run(p)).sz); }

namespace {

bool blank_run(pugi::xml_node r) {
  for (pugi::xml_node t : xml::children(r, "w:t"))
    if (!text::strip_view(xml::node_text(t)).empty()) return false;
  return true;
}

}  // namespace

bool shows_no_glyph(pugi::xml_node run) { return blank_run(run); }


bool shows_size(const DocFormat& f, pugi::xml_node p, double half_points) {
  for (pugi::xml_node r : text_runs(p)) {
    const std::optional<long long> sz = effective_size(f, p, r);
    if (sz && static_cast<double>(*sz) != half_points && !blank_run(r)) return false;
  }
  return true;
}

bool shows_bold(const DocFormat& f, pugi::xml_node p) {
  for (pugi::xml_node r : text_runs(p))
    if (!effective_run(f, p, r).bold && !blank_run(r)) return false;
  return true;
}

std::vector<RunLook> text_run_looks(const DocFormat& f, pugi::xml_node p) {
  std::vector<RunLook> out;
  for (pugi::xml_node r : text_runs(p)) out.push_back({r, effective_run(f, p, r)});
  return out;
}

bool shows_size(const std::vector<RunLook>& looks, double half_points) {
  for (const RunLook& l : looks)
    if (l.fmt.sz && static_cast<double>(*l.fmt.sz) != half_points && !blank_run(l.run)) return false;
  return true;
}

bool shows_bold(const std::vector<RunLook>& looks) {
  for (const RunLook& l : looks)
    if (!l.fmt.bold && !blank_run(l.run)) return false;
  return true;
}

RunFormat effective_run(const DocFormat& f, pugi::xml_node p, pugi::xml_node r) {
  RunBits b;
  // The run's own properties and the defaults are read here; each style chain was read once,
  // when the format was (StyleEntry::run_bits).
  if (pugi::xml_node rpr = xml::child(r, "w:rPr")) {
    take_rpr(f, rpr, b);
    if (!b.complete())
      if (const StyleEntry* e = style_entry(f, xml::attr_view(xml::child(rpr, "w:rStyle"), "w:val"))) take_bits(e->run_bits, b);
  }
  if (!b.complete())
    if (const StyleEntry* e = style_entry(f, para_style_ref(f, p))) take_bits(e->run_bits, b);
  if (!b.complete()) take_bits(f.default_bits, b);
  RunFormat out;
  out.eastAsia = std::move(b.east_asia);
  out.ascii = std::move(b.ascii);
  out.sz = b.sz;
  out.bold = b.bold;
  if (!b.has_sz && f.has_styles()) out.sz = 20;
  return out;
}

std::optional<long long> effective_size(const DocFormat& f, pugi::xml_node p, pugi::xml_node r) {
  std::optional<std::string> v;
  each_rpr(f, p, r, [&](pugi::xml_node rpr) { return !(v = xml::attr(xml::child(rpr, "w:sz"), "w:val")); });
  if (v) return text::to_int(*v);
  if (f.has_styles()) return 20;
  return std::nullopt;
}

namespace {

// effective_run(f, p, r).ascii without the other slots.
std::optional<std::string> effective_ascii_font(const DocFormat& f, pugi::xml_node p, pugi::xml_node r) {
  for (pugi::xml_node rpr : rpr_chain(f, p, r))
    if (auto v = font_slot(f, xml::child(rpr, "w:rFonts"), "w:asciiTheme", "w:ascii")) return v;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> effective_jc_raw(const std::vector<pugi::xml_node>& chain) {
  for (pugi::xml_node ppr : chain)
    if (auto v = xml::attr_nonempty(xml::child(ppr, "w:jc"), "w:val")) return v;
  return std::nullopt;
}

std::optional<std::string> effective_jc_raw(const DocFormat& f, pugi::xml_node p) { return effective_jc_raw(ppr_chain(f, p)); }

std::string effective_jc(const DocFormat& f, pugi::xml_node p) { return effective_jc(ppr_chain(f, p)); }

std::string effective_jc(const std::vector<pugi::xml_node>& chain) {
  return canonical_jc(effective_jc_raw(chain).value_or("left"));
}

std::string canonical_jc(std::string_view jc) {
  if (jc == "start") return "left";
  if (jc == "end") return "right";
  return std::string(jc);
}

bool jc_meets(std::string_view have, std::string_view want) { return canonical_jc(have) == canonical_jc(want); }

bool align_meets(const DocFormat& f, pugi::xml_node p, std::string_view want) {
  return jc_meets(effective_jc(f, p), want);
}

std::optional<long long> effective_spacing_set(const DocFormat& f, pugi::xml_node p, const char* side) {
  return effective_spacing_set(ppr_chain(f, p), side);
}

std::optional<long long> effective_spacing_set(const std::vector<pugi::xml_node>& chain, const char* side) {
  const std::string qn = std::string("w:") + side;
  for (pugi::xml_node ppr : chain)
    if (auto v = xml::attr_nonempty(xml::child(ppr, "w:spacing"), qn))
      if (auto n = text::to_int(*v)) return *n;
  return std::nullopt;
}

long long effective_spacing(const DocFormat& f, pugi::xml_node p, const char* side) {
  return effective_spacing(ppr_chain(f, p), side);
}

long long effective_spacing(const std::vector<pugi::xml_node>& chain, const char* side) {
  return effective_spacing_set(chain, side).value_or(0);
}

std::optional<long long> effective_spacing_lines(const DocFormat& f, pugi::xml_node p, const char* side) {
  return effective_spacing_lines(ppr_chain(f, p), side);
}

std::optional<long long> effective_spacing_lines(const std::vector<pugi::xml_node>& chain, const char* side) {
  const std::string qn = std::string("w:") + side + "Lines";
  for (pugi::xml_node ppr : chain)
    if (auto v = xml::attr_nonempty(xml::child(ppr, "w:spacing"), qn))
      if (auto n = text::to_int(*v)) return *n == 0 ? std::nullopt : std::optional<long long>(*n);
  return std::nullopt;
}

long long line_unit_twips(pugi::xml_node p, const SectionIndex* sections) {
  const pugi::xml_node grid = xml::child(sections ? sections->of(p) : section_of(p), "w:docGrid");
  const std::string type = xml::attr(grid, "w:type").value_or("");
  if (type == "lines" || type == "linesAndChars")
    if (auto pitch = text::to_int(xml::attr(grid, "w:linePitch").value_or("")); pitch && *pitch > 0) return *pitch;
  return 240;
}

long long effective_first_line(const DocFormat& f, pugi::xml_node p) { return effective_first_line(f, p, ppr_chain(f, p)); }

long long effective_first_line(const DocFormat& f, pugi::xml_node p, const std::vector<pugi::xml_node>& chain) {
  return effective_first_line(f, p, chain, std::nullopt);
}

long long effective_first_line(const DocFormat& f, pugi::xml_node p, const std::vector<pugi::xml_node>& chain,
                               std::optional<long long> unit) {
  auto nearest = [&](const char* a) -> std::optional<long long> {
    for (pugi::xml_node ppr : chain)
      if (auto v = xml::attr_nonempty(xml::child(ppr, "w:ind"), a)) return text::to_int(*v);
    return std::nullopt;
  };
  // Characters, where set to other than zero, win over twips; a character is the text's size,
  // read once.
  auto in_chars = [&](const char* chars) -> std::optional<long long> {
    if (auto c = nearest(chars); c && *c != 0) {
      if (!unit) unit = char_twips(f, p);
      return *c * *unit / 100;
    }
    return std::nullopt;
  };
  if (auto h = in_chars("w:hangingChars")) return -*h;
  const long long tw = first_line_twips(chain);
  if (tw < 0) return tw;
  if (auto c = in_chars("w:firstLineChars")) return *c;
  return tw;
}

bool first_line_meets(const DocFormat& f, pugi::xml_node p, double want_chars) {
  const long long twips = char_twips(f, p);
  const double unit = static_cast<double>(twips);
  return std::fabs(static_cast<double>(effective_first_line(f, p, ppr_chain(f, p), twips)) - want_chars * unit) <=
         0.2 * unit;
}

bool shows_no_indent(pugi::xml_node p, const DocFormat& fmt) {
  static const char* const kIndentAttrs[] = {"w:leftChars",      "w:left",      "w:start",   "w:startChars",
                                             "w:firstLineChars", "w:firstLine", "w:hanging", "w:hangingChars"};
  std::vector<pugi::xml_node> inds;
  for (pugi::xml_node ppr : ppr_chain(fmt, p)) inds.push_back(xml::child(ppr, "w:ind"));
  // The first-line indent is the one Word shows (its twips one value).
  if (effective_first_line(fmt, p) != 0) return false;
  for (const char* a : kIndentAttrs) {
    if (std::strcmp(a, "w:firstLine") == 0 || std::strcmp(a, "w:hanging") == 0) continue;
    for (pugi::xml_node i : inds) {
      const auto raw = i ? xml::attr(i, a) : std::nullopt;
      const auto v = raw ? text::to_int(*raw) : std::nullopt;
      if (!v) continue;
      if (*v != 0) return false;
      break;
    }
  }
  return true;
}

long long shown_spacing(const DocFormat& f, pugi::xml_node p, const char* side, const SectionIndex* sections) {
  if (auto lines = effective_spacing_lines(f, p, side)) return *lines * line_unit_twips(p, sections) / 100;
  return effective_spacing(f, p, side);
}

bool spacing_twips_meet(long long have_twips, long long want_twips) {
  return std::llabs(have_twips - want_twips) <= kSpacingToleranceTwips;
}

bool spacing_lines_meet(std::optional<long long> lines, long long twips, long long unit_twips, double want_lines) {
  const double have = lines ? static_cast<double>(*lines)
                            : static_cast<double>(twips) * 100 / static_cast<double>(unit_twips > 0 ? unit_twips : 240);
  return std::fabs(have - want_lines * 100) <= kSpacingToleranceHundredths;
}

namespace {

// The block beside p on `side` (a paragraph, a table or a content control); bookmarks and other
// marks between two paragraphs are no line of their own.
pugi::xml_node block_beside(pugi::xml_node p, const char* side) {
  const bool before = std::string_view(side) == "before";
  pugi::xml_node q = before ? p.previous_sibling() : p.next_sibling();
  while (q && (q.type() != pugi::node_element ||
               (std::strcmp(q.name(), "w:p") != 0 && std::strcmp(q.name(), "w:tbl") != 0 && std::strcmp(q.name(), "w:sdt") != 0)))
    q = before ? q.previous_sibling() : q.next_sibling();
  return q;
}

// An empty line: a paragraph without text, picture or object.
bool empty_line(pugi::xml_node q) {
  bool empty = true;
  xml::scan_elements(q, [&](pugi::xml_node n) {
    const char* name = n.name();
    if ((std::strcmp(name, "w:t") == 0 && *n.text().get()) || std::strcmp(name, "w:drawing") == 0 ||
        std::strcmp(name, "w:pict") == 0 || std::strcmp(name, "w:object") == 0 || std::strcmp(name, "m:oMath") == 0)
      empty = false;
    return empty ? xml::Visit::descend : xml::Visit::stop;
  });
  return empty;
}

// The paragraph of text right beside p on `side`, none where an empty line, a table or nothing is.
pugi::xml_node text_beside(pugi::xml_node p, const char* side) {
  const pugi::xml_node q = block_beside(p, side);
  return q && std::strcmp(q.name(), "w:p") == 0 && !empty_line(q) ? q : pugi::xml_node();
}

// The space Word lays out between p and the paragraph q on its `side`: the larger of p's spacing
// toward q and q's toward p (the two are not added; LibreOffice lays out Word's documents so),
// a side dropped where its paragraph has contextualSpacing and q is of its paragraph style.
long long gap_twips(const DocFormat& f, pugi::xml_node p, pugi::xml_node q, const char* side,
                    const SectionIndex* sections) {
  const char* other = std::string_view(side) == "before" ? "after" : "before";
  auto contextual = [&](pugi::xml_node a) {
    for (pugi::xml_node ppr : ppr_chain(f, a))
      if (pugi::xml_node c = xml::child(ppr, "w:contextualSpacing")) return is_on(c);
    return false;
  };
  bool same_style = false, asked = false;
  auto toward = [&](pugi::xml_node a, const char* s) {
    if (contextual(a)) {
      if (!asked) same_style = para_style_id(f, p) == para_style_id(f, q);
      asked = true;
      if (same_style) return 0LL;
    }
    return shown_spacing(f, a, s, sections);
  };
  return std::max(toward(p, side), toward(q, other));
}

}  // namespace

bool spacing_pt_meet(const DocFormat& f, pugi::xml_node p, const char* side, long long want_twips,
                     const SectionIndex* sections) {
  if (spacing_twips_meet(shown_spacing(f, p, side, sections), want_twips)) return true;
  // Two paragraphs share the gap between them: what one asks there, the other's spacing may give.
  const pugi::xml_node q = text_beside(p, side);
  return q && spacing_twips_meet(gap_twips(f, p, q, side, sections), want_twips);
}

bool spacing_lines_meet(const DocFormat& f, pugi::xml_node p, const char* side, double want_lines,
                        const SectionIndex* sections) {
  const std::optional<long long> lines = effective_spacing_lines(f, p, side);
  const long long tw = lines ? 0 : effective_spacing(f, p, side);
  // Only spacing in twips needs the section's grid; most paragraphs have none.
  const long long unit = lines || tw == 0 ? 240 : line_unit_twips(p, sections);
  if (spacing_lines_meet(lines, tw, unit, want_lines)) return true;
  const pugi::xml_node q = block_beside(p, side);
  if (!q || std::strcmp(q.name(), "w:p") != 0) return false;
  if (!empty_line(q)) {
    // The gap two paragraphs share meets what either asks there; a heading beside is no blank
    // line (two headings set close leave none).
    return spacing_lines_meet(std::nullopt, gap_twips(f, p, q, side, sections), line_unit_twips(p, sections), want_lines);
  }
  // One line of space is an empty paragraph as much as 1 行 of spacing (「标题与上文之间空一行」).
  // Spacing of less than a line beside it still leaves one blank line to the eye; giving such a
  // paragraph 1 行 as well would make the gap two.
  if (want_lines != 1) return false;
  const double have = lines ? static_cast<double>(*lines) : static_cast<double>(tw) * 100 / static_cast<double>(unit);
  return have < 100 - kSpacingToleranceHundredths;
}

std::optional<std::pair<std::string, std::string>> effective_line_set(const DocFormat& f, pugi::xml_node p) {
  return effective_line_set(ppr_chain(f, p));
}

std::optional<std::pair<std::string, std::string>> effective_line_set(const std::vector<pugi::xml_node>& chain) {
  for (pugi::xml_node ppr : chain) {
    pugi::xml_node sp = xml::child(ppr, "w:spacing");
    if (auto v = xml::attr_nonempty(sp, "w:line"))
      return std::pair<std::string, std::string>{*v, xml::attr_nonempty(sp, "w:lineRule").value_or("auto")};
  }
  return std::nullopt;
}

std::pair<std::string, std::string> effective_line(const DocFormat& f, pugi::xml_node p) {
  return effective_line(ppr_chain(f, p));
}

std::pair<std::string, std::string> effective_line(const std::vector<pugi::xml_node>& chain) {
  return effective_line_set(chain).value_or(std::pair<std::string, std::string>{"240", "auto"});
}

bool line_meets(std::string_view line, std::string_view line_rule, long long value, std::string_view rule) {
  return text::to_int(line) == value && line_rule == rule;
}

bool line_meets(const DocFormat& f, pugi::xml_node p, long long value, std::string_view rule) {
  const auto [v, r] = effective_line(f, p);
  return line_meets(v, r, value, rule);
}

namespace {

// A w:outlineLvl of `ppr`: 0..8 a heading level below one, 9 (and anything unreadable) body text.
std::optional<int> outline_value(pugi::xml_node ppr) {
  auto v = xml::attr(xml::child(ppr, "w:outlineLvl"), "w:val");
  if (!v) return std::nullopt;
  auto n = text::to_int(*v);
  return n && *n >= 0 && *n <= 9 ? std::optional<int>(static_cast<int>(*n)) : std::optional<int>(9);
}

// Word's own heading styles carry their outline level by name, written or not; a style merely
// called 「标题 2」 has none and no contents list shows it.
std::optional<int> builtin_heading_number(std::string_view name) {
  static const re::Regex builtin(R"(^heading\s*([1-9])$)", re::IGNORECASE);
  if (auto m = builtin.fullmatch(name)) return static_cast<int>(text::to_int(m->group(1)).value_or(9));
  return std::nullopt;
}

}  // namespace

std::optional<int> heading_style_id_level(std::string_view sid) {
  static const re::Regex id(R"(^(?:heading|标题)\s*([1-9])$)", re::IGNORECASE);
  if (auto m = id.fullmatch(sid)) return static_cast<int>(text::to_int(m->group(1)).value_or(9));
  return std::nullopt;
}

namespace {

void read_own_level(StyleEntry& e) {
  if (auto lvl = outline_value(e.ppr)) {
    e.decides_level = true;
    e.own_level = static_cast<signed char>(*lvl >= 9 ? -1 : *lvl + 1);
    return;
  }
  // Only a name that starts so can be Word's heading name: most styles need no match.
  const std::string name = text::strip(xml::attr(xml::child(e.style, "w:name"), "w:val").value_or(""));
  if (name.size() < 8 || (name[0] != 'h' && name[0] != 'H')) return;
  if (auto n = builtin_heading_number(name)) {
    e.decides_level = true;
    e.own_level = static_cast<signed char>(*n);
  }
}

}  // namespace

std::optional<int> heading_style_level(const DocFormat& f, std::string_view sid) {
  if (style_entry(f, sid)) {
    std::optional<int> level;
    each_chain_style(f, sid, [&](const StyleEntry& s) {
      if (!s.decides_level) return true;
      if (s.own_level > 0) level = s.own_level;
      return false;
    });
    return level;
  }
  // Word shows a style the styles part lacks as the default one; only without a styles part is
  // the id all there is to go by.
  return f.has_styles() ? std::nullopt : heading_style_id_level(sid);
}

bool is_heading_style(const DocFormat& f, std::string_view sid) { return heading_style_level(f, sid).has_value(); }

bool is_builtin_heading_style(const DocFormat& f, std::string_view sid) {
  if (!f.has_styles()) return heading_style_id_level(sid).has_value();
  bool builtin = false;
  each_chain_style(f, sid, [&](const StyleEntry& s) {
    builtin = builtin_heading_number(text::strip(xml::attr(xml::child(s.style, "w:name"), "w:val").value_or(""))).has_value();
    return !builtin;
  });
  return builtin;
}

std::optional<int> outline_level(const DocFormat& f, pugi::xml_node p) {
  if (auto lvl = outline_value(xml::child(p, "w:pPr"))) return *lvl >= 9 ? std::nullopt : std::optional<int>(*lvl + 1);
  const std::optional<std::string_view> sid = para_style_ref(f, p);
  return sid ? heading_style_level(f, *sid) : std::nullopt;
}

namespace {

bool is_monospace(std::string_view font) {
  const std::string low = text::lower(font);
  for (const char* k : {"courier", "consolas", "mono", "menlo", "monaco", "lucida console", "source code", "code"})
    if (low.find(k) != std::string::npos) return true;
  return false;
}

// A paragraph in such a style, or in one based on it, is set apart from the body's prose.
bool in_style_named_apart(const DocFormat& f, pugi::xml_node p) {
  bool apart = false;
  each_chain_style(f, para_style_ref(f, p), [&](const StyleEntry& e) {
    apart = e.named_apart;
    return !apart;
  });
  return apart;
}

}  // namespace

bool has_styled_chapters(const DocFormat& f, const std::vector<pugi::xml_node>& paras) {
  if (!f.has_styles()) return false;
  for (pugi::xml_node p : paras) {
    if (outline_level(f, p) != 1) continue;
    const std::string t = text::strip(para_text(p));
    if (!t.empty() && !is_structural_title(t) && !classify_structural_title(t)) return true;
  }
  return false;
}

namespace {

// `formula`: whether p holds a formula or an embedded object, when already known.
bool non_prose(const DocFormat& f, pugi::xml_node p, std::string_view text, std::optional<bool> formula) {
  const std::string_view t = text::strip_view(text);
  static const re::Regex signature(
      R"(^(学位论文)?(作者|导师|指导教师|本人)?(签名|签字)(日期)?\s*[:：]|^(签名|签字)?日期\s*[:：]|^\S{0,12}\s*[:：]?\s*(\d{4}|[_＿\s]*)\s*年\s*(\d{1,2}|[_＿\s]*)\s*月\s*(\d{1,2}|[_＿\s]*)\s*日$)");
  // Each pattern runs only where the text has what it needs (a colon or a closing 日; an opening
  // bracket): most paragraphs are plain prose.
  const bool colon_or_date = text::contains(t, ":") || text::contains(t, "：") || text::ends_with(t, "日");
  if (colon_or_date && signature.search(t)) return true;
  // The symbols under an equation are explained flush left (「式中：q —— 流量」), not as a paragraph.
  if (text::starts_with(t, "式中") && (text::starts_with(t.substr(6), "：") || text::starts_with(t.substr(6), ":")))
    return true;
  static const re::Regex eq_number(R"(^[（(]\s*[A-Za-z]?\d+([.．\-－–]\d+)*\s*[)）]$)");
  if ((text::starts_with(t, "(") || text::starts_with(t, "（")) && eq_number.fullmatch(t)) return true;
  // An equation typed with its number (「A= (XTX + μI)−1XTy      (1.2)」): Latin text with a
  // relation sign, and at most the word 公式 or 式 before the number (「T<TIC<T+30s   公式 (3-1)」).
  if (text::ends_with(t, ")") || text::ends_with(t, "）")) {
    static const re::Regex equation(
        R"(^[^\u4e00-\u9fff]*[=<>≤≥≈][^\u4e00-\u9fff]*\s(公式|式)?\s*[（(]\s*[A-Za-z]?\d+([.．\-－–]\d+)*\s*[)）]$)");
    if (equation.search(t)) return true;
  }
  if (!formula) {
    formula = false;
    xml::scan_elements(p, [&](pugi::xml_node n) {
      const std::string_view name = n.name();
      formula = name == "m:oMath" || name == "m:oMathPara" || name == "w:object";
      return *formula ? xml::Visit::stop : xml::Visit::descend;
    });
  }
  // An equation line holds little besides its formula (an equation number at most); a sentence
  // around inline math is body prose.
  if (*formula) {
    size_t words = 0;
    for (size_t pos = 0; pos < t.size() && words < 4;) {
      const char32_t c = text::next_cp(t, pos);
      if (text::is_cjk_ideograph(c) || text::is_alpha(c)) ++words;
    }
    return words < 4;
  }
  if (reads_as_code(t, [&] { return starts_indented(p); })) return true;
  if (in_style_named_apart(f, p)) return true;
  const std::optional<std::string> ascii = effective_ascii_font(f, p, first_text_run(p));
  return ascii && is_monospace(*ascii);
}

}  // namespace

bool is_non_prose_line(const DocFormat& f, pugi::xml_node p, std::string_view text) {
  return non_prose(f, p, text, std::nullopt);
}

bool is_non_prose_line(const DocFormat& f, const Paragraph& rec, std::string_view text) {
  return non_prose(f, rec.elem, text, rec.has_formula);
}

bool same_font(std::string_view a, std::string_view b) {
  if (a == b) return true;  // the usual answer, without splitting either into names
  const std::vector<std::string> xa = font_names(a), xb = font_names(b);
  for (const auto& x : xa)
    for (const auto& y : xb)
      if (x == y) return true;
  return xa.empty() && xb.empty();
}

bool shows_latin_font(std::string_view text) {
  for (unsigned char c : text)
    if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
  return false;
}

bool run_shows_latin_font(pugi::xml_node run) {
  bool found = false;
  xml::walk_elements(run, [&](pugi::xml_node n) {
    const char* nm = n.name();
    if (nm[0] != 'w' || nm[1] != ':') return xml::Visit::descend;
    if (std::strcmp(nm + 2, "rPr") == 0) return xml::Visit::skip;  // holds no text
    found = nm[2] == 't' && nm[3] == '\0' && shows_latin_font(xml::node_text(n));
    return found ? xml::Visit::stop : xml::Visit::descend;
  });
  return found;
}

std::vector<pugi::xml_node> run_rpr_chain(const DocFormat& f, pugi::xml_node p, pugi::xml_node r) {
  return rpr_chain(f, p, r);
}

std::optional<std::string> rfonts_slot(const DocFormat& f, pugi::xml_node rfonts, bool east_asia) {
  return east_asia ? font_slot(f, rfonts, "w:eastAsiaTheme", "w:eastAsia") : font_slot(f, rfonts, "w:asciiTheme", "w:ascii");
}

pugi::xml_node nearest_prop(const std::vector<pugi::xml_node>& chain, const char* name) {
  for (pugi::xml_node pr : chain)
    if (pugi::xml_node e = xml::child(pr, name)) return e;
  return {};
}

namespace {

bool is_toggle(std::string_view name) {
  static constexpr std::string_view kToggles[] = {"w:i",         "w:strike",   "w:dstrike",    "w:caps",
                                                  "w:smallCaps", "w:keepNext", "w:keepLines", "w:widowControl"};
  return std::find(std::begin(kToggles), std::end(kToggles), name) != std::end(kToggles);
}

// The attributes of `e` that show, sorted by name; "" where the element shows nothing.
std::string shown_attrs(pugi::xml_node e) {
  const std::string_view name = e.name();
  auto attr = [&](const char* a) { return text::lower(xml::attr(e, a).value_or("")); };
  const std::string val = attr("w:val");
  if (name == "w:color" && (val.empty() || val == "auto") && attr("w:themeColor").empty()) return "";
  if ((name == "w:u" || name == "w:highlight") && (val.empty() || val == "none")) return "";
  if (name == "w:spacing" && text::to_int(val).value_or(0) == 0) return "";
  if ((name == "w:bdr" || e.parent().name() == std::string_view("w:pBdr")) && (val.empty() || val == "nil" || val == "none"))
    return "";
  if (name == "w:shd") {
    const std::string fill = attr("w:fill");
    if ((val.empty() || val == "clear" || val == "nil") && (fill.empty() || fill == "auto") && attr("w:themeFill").empty())
      return "";
  }
  std::vector<std::string> parts;
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
    parts.push_back(std::string(a.name()) + "=" + a.value());
  std::sort(parts.begin(), parts.end());
  return text::join(parts, " ");
}

}  // namespace

std::string shown_prop(pugi::xml_node e) {
  if (!e) return "";
  const std::string_view name = e.name();
  if (is_toggle(name)) return is_on(e) ? "on" : "";
  if (name != "w:pBdr") return shown_attrs(e);
  std::vector<std::string> sides;
  for (pugi::xml_node s = e.first_child(); s; s = s.next_sibling())
    if (s.type() == pugi::node_element)
      if (std::string a = shown_attrs(s); !a.empty()) sides.push_back(std::string(s.name()) + "{" + a + "}");
  std::sort(sides.begin(), sides.end());
  return text::join(sides, " ");
}

std::optional<std::string> effective_color(const DocFormat& f, pugi::xml_node p, pugi::xml_node r) {
  for (pugi::xml_node rpr : rpr_chain(f, p, r))
    if (auto v = xml::attr_nonempty(xml::child(rpr, "w:color"), "w:val")) return v;
  return std::nullopt;
}

}  // namespace dorvane::docxutils
