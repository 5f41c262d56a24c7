#include "core/headings_fix/needs_fix.hpp"

#include <cstdlib>
#include <cstring>
#include <set>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"
#include "core/docxutils/toc.hpp"
#include "core/docxutils/on_off.hpp"

namespace dorvane::headings_fix {

namespace {

std::optional<long long> int_attr(pugi::xml_node n, std::string_view qname) {
  if (!n) return std::nullopt;
  auto v = xml::attr(n, qname);
  if (!v) return std::nullopt;
  return text::to_int(*v);
}

// An absent attribute never names the wanted font.
bool font_differs(const std::optional<std::string>& have, const std::string& want) {
  return !have || !docxutils::same_font(*have, want);
}

// w:ascii, or w:hAnsi when w:ascii is missing or empty.
std::optional<std::string> latin_font(pugi::xml_node rfonts) {
  if (!rfonts) return std::nullopt;
  if (auto a = xml::attr_nonempty(rfonts, "w:ascii")) return a;
  return xml::attr(rfonts, "w:hAnsi");
}


// One explicitly bold text run. A paragraph without text has nothing to make bold, so no bold
// requirement can fail on it (the writer could never satisfy it otherwise).
bool bold_ok(const std::vector<pugi::xml_node>& runs) {
  if (runs.empty()) return true;
  for (pugi::xml_node r : runs) {
    pugi::xml_node rpr = xml::child(r, "w:rPr");
    if (!rpr) continue;
    pugi::xml_node b = xml::child(rpr, "w:b");
    if (docxutils::is_on(b)) return true;
  }
  return false;
}

// Spacing in lines as docxutils::spacing_lines_meet judges it; without the document's formatting,
// from the paragraph's own w:spacing.
bool lines_ok(pugi::xml_node p, pugi::xml_node sp, const char* side, long long want,
              const docxutils::DocFormat* fmt, const docxutils::SectionIndex* sections) {
  const double lines = static_cast<double>(want) / 100;
  if (fmt) return docxutils::spacing_lines_meet(*fmt, p, side, lines, sections);
  const std::string lines_attr = std::string("w:") + side + "Lines";
  const long long tw = int_attr(sp, side == std::string("before") ? "w:before" : "w:after").value_or(0);
  return docxutils::spacing_lines_meet(int_attr(sp, lines_attr), tw, docxutils::line_unit_twips(p, sections), lines);
}

bool twips_ok(std::optional<long long> have, long long want) {
  return have && docxutils::spacing_twips_meet(*have, want);
}

bool line_ok(pugi::xml_node spacing, const docxutils::LineSpacing& want) {
  auto line = int_attr(spacing, "w:line");
  if (!line || *line != want.value) return false;
  std::string rule = spacing ? xml::attr(spacing, "w:lineRule").value_or("") : "";
  if (rule.empty()) rule = "auto";
  return rule == want.rule;
}


}  // namespace

bool _para_needs_fix(pugi::xml_node p, const Json& spec, const docxutils::DocFormat* fmt,
                     const docxutils::SectionIndex* sections) {
  return _para_needs_fix(p, _run_req(spec), _para_req(spec), fmt, sections);
}

bool _para_needs_fix(pugi::xml_node p, const RunReq& rr, const ParaReq& pr, const docxutils::DocFormat* fmt,
                     const docxutils::SectionIndex* sections) {
  // Every test below is a reason on its own, so the paragraph's own properties, which need no
  // walk, are judged before the runs.
  pugi::xml_node ppr = xml::child(p, "w:pPr");
  pugi::xml_node ind = ppr ? xml::child(ppr, "w:ind") : pugi::xml_node();
  switch (pr.ind.kind) {
    case IndentReq::Kind::first_line:  // P1
      // As the paragraph shows it, where the styles are known: an indent in twips of the right
      // width (「首行缩进2字符」 as 480 under 小四) already meets the requirement.
      if (fmt ? !docxutils::first_line_meets(*fmt, p, static_cast<double>(pr.ind.value) / 100)
              : int_attr(ind, "w:firstLineChars") != pr.ind.value)
        return true;
      break;
    case IndentReq::Kind::none:  // P2
      if (!docxutils::shows_no_indent(p, fmt)) return true;
      break;
    case IndentReq::Kind::hanging_twips:  // P7
    case IndentReq::Kind::hanging_chars:  // P8
      if (fmt ? !docxutils::hanging_indent_meets(*fmt, p, pr.ind.kind == IndentReq::Kind::hanging_chars, pr.ind.value,
                                                 docxutils::char_twips(*fmt, p))
              : !docxutils::hanging_indent_meets(ind, pr.ind.kind == IndentReq::Kind::hanging_chars, pr.ind.value, 0))
        return true;
      break;
    case IndentReq::Kind::keep:
      break;
  }
  pugi::xml_node sp = ppr ? xml::child(ppr, "w:spacing") : pugi::xml_node();
  if (fmt) {
    // Alignment and spacing as the paragraph shows them, the checks' rule.
    if (pr.jc && !docxutils::align_meets(*fmt, p, *pr.jc)) return true;
    if (pr.before && !docxutils::spacing_pt_meet(*fmt, p, "before", *pr.before, sections)) return true;
    if (pr.after && !docxutils::spacing_pt_meet(*fmt, p, "after", *pr.after, sections)) return true;
    if (pr.line && !docxutils::line_meets(*fmt, p, pr.line->value, pr.line->rule)) return true;
  } else {
    if (pr.jc) {  // P3
      pugi::xml_node jc = ppr ? xml::child(ppr, "w:jc") : pugi::xml_node();
      if (!jc || !docxutils::jc_meets(xml::attr(jc, "w:val").value_or(""), *pr.jc)) return true;
    }
    if (pr.before && !twips_ok(int_attr(sp, "w:before"), *pr.before)) return true;  // P4
    if (pr.after && !twips_ok(int_attr(sp, "w:after"), *pr.after)) return true;     // P5
    if (pr.line && !line_ok(sp, *pr.line)) return true;                             // P6
  }
  if (pr.before_lines && !lines_ok(p, sp, "before", *pr.before_lines, fmt, sections)) return true;
  if (pr.after_lines && !lines_ok(p, sp, "after", *pr.after_lines, fmt, sections)) return true;

  if (!rr.touches && !rr.bold) return false;
  const std::vector<pugi::xml_node> runs = _text_runs(p);
  if (rr.touches && fmt) {
    // What the runs show, inheritance followed: the checker judges the same values and the run
    // writer leaves what already shows as required.
    if (rr.sz && !docxutils::shows_size(*fmt, p, static_cast<double>(*rr.sz))) return true;
    for (pugi::xml_node r : runs) {
      const RunReq unmet = _unmet_run_req(rr, *fmt, p, r);
      if ((unmet.zh && _run_has_cjk_text(r)) || (unmet.en && docxutils::run_shows_latin_font(r))) return true;
    }
    if (rr.bold) return !docxutils::shows_bold(*fmt, p);
  } else if (rr.touches) {
    for (pugi::xml_node r : runs) {
      pugi::xml_node rpr = xml::child(r, "w:rPr");
      if (!rpr) return true;  // R1
      pugi::xml_node rf = xml::child(rpr, "w:rFonts");
      if (rr.zh && _run_has_cjk_text(r) && (!rf || font_differs(xml::attr(rf, "w:eastAsia"), *rr.zh)))
        return true;  // R2
      if (rr.en && docxutils::run_shows_latin_font(r) && font_differs(latin_font(rf), *rr.en)) return true;  // R3
      if (rr.sz && int_attr(xml::child(rpr, "w:sz"), "w:val") != rr.sz) return true;  // R4
    }
  }

  if (!rr.bold) return false;
  return !bold_ok(runs);  // B1
}

bool _heading_needs_fix(pugi::xml_node p, const Json& hspec, const std::optional<std::string>& target,
                        const docxutils::DocFormat* fmt, const docxutils::SectionIndex* sections) {
  if (docxutils::_cur_style_ref(p) != target) return true;
  const RunReq rr = _run_req(hspec);
  const ParaReq pr = _para_req(hspec);
  const std::vector<pugi::xml_node> runs = _text_runs(p);

  // What the heading shows, inheritance followed: the checker judges the same values.
  if (fmt) {
    for (pugi::xml_node r : runs) {
      const docxutils::RunFormat eff = docxutils::effective_run(*fmt, p, r);
      if (rr.zh && eff.eastAsia && !docxutils::same_font(*eff.eastAsia, *rr.zh) && _run_has_cjk_text(r)) return true;
    }
    if (rr.sz && !docxutils::shows_size(*fmt, p, static_cast<double>(*rr.sz))) return true;
    if (rr.bold && !docxutils::shows_bold(*fmt, p)) return true;
    if (pr.jc && !docxutils::align_meets(*fmt, p, *pr.jc)) return true;
    if (pr.before && !docxutils::spacing_pt_meet(*fmt, p, "before", *pr.before, sections)) return true;
    if (pr.after && !docxutils::spacing_pt_meet(*fmt, p, "after", *pr.after, sections)) return true;
  }
  if (rr.zh || rr.fonts || docxutils::_is_set(hspec, "sz")) {
    for (pugi::xml_node r : runs) {
      pugi::xml_node rpr = xml::child(r, "w:rPr");
      if (!rpr) continue;
      pugi::xml_node rf = xml::child(rpr, "w:rFonts");
      if (rr.zh && rf && _run_has_cjk_text(r)) {  // H1
        auto ea = xml::attr(rf, "w:eastAsia");
        if (ea && !docxutils::same_font(*ea, *rr.zh)) return true;
      }
      if (auto lat = latin_font(rf); rr.en && lat && !docxutils::same_font(*lat, *rr.en) &&
                                     docxutils::run_shows_latin_font(r))
        return true;  // H2
      if (rr.sz) {                                                      // H3
        pugi::xml_node sz = xml::child(rpr, "w:sz");
        if (sz && xml::attr(sz, "w:val") && int_attr(sz, "w:val") != rr.sz) return true;
      }
    }
  }

  pugi::xml_node ppr = xml::child(p, "w:pPr");
  pugi::xml_node sp = ppr ? xml::child(ppr, "w:spacing") : pugi::xml_node();
  // The paragraph's own conflicts; with `fmt` its shown values, these included, are judged above.
  if (!fmt) {
    if (pr.jc) {  // H4
      pugi::xml_node jc = ppr ? xml::child(ppr, "w:jc") : pugi::xml_node();
      if (jc && !docxutils::jc_meets(xml::attr(jc, "w:val").value_or(""), *pr.jc)) return true;
    }
    if (pr.before && sp && xml::attr(sp, "w:before") && !twips_ok(int_attr(sp, "w:before"), *pr.before))
      return true;  // H5
    if (pr.after && sp && xml::attr(sp, "w:after") && !twips_ok(int_attr(sp, "w:after"), *pr.after))
      return true;  // H6
  }
  if (pr.before_lines && !lines_ok(p, sp, "before", *pr.before_lines, fmt, sections)) return true;
  if (pr.after_lines && !lines_ok(p, sp, "after", *pr.after_lines, fmt, sections)) return true;
  if (pr.line && !line_ok(sp, *pr.line)) return true;  // H7

  // With the formatting known, bold is judged above as it shows.
  if (!rr.bold || fmt) return false;
  return !bold_ok(runs);  // H8
}

}  // namespace dorvane::headings_fix
