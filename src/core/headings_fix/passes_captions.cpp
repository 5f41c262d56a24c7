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
  _format_runs(in.fx, _run_req(spec), runs, _judging_fmt(in, p), p);
  _set_para_format(in.fx, p, spec);
  const std::string summary = _fmt_summary(spec);
  return make_change(kind, p, text::strip(docxutils::para_text(p)), 50, std::move(old), summary, conf);
}

bool in_body(const FixInputs& in, size_t idx) {
  return docxutils::in_body_region(idx, in.first_chap, in.ref_start);
}

bool is_toc_para_plain(const FixInputs& in, pugi::xml_node p) {
  return docxutils::is_toc_style_id(docxutils::_cur_style_ref(p), &in.styles_map) || docxutils::_para_has_toc_field(p);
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
  std::vector<std::pair<std::string, const Json*>> struct_specs;
  for (const std::string& cat : kCats)
    if (const Json& s = format_profile::level_requirement(in.profile, cat); !s.empty())
      struct_specs.emplace_back(cat, &s);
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
  if (struct_specs.empty()) return;

  struct Title {
    size_t i;
    std::string cat;
    const Json* spec;
    pugi::xml_node p;
  };
  std::vector<Title> titles;
  bool seen_en_abstract = false;
  auto is_front = [](const std::string& cat) {
    return cat == "abstract" || cat == "keywords" || cat == "en_abstract" || cat == "en_keywords";
  };
  for (size_t i = 0; i < in.paras_list.size(); ++i) {
    pugi::xml_node p = in.paras_list[i];
    if (in.tbl_ps.count(p)) continue;
    const std::string& t = text_of(i);
    if (t.empty()) continue;
    // A contents entry is passed over before it can move seen_en_abstract on. The classification
    // reads the text alone, so the contents test, a walk of the paragraph, waits for a title.
    const auto cat = docxutils::classify_structural_title(t, seen_en_abstract);
    if (!cat) continue;
    if (is_toc_para_plain(in, p)) continue;
    if (*cat == "en_abstract") seen_en_abstract = true;
    const Json* s = spec_for(*cat);
    if (!s) continue;
    if (is_front(*cat)) {
      if (in.first_chap && i >= *in.first_chap) continue;
    } else if (in.ref_start && i <= *in.ref_start) {
      continue;
    }
    titles.push_back({i, *cat, s, p});
  }

  for (size_t k = 0; k < titles.size(); ++k) {
    const Title& e = titles[k];
    if (const Json& tspec = format_profile::level_requirement(in.profile, e.cat + "_title"); !tspec.empty()) {
      if (_para_needs_fix(e.p, tspec, &in.fmt)) out.changes.push_back(format_and_record(in, "structural_title", e.p, tspec, 0.9));
    }
    if (e.cat == "appendix") {
      out.changes.push_back(make_change("appendix_note", e.p, text::strip(docxutils::para_text(e.p)), 50, "", "", 0.9));
      continue;
    }
    if (e.cat == "keywords" || e.cat == "en_keywords") continue;

    const std::optional<size_t> next = k + 1 < titles.size() ? std::optional<size_t>(titles[k + 1].i) : std::nullopt;
    size_t end;
    if (is_front(e.cat)) {
      end = next ? *next : in.first_chap ? *in.first_chap : in.paras_list.size();
      if (in.first_chap && end > *in.first_chap) end = *in.first_chap;
    } else {
      end = next ? *next : in.paras_list.size();
    }
    const bool abstract = e.cat == "abstract" || e.cat == "en_abstract";
    bool title_block = abstract;  // the lines right under the title may be its title block
    for (size_t j = e.i + 1; j < end && j < in.paras_list.size(); ++j) {
      pugi::xml_node cp = in.paras_list[j];
      if (in.tbl_ps.count(cp) || is_toc_para_plain(in, cp)) continue;
      const std::string ct = text::strip(docxutils::para_text(cp));
      // A list item's indent is its list's.
      if (ct.empty() || docxutils::_has_image(cp) || docxutils::is_list_item(in.fmt, cp)) continue;
      // The next part's title ends the section: the contents (「目录」 and its lines, typed by hand
      // where no field makes them), the résumé, the publication list and the declarations are pages
      // of their own.
      if (docxutils::detect_heading(ct).level || docxutils::is_reference_heading_line(ct) ||
          docxutils::classify_structural_title(ct) || docxutils::is_back_matter_title(ct) || keywords_line(in, ct) ||
          docxutils::is_front_only_title(ct) || docxutils::toc_line(ct))
        break;
      title_block = title_block && docxutils::is_title_block_line(ct, docxutils::effective_jc(in.fmt, cp));
      if (title_block) continue;
      if (_para_needs_fix(cp, *e.spec, &in.fmt)) out.changes.push_back(format_and_record(in, "structural", cp, *e.spec, 0.9));
    }
  }
}

}  // namespace dorvane::headings_fix
