#include "core/headings_fix/run_writer.hpp"

#include <cstring>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/schema.hpp"
#include "core/docxutils/values.hpp"
#include "core/headings_fix/keep_looks.hpp"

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
  if (docxutils::_text_value(spec, "en_font")) r.en = _eff_en(spec);
  r.fonts = r.zh.has_value() || r.en.has_value();
  r.bold = docxutils::_is_set(spec, "bold");
  r.bold_named = spec.is_object() && spec.contains("bold") && !spec["bold"].is_null();
  const bool sz_set = docxutils::_is_set(spec, "sz");
  if (sz_set) {
    if (auto n = docxutils::_safe_trunc(docxutils::_num(spec["sz"], 0)); n && *n > 0) r.sz = *n;
  }
  r.touches = r.fonts || r.bold || sz_set;
  return r;
}

bool _has_cjk_cp(std::string_view s) {
  // The class of _CJK_TEXT_RE, without a regex search per w:t (its match data and JIT call cost
  // more than the walk over a run's text). Like the search, it finds nothing in text that is not
  // UTF-8.
  if (!text::valid_utf8(s)) return false;
  for (size_t pos = 0; pos < s.size();) {
    const char32_t c = text::next_cp(s, pos);
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
  }
  return false;
}

bool _run_has_cjk_text(pugi::xml_node run) {
  bool found = false;
  xml::scan_elements(run, [&](pugi::xml_node n) {
    if (std::strcmp(n.name(), "w:t") == 0 && _has_cjk_cp(xml::node_text(n))) {
      found = true;
      return xml::Visit::stop;
    }
    return xml::Visit::descend;
  });
  return found;
}

bool _run_has_image(pugi::xml_node run) { return docxutils::holds_drawing(run); }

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

void _set_run_rpr(pugi::xml_node run, const Json& spec) { _set_run_rpr(run, _run_req(spec)); }

void _set_run_rpr(pugi::xml_node run, const RunReq& req) {
  if (!req.touches) return;
  pugi::xml_node old = xml::child(run, "w:rPr");
  std::optional<std::string> old_hint;
  if (old) {
    if (pugi::xml_node f = xml::child(old, "w:rFonts")) old_hint = xml::attr(f, "w:hint");
  }
  // One walk of the run tells whether it holds a picture (then it is left alone), whether its w:t
  // text shows the Latin font and, where the hint depends on it, whether it has CJK characters.
  // The writes below add no w:t, so the text is the same as read after them.
  bool image = false, cjk = false, latin = false;
  xml::scan_elements(run, [&](pugi::xml_node n) {
    const char* nm = n.name();
    if (std::strcmp(nm, "w:drawing") == 0 || std::strcmp(nm, "w:pict") == 0) {
      image = true;
      return xml::Visit::stop;
    }
    if (std::strcmp(nm, "w:t") == 0) {
      const std::string t = xml::node_text(n);
      if (!cjk) cjk = _has_cjk_cp(t);
      if (!latin) latin = docxutils::shows_latin_font(t);
    }
    return xml::Visit::descend;
  });
  if (image) return;

  // The new elements have no attributes yet and each name is written once: appending is what
  // xml::set_attr would do, without its search and copies.
  pugi::xml_node nr = run.prepend_child("w:rPr");
  if (req.fonts) {
    pugi::xml_node f = nr.append_child("w:rFonts");
    // Each font only where the run's text shows it.
    const bool write_zh = req.zh && cjk, write_en = req.en && latin;
    // A theme font of a slot would win over the name written into it.
    auto kept = [&](std::string_view a) {
      if (a == "w:hint") return false;
      if (write_zh && (a == "w:eastAsia" || a == "w:eastAsiaTheme")) return false;
      if (write_en && (a == "w:ascii" || a == "w:hAnsi" || a == "w:cs" || a == "w:asciiTheme" ||
                       a == "w:hAnsiTheme" || a == "w:cstheme"))
        return false;
      return true;
    };
    if (write_zh) f.append_attribute("w:eastAsia").set_value(req.zh->c_str());
    if (write_en) {
      f.append_attribute("w:ascii").set_value(req.en->c_str());
      f.append_attribute("w:hAnsi").set_value(req.en->c_str());
      f.append_attribute("w:cs").set_value(req.en->c_str());
    }
    if (old)
      if (pugi::xml_node of = xml::child(old, "w:rFonts"))
        for (pugi::xml_attribute a = of.first_attribute(); a; a = a.next_attribute())
          if (kept(a.name())) f.append_attribute(a.name()).set_value(a.value());
    const char* hint = old_hint ? old_hint->c_str() : "";
    if (!*hint && cjk && (write_zh || write_en)) hint = "eastAsia";
    if (*hint) f.append_attribute("w:hint").set_value(hint);
    if (!f.first_attribute()) nr.remove_child(f);
  }
  // Off is written, not left to inheritance: a heading style's own bold would show otherwise.
  if (req.bold) nr.append_child("w:b");
  else if (req.bold_named) nr.append_child("w:b").append_attribute("w:val").set_value("0");
  if (req.sz) {
    const std::string v = std::to_string(*req.sz);
    nr.append_child("w:sz").append_attribute("w:val").set_value(v.c_str());
    nr.append_child("w:szCs").append_attribute("w:val").set_value(v.c_str());
  }
  if (old) {
    std::vector<pugi::xml_node> kept;
    // A dimension the requirement leaves unnamed keeps the run's own value: dropping it would let
    // the style's or the document default's (often Calibri, single size) show unrecorded.
    auto replaced = [&](std::string_view n) {
      if (n == "rFonts") return req.fonts;
      if (n == "b" || n == "bCs") return req.bold_named;
      return req.sz.has_value();  // sz, szCs
    };
    for (pugi::xml_node c = old.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (_MANAGED_RPR.count(local_name(c.name())) && replaced(local_name(c.name()))) continue;
      kept.push_back(c);
    }
    for (pugi::xml_node c : kept) _insert_rpr_child(nr, c);
    run.remove_child(old);
  }
}

void _format_runs(const FixContext& ctx, pugi::xml_node p, const Json& spec, const docxutils::DocFormat* fmt) {
  if (!ctx.modify) return;
  _format_runs(ctx, p, _run_req(spec), fmt);
}

void _format_runs(const FixContext& ctx, pugi::xml_node p, const RunReq& req, const docxutils::DocFormat* fmt) {
  // A requirement that touches no run property leaves every run as it is.
  if (!ctx.modify || !req.touches) return;
  _format_runs(ctx, req, _para_runs(p), fmt, p);
}

RunReq _unmet_run_req(const RunReq& req, const docxutils::DocFormat& fmt, pugi::xml_node p, pugi::xml_node r) {
  RunReq out = req;
  const docxutils::RunFormat now = docxutils::effective_run(fmt, p, r);
  if (out.zh && now.eastAsia && docxutils::same_font(*now.eastAsia, *out.zh)) out.zh.reset();
  if (out.en && now.ascii && docxutils::same_font(*now.ascii, *out.en)) out.en.reset();
  if (out.sz && now.sz == out.sz) out.sz.reset();
  if (out.bold_named && now.bold == out.bold) out.bold = out.bold_named = false;
  out.fonts = out.zh || out.en;
  out.touches = out.fonts || out.bold || out.bold_named || out.sz;
  return out;
}

void _format_runs(const FixContext& ctx, const RunReq& req, const std::vector<pugi::xml_node>& runs,
                  const docxutils::DocFormat* fmt, pugi::xml_node p) {
  if (!ctx.modify || !req.touches) return;
  name_looks(ctx, p,
             (req.zh ? kNamedZhFont : 0u) | (req.en ? kNamedEnFont : 0u) | (req.bold_named ? kNamedBold : 0u) |
                 (req.sz ? kNamedSize : 0u));
  // Which runs are written is decided before the first is: a run's commentReference is its own child.
  std::vector<pugi::xml_node> todo;
  todo.reserve(runs.size());
  for (pugi::xml_node r : runs) {
    if (!xml::child(r, "w:commentReference")) todo.push_back(r);
  }
  const bool judged = fmt && p;
  for (pugi::xml_node r : todo) _set_run_rpr(r, judged ? _unmet_run_req(req, *fmt, p, r) : req);
}

}  // namespace dorvane::headings_fix
