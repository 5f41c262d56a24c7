#include "core/headings_fix/fix.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/parts.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/sections.hpp"
#include "core/docxutils/toc.hpp"
#include "core/headings_fix/comments_fix.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/passes.hpp"
#include "core/headings_fix/record_text.hpp"
#include "core/headings_fix/style_defs.hpp"
#include "core/headings_fix/text_passes.hpp"

namespace dorvane::headings_fix {

const std::map<int, std::string> STYLE_FOR = {{1, "Heading1"}, {2, "Heading2"}, {3, "Heading3"}};
const std::map<int, StyleDisp> DISP_GENERIC = {
    {1, {"Heading1", "标题1"}}, {2, {"Heading2", "标题2"}}, {3, {"Heading3", "标题3"}}};
// The general rules name the Latin font too: without a school's requirement, Latin text and
// digits are set in the usual Times New Roman.
const Json _GENERIC_BODY = {{"zh_font", "宋体"},    {"en_font", docxutils::DEFAULT_EN_FONT}, {"sz", 24}, {"size", "小四"},
                            {"indent_chars", 2},   {"indent_type", "first"}, {"line_rule", "auto"},
                            {"line_val", 360}};

namespace {

void report_skip(std::ostream& err, const char* tag, const std::exception& e) {
  err << tag << e.what() << "\n";
}

// The template a profile was read from, by its file name; 「学校模板」 when the profile names none.
std::string source_name(const Json& profile) {
  if (!profile.contains("source")) return "学校模板";
  const std::string source = format_profile::text_at(profile, "source");
  const size_t cut = source.find_last_of("\\/");
  return cut == std::string::npos ? source : source.substr(cut + 1);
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

// On a line grid, a paragraph whose line spacing or size the fix changed leaves the grid (as the
// schools' templates ask: 「取消文档网格对齐」): snapped, a larger line takes two grid lines and the
// page count follows the grid, not the requirement. Every change is recorded with the look before
// it, so the paragraphs to compare are those with records, and the first record's look is the
// paragraph as it was read.
void leave_grid_where_changed(const FixInputs& in, const FixOutputs& out) {
  if (!in.fx.modify || !in.fx.line_grid) return;
  std::vector<std::pair<pugi::xml_node, const ParaLook*>> first;
  std::unordered_set<pugi::xml_node, NodeHash> seen;
  for (const Change& c : out.changes)
    if (c.before && c._para && seen.insert(c._para).second) first.emplace_back(c._para, &*c.before);
  auto sorted = [](std::vector<long long> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (const auto& [p, before] : first) {
    const auto [line, rule] = docxutils::effective_line(in.fmt(), p);
    std::vector<long long> sizes;
    for (pugi::xml_node r : xml::descendants(p, "w:r"))
      if (!xml::node_text(xml::child(r, "w:t")).empty())
        if (auto sz = docxutils::effective_size(in.fmt(), p, r))
          if (std::find(sizes.begin(), sizes.end(), *sz) == sizes.end()) sizes.push_back(*sz);
    if (rule == before->line_rule && text::to_int(line).value_or(240) == before->line &&
        sorted(sizes) == sorted(before->sizes))
      continue;
    pugi::xml_node ppr = _ensure_ppr(p);
    for (pugi::xml_node s : xml::children(ppr, "w:snapToGrid")) ppr.remove_child(s);
    xml::set_attr(xml::insert_in_order(ppr, "w:snapToGrid", docxutils::_PPR_SEQ), "w:val", "0");
  }
}

// The paragraphs (indices into `paras`) that the passes before the punctuation pass keep where
// they are. Their writers remove, copy or move elements only in these places: children of a w:pPr
// (w:jc, w:spacing, w:ind, w:pageBreakBefore, w:numPr; the paragraph writer, the picture and
// leftover-indent passes), a run's w:rPr (rebuilt from copies of its kept children), a run's
// w:tab (the leading-blank removal) and a floating picture's wp:anchor (replaced by a wp:inline
// that takes over its kept children, in order, as the drawing's last child). Text is changed
// but no element is made or dropped elsewhere. So a paragraph stays unless it lies inside a
// w:pPr, w:rPr or w:tab, or inside a wp:anchor other than in a kept child of an anchor that is the
// last element of its parent: such a paragraph may be gone, copied or moved once those passes ran.
std::vector<size_t> kept_paragraphs(const std::vector<pugi::xml_node>& paras, pugi::xml_node root) {
  static const char* const kMovedWhole[] = {"wp:extent", "wp:effectExtent", "wp:docPr", "wp:cNvGraphicFramePr",
                                            "a:graphic"};
  // Whether the passes keep `below` where it stands in its parent `a`.
  auto step_kept = [&](pugi::xml_node a, pugi::xml_node below) {
    const char* nm = a.name();
    if (std::strcmp(nm, "w:pPr") == 0 || std::strcmp(nm, "w:rPr") == 0 || std::strcmp(nm, "w:tab") == 0) return false;
    if (std::strcmp(nm, "wp:anchor") != 0) return true;
    bool whole = false;
    for (const char* k : kMovedWhole) whole = whole || std::strcmp(below.name(), k) == 0;
    if (!whole) return false;
    for (pugi::xml_node s = a.next_sibling(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element) return false;
    return true;
  };
  docxutils::NodeMap<bool> kept;
  auto keeps = [&](bool above, pugi::xml_node n) { return above && (n.parent() == root || step_kept(n.parent(), n)); };
  std::vector<size_t> out;
  out.reserve(paras.size());
  for (size_t i = 0; i < paras.size(); ++i)
    if (docxutils::fold_up(kept, paras[i], root, true, keeps)) out.push_back(i);
  return out;
}

}  // namespace

FixInputs make_fix_inputs(const docxutils::Thesis& thesis, const Json& profile, const FixContext& fx,
                          std::ostream& err) {
  const bool has_profile = profile.is_object() && !profile.empty();
  // The one reading of the thesis, with the levels the profile's heading map gives, as the check
  // reads it.
  FixInputs in(docxutils::read_thesis(thesis, format_profile::reading_view(has_profile ? profile : Json(), thesis.styles)));
  in.fx = fx;
  {
    const pugi::xml_node grid = xml::child(in.rd.body_sect(), "w:docGrid");
    const std::string type = xml::attr(grid, "w:type").value_or("");
    in.fx.line_grid = type == "lines" || type == "linesAndChars";
  }
  in.z = &thesis.z;
  in.err = &err;
  in.profile = has_profile ? profile : Json();

  const Json& hs = format_profile::map_at(profile, "headingStyles");

  if (!hs.empty()) {
    in.style_for = _style_map_from_profile(profile);
    in.template_exact = true;
    for (auto it = hs.begin(); it != hs.end(); ++it) {
      auto lv = text::to_int(it.key());
      if (!lv) throw Error("格式画像的 headingStyles 中的级别「" + it.key() + "」不是整数");
      const std::string sid = format_profile::text_at(it.value(), "styleId");
      const std::string name = format_profile::text_at(it.value(), "name");
      in.disp[static_cast<int>(*lv)] = {sid, name.empty() ? sid : name};
    }
    in.tmpl_name = source_name(profile);
    for (int level = 1; level <= 3; ++level) {
      if (in.style_for.count(level)) continue;
      in.style_for[level] = STYLE_FOR.at(level);
      if (!in.disp.count(level)) in.disp[level] = {STYLE_FOR.at(level), DISP_GENERIC.at(level).second};
    }
    in.need_defs = template_style_defs(profile, in.style_for, in.styles_map(), in.fmt());
  } else {
    in.style_for = STYLE_FOR;
    in.disp = DISP_GENERIC;
    in.template_exact = false;
    // A profile without heading styles still gives the body, captions and margins their look: the
    // change report names the template they came from.
    in.tmpl_name = has_profile ? source_name(profile) : "通用 Heading 样式";
  }

  in.kept_paras = kept_paragraphs(in.rd.nodes(), in.rd.root());
  if (in.fx.modify) {
    in.fx.named = std::make_shared<NamedLooks>();
    std::vector<pugi::xml_node> kept;
    kept.reserve(in.kept_paras.size());
    for (size_t i : in.kept_paras) kept.push_back(in.rd.nodes()[i]);
    in.shown_before = read_shown(in.fmt(), kept);
  }

  in.body_spec = format_profile::level_requirement(in.profile, "body", "body");
  if (in.body_spec.empty()) in.body_spec = _GENERIC_BODY;
  in._body_sz = in.body_spec.contains("sz") ? in.body_spec["sz"] : Json();

  // Read before any pass: the picture pass changes only picture paragraphs' layout, never a size,
  // a style or a text this scan looks at.
  in.suspected_small = _find_small_text_near_objects(in.rd, in._body_sz);
  return in;
}

void run_passes(const FixInputs& in, FixOutputs& out) {
  const bool has_profile = in.profile.is_object() && !in.profile.empty();
  std::ostream& err = *in.err;
  if (in.fx.modify) {
    try {
      run_image_pass(in, out);
    } catch (const std::exception& e) {
      report_skip(err, "[图片归一化跳过] ", e);
    }
  }
  run_heading_body_pass(in, out);
  if (has_profile) {
    run_caption_pass(in, out);
    // Footnotes and endnotes are left as they are, whatever the profile states for them: the check
    // does not compare them, so a change there would be one no record or comment names.
    run_structural_pass(in, out);
    run_reference_pass(in, out);
    run_leftover_indent_pass(in, out);
    run_restyled_records(in, out);
    leave_grid_where_changed(in, out);
    if (in.fx.modify) {
      try {
        run_margin_pass(in, out);
      } catch (const std::exception& e) {
        report_skip(err, "[页边距处理跳过] ", e);
      }
    }
  }
  run_punctuation_pass(in, out);
  run_numbering_pass(in, out);
}

namespace {

// The styles, theme and numbering the copy carries: the thesis's theme and numbering (as read
// with it, not read again), and `styles_xml` where the copy's styles part is a new one.
docxutils::DocFormat copy_format(const FixInputs& in, const std::string& styles_xml) {
  auto copied = [](const std::optional<xml::Document>& d) {
    return d ? std::optional<xml::Document>(xml::copy_of(*d)) : std::nullopt;
  };
  // The copy's numbering part is the thesis's: the fix changes paragraphs' numbering, never the lists.
  return docxutils::doc_format(xml::parse(styles_xml, "word/styles.xml"), copied(in.fmt().theme_doc),
                               copied(in.fmt().numbering_doc));
}

// Style definitions: the template's usable ones, plus a minimal one for every heading style the
// paragraphs now name that nobody defines (else Word shows them as body text). Into
// out.replacements; `written` gets the template's definitions that went in.
void inject_styles(const FixInputs& in, FixOutputs& out, Json& written) {
  std::ostream& err = *in.err;
  if (in.fx.modify) {
    Json to_inject = Json::object();
    for (auto it = in.need_defs.begin(); it != in.need_defs.end(); ++it)
      if (_usable_style_def(it.key(), it.value())) to_inject[it.key()] = it.value();
    const Json from_template = to_inject;
    const SourceStyles ss = source_styles(in.fmt());
    std::set<std::string> used_ids;
    for (pugi::xml_node p : in.rd.nodes())
      if (auto sid = docxutils::_cur_style_id(p)) used_ids.insert(*sid);
    for (const auto& [level, sid] : in.style_for) {
      if (sid.empty() || !used_ids.count(sid) || ss.ids.count(sid) || to_inject.contains(sid)) continue;
      if (level < 1 || level > 9) continue;
      to_inject[sid] = minimal_heading_def(sid, level, ss.default_para);
    }
    if (!to_inject.empty()) {
      try {
        out.replacements.set("word/styles.xml", _inject_style_defs(in.fmt().styles_doc ? in.fmt().styles_doc->root() : pugi::xml_node(), to_inject, err));
        written = from_template;
      } catch (const std::exception& e) {
        report_skip(err, "[样式定义注入跳过] ", e);
      }
    }
  }
}

// A label typed into the text: the numbering a style would draw before it would show it twice.
const re::Regex& typed_label_re() {
  static const re::Regex rx(
      R"(^\s*(第\s*[0-9０-９一二三四五六七八九十百]+\s*[章节篇部]|[0-9０-９]+([.．][0-9０-９]+)*[\s.．、]|[一二三四五六七八九十]+[、.．]|[（(][一二三四五六七八九十0-9]+[）)]|Chapter\s+[0-9]+|附录\s*[A-Za-z0-9])|^\s*[0-9]+$)");
  return rx;
}

// The record of each paragraph whose style's numbering was switched off says so; a paragraph with
// no record gets one.
void note_numbering_off(const FixInputs& in, FixOutputs& out, const std::vector<std::pair<pugi::xml_node, std::string>>& off) {
  for (const auto& [p, sid] : off) {
    const std::string txt = text::strip(docxutils::para_text(p));
    const std::string style = style_words(in.fmt(), sid.empty() ? in.fmt().default_para_style : std::optional<std::string>(sid));
    const std::string words = typed_label_re().search(txt)
                                  ? "样式「" + style + "」自带的自动编号会与段落文字中已有的编号重复，已在此段关闭自动编号（文字中的编号保留）"
                                  : "样式「" + style + "」自带的自动编号已在此段关闭：原文此段没有编号";
    Change* c = nullptr;
    for (Change& x : out.changes)
      if (x._para == p) c = &x;
    if (!c) {
      out.changes.push_back(make_change("numbering", p, txt.empty() ? std::string("（空段）") : txt, 40, "样式自带的自动编号",
                                        "已关闭此段的自动编号", 1.0));
      c = &out.changes.back();
    }
    c->note = c->note ? *c->note + "；" + words : words;
  }
}

// What a new style brings that no requirement names goes back to the thesis's look, read with the
// styles the copy carries; before the records are described, so they see the copy as written.
void keep_unnamed_looks(const FixInputs& in, FixOutputs& out) {
  if (!in.fx.modify) return;
  std::vector<std::pair<pugi::xml_node, std::string>> off;
  if (const std::string* styles = out.replacements.get("word/styles.xml"))
    off = keep_shown(in.shown_before, copy_format(in, *styles), in.fx.named.get());
  else
    off = keep_shown(in.shown_before, in.fmt(), in.fx.named.get());
  in.shown_before = ShownLooks();
  note_numbering_off(in, out, off);
}

}  // namespace

void describe_run(const FixInputs& in, FixOutputs& out) {
  const std::string* styles = out.replacements.get("word/styles.xml");
  if (!styles) {
    describe_changes(out.changes, in.fmt());
    return;
  }
  const docxutils::DocFormat copy_fmt = copy_format(in, *styles);
  describe_changes(out.changes, copy_fmt);
}

FixResult write_copy(const FixInputs& in, FixOutputs& out, const std::filesystem::path& src,
                     const std::filesystem::path& dst) {
  FixResult res;
  // The passes are done: what they looked up by text is not asked again.
  std::unordered_map<std::string, bool>().swap(in.keywords_memo);
  Json written = Json::object();
  inject_styles(in, out, written);
  keep_unnamed_looks(in, out);
  // The records say what the copy shows: read with the styles it carries. An annotate-only run's
  // records take the words of the modify run on a copy of the tree (fix_loaded).
  if (in.fx.modify) describe_run(in, out);
  const std::optional<std::string> author =
      in.fx.author.empty() ? std::nullopt : std::optional<std::string>(in.fx.author);
  long long comment_count = 0;
  if (in.fx.add_comments) {
    const docxutils::NodeSet told_changed = _lines_told_changed(*in.z, in.rd.root());
    res.style_info.removed_comments = _strip_our_comments(*in.z, in.rd.root(), out.replacements, author);
    comment_count = _apply_comments(*in.z, in.rd.root(), out.changes, out.replacements, author, told_changed);
  }
  // The records go to the result: the run needs them no more. The sure ones stay in their vector,
  // which is the largest thing but the tree on a long thesis, rather than be moved into a second.
  const auto sure = [](const Change& c) { return c.conf >= 0.8; };
  res.low_conf.reserve(out.changes.size() - static_cast<size_t>(std::count_if(out.changes.begin(), out.changes.end(), sure)));
  size_t kept = 0;
  for (Change& c : out.changes) {
    if (!sure(c)) {
      res.low_conf.push_back(std::move(c));
      continue;
    }
    if (&out.changes[kept] != &c) out.changes[kept] = std::move(c);
    ++kept;
  }
  out.changes.erase(out.changes.begin() + static_cast<std::ptrdiff_t>(kept), out.changes.end());
  res.applied = std::move(out.changes);
  out.changes = {};
  // The whole tree as it was parsed, w:document and what stands around it.
  out.replacements.set_tree("word/document.xml", in.rd.root().root());

  res.skipped_residue = out.skipped_residue;
  res.style_info.template_exact = in.template_exact;
  res.style_info.tmpl_name = in.tmpl_name;
  res.style_info.already_ok = out.already_ok;
  res.style_info.comment_count = comment_count;
  for (auto it = written.begin(); it != written.end(); ++it) {
    res.style_info.used_styles.push_back(it.key());
    if (it.value().is_string() && text::contains(it.value().get<std::string>(), "outlineLvl"))
      res.style_info.has_outline = true;
  }
  std::sort(res.style_info.used_styles.begin(), res.style_info.used_styles.end());

  // The parts are moved into the copy (the document part is megabytes); the styles part stays
  // behind for the records read afresh after the fix.
  std::optional<std::string> styles;
  if (const std::string* s = out.replacements.get("word/styles.xml")) styles = *s;
  docxutils::write_docx_files(src, dst, std::move(out.replacements));
  out.replacements = {};
  if (styles) out.replacements.set("word/styles.xml", std::move(*styles));

  if (in.fx.add_comments && comment_count > 0) {
    bool present = false;
    try {
      // Only the copy's directory and relationships are read, without the caps: those guard what a
      // tool inflates of its input, and the copy this run wrote may rightly be larger.
      zip::Reader written_copy(files::readable_path(dst), zip::Limits{UINT64_MAX, UINT64_MAX});
      present = written_copy.has(docxutils::comments_part_name(written_copy));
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

namespace {

// The words of a modify run's records that name a look, by kind and paragraph.
using ModifyWords = std::map<std::pair<std::string, size_t>, Change>;

// An annotate-only run's records in the words of the modify run: the same passes run in modify mode
// on a copy of the tree, before the annotate run, so that only their words are kept beside it.
ModifyWords modify_run_words(const docxutils::Thesis& thesis, const std::filesystem::path& src, const Json& profile,
                             const FixContext& fx) {
  docxutils::Thesis shadow = docxutils::copy_thesis(thesis, src);
  FixContext mfx = fx;
  mfx.modify = true;
  std::ostringstream quiet;
  const FixInputs sin = make_fix_inputs(shadow, profile, mfx, quiet);
  FixOutputs sout;
  run_passes(sin, sout);
  Json written = Json::object();
  inject_styles(sin, sout, written);
  keep_unnamed_looks(sin, sout);
  describe_run(sin, sout);
  std::unordered_map<pugi::xml_node, size_t, NodeHash> at;
  for (size_t i = 0; i < sin.rd.nodes().size(); ++i) at.emplace(sin.rd.nodes()[i], i);
  ModifyWords words;
  for (Change& c : sout.changes)
    if (c.before && c._para)
      if (auto it = at.find(c._para); it != at.end()) {
        Change w;
        w.old = std::move(c.old);
        w.new_ = std::move(c.new_);
        w.new_name = std::move(c.new_name);
        w.note = std::move(c.note);
        w.entries = std::move(c.entries);
        words.emplace(std::make_pair(c.kind, it->second), std::move(w));
      }
  return words;
}

// Each record takes the words of the modify run's record of its kind on the same paragraph. A record
// the modify run does not make (its paragraph would show no change) is dropped; records that name no
// look (hints, notes) stay as they are.
void take_modify_words(const ModifyWords& words, const FixInputs& in, FixOutputs& out) {
  std::unordered_map<pugi::xml_node, size_t, NodeHash> mine;
  for (size_t i = 0; i < in.rd.nodes().size(); ++i) mine.emplace(in.rd.nodes()[i], i);
  std::vector<Change> kept;
  for (Change& c : out.changes) {
    if (!c.before || !c._para) {
      kept.push_back(std::move(c));
      continue;
    }
    auto i = mine.find(c._para);
    if (i == mine.end()) continue;
    auto m = words.find({c.kind, i->second});
    if (m == words.end()) continue;
    // Copied: two records of one kind on one paragraph take the same words.
    c.old = m->second.old;
    c.new_ = m->second.new_;
    c.new_name = m->second.new_name;
    c.note = m->second.note;
    c.entries = m->second.entries;
    kept.push_back(std::move(c));
  }
  out.changes = std::move(kept);
}

FixResult fix_loaded(docxutils::Thesis& thesis, const std::filesystem::path& src, const std::filesystem::path& dst,
                     const Json& profile, const FixContext& fx, std::ostream& err) {
  FixResult res;
  std::optional<std::string> styles;
  // The modify run's state goes before the annotate run starts: only its words stay.
  ModifyWords words;
  if (!fx.modify) words = modify_run_words(thesis, src, profile, fx);
  {
    // The passes' reading and the parts they wrote go before the copy is read again: on a long
    // thesis they are a third of the peak.
    const FixInputs in = make_fix_inputs(thesis, profile, fx, err);
    FixOutputs out;
    run_passes(in, out);
    if (!fx.modify) take_modify_words(words, in, out);
    ModifyWords().swap(words);
    res = write_copy(in, out, src, dst);
    if (const std::string* s = out.replacements.get("word/styles.xml")) styles = *s;
  }
  docxutils::reread(thesis, styles);
  return res;
}

void normalise(Json& profile) {
  if (profile.is_object() && !profile.empty()) docxutils::normalize_heading_styles(profile);
}

}  // namespace

FixResult fix(docxutils::Thesis& thesis, const std::filesystem::path& src, const std::filesystem::path& dst,
              Json& profile, const FixContext& fx, std::ostream& err) {
  files::check_output_paths({src}, {dst});
  normalise(profile);
  return fix_loaded(thesis, src, dst, profile, fx, err);
}

FixResult fix(const std::filesystem::path& src, const std::filesystem::path& dst, Json& profile,
              const FixContext& fx, std::ostream& err) {
  files::check_output_paths({src}, {dst});
  normalise(profile);
  docxutils::Thesis thesis = docxutils::load_thesis(src);
  return fix_loaded(thesis, src, dst, profile, fx, err);
}

}  // namespace dorvane::headings_fix
