#include "core/headings_fix/run_writer.hpp"

#include "base/xml.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/schema.hpp"
#include "core/docxutils/values.hpp"

namespace dorvane::headings_fix {

const std::set<std::string, std::less<>> _MANAGED_RPR = {"rFonts", "b", "bCs", "sz", "szCs"};


const re::Regex& _CJK_TEXT_RE() {
  static const re::Regex rx(R"([\u3000-\u303f\u3400-\u9fff\uff00-\uffef])");
  return rx;
}

namespace {

std::string_view local_name(const char* qname) {
  std::string_view q(qname);
  const size_t colon = q.find(':');
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

}  // namespace

std::string _eff_en(const Json& spec) {
  auto en = docxutils::_text_value(spec, "en_font");
  if (en && !docxutils::is_cjk_font(en)) return *en;
  return docxutils::DEFAULT_EN_FONT;
}

RunReq _run_req(const Json& spec) {
  RunReq r;
  r.zh = docxutils::_text_value(spec, "zh_font");
  r.fonts = r.zh.has_value() || docxutils::_text_value(spec, "en_font").has_value();
  r.en = _eff_en(spec);
  r.bold = docxutils::_is_set(spec, "bold");
  const bool sz_set = docxutils::_is_set(spec, "sz");
  if (sz_set) {
    if (auto n = docxutils::_safe_trunc(docxutils::_num(spec["sz"], 0)); n && *n > 0) r.sz = *n;
  }
  r.touches = r.fonts || r.bold || sz_set;
  return r;
}

bool _run_has_cjk_text(pugi::xml_node run) {
  for (pugi::xml_node t : xml::descendants(run, "w:t")) {
    if (_CJK_TEXT_RE().search(xml::node_text(t))) return true;
  }
  return false;
}

bool _run_has_image(pugi::xml_node run) {
  return xml::has_descendant(run, "w:drawing") || xml::has_descendant(run, "w:pict");
}

size_t _rpr_order(std::string_view tag_local) {
  for (size_t i = 0; i < docxutils::_RPR_SEQ.size(); ++i) {
    if (local_name(docxutils::_RPR_SEQ[i].data()) == tag_local) return i;
  }
  return docxutils::_RPR_SEQ.size();
}

pugi::xml_node _insert_rpr_child(pugi::xml_node rpr, pugi::xml_node child) {
  pugi::xml_node placed = xml::insert_copy_in_order(rpr, child, docxutils::_RPR_SEQ);
  if (child.parent()) child.parent().remove_child(child);
  return placed;
}

void _set_run_rpr(pugi::xml_node run, const Json& spec) {
  if (_run_has_image(run)) return;
  const RunReq req = _run_req(spec);
  if (!req.touches) return;

  pugi::xml_node old = xml::child(run, "w:rPr");
  std::optional<std::string> old_hint;
  if (old) {
    if (pugi::xml_node f = xml::child(old, "w:rFonts")) old_hint = xml::attr(f, "w:hint");
  }

  pugi::xml_node nr = run.prepend_child("w:rPr");
  if (req.fonts) {
    pugi::xml_node f = nr.append_child("w:rFonts");
    if (req.zh) xml::set_attr(f, "w:eastAsia", *req.zh);
    xml::set_attr(f, "w:ascii", req.en);
    xml::set_attr(f, "w:hAnsi", req.en);
    xml::set_attr(f, "w:cs", req.en);
    std::string hint = old_hint.value_or("");
    if (hint.empty() && _run_has_cjk_text(run)) hint = "eastAsia";
    if (!hint.empty()) xml::set_attr(f, "w:hint", hint);
  }
  if (req.bold) nr.append_child("w:b");
  if (req.sz) {
    const std::string v = std::to_string(*req.sz);
    xml::set_attr(nr.append_child("w:sz"), "w:val", v);
    xml::set_attr(nr.append_child("w:szCs"), "w:val", v);
  }
  if (old) {
    std::vector<pugi::xml_node> kept;
    for (pugi::xml_node c = old.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (_MANAGED_RPR.count(local_name(c.name()))) continue;
      kept.push_back(c);
    }
    for (pugi::xml_node c : kept) _insert_rpr_child(nr, c);
    run.remove_child(old);
  }
}

void _format_runs(const FixContext& ctx, pugi::xml_node p, const Json& spec) {
  if (!ctx.modify) return;
  std::vector<pugi::xml_node> runs;
  for (pugi::xml_node r : xml::descendants(p, "w:r")) {
    if (!xml::child(r, "w:commentReference")) runs.push_back(r);
  }
  for (pugi::xml_node r : runs) _set_run_rpr(r, spec);
}

}  // namespace dorvane::headings_fix
