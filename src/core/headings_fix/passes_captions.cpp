// Caption and structural-page passes.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/keyword_lines.hpp"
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
#include "core/docxutils/value_words.hpp"

namespace dorvane::headings_fix {

namespace {

bool has_profile(const FixInputs& in) { return in.profile.is_object() && !in.profile.empty(); }

// Formats p after the element dict and returns the record; `old` is read before writing.
Change format_and_record(const FixInputs& in, const std::string& kind, pugi::xml_node p, const Json& spec,
                         double conf) {
  const std::vector<pugi::xml_node> runs = _para_runs(p);
  std::string old = _current_fmt_of(p, runs);
  ParaLook before = read_look(in.fmt(), p);
  _format_runs(in.fx, _run_req(spec), runs, _judging_fmt(in, p), p);
  _set_para_format(in.fx, in.rd, p, spec);
  const std::string summary = _fmt_summary(spec);
  Change c = make_change(kind, p, text::strip(docxutils::para_text(p)), 50, std::move(old), summary, conf);
  c.before = std::move(before);
  return c;
}

bool in_body(const FixInputs& in, size_t idx) {
  return in.rd.in_body(idx);
}


// What the check compares on a keyword line, out of its requirement: fonts, a size, bold where it
// is asked (the check never asks it away), and for the line its alignment.
Json keyword_spec(const Json& req, bool line) {
  Json out = Json::object();
  if (!req.is_object()) return out;
  for (const char* k : {"zh_font", "en_font", "size", "sz"})
    if (req.contains(k) && !req.at(k).is_null()) out[k] = req.at(k);
  if (req.contains("bold") && req.at("bold").is_boolean() && req.at("bold").get<bool>()) out["bold"] = true;
  if (line && req.contains("align") && req.at("align").is_string()) out["align"] = req.at("align");
  return out;
}

// Whether some of `runs` shows another look than `req` asks, judged as the check judges it: the
// Chinese font where Chinese text shows it, the Latin font where letters or digits do.
bool runs_miss(const FixInputs& in, pugi::xml_node p, const std::vector<pugi::xml_node>& runs, const RunReq& req) {
  for (pugi::xml_node r : runs) {
    RunReq u = _unmet_run_req(req, in.fmt(), p, r);
    if (u.zh && !_run_has_cjk_text(r)) u.zh.reset();
    if (u.en && !docxutils::run_shows_latin_font(r)) u.en.reset();
    // Blanks alone show no size and no bold: they make no line miss its requirement (the writer
    // still sets them with the line's runs).
    if (docxutils::shows_no_glyph(r)) {
      u.sz.reset();
      u.bold = u.bold_named = false;
    }
    if (u.zh || u.en || u.sz || (u.bold_named && u.bold)) return true;
  }
  return false;
}

// The look of one side of a keyword line, in words: 「黑体 小四 加粗」. The fonts count where they
// render the runs' text, as a record's do.
std::string side_words(const docxutils::DocFormat& f, pugi::xml_node p, const std::vector<pugi::xml_node>& runs) {
  std::vector<std::string> fonts, sizes;
  std::vector<bool> bolds;
  auto once = [](auto& v, const auto& x) {
    if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
  };
  for (pugi::xml_node r : runs) {
    const docxutils::RunFormat rf = docxutils::effective_run(f, p, r);
    if (rf.eastAsia && _run_has_cjk_text(r)) once(fonts, docxutils::font_words(*rf.eastAsia));
    if (rf.ascii && docxutils::run_shows_latin_font(r)) once(fonts, docxutils::font_words(*rf.ascii));
    if (rf.sz) once(sizes, docxutils::size_words(*rf.sz));
    once(bolds, rf.bold);
  }
  std::vector<std::string> parts = {text::join(fonts, "、"), text::join(sizes, "、")};
  parts.push_back(bolds.size() > 1 ? "部分加粗" : bolds.size() == 1 && bolds[0] ? "加粗" : "不加粗");
  std::vector<std::string> shown;
  for (std::string& w : parts)
    if (!w.empty()) shown.push_back(std::move(w));
  return text::join(shown, " ");
}

// A keyword line: the label by its own requirement where the template states one, the words after
// it by the line's; a run holding both is cut at the label's end. Nothing to change: no record.
std::optional<Change> fix_keywords_line(const FixInputs& in, pugi::xml_node p, const std::string& text) {
  const std::string key = docxutils::is_english_keywords_line(text) ? "en_keywords" : "keywords";
  const Json& line_spec = format_profile::level_requirement(in.profile, key);
  const Json line = keyword_spec(line_spec, true);
  const Json label =
      keyword_spec(docxutils::label_requirement_over_line(format_profile::level_requirement(in.profile, key + "_label"), line_spec,
                                                          key == "en_keywords"),
                   false);
  if (line.empty() && label.empty()) return std::nullopt;
  const RunReq line_req = _run_req(line), label_req = _run_req(label);
  docxutils::KeywordRuns kr = docxutils::keyword_runs(p);
  std::vector<pugi::xml_node> words = kr.words;
  if (label.empty()) {
    words = docxutils::text_runs(p);
    kr.label.clear();
  }
  const std::optional<std::string> jc = line.contains("align") ? std::optional<std::string>(line.at("align").get<std::string>()) : std::nullopt;
  const bool misaligned = jc && !docxutils::jc_meets(docxutils::effective_jc(in.fmt(), p), *jc);
  if (!misaligned && !runs_miss(in, p, kr.label, label_req) && !runs_miss(in, p, words, line_req)) return std::nullopt;

  std::string old = _current_fmt_of(p, _para_runs(p));
  ParaLook before = read_look(in.fmt(), p);
  // The paragraph's look counts each value once: a label made bold beside plain words shows
  // 「部分加粗」 before and after. Each side's change is told in words of its own.
  const std::string label_before = label.empty() ? "" : side_words(in.fmt(), p, kr.label);
  const std::string words_before = label.empty() ? "" : side_words(in.fmt(), p, kr.words);
  if (in.fx.modify && !label.empty() && docxutils::split_at_keyword_label(p)) kr = docxutils::keyword_runs(p);
  if (!label.empty()) {
    _format_runs(in.fx, label_req, kr.label, &in.fmt(), p);
    words = kr.words;
  }
  _format_runs(in.fx, line_req, words, &in.fmt(), p);
  if (misaligned) _set_para_format(in.fx, in.rd, p, Json{{"align", *jc}});
  std::string summary = line.empty() ? std::string() : _fmt_summary(line);
  if (!label.empty()) summary = "标签 " + _fmt_summary(label) + (summary.empty() ? "" : "；其余 " + summary);
  Change c = make_change("keywords", p, text, 50, std::move(old), summary, 0.9);
  c.before = std::move(before);
  if (!label.empty()) {
    std::vector<std::string> sides;
    const std::string label_after = side_words(in.fmt(), p, kr.label), words_after = side_words(in.fmt(), p, kr.words);
    const std::string shown = text::strip(text.substr(0, docxutils::keywords_label_end(text)));
    if (label_after != label_before) sides.push_back("标签「" + shown + "」" + label_before + " → " + label_after);
    if (words_after != words_before) sides.push_back("其余文字 " + words_before + " → " + words_after);
    if (!sides.empty()) c.note = text::join(sides, "；");
  }
  return c;
}

}  // namespace

bool _is_keywords_line(std::string_view text) { return docxutils::is_keywords_line(text); }

void run_caption_pass(const FixInputs& in, FixOutputs& out) {
  if (!has_profile(in)) return;
  for (size_t idx = 0; idx < in.rd.nodes().size(); ++idx) {
    pugi::xml_node p = in.rd.nodes()[idx];
    if (in.rd.tbl_ps().count(p)) continue;
    auto target = in.rd.cap_targets().find(p);
    if (target == in.rd.cap_targets().end()) continue;
    const auto& [gkey, kind] = target->second;
    const Json& cap_spec = format_profile::level_requirement(in.profile, gkey);
    if (cap_spec.empty()) continue;
    if (!in_body(in, idx)) continue;
    if ((kind == "figure_caption" || kind == "figure_note") && docxutils::caption_too_long(docxutils::para_text(p))) continue;
    if (!_para_needs_fix(p, cap_spec, in.fmt(), in.rd.sections()) || docxutils::_has_image(p)) continue;
    out.changes.push_back(format_and_record(in, kind, p, cap_spec, 0.9));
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

  // Keyword lines of the front matter and the body, those the check compares; a line left as it was
  // gets the note that asks for a look at its label.
  for (size_t i = 0; i < in.rd.nodes().size(); ++i) {
    pugi::xml_node p = in.rd.nodes()[i];
    if (in.rd.tbl_ps().count(p)) continue;
    const std::string kt = text::strip(docxutils::para_text(p));
    if (kt.empty() || !keywords_line(in, kt)) continue;
    const bool front = in.rd.in_front(i);
    const bool body = !front && in_body(in, i);
    if (body && !keywords_line(in, kt, true)) continue;
    std::optional<Change> c;
    if ((front || body) && !in.rd.contents_line(i)) c = fix_keywords_line(in, p, kt);
    if (c) out.changes.push_back(std::move(*c));
    else if (in.fx.add_comments) out.changes.push_back(make_change("keywords_note", p, kt, 50, "", "", 0.9));
  }
  if (struct_specs.empty()) return;
  for (const docxutils::StructuralSection& e : in.rd.pages()) {
    // A page of a kind the profile has no rule for keeps its look: it takes no other page's.
    const Json* const spec = spec_for(e.cat);
    if (!spec) continue;
    pugi::xml_node tp = in.rd.nodes()[e.title];
    if (const Json& tspec = format_profile::level_requirement(in.profile, e.cat + "_title"); !tspec.empty()) {
      if (_para_needs_fix(tp, tspec, in.fmt(), in.rd.sections())) out.changes.push_back(format_and_record(in, "structural_title", tp, tspec, 0.9));
    }
    if (e.cat == "appendix") {
      out.changes.push_back(make_change("appendix_note", tp, text::strip(docxutils::para_text(tp)), 50, "", "", 0.9));
      continue;
    }
    if (spec->empty()) continue;
    for (size_t j : e.text) {
      pugi::xml_node cp = in.rd.nodes()[j];
      if (_para_needs_fix(cp, *spec, in.fmt(), in.rd.sections())) out.changes.push_back(format_and_record(in, "structural", cp, *spec, 0.9));
    }
  }
}

}  // namespace dorvane::headings_fix
