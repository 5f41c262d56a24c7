// Reference-list, leftover-indent and margin passes.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/entry_labels.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/ref_entry.hpp"
#include "core/docxutils/values.hpp"
#include "core/headings_fix/fmt_desc.hpp"
#include "core/format_profile/page_req.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/margins.hpp"
#include "core/headings_fix/needs_fix.hpp"
#include "core/headings_fix/object_passes.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/passes.hpp"
#include "core/headings_fix/record_text.hpp"
#include "core/headings_fix/run_writer.hpp"
#include "core/headings_fix/text_passes.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::headings_fix {

namespace {

bool has_profile(const FixInputs& in) { return in.profile.is_object() && !in.profile.empty(); }

// One paragraph the formatting walk gives a requirement to.
struct RefTarget {
  pugi::xml_node p;
  size_t para;    // its record
  bool heading;   // formatted with the reference-heading requirement
  Json spec;      // the requirement applied; a rest's is its entry's
  bool rest = false;  // the broken-off rest of an entry: it lines up under the entry's text
};

// What the walk asks of the paragraph: a rest takes its entry's look, and in place of the entry's
// hanging indent the left indent the entry's wrapped lines start at.
ParaReq target_req(const RefTarget& t) {
  ParaReq r = _para_req(t.spec);
  if (t.rest && r.ind.kind == IndentReq::Kind::hanging_twips) r.ind.kind = IndentReq::Kind::continuation_twips;
  if (t.rest && r.ind.kind == IndentReq::Kind::hanging_chars) r.ind.kind = IndentReq::Kind::continuation_chars;
  return r;
}

// The paragraphs of the formatting walk, from the reference heading up to the first paragraph that
// ends the list. Reads text and styles only, so it gives the same list before and after formatting.
std::vector<RefTarget> ref_walk(const FixInputs& in, const Json& heading_spec, const Json& entry_spec) {
  std::vector<RefTarget> out;
  auto formattable = [&](pugi::xml_node p) {
    return !in.rd.tbl_ps().count(p) && !docxutils::_has_image(p) &&
           !docxutils::is_toc_style_id(docxutils::_cur_style_ref(p), &in.styles_map(), &in.rd.view().heading_sids) &&
           !docxutils::_para_has_toc_field(p);
  };
  // Word numbers a list's entries: the tier of entry [10] is that of two digits, though its text
  // holds no number; the number is the one its label shows (entry_labels), as the check reads it.
  std::map<pugi::xml_node, long long> shown;
  for (const std::vector<docxutils::EntryLabel>& list : docxutils::entry_labels(in.rd))
    for (const docxutils::EntryLabel& e : list)
      if (e.word_numbered && e.number && e.para < in.rd.nodes().size()) shown[in.rd.nodes()[e.para]] = *e.number;
  // Every list under its own heading, as docxutils::reference_list reads it: group labels and the
  // template's notes are no entries.
  for (const docxutils::ReferenceList& list : in.rd.regions().ref_lists) {
    if (list.heading >= in.rd.nodes().size()) continue;
    // A rest takes the tier of its entry's number, and goes with its entry: where the entry keeps
    // its indent, so does the rest.
    auto entry = [&](size_t idx, std::optional<size_t> of = std::nullopt) {
      const pugi::xml_node p = in.rd.nodes()[idx];
      const pugi::xml_node opener = of && *of < in.rd.nodes().size() ? in.rd.nodes()[*of] : p;
      if (opener != p && !formattable(opener)) return;
      const std::string rt = text::strip(docxutils::para_text(opener));
      const auto it = shown.find(opener);
      const std::optional<long long> number = it == shown.end() ? std::nullopt : std::optional(it->second);
      Json spec = docxutils::_ref_entry_spec_for_text(rt, entry_spec, number);
      if (docxutils::breaks_lines_by_hand(p) || (opener != p && docxutils::breaks_lines_by_hand(opener)))
        spec = docxutils::_ref_spec_for_broken_lines(spec);
      out.push_back({p, idx, false, std::move(spec), of.has_value()});
    };
    pugi::xml_node heading = in.rd.nodes()[list.heading];
    if (formattable(heading) && !text::strip(docxutils::para_text(heading)).empty()) {
      if (!heading_spec.empty())
        out.push_back({heading, list.heading, true, heading_spec});
      else if (!entry_spec.empty())
        entry(list.heading);
    }
    if (entry_spec.empty()) continue;
    for (size_t idx : list.entries())
      if (idx < in.rd.nodes().size() && formattable(in.rd.nodes()[idx])) entry(idx, in.rd.rest_of(idx));
  }
  return out;
}

// Paragraphs of the walk whose indent this run's reference formatting owns.
NodeSet ref_owned_indents(const FixInputs& in) {
  NodeSet owned;
  const Json& heading_spec = format_profile::level_requirement(in.profile, "reference_heading");
  const Json& entry_spec = format_profile::level_requirement(in.profile, "reference");
  for (const RefTarget& t : ref_walk(in, heading_spec, entry_spec))
    if (target_req(t).ind.kind != IndentReq::Kind::keep) owned.insert(t.p);
  return owned;
}

// The hanging indent `ind` holds is one the reference formatting writes for an entry of some
// tier (entries of 1 to 4 digits).
bool entries_hanging(const Json& entry_spec, pugi::xml_node ind) {
  auto near = [&](const char* attr, long long want) {
    const std::optional<long long> v = text::to_int(xml::attr(ind, attr).value_or(""));
    return v && std::llabs(*v - want) <= 10;
  };
  for (long long shown : {1, 10, 100, 1000}) {
    const IndentReq req = _para_req(docxutils::_ref_entry_spec_for_text(std::nullopt, entry_spec, shown)).ind;
    if (req.kind == IndentReq::Kind::hanging_twips && near("w:hanging", req.value)) return true;
    if (req.kind == IndentReq::Kind::hanging_chars && near("w:hangingChars", req.value)) return true;
  }
  return false;
}

}  // namespace

void run_reference_pass(const FixInputs& in, FixOutputs& out) {
  if (!has_profile(in) || !in.rd.regions().ref_start) return;
  const Json& heading_spec = format_profile::level_requirement(in.profile, "reference_heading");
  const Json& entry_spec = format_profile::level_requirement(in.profile, "reference");
  for (const RefTarget& t : ref_walk(in, heading_spec, entry_spec)) {
    ParaReq want = target_req(t);
    const RunReq run_want = _run_req(t.spec);
    if (!_para_needs_fix(t.p, run_want, want, in.fmt(), in.rd.sections())) continue;
    // An entry fixed for its fonts keeps a hanging indent that already meets the requirement.
    ParaReq indent_only;
    indent_only.ind = want.ind;
    if (!_para_needs_fix(t.p, RunReq(), indent_only, in.fmt(), in.rd.sections())) want.ind.kind = IndentReq::Kind::keep;
    const std::vector<pugi::xml_node> runs = _para_runs(t.p);
    std::string old = _current_fmt_of(t.p, runs);
    ParaLook before = read_look(in.fmt(), t.p);
    _format_runs(in.fx, run_want, runs, _judging_fmt(in, t.p), t.p);
    _set_para_format(in.fx, in.rd, t.p, want);
    // The record quotes what the reader sees: no hidden run.
    Change c = make_change(t.heading ? "reference_heading" : "reference", t.p,
                           text::strip(docxutils::shown_text(in.rd.records()[t.para])), 50,
                           std::move(old), _fmt_summary(t.spec), 0.95);
    c.before = std::move(before);
    out.changes.push_back(std::move(c));
  }
}

void run_leftover_indent_pass(const FixInputs& in, FixOutputs& out) {
  if (!has_profile(in) || !in.rd.regions().ref_start) return;
  const std::optional<size_t> ref_end = in.rd.ref_end();
  if (!ref_end) return;
  // An entry the reference pass gives its tier's hanging indent is no leftover, so a run never
  // undoes its own formatting, and a second run does not strip what the first one wrote.
  const NodeSet owned = ref_owned_indents(in);
  const Json& entry_spec = format_profile::level_requirement(in.profile, "reference");
  for (size_t idx = *ref_end; idx < in.rd.nodes().size(); ++idx) {
    pugi::xml_node p = in.rd.nodes()[idx];
    // A chapter that opens after the list is the body's, and its indents are the author's.
    if (in.rd.in_body(idx) || in.rd.tbl_ps().count(p) || owned.count(p)) continue;
    pugi::xml_node ppr = xml::child(p, "w:pPr");
    if (!ppr) continue;
    pugi::xml_node ind = xml::child(ppr, "w:ind");
    if (!ind || !ind.attribute("w:hanging")) continue;
    // A leftover is the entries' hanging indent on a paragraph past the list. A list item's indent
    // is its list's, an entry of a list of its own (the author's publications) keeps its hanging
    // indent, a title keeps its own (removing it would show the style's first-line indent under a
    // declaration's title), and any other indent is the author's.
    const std::string t = text::strip(docxutils::para_text(p));
    if (t.empty() || docxutils::is_list_item(in.fmt(), p) || docxutils::reads_as_reference_entry(t) ||
        docxutils::is_back_matter_title(t) || docxutils::is_structural_title(t) || !entries_hanging(entry_spec, ind))
      continue;
    ParaLook before = read_look(in.fmt(), p);
    if (in.fx.modify) ppr.remove_child(ind);
    Change c = make_change("reference", p, t, 50, "悬挂缩进（v1.3.4遗留）", "已清除悬挂缩进", 0.9);
    c.before = std::move(before);
    out.changes.push_back(std::move(c));
  }
}

void run_margin_pass(const FixInputs& in, FixOutputs& out) {
  if (!has_profile(in) || !in.fx.modify) return;
  auto tag = [&](const std::string& msg) {
    if (in.err) *in.err << "[页边距处理跳过] " << msg << "\n";
  };
  try {
    Json profile = in.profile;
    // The comments' margins, else the template's own section margins: the values the check uses.
    Json req = format_profile::page_requirement(profile);
    req.erase("source");
    if (req.empty()) return;
    static const std::pair<const char*, const char*> kKeys[] = {
        {"top_cm", "上"}, {"bottom_cm", "下"}, {"left_cm", "左"}, {"right_cm", "右"}};
    for (const auto& [key, label] : kKeys) {
      auto it = req.find(key);
      if (it == req.end() || it->is_null()) continue;
      const bool unread_profile =
          (it->is_string() && !it->get<std::string>().empty() && !docxutils::_cm_to_twips(*it)) ||
          !(it->is_number() || it->is_string()) || (it->is_number() && !docxutils::_cm_to_twips(*it));
      if (unread_profile) {
        tag(std::string(label) + "边距：格式画像中的值 " + it->dump() + " 不是有效的厘米数");
        req.erase(it);
      }
    }
    if (req.empty()) return;
    if (!profile["spec"].is_object()) profile["spec"] = Json::object();
    profile["spec"]["page"] = std::move(req);

    std::vector<std::string> skipped;
    const std::vector<SectionMargins> done = _fix_sect_margins(in.rd.body_sections(), profile, skipped);
    for (const std::string& m : skipped) tag(m);
    // Where the body has several sections, each record names its own; a landscape section's side
    // also names the paper edge it lies on, since the profile names that one.
    for (const SectionMargins& sm : done) {
      const std::string where = in.rd.body_sections().size() > 1 ? docxutils::section_words(sm.section) : "";
      for (const MarginChange& m : sm.result.sides)
        out.changes.push_back(make_change("margin", pugi::xml_node(),
                                          where + m.label + "边距" + (m.paper.empty() ? "" : "（纸张" + m.paper + "边）"),
                                          50, m.old_value, m.new_value, 1.0));
    }
  } catch (const Error& e) {
    tag(e.what());
  }
}

}  // namespace dorvane::headings_fix
