#include "core/docxutils/regions.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/reqparse.hpp"
#include "core/docxutils/toc.hpp"
#include "base/xml.hpp"

namespace dorvane::docxutils {

bool in_reference_list(size_t idx, const Regions& r) {
  for (const ReferenceList& l : r.ref_lists)
    if (idx >= l.heading && idx < l.end) return true;
  return false;
}

bool in_body_region(size_t idx, const Regions& r) {
  const std::optional<size_t> end = body_end(r);
  return r.first_chap && idx > *r.first_chap && (!end || idx < *end) && !in_reference_list(idx, r);
}

std::optional<size_t> body_end(const Regions& r) {
  if (r.back_start) return r.back_start;
  return r.body_past_lists ? std::nullopt : r.ref_start;
}

namespace {

// The first chapter at or after paragraph `from`: a chapter's title (ParagraphHeadings::chapter_title,
// the one rule of where a chapter opens) that is no title of a front or structural page (摘要 or
// 结论 in Heading 1 opens no first chapter). Without one, the first paragraph there that reads as
// a heading or is long enough to be body text, and `fallback` says so.
std::optional<size_t> first_chapter(const NodeSet& tbl_ps,
                                    const StylesMap& styles_map, const std::set<std::string>& heading_sids, size_t from,
                                    const std::vector<Paragraph>& recs, const ParagraphHeadings& heads, bool& fallback) {
  fallback = false;
  for (size_t i = from; i < recs.size(); ++i) {
    const std::string_view t = heads.words(i);
    if (!t.empty() && heads.chapter_title(i) && !is_front_only_title(t) && !is_structural_title(t)) return i;
  }
  fallback = true;
  for (size_t i = from; i < recs.size(); ++i) {
    pugi::xml_node p = recs[i].elem;
    if (tbl_ps.count(p)) continue;
    const std::string_view t = heads.words(i);
    if (_region_skip(p, t, styles_map, heading_sids, recs[i]) || is_structural_title(t)) continue;
    const auto lv = heads.level(i);
    if ((lv && *lv <= 4) || text::length(t) >= 20) return i;
  }
  return std::nullopt;
}

}  // namespace

bool is_front_page_title(std::string_view t) { return is_front_only_title(t) && !carries_page_number(t); }

bool _region_skip(pugi::xml_node p, std::string_view t, const StylesMap& styles_map,
                  const std::set<std::string>& heading_sids, const Paragraph& rec) {
  return t.empty() || is_toc_residue(t) || is_toc_style_id(_cur_style_ref(p), &styles_map, &heading_sids) ||
         (rec.has_field && _para_has_toc_field(p));
}

Regions find_regions(const NodeSet& tbl_ps, const StylesMap& styles_map, const std::set<std::string>& heading_sids,
                     const DocFormat& fmt, const std::vector<Paragraph>& recs, const ParagraphHeadings& heads) {
  Regions r;
  if (!recs.empty()) {
    r.ref_lists = reference_lists(recs, &fmt, heads, &r.main_list);
    if (!r.ref_lists.empty()) r.ref_start = r.ref_lists[r.main_list].heading;
  }

  // The body starts after the last page that only the front matter has (摘要, 目录, 图目录, a
  // declaration): a cover title or those pages' titles in a heading style are no chapter.
  std::optional<size_t> front_end;
  for (size_t i = 0; i < recs.size() && (!r.ref_start || i < *r.ref_start); ++i) {
    const std::string_view t = heads.words(i);
    if (tbl_ps.count(recs[i].elem) ||
        _region_skip(recs[i].elem, t, styles_map, heading_sids, recs[i]))
      continue;
    if (is_front_page_title(t)) front_end = i;
  }

  // A document whose only such title follows its chapters (a declaration at the end) has its
  // chapters found from the start.
  for (const std::optional<size_t> from : {front_end, std::optional<size_t>()}) {
    r.first_chap = first_chapter(tbl_ps, styles_map, heading_sids, from ? *from + 1 : 0, recs, heads,
                                 r.first_chap_fallback);
    if (r.first_chap || !from) break;
  }

  // The body ends at the back matter's first title after the first chapter: before the list that
  // ends the body (结论 → 致谢 → 参考文献, an appendix or the author's publications before the list),
  // or, without one, wherever it stands. A title of a lower level (「4.3 致谢对象」) is the body's, and
  // so is an item of a list Word numbers in the body (a list that names the thesis's parts).
  if (r.first_chap && (r.ref_start || !r.first_chap_fallback))
    for (size_t i = *r.first_chap + 1; i < (r.ref_start ? *r.ref_start : recs.size()); ++i) {
      // Asked of every body paragraph: the title's words first, which most lines lack.
      const std::string_view t = heads.words(i);
      const std::optional<BackKind> kind = t.empty() ? std::nullopt : back_matter_kind(t);
      if (!kind || tbl_ps.count(recs[i].elem) || in_reference_list(i, r) ||
          _region_skip(recs[i].elem, t, styles_map, heading_sids, recs[i]) ||
          (recs[i].elem && !heads.styled(i) && is_list_item(fmt, recs[i].elem)))
        continue;
      // A declaration's title words stand in the body's sentences too (「封面—…—原创性声明—封底」):
      // before the list only the pages that follow the chapters open the back matter.
      if ((!r.ref_start || *kind != BackKind::other) && heads.level(i).value_or(1) == 1) {
        r.back_start = i;
        break;
      }
    }

  // A chapter that opens after the last list (one typed only under the first chapter) is the
  // body's: the list ends its chapter, and the body goes on to the back matter's first title or
  // to the document's end.
  if (r.first_chap && r.ref_start && *r.first_chap < *r.ref_start && !r.back_start) {
    for (size_t i = r.ref_lists[r.main_list].end; i < recs.size(); ++i) {
      const std::string_view t = heads.words(i);
      if (t.empty() || tbl_ps.count(recs[i].elem) ||
          _region_skip(recs[i].elem, t, styles_map, heading_sids, recs[i]))
        continue;
      if (r.body_past_lists) {
        if (is_back_matter_title(t)) {
          r.back_start = i;
          break;
        }
      } else if (is_back_matter_title(t) || is_front_only_title(t) || is_structural_title(t)) {
        break;
      } else if (heads.chapter_title(i)) {
        r.body_past_lists = true;
      }
    }
  }
  return r;
}

namespace {

// The rows of `tbl` itself (those in content controls included), not those of a table inside it.
size_t own_rows(pugi::xml_node tbl) {
  size_t n = 0;
  xml::walk_elements(tbl, [&](pugi::xml_node e) {
    if (std::strcmp(e.name(), "w:tbl") == 0) return xml::Visit::skip;
    if (std::strcmp(e.name(), "w:tr") != 0) return xml::Visit::descend;
    ++n;
    return xml::Visit::skip;
  });
  return n;
}

}  // namespace

std::vector<pugi::xml_node> tables_wanting_caption(const std::vector<Paragraph>& records, const Regions& regions) {
  std::vector<pugi::xml_node> out;
  pugi::xml_node last;
  NodeMap<pugi::xml_node> outer_of;  // the outermost table around each element, itself included
  auto outermost = [](pugi::xml_node outer, pugi::xml_node n) {
    return outer || std::strcmp(n.name(), "w:tbl") != 0 ? outer : n;
  };
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i].in_table || !records[i].elem) continue;
    const pugi::xml_node outer = fold_up(outer_of, records[i].elem, pugi::xml_node(), pugi::xml_node(), outermost);
    // A table's paragraphs come one after another: its first one places it.
    if (!outer || outer == last) continue;
    last = outer;
    if (in_body_region(i, regions) && own_rows(outer) > 1) out.push_back(outer);
  }
  return out;
}

namespace {

// A sentence of prose: no line of a contents list ends in a stop, holds one or is wider than
// thirty Chinese characters.
bool prose_line(std::string_view t) {
  return !t.empty() && (reads_as_sentence(t) || text::contains(t, "。") || text::columns(t) > 60);
}

}  // namespace

ChapterCluster chapter_cluster(const std::vector<Paragraph>& records, const std::function<bool(size_t)>& declared,
                               const std::function<bool(size_t)>& titled) {
  ChapterCluster c;
  // The lines of a contents field are no candidates: its last 第X章 line would demote the first
  // chapter right after it. The records' texts are looked at in place, with the label Word draws.
  std::vector<std::string> own;
  auto text_at = [&](size_t i) {
    if (!records[i].label) return text::strip_view(records[i].text);
    if (own.empty()) own.resize(records.size());
    if (own[i].empty()) own[i] = labelled_text(records[i]);
    return text::strip_view(own[i]);
  };
  // A sentence that opens with a chapter's number (「第二章介绍……。」) is prose, no line of a list.
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].in_toc) continue;
    const std::string_view t = text_at(i);
    if (chapter_label_end(t) && !prose_line(t)) c.chap_idx.push_back(i);
  }
  // A typed contents list is a run of titles: prose between two candidates makes them chapters
  // (a short chapter, 「第2章」 and one paragraph before 「第3章」), and a run holding one chapter
  // line is that chapter with its first sections (「第2章 …」 right above 「第一节 …」).
  // A contents list names titles that stand again further on: a run of lines in a title's look
  // whose chapter numbers none of the later candidates repeats holds the chapters themselves (a
  // chapter whose only line is a short note).
  std::vector<std::optional<int>> numeral(c.chap_idx.size());
  for (size_t k = 0; k < c.chap_idx.size(); ++k)
    if (const auto n = chapter_numeral(text_at(c.chap_idx[k]))) numeral[k] = cn2int(*n);
  std::unordered_map<int, size_t> last_at;  // numeral -> its last place in chap_idx
  for (size_t k = 0; k < numeral.size(); ++k)
    if (numeral[k]) last_at[*numeral[k]] = k;
  auto recurs_after = [&](size_t k, size_t from) { return last_at[*numeral[k]] >= from; };
  std::vector<size_t> run;  // positions in chap_idx
  auto close_run = [&](size_t next) {
    size_t chapters = 0;
    bool repeated = false, apart = false;
    for (size_t k : run) {
      if (!numeral[k]) continue;
      ++chapters;
      repeated = repeated || recurs_after(k, next);
      apart = apart || (titled && titled(c.chap_idx[k]));
    }
    if (run.size() > 1 && chapters != 1 && (chapters == 0 || repeated || !apart))
      for (size_t k : run) c.demote.insert(c.chap_idx[k]);
    run.clear();
  };
  for (size_t k = 0; k < c.chap_idx.size(); ++k) {
    const size_t i = c.chap_idx[k];
    const size_t prev = run.empty() ? 0 : c.chap_idx[run.back()];
    bool joins = !run.empty() && i - prev <= static_cast<size_t>(K_CLUSTER);
    auto breaks = [&](size_t j) {
      return declared(j) || records[j].elem.child("w:pPr").child("w:sectPr") ||
             (records[j].in_table && !records[i].in_table);
    };
    for (size_t j = joins ? prev + 1 : i; j < i && joins; ++j)
      joins = records[j].in_toc || (!prose_line(text_at(j)) && !breaks(j));
    if (!joins) close_run(k);
    run.push_back(k);
  }
  close_run(c.chap_idx.size());
  return c;
}

NodeSet cover_paras(const std::vector<pugi::xml_node>& paras_list, std::optional<size_t> first_chap) {
  NodeSet out;
  if (!first_chap) return out;
  for (size_t i = 0; i <= *first_chap && i < paras_list.size(); ++i) out.insert(paras_list[i]);
  return out;
}

NodeSet table_paragraphs(pugi::xml_node root) {
  // One walk that counts the open tables: a walk per table is quadratic in the nesting depth.
  NodeSet out;
  auto is = [](pugi::xml_node n, const char* name) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
  };
  long depth = 0;
  pugi::xml_node n = root.first_child();
  while (n) {
    if (is(n, "w:tbl")) ++depth;
    else if (depth > 0 && is(n, "w:p")) out.insert(n);
    if (pugi::xml_node c = n.first_child()) {
      n = c;
      continue;
    }
    for (;;) {  // leave n and every ancestor that has no next sibling
      if (is(n, "w:tbl")) --depth;
      if (pugi::xml_node s = n.next_sibling()) {
        n = s;
        break;
      }
      n = n.parent();
      if (!n || n == root) {
        n = pugi::xml_node();
        break;
      }
    }
  }
  return out;
}

namespace {

// The tests after the region, table and picture ones, which come first because they need no text.
// `rec` is p's record where the paragraph is read as the reading read it (a paragraph without a
// field instruction holds no contents field), none for the tree as a fix pass left it.
bool prose_target(pugi::xml_node p, std::string_view t, const Paragraph* rec, const Reading& rd, size_t idx) {
  if (t.empty()) return false;
  if (is_toc_residue(t) || ((!rec || rec->has_field) && _para_has_toc_field(p))) return false;
  if (is_toc_style_id(_cur_style_ref(p), &rd.style_map(), &rd.view().heading_sids)) return false;
  if (is_structural_title(t)) return false;
  if (rd.heading_level(idx)) return false;
  if (rec ? rd.non_prose(idx) : is_non_prose_line(rd.format(), p, t)) return false;
  // By what the line is, whatever region it was read in: an entry's marks are the citation style's.
  if (keeps_entry_punctuation(t)) return false;
  return !rd.cap_targets().count(p);
}

}  // namespace

bool _punct_target(pugi::xml_node p, size_t idx, const Reading& rd) {
  if (!rd.in_body(idx) || rd.tbl_ps().count(p) || _has_image(p)) return false;
  return prose_target(p, text::strip(para_text(p)), nullptr, rd, idx);
}

NodeSet punctuation_targets(const Reading& rd) {
  const std::vector<Paragraph>& records = rd.records();
  NodeSet out;
  for (size_t i = 0; i < records.size(); ++i) {
    const Paragraph& rec = records[i];
    pugi::xml_node p = rec.elem;
    if (!rd.in_body(i) || rd.tbl_ps().count(p) || rec.has_image) continue;
    if (prose_target(p, text::strip(rec.text), &rec, rd, i))
      out.insert(p);
  }
  return out;
}

std::optional<std::string> back_page_kind(std::string_view t) {
  switch (back_matter_kind(t).value_or(BackKind::appendix)) {
    case BackKind::appendix: return std::nullopt;
    case BackKind::resume: return "resume";
    case BackKind::publications: return "publications";
    default: return "back";
  }
}

namespace {

// 「附录A  博士期间工作成果」, 「附录 A 程序清单」, 「附录1：…」, 「附录一 …」: the label, then its name; a
// comma after the label makes a sentence of it.
bool is_named_appendix_title(std::string_view stripped) {
  static const re::Regex comma(R"(^\s*[，,。])");
  const std::optional<size_t> end = appendix_label_end(stripped);
  return end && !comma.match(stripped.substr(*end));
}

// The styles the template names for an appendix's title (「附录标题 1」, 「Appendix Title」). The
// label Word draws from a list level (「附录 %1」) is among the paragraph's words.
std::set<std::string> appendix_styles(const DocFormat& f) {
  std::set<std::string> out;
  for (const auto& [sid, node] : f.style_nodes) {
    const char* raw = node.child("w:name").attribute("w:val").value();
    // Most styles name neither: they are not lowered.
    if (!std::strstr(raw, "附录") && !std::strstr(raw, "ppendix") && !std::strstr(raw, "PPENDIX")) continue;
    const std::string name = text::lower(raw);
    if ((text::contains(name, "附录") || text::contains(name, "appendix")) &&
        (text::contains(name, "标题") || text::contains(name, "title") || text::contains(name, "heading")))
      out.insert(sid);
  }
  return out;
}

}  // namespace

std::vector<StructuralSection> structural_sections(const std::vector<Paragraph>& records,
                                                   const ParagraphHeadings& heads, const NodeSet& tbl_ps,
                                                   const StylesMap& styles_map, const DocFormat& fmt,
                                                   std::optional<size_t> first_chap, std::optional<size_t> ref_start,
                                                   std::optional<size_t> back_start) {
  auto toc_para = [&](pugi::xml_node p) {
    return is_toc_style_id(_cur_style_ref(p), &styles_map) || _para_has_toc_field(p);
  };
  auto is_front = [](const std::string& cat) {
    return cat == "abstract" || cat == "keywords" || cat == "en_abstract" || cat == "en_keywords";
  };
  // 「附录1：翻译文献原文」 under the page title 「附录：翻译文献」 is a sub-title of that page: the
  // template gives it a look of its own, so the page title's requirement is not its.
  bool appendix_page = false;
  std::vector<StructuralSection> out;
  bool seen_en_abstract = false;
  const std::set<std::string> appendix_sids = appendix_styles(fmt);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string_view t = heads.words(i);
    if (t.empty() || tbl_ps.count(records[i].elem)) continue;
    // A contents entry is passed over before it can move seen_en_abstract on; the classification
    // reads the text alone, so the contents test, a walk of the paragraph, waits for a title.
    std::optional<std::string> cat = classify_structural_title(t, seen_en_abstract);
    if (!cat && is_named_appendix_title(t)) cat = "appendix";
    if (!cat && !appendix_sids.empty() && records[i].style && appendix_sids.count(*records[i].style)) cat = "appendix";
    // The other back pages stand past the body's end only: a declaration before the chapters is
    // the front matter's.
    if (!cat && ((back_start && i >= *back_start) || (ref_start && i > *ref_start))) cat = back_page_kind(t);
    if (!cat || records[i].in_toc || toc_para(records[i].elem)) continue;
    if (*cat == "en_abstract") seen_en_abstract = true;
    if (*cat == "appendix") {
      const bool numbered = appendix_label_end(t).has_value();
      if (numbered && appendix_page) continue;
      appendix_page = !numbered;
    } else {
      appendix_page = false;
    }
    if (is_front(*cat) ? first_chap && i >= *first_chap : ref_start && i <= *ref_start && !(back_start && i >= *back_start))
      continue;
    out.push_back({i, *cat, {}});
  }

  for (size_t k = 0; k < out.size(); ++k) {
    StructuralSection& e = out[k];
    if (e.cat == "appendix" || e.cat == "keywords" || e.cat == "en_keywords") continue;
    size_t end = k + 1 < out.size() ? out[k + 1].title : records.size();
    if (is_front(e.cat) && first_chap && end > *first_chap) end = *first_chap;
    bool title_block = e.cat == "abstract" || e.cat == "en_abstract";  // the lines right under the title
    for (size_t j = e.title + 1; j < end; ++j) {
      pugi::xml_node cp = records[j].elem;
      const std::string_view ct = heads.words(j);
      if (tbl_ps.count(cp) || records[j].in_toc || toc_para(cp)) continue;
      // A list item's indent is its list's; a line the template marks by colour alone is its word
      // to the author (「“致谢”用三号黑体加粗居中……」), not the page's text.
      if (ct.empty() || _has_image(cp) || every_run_coloured(fmt, cp)) continue;
      if (is_list_item(fmt, cp)) {
        e.items.push_back(j);
        continue;
      }
      // The next part's title ends the page: the contents (「目录」 and its lines, typed by hand
      // where no field makes them), the résumé, the publication list and the declarations are pages
      // of their own.
      if (heads.level(j) || is_reference_heading_line(ct) || classify_structural_title(ct) ||
          is_back_matter_title(ct) || is_keywords_line(ct) || is_front_only_title(ct) || toc_line(ct))
        break;
      title_block = title_block && is_title_block_line(ct, effective_jc(fmt, cp));
      if (!title_block) e.text.push_back(j);
    }
  }
  return out;
}

}  // namespace dorvane::docxutils
