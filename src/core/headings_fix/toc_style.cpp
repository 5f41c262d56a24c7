/*
 * Recognises table-of-contents paragraphs in WordprocessingML and finds heading paragraphs a style
 * id that fits the styles the document already has. The contents check combines three tests, on
 * paragraph text, style name and field codes, and stops at the first that holds. Resolving and
 * setting a style are separate steps: the resolver only computes an id from the styles map, and
 * the setter writes the id it is given without looking it up. The setter is the one place here
 * that edits the XML.
 */
#include "core/headings_fix/toc_style.hpp"

#include <cmath>
#include <vector>

#include "base/num.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heuristics.hpp"

namespace dorvane::headings_fix {

std::optional<std::string_view> _cur_style_ref(pugi::xml_node p) {
  pugi::xml_node ppr = xml::child(p, "w:pPr");
  if (!ppr) return std::nullopt;
  pugi::xml_node ps = xml::child(ppr, "w:pStyle");
  if (!ps) return std::nullopt;
  return xml::attr_view(ps, "w:val");
}

std::optional<std::string> _cur_style_id(pugi::xml_node p) {
  if (auto v = _cur_style_ref(p)) return std::string(*v);
  return std::nullopt;
}

std::string _text_of(pugi::xml_node p) { return docxutils::para_text(p); }

// The heading exemption comes before the name is looked up, so a listed id is refused even when
// its style is called "toc 1". Without a map, a record or a name, the empty string is tested and
// matches nothing.
bool _is_toc_style(std::optional<std::string_view> sid, const docxutils::StylesMap* styles_map,
                   const std::set<std::string>* heading_sids) {
  if (!sid || sid->empty()) return false;
  if (docxutils::has_style_id(heading_sids, *sid)) return false;
  std::string name;
  if (styles_map) {
    if (const docxutils::StyleRecord* rec = styles_map->get(*sid)) name = rec->name.value_or("");
  }
  // The word boundary accepts "toc" and "toc 1" but not "toc1", where a digit follows directly.
  static const re::Regex toc_name(R"(^toc\b)", re::IGNORECASE);
  if (toc_name.match(name)) return true;
  if (text::contains(name, "目录")) return true;
  return text::contains(text::lower(name), "table of contents");
}

namespace {

bool is_contents_instruction(std::string_view instr) {
  static const re::Regex toc(R"(^\s*TOC\b)", re::IGNORECASE);
  static const re::Regex pageref(R"(^\s*PAGEREF\s+"?_Toc)", re::IGNORECASE);
  static const re::Regex hyperlink(R"(^\s*HYPERLINK\b.*\\l\s*"?_Toc)", re::IGNORECASE);
  return toc.search(instr) || pageref.search(instr) || hyperlink.search(instr);
}

}  // namespace

bool _para_has_toc_field(pugi::xml_node p) {
  // A complex field's instruction may be split over several w:instrText runs; it is judged whole,
  // once it is complete (at its separator or end). Fields nest.
  struct Open {
    std::string instr;
    bool judged = false;
  };
  // Used as a stack with the innermost field last, so a PAGEREF nested in an IF collects its own
  // text instead of extending the IF instruction.
  std::vector<Open> open;
  std::string orphan;  // instruction text of a field that began in an earlier paragraph
  bool found = false;
  auto judge = [&](Open& f) {
    // A field with a separator reaches this twice, at the separator and at its end; the flag makes
    // the first verdict final.
    if (!f.judged && is_contents_instruction(f.instr)) found = true;
    f.judged = true;
  };
  xml::walk(p, [&](pugi::xml_node n) {
    if (found) return false;
    const std::string_view name = n.name();
    if (name == "w:fldSimple") {
      if (is_contents_instruction(xml::attr(n, "w:instr").value_or(""))) found = true;
    } else if (name == "w:fldChar") {
      const std::string type = xml::attr(n, "w:fldCharType").value_or("");
      if (type == "begin") {
        open.push_back({});
      } else if (type == "separate") {
        if (!open.empty()) judge(open.back());
      } else if (type == "end") {
        if (!open.empty()) {
          judge(open.back());
          open.pop_back();
        }
      }
    } else if (name == "w:instrText") {
      (open.empty() ? orphan : open.back().instr) += xml::node_text(n);
    }
    return true;
  });
  if (found) return true;
  // Fields still open here end in a later paragraph, so they are judged on the text seen so far.
  for (Open& f : open) judge(f);
  return found || is_contents_instruction(orphan);
}

bool _is_toc_para(pugi::xml_node p, const docxutils::StylesMap* styles_map,
                  const std::set<std::string>* heading_sids) {
  // Residue text is tested first and knows no heading exemption, so it decides even for a
  // paragraph in a heading style.
  if (docxutils::is_toc_residue(text::strip(_text_of(p)))) return true;
  if (_is_toc_style(_cur_style_ref(p), styles_map, heading_sids)) return true;
  return _para_has_toc_field(p);
}

void _set_style(const FixContext& ctx, pugi::xml_node p, const std::string& style_val) {
  if (!ctx.modify) return;
  pugi::xml_node ppr = xml::child(p, "w:pPr");
  if (!ppr) ppr = p.prepend_child("w:pPr");
  pugi::xml_node ps = xml::child(ppr, "w:pStyle");
  // The schema wants w:pStyle first in w:pPr, hence the prepend; an existing one keeps its place
  // and its other attributes.
  if (!ps) ps = ppr.prepend_child("w:pStyle");
  xml::set_attr(ps, "w:val", style_val);
}

namespace {

std::string level_digits(const Json& lvl) {
  if (lvl.is_number_integer()) return std::to_string(lvl.get<long long>());
  if (lvl.is_number()) {
    const double d = lvl.get<double>();
    // Cuts toward zero, so level 2.7 gives "2"; infinities and NaN have no whole part and are
    // printed as they are.
    if (std::isfinite(d)) return num::py_num(std::trunc(d), true);
    return num::py_float_repr(d);
  }
  if (lvl.is_string()) return lvl.get<std::string>();
  return lvl.dump();
}

}  // namespace

std::optional<std::string> _resolve_heading_style(const std::optional<std::string>& target,
                                                  const docxutils::StylesMap* styles_map,
                                                  const Json& lvl, std::string_view name) {
  if (!target || target->empty()) return target;
  if (!styles_map) return target;
  auto norm = [](std::string_view s) { return text::lower(text::strip(s)); };
  const std::string want = norm(name);
  // The document's own style of that name is the template's style, whatever its id.
  if (!want.empty())
    for (const auto& [sid, rec] : styles_map->entries())
      if (norm(rec.name.value_or("")) == want) return sid;
  const docxutils::StyleRecord* same_id = styles_map->get(*target);
  if (same_id && want.empty()) return target;
  const std::string n = level_digits(lvl);
  const std::string forms[] = {"heading " + n, "标题 " + n, "heading" + n, "标题" + n, n + "级标题"};
  // Styles form the outer loop, so document order decides between two fitting names, not the order
  // of the forms. The whole name must match: "heading 2 char" does not fit level 2.
  for (const auto& [sid, rec] : styles_map->entries()) {
    const std::string rn = norm(rec.name.value_or(""));
    if (rn.empty() || text::contains(rn, "toc") || text::contains(rn, "目录")) continue;
    for (const auto& f : forms)
      if (rn == f) return sid;
  }
  if (!same_id) return target;
  // The id names another style of the document: the template's style takes an id of its own
  // rather than redefining that one.
  for (int k = 1;; ++k) {
    std::string fresh = *target + "-" + std::to_string(k);
    if (!styles_map->contains(fresh)) return fresh;
  }
}

}  // namespace dorvane::headings_fix
