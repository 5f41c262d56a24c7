#include "core/docxutils/regions.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/toc.hpp"
#include "base/xml.hpp"

namespace dorvane::docxutils {

const re::Regex& chap_cand_re() {
  static const re::Regex re(CHAP_CAND);
  return re;
}

bool in_body_region(size_t idx, std::optional<size_t> first_chap, std::optional<size_t> ref_start) {
  return first_chap && idx > *first_chap && (!ref_start || idx < *ref_start);
}

namespace {

std::string squeeze_lower(std::string_view s) {
  std::string out;
  const std::string low = text::lower(text::strip(s));
  size_t pos = 0;
  while (pos < low.size()) {
    char32_t c = text::next_cp(low, pos);
    if (!text::is_space(c)) text::append_cp(out, c);
  }
  return out;
}

// A contents entry keeps its page number or its leader; the heading itself has neither.
bool carries_page_number(std::string_view t) {
  static const re::Regex page_tail(R"((?<![\d\[［(（])\d{1,4}$)");
  static const re::Regex leader(R"([.…·\-—_－]{3,})");
  return page_tail.search(t) || leader.search(t);
}

// 「7.参考文献：」, 「第七章 参考文献」: the reference heading numbered like the chapters. Only the
// bare heading words may follow the number, so a numbered sentence never qualifies.
bool is_numbered_reference_heading(std::string_view t) {
  static const re::Regex number(
      R"(^(?:\d{1,3}(?:\.\d{1,3})*[.．、]?|第[一二三四五六七八九十百千\d]+[章篇节]|[（(][一二三四五六七八九十]{1,3}[）)]|[一二三四五六七八九十]{1,3}[、.．])\s*)");
  static const std::u32string ordinal_firsts = U"（(一二三四五六七八九十";
  size_t first_at = 0;
  const char32_t first = t.empty() ? 0 : text::next_cp(t, first_at);
  if (!_starts_numbered(t) && ordinal_firsts.find(first) == std::u32string::npos) return false;
  auto m = number.match(t);
  if (!m || m->end() == 0) return false;
  static const std::vector<std::string> folded = [] {
    std::vector<std::string> v;
    for (const auto& kw : REFERENCE_KEYWORDS) v.push_back(squeeze_lower(kw));
    return v;
  }();
  static const size_t longest = [] {
    size_t n = 0;
    for (const auto& kw : folded) n = std::max(n, kw.size());
    return n;
  }();
  // Lowering never turns one character into fewer, nor a letter into white space or one of the
  // stripped marks: more characters than the longest word has bytes cannot fold to a word.
  const std::string_view tail = std::string_view(t).substr(m->end());
  static const std::u32string marks = text::to_u32("：:.。");
  // Nor does lowering turn a Chinese character or a mark into anything else, nor anything but an
  // ASCII capital into an ASCII letter: the first solid character can refuse a tail unlowered.
  static const std::u32string firsts = [] {
    std::u32string f;
    for (const auto& kw : folded) {
      size_t at = 0;
      if (!kw.empty()) f.push_back(text::next_cp(kw, at));
    }
    return f;
  }();
  size_t solid = 0;
  for (size_t pos = 0; pos < tail.size() && solid <= longest;) {
    char32_t c = text::next_cp(tail, pos);
    if (text::is_space(c) || marks.find(c) != std::u32string::npos) continue;
    if (solid++ == 0) {
      if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
      if ((c < 0x80 || (c >= 0x4E00 && c <= 0x9FFF)) && firsts.find(c) == std::u32string::npos) return false;
    }
  }
  if (solid > longest) return false;
  const std::string rest = text::strip_chars(squeeze_lower(tail), "：:.。");
  if (rest.empty()) return false;
  return std::find(folded.begin(), folded.end(), rest) != folded.end();
}

// The first chapter heading at or after paragraph `from`; without one, the first paragraph there
// that reads as a heading or is long enough to be body text.
std::optional<size_t> first_chapter(const std::vector<pugi::xml_node>& paras_list, const std::vector<std::string>& texts,
                                    const NodeSet& tbl_ps, const StylesMap& styles_map,
                                    const std::set<std::string>& heading_sids, const DocFormat* fmt, size_t from,
                                    const std::vector<Paragraph>* recs, const StyleLevels* levels, bool* fallback) {
  if (fallback) *fallback = false;
  static const re::Regex multi_num(R"(^\d+\.\d+)");
  static const re::Regex single_num(R"(^\d{1,3}[.\s、：:（(\t])");
  static const re::Regex cn_ord("^[一二三四五六七八九十百千]+、");
  for (size_t i = from; i < paras_list.size(); ++i) {
    const std::string& t = texts[i];
    if (_region_skip(paras_list[i], t, styles_map, heading_sids, recs ? &(*recs)[i] : nullptr)) continue;
    // The level the profile maps the paragraph's style to decides where it maps one.
    std::optional<int> mapped;
    if (levels && recs && (*recs)[i].style)
      if (auto it = levels->find(*(*recs)[i].style); it != levels->end()) mapped = it->second;
    if (mapped && *mapped != 1) continue;
    // A chapter heading whose number comes from automatic numbering is known by its outline level.
    const bool styled = fmt && !tbl_ps.count(paras_list[i]) &&
                        (mapped ? *mapped == 1 : outline_level(*fmt, paras_list[i]) == 1) && !is_front_only_title(t) &&
                        !is_structural_title(t);
    if (!styled && detect_heading(t).level != 1) continue;
    const bool flag = styled || chap_cand_re().match(t) || multi_num.match(t) || single_num.match(t) || cn_ord.match(t);
    if (flag && !_looks_like_body_despite_heading_style(t)) return i;
  }
  if (fallback) *fallback = true;
  for (size_t i = from; i < paras_list.size(); ++i) {
    pugi::xml_node p = paras_list[i];
    if (tbl_ps.count(p)) continue;
    const std::string& t = texts[i];
    if (_region_skip(p, t, styles_map, heading_sids, recs ? &(*recs)[i] : nullptr) || is_structural_title(t)) continue;
    const auto lv = detect_heading(t).level;
    if ((lv && *lv >= 1 && *lv <= 4) || text::length(t) >= 20) return i;
  }
  return std::nullopt;
}

}  // namespace

bool is_front_page_title(std::string_view t) { return is_front_only_title(t) && !carries_page_number(t); }

bool is_reference_heading_line(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  if (t.empty()) return false;
  if (is_numbered_reference_heading(t)) return !carries_page_number(t);
  if (!is_reference_heading(t) || is_toc_residue(t) || carries_page_number(t)) return false;
  // The bare word, whatever mark ends it, is the heading; anything longer is one only as a short
  // line: a sentence that starts with the word is body text.
  static const std::vector<std::string> folded = [] {
    std::vector<std::string> v;
    for (const auto& kw : REFERENCE_KEYWORDS) v.push_back(squeeze_lower(kw));
    return v;
  }();
  if (text::length(t) <= 40) {
    const std::string bare = text::strip_chars(squeeze_lower(t), "：:.。");
    if (std::find(folded.begin(), folded.end(), bare) != folded.end()) return true;
  }
  // 「参考文献著录项目：」 leads in to what follows it.
  if (text::ends_with(t, "：") || text::ends_with(t, ":")) return false;
  return !_looks_like_body_despite_heading_style(t);
}

bool is_back_matter_title(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  if (t.empty() || carries_page_number(t) || is_toc_residue(t)) return false;
  static const re::Regex number(
      R"(^(?:第[一二三四五六七八九十百千\d]+[章篇节]|\d{1,3}(?:\.\d{1,3})*[.．、]?|[一二三四五六七八九十]{1,3}、)\s*)");
  std::string rest(t);
  if (auto m = number.match(rest)) rest = rest.substr(m->end());
  if (_looks_like_body_despite_heading_style(rest)) return false;
  rest = squeeze_lower(rest);
  for (std::string_view k : {"致谢", "谢辞", "附录", "攻读", "后记", "个人简历", "作者简介", "作者简历", "acknowledg",
                             "appendix", "appendices"})
    if (text::starts_with(rest, k)) return true;
  if (is_declaration_title(rest)) return true;
  return text::contains(rest, "期间") &&
         (text::contains(rest, "成果") || text::contains(rest, "论文") || text::contains(rest, "发表"));
}

bool ends_reference_list(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  if (reads_as_reference_entry(t)) return false;
  if (is_back_matter_title(t) || is_front_only_title(t)) return true;
  if (!is_structural_title(t)) return false;
  if (text::ends_with(t, "：") || text::ends_with(t, ":")) return false;
  return !is_reference_heading(t) ? !_looks_like_body_despite_heading_style(t) : is_reference_heading_line(t);
}

bool reads_as_reference_entry(std::string_view text) {
  static const re::Regex number(R"(^\s*[\[［【]\s*\d{1,4}\s*[\]］】])");
  static const re::Regex type_mark(R"([\[［][A-Z]{1,2}(?:/[A-Z]{2})?[\]］])");
  const std::string t(text);
  return number.match(t).has_value() || type_mark.search(t).has_value();
}

bool ReferenceNotes::next(std::string_view text) {
  const std::string t = text::strip(text);
  if (t.empty()) return false;
  const bool opens = text::starts_with(t, "｛") || text::starts_with(t, "{");
  const bool closes = text::ends_with(t, "｝") || text::ends_with(t, "}");
  if (opens || in_braces) {
    in_braces = !closes;
    return true;
  }
  static const re::Regex note_lead(R"(^(?:注意|注|说明|备注|提示)\s*[:：])");
  // A line the template marks for deletion (「……（正式论文删除此行）」).
  static const re::Regex delete_mark(R"([（(【\[][^）)】\]]*删除(?:此|本|该)?[行段][^）)】\]]*[）)】\]]\s*$)");
  if (delete_mark.search(t)) return true;
  const bool parenthesised = (text::starts_with(t, "（") && text::ends_with(t, "）")) ||
                             (text::starts_with(t, "(") && text::ends_with(t, ")"));
  return (parenthesised && !reads_as_reference_entry(t)) || note_lead.match(t).has_value();
}

bool is_declaration_title(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  if (t.empty() || text::length(t) > 30 || carries_page_number(t) || is_toc_residue(t)) return false;
  // A sentence (「本人郑重声明：所呈交的学位论文……」) is the declaration's text, not its title.
  for (std::string_view mark : {"，", "。", "；", "：", ",", ";", ":"})
    if (text::contains(t, mark)) return false;
  // A title ends with its word (a part number may follow); 「本人声明所引文献均已列出」 is a sentence.
  static const re::Regex title_end(R"((声\s*明|授权书|授权说明)\s*([（(]\s*\d+\s*[)）])?$)");
  return title_end.search(std::string(t)).has_value();
}

namespace {

// A colour a reader tells from the black of the text: not auto, nor black or a near-black grey or
// slate (entries pasted from a web page keep its 2E414F).
bool shows_colour(std::string_view val) {
  if (val.size() != 6) return false;
  int hi = 0, lo = 255;
  for (size_t k = 0; k < 6; k += 2) {
    int v = 0;
    for (size_t j = k; j < k + 2; ++j) {
      const int c = val[j] | 0x20;
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    hi = std::max(hi, v);
    lo = std::min(lo, v);
  }
  return hi - lo >= 0x40 || hi >= 0x80;
}

// Every run of p that shows text wears such a colour (a text box's lines are its own).
bool every_run_coloured(const DocFormat& f, pugi::xml_node p) {
  bool any = false, all = true;
  xml::walk_elements(p, [&](pugi::xml_node n) {
    if (std::strcmp(n.name(), "w:p") == 0) return xml::Visit::skip;
    if (std::strcmp(n.name(), "w:r") != 0) return xml::Visit::descend;
    bool shows = false;
    for (pugi::xml_node t : xml::children(n, "w:t")) shows = shows || !text::strip(xml::node_text(t)).empty();
    if (!shows) return xml::Visit::skip;
    any = true;
    const std::optional<std::string> c = effective_color(f, p, n);
    all = c && shows_colour(*c);
    return all ? xml::Visit::skip : xml::Visit::stop;
  });
  return any && all;
}

// An instruction a template marks by its colour alone (every run red, blue, green …) in a line
// that reads as no entry: no entry number or type mark, no publication year, no full stop between
// an entry's parts (「王五. 书名. 北京: 出版社」; the instructions' sentences end in 「。」), no address
// (a wrapped entry's link), no item of a Word-numbered list. `fmt` gives the colours styles set;
// without it the runs' own count.
bool coloured_instruction(const Paragraph& p, std::string_view t, const DocFormat* fmt) {
  static const DocFormat none;
  static const re::Regex entry_signs(
      R"((?<![\d\-–—－/.])(?:1[5-9]|20)\d{2}(?!\d)|(?<!\d)[.．](?!\d)|https?://|www\.|doi\s*[:：])", re::IGNORECASE);
  if (!p.elem || reads_as_reference_entry(t) || entry_signs.search(std::string(t))) return false;
  const DocFormat& f = fmt ? *fmt : none;
  return !is_list_item(f, p.elem) && every_run_coloured(f, p.elem);
}

}  // namespace

std::optional<size_t> find_ref_start(const std::vector<Paragraph>& paras) {
  // Several checks ask this of every paragraph: the heading test, which fails on almost all of
  // them, comes first.
  std::vector<size_t> cands;
  for (size_t i = 0; i < paras.size(); ++i)
    if (!paras[i].in_toc && !paras[i].in_table && is_reference_heading_line(paras[i].text)) cands.push_back(i);
  if (cands.empty()) return std::nullopt;

  auto next_solid = [&](size_t i) -> std::optional<size_t> {
    for (size_t k = i + 1; k < paras.size(); ++k)
      if (!paras[k].in_toc && !text::strip_view(paras[k].text).empty()) return k;
    return std::nullopt;
  };
  // A heading with nothing under it (the next line another title) is a line of a typed contents
  // page; it is passed over while a heading with a section under it exists.
  std::vector<size_t> kept;
  for (size_t c : cands) {
    const auto n = next_solid(c);
    const bool empty_section = !n || is_back_matter_title(paras[*n].text) || is_structural_title(paras[*n].text) ||
                               is_reference_heading_line(paras[*n].text);
    if (!empty_section) kept.push_back(c);
  }
  if (kept.empty()) kept = cands;

  // The back matter (acknowledgements, appendices, the author's publications) starts at its first
  // title after the first heading; a reference heading there belongs to an appendix. The last
  // heading before it opens a list.
  std::optional<size_t> back;
  for (size_t i = kept.front() + 1; i < paras.size() && !back; ++i)
    if (!paras[i].in_toc && is_back_matter_title(paras[i].text)) back = i;
  size_t pick = 0;
  while (pick + 1 < kept.size() && (!back || kept[pick + 1] < *back)) ++pick;

  // Entries follow a heading: among the first lines under it, past the template's notes, one reads
  // as an entry before a heading or a sentence does.
  auto entries_follow = [&](size_t c) {
    ReferenceNotes notes;
    int seen = 0;
    for (size_t k = c + 1; k < paras.size() && seen < 3; ++k) {
      const std::string_view t = text::strip_view(paras[k].text);
      if (paras[k].in_toc || t.empty() || notes.next(t) || coloured_instruction(paras[k], t, nullptr)) continue;
      if (reads_as_reference_entry(t)) return true;
      if (is_reference_heading_line(t) || ends_reference_list(t) || text::contains(t, "。")) return false;
      ++seen;
    }
    return false;
  };
  // The list starts at the first heading that entries follow and whose list runs on past the later
  // heading: that one (「References」 over the English half) is a group label of it. A heading
  // under prose is a section of the body about references; a chapter's own list ends at the next
  // chapter.
  while (pick > 0 && entries_follow(kept[pick - 1]) && reference_list(paras, kept[pick - 1]).end > kept[pick]) --pick;
  return kept[pick];
}

bool is_reference_group_label(std::string_view trimmed_text) {
  static const std::vector<std::string> words = {
      "中文文献", "英文文献", "外文文献", "日文文献", "俄文文献", "中文参考文献", "英文参考文献", "外文参考文献",
      "中文部分", "英文部分", "外文部分", "中文", "英文", "外文", "专著", "著作", "图书", "普通图书", "书籍",
      "期刊", "期刊论文", "期刊文章", "学术期刊", "学位论文", "博士论文", "硕士论文", "会议论文", "会议录",
      "论文集", "专利", "标准", "报告", "科技报告", "报纸", "报纸文章", "电子资源", "电子文献", "网络资源",
      "网络文献", "数据库", "汇编", "档案", "古籍", "其他", "其它", "其他文献", "books", "journals",
      "journalarticles", "conferencepapers", "theses", "dissertations", "patents", "standards", "reports",
      "others", "chinesereferences", "englishreferences", "onlineresources", "websites"};
  auto is_word = [&](std::string_view w) {
    const std::string k = text::lower(text::strip_chars(w, "：:"));
    return std::find(words.begin(), words.end(), k) != words.end();
  };
  const std::string compact = text::remove_space(trimmed_text);
  if (compact.empty() || text::length(compact) > 30) return false;
  if (is_word(compact)) return true;
  // A group title behind a Chinese group number: 「（一）专著」, 「二、中文参考文献」.
  static const re::Regex cn_number(R"(^(?:[（(][一二三四五六七八九十]{1,3}[）)]|[一二三四五六七八九十]{1,3}[、.．]))");
  static const re::Regex has_digit(R"(\d)");
  if (auto m = cn_number.match(compact)) return m->end() < compact.size() && !has_digit.search(compact);
  // A label word behind a digit (「1. 中文文献」) or in brackets (「【期刊】」, 「[英文文献]」).
  static const re::Regex digit_number(R"(^\d{1,2}[、.．)）]?)");
  if (auto m = digit_number.match(compact)) return is_word(compact.substr(m->end()));
  static const re::Regex bracketed(R"(^[【\[［〔](.+)[】\]］〕][：:]?$)");
  if (auto m = bracketed.match(compact)) return is_word(m->group(1));
  return false;
}

std::vector<size_t> ReferenceList::entries() const {
  std::vector<size_t> out;
  for (const auto& [i, kind] : lines)
    if (kind == RefLine::entry) out.push_back(i);
  return out;
}

namespace {

// The level a heading style gives a record: its outline level where the formats are known, else
// the level its style id names (「Heading2」, 「标题 2」).
std::optional<int> styled_level(const Paragraph& rec, const DocFormat* fmt) {
  if (fmt && rec.elem) return outline_level(*fmt, rec.elem);
  if (!rec.style) return std::nullopt;
  static const re::Regex id(R"(^(?:heading|标题)\s*(\d))", re::IGNORECASE);
  if (auto m = id.match(*rec.style)) return text::to_int(m->group(1)).value_or(0);
  return std::nullopt;
}

}  // namespace

ReferenceList reference_list(const std::vector<Paragraph>& paras, size_t heading, const DocFormat* fmt) {
  static const re::Regex chapter(R"(^第[0-9一二三四五六七八九十]+章)");
  static const re::Regex appendix(R"(^附录[A-Za-z0-9])");
  ReferenceList out;
  out.heading = heading;
  out.end = paras.size();
  ReferenceNotes notes;
  // Sentences above the first numbered entry are the template's words on how to write the list
  // (「参考文献采用顺序编码制，文献类型……普通图书[M]……。」), not entries. Without numbered entries
  // nothing tells them apart, and none is taken for one.
  static const re::Regex typed_number(R"(^[\[［]\s*\d+\s*[\]］])");
  size_t first_entry = heading;
  for (size_t i = heading + 1; i < paras.size(); ++i) {
    const std::string t = text::strip(paras[i].text);
    if (t.empty() || paras[i].in_table || paras[i].in_toc) continue;
    if (typed_number.match(t) || (fmt && paras[i].elem && is_list_item(*fmt, paras[i].elem))) {
      first_entry = i;
      break;
    }
    if (ends_reference_list(t)) break;
  }
  for (size_t i = heading + 1; i < paras.size(); ++i) {
    const Paragraph& p = paras[i];
    const std::string t = text::strip(p.text);
    if (p.in_table || p.in_toc) continue;
    if (t.empty()) {
      // A chapter whose title is its number alone (「附录A」 from a numbered heading style) ends it.
      if (fmt && p.elem && styled_level(p, fmt) == 1 && is_list_item(*fmt, p.elem)) {
        out.end = i;
        break;
      }
      continue;
    }
    const bool entry_like = reads_as_reference_entry(t);
    // A second list heading (「References」, 「英文文献」) heads a group of the same list.
    if (!entry_like && is_reference_heading_line(t)) {
      out.lines.emplace_back(i, RefLine::label);
      continue;
    }
    const std::optional<int> styled = entry_like ? std::nullopt : styled_level(p, fmt);
    auto back_word = [&] {
      for (std::string_view k : {"附录", "致谢", "攻读", "后记", "个人简历", "作者简介", "声明"})
        if (text::contains(t, k)) return true;
      return false;
    };
    // A numbered title of a later part (「1 结论」, 「五、致谢」) is a chapter.
    static const re::Regex part_title(
        R"(^(?:第?[0-9一二三四五六七八九十百]+[\.、\s]*)?(?:结论|致谢|附录|目录|摘要|abstract|conclusion|acknowledg|appendix|bibliograph))",
        re::IGNORECASE);
    const std::string compact = text::remove_space(t);
    const bool numbered_part = !entry_like && text::length(compact) <= 24 && part_title.match(compact);
    const bool label = !entry_like && is_reference_group_label(t);
    // A note in the heading's style (「（10 ~ 20篇）」 under it) ends nothing.
    const bool preamble = i < first_entry && text::contains(t, "。") && text::length(t) >= 12;
    const bool note = !label && (notes.next(t) || coloured_instruction(p, t, fmt) || preamble);
    // A new chapter or the back matter ends the list; a heading of a lower level inside it is a
    // group label, and so is a group's name that also names a page (「学位论文」 over theses).
    const bool ends_by_words = appendix.match(t) || (!entry_like && chapter.match(t)) || numbered_part;
    const bool kept_label = label && !ends_by_words && !is_back_matter_title(t);
    if ((!kept_label && (ends_reference_list(t) || ends_by_words)) || (styled == 1 && !label && !note) ||
        (styled && back_word())) {
      out.end = i;
      break;
    }
    if (label || note) {
      out.lines.emplace_back(i, label ? RefLine::label : RefLine::note);
      continue;
    }
    out.lines.emplace_back(i, styled && *styled <= 6 ? RefLine::label : RefLine::entry);
  }
  return out;
}

bool _region_skip(pugi::xml_node p, const std::string& t, const StylesMap& styles_map,
                  const std::set<std::string>& heading_sids, const Paragraph* rec) {
  return t.empty() || is_toc_residue(t) || is_toc_style_id(_cur_style_ref(p), &styles_map, &heading_sids) ||
         ((!rec || rec->has_field) && _para_has_toc_field(p));
}

bool records_align(const std::vector<pugi::xml_node>& paras_list, const std::vector<Paragraph>* records) {
  bool aligned = records && records->size() == paras_list.size();
  for (size_t i = 0; aligned && i < paras_list.size(); ++i) aligned = (*records)[i].elem == paras_list[i];
  return aligned;
}

std::vector<std::string> stripped_texts(const std::vector<pugi::xml_node>& paras_list,
                                        const std::vector<Paragraph>* records) {
  std::vector<std::string> texts;
  texts.reserve(paras_list.size());
  const bool aligned = records_align(paras_list, records);
  for (size_t i = 0; i < paras_list.size(); ++i)
    texts.push_back(text::strip(aligned ? std::string_view((*records)[i].text) : std::string_view(para_text(paras_list[i]))));
  return texts;
}

namespace {

std::optional<int> level_by_style(const DocFormat& fmt, pugi::xml_node p, const std::optional<std::string>& style,
                                  std::string_view t, bool styled_chapters, const StyleLevels* levels) {
  if (levels && style && !style->empty())
    if (auto it = levels->find(*style); it != levels->end()) return it->second;
  return heading_level(fmt, p, t, styled_chapters);
}

}  // namespace

std::optional<int> mapped_heading_level(const DocFormat& fmt, const Paragraph& p, std::string_view t,
                                        bool styled_chapters, const StyleLevels* levels) {
  return level_by_style(fmt, p.elem, p.style, t, styled_chapters, levels);
}

std::optional<int> mapped_heading_level(const DocFormat& fmt, pugi::xml_node p, std::string_view t,
                                        bool styled_chapters, const StyleLevels* levels) {
  return level_by_style(fmt, p, levels && !levels->empty() ? _cur_style_id(p) : std::nullopt, t, styled_chapters,
                        levels);
}

Regions find_regions(const std::vector<Paragraph>& records, const DocFormat& fmt, const StyleLevels* levels,
                     const std::set<std::string>& heading_sids) {
  std::vector<pugi::xml_node> nodes;
  nodes.reserve(records.size());
  NodeSet tbl_ps;
  for (const Paragraph& r : records) {
    nodes.push_back(r.elem);
    if (r.in_table) tbl_ps.insert(r.elem);
  }
  const StylesMap styles = fmt.styles_doc ? styles_from_xml(fmt.styles_doc->root()) : StylesMap();
  return find_regions(nodes, tbl_ps, styles, heading_sids, &fmt, &records, levels);
}

Regions find_regions(const std::vector<pugi::xml_node>& paras_list, const NodeSet& tbl_ps,
                     const StylesMap& styles_map, const std::set<std::string>& heading_sids,
                     const DocFormat* fmt, const std::vector<Paragraph>* records, const StyleLevels* levels) {
  Regions r;
  const std::vector<std::string> texts = stripped_texts(paras_list, records);
  // The rule over the records of the whole tree, so checker and fixer name the same heading.
  if (!paras_list.empty()) {
    std::vector<Paragraph> own;
    if (!records) {
      pugi::xml_node top = paras_list.front();
      while (top.parent() && top.parent().type() != pugi::node_document) top = top.parent();
      own = paragraphs(top, &styles_map);
    }
    const std::vector<Paragraph>& recs = records ? *records : own;
    if (auto k = find_ref_start(recs)) {
      std::unordered_map<pugi::xml_node, size_t, NodeHash> pos;
      for (size_t i = 0; i < paras_list.size(); ++i) pos.emplace(paras_list[i], i);
      auto it = pos.find(recs[*k].elem);
      if (it != pos.end()) r.ref_start = it->second;
    }
  }

  // The body starts after the last page that only the front matter has (摘要, 目录, 图目录, a
  // declaration): a cover title or those pages' titles in a heading style are no chapter.
  const std::vector<Paragraph>* aligned = records_align(paras_list, records) ? records : nullptr;
  std::optional<size_t> front_end;
  for (size_t i = 0; i < paras_list.size() && (!r.ref_start || i < *r.ref_start); ++i) {
    const std::string& t = texts[i];
    if (tbl_ps.count(paras_list[i]) ||
        _region_skip(paras_list[i], t, styles_map, heading_sids, aligned ? &(*aligned)[i] : nullptr))
      continue;
    if (is_front_page_title(t)) front_end = i;
  }

  // A document whose only such title follows its chapters (a declaration at the end) has its
  // chapters found from the start.
  for (const std::optional<size_t> from : {front_end, std::optional<size_t>()}) {
    r.first_chap = first_chapter(paras_list, texts, tbl_ps, styles_map, heading_sids, fmt, from ? *from + 1 : 0,
                                 aligned, levels,
                                 &r.first_chap_fallback);
    if (r.first_chap || !from) break;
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
    if (in_body_region(i, regions.first_chap, regions.ref_start) && own_rows(outer) > 1) out.push_back(outer);
  }
  return out;
}

std::set<size_t> clustered(const std::vector<size_t>& cand) {
  std::set<size_t> out;
  for (size_t k = 0; k < cand.size(); ++k) {
    const bool near_prev = k > 0 && cand[k] - cand[k - 1] <= static_cast<size_t>(K_CLUSTER);
    const bool near_next = k + 1 < cand.size() && cand[k + 1] - cand[k] <= static_cast<size_t>(K_CLUSTER);
    if (near_prev || near_next) out.insert(cand[k]);
  }
  return out;
}

ChapterCluster chapter_cluster(const std::vector<pugi::xml_node>& paras_list, const std::vector<Paragraph>* records) {
  ChapterCluster c;
  const std::vector<std::string> texts = stripped_texts(paras_list, records);
  const bool aligned = records_align(paras_list, records);
  // The lines of a contents field are no candidates: its last 第X章 line would demote the first
  // chapter right after it.
  for (size_t i = 0; i < paras_list.size(); ++i)
    if (!(aligned && (*records)[i].in_toc) && chap_cand_re().match(texts[i])) c.chap_idx.push_back(i);
  c.demote = clustered(c.chap_idx);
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

NodeSet table_paragraphs(pugi::xml_node root, const std::vector<pugi::xml_node>& paras_list,
                         const std::vector<Paragraph>* records) {
  if (!records_align(paras_list, records)) return table_paragraphs(root);
  NodeSet out;
  for (const Paragraph& r : *records)
    if (r.in_table) out.insert(r.elem);
  return out;
}

namespace {

// The tests after the region, table and picture ones, which come first because they need no text.
// `rec`, when given, is p's record: a paragraph without a field instruction holds no contents field.
bool prose_target(pugi::xml_node p, std::string_view t, const CaptionTargets& cap_targets,
                  const StylesMap* styles_map, const std::set<std::string>* heading_sids, const DocFormat* fmt,
                  const Paragraph* rec = nullptr) {
  if (t.empty()) return false;
  if (is_toc_residue(t) || ((!rec || rec->has_field) && _para_has_toc_field(p))) return false;
  if (is_toc_style_id(_cur_style_ref(p), styles_map, heading_sids)) return false;
  if (is_structural_title(t)) return false;
  if (detect_heading(t).level) return false;
  if (fmt && (rec ? is_non_prose_line(*fmt, *rec, t) : is_non_prose_line(*fmt, p, t))) return false;
  return !cap_targets.count(p);
}

}  // namespace

bool _punct_target(pugi::xml_node p, size_t idx, std::optional<size_t> first_chap, std::optional<size_t> ref_start,
                   const NodeSet& tbl_ps, const CaptionTargets& cap_targets, const StylesMap* styles_map,
                   const std::set<std::string>* heading_sids, const DocFormat* fmt) {
  if (!in_body_region(idx, first_chap, ref_start) || tbl_ps.count(p) || _has_image(p)) return false;
  return prose_target(p, text::strip(para_text(p)), cap_targets, styles_map, heading_sids, fmt);
}

bool _punct_target(pugi::xml_node p, std::string_view stripped_text, size_t idx, std::optional<size_t> first_chap,
                   std::optional<size_t> ref_start, const NodeSet& tbl_ps, const CaptionTargets& cap_targets,
                   const StylesMap* styles_map, const std::set<std::string>* heading_sids, const DocFormat* fmt) {
  if (!in_body_region(idx, first_chap, ref_start) || tbl_ps.count(p) || _has_image(p)) return false;
  return prose_target(p, stripped_text, cap_targets, styles_map, heading_sids, fmt);
}

NodeSet punctuation_targets(pugi::xml_node root, const StylesMap& styles_map, const DocFormat& fmt,
                            const std::set<std::string>& heading_sids, const std::vector<Paragraph>* records) {
  // The records are every w:p of the tree in document order: they save a walk.
  std::vector<pugi::xml_node> paras;
  if (records) {
    paras.reserve(records->size());
    for (const Paragraph& r : *records) paras.push_back(r.elem);
  } else {
    paras = xml::descendants(root, "w:p");
  }
  const NodeSet tbl_ps = table_paragraphs(root, paras, records);
  const Regions reg = find_regions(paras, tbl_ps, styles_map, heading_sids, &fmt, records);
  const CaptionTargets cap_targets = _caption_targets(root, records);
  const std::vector<std::string> texts = stripped_texts(paras, records);
  NodeSet out;
  for (size_t i = 0; i < paras.size(); ++i) {
    pugi::xml_node p = paras[i];
    const Paragraph* rec = records ? &(*records)[i] : nullptr;
    if (!in_body_region(i, reg.first_chap, reg.ref_start) || tbl_ps.count(p) || (rec ? rec->has_image : _has_image(p)))
      continue;
    if (prose_target(p, texts[i], cap_targets, &styles_map, &heading_sids, &fmt, rec)) out.insert(p);
  }
  return out;
}

std::vector<StructuralSection> structural_sections(const std::vector<pugi::xml_node>& paras,
                                                   const std::vector<std::string>& texts, const NodeSet& tbl_ps,
                                                   const StylesMap* styles_map, const DocFormat& fmt,
                                                   std::optional<size_t> first_chap, std::optional<size_t> ref_start,
                                                   const std::function<bool(const std::string&)>& wanted) {
  auto toc_para = [&](pugi::xml_node p) {
    return is_toc_style_id(_cur_style_ref(p), styles_map) || _para_has_toc_field(p);
  };
  auto is_front = [](const std::string& cat) {
    return cat == "abstract" || cat == "keywords" || cat == "en_abstract" || cat == "en_keywords";
  };
  std::vector<StructuralSection> out;
  bool seen_en_abstract = false;
  for (size_t i = 0; i < paras.size() && i < texts.size(); ++i) {
    if (texts[i].empty() || tbl_ps.count(paras[i])) continue;
    // A contents entry is passed over before it can move seen_en_abstract on; the classification
    // reads the text alone, so the contents test, a walk of the paragraph, waits for a title.
    const auto cat = classify_structural_title(texts[i], seen_en_abstract);
    if (!cat || toc_para(paras[i])) continue;
    if (*cat == "en_abstract") seen_en_abstract = true;
    if (!wanted(*cat)) continue;
    if (is_front(*cat) ? first_chap && i >= *first_chap : ref_start && i <= *ref_start) continue;
    out.push_back({i, *cat, {}});
  }

  for (size_t k = 0; k < out.size(); ++k) {
    StructuralSection& e = out[k];
    if (e.cat == "appendix" || e.cat == "keywords" || e.cat == "en_keywords") continue;
    size_t end = k + 1 < out.size() ? out[k + 1].title : paras.size();
    if (is_front(e.cat) && first_chap && end > *first_chap) end = *first_chap;
    bool title_block = e.cat == "abstract" || e.cat == "en_abstract";  // the lines right under the title
    for (size_t j = e.title + 1; j < end && j < paras.size() && j < texts.size(); ++j) {
      pugi::xml_node cp = paras[j];
      const std::string& ct = texts[j];
      if (tbl_ps.count(cp) || toc_para(cp)) continue;
      // A list item's indent is its list's; a line the template marks by colour alone is its word
      // to the author (「“致谢”用三号黑体加粗居中……」), not the page's text.
      if (ct.empty() || _has_image(cp) || is_list_item(fmt, cp) || every_run_coloured(fmt, cp)) continue;
      // The next part's title ends the page: the contents (「目录」 and its lines, typed by hand
      // where no field makes them), the résumé, the publication list and the declarations are pages
      // of their own.
      if (detect_heading(ct).level || is_reference_heading_line(ct) || classify_structural_title(ct) ||
          is_back_matter_title(ct) || is_keywords_line(ct) || is_front_only_title(ct) || toc_line(ct))
        break;
      title_block = title_block && is_title_block_line(ct, effective_jc(fmt, cp));
      if (!title_block) e.text.push_back(j);
    }
  }
  return out;
}

DocumentReading read_document(pugi::xml_node root, const std::vector<pugi::xml_node>& paras_list, const std::vector<Paragraph>& records,
                              const NodeSet& tbl_ps, const StylesMap& styles_map, const DocFormat& fmt,
                              const std::set<std::string>& heading_sids, const StyleLevels* levels) {
  DocumentReading r;
  const bool aligned = records_align(paras_list, &records);
  r.styled_chapters = has_styled_chapters(fmt, paras_list);
  r.contents_bookmarks = contents_bookmarks(root);
  r.regions = find_regions(paras_list, tbl_ps, styles_map, heading_sids, &fmt, &records, levels);
  if (r.regions.ref_start) {
    const std::vector<Paragraph> own = aligned ? std::vector<Paragraph>() : paragraphs(root, &styles_map);
    const ReferenceList list = reference_list(aligned ? records : own, *r.regions.ref_start, &fmt);
    r.ref_entries = list.entries();
    if (list.end < paras_list.size()) r.ref_end = list.end;
  }
  r.demoted = chapter_cluster(paras_list, &records).demote;
  r.cap_targets = _caption_targets(root, &records);
  return r;
}

}  // namespace dorvane::docxutils
