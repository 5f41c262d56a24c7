#include "core/format_profile/extract.hpp"
#include "core/format_profile/heading_gaps.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/comment_cats.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/parts.hpp"
#include "core/docxutils/numbering_labels.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/sections.hpp"
#include "core/format_profile/dual_specs.hpp"
#include "core/format_profile/heading_style_map.hpp"
#include "core/format_profile/readers.hpp"

namespace dorvane::format_profile {

namespace fs = std::filesystem;
using docxutils::StyleRecord;
using docxutils::StylesMap;

namespace {

constexpr std::array<std::string_view, 21> kSpecCategories = {
    "h1",        "h2",     "h3",       "body",       "abstract",  "abstract_title",    "keywords",
    "toc",       "reference", "reference_heading", "figure", "table", "footnote",   "title",
    "conclusion", "ack",   "ack_title", "appendix",  "appendix_title", "en_abstract", "en_keywords"};

const char* const kSpecNote =
    "以下规范来自模板批注（用户明确要求以批注写明的要求为准），已覆盖并优先于样式定义中的同名项。";

std::string or_empty(const std::optional<std::string>& v) { return v ? *v : std::string(); }

// The style's own attributes as written; basedOn is not followed.
Json legacy_record(const std::string& sid, const StyleRecord& r) {
  Json rec = Json::object();
  rec["styleId"] = sid;
  rec["name"] = or_empty(r.name);
  std::string font = or_empty(r.rPr.eastAsia);
  if (font.empty()) font = or_empty(r.rPr.ascii);
  rec["font"] = font;
  rec["size"] = r.rPr.sz.value_or("");
  rec["firstLineChars"] = r.pPr.firstLineChars.value_or("");
  rec["line"] = r.pPr.line.value_or("");
  return rec;
}

// Ids of character, table and numbering styles. Word pairs every heading and body paragraph style
// with a linked character style ("标题 1 字符", "正文文本 Char") that comes later in the styles part;
// such a style formats runs, never a paragraph, so it must not become a heading or body record.
std::set<std::string> non_paragraph_style_ids(pugi::xml_node styles_root) {
  std::set<std::string> out;
  for (pugi::xml_node st : xml::children(styles_root, "w:style")) {
    auto id = xml::attr(st, "w:styleId");
    if (!id) continue;
    auto type = xml::attr(st, "w:type");
    if (type && *type != "paragraph")
      out.insert(*id);
    else
      out.erase(*id);  // a later definition of the id replaces the earlier one
  }
  return out;
}

// Runs `f`, and treats any failure but running out of memory as "contributes nothing".
template <class F>
bool guarded(F&& f) {
  try {
    f();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// One comment whose numbers do not read must not cost the template all its other requirements.
Json comment_bundle(const std::vector<docxutils::CommentRec>& list) {
  Json bundle;
  if (guarded([&] { bundle = docxutils::extract_comment_specs(list); })) return bundle;
  std::vector<docxutils::CommentRec> usable;
  for (const auto& c : list)
    if (guarded([&] { docxutils::extract_comment_specs({c}); })) usable.push_back(c);
  bundle = docxutils::extract_comment_specs(usable);
  bundle["count"] = static_cast<long long>(list.size());
  return bundle;
}

// The first entries under the reference heading the reading found, as the template writes them.
Json ref_examples(const docxutils::Reading& rd) {
  static const re::Regex entry(R"(\[\d+\])");
  Json out = Json::array();
  if (!rd.regions().ref_start) return out;
  const size_t start = *rd.regions().ref_start;
  std::vector<std::string> texts;
  for (size_t i = start; i < rd.records().size() && i < start + 60; ++i) texts.push_back(rd.records()[i].text);
  for (const std::string& t : texts)
    for (const std::string& line : text::splitlines(t)) {
      std::string s = text::strip(line);
      if (!entry.match(s)) continue;
      out.push_back(std::move(s));
      if (out.size() == 8) return out;
    }
  return out;
}

const Json* entry_of(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

void back_fill(Json& target, const Json& levels_entry) {
  if (!target.is_object() || !levels_entry.is_object()) return;
  for (auto it = levels_entry.begin(); it != levels_entry.end(); ++it)
    if (!it.value().is_null() && it.key() != "unread" && !target.contains(it.key())) target[it.key()] = it.value();
}

// How many text paragraphs of the template (outside tables and the table of contents) use each
// paragraph style; a paragraph without w:pStyle uses the default paragraph style.
std::map<std::string, long long> style_usage(const std::vector<docxutils::Paragraph>& paras,
                                             const docxutils::DocFormat& fmt) {
  std::map<std::string, long long> out;
  for (const auto& p : paras) {
    if (p.in_table || p.in_toc || text::strip(p.text).empty()) continue;
    if (auto sid = docxutils::para_style_id(fmt, p.elem)) ++out[*sid];
  }
  return out;
}

// The values the template's own paragraphs of one kind (`pick`) show, as an element dict: what the
// template really looks like where its style definition says otherwise. A value counts when at
// least four in five of those paragraphs show it; other keys are left out.
template <class Pick>
Json observed_values(const docxutils::Reading& rd, const Json& base, Pick pick) {
  const std::vector<docxutils::Paragraph>& paras = rd.records();
  const docxutils::DocFormat& fmt = rd.format();
  std::map<std::string, std::map<std::string, std::pair<long long, Json>>> votes;  // key -> dump -> (n, v)
  auto note = [&](const char* key, Json v) {
    auto& slot = votes[key][v.dump()];
    ++slot.first;
    slot.second = std::move(v);
  };
  long long n = 0;
  for (size_t i = 0; i < paras.size(); ++i) {
    const docxutils::Paragraph& p = paras[i];
    if (p.in_table || rd.contents_line(i)) continue;
    const std::string t = text::strip(p.text);
    if (t.empty() || !pick(p, t)) continue;
    ++n;
    const docxutils::RunFormat r = docxutils::effective_run(fmt, p.elem, docxutils::first_text_run(p.elem));
    if (r.eastAsia) note("zh_font", *r.eastAsia);
    // The Latin font where the paragraph's letters or digits show one.
    for (pugi::xml_node run : xml::descendants(p.elem, "w:r"))
      if (docxutils::run_shows_latin_font(run)) {
        if (auto a = docxutils::effective_run(fmt, p.elem, run).ascii) note("en_font", *a);
        break;
      }
    if (r.sz) note("sz", *r.sz);
    note("bold", r.bold);
    note("align", docxutils::effective_jc(fmt, p.elem));
    // Spacing the template states in lines is a requirement in lines: its points depend on the
    // section's grid.
    for (const char* side : {"before", "after"}) {
      const std::string pt = std::string(side) + "_pt";
      if (auto lines = docxutils::effective_spacing_lines(fmt, p.elem, side))
        note((std::string(side) + "_lines").c_str(), static_cast<double>(*lines) / 100);
      else
        note(pt.c_str(), docxutils::effective_spacing(fmt, p.elem, side) / 20);
    }
    const auto [line, rule] = docxutils::effective_line(fmt, p.elem);
    if (auto v = text::to_int(line)) note("line", Json::array({rule, rule == "auto" ? *v : *v / 20}));
  }
  Json seen = Json::object();
  if (n == 0) return seen;
  // Only where the style definition states a value does the template's look correct it.
  for (const auto& [key, by_value] : votes)
    for (const auto& [dump, nv] : by_value) {
      if (nv.first * 5 < n * 4) continue;
      // Spacing in lines corrects the style's points on the same side.
      const std::string stated = key == "line"           ? "line_rule"
                                 : key == "before_lines" ? "before_pt"
                                 : key == "after_lines"  ? "after_pt"
                                                         : key;
      if (!base.contains(key) && !base.contains(stated)) continue;
      if (key == "line") {
        seen["line_rule"] = nv.second[0];
        seen["line_val"] = nv.second[1];
      } else {
        seen[key] = nv.second;
      }
    }
  return seen;
}

// The style's values with the template's look over them. A side whose spacing the template's
// paragraphs show in lines keeps no points, and Latin text they set in a Chinese font (「3.1」 in
// 宋体 under a style that names Arial) asks no Latin font: the style's is not what the school's
// pages show.
Json with_observed(Json base, Json seen) {
  for (const char* side : {"before", "after"}) {
    const std::string pt = std::string(side) + "_pt";
    if (seen.contains(std::string(side) + "_lines")) base.erase(pt);
    // No spacing shown where the style sets some is the style's spacing taken off (Word's 13 pt of
    // 「heading 2」): neither that nor a zero is the school's, and the side asks nothing.
    if (seen.contains(pt) && seen[pt] == 0 && base.contains(pt) && base[pt] != 0) {
      base.erase(pt);
      seen.erase(pt);
    }
  }
  Json out = _merge_specs(base, seen);
  if (auto en = json::string_at(seen, "en_font"); en && docxutils::is_cjk_font(*en)) out.erase("en_font");
  return out;
}

// The comment's requirements over the template's: a dimension the comment states replaces the
// template's whole dimension (its 段前1行 is no 段前0磅 beside it), and one it states but could not be
// read is left unset, never filled from the style.
Json with_comment(Json from_template, const Json* cs) {
  if (cs && cs->is_object()) docxutils::overlay_requirements(from_template, *cs);
  Json out = Json::object();
  for (auto it = from_template.begin(); it != from_template.end(); ++it)
    if (!it.value().is_null()) out[it.key()] = it.value();
  return out;
}

}  // namespace

Json _tables_verdict(const docxutils::TableBorders* first) {
  Json out = Json::object();
  if (!first) {
    out["threeLine"] = nullptr;
    out["note"] = "模板未检测到表格样例";
    return out;
  }
  const bool three = !first->has_vertical_lines() && first->drawn(first->top) && first->drawn(first->bottom);
  out["threeLine"] = three;
  out["note"] = three ? "模板首表判定为三线表" : "模板首表含竖线/左右边线（非标准三线表）";
  return out;
}

Json _build_spec(const Json& comment_specs) {
  const Json* cats_in = entry_of(comment_specs, "cats");
  const Json cats = cats_in && cats_in->is_object() ? *cats_in : Json::object();
  const Json* page = entry_of(comment_specs, "page");
  const Json* count = entry_of(comment_specs, "count");

  Json spec = Json::object();
  spec["authoritative_source"] = "comments";
  spec["comment_count"] = count && !count->is_null() ? *count : Json(0);
  spec["note"] = kSpecNote;
  spec["page"] = page ? *page : Json(nullptr);
  spec["cats"] = cats;
  for (std::string_view key : kSpecCategories) {
    const Json* v = entry_of(cats, key);
    spec[std::string(key)] = v ? *v : Json(nullptr);
  }
  return spec;
}

Json extract(const fs::path& path) {
  docxutils::Package pkg = docxutils::load(path);
  const docxutils::DocFormat fmt = docxutils::load_doc_format(pkg.z, &pkg.doc.counts());
  const std::optional<xml::Document>& styles_doc = fmt.styles_doc;
  std::optional<xml::Document> comments_doc = docxutils::read_part(pkg.z, docxutils::comments_part_name(pkg.z));
  pkg.close();
  const pugi::xml_node root = pkg.root();
  const StylesMap styles = styles_doc ? docxutils::styles_from_xml(styles_doc->root()) : StylesMap();
  std::vector<docxutils::Paragraph> records = docxutils::paragraphs(root, &styles);
  docxutils::label_numbered(fmt, records);
  // The template read as a thesis is read, under the general rules: the heading map is what this
  // extraction makes.
  const docxutils::Reading rd = docxutils::read_records(records, fmt, styles, docxutils::general_view());
  const std::map<std::string, long long> usage = style_usage(records, fmt);

  // Legacy records straight from the style definitions.
  static const re::Regex heading_name(R"(标题\s*\d)");
  Json headings = Json::object();
  Json body = nullptr;
  long long body_use = 0;
  const std::set<std::string> not_paragraph =
      styles_doc ? non_paragraph_style_ids(styles_doc->root()) : std::set<std::string>();
  for (const auto& [sid, rec] : styles.entries()) {
    if (not_paragraph.count(sid)) continue;
    guarded([&, &sid = sid, &rec = rec] {
      const std::string name = or_empty(rec.name);
      if (sid == "Heading1" || sid == "Heading2" || sid == "Heading3" || heading_name.search(name)) {
        auto level = _style_level(sid, name);
        if (level && *level >= 1 && *level <= 3) headings[std::to_string(*level)] = legacy_record(sid, rec);
      }
      // The body is the body style the template's paragraphs use most; among unused ones (or
      // equally used ones) the last in the styles part.
      if (docxutils::is_body_style_name(sid) || docxutils::is_body_style_name(name)) {
        auto u = usage.find(sid);
        const long long use = u == usage.end() ? 0 : u->second;
        if (use >= body_use) {
          body = legacy_record(sid, rec);
          body_use = use;
        }
      }
    });
  }

  // The body's section, the one the margin check and the margin pass look at.
  Json page = docxutils::body_margins(rd).to_json();
  const std::vector<docxutils::TableBorders> borders = docxutils::tables(root);
  Json tables = _tables_verdict(borders.empty() ? nullptr : &borders.front());

  Json ref_example = ref_examples(rd);

  std::vector<docxutils::CommentRec> comment_list;
  if (comments_doc) comment_list = docxutils::comments_from_xml(comments_doc->root());
  guarded([&] { docxutils::read_comment_anchors(comment_list, root, &styles); });
  Json bundle = comment_bundle(comment_list);
  if (!bundle.contains("cats") || !bundle["cats"].is_object()) bundle["cats"] = Json::object();
  _extract_structural_dual_specs(rd, bundle["cats"]);

  Json spec = _build_spec(bundle);
  // Written only where a comment says so: profiles without the key read as no exemption.
  for (const docxutils::CommentRec& c : comment_list)
    if (says_adjacent_headings_no_gap(c.text)) {
      spec[kAdjacentHeadingsNoGap] = true;
      break;
    }
  const Json& cats = spec["cats"];

  Json heading_styles =
      _heading_style_map(styles, root, fmt);
  for (int n = 1; n <= 3; ++n) {
    const std::string key = std::to_string(n);
    const Json* cs = entry_of(cats, "h" + key);
    if (!heading_styles.contains(key) || !cs || !json::truthy(*cs)) continue;
    Json& anchor = heading_styles[key];
    if (const Json* size = entry_of(*cs, "size"); size && json::truthy(*size)) {
      anchor["size"] = *size;
      anchor["from_comment"] = true;
    }
    if (const Json* font = entry_of(*cs, "zh_font"); font && json::truthy(*font)) {
      anchor["font"] = *font;
      anchor["from_comment"] = true;
    }
    if (const Json* ol = entry_of(*cs, "outline_level"); ol && !ol->is_null()) {
      anchor["outline_level"] = *ol;
      anchor["outline_from_comment"] = true;
    }
  }

  // A level's legacy record is the style the template's headings of that level use; a style
  // named for a level that no paragraph of the template uses defines none, where the template
  // shows its headings in styles of their own.
  for (int n = 1; n <= 3; ++n) {
    const std::string key = std::to_string(n);
    if (const Json* anchor = entry_of(heading_styles, key)) {
      if (auto sid = json::string_at(*anchor, "styleId"))
        if (const StyleRecord* rec = styles.get(*sid)) headings[key] = legacy_record(*sid, *rec);
    } else if (!heading_styles.empty() && headings.contains(key)) {
      if (auto sid = json::string_at(headings[key], "styleId"); sid && !usage.count(*sid)) headings.erase(key);
    }
  }

  auto style_spec_of = [&](const std::string& sid) {
    Json s = Json::object();
    guarded([&] { s = _style_spec(styles.get(sid)); });
    return s;
  };

  Json levels = Json::object();
  for (int n = 1; n <= 3; ++n) {
    const std::string key = std::to_string(n);
    Json base = Json::object();
    if (const Json* anchor = entry_of(heading_styles, key))
      if (auto sid = json::string_at(*anchor, "styleId")) base = style_spec_of(*sid);
    const Json* cs = entry_of(cats, "h" + key);
    std::optional<std::string> anchor_sid;
    if (const Json* anchor = entry_of(heading_styles, key)) anchor_sid = json::string_at(*anchor, "styleId");
    Json seen = Json::object();
    guarded([&] {
      seen = observed_values(rd, base, [&](const docxutils::Paragraph& p, const std::string& t) {
        if (docxutils::is_structural_title(t)) return false;
        // The level a heading's number shows decides: a template may keep its chapters in
        // 「heading 6」 and its third level in 「heading 1」, whose outline level says 1.
        if (auto g = docxutils::detect_heading(t).level; g && *g >= 1 && *g <= 3) return *g == n;
        if (anchor_sid && p.style && *p.style == *anchor_sid) return true;
        return docxutils::outline_level(fmt, p.elem) == n;
      });
    });
    levels[key] = with_comment(with_observed(base, seen), cs);
  }
  std::string body_sid = "Normal";
  if (body.is_object())
    if (auto sid = json::string_at(body, "styleId"); sid && !sid->empty()) body_sid = *sid;
  {
    const Json* cs = entry_of(cats, "body");
    const Json base = style_spec_of(body_sid);
    auto body_para = [&](const docxutils::Paragraph& p, const std::string& t) {
      return docxutils::para_style_id(fmt, p.elem) == body_sid &&
             !rd.heading_level(static_cast<size_t>(&p - records.data())) && !docxutils::is_structural_title(t) &&
             !docxutils::is_non_prose_line(fmt, p.elem, t) && !docxutils::is_keywords_line(t);
    };
    Json seen = Json::object();
    guarded([&] { seen = observed_values(rd, base, body_para); });
    // A size no comment states is the one the template's body text shows: a style's size that
    // none or few of the chapters' body paragraphs have (Normal's 五号 under text set in 小四) is
    // no requirement of the school's.
    const bool size_stated = cs && cs->is_object() && (entry_of(*cs, "sz") || entry_of(*cs, "size"));
    if (!size_stated && !seen.contains("sz") && base.contains("sz"))
      guarded([&] {
        std::map<long long, long long> sizes;
        for (size_t i = 0; i < records.size(); ++i) {
          const docxutils::Paragraph& p = records[i];
          const std::string t = text::strip(p.text);
          if (!rd.in_body(i) || p.in_table || p.in_toc || t.empty() ||
              !body_para(p, t))
            continue;
          if (auto sz = docxutils::effective_run(fmt, p.elem, docxutils::first_text_run(p.elem)).sz) ++sizes[*sz];
        }
        if (sizes.empty()) return;
        const long long want = base.at("sz").get<long long>();
        long long total = 0;
        for (const auto& kv : sizes) total += kv.second;
        const auto most = std::max_element(sizes.begin(), sizes.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        // Most of the body text, or all of it but for sizes the style does not name either.
        if (most->first != want && (most->second * 2 > total || !sizes.count(want))) seen["sz"] = most->first;
      });
    levels["body"] = with_comment(with_observed(base, seen), cs);
  }
  for (auto it = cats.begin(); it != cats.end(); ++it)
    if (it.key() != "body") levels[it.key()] = it.value();

  for (auto it = levels.begin(); it != levels.end(); ++it) {
    const std::string& k = it.key();
    if (k == "body") {
      if (body.is_object()) back_fill(body, it.value());
      continue;
    }
    if (headings.contains(k)) back_fill(headings[k], it.value());
    if (heading_styles.contains(k)) back_fill(heading_styles[k], it.value());
  }

  const Json count = bundle.contains("count") ? bundle["count"] : Json(0);
  Json profile = Json::object();
  profile["source"] = files::shown_name(files::to_utf8(path));
  profile["headings"] = std::move(headings);
  profile["headingStyles"] = std::move(heading_styles);
  profile["body"] = std::move(body);
  profile["levels"] = std::move(levels);
  profile["page"] = std::move(page);
  profile["tables"] = std::move(tables);
  profile["refExample"] = std::move(ref_example);
  profile["spec"] = std::move(spec);
  profile["comment_count"] = count;
  return profile;
}

}  // namespace dorvane::format_profile
