#include "core/headings_fix/keep_looks.hpp"

#include <cstring>
#include <unordered_map>

#include "base/text.hpp"
#include "core/docxutils/nodes.hpp"
#include "core/docxutils/schema.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"

namespace dorvane::headings_fix {

namespace {

std::string own_words(pugi::xml_node own) { return own ? "set " + docxutils::shown_prop(own) : std::string(); }

ShownProp read_prop(const std::vector<pugi::xml_node>& chain, pugi::xml_node own_pr, const char* name) {
  ShownProp s;
  const pugi::xml_node own = xml::child(own_pr, name);
  s.own = own_words(own);
  const pugi::xml_node e = docxutils::nearest_prop(chain, name);
  s.shown = docxutils::shown_prop(e);
  if (e && e != own) s.from = e;
  return s;
}

std::string slot_words(pugi::xml_node rfonts, const char* plain, const char* theme) {
  return xml::attr(rfonts, plain).value_or("") + "|" + xml::attr(rfonts, theme).value_or("");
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

// Puts `was` back on `pr` (a w:pPr or w:rPr, children in `seq` order) where the copy shows
// otherwise and the element's own value is the one read before.
void keep_prop(pugi::xml_node pr, const std::vector<std::string_view>& seq, const std::vector<pugi::xml_node>& chain,
               const char* name, const ShownProp& was) {
  const pugi::xml_node own = xml::child(pr, name);
  if (own_words(own) != was.own) return;  // a pass wrote it: a requirement names it
  const pugi::xml_node now = docxutils::nearest_prop(chain, name);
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

void keep_fonts(const docxutils::DocFormat& f, pugi::xml_node p, pugi::xml_node r, const ShownRun& was) {
  const docxutils::RunFormat now = docxutils::effective_run(f, p, r);
  const pugi::xml_node own = xml::child(xml::child(r, "w:rPr"), "w:rFonts");
  auto differs = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return b && (!a || !docxutils::same_font(*a, *b));
  };
  auto fonts_of = [&] {
    pugi::xml_node rpr = rpr_of(r);
    pugi::xml_node rf = xml::child(rpr, "w:rFonts");
    return rf ? rf : xml::insert_in_order(rpr, "w:rFonts", docxutils::_RPR_SEQ);
  };
  if (slot_words(own, "w:eastAsia", "w:eastAsiaTheme") == was.east_asia_own && differs(now.eastAsia, was.east_asia) &&
      _run_has_cjk_text(r)) {
    pugi::xml_node rf = fonts_of();
    rf.remove_attribute("w:eastAsiaTheme");
    xml::set_attr(rf, "w:eastAsia", *was.east_asia);
  }
  if (slot_words(own, "w:ascii", "w:asciiTheme") == was.ascii_own && differs(now.ascii, was.ascii) &&
      docxutils::run_shows_latin_font(r)) {
    pugi::xml_node rf = fonts_of();
    for (const char* a : {"w:asciiTheme", "w:hAnsiTheme"}) rf.remove_attribute(a);
    xml::set_attr(rf, "w:ascii", *was.ascii);
    xml::set_attr(rf, "w:hAnsi", *was.ascii);
  }
}

}  // namespace

std::vector<ShownPara> read_shown(const docxutils::DocFormat& f, const std::vector<pugi::xml_node>& paras) {
  std::vector<ShownPara> out;
  out.reserve(paras.size());
  for (pugi::xml_node p : paras) {
    ShownPara sp;
    sp.p = p;
    const std::vector<pugi::xml_node> pprs = docxutils::ppr_chain(f, p);
    for (const char* name : docxutils::kShownParaProps) sp.props.push_back(read_prop(pprs, xml::child(p, "w:pPr"), name));
    for (pugi::xml_node r : docxutils::text_runs(p)) {
      ShownRun sr;
      sr.run = r;
      const pugi::xml_node own = xml::child(r, "w:rPr");
      const std::vector<pugi::xml_node> chain = docxutils::run_rpr_chain(f, p, r);
      for (const char* name : docxutils::kShownRunProps) sr.props.push_back(read_prop(chain, own, name));
      const docxutils::RunFormat rf = docxutils::effective_run(f, p, r);
      sr.east_asia = rf.eastAsia;
      sr.ascii = rf.ascii;
      const pugi::xml_node fonts = xml::child(own, "w:rFonts");
      sr.east_asia_own = slot_words(fonts, "w:eastAsia", "w:eastAsiaTheme");
      sr.ascii_own = slot_words(fonts, "w:ascii", "w:asciiTheme");
      sp.runs.push_back(std::move(sr));
    }
    out.push_back(std::move(sp));
  }
  return out;
}

void keep_shown(const std::vector<ShownPara>& before, const docxutils::DocFormat& copy_fmt) {
  for (const ShownPara& sp : before) {
    const pugi::xml_node p = sp.p;
    if (!p.parent()) continue;
    const std::vector<pugi::xml_node> pprs = docxutils::ppr_chain(copy_fmt, p);
    for (size_t k = 0; k < sp.props.size(); ++k) {
      const char* name = docxutils::kShownParaProps[k];
      const pugi::xml_node ppr = xml::child(p, "w:pPr");
      if (own_words(xml::child(ppr, name)) != sp.props[k].own) continue;
      if (docxutils::shown_prop(docxutils::nearest_prop(pprs, name)) == sp.props[k].shown) continue;
      keep_prop(_ensure_ppr(p), docxutils::_PPR_SEQ, pprs, name, sp.props[k]);
    }
    if (sp.runs.empty()) continue;
    std::unordered_map<pugi::xml_node, const ShownRun*, docxutils::NodeHash> by_node;
    for (const ShownRun& r : sp.runs) by_node.emplace(r.run, &r);
    const ShownRun* last = &sp.runs.front();
    for (pugi::xml_node r : docxutils::text_runs(p)) {
      if (auto it = by_node.find(r); it != by_node.end()) last = it->second;
      const std::vector<pugi::xml_node> chain = docxutils::run_rpr_chain(copy_fmt, p, r);
      for (size_t k = 0; k < last->props.size(); ++k) {
        const char* name = docxutils::kShownRunProps[k];
        if (docxutils::shown_prop(docxutils::nearest_prop(chain, name)) == last->props[k].shown) continue;
        keep_prop(rpr_of(r), docxutils::_RPR_SEQ, chain, name, last->props[k]);
      }
      keep_fonts(copy_fmt, p, r, *last);
    }
  }
}

}  // namespace dorvane::headings_fix
