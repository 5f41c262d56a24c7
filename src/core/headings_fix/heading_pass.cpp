#include "core/headings_fix/heading_pass.hpp"

#include <cmath>
#include <cstdio>

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/fmt_desc.hpp"
#include "core/headings_fix/needs_fix.hpp"
#include "core/docxutils/captions.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"
#include "core/headings_fix/style_defs.hpp"
#include "core/headings_fix/text_passes.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"
#include "core/docxutils/heading_styles.hpp"

namespace dorvane::headings_fix {

namespace {

std::string fmt_int(const char* pattern, long long a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, a);
  return buf;
}

long long whole_points(std::optional<double> half_points) {
  if (!half_points || *half_points == 0) return 0;
  return static_cast<long long>(std::floor(*half_points / 2));
}

Change record(std::string kind, pugi::xml_node p, const std::string& txt, size_t cut) {
  Change c;
  c.kind = std::move(kind);
  c.text = text::slice(txt, 0, static_cast<long>(cut));
  c._para = p;
  return c;
}

void heading_step(PassContext& ctx, pugi::xml_node p, const std::string& txt, int lvl, double conf) {
  auto style_of = [&](int level) -> std::string {
    auto it = ctx.style_for.find(level);
    return it == ctx.style_for.end() ? std::string() : it->second;
  };
  std::string target_raw = style_of(lvl);
  // The template names no style for this level: a paragraph whose own style makes it a heading of
  // that level keeps it (the level-3 style would lift it a level in the outline).
  if (target_raw.empty() && docxutils::outline_level(ctx.fmt, p) == lvl) return;
  if (target_raw.empty()) target_raw = style_of(3);
  if (target_raw.empty()) return;
  std::string target = docxutils::_resolve_heading_style(target_raw, &ctx.styles_map, Json(lvl)).value_or(target_raw);
  std::optional<std::string> cur = docxutils::_cur_style_id(p);

  std::string key = std::to_string(lvl);
  std::optional<Json> hspec = format_profile::level_requirement(ctx.profile, key, "h" + key);
  if (hspec->empty()) {
    if (!ctx.template_exact) {
      hspec = format_profile::_GENERIC_HEADING;
    } else if (ctx.need_defs.is_object() && ctx.need_defs.contains(target_raw) &&
               ctx.need_defs[target_raw].is_string()) {
      hspec = _style_xml_to_hspec(ctx.need_defs[target_raw].get<std::string>());
    } else {
      hspec.reset();
    }
  }
  bool changed = false;
  if (hspec && !hspec->empty()) {
    if (_heading_needs_fix(p, *hspec, target, &ctx.fmt)) {
      _format_runs(ctx.fx, p, *hspec);
      _set_para_format(ctx.fx, p, *hspec, target);
      changed = true;
    }
  } else if (cur != target) {
    _set_style(ctx.fx, p, target);
    _set_para_format(ctx.fx, p, Json::object(), target);
    changed = true;
  }
  if (!changed) {
    ++ctx.already_ok;
    return;
  }
  Change c = record("heading", p, txt, 60);
  c.level = lvl;
  c.old = cur.value_or("（无/自定义样式）");
  c.new_ = target;
  auto d = ctx.disp.find(lvl);
  c.new_name = d == ctx.disp.end() ? target : d->second.second;
  c.conf = conf;
  ctx.changes.push_back(std::move(c));
}

bool blank_cp(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000' || c == U'\u00a0'; }

// The tabs and blanks a paragraph starts with (w:tab elements and leading white space of its text),
// removed when `remove` is set. True when there were any.
bool leading_blank(pugi::xml_node p, bool remove) {
  bool found = false;
  for (pugi::xml_node r : xml::descendants(p, "w:r")) {
    std::vector<pugi::xml_node> kids;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) kids.push_back(c);
    for (pugi::xml_node c : kids) {
      const std::string_view nm = c.name();
      if (nm == "w:rPr" || nm == "w:lastRenderedPageBreak" || nm == "w:bookmarkStart" || nm == "w:bookmarkEnd") continue;
      if (nm == "w:tab") {
        found = true;
        if (remove) r.remove_child(c);
        continue;
      }
      if (nm != "w:t") return found;
      const std::string t = xml::node_text(c);
      const std::u32string u = text::to_u32(t);
      size_t k = 0;
      while (k < u.size() && blank_cp(u[k])) ++k;
      if (k > 0) found = true;
      if (remove && k > 0) {
        std::string rest;
        for (size_t j = k; j < u.size(); ++j) text::append_cp(rest, u[j]);
        c.text().set(rest.c_str());
      }
      if (k < u.size()) return found;
    }
  }
  return found;
}

}  // namespace

void _heading_body_pass(PassContext& ctx) {
  const std::optional<size_t> fc = ctx.first_chap, rs = ctx.ref_start;
  const std::optional<double> body_sz = _body_size_number(ctx._body_sz);
  for (size_t idx = 0; idx < ctx.paras_list.size(); ++idx) {
    pugi::xml_node p = ctx.paras_list[idx];
    if (ctx.tbl_ps.count(p)) continue;
    std::string txt = text::strip(docxutils::para_text(p));
    if (docxutils::is_toc_residue(txt) || docxutils::is_toc_style_id(docxutils::_cur_style_ref(p), &ctx.styles_map, &ctx.heading_sids) ||
        docxutils::_para_has_toc_field(p)) {
      ++ctx.skipped_residue;
      continue;
    }
    docxutils::HeadingGuess g = docxutils::detect_heading(txt);
    const std::optional<int> level = docxutils::heading_level(ctx.fmt, p, txt, ctx.styled_chapters);
    if (level && !g.level) g.confidence = 1.0;  // known from the style, not guessed from the text
    bool in_heading_region = fc && idx >= *fc && (!rs || idx < *rs);
    if (level && *level >= 1 && *level <= 4 && !ctx.demote_chapter.count(idx) && in_heading_region &&
        !docxutils::_looks_like_body_despite_heading_style(txt)) {
      heading_step(ctx, p, txt, *level, g.confidence);
      continue;
    }

    bool in_body = docxutils::in_body_region(idx, fc, rs);
    bool misstyled = _is_heading_para(p, &ctx.styles_map, &ctx.heading_sids) &&
                     docxutils::_looks_like_body_despite_heading_style(txt);
    std::string old_fmt = _current_fmt(p, ctx.body_spec);
    std::optional<std::string> old_style = docxutils::_cur_style_id(p);
    bool demoted = misstyled && in_body;
    if (demoted) _set_style(ctx.fx, p, "Normal");
    // A demotion is a change of its own: it is explained even where the body format is not applied.
    auto demotion_record = [&] {
      Change c = record("body", p, txt, 50);
      c.old = old_style.value_or("（无/自定义样式）");
      c.new_ = "Normal";
      c.new_name = "Normal";
      c.conf = 1.0;
      ctx.changes.push_back(std::move(c));
    };
    std::optional<std::string> now_style = demoted ? std::optional<std::string>("Normal") : old_style;
    if (!in_body || docxutils::is_structural_title(txt) || ctx.cap_targets.count(p) ||
        docxutils::is_keywords_line(txt) || docxutils::is_non_prose_line(ctx.fmt, p, txt) ||
        docxutils::is_toc_style_id(now_style, &ctx.styles_map, nullptr) || docxutils::_picture_kept_from_body(p, ctx.body_spec)) {
      if (demoted) demotion_record();
      continue;
    }
    if (ctx.suspected_small.count(p)) {
      if (demoted) demotion_record();
      std::optional<long long> psz = _para_font_size_half_pt(p);
      long long body_pt = whole_points(body_sz);
      long long small_pt = whole_points(psz ? std::optional<double>(static_cast<double>(*psz)) : std::nullopt);
      Change c = record("suspected_caption", p, txt, 50);
      c.old = small_pt ? fmt_int("原格式保留（字号%lldpt）", small_pt) : std::string("原格式保留");
      c.new_ = "未修改（疑似题注/来源说明）";
      c.new_name = "疑似题注/来源说明，已保留原格式";
      c.conf = 0.6;
      char buf[512];
      std::snprintf(buf, sizeof buf,
                    "此段字号（%lldpt）小于正文（%lldpt），且紧邻表格或图片，可能是题注或数据来源说明。"
                    "已保留原格式，请确认是否需要按题注/来源说明格式调整。",
                    small_pt, body_pt);
      c.note = std::string(buf);
      ctx.changes.push_back(std::move(c));
      continue;
    }
    // A leading tab or blanks used as indent would indent the text twice once the first-line
    // indent is set: the indent replaces them.
    const ParaReq want = _para_req(ctx.body_spec);
    const bool indents = want.ind.kind == IndentReq::Kind::first_line && want.ind.value > 0;
    const bool blank_lead = indents && leading_blank(p, false);
    if (misstyled || blank_lead || _para_needs_fix(p, ctx.body_spec)) {
      _format_runs(ctx.fx, p, ctx.body_spec);
      _set_para_format(ctx.fx, p, ctx.body_spec);
      if (blank_lead && ctx.fx.modify) leading_blank(p, true);
      Change c = record("body", p, txt, 50);
      c.old = old_fmt;
      c.new_ = _fmt_summary(ctx.body_spec);
      if (blank_lead) c.new_ += "；删除段首的制表符/空格（由首行缩进代替）";
      c.new_name = c.new_;
      c.conf = 1.0;
      ctx.changes.push_back(std::move(c));
    }
  }
}

}  // namespace dorvane::headings_fix
