#include "core/headings_fix/keep_looks.hpp"

#include <array>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "base/text.hpp"
#include "core/docxutils/nodes.hpp"
#include "core/docxutils/schema.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"

namespace dorvane::headings_fix {

namespace {

using docxutils::kShownParaProps;
using docxutils::kShownRunProps;
constexpr size_t kRunProps = std::size(kShownRunProps);
constexpr size_t kParaProps = std::size(kShownParaProps);

template <size_t N>
using Nearest = std::array<pugi::xml_node, N>;

// The names' letters after 「w:」, as a set: most properties a chain holds start with none of them.
template <size_t N>
constexpr std::array<bool, 128> first_letters(const char* const (&names)[N]) {
  std::array<bool, 128> out{};
  for (const char* n : names) out[static_cast<unsigned char>(n[2]) & 0x7F] = true;
  return out;
}

template <size_t N>
size_t index_of(const char* const (&names)[N], const std::array<bool, 128>& letters, const char* name) {
  if (name[0] != 'w' || name[1] != ':' || static_cast<unsigned char>(name[2]) >= 128 ||
      !letters[static_cast<unsigned char>(name[2])])
    return N;
  for (size_t k = 0; k < N; ++k)
    if (std::strcmp(names[k] + 2, name + 2) == 0) return k;
  return N;
}

// Each slot of `out` not yet filled takes the first child of `pr` of its name: one walk of the
// children for all the names.
template <size_t N>
void take_children(pugi::xml_node pr, const char* const (&names)[N], Nearest<N>& out) {
  static const std::array<bool, 128> letters = first_letters(names);
  for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (const size_t k = index_of(names, letters, c.name()); k < N && !out[k]) out[k] = c;
  }
}

template <size_t N>
Nearest<N> nearest_in(const std::vector<pugi::xml_node>& chain, const char* const (&names)[N]) {
  Nearest<N> out{};
  for (pugi::xml_node pr : chain) take_children(pr, names, out);
  return out;
}

const ShownProp& prop_of(const std::vector<ShownProp>& props, size_t k) {
  static const ShownProp none;
  for (const ShownProp& s : props)
    if (s.k == k) return s;
  return none;
}

std::string own_words(pugi::xml_node own) { return own ? "set " + docxutils::shown_prop(own) : std::string(); }

// What a run shows from below its own properties (its character style, its paragraph's style
// chain, the defaults): one answer for every run of one paragraph style and one character style,
// so a long thesis reads each chain once, not once a run.
struct StyleLook {
  Nearest<kRunProps> nearest{};
  std::array<std::string, kRunProps> shown;
  std::optional<std::string> east_asia, ascii;
};

class StyleLooks {
 public:
  explicit StyleLooks(const docxutils::DocFormat& f) : f_(f) {}

  const StyleLook& of(pugi::xml_node p, pugi::xml_node r, pugi::xml_node own_rpr) {
    const std::string_view para = style_key(xml::attr_view(xml::child(xml::child(p, "w:pPr"), "w:pStyle"), "w:val"));
    const std::string_view run = style_key(xml::attr_view(xml::child(own_rpr, "w:rStyle"), "w:val"));
    // The runs of one paragraph mostly share their styles.
    if (last_ && para == last_para_ && run == last_run_) return *last_;
    std::string key(para);
    key.push_back('\n');
    key += run;
    auto [it, fresh] = looks_.try_emplace(std::move(key));
    last_ = &it->second;
    last_para_.assign(para);
    last_run_.assign(run);
    if (!fresh) return it->second;
    std::vector<pugi::xml_node> chain = docxutils::run_rpr_chain(f_, p, r);
    if (own_rpr && !chain.empty()) chain.erase(chain.begin());
    StyleLook& l = it->second;
    l.nearest = nearest_in(chain, kShownRunProps);
    for (size_t k = 0; k < kRunProps; ++k) l.shown[k] = docxutils::shown_prop(l.nearest[k]);
    for (pugi::xml_node pr : chain) {
      const pugi::xml_node rf = xml::child(pr, "w:rFonts");
      if (!l.east_asia) l.east_asia = docxutils::rfonts_slot(f_, rf, true);
      if (!l.ascii) l.ascii = docxutils::rfonts_slot(f_, rf, false);
    }
    return l;
  }

 private:
  // An id longer than every style's names none: all such ids read alike, and none is copied.
  std::string_view style_key(std::optional<std::string_view> id) const {
    if (!id) return {};
    return id->size() > f_.longest_style_id ? std::string_view("\x01") : *id;
  }

  const docxutils::DocFormat& f_;
  std::unordered_map<std::string, StyleLook> looks_;  // node-based: the references stay put
  const StyleLook* last_ = nullptr;
  std::string last_para_, last_run_;
};

// The same for a paragraph's properties below its own: its list level, its style chain and the
// defaults, one answer for every paragraph of one style and one own list reference.
class ParaLooks {
 public:
  explicit ParaLooks(const docxutils::DocFormat& f) : f_(f) {}

  // What `p` shows of each paragraph property, its own w:pPr (whose children `own` holds) first.
  Nearest<kParaProps> of(pugi::xml_node p, pugi::xml_node ppr, const Nearest<kParaProps>& own) {
    const pugi::xml_node num = xml::child(ppr, "w:numPr");
    std::string key;
    // A style id longer than every style's names none: all such read alike, and none is copied.
    std::optional<std::string_view> sid = xml::attr_view(xml::child(ppr, "w:pStyle"), "w:val");
    if (sid && sid->size() > f_.longest_style_id) sid = "\x01";
    for (std::optional<std::string_view> v : {sid, xml::attr_view(xml::child(num, "w:numId"), "w:val"),
                                              xml::attr_view(xml::child(num, "w:ilvl"), "w:val")}) {
      key += v ? '+' : '-';
      if (v) key += *v;
      key += '\n';
    }
    auto [it, fresh] = below_.try_emplace(std::move(key));
    if (fresh) {
      std::vector<pugi::xml_node> chain = docxutils::ppr_chain(f_, p);
      if (ppr && !chain.empty()) chain.erase(chain.begin());
      it->second = nearest_in(chain, kShownParaProps);
    }
    Nearest<kParaProps> out = it->second;
    for (size_t k = 0; k < kParaProps; ++k)
      if (own[k]) out[k] = own[k];
    return out;
  }

 private:
  const docxutils::DocFormat& f_;
  std::unordered_map<std::string, Nearest<kParaProps>> below_;
};

// The run's own words for one font slot, the same wherever they are equal.
std::string slot_words(pugi::xml_node rfonts, const char* plain, const char* theme) {
  if (!rfonts) return "|";
  std::string out(xml::attr_view(rfonts, plain).value_or(""));
  out += '|';
  out += xml::attr_view(rfonts, theme).value_or("");
  return out;
}

// What puts the property back to showing nothing where the thesis set none.
void write_neutral(pugi::xml_node e, pugi::xml_node now) {
  const std::string_view name = e.name();
  if (name == "w:color") xml::set_attr(e, "w:val", "auto");
  else if (name == "w:u" || name == "w:highlight") xml::set_attr(e, "w:val", "none");
  else if (name == "w:spacing") xml::set_attr(e, "w:val", "0");
  else if (name == "w:bdr") xml::set_attr(e, "w:val", "nil");
  else if (name == "w:shd") {
    xml::set_attr(e, "w:val", "clear");
    xml::set_attr(e, "w:color", "auto");
    xml::set_attr(e, "w:fill", "auto");
  } else if (name == "w:pBdr") {
    for (pugi::xml_node side = now.first_child(); side; side = side.next_sibling())
      if (side.type() == pugi::node_element) xml::set_attr(e.append_child(side.name()), "w:val", "nil");
  } else {
    xml::set_attr(e, "w:val", "0");  // an on/off property
  }
}

// Puts `was` back on `pr` (a w:pPr or w:rPr, children in `seq` order) in place of `own`, the
// element's own property, where the copy shows `now` otherwise and no pass wrote `own`.
void keep_prop(pugi::xml_node pr, const std::vector<std::string_view>& seq, const char* name, pugi::xml_node own,
               pugi::xml_node now, const ShownProp& was) {
  if (own_words(own) != was.own) return;  // a pass wrote it: a requirement names it
  if (docxutils::shown_prop(now) == was.shown) return;
  if (own) pr.remove_child(own);
  if (was.from) {
    xml::insert_copy_in_order(pr, was.from, seq);
    return;
  }
  write_neutral(xml::insert_in_order(pr, name, seq), now);
}

pugi::xml_node rpr_of(pugi::xml_node r) {
  pugi::xml_node rpr = xml::child(r, "w:rPr");
  return rpr ? rpr : r.prepend_child("w:rPr");
}

void keep_fonts(const docxutils::DocFormat& f, pugi::xml_node r, const StyleLook& style, const ShownRun& was) {
  const pugi::xml_node own = xml::child(xml::child(r, "w:rPr"), "w:rFonts");
  std::optional<std::string> east_asia = docxutils::rfonts_slot(f, own, true);
  if (!east_asia) east_asia = style.east_asia;
  std::optional<std::string> ascii = docxutils::rfonts_slot(f, own, false);
  if (!ascii) ascii = style.ascii;
  auto differs = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return b && (!a || !docxutils::same_font(*a, *b));
  };
  auto fonts_of = [&] {
    pugi::xml_node rpr = rpr_of(r);
    pugi::xml_node rf = xml::child(rpr, "w:rFonts");
    return rf ? rf : xml::insert_in_order(rpr, "w:rFonts", docxutils::_RPR_SEQ);
  };
  if (slot_words(own, "w:eastAsia", "w:eastAsiaTheme") == was.east_asia_own && differs(east_asia, was.east_asia) &&
      _run_has_cjk_text(r)) {
    pugi::xml_node rf = fonts_of();
    rf.remove_attribute("w:eastAsiaTheme");
    xml::set_attr(rf, "w:eastAsia", *was.east_asia);
  }
  if (slot_words(own, "w:ascii", "w:asciiTheme") == was.ascii_own && differs(ascii, was.ascii) &&
      docxutils::run_shows_latin_font(r)) {
    pugi::xml_node rf = fonts_of();
    for (const char* a : {"w:asciiTheme", "w:hAnsiTheme"}) rf.remove_attribute(a);
    xml::set_attr(rf, "w:ascii", *was.ascii);
    xml::set_attr(rf, "w:hAnsi", *was.ascii);
  }
}

// One property as read: its own words, what it shows and where that comes from, if anything.
void note_prop(std::vector<ShownProp>& out, size_t k, pugi::xml_node own, pugi::xml_node shown_by,
               const std::string& shown) {
  const pugi::xml_node from = shown_by != own ? shown_by : pugi::xml_node();
  if (!own && shown.empty() && !from) return;  // as it would read from no record at all
  ShownProp& s = out.emplace_back();
  s.k = static_cast<unsigned char>(k);
  s.own = own_words(own);
  s.shown = shown;
  s.from = from;
}

}  // namespace

std::vector<ShownPara> read_shown(const docxutils::DocFormat& f, const std::vector<pugi::xml_node>& paras) {
  std::vector<ShownPara> out;
  out.reserve(paras.size());
  StyleLooks looks(f);
  ParaLooks para_looks(f);
  for (pugi::xml_node p : paras) {
    ShownPara sp;
    sp.p = p;
    const pugi::xml_node ppr = xml::child(p, "w:pPr");
    Nearest<kParaProps> mine{};
    take_children(ppr, kShownParaProps, mine);
    const Nearest<kParaProps> shown = para_looks.of(p, ppr, mine);
    for (size_t k = 0; k < kParaProps; ++k) note_prop(sp.props, k, mine[k], shown[k], docxutils::shown_prop(shown[k]));
    for (pugi::xml_node r : docxutils::text_runs(p)) {
      ShownRun sr;
      sr.run = r;
      const pugi::xml_node own = xml::child(r, "w:rPr");
      Nearest<kRunProps> set{};
      take_children(own, kShownRunProps, set);
      const StyleLook& style = looks.of(p, r, own);
      for (size_t k = 0; k < kRunProps; ++k) {
        if (set[k]) note_prop(sr.props, k, set[k], set[k], docxutils::shown_prop(set[k]));
        else note_prop(sr.props, k, {}, style.nearest[k], style.shown[k]);
      }
      const pugi::xml_node fonts = xml::child(own, "w:rFonts");
      sr.east_asia = docxutils::rfonts_slot(f, fonts, true);
      if (!sr.east_asia) sr.east_asia = style.east_asia;
      sr.ascii = docxutils::rfonts_slot(f, fonts, false);
      if (!sr.ascii) sr.ascii = style.ascii;
      sr.east_asia_own = slot_words(fonts, "w:eastAsia", "w:eastAsiaTheme");
      sr.ascii_own = slot_words(fonts, "w:ascii", "w:asciiTheme");
      sp.runs.push_back(std::move(sr));
    }
    out.push_back(std::move(sp));
  }
  return out;
}

void keep_shown(const std::vector<ShownPara>& before, const docxutils::DocFormat& copy_fmt) {
  StyleLooks looks(copy_fmt);
  ParaLooks para_looks(copy_fmt);
  for (const ShownPara& sp : before) {
    const pugi::xml_node p = sp.p;
    if (!p.parent()) continue;
    const pugi::xml_node ppr = xml::child(p, "w:pPr");
    Nearest<kParaProps> mine{};
    take_children(ppr, kShownParaProps, mine);
    const Nearest<kParaProps> now = para_looks.of(p, ppr, mine);
    for (size_t k = 0; k < kParaProps; ++k) {
      const ShownProp& was = prop_of(sp.props, k);
      if (own_words(mine[k]) != was.own || docxutils::shown_prop(now[k]) == was.shown) continue;
      keep_prop(_ensure_ppr(p), docxutils::_PPR_SEQ, kShownParaProps[k], mine[k], now[k], was);
    }
    if (sp.runs.empty()) continue;
    std::unordered_map<pugi::xml_node, const ShownRun*, docxutils::NodeHash> by_node;
    for (const ShownRun& r : sp.runs) by_node.emplace(r.run, &r);
    const ShownRun* last = &sp.runs.front();
    for (pugi::xml_node r : docxutils::text_runs(p)) {
      if (auto it = by_node.find(r); it != by_node.end()) last = it->second;
      const pugi::xml_node own = xml::child(r, "w:rPr");
      Nearest<kRunProps> set{};
      take_children(own, kShownRunProps, set);
      const StyleLook& style = looks.of(p, r, own);
      for (size_t k = 0; k < kRunProps; ++k) {
        const ShownProp& was = prop_of(last->props, k);
        if ((set[k] ? docxutils::shown_prop(set[k]) : style.shown[k]) == was.shown) continue;
        keep_prop(rpr_of(r), docxutils::_RPR_SEQ, kShownRunProps[k], set[k], set[k] ? set[k] : style.nearest[k], was);
      }
      keep_fonts(copy_fmt, r, style, *last);
    }
  }
}

}  // namespace dorvane::headings_fix
