#include "core/headings_fix/fix.hpp"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "base/error.hpp"
#include "base/files.hpp"
#include "core/docxutils/parts.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"
#include "core/headings_fix/comments_fix.hpp"
#include "core/headings_fix/passes.hpp"
#include "core/headings_fix/style_defs.hpp"
#include "core/headings_fix/text_passes.hpp"

namespace dorvane::headings_fix {

const std::map<int, std::string> STYLE_FOR = {{1, "Heading1"}, {2, "Heading2"}, {3, "Heading3"}};
const std::map<int, StyleDisp> DISP_GENERIC = {
    {1, {"Heading1", "标题1"}}, {2, {"Heading2", "标题2"}}, {3, {"Heading3", "标题3"}}};
const Json _GENERIC_BODY = {{"zh_font", "宋体"},    {"sz", 24},          {"size", "小四"},
                            {"indent_chars", 2},   {"indent_type", "first"}, {"line_rule", "auto"},
                            {"line_val", 360}};

namespace {

void report_skip(std::ostream& err, const char* tag, const std::exception& e) {
  err << tag << typeid(e).name() << ": " << e.what() << "\n" << "  (in fix)\n";
}

// A definition _inject_style_defs will take: one w:style whose w:styleId is its key.
bool usable_def(const std::string& sid, const Json& x) {
  if (!x.is_string()) return false;
  try {
    xml::Document d = xml::parse(x.get<std::string>(), "style");
    pugi::xml_node r = d.root();
    return std::string_view(r.name()) == "w:style" && xml::attr(r, "w:styleId") == sid;
  } catch (const std::exception&) {
    return false;
  }
}

Json build_need_defs(const Json& profile) {
  Json need = Json::object();
  const Json& hs = format_profile::map_at(profile, "headingStyles");
  for (auto it = hs.begin(); it != hs.end(); ++it) {
    const Json& v = it.value();
    if (!v.is_object()) continue;
    const std::string sid = format_profile::text_at(v, "styleId");
    std::string x = format_profile::text_at(v, "xml");
    if (sid.empty() || x.empty()) continue;
    if (v.contains("outline_level") && v["outline_level"].is_number_integer())
      x = inject_outline(x, v["outline_level"].get<int>());
    std::string key;
    if (v.contains("level") && v["level"].is_number_integer()) key = std::to_string(v["level"].get<long long>());
    else if (v.contains("level") && v["level"].is_string()) key = v["level"].get<std::string>();
    const Json& req = format_profile::level_requirement(profile, key);
    const bool zero_chars = req.contains("indent_chars") && req["indent_chars"].is_number() &&
                            req["indent_chars"].get<double>() == 0.0;
    if (format_profile::text_at(req, "indent_type") == "none" || zero_chars) x = _remove_indent_from_style_xml(x);
    need[sid] = x;
  }
  return need;
}

// The styles part of the source: style ids defined, and the default paragraph style.
struct SourceStyles {
  std::set<std::string> ids;
  std::string default_para;
};

SourceStyles source_styles(const zip::Reader& z) {
  SourceStyles s;
  std::optional<xml::Document> d = docxutils::read_part(z, "word/styles.xml");
  if (!d) return s;
  for (pugi::xml_node st : xml::children(d->root(), "w:style"))
    if (auto id = xml::attr(st, "w:styleId")) s.ids.insert(*id);
  s.default_para = docxutils::default_paragraph_style(d->root()).value_or("");
  return s;
}

// A template heading definition as the thesis gets it: under the thesis's id for that style, and
// based on (and followed by) styles that mean in the thesis what they meant in the template. A
// reference to another template heading follows that heading's new id; one to a style the thesis
// lacks or now holds a template heading (the template's body style, say, whose id the thesis
// gives a heading) goes to the thesis's default paragraph style.
std::string def_for_copy(const std::string& def, const std::string& id,
                         const std::map<std::string, std::string>& copy_id, const std::set<std::string>& copy_ids,
                         const docxutils::StylesMap& styles, const std::string& default_para) {
  xml::Document d = xml::parse(def, "样式定义");
  pugi::xml_node st = d.root();
  xml::set_attr(st, "w:styleId", id);
  for (const char* ref : {"w:basedOn", "w:next"}) {
    pugi::xml_node r = xml::child(st, ref);
    const std::optional<std::string> v = xml::attr(r, "w:val");
    if (!v) continue;
    std::string to = *v;
    if (auto m = copy_id.find(*v); m != copy_id.end()) to = m->second;
    else if (copy_ids.count(*v) || !styles.contains(*v)) to = default_para;
    if (std::string_view(ref) == "w:basedOn" && to == id) to = default_para == id ? std::string() : default_para;
    if (to.empty()) st.remove_child(r);
    else xml::set_attr(r, "w:val", to);
  }
  return xml::serialize_node(st);
}

std::string minimal_heading_def(const std::string& sid, int level, const std::string& based_on) {
  std::string x = "<w:style xmlns:w=\"" + std::string(xml::ns::W) + "\" w:type=\"paragraph\" w:styleId=\"" +
                  text::xml_safe(sid) + "\"><w:name w:val=\"heading " + std::to_string(level) + "\"/>";
  if (!based_on.empty()) x += "<w:basedOn w:val=\"" + text::xml_safe(based_on) + "\"/>";
  x += "<w:next w:val=\"" + text::xml_safe(based_on.empty() ? "Normal" : based_on) +
       "\"/><w:qFormat/><w:pPr><w:keepNext/><w:outlineLvl w:val=\"" + std::to_string(level - 1) +
       "\"/></w:pPr></w:style>";
  return x;
}

}  // namespace

FixResult fix(const std::filesystem::path& src, const std::filesystem::path& dst, Json& profile,
              bool add_comments, const FixContext& fx, std::ostream& err) {
  return fix(src, dst, profile, add_comments,
             fx.author.empty() ? std::optional<std::string>() : std::optional<std::string>(fx.author), fx, err);
}

FixResult fix(const std::filesystem::path& src, const std::filesystem::path& dst, Json& profile,
              bool add_comments, const std::optional<std::string>& author, const FixContext& fx,
              std::ostream& err) {
  files::check_output_paths({src}, {dst});
  const bool has_profile = profile.is_object() && !profile.empty();
  if (has_profile) docxutils::normalize_heading_styles(profile);

  docxutils::Package pkg = docxutils::load(src);
  PassContext ctx;
  ctx.fx = fx;
  ctx.fx.comments = add_comments;
  if (author) ctx.fx.author = *author;
  ctx.add_comments = add_comments;
  ctx.z = &pkg.z;
  ctx.root = pkg.root();
  ctx.err = &err;
  ctx.profile = has_profile ? profile : Json();
  ctx.styles_map = docxutils::load_styles(src);
  ctx.fmt = docxutils::load_doc_format(pkg.z);

  const Json& hs = format_profile::map_at(profile, "headingStyles");
  ctx.heading_sids = format_profile::heading_style_ids(profile);

  if (!hs.empty()) {
    ctx.style_for = _style_map_from_profile(profile);
    ctx.template_exact = true;
    for (auto it = hs.begin(); it != hs.end(); ++it) {
      auto lv = text::to_int(it.key());
      if (!lv) throw Error("格式画像的 headingStyles 中的级别「" + it.key() + "」不是整数");
      const std::string sid = format_profile::text_at(it.value(), "styleId");
      const std::string name = format_profile::text_at(it.value(), "name");
      ctx.disp[static_cast<int>(*lv)] = {sid, name.empty() ? sid : name};
    }
    const std::string source = format_profile::text_at(profile, "source");
    if (profile.contains("source")) {
      const size_t cut = source.find_last_of("\\/");
      ctx.tmpl_name = cut == std::string::npos ? source : source.substr(cut + 1);
    } else {
      ctx.tmpl_name = "学校模板";
    }
    for (int level = 1; level <= 3; ++level) {
      if (ctx.style_for.count(level)) continue;
      ctx.style_for[level] = STYLE_FOR.at(level);
      if (!ctx.disp.count(level)) ctx.disp[level] = {STYLE_FOR.at(level), DISP_GENERIC.at(level).second};
    }
    ctx.need_defs = build_need_defs(profile);
    // Each template style goes in under the id the thesis knows it by, never over another style.
    std::map<std::string, std::string> copy_id;
    for (auto& [level, sid] : ctx.style_for) {
      const std::string name = format_profile::text_at(format_profile::heading_style(profile, level), "name");
      const std::string id = docxutils::_resolve_heading_style(sid, &ctx.styles_map, Json(level), name).value_or(sid);
      copy_id.emplace(sid, id);
      sid = id;
    }
    std::set<std::string> copy_ids;
    for (const auto& [from, to] : copy_id)
      if (ctx.need_defs.contains(from)) copy_ids.insert(to);
    const std::string default_para = source_styles(pkg.z).default_para;
    Json defs = Json::object();
    for (auto it = ctx.need_defs.begin(); it != ctx.need_defs.end(); ++it) {
      auto m = copy_id.find(it.key());
      const std::string id = m == copy_id.end() ? it.key() : m->second;
      if (defs.contains(id)) continue;
      defs[id] = usable_def(it.key(), it.value())
                     ? Json(def_for_copy(it.value().get<std::string>(), id, copy_id, copy_ids, ctx.styles_map,
                                         default_para))
                     : it.value();
    }
    ctx.need_defs = std::move(defs);
  } else {
    ctx.style_for = STYLE_FOR;
    ctx.disp = DISP_GENERIC;
    ctx.template_exact = false;
    ctx.tmpl_name = "通用 Heading 样式";
  }

  ctx.paras_list = xml::descendants(ctx.root, "w:p");
  ctx.styled_chapters = docxutils::has_styled_chapters(ctx.fmt, ctx.paras_list);
  ctx.tbl_ps = docxutils::table_paragraphs(ctx.root);

  const docxutils::Regions reg = docxutils::find_regions(ctx.paras_list, ctx.tbl_ps, ctx.styles_map, ctx.heading_sids, &ctx.fmt);
  ctx.first_chap = reg.first_chap;
  ctx.ref_start = reg.ref_start;

  ctx.body_spec = format_profile::level_requirement(ctx.profile, "body", "body");
  if (ctx.body_spec.empty()) ctx.body_spec = _GENERIC_BODY;
  ctx._body_sz = ctx.body_spec.contains("sz") ? ctx.body_spec["sz"] : Json();

  docxutils::ChapterCluster cl = docxutils::chapter_cluster(ctx.paras_list);
  ctx._chap_idx = std::move(cl.chap_idx);
  ctx.demote_chapter = std::move(cl.demote);
  ctx.cap_targets = docxutils::_caption_targets(ctx.root);
  ctx._cover_paras = docxutils::cover_paras(ctx.paras_list, ctx.first_chap);

  // Passes, in their fixed order.
  if (fx.modify) {
    try {
      std::vector<Change> img = run_image_pass(ctx);
      ctx.changes.insert(ctx.changes.end(), img.begin(), img.end());
    } catch (const std::exception& e) {
      report_skip(err, "[图片归一化跳过] ", e);
    }
  }
  ctx.suspected_small = run_small_text_scan(ctx);
  run_heading_body_pass(ctx);
  ctx.replacements = docxutils::PartMap();
  if (has_profile) {
    run_caption_pass(ctx);
    try {
      run_footnote_pass(ctx);
    } catch (const std::exception&) {
    }
    if (!format_profile::map_at(ctx.profile, "levels").empty()) run_structural_pass(ctx);
    if (ctx.ref_start) {
      run_reference_pass(ctx);
      run_leftover_indent_pass(ctx);
    }
    if (fx.modify) {
      const size_t before = ctx.changes.size();
      try {
        std::vector<Change> m = run_margin_pass(ctx);
        ctx.changes.insert(ctx.changes.end(), m.begin(), m.end());
      } catch (const std::exception& e) {
        (void)before;
        report_skip(err, "[页边距处理跳过] ", e);
      }
    }
  }
  if (fx.modify) {
    std::vector<Change> pc = run_punctuation_pass(ctx);
    ctx.changes.insert(ctx.changes.end(), pc.begin(), pc.end());
    std::vector<Change> nc = run_numbering_pass(ctx);
    ctx.changes.insert(ctx.changes.end(), nc.begin(), nc.end());
  }

  FixResult res;
  for (const Change& c : ctx.changes) (c.conf >= 0.8 ? res.applied : res.low_conf).push_back(c);

  long long comment_count = 0;
  if (add_comments) {
    _strip_our_comments(pkg.z, ctx.root, ctx.replacements, author);
    comment_count = _apply_comments(pkg.z, ctx.root, ctx.changes, ctx.replacements, author);
  }
  ctx.replacements.set("word/document.xml", docxutils::to_doc_xml(ctx.root));

  // Style definitions: the template's usable ones, plus a minimal one for every heading style the
  // paragraphs now name that nobody defines (else Word shows them as body text).
  Json written = Json::object();
  if (fx.modify) {
    Json to_inject = Json::object();
    for (auto it = ctx.need_defs.begin(); it != ctx.need_defs.end(); ++it)
      if (usable_def(it.key(), it.value())) to_inject[it.key()] = it.value();
    const Json from_template = to_inject;
    const SourceStyles ss = source_styles(pkg.z);
    std::set<std::string> used_ids;
    for (pugi::xml_node p : ctx.paras_list)
      if (auto sid = docxutils::_cur_style_id(p)) used_ids.insert(*sid);
    for (const auto& [level, sid] : ctx.style_for) {
      if (sid.empty() || !used_ids.count(sid) || ss.ids.count(sid) || to_inject.contains(sid)) continue;
      if (level < 1 || level > 9) continue;
      to_inject[sid] = minimal_heading_def(sid, level, ss.default_para);
    }
    if (!to_inject.empty()) {
      try {
        ctx.replacements.set("word/styles.xml", _inject_style_defs(src, to_inject, err));
        written = from_template;
      } catch (const std::exception& e) {
        report_skip(err, "[样式定义注入跳过] ", e);
      }
    }
  }

  res.skipped_residue = ctx.skipped_residue;
  res.style_info.template_exact = ctx.template_exact;
  res.style_info.tmpl_name = ctx.tmpl_name;
  res.style_info.already_ok = ctx.already_ok;
  res.style_info.comment_count = comment_count;
  for (auto it = written.begin(); it != written.end(); ++it) {
    res.style_info.used_styles.push_back(it.key());
    if (it.value().is_string() && text::contains(it.value().get<std::string>(), "outlineLvl"))
      res.style_info.has_outline = true;
  }
  std::sort(res.style_info.used_styles.begin(), res.style_info.used_styles.end());

  docxutils::write_docx_files(src, dst, ctx.replacements);
  pkg.close();

  if (add_comments && comment_count > 0) {
    bool present = false;
    try {
      zip::Reader out(dst);
      present = out.has(docxutils::comments_part_name(out));
    } catch (const std::exception&) {
      present = false;
    }
    if (!present) {
      std::error_code ec;
      std::filesystem::remove(dst, ec);
      throw Error("批注(" + std::to_string(comment_count) + "条)未写入输出文件：" + dst.string());
    }
  }
  return res;
}

}  // namespace dorvane::headings_fix
