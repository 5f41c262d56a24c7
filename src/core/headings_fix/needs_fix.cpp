#include "core/headings_fix/needs_fix.hpp"

#include <cstdlib>
#include <cstring>
#include <set>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::headings_fix {

namespace {

std::optional<long long> int_attr(pugi::xml_node n, std::string_view qname) {
  if (!n) return std::nullopt;
  auto v = xml::attr(n, qname);
  if (!v) return std::nullopt;
  return text::to_int(*v);
}

// w:ascii, or w:hAnsi when w:ascii is missing or empty.
std::optional<std::string> latin_font(pugi::xml_node rfonts) {
  if (!rfonts) return std::nullopt;
  if (auto a = xml::attr_nonempty(rfonts, "w:ascii")) return a;
  return xml::attr(rfonts, "w:hAnsi");
}

// Spacing in lines as docxutils::spacing_lines_meet judges it, `want` in hundredths of a line.
bool lines_ok(pugi::xml_node p, const char* side, long long want, const docxutils::DocFormat& fmt,
              const docxutils::SectionIndex& sections) {
  return docxutils::spacing_lines_meet(fmt, p, side, static_cast<double>(want) / 100, &sections);
}

bool line_ok(pugi::xml_node spacing, const docxutils::LineSpacing& want) {
  auto line = int_attr(spacing, "w:line");
  if (!line || *line != want.value) return false;
  std::string rule = spacing ? xml::attr(spacing, "w:lineRule").value_or("") : "";
  if (rule.empty()) rule = "auto";
  return rule == want.rule;
}

}  // namespace

bool _para_needs_fix(pugi::xml_node p, const Json& spec, const docxutils::DocFormat& fmt,
                     const docxutils::SectionIndex& sections) {
  return _para_needs_fix(p, _run_req(spec), _para_req(spec), fmt, sections);
}

bool _para_needs_fix(pugi::xml_node p, const RunReq& rr, const ParaReq& pr, const docxutils::DocFormat& fmt,
                     const docxutils::SectionIndex& sections) {
  // Every test below is a reason on its own, so the paragraph's properties, which need no run,
  // are judged before the runs.
  switch (pr.ind.kind) {
    case IndentReq::Kind::first_line:  // P1
      // An indent in twips of the right width (「首行缩进2字符」 as 480 under 小四) meets it.
      if (!docxutils::first_line_meets(fmt, p, static_cast<double>(pr.ind.value) / 100)) return true;
      break;
    case IndentReq::Kind::none:  // P2
      if (!docxutils::shows_no_indent(p, fmt)) return true;
      break;
    case IndentReq::Kind::hanging_twips:  // P7
    case IndentReq::Kind::hanging_chars:  // P8
      if (!docxutils::hanging_indent_meets(fmt, p, pr.ind.kind == IndentReq::Kind::hanging_chars, pr.ind.value,
                                           docxutils::char_twips(fmt, p)))
        return true;
      break;
    case IndentReq::Kind::continuation_twips:
    case IndentReq::Kind::continuation_chars:
      if (!docxutils::continuation_indent_meets(fmt, p, pr.ind.kind == IndentReq::Kind::continuation_chars,
                                                pr.ind.value, docxutils::char_twips(fmt, p)))
        return true;
      break;
    case IndentReq::Kind::keep:
      break;
  }
  // Alignment and spacing as the paragraph shows them, the checks' rule.
  if (pr.jc && !docxutils::align_meets(fmt, p, *pr.jc)) return true;                                  // P3
  if (pr.before && !docxutils::spacing_pt_meet(fmt, p, "before", *pr.before, &sections)) return true;  // P4
  if (pr.after && !docxutils::spacing_pt_meet(fmt, p, "after", *pr.after, &sections)) return true;     // P5
  if (pr.line && !docxutils::line_meets(fmt, p, pr.line->value, pr.line->rule)) return true;           // P6
  if (pr.before_lines && !lines_ok(p, "before", *pr.before_lines, fmt, sections)) return true;
  if (pr.after_lines && !lines_ok(p, "after", *pr.after_lines, fmt, sections)) return true;

  if (!rr.touches) return false;
  // What the runs show, inheritance followed: the checker judges the same values and the run
  // writer leaves what already shows as required.
  if (rr.sz && !docxutils::shows_size(fmt, p, static_cast<double>(*rr.sz))) return true;  // R4
  for (pugi::xml_node r : _text_runs(p)) {
    const RunReq unmet = _unmet_run_req(rr, fmt, p, r);
    if ((unmet.zh && _run_has_cjk_text(r)) || (unmet.en && docxutils::run_shows_latin_font(r))) return true;  // R2, R3
  }
  return rr.bold && !docxutils::shows_bold(fmt, p);  // B1
}

bool _heading_needs_fix(pugi::xml_node p, const Json& hspec, const std::optional<std::string>& target,
                        const docxutils::DocFormat& fmt, const docxutils::SectionIndex& sections) {
  if (docxutils::_cur_style_ref(p) != target) return true;
  const RunReq rr = _run_req(hspec);
  const ParaReq pr = _para_req(hspec);
  const std::vector<pugi::xml_node> runs = _text_runs(p);

  // What the heading shows, inheritance followed: the checker judges the same values.
  for (pugi::xml_node r : runs) {
    const docxutils::RunFormat eff = docxutils::effective_run(fmt, p, r);
    if (rr.zh && eff.eastAsia && !docxutils::same_font(*eff.eastAsia, *rr.zh) && _run_has_cjk_text(r)) return true;
  }
  if (rr.sz && !docxutils::shows_size(fmt, p, static_cast<double>(*rr.sz))) return true;
  if (rr.bold && !docxutils::shows_bold(fmt, p)) return true;
  if (pr.jc && !docxutils::align_meets(fmt, p, *pr.jc)) return true;
  if (pr.before && !docxutils::spacing_pt_meet(fmt, p, "before", *pr.before, &sections)) return true;
  if (pr.after && !docxutils::spacing_pt_meet(fmt, p, "after", *pr.after, &sections)) return true;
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

  if (pr.before_lines && !lines_ok(p, "before", *pr.before_lines, fmt, sections)) return true;
  if (pr.after_lines && !lines_ok(p, "after", *pr.after_lines, fmt, sections)) return true;
  const pugi::xml_node sp = xml::child(xml::child(p, "w:pPr"), "w:spacing");
  return pr.line && !line_ok(sp, *pr.line);  // H7
}

}  // namespace dorvane::headings_fix
