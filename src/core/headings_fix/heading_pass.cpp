#include "core/headings_fix/passes.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/outline.hpp"
#include "core/docxutils/toc.hpp"
#include "core/format_profile/heading_gaps.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/fmt_desc.hpp"
#include "core/headings_fix/needs_fix.hpp"
#include "core/docxutils/captions.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/record_text.hpp"
#include "core/docxutils/value_words.hpp"
#include "core/headings_fix/run_writer.hpp"
#include "core/headings_fix/style_defs.hpp"
#include "core/headings_fix/text_passes.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"
#include "core/docxutils/heading_styles.hpp"

namespace dorvane::headings_fix {

namespace {

// A style as the user knows it: by its name (the id 「a0」 means nothing to a reader).
std::string style_display(const FixInputs& in, const std::optional<std::string>& sid) {
  if (!sid) return "（无/自定义样式）";
  const docxutils::StyleRecord* rec = in.styles_map().get(*sid);
  return rec && rec->name && !rec->name->empty() ? *rec->name : *sid;
}

// The list numbering (numId, ilvl) a paragraph's style chain gives it, when the paragraph does not
// set one itself; numId 0 (numbering switched off) is none.
std::optional<std::pair<std::string, std::string>> style_numbering(const docxutils::DocFormat& f, pugi::xml_node p) {
  if (xml::child(xml::child(p, "w:pPr"), "w:numPr")) return std::nullopt;
  return docxutils::list_numbering(f, p);
}

// Some style of the paragraph's chain is replaced by the template's definition in the copy.
bool style_replaced(const FixInputs& in, pugi::xml_node p) {
  bool replaced = false;
  const std::optional<std::string> sid = docxutils::para_style_id(in.fmt(), p);
  docxutils::walk_style_chain(sid, [&](std::string_view id) -> std::optional<std::string_view> {
    replaced = in.need_defs.is_object() && in.need_defs.contains(id);
    auto it = in.fmt().style_nodes.find(std::string(id));
    if (replaced || it == in.fmt().style_nodes.end()) return std::nullopt;
    return xml::attr_view(xml::child(it->second, "w:basedOn"), "w:val");
  });
  return replaced;
}

}  // namespace

const docxutils::DocFormat* _judging_fmt(const FixInputs& in, pugi::xml_node p) {
  return style_replaced(in, p) ? nullptr : &in.fmt();
}

namespace {

// A heading numbered by its own style keeps that number (text the reader sees) when it moves to
// the school's style or its style is replaced by the school's: the numbering goes onto the
// paragraph itself. True when it did.
// `num` and `replaced` are read before the paragraph gets its new style.
bool keep_style_numbering(const FixInputs& in, pugi::xml_node p, const std::optional<std::string>& old_style,
                          const std::optional<std::pair<std::string, std::string>>& num, bool replaced) {
  if (!in.fx.modify || !num) return false;
  if (docxutils::_cur_style_id(p) == old_style && !replaced) return false;
  pugi::xml_node np = xml::insert_in_order(_ensure_ppr(p), "w:numPr", docxutils::_PPR_SEQ);
  xml::set_attr(np.append_child("w:ilvl"), "w:val", num->second);
  xml::set_attr(np.append_child("w:numId"), "w:val", num->first);
  return true;
}

void heading_step(const FixInputs& in, FixOutputs& out, size_t idx, const std::string& txt, int lvl, double conf) {
  const pugi::xml_node p = in.rd.nodes()[idx];
  auto style_of = [&](int level) -> std::string {
    auto it = in.style_for.find(level);
    return it == in.style_for.end() ? std::string() : it->second;
  };
  std::string target_raw = style_of(lvl);
  // The template names no style for this level: a paragraph whose own style makes it a heading of
  // that level keeps it (the level-3 style would lift it a level in the outline).
  if (target_raw.empty() && docxutils::outline_level(in.fmt(), p) == lvl) return;
  if (target_raw.empty()) target_raw = style_of(3);
  if (target_raw.empty()) return;
  std::string target = docxutils::_resolve_heading_style(target_raw, &in.styles_map(), Json(lvl)).value_or(target_raw);
  std::optional<std::string> cur = docxutils::_cur_style_id(p);
  const std::optional<std::pair<std::string, std::string>> num = style_numbering(in.fmt(), p);
  const bool replaced = num && style_replaced(in, p);

  std::string key = std::to_string(lvl);
  std::optional<Json> hspec = format_profile::level_requirement(in.profile, key, "h" + key);
  if (hspec->empty()) {
    // The general rules stand in only where there is no school's profile: a profile that says
    // nothing of a heading's font asks none (xjtu's headings are 宋体, not the general 黑体).
    const bool general_rules = !in.profile.is_object() || in.profile.empty();
    if (!in.template_exact && general_rules) {
      hspec = format_profile::_GENERIC_HEADING;
    } else if (in.need_defs.is_object() && in.need_defs.contains(target_raw) &&
               in.need_defs[target_raw].is_string()) {
      hspec = _style_xml_to_hspec(in.need_defs[target_raw].get<std::string>());
    } else {
      hspec.reset();
    }
  }
  // The school asks nothing of this level (no style of its own, no requirement): a paragraph that
  // its own style already makes a heading of the level keeps that style and its look.
  if (in.template_exact && !hspec && format_profile::text_at(format_profile::heading_style(in.profile, lvl), "styleId").empty() &&
      docxutils::outline_level(in.fmt(), p) == lvl) {
    ++out.already_ok;
    return;
  }
  // A side the template frees (a heading right beside it) keeps the spacing it has.
  if (hspec) hspec = format_profile::without_sides(*hspec, format_profile::exempt_heading_sides(in.profile, in.rd, idx));
  bool changed = false;
  const ParaLook before = read_look(in.fmt(), p);
  if (hspec && !hspec->empty()) {
    if (_heading_needs_fix(p, *hspec, target, in.fmt(), in.rd.sections())) {
      // The style first: what the runs show is judged under the style they will have. What the
      // style brings beyond the requirement goes back after the passes (keep_shown).
      _set_para_format(in.fx, in.rd, p, *hspec, target);
      _format_runs(in.fx, p, *hspec, _judging_fmt(in, p));
      changed = true;
    }
  } else if (cur != target) {
    // No requirement: the style is the only thing named, the paragraph keeps its look.
    _set_style(in.fx, p, target);
    _set_para_format(in.fx, in.rd, p, Json::object(), target);
    changed = true;
  }
  const bool numbered = keep_style_numbering(in, p, cur, num, replaced);
  if (!changed) {
    ++out.already_ok;
    return;
  }
  Change c = make_change("heading", p, txt, 60, style_display(in, cur), target, conf);
  c.before = before;
  if (numbered) c.note = "保留原有编号";
  c.level = lvl;
  if (auto d = in.disp.find(lvl); d != in.disp.end()) c.new_name = d->second.second;
  out.changes.push_back(std::move(c));
}

// An appendix's title typed 「附录A」 and the sections under it are titles of the outline beside the
// chapters, though the appendix lies past the body's end. Under a page titled 「附录」 the numbered
// lines are that page's own sub-titles.
bool in_appendix(const docxutils::Reading& rd, size_t idx) {
  // A section of its own is numbered under the appendix (A.1); an unnumbered sub-title is the back
  // page's (期刊论文 under 「附录A 博士期间工作成果」).
  if (rd.heading_level(idx) != 1 && docxutils::title_number(rd.words(idx)).form == docxutils::TitleForm::none)
    return false;
  bool numbered = false;
  for (size_t i = idx + 1; i-- > 0;) {
    const std::string_view w = rd.words(i);
    if (w.empty()) continue;
    const bool appendix = docxutils::title_number(w).form == docxutils::TitleForm::appendix;
    if (!numbered && rd.heading_level(i) == 1) {
      if (!appendix) return false;
      numbered = true;
      continue;
    }
    if (numbered && appendix) continue;  // a sibling: the page above decides for both
    if (numbered && rd.heading_level(i)) return true;
    if (docxutils::is_structural_title(w) || docxutils::classify_structural_title(w))
      return numbered && !text::starts_with(w, "附录");
  }
  return numbered;
}

bool blank_cp(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000' || c == U'\u00a0'; }

// What leading_blank looks at in one run, in order: whether it saw a blank and whether the
// paragraph's start ends in this run (a child other than the ones passed over, or a w:t with
// more than blanks).
struct BlankStep {
  bool found = false;
  bool done = false;
};

BlankStep blank_step(pugi::xml_node r, bool remove) {
  BlankStep st;
  std::vector<pugi::xml_node> kids;
  for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) kids.push_back(c);
  for (pugi::xml_node c : kids) {
    const std::string_view nm = c.name();
    if (nm == "w:rPr" || nm == "w:lastRenderedPageBreak" || nm == "w:bookmarkStart" || nm == "w:bookmarkEnd") continue;
    if (nm == "w:tab") {
      st.found = true;
      if (remove) r.remove_child(c);
      continue;
    }
    if (nm != "w:t") {
      st.done = true;
      return st;
    }
    const std::string t = xml::node_text(c);
    const std::u32string u = text::to_u32(t);
    size_t k = 0;
    while (k < u.size() && blank_cp(u[k])) ++k;
    if (k > 0) st.found = true;
    if (remove && k > 0) {
      std::string rest;
      for (size_t j = k; j < u.size(); ++j) text::append_cp(rest, u[j]);
      c.text().set(rest.c_str());
    }
    if (k < u.size()) {
      st.done = true;
      return st;
    }
  }
  return st;
}

// The tabs and blanks a paragraph starts with (w:tab elements and leading white space of its text),
// removed when `remove` is set. True when there were any.
bool leading_blank(pugi::xml_node p, bool remove) {
  bool found = false;
  if (!remove) {
    // Only reads: the runs in document order up to the one where the start ends, in one walk.
    xml::scan_elements(p, [&](pugi::xml_node r) {
      if (std::strcmp(r.name(), "w:r") != 0) return xml::Visit::descend;
      const BlankStep st = blank_step(r, false);
      found = found || st.found;
      return st.done ? xml::Visit::stop : xml::Visit::descend;
    });
    return found;
  }
  for (pugi::xml_node r : xml::descendants(p, "w:r")) {
    const BlankStep st = blank_step(r, true);
    found = found || st.found;
    if (st.done) return found;
  }
  return found;
}

}  // namespace

void run_restyled_records(const FixInputs& in, FixOutputs& out) {
  if (!in.fx.modify || !in.need_defs.is_object() || in.need_defs.empty()) return;
  NodeSet recorded;
  for (const Change& c : out.changes)
    if (c._para) recorded.insert(c._para);
  for (pugi::xml_node p : in.rd.nodes()) {
    if (recorded.count(p) || !style_replaced(in, p)) continue;
    // Empty ones too: their line height changes with the style (the comment step puts no comment
    // on them).
    const std::string txt = text::strip(docxutils::para_text(p));
    const std::optional<std::string> sid = docxutils::para_style_id(in.fmt(), p);
    Change c = make_change("restyled", p, txt, 50, style_display(in, sid), "学校模板的同名样式", 1.0);
    c.before = read_look(in.fmt(), p);
    out.changes.push_back(std::move(c));
  }
}

void run_heading_body_pass(const FixInputs& in, FixOutputs& out) {
  const std::optional<double> body_sz = _body_size_number(in._body_sz);
  // The body requirement is the same for every paragraph: read once.
  const RunReq body_run = _run_req(in.body_spec);
  const ParaReq want = _para_req(in.body_spec);
  std::optional<std::string> body_summary;  // made at its first use: a profile value may not print
  // A leading tab or blanks used as indent would indent the text twice once the first-line
  // indent is set: the indent replaces them.
  const bool indents = want.ind.kind == IndentReq::Kind::first_line && want.ind.value > 0;
  for (size_t idx = 0; idx < in.rd.nodes().size(); ++idx) {
    pugi::xml_node p = in.rd.nodes()[idx];
    if (in.rd.tbl_ps().count(p)) continue;
    std::string txt = text::strip(docxutils::para_text(p));
    if ((docxutils::is_toc_residue(txt) && !in.rd.heading(idx)) || docxutils::is_toc_style_id(docxutils::_cur_style_ref(p), &in.styles_map(), &in.rd.view().heading_sids) ||
        docxutils::_para_has_toc_field(p)) {
      ++out.skipped_residue;
      continue;
    }
    docxutils::HeadingGuess g = docxutils::detect_heading(txt);
    // Read through the profile's heading map, as the check reads it.
    if (in.rd.heading_level(idx) && !g.level) g.confidence = 1.0;  // known from the style, not guessed from the text
    // An empty paragraph in a heading style is a blank line, no heading: nothing to format.
    if (const std::optional<int> level = in.rd.heading(idx);
        level && *level >= 1 && *level <= 4 && !txt.empty() &&
        (in.rd.in_chapters(idx) || in_appendix(in.rd, idx))) {
      heading_step(in, out, idx, txt, *level, g.confidence);
      continue;
    }

    const bool in_body = in.rd.in_body(idx);
    // The check tells the same paragraphs: one rule for both.
    const bool misstyled = in.rd.reads_as_body(idx);
    std::optional<std::string> old_style = docxutils::_cur_style_id(p);
    bool demoted = misstyled && in_body;
    // The thesis's own default paragraph style: its id is not always "Normal" (「a」 in many).
    const std::string body_style = in.fmt().default_para_style.value_or("Normal");
    std::optional<ParaLook> before_demotion;
    if (demoted) before_demotion = read_look(in.fmt(), p);
    if (demoted) {
      _set_style(in.fx, p, body_style);
      // A level of the paragraph's own would keep it a title under the body's style.
      if (pugi::xml_node ol = xml::child(xml::child(p, "w:pPr"), "w:outlineLvl"); ol && in.fx.modify)
        ol.parent().remove_child(ol);
      out.demoted.insert(p);
    }
    // A heading the document declared is made body text only on a guess: the record says so.
    auto demotion_words = [&] {
      return std::string(docxutils::DEMOTED_HEADING) + "：此段读作句子，「" + style_display(in, old_style) +
             "」已改为正文样式，请确认";
    };
    // A demotion is a change of its own: it is explained even where the body format is not applied.
    auto demotion_record = [&] {
      Change c =
          make_change("body", p, txt, 50, style_display(in, old_style), "正文（" + style_display(in, body_style) + "）", 1.0);
      c.note = demotion_words();
      c.before = before_demotion;
      out.changes.push_back(std::move(c));
    };
    std::optional<std::string> now_style = demoted ? std::optional<std::string>(body_style) : old_style;
    // An empty paragraph has no text to format; its indent and fonts show nothing.
    // A figure's caption place holding a long sentence (「图4展示了……」) holds body text: the caption
    // pass leaves it, and the check takes it for body, as docxutils::caption_kind says.
    const bool caption_place = in.rd.cap_targets().count(p) && docxutils::caption_kind(p, txt, in.rd.cap_targets(), false);
    if (!in_body || txt.empty() || docxutils::is_structural_title(txt) || caption_place ||
        keywords_line(in, txt, true) || docxutils::is_non_prose_line(in.fmt(), p, txt) ||
        docxutils::is_toc_style_id(now_style, &in.styles_map(), nullptr) || docxutils::_picture_kept_from_body(p, in.body_spec) ||
        (!demoted && docxutils::is_list_item(in.fmt(), p))) {
      if (demoted) demotion_record();
      continue;
    }
    if (in.suspected_small.count(p)) {
      if (demoted) demotion_record();
      std::optional<long long> psz = _para_font_size_half_pt(p);
      // Sizes by the names the requirement uses (「五号」, 「小四」), not in truncated points.
      auto size_of = [](std::optional<double> hp) -> std::string {
        return hp && *hp > 0 ? docxutils::size_words(std::llround(*hp)) : std::string("0 磅");
      };
      const std::string small = size_of(psz ? std::optional<double>(static_cast<double>(*psz)) : std::nullopt);
      Change c = make_change("suspected_caption", p, txt, 50,
                             psz && *psz > 0 ? "原格式保留（字号 " + small + "）" : std::string("原格式保留"),
                             "未修改（疑似题注/来源说明）", 0.6);
      c.new_name = "疑似题注/来源说明，已保留原格式";
      c.note = "此段字号（" + small + "）小于正文（" + size_of(body_sz) +
               "），且紧邻表格或图片，可能是题注或数据来源说明。已保留原格式，请确认是否需要按题注/来源说明格式调整。";
      out.changes.push_back(std::move(c));
      continue;
    }
    // Captions and notes the caption pass does not format, and text-box lines, are no body text
    // either: the check takes them as the captions they are.
    if (docxutils::is_caption_line(txt) || in.rd.in_text_box(p) || docxutils::caption_kind(p, txt, in.rd.cap_targets())) {
      if (demoted) demotion_record();
      continue;
    }
    const bool blank_lead = indents && leading_blank(p, false);
    if (misstyled || blank_lead || _para_needs_fix(p, body_run, want, in.fmt(), in.rd.sections())) {
      // Read before the writers; the demotion above set only the style, which it does not show.
      // The description and the run writer take the same list of runs, read once.
      const std::vector<pugi::xml_node> runs = _para_runs(p);
      std::string old_fmt = _current_fmt_of(p, runs);
      // The look before the demotion: its style change shows as much as the formatting.
      ParaLook before = before_demotion ? *before_demotion : read_look(in.fmt(), p);
      _format_runs(in.fx, body_run, runs, _judging_fmt(in, p), p);
      _set_para_format(in.fx, in.rd, p, want);
      if (blank_lead && in.fx.modify) leading_blank(p, true);
      if (!body_summary) body_summary = _fmt_summary(in.body_spec);
      Change c = make_change("body", p, txt, 50, old_fmt, *body_summary, 1.0);
      c.before = std::move(before);
      if (blank_lead) c.note = "删除段首的制表符/空格（由首行缩进代替）";
      if (demoted) c.note = demotion_words() + (c.note ? "；" + *c.note : "");
      out.changes.push_back(std::move(c));
    }
  }
}

}  // namespace dorvane::headings_fix
