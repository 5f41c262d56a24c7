#include "core/docxutils/heuristics.hpp"

#include <algorithm>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/reference_list.hpp"

namespace dorvane::docxutils {

namespace {

std::string remove_ws(std::string_view s) { return text::remove_space(s); }

const re::Regex& bracketed_re() {
  static const re::Regex rx(R"([（(][^（）()]*[）)])");
  return rx;
}

// A label must stand alone: a second label outside brackets makes the text a sentence about labels.
bool has_second_label(const std::string& t, const re::Regex& label) {
  return label.finditer(bracketed_re().sub("", t)).size() >= 2;
}

// The same for written-out labels (CHAPTER_LABEL): a section's (节) or a chapter's.
bool has_second_label(const std::string& t, bool section) {
  static const re::Regex any(CHAPTER_LABEL);
  const std::string outside = bracketed_re().sub("", t);
  size_t n = 0;
  for (const re::Match& m : any.finditer(outside)) n += text::ends_with(m.group(), "节") == section;
  return n >= 2;
}

const HeadingGuess NO_HEADING{std::nullopt, 0.0};

// A written-out label (「第3章」 in either numerals, 「第二篇」, 「第2节」) or 「Chapter 2」 at the start;
// group 1 is the English chapter's number.
const re::Regex& chapter_number_re() {
  static const re::Regex rx("^(?:" + std::string(CHAPTER_LABEL) + R"(|(?:Chapter|CHAPTER)\s+(\d{1,3})(?![\d.])))");
  return rx;
}

constexpr std::u32string_view kNumerals = U"一二三四五六七八九十百千";

// Whether CHAPTER_LABEL can match at the start: 第, numerals, then the label's last character.
// Prose that opens with 第 (「第3段…」, 「第一，」) is told apart without the regex.
bool may_open_with_label(std::string_view t) {
  if (!text::starts_with(t, "第")) return false;
  size_t pos = std::string_view("第").size(), numerals = 0;
  while (pos < t.size()) {
    const char32_t c = text::next_cp(t, pos);
    if (kNumerals.find(c) != std::u32string_view::npos || text::digit_value(c)) {
      ++numerals;
      continue;
    }
    return numerals > 0 && std::u32string_view(U"章篇编节").find(c) != std::u32string_view::npos;
  }
  return false;
}

std::optional<re::Match> chapter_number_at_start(std::string_view t) {
  if (t.empty() || (t[0] != 'C' && !may_open_with_label(t))) return std::nullopt;
  return chapter_number_re().match(t);
}

// A section's label (「第2节」): the written-out label's last character.
bool section_label(const re::Match& m) { return !m.matched(1) && text::ends_with(m.group(), "节"); }

}  // namespace

std::optional<size_t> chapter_label_end(std::string_view t) {
  if (!may_open_with_label(t)) return std::nullopt;
  const auto m = chapter_number_re().match(t);
  return m ? std::optional<size_t>(m->end()) : std::nullopt;
}

bool opens_with_chapter_number(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  const auto m = chapter_number_at_start(t);
  return m && !section_label(*m);
}

std::optional<std::string> chapter_numeral(std::string_view text) {
  if (!opens_with_chapter_number(text)) return std::nullopt;
  const auto m = chapter_number_re().match(text::strip_view(text));
  if (m->matched(1)) return m->group(1);
  // 第 + numeral + 章: the numeral between the label's first and last character.
  const std::string label = m->group();
  if (!text::ends_with(label, "章")) return std::nullopt;
  return label.substr(std::string_view("第").size(), label.size() - 2 * std::string_view("第").size());
}

bool is_numbered_chapter_title(std::string_view text) {
  return opens_with_chapter_number(text) && detect_heading(text).level == 1;
}

HeadingGuess detect_heading(std::string_view text) {
  static const re::Regex ordinal_entry(R"(^[一二三四五六七八九十百千]+、)");
  static const re::Regex ordinal_any(R"([一二三四五六七八九十百千]+、)");
  static const re::Regex dotted_entry(R"(^\d{1,3}(?:\.\d{1,3})+)");
  static const re::Regex dotted_parts(
      R"(^(\d{1,3})(?:\.(\d{1,3}))?(?:\.(\d{1,3}))?(?:\.(\d{1,3}))?)");
  static const re::Regex single_number(R"(^(\d{1,3})(?=[\s、：:（(\t]|\.(?!\d)))");

  const std::string t = text::strip(text);
  if (t.empty()) return NO_HEADING;
  // A thesis written in English numbers its chapters 「Chapter 1 Introduction」.
  if (t[0] == 'C' && chapter_number_re().match(t)) return {1, 0.9};
  // Each label below starts with its own first character (第, a Chinese numeral, a digit): only
  // its patterns are tried, each of which checks the whole text first.
  size_t pos = 0;
  const char32_t first = text::next_cp(t, pos);
  if (first == U'第') {
    const auto m = chapter_number_at_start(t);
    if (!m) return NO_HEADING;
    // 「第3章，」, 「第2节、」: the number is named in a sentence.
    const bool section = section_label(*m);
    size_t at = m->end();
    const char32_t next = at < t.size() ? text::next_cp(t, at) : 0;
    if (std::u32string_view(U"、，；,").find(next) != std::u32string_view::npos || has_second_label(t, section))
      return NO_HEADING;
    return section ? HeadingGuess{2, 0.9} : HeadingGuess{1, 0.95};
  }
  if (kNumerals.find(first) != std::u32string_view::npos) {
    if (!ordinal_entry.match(t) || has_second_label(t, ordinal_any)) return NO_HEADING;
    return {1, 0.85};
  }
  if (!text::digit_value(first)) return NO_HEADING;
  if (dotted_entry.match(t)) {
    auto m = dotted_parts.match(t);
    int count = 0;
    bool in_range = true;
    for (int g = 1; m && g <= 4; ++g) {
      auto part = m->opt_group(g);
      if (!part) break;
      long long v = text::to_int(*part).value_or(0);
      in_range = in_range && v <= (g == 1 ? 50 : 99);
      ++count;
    }
    if (!in_range || count < 2) return NO_HEADING;
    return {count, 0.95};
  }
  if (single_number.match(t)) return {1, 0.95};
  return NO_HEADING;
}

bool _starts_numbered(std::string_view t) {
  size_t pos = 0;
  const char32_t c0 = t.empty() ? 0 : text::next_cp(t, pos);
  return c0 == U'第' || text::digit_value(c0).has_value();
}

namespace {

// False only where a contents line's page number cannot end the text: its last character is a
// letter, an ideograph or visible ASCII, none of which the pattern's trailing blanks take.
bool may_end_in_page_number(std::string_view t) {
  if (t.empty()) return false;
  size_t at = t.size() - 1;
  while (at > 0 && t.size() - at < 4 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) --at;
  const char32_t c = text::next_cp(t, at);
  if (text::digit_value(c)) return true;
  return !((c > 0x20 && c < 0x7F) || text::is_alpha(c) || text::is_cjk(c));
}

}  // namespace

bool is_toc_residue(std::string_view text) {
  static const re::Regex tc_field(R"(TC\s)");
  static const re::Regex toc_switch(R"(\\l[\s"])");
  static const re::Regex numbered_with_page(R"(^(?:\d+(?:\.\d+)*|)" + std::string(CHAPTER_LABEL) +
                                            R"()\s+[^\d\s].*?(?<!\d)\d{1,3}\s*$)");

  // Asked of every paragraph several times a run: each pattern runs only where its literal start
  // occurs, which spares the regex calls (and their check of the whole text) on ordinary prose.
  if (text.find("TC") != std::string_view::npos && tc_field.search(text)) return true;
  if (text::contains(text, "\"Chapter")) return true;
  if (text::contains(text, "Chapter ")) {
    // A chapter's own title (「Chapter 1 Introduction」) is no residue; its contents line, which
    // ends in a page number, is.
    static const re::Regex title(R"(^Chapter\s+\d{1,3}(?![\d.]))");
    static const re::Regex with_page(R"(^Chapter\s+\d{1,3}\s+\S.*?(?<!\d)\d{1,3}\s*$)");
    const std::string t = text::strip(text);
    if (!title.match(t) || with_page.match(t)) return true;
  }
  if (text.find("\\l") != std::string_view::npos && toc_switch.search(text)) return true;
  const std::string_view t = text::strip_view(text);
  return _starts_numbered(t) && may_end_in_page_number(t) && numbered_with_page.match(std::string(t)).has_value();
}

bool reads_as_sentence(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  if (t.empty()) return false;
  const std::u32string cps = text::to_u32(t);
  const char32_t last = cps.back();
  if (std::u32string_view(U"。！？；").find(last) != std::u32string_view::npos) return true;
  // 「… the results.」, not 「Chapter 1.」 nor 「……」 written with points.
  return std::u32string_view(U".!?;").find(last) != std::u32string_view::npos && cps.size() > 1 &&
         text::is_alpha(cps[cps.size() - 2]);
}

bool _looks_like_body_despite_heading_style(std::string_view text) {
  static const re::Regex body_phrase(
      R"((通过.{0,12}分析|得出|因此|从而|综上所述|本文认为|本文|笔者|可见|研究发现|我们(认为|发现)))");
  static const re::Regex list_item(R"(^\d+\.[^\d\s])");
  static const re::Regex dotted(R"(^\d+\.\d+)");
  static const re::Regex ordinal(R"(^[一二三四五六七八九十百千]+、)");

  const std::string t = text::strip(text);
  if (t.empty()) return false;
  if (const std::optional<size_t> end = chapter_label_end(t)) {
    // A clause that ends in a sentence mark is a sentence, whatever chapter number opens it
    // (「第二章小结：本章给出了系统的设计。」).
    if (reads_as_sentence(t)) return true;
    if (!body_phrase.search(std::string_view(t).substr(*end))) return false;
  }
  if (list_item.match(t)) return true;
  if (dotted.match(t)) return false;
  if (ordinal.match(t)) return false;
  if (reads_as_sentence(t)) return true;
  // Thirty Chinese characters are as wide as sixty Latin letters: an English title is no longer.
  return text::columns(t) > 60;
}

namespace {

struct Keywords {
  std::vector<std::string> folded;  // lowered, without white space
  size_t longest = 0;
  std::u32string firsts;  // the first character of each; empty when a keyword folds to nothing
};

Keywords fold_keywords(const std::vector<std::string>& keywords) {
  Keywords k;
  k.folded.reserve(keywords.size());
  bool any_empty = false;
  for (const auto& kw : keywords) {
    k.folded.push_back(remove_ws(text::lower(kw)));
    k.longest = std::max(k.longest, k.folded.back().size());
    size_t pos = 0;
    if (k.folded.back().empty()) any_empty = true;
    else k.firsts.push_back(text::next_cp(k.folded.back(), pos));
  }
  if (any_empty) k.firsts.clear();
  return k;
}

// False when the text's first visible character, lowered, starts no keyword. Decided only for
// ASCII and ideographs, whose lowering needs no context; anything else goes to the full test.
bool surely_no_hit(std::string_view text, const Keywords& kws) {
  if (kws.firsts.empty()) return false;
  size_t pos = 0;
  char32_t c = 0;
  while (pos < text.size() && text::is_space(c = text::next_cp(text, pos))) {
  }
  if (pos == 0 || text::is_space(c)) return false;  // no visible character: the full test decides
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  else if (c >= 0x80 && !(c >= 0x4E00 && c <= 0x9FFF)) return false;
  return kws.firsts.find(c) == std::u32string::npos;
}

bool kw_hit(std::string_view text, const Keywords& kws) {
  if (surely_no_hit(text, kws)) return false;
  // Only the text's head can start with a keyword: lowering never shortens a character and the
  // white space goes anyway, so as many non-space characters as the longest keyword has bytes (and
  // a margin for lowering that looks ahead) decide, however long the paragraph.
  const size_t want = kws.longest + 16;
  size_t pos = 0, seen = 0;
  while (pos < text.size() && seen < want) {
    if (!text::is_space(text::next_cp(text, pos))) ++seen;
  }
  const std::string t = remove_ws(text::lower(text.substr(0, pos)));
  if (t.empty()) return false;
  for (const auto& kw : kws.folded) {
    if (text::starts_with(t, kw)) return true;
  }
  return false;
}

}  // namespace

bool _kw_hit(std::string_view text, const std::vector<std::string>& keywords) {
  return kw_hit(text, fold_keywords(keywords));
}

// The fixed lists are folded once: these tests run on every paragraph, several times a run.
bool is_reference_heading(std::string_view text) {
  static const Keywords kws = fold_keywords(REFERENCE_KEYWORDS);
  return kw_hit(text, kws);
}
bool is_structural_title(std::string_view text) {
  static const Keywords kws = fold_keywords(STRUCTURAL_KEYWORDS);
  // 「参考文献[3]指出，……」 opens with a title's word but is a sentence; a run-in title
  // (「摘要：本文……，……」) keeps its colon.
  if (!kw_hit(text, kws)) return false;
  const bool clauses = text::contains(text, "，") || text::contains(text, "。") || text::contains(text, "；");
  return !clauses || text::contains(text, "：") || text::contains(text, ":");
}
bool is_body_style_name(std::string_view name) {
  static const Keywords kws = fold_keywords(BODY_STYLE_NAMES);
  // A school's own body style often carries its mark in front: 「PKU正文」.
  return kw_hit(name, kws) || text::ends_with(text::strip_view(name), "正文");
}

bool is_title_block_line(std::string_view text, std::string_view jc) {
  const std::string_view t = text::strip_view(text);
  return jc == "center" && !t.empty() && text::length(t) <= 50 && !text::contains(t, "。") &&
         !text::ends_with(t, ".");
}

DeclarationLine declaration_line(std::string_view text) {
  // The pages' common titles, white space removed: 「学位论文版权使用授权书」 and 「学术诚信声明」 hold
  // two of them, 「论文撰写人承诺书」 the pledge some schools ask in its place.
  static const std::vector<std::string> common = {"原创性声明", "原创声明",   "独创性声明",   "诚信声明",
                                                  "诚信责任书", "郑重声明",   "版权使用授权", "承诺书"};
  const std::string_view t = text::strip_view(text);
  if (t.empty()) return DeclarationLine::none;
  // The title's words, or the pledge's, are there before any pattern runs: most lines hold none.
  if (!text::contains(t, "声") && !text::contains(t, "授") && !text::contains(t, "承") && !text::contains(t, "诚"))
    return DeclarationLine::none;
  const std::string compact = remove_ws(t);
  const bool names_page = std::any_of(common.begin(), common.end(), [&](const std::string& k) { return text::contains(compact, k); });
  if (text::length(t) <= 30 && !carries_page_number(t) && !is_toc_residue(t)) {
    std::string_view head = t;
    for (std::string_view colon : {"：", ":"})
      if (text::ends_with(head, colon)) head = text::rstrip_view(head.substr(0, head.size() - colon.size()));
    // A sentence (「本人郑重声明：所呈交的学位论文……」) is the declaration's text, not its title.
    bool sentence = false;
    for (std::string_view mark : {"，", "。", "；", "：", ",", ";", ":"}) sentence = sentence || text::contains(head, mark);
    // A title ends with its word (a part number may follow); 「本人声明所引文献均已列出」 is a sentence.
    static const re::Regex title_end(R"((声\s*明|承\s*诺\s*书|授权书|授权说明)\s*([（(]\s*\d+\s*[)）])?$)");
    if (!sentence && (names_page || title_end.search(std::string(head)))) return DeclarationLine::title;
  }
  static const re::Regex pledge(R"(^本人(?:郑重)?(?:声明|承诺))");
  if (text::length(t) < 400 && pledge.match(std::string(t))) return DeclarationLine::pledge;
  return names_page ? DeclarationLine::mention : DeclarationLine::none;
}

bool is_declaration_title(std::string_view text) { return declaration_line(text) == DeclarationLine::title; }

bool is_front_only_title(std::string_view text) {
  static const re::Regex title(
      R"(^.{0,8}(目录|摘要|符号说明|符号表|符号对照表|符号列表|缩略语|缩略语表|缩略词|术语表|清单)[:：]?$|^(abstract|contents|tableofcontents|listoffigures|listoftables)[:：]?$|^\p{Han}{0,10}(学位论文|毕业论文|毕业设计)(（\p{Han}{1,4}）|\(\p{Han}{1,4}\))?$)",
      re::IGNORECASE);
  // Most paragraphs are sentences: counted up to the bound before any copy is made.
  size_t solid = 0;
  for (size_t pos = 0; pos < text.size() && solid <= 20;)
    if (!text::is_space(text::next_cp(text, pos))) ++solid;
  if (solid > 20) return false;
  const std::string t = remove_ws(text::strip(text));
  if (t.empty() || _starts_numbered(t) || text::starts_with(t, "附录")) return false;
  // A numbered line is no such title: 「图2.2 更新整个目录」 is a caption.
  if (std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return title.fullmatch(t).has_value() || is_declaration_title(text);
}

bool is_keywords_line(std::string_view text) {
  // The first visible character must start a label; ASCII and Chinese characters and marks, which
  // lower without context, are judged here, so most paragraphs are not lowered whole.
  size_t pos = 0;
  char32_t c = 0;
  while (pos < text.size() && text::is_space(c = text::next_cp(text, pos))) {
  }
  if (pos > 0 && !text::is_space(c)) {
    if (c < 0x80 && c != 'k' && c != 'K' && c != '[') return false;
    if (((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F)) && c != U'关' && c != U'主' && c != U'【')
      return false;
  }
  const std::string t = text::lower(remove_ws(text::strip(text)));
  // 主题词 is the older name (「[主题词] 字体，模板」), and a bracketed label takes no colon.
  // Either colon follows either label: a Chinese input method types 「Key words：」 as often as not.
  for (std::string_view prefix : {"关键词：", "关键字：", "主题词：", "关键词:", "关键字:", "主题词:", "【关键词】", "【主题词】",
                                  "[关键词]", "[主题词]", "［关键词］", "［主题词］", "keywords:", "keyword:", "keywords：",
                                  "keyword：", "[keywords]", "[keyword]", "【keywords】", "【keyword】", "［keywords］",
                                  "［keyword］"})
    if (text::starts_with(t, prefix) && t.size() > prefix.size()) return true;
  return false;
}

bool is_body_keywords_line(std::string_view text) {
  if (!is_keywords_line(text)) return false;
  // Among the chapters a label takes its own script's colon: 「关键字:static」 in a programming
  // thesis is a term and its text, not the abstract's keywords.
  const std::string_view label = text.substr(0, keywords_label_end(text));
  const bool latin = is_english_keywords_line(text);
  if (text::contains(label, latin ? "：" : ":")) return false;
  // Keywords are a list; 「关键词：论文摘要部分的关键词，包括中文关键词和英文关键词。」 is a sentence that
  // describes a field of the thesis's own subject.
  return text.substr(label.size()).find("。") == std::string_view::npos;
}

size_t keywords_label_end(std::string_view text) {
  static const re::Regex label(
      R"(^\s*(?:[【\[［]\s*(?:关\s*键\s*[词字]|主\s*题\s*词|key\s*words?)\s*[】\]］]\s*[：:]?|(?:关\s*键\s*[词字]|主\s*题\s*词|key\s*words?)\s*[：:])\s*)",
      re::IGNORECASE);
  const auto m = label.match(text);
  return m ? m->end() : 0;
}

bool is_english_keywords_line(std::string_view text) {
  const std::string_view l = text.substr(0, keywords_label_end(text));
  return std::any_of(l.begin(), l.end(), [](char c) { return c == 'k' || c == 'K'; });
}

std::optional<std::string> classify_structural_title(std::string_view text, bool seen_en_abstract) {
  static constexpr std::string_view kEnds = "：:；;,.，。";

  // Every title below has at most 16 characters besides white space and the end punctuation the
  // normalising drops, so a text with more is none and is not lowered whole (it may be megabytes).
  static const std::u32string ends = text::to_u32(kEnds);
  size_t solid = 0;
  for (size_t pos = 0; pos < text.size() && solid <= 16;) {
    const char32_t c = text::next_cp(text, pos);
    if (!text::is_space(c) && ends.find(c) == std::u32string::npos) ++solid;
  }
  if (solid > 16) return std::nullopt;

  const std::string t =
      text::strip_chars(text::lower(remove_ws(text::strip(text))), kEnds);
  const size_t len = text::length(t);
  auto is_one_of = [&t](std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (t == n) return true;
    return false;
  };

  if (t == "摘要" || (text::starts_with(t, "摘要") && len <= 8)) return "abstract";
  if (is_one_of({"关键词", "keywords"})) return seen_en_abstract ? "en_keywords" : "keywords";
  if (is_one_of({"英文摘要", "abstract", "abstracts"})) return "en_abstract";
  if (is_one_of({"致谢", "acknowledgements", "acknowledgment", "acknowledgments"})) return "ack";
  if (is_one_of({"附录", "appendix", "appendices"})) return "appendix";
  // 「附录A」, 「附录2：翻译文献译文」, 「附录：翻译文献」: an appendix named after its label.
  const bool labelled =
      appendix_label_end(text::strip_view(text)) || text::starts_with(t, "附录：") || text::starts_with(t, "附录:");
  if (labelled && len <= 10) return "appendix";
  return std::nullopt;
}

}  // namespace dorvane::docxutils
