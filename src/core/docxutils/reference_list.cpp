#include "core/docxutils/reference_list.hpp"

#include <algorithm>
#include <cstring>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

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

}  // namespace

// A contents entry keeps its page number or its leader; the heading itself has neither.
bool carries_page_number(std::string_view t) {
  static const re::Regex page_tail(R"((?<![\d\[［(（])\d{1,4}$)");
  static const re::Regex leader(R"([.…·\-—_－]{3,})");
  return page_tail.search(t) || leader.search(t);
}

namespace {

// 「7.参考文献：」, 「第七章 参考文献」: the reference heading numbered like the chapters. Only the
// bare heading words may follow the number, so a numbered sentence never qualifies.
bool is_numbered_reference_heading(std::string_view t) {
  static const re::Regex number(R"(^(?:\d{1,3}(?:\.\d{1,3})*[.．、]?|)" + std::string(CHAPTER_LABEL) +
                                R"(|[（(][一二三四五六七八九十]{1,3}[）)]|[一二三四五六七八九十]{1,3}[、.．])\s*)");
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

}  // namespace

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

std::optional<BackKind> back_matter_kind(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  if (t.empty()) return std::nullopt;
  static const re::Regex number("^(?:" + std::string(CHAPTER_LABEL) +
                                R"(|\d{1,3}(?:\.\d{1,3})*[.．、]?|[一二三四五六七八九十]{1,3}、)\s*)");
  std::string_view rest = t;
  // The number opens with 第 and a label, a digit or a numeral: other lines are spared the pattern.
  size_t at = 0;
  const char32_t c0 = text::next_cp(t, at);
  const bool numbered = c0 == U'第' ? chapter_label_end(t).has_value()
                                     : text::digit_value(c0) || std::u32string_view(U"一二三四五六七八九十").find(c0) != std::u32string_view::npos;
  if (auto m = numbered ? number.match(rest) : std::nullopt) rest = rest.substr(m->end());
  // Wider than any title (more than sixty columns read as body below): most paragraphs stop here.
  if (rest.size() > 240) return std::nullopt;
  // Asked of every body paragraph: the title's words are looked for before the tests that run
  // patterns over the whole line, which most lines, holding none of them, never reach. Lowering
  // makes no Chinese character and no 'a' but from 'A', so the first solid character and the
  // declaration's and the publications' words spare most lines even the lowering.
  char32_t first = 0;
  for (size_t pos = 0; pos < rest.size() && (first == 0 || text::is_space(first));) first = text::next_cp(rest, pos);
  static const std::u32string firsts = U"致谢附攻后个作aA";
  bool maybe = firsts.find(first) != std::u32string::npos;
  for (std::string_view k : {"声", "授", "承", "诚", "期"}) maybe = maybe || text::contains(rest, k);
  if (!maybe) return std::nullopt;
  const std::string folded = squeeze_lower(rest);
  static const std::pair<std::string_view, BackKind> kWords[] = {
      {"致谢", BackKind::ack},         {"谢辞", BackKind::ack},          {"acknowledg", BackKind::ack},
      {"附录", BackKind::appendix},    {"appendix", BackKind::appendix}, {"appendices", BackKind::appendix},
      {"攻读", BackKind::publications}, {"个人简历", BackKind::resume},   {"作者简介", BackKind::resume},
      {"作者简历", BackKind::resume},  {"后记", BackKind::other}};
  std::optional<BackKind> kind;
  for (const auto& [k, v] : kWords)
    if (!kind && text::starts_with(folded, k)) kind = v;
  if (!kind && is_declaration_title(folded)) kind = BackKind::other;
  if (!kind && text::contains(folded, "期间") &&
      (text::contains(folded, "成果") || text::contains(folded, "论文") || text::contains(folded, "发表")))
    kind = BackKind::publications;
  if (!kind || carries_page_number(t) || is_toc_residue(t) || _looks_like_body_despite_heading_style(rest))
    return std::nullopt;
  return kind;
}

bool is_back_matter_title(std::string_view text) { return back_matter_kind(text).has_value(); }

std::optional<size_t> appendix_label_end(std::string_view stripped) {
  // A Chinese numeral needs a break after it: 「附录一些数据」 is a sentence.
  static const re::Regex label(
      R"(^附\s*录\s*(?:[A-Za-z](?![A-Za-z0-9])|[0-9]{1,2}(?![0-9])|[一二三四五六七八九十]{1,3}(?=$|[\s：:．.、—\-])))");
  if (!text::starts_with(stripped, "附")) return std::nullopt;
  const auto m = label.match(stripped);
  return m ? std::optional<size_t>(m->end()) : std::nullopt;
}

bool ends_reference_list(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  if (reads_as_reference_entry(t)) return false;
  if (is_back_matter_title(t) || is_front_only_title(t)) return true;
  if (!is_structural_title(t)) return false;
  if (text::ends_with(t, "：") || text::ends_with(t, ":")) return false;
  return !is_reference_heading(t) ? !_looks_like_body_despite_heading_style(t) : is_reference_heading_line(t);
}

namespace {

// 「[1]」 opening the line, or a type mark such as 「[J]」 or 「[EB/OL]」.
bool entry_marks(std::string_view t) {
  static const re::Regex number(R"(^\s*[\[［【]\s*\d{1,4}\s*[\]］】])");
  static const re::Regex type_mark(R"([\[［][A-Z]{1,2}(?:/[A-Z]{2})?[\]］])");
  // Both open with a bracket; most lines asked have none.
  if (t.find('[') == std::string_view::npos && !text::contains(t, "［") && !text::contains(t, "【")) return false;
  return number.match(t).has_value() || type_mark.search(t).has_value();
}

// Two full stops that close a part (not a decimal point, not an initial run together with the
// next word), then a year, then pages, a volume or the end.
bool entry_shape(std::string_view t) {
  static const re::Regex shape(
      R"(^[^。]{1,80}?(?<![\d.．])[.．](?![\d.．])\s*[^。]{1,120}?(?<![\d.．])[.．](?![\d.．])\s*[^。]*?)"
      R"((?<![\d\-–—－/.])(?:1[5-9]|20)\d{2}(?!\d)\s*(?:$|[,，.．;；:：(（]))");
  return !text::contains(t, "。") && shape.search(t).has_value();
}

}  // namespace

EntrySigns reference_entry_signs(std::string_view text) {
  static const re::Regex parts(
      R"((?<![\d\-–—－/.])(?:1[5-9]|20)\d{2}(?!\d)|(?<!\d)[.．](?!\d)|https?://|www\.|doi\s*[:：])", re::IGNORECASE);
  EntrySigns s;
  s.marks = entry_marks(text);
  s.parts = s.marks || parts.search(text).has_value();
  s.shape = s.marks || entry_shape(text);
  return s;
}

bool reads_as_reference_entry(std::string_view text) { return entry_marks(text); }

// Asked of every body paragraph: the parts an entry shows are not looked for.
bool keeps_entry_punctuation(std::string_view text) { return entry_marks(text) || entry_shape(text); }

bool ReferenceNotes::next(std::string_view text) {
  const std::string t = text::strip(text);
  if (t.empty()) return false;
  const bool opens = text::starts_with(t, "｛") || text::starts_with(t, "{");
  const bool closes = text::ends_with(t, "｝") || text::ends_with(t, "}");
  if (opens || in_braces) {
    in_braces = !closes;
    return true;
  }
  static const re::Regex note_lead(R"(^(?:注意|注|说明|备注|提示|(?i:note))\s*[:：])");
  // A line the template marks for deletion (「……（正式论文删除此行）」).
  static const re::Regex delete_mark(R"([（(【\[][^）)】\]]*删除(?:此|本|该)?[行段][^）)】\]]*[）)】\]]\s*$)");
  if (delete_mark.search(t)) return true;
  const bool parenthesised = (text::starts_with(t, "（") && text::ends_with(t, "）")) ||
                             (text::starts_with(t, "(") && text::ends_with(t, ")"));
  return (parenthesised && !reads_as_reference_entry(t)) || note_lead.match(t).has_value();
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

}  // namespace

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

namespace {

// An instruction a template marks by its colour alone (every run red, blue, green …) in a line
// that reads as no entry, neither by its marks nor by its parts (the instructions' sentences end
// in 「。」), and is no item of a Word-numbered list. `fmt` gives the colours styles set; without it
// the runs' own count.
bool coloured_instruction(const Paragraph& p, std::string_view t, const DocFormat* fmt) {
  static const DocFormat none;
  if (!p.elem || reference_entry_signs(t).parts) return false;
  const DocFormat& f = fmt ? *fmt : none;
  return !is_list_item(f, p.elem) && every_run_coloured(f, p.elem);
}

}  // namespace

std::optional<EntryOpener> entry_opener(const Paragraph& p, std::string_view stripped, const DocFormat* fmt) {
  static const re::Regex typed(R"(^[\[［]\s*(\d+)\s*[\]］])");
  if (!stripped.empty() && (stripped[0] == '[' || text::starts_with(stripped, "［")))
    if (const auto m = typed.match(stripped)) return EntryOpener{true, m->end(), text::to_int(m->group(1))};
  if (fmt && p.elem && shows_list_number(*fmt, p.elem)) return EntryOpener{};
  return std::nullopt;
}

namespace {

// Entries follow a heading: among the lines under it, past whatever stands before the first entry
// (the template's notes, a lead-in, the author's sentences on the list), one reads as an entry
// before a title or a heading does. Prose under a heading reaches the next title with no entry.
bool entries_follow(const std::vector<Paragraph>& paras, size_t c, const DocFormat* fmt) {
  constexpr int kLeadLines = 12;
  ReferenceNotes notes;
  int seen = 0;
  for (size_t k = c + 1; k < paras.size() && seen < kLeadLines; ++k) {
    const std::string_view t = text::strip_view(paras[k].text);
    if (paras[k].in_toc || t.empty() || notes.next(t) || coloured_instruction(paras[k], t, fmt)) continue;
    const EntrySigns signs = reference_entry_signs(t);
    if (signs.marks) return true;
    // Word shows an item's number only on the page: the item's parts tell an entry.
    if (signs.parts && entry_opener(paras[k], t, fmt)) return true;
    if (is_reference_heading_line(t) || ends_reference_list(t) || (fmt && paras[k].elem && outline_level(*fmt, paras[k].elem)))
      return false;
    ++seen;
  }
  return false;
}

// The lists of the thesis and the one that ends the body (`main`, an index into `lists`).
struct ListChoice {
  std::vector<ReferenceList> lists;
  size_t main = 0;
};

std::optional<ListChoice> choose_lists(const std::vector<Paragraph>& paras, const DocFormat* fmt,
                                       const ParagraphHeadings& heads) {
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

  // The back matter (an appendix, the author's publications, a résumé) starts at its first title
  // after the first heading; the acknowledgements may stand before the list (结论 → 致谢 → 参考文献)
  // and start none.
  std::optional<size_t> back;
  for (size_t i = kept.front() + 1; i < paras.size() && !back; ++i)
    if (!paras[i].in_toc && back_matter_kind(paras[i].text).value_or(BackKind::ack) != BackKind::ack) back = i;

  // Every heading that entries follow opens a list, wherever it stands: at a chapter's end, after
  // a heading of the same name, in the back matter. A heading inside an earlier list (「References」
  // over the English half) is a group label of that list; a heading over prose opens none.
  ListChoice out;
  size_t free_from = 0;  // the first paragraph no earlier list holds
  for (size_t c : kept) {
    if (c < free_from || !entries_follow(paras, c, fmt)) continue;
    out.lists.push_back(reference_list(paras, c, fmt, heads));
    free_from = out.lists.back().end;
  }
  if (out.lists.empty()) {
    // No entries anywhere: the last heading before the back matter heads an empty list.
    size_t pick = 0;
    while (pick + 1 < kept.size() && (!back || kept[pick + 1] < *back)) ++pick;
    out.lists.push_back(reference_list(paras, kept[pick], fmt, heads));
    return out;
  }
  // The list that ends the body is the last one before the back matter; a list past it is a back
  // page's own (an appendix's, a translated paper's), or the only list there is.
  while (out.main + 1 < out.lists.size() && (!back || out.lists[out.main + 1].heading < *back)) ++out.main;
  return out;
}

}  // namespace

std::optional<size_t> find_ref_start(const std::vector<Paragraph>& paras, const DocFormat* fmt,
                                     const ParagraphHeadings& heads) {
  const std::optional<ListChoice> c = choose_lists(paras, fmt, heads);
  if (!c) return std::nullopt;
  return c->lists[c->main].heading;
}

std::vector<ReferenceList> reference_lists(const std::vector<Paragraph>& paras, const DocFormat* fmt,
                                           const ParagraphHeadings& heads, size_t* main) {
  std::optional<ListChoice> c = choose_lists(paras, fmt, heads);
  if (!c) return {};
  if (main) *main = c->main;
  return std::move(c->lists);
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
  // A label word behind a Chinese group number: 「（一）专著」, 「二、中文参考文献」; 「五、结论」 is a
  // chapter's title.
  static const re::Regex cn_number(R"(^(?:[（(][一二三四五六七八九十]{1,3}[）)]|[一二三四五六七八九十]{1,3}[、.．]))");
  if (auto m = cn_number.match(compact)) return is_word(compact.substr(m->end()));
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

// A line of a reference list past its heading tests: the level its heading style gives it (none
// for a line that reads as an entry), and whether it is a group label or a note of the template's.
struct ListLine {
  std::optional<int> styled;
  bool label = false, note = false;
};

// The words of a later part end the list: a title that ends any reference list, in any style,
// or an appendix's label (「附录A」). A group label that names a page (「学位论文」 over theses) goes
// on with it. A chapter's title, numbered by words (「第三章」, 「1 结论」) or by its style, is the
// reading's answer.
bool ends_by_title(std::string_view t, bool label) {
  const bool by_label = appendix_label_end(t).has_value();
  const bool kept_label = label && !by_label && !is_back_matter_title(t);
  return !kept_label && (ends_reference_list(t) || by_label);
}

// A level-1 heading that is neither a group label nor a note is a new chapter.
bool chapter_by_style(const ListLine& line) { return line.styled == 1 && !line.label && !line.note; }

}  // namespace

namespace {

// The last code point of s, found from its end.
char32_t last_cp(std::string_view s) {
  if (s.empty()) return U' ';
  size_t pos = s.size() - 1;
  for (int k = 0; k < 3 && pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80; ++k) --pos;
  return text::next_cp(s, pos);
}

// Prose, not an entry: sentences that end inside the paragraph with a Chinese full stop.
bool is_prose(std::string_view t) {
  const std::u32string cps = text::to_u32(text::rstrip(t));
  size_t inner = 0;
  for (size_t k = 0; k + 1 < cps.size(); ++k)
    if (cps[k] == U'。' || cps[k] == U'！' || cps[k] == U'？') ++inner;
  return inner >= 2;
}

// A title the reading finds (`titled`) that is no part of an entry: pages and issues after a break
// (「12(3): 45-50.」) read as a number before a text too, and end in a mark or carry an entry's parts.
bool title_not_part(std::string_view t, const EntrySigns& signs, bool titled) {
  if (!titled || signs.marks || signs.parts) return false;
  static const std::u32string_view kMarks = U".,;:-/，。；：、）)]】";
  return kMarks.find(last_cp(t)) == std::u32string_view::npos;
}

// What a paragraph looks like as a line of a list: its paragraph style and the indent it shows.
struct LineLook {
  std::optional<std::string> style;
  std::optional<long long> first_line;  // twips, hanging negative; none without formats
  std::optional<long long> left, left_chars;
};

LineLook line_look(const Paragraph& rec, const DocFormat* fmt) {
  LineLook l;
  if (!fmt || !rec.elem) {
    l.style = rec.style;
    return l;
  }
  l.style = para_style_id(*fmt, rec.elem);
  l.first_line = effective_first_line(*fmt, rec.elem);
  l.left = effective_ind_attr(*fmt, rec.elem, "w:left");
  if (!l.left) l.left = effective_ind_attr(*fmt, rec.elem, "w:start");
  l.left_chars = effective_ind_attr(*fmt, rec.elem, "w:leftChars");
  return l;
}

// A wrapped line sits as the entry's own lines do: the same style and left indent, and the entry's
// first-line indent, or, under a hanging entry, none (it lines up with the entry's second line).
// Hand-made wrapped lines are set by eye, to within a character (「2015-10-22.」 half a character
// in); a body paragraph's first line stands two characters in.
bool continues_look(const LineLook& entry, const LineLook& line) {
  constexpr long long kSlack = 240;  // twips: short of two characters of any body size
  auto near = [](long long a, long long b, long long slack) { return a - b < slack && b - a < slack; };
  if (entry.style != line.style) return false;
  const long long ec = entry.left_chars.value_or(0), lc = line.left_chars.value_or(0);
  if (ec != 0 && lc != 0 ? !near(ec, lc, 50) : !near(entry.left.value_or(0), line.left.value_or(0), kSlack))
    return false;
  const long long e = entry.first_line.value_or(0), c = line.first_line.value_or(0);
  return near(c, e, kSlack) || (e < 0 && near(c, 0, kSlack));
}

}  // namespace

namespace {

// A line that reads as a sentence, whatever digits and years it holds: its last clause (after its
// last comma, colon or semicolon) ends in a sentence mark and is words, not an entry's part —
// Chinese characters (「本文的实验数据来自2019年公开的数据集。」, 「本文在3.1节给出了方法, 效果良好.」)
// or English words, most in lower case (「The data were collected in 2019 at three sites.」). A
// line with an entry's marks, an address or a 「//」 is none, and neither is a clause that names a
// publisher or a journal (「科学出版社。」).
bool reads_as_sentence(std::string_view t, const EntrySigns& signs) {
  static const re::Regex entry_marks(R"(https?://|www\.|//|^\s*(?:doi\s*[:：]|10\.\d{4,9}/))", re::IGNORECASE);
  if (signs.marks || entry_marks.search(t)) return false;
  if (is_prose(t)) return true;
  const std::u32string cps = text::to_u32(text::rstrip(t));
  if (cps.empty()) return false;
  const char32_t end = cps.back();
  const bool full_stop = end == U'。' || end == U'！' || end == U'？';
  if (!full_stop && end != U'.' && end != U'!' && end != U'?') return false;
  size_t from = cps.size() - 1;
  while (from > 0 && std::u32string_view(U",，:：;；").find(cps[from - 1]) == std::u32string_view::npos) --from;
  const std::u32string clause = cps.substr(from, cps.size() - 1 - from);
  size_t cjk = 0, all = 0;
  for (char32_t c : cps)
    if (!text::is_space(c)) {
      ++all;
      if (text::is_cjk(c)) ++cjk;
    }
  size_t clause_cjk = 0;
  for (char32_t c : clause) clause_cjk += text::is_cjk(c) ? 1 : 0;
  if (clause_cjk > 0) {
    static const re::Regex part_word(R"((?:出版社|学报|大学|学院|研究所|研究院|杂志|期刊|报社)$)");
    const bool long_enough = cps.size() > 10 || cps.size() != clause.size() + 1;
    return (full_stop || cjk * 2 > all) && clause_cjk >= 4 && long_enough && !part_word.search(text::from_u32(clause));
  }
  size_t words = 0, lower = 0;
  for (const std::string& w : text::split_ws(text::from_u32(clause))) {
    size_t at = 0;
    const char32_t c = text::next_cp(w, at);
    if (c >= 0x80) return false;
    if (!text::is_alpha(c)) continue;
    ++words;
    if (c >= 'a' && c <= 'z') ++lower;
  }
  return words >= 4 && lower * 2 >= words;
}

bool carries_section_break(const Paragraph& p) {
  return p.elem && p.elem.child("w:pPr").child("w:sectPr");
}

const re::Regex& year_re() {
  static const re::Regex r(R"((?<![\d\-–—－/.])(?:1[5-9]|20)\d{2}(?!\d))");
  return r;
}

// Pages after a colon (「: 45-50」, 「：e12」), as a journal's or a proceedings' entry ends.
const re::Regex& pages_re() {
  static const re::Regex r(R"([:：]\s*[A-Za-z]?\d+(?:\s*[-–—~～]\s*[A-Za-z]?\d+)?(?![\d(（/]))");
  return r;
}

// A place before a publisher and the year (「北京: 科学出版社, 2015」, 「Belmont, MA: Athena, 1997」).
const re::Regex& publisher_re() {
  static const re::Regex r(R"([^\s:：,，.．/]\s*[:：]\s*[^:：\d\s/][^:：]*?[,，]\s*(?:1[5-9]|20)\d{2}(?!\d))");
  return r;
}

const re::Regex& address_re() {
  static const re::Regex r(R"(https?://|www\.)", re::IGNORECASE);
  return r;
}

const re::Regex& access_date_re() {
  static const re::Regex r(R"([\[［]\s*(?:1[5-9]|20)\d{2}\s*-\s*\d{1,2}\s*-\s*\d{1,2}\s*[\]］])");
  return r;
}

}  // namespace

EntryParts entry_parts(std::string_view text) {
  static const re::Regex type_mark(R"([\[［]([A-Z]{1,2})(/OL)?[\]］])");
  const std::string t = text::strip(text);
  EntryParts e;
  if (auto m = type_mark.search(t)) {
    e.type = m->group(1);
    e.online = m->group(2) == "/OL" || e.type == "EB";
  }
  e.year = year_re().search(t).has_value();
  e.pages = pages_re().search(t).has_value();
  e.publisher = publisher_re().search(t).has_value();
  e.address = address_re().search(t).has_value();
  e.access_date = access_date_re().search(t).has_value();
  // An open bracket not yet closed, or a mark a part goes on after.
  int open = 0;
  for (size_t pos = 0; pos < t.size();) {
    const char32_t c = text::next_cp(t, pos);
    if (c == U'(' || c == U'（' || c == U'[' || c == U'［') ++open;
    if ((c == U')' || c == U'）' || c == U']' || c == U'］') && open > 0) --open;
  }
  const char32_t end = last_cp(t);
  e.broken = !t.empty() && (open > 0 || std::u32string_view(U",，:：;；(（[［-–—/&、").find(end) != std::u32string_view::npos);
  if (e.online)
    e.complete = e.address;
  else if (e.type == "J")
    e.complete = e.year && e.pages;
  else if (e.type == "C")
    e.complete = e.year && (e.pages || e.publisher);
  else if (e.type == "M" || e.type == "D" || e.type == "R" || e.type == "S" || e.type == "A" || e.type == "G")
    e.complete = e.publisher;
  else
    e.complete = e.year;
  e.complete = e.complete && !e.broken;
  return e;
}

namespace {

// What GB/T 7714 places after an entry's complete parts, at the start of the line: a DOI, an
// access date (引用日期) or the access path of an online entry.
bool after_complete_parts(std::string_view t, const EntryParts& entry) {
  static const re::Regex doi(R"(^(?:doi\s*[:：]|10\.\d{4,9}/))", re::IGNORECASE);
  static const re::Regex access_date(R"(^[\[［]\s*(?:1[5-9]|20)\d{2}\s*-\s*\d{1,2}\s*-\s*\d{1,2}\s*[\]］])");
  static const re::Regex address(R"(^(?:https?://|www\.))", re::IGNORECASE);
  if (doi.search(t)) return true;
  if (entry.online && access_date.search(t)) return true;
  return entry.online && address.search(t) && (!entry.address || entry.access_date);
}

// The line holds a part the entry still lacks: its type mark (the rest of a title), its year, the
// pages of a journal, the place and publisher of a book, the address of an online entry.
bool supplies_missing(std::string_view t, const EntryParts& entry) {
  static const re::Regex pages_start(R"(^(?:[:：]|\d+\s*[(（]|[A-Za-z]?\d+\s*[-–—~～]\s*[A-Za-z]?\d+))");
  static const re::Regex publisher_word(R"((?:出版社|出版公司|大学|学院|研究院|研究所|Press|Publishers?|Publishing)\b)");
  const EntryParts line = entry_parts(t);
  if (!line.type.empty() && entry.type.empty()) return true;
  if (!entry.publisher && publisher_word.search(t)) return true;
  if (line.year && !entry.year) return true;
  if (entry.type == "J" && !entry.pages && (line.pages || pages_start.search(t))) return true;
  if (!entry.publisher && line.publisher) return true;
  return entry.online && !entry.address && line.address;
}

}  // namespace

namespace {

// A rest sits as its entry's lines do, or, under an item of a Word list (whose indent is the
// list's), where the plain paragraph it is without its number stands: a rest typed below such an
// item carries no numbering.
bool continues_entry_look(const Paragraph& entry, const Paragraph& line, const DocFormat* fmt) {
  const LineLook l = line_look(line, fmt);
  LineLook e = line_look(entry, fmt);
  if (continues_look(e, l)) return true;
  if (!fmt || !entry.elem || !is_list_item(*fmt, entry.elem) || entry.elem.child("w:pPr").child("w:ind")) return false;
  e.first_line = e.left = e.left_chars = 0;
  return continues_look(e, l);
}

}  // namespace

bool continues_entry(const Paragraph& entry, std::string_view so_far, const Paragraph& last, const Paragraph& line,
                     bool titled, const DocFormat* fmt) {
  static const re::Regex continued_table(R"(^续\s*表)");
  // A section break or a table cell keeps its text where it is.
  if (carries_section_break(last) || carries_section_break(line) || line.in_table || entry.in_table) return false;
  const std::string t = text::strip(line.text);
  const EntrySigns signs = reference_entry_signs(t);
  const bool never = entry_opener(line, t, fmt) || (fmt && line.elem && is_list_item(*fmt, line.elem)) ||
                     is_caption_line(t) || continued_table.match(t) || reads_as_sentence(t, signs) ||
                     title_not_part(t, signs, titled) || (fmt && line.elem && outline_level(*fmt, line.elem)) ||
                     !continues_entry_look(entry, line, fmt);
  if (never) return false;
  // What the entry so far holds of its parts decides: broken off inside a part, it takes any
  // line; whole, only what follows its parts; else a line that brings what it lacks.
  const EntryParts parts = entry_parts(so_far);
  // A line with a type mark of its own under a typed entry is the next entry without its number.
  static const re::Regex type_mark(R"([\[［][A-Z]{1,2}(?:/OL)?[\]］])");
  if (!parts.type.empty() && type_mark.search(t)) return false;
  if (parts.broken || after_complete_parts(t, parts)) return true;
  return !parts.complete && supplies_missing(t, parts);
}

ReferenceList reference_list(const std::vector<Paragraph>& paras, size_t heading, const DocFormat* fmt,
                             const ParagraphHeadings& heads) {
  ReferenceList out;
  out.heading = heading;
  out.end = paras.size();
  ReferenceNotes notes;
  // Sentences above the first numbered entry are the template's words on how to write the list
  // (「参考文献采用顺序编码制，文献类型……普通图书[M]……。」), not entries. Without numbered entries
  // nothing tells them apart, and none is taken for one.
  // A list may be held in a table, an entry to a row: a cell that opens an entry and holds its
  // parts is one. Any other cell is the table's own.
  auto table_entry = [&](size_t i) {
    if (!paras[i].in_table) return false;
    const std::string t = text::strip(paras[i].text);
    const std::optional<EntryOpener> o = entry_opener(paras[i], t, fmt);
    return o && reference_entry_signs(text::strip(std::string_view(t).substr(o->label_end))).parts;
  };
  auto skipped = [&](size_t i) { return paras[i].in_toc || (paras[i].in_table && !table_entry(i)); };
  size_t first_entry = heading;
  for (size_t i = heading + 1; i < paras.size(); ++i) {
    const std::string t = text::strip(paras[i].text);
    if (t.empty() || skipped(i)) continue;
    if (entry_opener(paras[i], t, fmt)) {
      first_entry = i;
      break;
    }
    if (ends_reference_list(t)) break;
  }
  std::optional<size_t> last_opener;  // the first line of the entry the lines now belong to
  size_t last_line = heading;          // the last line of that entry so far
  bool seen_opener = false;            // an entry's first line stood above
  std::string so_far;                  // that entry's text so far
  // A numbered entry follows within a few lines, before any title: the list goes on past line i.
  auto opener_follows = [&](size_t i) {
    int seen = 0;
    for (size_t k = i + 1; k < paras.size() && seen < 3; ++k) {
      const std::string t = text::strip(paras[k].text);
      if (t.empty() || skipped(k)) continue;
      if (entry_opener(paras[k], t, fmt)) return true;
      if (ends_reference_list(t) || is_reference_heading_line(t)) return false;
      ++seen;
    }
    return false;
  };
  for (size_t i = heading + 1; i < paras.size(); ++i) {
    const Paragraph& p = paras[i];
    const std::string t = text::strip(p.text);
    if (skipped(i)) continue;
    if (t.empty()) {
      // A chapter whose title is its number alone (「附录A」 from a numbered heading style) ends it.
      if (heads.chapter_title(i)) {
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
    ListLine line;
    line.styled = entry_like ? std::nullopt : heads.styled(i);
    line.label = !entry_like && is_reference_group_label(t);
    // A note in the heading's style (「（10 ~ 20篇）」 under it) ends nothing.
    // So is a lead-in above the first numbered entry (「本文引用的主要文献如下：」) that holds no part of one.
    const bool preamble = i < first_entry && ((text::contains(t, "。") && text::length(t) >= 12) ||
                                              !reference_entry_signs(t).parts);
    line.note = !line.label && (notes.next(t) || coloured_instruction(p, t, fmt) || preamble);
    // A chapter's title the reading finds by the words alone (「1 结论」, 「第三章 …」) ends the list
    // too, but no line of an entry is one: a line with an entry's parts, or the broken-off rest of
    // the entry above (「12(3): 45-50.」 reads as a number before its text).
    const bool titled = heads.heading(i).has_value();
    const bool by_words = !line.styled && !line.label && heads.chapter_title(i) && !reference_entry_signs(t).parts &&
                          !(last_opener && continues_entry(paras[last_opener.value_or(heading)], so_far, paras[last_line], p, titled, fmt));
    const bool by_title = ends_by_title(t, line.label), by_style = chapter_by_style(line);
    if (by_title || by_style || by_words) {
      out.end = i;
      // A sentence in a chapter style is the author's text after the list, no chapter's title.
      out.ended_by_text = !by_title && by_style && !heads.chapter_title(i);
      break;
    }
    // A heading of a lower level inside the list is a group label.
    if (line.label || line.note) {
      out.lines.emplace_back(i, line.label ? RefLine::label : RefLine::note);
      continue;
    }
    if (line.styled && *line.styled <= 6) {
      out.lines.emplace_back(i, RefLine::label);
      continue;
    }
    // Under a numbered entry, a line is an entry's first line or the rest of the entry above it;
    // any other line (the body text that follows the list) ends the list.
    const bool opener = entry_opener(p, t, fmt).has_value();
    if (opener) {
      last_opener = last_line = i;
      so_far = t;
      seen_opener = true;
    } else if (last_opener && continues_entry(paras[last_opener.value_or(heading)], so_far, paras[last_line], p, titled, fmt)) {
      last_line = i;
      so_far += ' ';
      so_far += t;
      out.rests.emplace_back(i, last_opener.value_or(heading));
    } else if (seen_opener) {
      // No entry's rest: a line that reads as an entry by its parts (one without its number)
      // stays an entry of the list; a sentence or a line with no part of an entry is the author's
      // text, which ends the list or, between two entries, stands among them as it is.
      const EntrySigns signs = reference_entry_signs(t);
      const bool own_text = !signs.parts || reads_as_sentence(t, signs);
      if (own_text && !opener_follows(i)) {
        out.end = i;
        out.ended_by_text = true;
        break;
      }
      // The next entry opens anew.
      last_opener.reset();
      if (own_text) {
        out.lines.emplace_back(i, RefLine::note);
        continue;
      }
    }
    out.lines.emplace_back(i, RefLine::entry);
  }
  return out;
}

}  // namespace dorvane::docxutils
