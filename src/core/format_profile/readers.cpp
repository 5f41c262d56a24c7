#include "core/format_profile/readers.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include "base/regex.hpp"
#include "core/docxutils/effective.hpp"
#include "base/text.hpp"
#include "core/docxutils/on_off.hpp"

namespace dorvane::format_profile {

namespace {

using docxutils::ParaProps;
using docxutils::RunProps;
using docxutils::StyleRecord;

std::string_view local_name(pugi::xml_node n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool non_empty(const std::optional<std::string>& v) { return v && !v->empty(); }
bool non_empty(const Field<std::string>& v) { return v.has_value() && !v->empty(); }

std::optional<long long> read_int(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return text::to_int(*v);
}
std::optional<long long> read_int(const Field<std::string>& v) {
  if (!v.has_value()) return std::nullopt;
  return text::to_int(*v);
}

// Twips and hundredths are rounded toward minus infinity (−30 twips are −2 points).
long long floordiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void set_if(std::optional<std::string>& dst, const std::optional<std::string>& src) {
  if (src) dst = src;
}
void set_if(Field<std::string>& dst, const Field<std::string>& src) {
  if (src.has_value()) dst = Field<std::string>(*src);
}

RunProps overlay(RunProps base, const RunProps& direct) {
  if (direct.ascii || direct.eastAsia || direct.hAnsi) base.has_fonts = true;
  set_if(base.ascii, direct.ascii);
  set_if(base.eastAsia, direct.eastAsia);
  set_if(base.hAnsi, direct.hAnsi);
  set_if(base.sz, direct.sz);
  if (direct.bold) base.bold = direct.bold;
  return base;
}

ParaProps overlay(ParaProps base, const ParaProps& direct) {
  set_if(base.hangingChars, direct.hangingChars);
  set_if(base.leftChars, direct.leftChars);
  set_if(base.hanging, direct.hanging);
  set_if(base.left, direct.left);
  set_if(base.firstLineChars, direct.firstLineChars);
  set_if(base.firstLine, direct.firstLine);
  set_if(base.line, direct.line);
  set_if(base.before, direct.before);
  set_if(base.after, direct.after);
  set_if(base.lineRule, direct.lineRule);
  set_if(base.jc, direct.jc);
  return base;
}

Json spec_of(const RunProps& rpr, const ParaProps& ppr) {
  Json out = Json::object();
  // Chinese text shows the East Asian slot's font only: a font in the Latin slot, Chinese or not,
  // is none (under w:ascii="黑体" the text is in whatever East Asian font it inherits).
  if (non_empty(rpr.eastAsia)) out["zh_font"] = *rpr.eastAsia;

  // A Chinese font in the Latin slot leaves en_font out; ascii is then not consulted.
  std::optional<std::string> en;
  if (non_empty(rpr.hAnsi))
    en = docxutils::normalize_en_font(rpr.hAnsi);
  else if (non_empty(rpr.ascii))
    en = docxutils::normalize_en_font(rpr.ascii);
  if (non_empty(en)) out["en_font"] = *en;

  if (non_empty(rpr.sz))
    if (auto v = read_int(rpr.sz)) out["sz"] = *v;
  if (rpr.bold) out["bold"] = *rpr.bold;
  if (non_empty(ppr.jc)) out["align"] = *ppr.jc;

  if (non_empty(ppr.hangingChars)) {
    out["indent_type"] = "hanging";
    if (auto v = read_int(ppr.hangingChars)) out["hanging_chars"] = static_cast<double>(*v) / 100.0;
  } else if (non_empty(ppr.hanging)) {
    out["indent_type"] = "hanging";
    if (auto v = read_int(ppr.hanging)) out["hanging_cm"] = static_cast<double>(*v) / 567.0;
  } else if (non_empty(ppr.firstLineChars)) {
    out["indent_type"] = "first";
    if (auto v = read_int(ppr.firstLineChars)) out["indent_chars"] = floordiv(*v, 100);
  } else if (non_empty(ppr.firstLine)) {
    out["indent_type"] = "first";
    // To the nearest character of the style's own size: 420 twips is two characters of 五号, 600
    // two of 小三.
    if (auto v = read_int(ppr.firstLine))
      out["indent_chars"] = static_cast<long long>(
          std::llround(static_cast<double>(*v) / static_cast<double>(docxutils::char_twips(read_int(rpr.sz)))));
  }

  if (auto line = read_int(ppr.line)) {
    const std::string rule = ppr.lineRule.value_or("");
    if (rule == "exact" || rule == "atLeast") {
      out["line_rule"] = rule;
      out["line_val"] = floordiv(*line, 20);
    } else {
      out["line_rule"] = "auto";
      out["line_val"] = *line;
    }
  }
  if (auto v = read_int(ppr.before)) out["before_pt"] = floordiv(*v, 20);
  if (auto v = read_int(ppr.after)) out["after_pt"] = floordiv(*v, 20);
  return out;
}

bool run_has_text(pugi::xml_node r) {
  for (pugi::xml_node t : xml::children(r, "w:t"))
    if (!text::strip(xml::node_text(t)).empty()) return true;
  return false;
}

bool run_has_chinese(pugi::xml_node r) {
  for (pugi::xml_node t : xml::children(r, "w:t"))
    if (text::has_cjk_ideograph(xml::node_text(t))) return true;
  return false;
}

bool is_default_colour(const std::string& lowered) {
  static constexpr std::array<std::string_view, 4> kDefaults = {"auto", "000000", "00000000", "ffffff"};
  for (auto d : kDefaults)
    if (lowered == d) return true;
  return false;
}

}  // namespace

std::optional<int> _style_level(std::string_view sid, std::string_view name) {
  static const re::Regex rx(R"((?:标题|Heading)\s*(\d))", re::IGNORECASE);
  for (std::string_view cand : {sid, name}) {
    if (auto m = rx.search(cand)) {
      if (auto v = text::to_int(m->group(1))) return static_cast<int>(*v);
    }
  }
  return std::nullopt;
}

Json _style_spec(const StyleRecord* info) {
  if (!info) return Json::object();
  return spec_of(info->rPr, info->pPr);
}

Json _style_spec(const StyleRecord& info) { return spec_of(info.rPr, info.pPr); }

std::pair<RunProps, ParaProps> _para_direct_fmt(pugi::xml_node p) {
  RunProps rpr;
  ParaProps ppr;
  bool chinese_seen = false;
  pugi::xml_node formatted;  // the run the run properties are read from
  auto nonempty_attr = [](pugi::xml_node n, const char* qname) { return xml::attr_nonempty(n, qname); };
  for (pugi::xml_node c = p.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view ln = local_name(c);
    if (ln == "pPr") {
      for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
        if (k.type() != pugi::node_element) continue;
        std::string_view kn = local_name(k);
        if (kn == "jc") {
          if (auto v = nonempty_attr(k, "w:val")) ppr.jc = Field<std::string>(*v);
        } else if (kn == "ind") {
          if (auto v = nonempty_attr(k, "w:hangingChars")) {
            ppr.hangingChars = v;
            if (auto l = nonempty_attr(k, "w:leftChars")) ppr.leftChars = l;
          } else if (auto h = nonempty_attr(k, "w:hanging")) {
            ppr.hanging = h;
            if (auto l = nonempty_attr(k, "w:left")) ppr.left = l;
          } else if (auto f = nonempty_attr(k, "w:firstLineChars")) {
            ppr.firstLineChars = Field<std::string>(*f);
          } else if (auto t = nonempty_attr(k, "w:firstLine")) {
            ppr.firstLine = Field<std::string>(*t);
          }
        } else if (kn == "spacing") {
          if (auto v = nonempty_attr(k, "w:line")) ppr.line = Field<std::string>(*v);
          if (auto v = nonempty_attr(k, "w:before")) ppr.before = Field<std::string>(*v);
          if (auto v = nonempty_attr(k, "w:after")) ppr.after = Field<std::string>(*v);
          if (auto v = nonempty_attr(k, "w:lineRule")) ppr.lineRule = Field<std::string>(*v);
        }
      }
    } else if (ln == "r" && (rpr.empty() || (!chinese_seen && !rpr.eastAsia))) {
      pugi::xml_node rp;
      for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling())
        if (k.type() == pugi::node_element && local_name(k) == "rPr") {
          rp = k;
          break;
        }
      // A Chinese font shows only on Chinese text: the sample's is that of its first run with
      // any (「[1]  」 before a Chinese entry may carry another).
      const bool chinese = run_has_chinese(c);
      if (!rpr.empty()) {
        if (!chinese) continue;
        chinese_seen = true;
        if (rp)
          for (pugi::xml_node k : xml::children(rp, "w:rFonts"))
            if (auto ea = nonempty_attr(k, "w:eastAsia")) {
              rpr.eastAsia = ea;
              rpr.has_fonts = true;
            }
        continue;
      }
      chinese_seen = chinese_seen || chinese;
      if (!rp) continue;
      formatted = c;
      for (pugi::xml_node k = rp.first_child(); k; k = k.next_sibling()) {
        if (k.type() != pugi::node_element) continue;
        std::string_view kn = local_name(k);
        if (kn == "rFonts") {
          auto ea = nonempty_attr(k, "w:eastAsia");
          auto as = nonempty_attr(k, "w:ascii");
          auto ha = nonempty_attr(k, "w:hAnsi");
          if (ea && chinese) rpr.eastAsia = ea;
          if (as) rpr.ascii = as;
          if (ha) rpr.hAnsi = ha;
          if (ea || as || ha) rpr.has_fonts = true;
        } else if (kn == "sz") {
          if (auto v = nonempty_attr(k, "w:val")) rpr.sz = Field<std::string>(*v);
        } else if (kn == "b") {
          rpr.bold = docxutils::is_on(k);
        }
      }
    }
  }
  // A bold label before plain text (「[Abstract]」, 「关键词：」) makes no bold paragraph: the sample
  // is bold only where none of its later text runs sets it otherwise.
  if (rpr.bold == true) {
    for (pugi::xml_node r = formatted.next_sibling("w:r"); r; r = r.next_sibling("w:r")) {
      if (!run_has_text(r)) continue;
      pugi::xml_node b = xml::child(xml::child(r, "w:rPr"), "w:b");
      auto v = b ? xml::attr(b, "w:val") : std::nullopt;
      if (!b || docxutils::off_value(v)) {
        rpr.bold.reset();
        break;
      }
    }
  }
  return {std::move(rpr), std::move(ppr)};
}

bool _is_hint_para(pugi::xml_node p) {
  for (pugi::xml_node r : xml::descendants(p, "w:r")) {
    pugi::xml_node rp = xml::child(r, "w:rPr");
    if (!rp) continue;
    pugi::xml_node color = xml::child(rp, "w:color");
    if (!color) continue;
    if (!is_default_colour(text::lower(xml::attr(color, "w:val").value_or("")))) return true;
  }
  return false;
}

Json _para_xml_spec(pugi::xml_node p, const docxutils::StylesMap* styles) {
  auto [drpr, dppr] = _para_direct_fmt(p);
  RunProps brpr;
  ParaProps bppr;
  if (styles && !styles->empty()) {
    pugi::xml_node pstyle = xml::child(xml::child(p, "w:pPr"), "w:pStyle");
    auto sid = pstyle ? xml::attr_nonempty(pstyle, "w:val") : std::nullopt;
    if (sid) {
      if (const StyleRecord* rec = styles->get(*sid)) {
        brpr = rec->rPr;
        bppr = rec->pPr;
      }
    }
  }
  return spec_of(overlay(std::move(brpr), drpr), overlay(std::move(bppr), dppr));
}

Json _merge_specs(const Json& base, const Json& override) {
  Json out = base.is_object() ? base : Json::object();
  if (override.is_object())
    for (auto it = override.begin(); it != override.end(); ++it)
      if (!it.value().is_null()) out[it.key()] = it.value();
  return out;
}

}  // namespace dorvane::format_profile
