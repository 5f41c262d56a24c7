// Caption, footnote and structural-page passes.
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/writer.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/docxutils/captions.hpp"
#include "core/headings_fix/fmt_desc.hpp"
#include "core/headings_fix/needs_fix.hpp"
#include "core/headings_fix/object_passes.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/record_text.hpp"
#include "core/headings_fix/passes.hpp"
#include "core/headings_fix/run_writer.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::headings_fix {

namespace {

bool has_profile(const FixInputs& in) { return in.profile.is_object() && !in.profile.empty(); }

// Formats p after the element dict and returns the record; `old` is read before writing.
Change format_and_record(const FixInputs& in, const std::string& kind, pugi::xml_node p, const Json& spec,
                         double conf) {
  const std::vector<pugi::xml_node> runs = _para_runs(p);
  std::string old = _current_fmt_of(p, runs);
  ParaLook before = read_look(in.fmt, p);
  _format_runs(in.fx, _run_req(spec), runs, _judging_fmt(in, p), p);
  _set_para_format(in.fx, p, spec);
  const std::string summary = _fmt_summary(spec);
  Change c = make_change(kind, p, text::strip(docxutils::para_text(p)), 50, std::move(old), summary, conf);
  c.before = std::move(before);
  return c;
}

bool in_body(const FixInputs& in, size_t idx) {
  return docxutils::in_body_region(idx, in.regions);
}

}  // namespace

bool _is_keywords_line(std::string_view text) { return docxutils::is_keywords_line(text); }

void run_caption_pass(const FixInputs& in, FixOutputs& out) {
  if (!has_profile(in)) return;
  for (size_t idx = 0; idx < in.paras_list.size(); ++idx) {
    pugi::xml_node p = in.paras_list[idx];
    if (in.tbl_ps.count(p)) continue;
    auto target = in.cap_targets.find(p);
    if (target == in.cap_targets.end()) continue;
    const auto& [gkey, kind] = target->second;
    const Json& cap_spec = format_profile::level_requirement(in.profile, gkey);
    if (cap_spec.empty()) continue;
    if (!in_body(in, idx)) continue;
    if ((kind == "figure_caption" || kind == "figure_note") && docxutils::caption_too_long(docxutils::para_text(p))) continue;
    if (!_para_needs_fix(p, cap_spec, &in.fmt) || docxutils::_has_image(p)) continue;
    out.changes.push_back(format_and_record(in, kind, p, cap_spec, 0.9));
  }
}

void run_footnote_pass(const FixInputs& in, FixOutputs& out) {
  if (!has_profile(in)) return;
  const Json& fn_spec = format_profile::level_requirement(in.profile, "footnote");
  if (fn_spec.empty() || !in.z) return;
  try {
    if (!in.z->has("word/footnotes.xml")) return;
    xml::Document fn = xml::parse_owning(in.z->read("word/footnotes.xml"), "word/footnotes.xml");
    long long changed = 0;
    for (pugi::xml_node p : xml::descendants(fn.root(), "w:p")) {
      const auto sid = docxutils::_cur_style_ref(p);
      if (sid == "FootnoteTextSeparator" || sid == "FootnoteContinuationSeparator") continue;
      if (_para_needs_fix(p, fn_spec, &in.fmt) && !docxutils::_has_image(p)) {
        _format_runs(in.fx, p, fn_spec, &in.fmt);
        _set_para_format(in.fx, p, fn_spec);
        ++changed;
      }
    }
    // Annotate-only mode leaves the part as the student wrote it, byte for byte.
    if (changed && in.fx.modify) out.replacements.set("word/footnotes.xml", docxutils::to_doc_xml(fn));
  } catch (const std::exception& e) {
    if (in.err) *in.err << "[脚注格式跳过] " << e.what() << "\n";
  }
}

void run_structural_pass(const FixInputs& in, FixOutputs& out) {
  if (!has_profile(in)) return;
  if (format_profile::map_at(in.profile, "levels").empty()) return;

  static const std::vector<std::string> kCats = {"abstract", "keywords", "en_abstract", "en_keywords", "ack",
                                                 "appendix"};
  // A page is formatted where the profile asks anything of its title or its text.
  std::vector<std::pair<std::string, const Json*>> struct_specs;
  for (const std::string& cat : kCats) {
    const Json& s = format_profile::level_requirement(in.profile, cat);
    if (!s.empty() || !format_profile::level_requirement(in.profile, cat + "_title").empty())
      struct_specs.emplace_back(cat, &s);
  }
  auto spec_for = [&](const std::string& cat) -> const Json* {
    for (const auto& [k, s] : struct_specs)
      if (k == cat) return s;
    return nullptr;
  };

  // The stripped texts of the paragraphs outside tables, read once for the two walks below:
  // neither changes the tree (the formatting comes after both).
  std::vector<std::string> texts;
  auto text_of = [&](size_t i) -> const std::string& {
    if (texts.empty()) {
      texts.resize(in.paras_list.size());
      for (size_t k = 0; k < in.paras_list.size(); ++k)
        if (!in.tbl_ps.count(in.paras_list[k])) texts[k] = text::strip(docxutils::para_text(in.paras_list[k]));
    }
    return texts[i];
  };
  if (in.fx.add_comments) {
    for (size_t i = 0; i < in.paras_list.size(); ++i) {
      pugi::xml_node p = in.paras_list[i];
      if (in.tbl_ps.count(p)) continue;
      const std::string& kt = text_of(i);
      if (!kt.empty() && keywords_line(in, kt)) out.changes.push_back(make_change("keywords_note", p, kt, 50, "", "", 0.9));
    }
  }
  if (struct_specs.empty() || in.paras_list.empty()) return;
  text_of(0);
  const std::vector<docxutils::StructuralSection> pages = docxutils::structural_sections(
      in.paras_list, texts, in.tbl_ps, &in.styles_map, in.fmt, in.regions.first_chap, in.regions.ref_start,
      [&](const std::string& cat) { return spec_for(cat) != nullptr; });
  for (const docxutils::StructuralSection& e : pages) {
    pugi::xml_node tp = in.paras_list[e.title];
    if (const Json& tspec = format_profile::level_requirement(in.profile, e.cat + "_title"); !tspec.empty()) {
      if (_para_needs_fix(tp, tspec, &in.fmt)) out.changes.push_back(format_and_record(in, "structural_title", tp, tspec, 0.9));
    }
    if (e.cat == "appendix") {
      out.changes.push_back(make_change("appendix_note", tp, text::strip(docxutils::para_text(tp)), 50, "", "", 0.9));
      continue;
    }
    const Json& spec = *spec_for(e.cat);
    if (spec.empty()) continue;
    for (size_t j : e.text) {
      pugi::xml_node cp = in.paras_list[j];
      if (_para_needs_fix(cp, spec, &in.fmt)) out.changes.push_back(format_and_record(in, "structural", cp, spec, 0.9));
    }
  }
}

}  // namespace dorvane::headings_fix
