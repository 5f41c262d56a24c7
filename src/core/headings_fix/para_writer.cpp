#include "core/headings_fix/para_writer.hpp"

#include <cstdlib>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/ref_entry.hpp"
#include "core/headings_fix/keep_looks.hpp"

namespace dorvane::headings_fix {


namespace {

// Points cut to whole points, then twips; a negative space is no requirement.
std::optional<long long> spacing_twips(const Json& spec, std::string_view key) {
  if (!docxutils::_present(spec, key)) return std::nullopt;
  const double pt = docxutils::_num(spec[std::string(key)], 0);
  if (pt < 0) return std::nullopt;
  auto t = docxutils::_safe_trunc(pt);
  if (!t) return std::nullopt;
  return docxutils::_safe_trunc(static_cast<double>(*t) * 20);
}

// Lines (「段前0.5行」 is 0.5) in the hundredths w:beforeLines counts; a negative space is none.
std::optional<long long> spacing_hundredths(const Json& spec, std::string_view key) {
  if (!docxutils::_present(spec, key) || !spec[std::string(key)].is_number()) return std::nullopt;
  const double n = docxutils::_num(spec[std::string(key)], 0);
  if (n < 0) return std::nullopt;
  return docxutils::_safe_round(n * 100);
}

void remove_all(pugi::xml_node parent, std::string_view qname) {
  for (pugi::xml_node c : xml::children(parent, qname)) parent.remove_child(c);
}

bool page_break_run(pugi::xml_node n) {
  for (pugi::xml_node br : xml::descendants(n, "w:br"))
    if (xml::attr(br, "w:type") == "page") return true;
  return false;
}

bool blank_para(pugi::xml_node p) {
  return text::strip(docxutils::para_text(p)).empty() && !docxutils::_has_image(p) && !xml::child(p, "w:tbl");
}

}  // namespace

bool _page_starts_at(pugi::xml_node p) {
  if (page_break_run(p) && text::strip(docxutils::para_text(p)).empty()) return true;
  if (pugi::xml_node r = xml::child(p, "w:r"); r && page_break_run(r)) return true;
  for (pugi::xml_node q = p.previous_sibling(); q; q = q.previous_sibling()) {
    if (q.type() != pugi::node_element) continue;
    const std::string_view nm = q.name();
    if (nm == "w:bookmarkStart" || nm == "w:bookmarkEnd" || nm == "w:proofErr") continue;
    if (nm != "w:p") return false;
    pugi::xml_node sect = xml::child(xml::child(q, "w:pPr"), "w:sectPr");
    if (sect) return xml::attr(xml::child(sect, "w:type"), "w:val").value_or("nextPage") != "continuous";
    if (page_break_run(q)) {
      // The break counts when nothing visible follows it in that paragraph.
      bool after = false, seen = false;
      for (pugi::xml_node r : xml::descendants(q, "w:r")) {
        if (page_break_run(r)) {
          seen = true;
          after = false;
          continue;
        }
        if (seen && !text::strip(xml::node_text(xml::child(r, "w:t"))).empty()) after = true;
      }
      return !after;
    }
    if (xml::child(xml::child(q, "w:pPr"), "w:pageBreakBefore") && blank_para(q)) return true;
    if (!blank_para(q)) return false;
  }
  return false;
}

ParaReq _para_req(const Json& spec) {
  ParaReq r;
  if (docxutils::_is_set(spec, "align")) r.jc = docxutils::_align(spec["align"]);

  using K = docxutils::IndentRequirement::Kind;
  const docxutils::IndentRequirement ind = docxutils::indent_requirement(spec);
  switch (ind.kind) {
    case K::hanging:
      r.ind = {ind.hanging.chars ? IndentReq::Kind::hanging_chars : IndentReq::Kind::hanging_twips, ind.hanging.value, 0};
      break;
    case K::first_line:
      r.ind = {IndentReq::Kind::first_line, ind.first_hundredths, ind.first_twips};
      break;
    case K::none:
      r.ind = {IndentReq::Kind::none, 0, 0};
      break;
    case K::keep:
      break;
  }

  r.before = spacing_twips(spec, "before_pt");
  r.after = spacing_twips(spec, "after_pt");
  // A side takes one unit in the profile; spacing in lines only where no points are asked.
  if (!r.before) r.before_lines = spacing_hundredths(spec, "before_lines");
  if (!r.after) r.after_lines = spacing_hundredths(spec, "after_lines");
  r.line = docxutils::_line(spec);
  r.page_break_before = docxutils::_is_set(spec, "page_break_before");
  return r;
}

void _write_zero_indent(pugi::xml_node ind) {
  for (const char* a : {"w:leftChars", "w:left", "w:firstLineChars", "w:firstLine"}) xml::set_attr(ind, a, "0");
}

pugi::xml_node _ensure_ppr(pugi::xml_node p) {
  pugi::xml_node ppr = xml::child(p, "w:pPr");
  if (!ppr) ppr = p.prepend_child("w:pPr");
  return ppr;
}

void _set_para_format(const FixContext& ctx, const docxutils::Reading& rd, pugi::xml_node p, const Json& spec,
                      const std::optional<std::string>& style_val) {
  if (!ctx.modify) return;
  _set_para_format(ctx, rd, p, _para_req(spec), style_val);
}

void _set_para_format(const FixContext& ctx, const docxutils::Reading& rd, pugi::xml_node p, const ParaReq& req,
                      const std::optional<std::string>& style_val) {
  if (!ctx.modify) return;
  // A value that already meets its requirement is kept as the paragraph shows it, also where a
  // new style would show another: the checks judge it met. It is written as the paragraph's own,
  // so the needs-fix tests, which ask for direct formatting, find it there.
  const docxutils::DocFormat& f = rd.format();
  const docxutils::SectionIndex* sections = &rd.sections();
  // Where nothing sets the value that meets, nothing is written unless a new style could show
  // another.
  const bool restyle = style_val.has_value();
  std::optional<std::string> keep_jc;
  bool jc_met = false;
  if (req.jc && docxutils::align_meets(f, p, *req.jc)) {
    jc_met = true;
    keep_jc = docxutils::effective_jc_raw(f, p);
    if (!keep_jc && restyle) keep_jc = *req.jc;
  }
  std::optional<std::pair<std::string, std::string>> keep_line;
  bool line_met = false;
  if (req.line && docxutils::line_meets(f, p, req.line->value, req.line->rule)) {
    line_met = true;
    keep_line = docxutils::effective_line_set(f, p);
    if (!keep_line && restyle) keep_line = {std::to_string(req.line->value), req.line->rule};
  }
  struct Shown {
    std::optional<long long> lines, twips;
  };
  auto keep_side = [&](const char* side, std::optional<long long> tw, std::optional<long long> h) -> std::optional<Shown> {
    if ((tw && docxutils::spacing_pt_meet(f, p, side, *tw, sections)) ||
        (h && docxutils::spacing_lines_meet(f, p, side, static_cast<double>(*h) / 100, sections))) {
      Shown k{docxutils::effective_spacing_lines(f, p, side), docxutils::effective_spacing_set(f, p, side)};
      if (!k.lines && !k.twips && restyle) k.twips = 0;
      return k;
    }
    return std::nullopt;
  };
  // A side no requirement names keeps the spacing the paragraph shows where a new style would show
  // its own: nothing asks for the style's.
  auto keep_unnamed = [&](const char* side, std::optional<long long> tw, std::optional<long long> h) -> std::optional<Shown> {
    if (!restyle || tw || h || docxutils::para_style_id(f, p) == style_val) return std::nullopt;
    Shown k{docxutils::effective_spacing_lines(f, p, side), docxutils::effective_spacing_set(f, p, side)};
    if (!k.lines && !k.twips) k.twips = 0;
    return k;
  };
  std::optional<Shown> keep_before = keep_side("before", req.before, req.before_lines);
  std::optional<Shown> keep_after = keep_side("after", req.after, req.after_lines);
  if (!keep_before) keep_before = keep_unnamed("before", req.before, req.before_lines);
  if (!keep_after) keep_after = keep_unnamed("after", req.after, req.after_lines);

  {
    using K = IndentReq::Kind;
    unsigned named = (req.jc ? kNamedJc : 0u) | (req.before || req.before_lines ? kNamedBefore : 0u) |
                     (req.after || req.after_lines ? kNamedAfter : 0u) | (req.line ? kNamedLine : 0u) |
                     (req.page_break_before ? kNamedPageBreak : 0u) | (style_val ? kNamedStyle : 0u);
    // A first-line indent says nothing of the sides, unless the left is a hanging indent's.
    if (req.ind.kind == K::first_line)
      named |= kNamedIndFirst | (docxutils::effective_first_line(f, p) < 0 ? kNamedIndLeft : 0u);
    else if (req.ind.kind != K::keep)
      named |= kNamedIndFirst | kNamedIndLeft;
    name_looks(ctx, p, named);
  }
  pugi::xml_node ppr = _ensure_ppr(p);
  if (style_val) {
    pugi::xml_node ps = xml::child(ppr, "w:pStyle");
    if (!ps) ps = ppr.prepend_child("w:pStyle");
    xml::set_attr(ps, "w:val", *style_val);
  }

  // A property the requirement does not name stays as the paragraph has it, also under a new
  // style (an unread requirement is no licence to drop the paragraph's own value). Duplicates go
  // too: a stale second w:jc would otherwise be what the next run reads.
  const bool write_jc = req.jc && (!jc_met || keep_jc);
  if (write_jc) remove_all(ppr, "w:jc");
  // A first-line requirement says nothing of the sides: the paragraph's own left and right indents
  // stay (a left of zero may be what holds back its style's), unless the left is a hanging
  // indent's, which goes with it.
  std::vector<std::pair<std::string, std::string>> sides;
  if (req.ind.kind == IndentReq::Kind::first_line)
    if (pugi::xml_node old = xml::child(ppr, "w:ind"); old && !old.attribute("w:hanging") && !old.attribute("w:hangingChars"))
      for (const char* a : {"w:left", "w:leftChars", "w:start", "w:startChars", "w:right", "w:rightChars", "w:end",
                            "w:endChars"})
        if (auto v = xml::attr(old, a)) sides.emplace_back(a, *v);
  if (req.ind.kind != IndentReq::Kind::keep) remove_all(ppr, "w:ind");

  if (write_jc) xml::set_attr(xml::insert_in_order(ppr, "w:jc", docxutils::_PPR_SEQ), "w:val", keep_jc.value_or(*req.jc));

  switch (req.ind.kind) {
    case IndentReq::Kind::hanging_twips: {
      pugi::xml_node ind = xml::insert_in_order(ppr, "w:ind", docxutils::_PPR_SEQ);
      xml::set_attr(ind, "w:left", std::to_string(req.ind.value));
      xml::set_attr(ind, "w:hanging", std::to_string(req.ind.value));
      break;
    }
    case IndentReq::Kind::hanging_chars: {
      pugi::xml_node ind = xml::insert_in_order(ppr, "w:ind", docxutils::_PPR_SEQ);
      xml::set_attr(ind, "w:leftChars", std::to_string(req.ind.value));
      xml::set_attr(ind, "w:hangingChars", std::to_string(req.ind.value));
      break;
    }
    case IndentReq::Kind::continuation_twips:
    case IndentReq::Kind::continuation_chars: {
      pugi::xml_node ind = xml::insert_in_order(ppr, "w:ind", docxutils::_PPR_SEQ);
      const bool chars = req.ind.kind == IndentReq::Kind::continuation_chars;
      // Characters win over twips: a style's leftChars would move a left in twips.
      xml::set_attr(ind, "w:leftChars", chars ? std::to_string(req.ind.value) : "0");
      if (!chars) xml::set_attr(ind, "w:left", std::to_string(req.ind.value));
      xml::set_attr(ind, "w:firstLineChars", "0");
      xml::set_attr(ind, "w:firstLine", "0");
      // A style's hanging indent in characters outranks the twips.
      if (docxutils::effective_first_line(rd.format(), p) != 0) xml::set_attr(ind, "w:hangingChars", "0");
      break;
    }
    case IndentReq::Kind::first_line: {
      pugi::xml_node ind = xml::insert_in_order(ppr, "w:ind", docxutils::_PPR_SEQ);
      for (const auto& [a, v] : sides) xml::set_attr(ind, a, v);
      xml::set_attr(ind, "w:firstLineChars", std::to_string(req.ind.value));
      xml::set_attr(ind, "w:firstLine", std::to_string(req.ind.first_line));
      break;
    }
    case IndentReq::Kind::none:
      // Said, not left out: a paragraph without its own indent shows its style's.
      _write_zero_indent(xml::insert_in_order(ppr, "w:ind", docxutils::_PPR_SEQ));
      break;
    case IndentReq::Kind::keep:
      break;
  }

  if (req.line || req.before || req.after || req.before_lines || req.after_lines || keep_before || keep_after) {
    std::vector<pugi::xml_node> old = xml::children(ppr, "w:spacing");
    for (size_t i = 1; i < old.size(); ++i) ppr.remove_child(old[i]);
    pugi::xml_node sp = old.empty() ? xml::insert_in_order(ppr, "w:spacing", docxutils::_PPR_SEQ) : old[0];
    auto put = [&](const char* attr, const std::string& v) {
      if (xml::attr(sp, attr) != v) xml::set_attr(sp, attr, v);
    };
    if (line_met) {
      if (keep_line) {
        put("w:line", keep_line->first);
        put("w:lineRule", keep_line->second);
      }
    } else if (req.line) {
      xml::set_attr(sp, "w:line", std::to_string(req.line->value));
      xml::set_attr(sp, "w:lineRule", req.line->rule);
    }
    const long long unit = docxutils::line_unit_twips(p, sections);
    // Word takes the lines; the twips beside them (a line of the section's grid) serve readers that
    // do not.
    auto keep = [&](const Shown& k, const char* lines_attr, const char* tw_attr) {
      if (k.lines) {
        put(lines_attr, std::to_string(*k.lines));
        put(tw_attr, std::to_string(*k.lines * unit / 100));
      } else if (k.twips) {
        put(tw_attr, std::to_string(*k.twips));
      }
    };
    // Spacing in lines or automatic spacing would win over the points written.
    // Lines its style gives would win too: a zero in lines hands the side to the points.
    auto write_points = [&](const std::string& side, long long tw) {
      const std::string lines_attr = "w:" + side + "Lines";
      xml::set_attr(sp, "w:" + side, std::to_string(tw));
      sp.remove_attribute(lines_attr.c_str());
      sp.remove_attribute(("w:" + side + "Autospacing").c_str());
      if (docxutils::effective_spacing_lines(f, p, side.c_str())) xml::set_attr(sp, lines_attr, "0");
    };
    if (keep_before) {
      keep(*keep_before, "w:beforeLines", "w:before");
    } else if (req.before) {
      write_points("before", *req.before);
    }
    if (keep_after) {
      keep(*keep_after, "w:afterLines", "w:after");
    } else if (req.after) {
      write_points("after", *req.after);
    }
    auto write_lines = [&](const char* lines_attr, const char* tw_attr, const char* auto_attr, long long h) {
      xml::set_attr(sp, lines_attr, std::to_string(h));
      xml::set_attr(sp, tw_attr, std::to_string(h * unit / 100));
      sp.remove_attribute(auto_attr);
    };
    if (req.before_lines && !keep_before) write_lines("w:beforeLines", "w:before", "w:beforeAutospacing", *req.before_lines);
    if (req.after_lines && !keep_after) write_lines("w:afterLines", "w:after", "w:afterAutospacing", *req.after_lines);
    if (!sp.first_attribute()) ppr.remove_child(sp);
  }

  if (req.page_break_before && !_page_starts_at(p)) {
    remove_all(ppr, "w:pageBreakBefore");
    xml::insert_in_order(ppr, "w:pageBreakBefore", docxutils::_PPR_SEQ);
  }
}

void _set_style(const FixContext& ctx, pugi::xml_node p, const std::string& style_val) {
  if (!ctx.modify) return;
  name_looks(ctx, p, kNamedStyle);
  pugi::xml_node ppr = xml::child(p, "w:pPr");
  if (!ppr) ppr = p.prepend_child("w:pPr");
  pugi::xml_node ps = xml::child(ppr, "w:pStyle");
  if (!ps) ps = ppr.prepend_child("w:pStyle");
  xml::set_attr(ps, "w:val", style_val);
}

}  // namespace dorvane::headings_fix
