#include "core/headings_fix/images.hpp"

#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/package.hpp"
#include "core/format_profile/page_req.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/margins.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/schema.hpp"
#include "core/docxutils/values.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/passes.hpp"
#include "core/headings_fix/record_text.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::headings_fix {

using docxutils::_DEFAULT_TEXT_WIDTH_EMU;
using docxutils::EMU_PER_CM;
using docxutils::EMU_PER_TWIP;

namespace {

// A section attribute in EMU; throws when it is no whole number of twips.
long long twips_attr_emu(const std::string& value, const char* what) {
  const auto tw = text::to_int(value);
  if (!tw || *tw < -2147483648LL || *tw > 2147483647LL)
    throw Error(std::string("节属性 ") + what + " 的值「" + value + "」不是整数缇值");
  return *tw * EMU_PER_TWIP;
}

bool is_tag(pugi::xml_node n, const char* qname) { return std::string_view(n.name()) == qname; }

}  // namespace

long long _text_area_width_emu(const docxutils::BodySection& s, bool profile_margins, const Json& profile) {
  if (!s.sect_pr) return _DEFAULT_TEXT_WIDTH_EMU;
  const auto w = xml::attr_nonempty(xml::child(s.sect_pr, "w:pgSz"), "w:w");
  if (!w) return _DEFAULT_TEXT_WIDTH_EMU;
  const long long page_w = twips_attr_emu(*w, "w:pgSz/@w:w");
  const Json req = profile_margins && profile.is_object() ? format_profile::page_requirement(profile) : Json::object();
  const pugi::xml_node mar = xml::child(s.sect_pr, "w:pgMar");
  // The section's own left and right sides: on a landscape page they hold the paper's bottom and
  // top margins, which is where the margin pass writes them.
  auto side = [&](const char* attr, const char* what) {
    for (const SectSide& ss : _sect_sides(s.landscape))
      if (std::strcmp(ss.attr, attr) == 0)
        if (auto tw = _required_margin_twips(req, ss.key)) return *tw * EMU_PER_TWIP;
    if (auto v = xml::attr_nonempty(mar, attr)) return twips_attr_emu(*v, what);
    return 1800 * EMU_PER_TWIP;
  };
  const long long width = page_w - side("w:left", "w:pgMar/@w:left") - side("w:right", "w:pgMar/@w:right");
  return std::max(width, _DEFAULT_TEXT_WIDTH_EMU / 2);
}

bool _convert_anchor_to_inline(pugi::xml_node drawing_el) {
  pugi::xml_node anchor = xml::child(drawing_el, "wp:anchor");
  if (!anchor) return false;
  pugi::xml_node inl = drawing_el.append_child("wp:inline");
  for (const char* a : {"distT", "distB", "distL", "distR"}) inl.append_attribute(a) = "0";
  static const char* const kKept[] = {"wp:extent", "wp:effectExtent", "wp:docPr", "wp:cNvGraphicFramePr",
                                      "a:graphic"};
  std::vector<pugi::xml_node> kids;
  for (pugi::xml_node c = anchor.first_child(); c; c = c.next_sibling()) kids.push_back(c);
  for (pugi::xml_node c : kids) {
    for (const char* k : kKept) {
      if (c.type() == pugi::node_element && is_tag(c, k)) {
        inl.append_move(c);
        break;
      }
    }
  }
  drawing_el.remove_child(anchor);
  return true;
}

bool _scale_oversized_drawing(pugi::xml_node drawing_el, long long max_width_emu, pugi::xml_node container) {
  if (!container) {
    for (pugi::xml_node c = drawing_el.first_child(); c; c = c.next_sibling()) {
      if (is_tag(c, "wp:inline") || is_tag(c, "wp:anchor")) {
        container = c;
        break;
      }
    }
  }
  if (!container) return false;
  pugi::xml_node extent = xml::child(container, "wp:extent");
  if (!extent) return false;
  const auto cx_text = xml::attr_nonempty(extent, "cx");
  const auto cy_text = xml::attr_nonempty(extent, "cy");
  if (!cx_text || !cy_text) return false;
  const auto cx = text::to_int(*cx_text);
  const auto cy = text::to_int(*cy_text);
  if (!cx || !cy) throw Error("图片尺寸 cx=「" + *cx_text + "」 cy=「" + *cy_text + "」不是整数，该图片未作调整");
  if (*cx <= max_width_emu || *cx <= 0) return false;
  const double scale = static_cast<double>(max_width_emu) / static_cast<double>(*cx);
  const auto new_cy = docxutils::_safe_trunc(static_cast<double>(*cy) * scale);
  if (!new_cy) throw Error("图片尺寸 cy=「" + *cy_text + "」超出范围，该图片未作调整");
  const std::string w = std::to_string(max_width_emu), h = std::to_string(*new_cy);

  xml::set_attr(extent, "cx", w);
  xml::set_attr(extent, "cy", h);
  if (pugi::xml_node eff = xml::child(container, "wp:effectExtent")) {
    for (const char* a : {"l", "t", "r", "b"}) xml::set_attr(eff, a, "0");
  }
  if (pugi::xml_node graphic = xml::child(container, "a:graphic")) {
    for (pugi::xml_node gd : xml::children(graphic, "a:graphicData"))
      for (pugi::xml_node pic : xml::children(gd, "pic:pic"))
        for (pugi::xml_node sp : xml::children(pic, "pic:spPr"))
          for (pugi::xml_node xfrm : xml::children(sp, "a:xfrm"))
            for (pugi::xml_node ext : xml::children(xfrm, "a:ext")) {
              xml::set_attr(ext, "cx", w);
              xml::set_attr(ext, "cy", h);
            }
  }
  return true;
}

namespace {

// The width in EMU a VML shape's style gives (「width:414.75pt」), or none.
std::optional<long long> vml_width_emu(std::string_view style) {
  static const re::Regex width(R"((?:^|;)\s*width\s*:\s*([0-9]+(?:\.[0-9]+)?)\s*(pt|in|cm|mm|px)?)", re::IGNORECASE);
  const std::string subject(style);  // the match points into it
  auto m = width.search(subject);
  if (!m) return std::nullopt;
  const std::optional<double> v = text::to_float(m->group(1));
  if (!v) return std::nullopt;
  const std::string unit = text::lower(m->group(2));
  const double emu_per = unit == "in" ? 914400.0 : unit == "cm" ? 360000.0 : unit == "mm" ? 36000.0 : unit == "px" ? 9525.0 : 12700.0;
  return docxutils::_safe_trunc(*v * emu_per);
}

}  // namespace

bool _wrap_wide_floating_shapes(pugi::xml_node p, long long text_width_emu) {
  bool changed = false;
  for (pugi::xml_node shape : xml::descendants(p, "v:shape")) {
    const std::string style = xml::attr(shape, "style").value_or("");
    if (!text::contains(text::lower(style), "position:absolute")) continue;
    pugi::xml_node wrap = xml::child(shape, "w10:wrap");
    const std::string type = xml::attr(wrap, "type").value_or("");
    if (type != "square" && type != "tight" && type != "through") continue;
    const std::optional<long long> w = vml_width_emu(style);
    if (!w || (text_width_emu - *w) * 4 >= text_width_emu) continue;
    xml::set_attr(wrap, "type", "topAndBottom");
    changed = true;
  }
  return changed;
}

bool _normalize_image_para_format(pugi::xml_node p, const docxutils::DocFormat* fmt) {
  if (!text::strip(docxutils::para_text(p)).empty()) return false;
  pugi::xml_node ppr = _ensure_ppr(p);
  bool changed = false;

  pugi::xml_node jc = xml::child(ppr, "w:jc");
  if (!jc) {
    jc = xml::insert_in_order(ppr, "w:jc", docxutils::_PPR_SEQ);
    xml::set_attr(jc, "w:val", "center");
    changed = true;
  } else if (xml::attr(jc, "w:val") != std::optional<std::string>("center")) {
    xml::set_attr(jc, "w:val", "center");
    changed = true;
  }

  pugi::xml_node spacing = xml::child(ppr, "w:spacing");
  if (spacing && xml::attr(spacing, "w:lineRule") == std::optional<std::string>("exact")) {
    xml::set_attr(spacing, "w:lineRule", "auto");
    xml::set_attr(spacing, "w:line", "240");
    changed = true;
  }

  // With the styles known, the indent Word shows decides: one already at zero stays as it is (its
  // zeros may be what holds back the style's indent), and where the style would show its own
  // indent once the paragraph's goes, zero is written instead.
  if (fmt && docxutils::effective_first_line(*fmt, p) == 0) return changed;
  if (pugi::xml_node ind = xml::child(ppr, "w:ind")) {
    for (const char* a : {"w:firstLine", "w:firstLineChars"}) {
      if (ind.attribute(a)) {
        ind.remove_attribute(a);
        changed = true;
      }
    }
    bool has_w = false;
    for (pugi::xml_attribute a = ind.first_attribute(); a; a = a.next_attribute())
      if (text::starts_with(a.name(), "w:")) has_w = true;
    if (!has_w) {
      ppr.remove_child(ind);
      changed = true;
    }
  }
  if (fmt && docxutils::effective_first_line(*fmt, p) > 0) {
    pugi::xml_node ind = xml::child(ppr, "w:ind");
    if (!ind) ind = xml::insert_in_order(ppr, "w:ind", docxutils::_PPR_SEQ);
    for (const char* a : {"w:firstLineChars", "w:firstLine"}) xml::set_attr(ind, a, "0");
    changed = true;
  }
  return changed;
}

std::vector<Change> _normalize_images(pugi::xml_node root, const Json& profile, const NodeSet* skip_paras,
                                      std::ostream* err) {
  const pugi::xml_node last = docxutils::body_sect_pr(root);
  const long long width =
      _text_area_width_emu(docxutils::BodySection{last, 0, docxutils::is_landscape(last), ""}, true, profile);
  const std::vector<pugi::xml_node> paras = xml::descendants(root, "w:p");
  return _normalize_images(std::vector<long long>(paras.size(), width), paras, skip_paras, err);
}

namespace {

// A floating picture stands where its author placed it against its paragraph. In a paragraph of
// text, or beside a floating text box (a caption drawn in a box), made inline it would stand inside
// the sentence or away from its caption: only a paragraph that shows nothing but its pictures has
// them made inline.
bool floats_stay(pugi::xml_node p) {
  // A text box in either form (DrawingML, or VML from a converted .doc) is the caption's.
  return docxutils::has_own_text(p) || xml::first_descendant(p, "w:txbxContent");
}

}  // namespace

std::vector<Change> _normalize_images(const std::vector<long long>& widths, const std::vector<pugi::xml_node>& paras,
                                      const NodeSet* skip_paras, std::ostream* err, const docxutils::DocFormat* fmt) {
  docxutils::reg_ns();
  std::vector<Change> out;
  for (size_t i = 0; i < paras.size(); ++i) {
    const pugi::xml_node p = paras[i];
    if (skip_paras && skip_paras->count(p)) continue;
    if (!docxutils::_has_image(p)) continue;
    const long long width = widths[i];
    std::optional<ParaLook> before;
    if (fmt) before = read_look(*fmt, p);
    std::vector<std::string> actions;
    const bool keep_floating = floats_stay(p);
    for (pugi::xml_node d : xml::descendants(p, "w:drawing")) {
      if (!keep_floating && _convert_anchor_to_inline(d)) actions.push_back("浮动→内嵌");
      try {
        if (_scale_oversized_drawing(d, width)) actions.push_back("超宽缩放");
      } catch (const Error& e) {
        if (err) *err << "[图片归一化跳过] " << e.what() << "\n";
      }
    }
    if (_wrap_wide_floating_shapes(p, width)) actions.push_back("四周环绕→上下型环绕");
    if (_normalize_image_para_format(p, fmt)) actions.push_back("段落格式归一化");
    if (actions.empty()) continue;
    const std::string t = text::strip(docxutils::para_text(p));
    out.push_back(make_change("image", p, t.empty() ? std::string("（图片段落）") : t, 40, "原始图片格式",
                              text::join(actions, " / "), 0.9));
    out.back().before = std::move(before);
  }
  return out;
}

void run_image_pass(const FixInputs& in, FixOutputs& out) {
  if (!in.fx.modify) return;
  try {
    // Each picture fits the text area of its own section as the copy will have it (a landscape
    // section's is wider). Every width is read before any picture is touched, so a section value
    // that does not read leaves them all as they are.
    const docxutils::Reading& rd = in.rd;
    std::vector<long long> widths(rd.nodes().size(), 0);
    for (size_t i = 0; i < rd.nodes().size(); ++i) {
      if (!rd.records()[i].has_image || rd.cover().count(rd.nodes()[i])) continue;
      const docxutils::BodySection& s = rd.section(i);
      widths[i] = _text_area_width_emu(s, rd.takes_profile_margins(s), in.profile);
    }
    std::vector<Change> recs = _normalize_images(widths, rd.nodes(), &rd.cover(), in.err, &in.fmt());
    out.changes.insert(out.changes.end(), std::make_move_iterator(recs.begin()), std::make_move_iterator(recs.end()));
  } catch (const Error& e) {
    // Only the width computation throws out of the pass, and it runs before any picture is touched.
    if (in.err) *in.err << "[图片归一化跳过] " << e.what() << "\n";
  }
}

}  // namespace dorvane::headings_fix
