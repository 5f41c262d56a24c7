#include "core/docxutils/outline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <climits>
#include <map>

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/reqparse.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

namespace {

constexpr std::u32string_view kCnNumerals = U"一二三四五六七八九十";

bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000' || c == U'\u00A0'; }

// Up to `most` digits of any script at `pos`; none where no digit stands there or more follow.
std::optional<int> read_digits(std::string_view t, size_t& pos, int most = 3) {
  long long v = 0;
  int n = 0;
  while (pos < t.size() && n <= most) {
    size_t at = pos;
    const auto d = text::digit_value(text::next_cp(t, at));
    if (!d) break;
    v = v * 10 + *d;
    ++n;
    pos = at;
  }
  if (n == 0 || n > most || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<int> read_cn_numeral(std::string_view t, size_t& pos) {
  const size_t from = pos;
  size_t n = 0;
  while (pos < t.size() && n < 4) {
    size_t at = pos;
    if (kCnNumerals.find(text::next_cp(t, at)) == std::u32string_view::npos) break;
    pos = at;
    ++n;
  }
  if (n == 0 || n > 3) return std::nullopt;
  const int v = cn2int(t.substr(from, pos - from));
  return v > 0 ? std::optional<int>(v) : std::nullopt;
}

char32_t peek(std::string_view t, size_t pos) { return pos < t.size() ? text::next_cp(t, pos) : 0; }

// What follows a number that names a section in a sentence (「1.1 节已经说明」, 「2.1 中」, 「2.1 和
// 2.2」, 「3.5 kg」 would be a measure: no title opens with a unit either).
bool names_section(std::string_view rest) {
  const std::string_view r = text::lstrip_view(rest);
  static constexpr std::u32string_view kAfter = U"节章条所中和与及至的是为～~－-—，,。；;%％‰°";
  const char32_t c = peek(r, 0);
  // 「为什么…」, 「为何…」 open a question, which a title may be.
  if (c == U'为' && (text::starts_with(r, "为什么") || text::starts_with(r, "为何"))) return false;
  return c && kAfter.find(c) != std::u32string_view::npos;
}

TitleNumber numbered(TitleForm form, std::initializer_list<int> nums, size_t name_at) {
  TitleNumber tn;
  tn.form = form;
  for (int v : nums) tn.nums[tn.depth++] = v;
  tn.name_at = name_at;
  return tn;
}

bool is_weak(TitleForm f) {
  return f == TitleForm::number_dot || f == TitleForm::number_comma || f == TitleForm::number_paren ||
         f == TitleForm::cn_comma || f == TitleForm::cn_paren;
}

bool is_dotted(TitleForm f) { return f == TitleForm::dotted2 || f == TitleForm::dotted3 || f == TitleForm::dotted4; }

}  // namespace

TitleNumber title_number(std::string_view t) {
  const TitleNumber none;
  if (t.empty()) return none;
  size_t pos = 0;
  const char32_t first = text::next_cp(t, pos);
  if (first == U'第' || first == U'C') {
    if (!opens_with_chapter_number(t) && !text::starts_with(t, "第")) return none;
    // The written-out label: detect_heading tells a title's label from one named in a sentence.
    const HeadingGuess g = detect_heading(t);
    if (!g.level) return none;
    const std::optional<size_t> end = first == U'第' ? chapter_label_end(t) : std::nullopt;
    std::optional<int> v;
    size_t name_at = end.value_or(0);
    if (end) {  // 第 + numerals + 章 (篇, 编, 节)
      size_t at = std::string_view("第").size();
      v = text::digit_value(peek(t, at)) ? read_digits(t, at, 10) : read_cn_numeral(t, at);
    } else {  // Chapter N: past the number
      if (const auto numeral = chapter_numeral(t)) v = cn2int(*numeral);
      name_at = std::string_view("Chapter").size();
      while (name_at < t.size() && !text::digit_value(peek(t, name_at))) name_at += 1;
      while (name_at < t.size() && text::digit_value(peek(t, name_at))) name_at += 1;
    }
    return numbered(g.level == 2 ? TitleForm::part : TitleForm::chapter, {v.value_or(0)}, name_at);
  }
  if (first == U'附') {
    static constexpr std::string_view kAppendix = "附录";
    if (!text::starts_with(t, kAppendix)) return none;
    size_t at = kAppendix.size();
    while (at < t.size() && is_blank(peek(t, at))) text::next_cp(t, at);
    const char32_t c = peek(t, at);
    std::optional<int> v;
    if (c < 0x80 && ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))) {
      v = static_cast<int>((c | 0x20) - U'a' + 1);
      text::next_cp(t, at);
      if (text::is_alnum(peek(t, at)) && peek(t, at) < 0x80) return none;  // 「附录Abc」
    } else if (text::digit_value(c)) {
      v = read_digits(t, at);
    } else {
      v = read_cn_numeral(t, at);
      const char32_t next = peek(t, at);
      if (v && next && !is_blank(next) && std::u32string_view(U"：:．.、—-").find(next) == std::u32string_view::npos)
        return none;  // 「附录一些数据」
    }
    if (!v || names_section(t.substr(at))) return none;
    return numbered(TitleForm::appendix, {*v}, at);
  }
  if (first == U'（' || first == U'(') {
    size_t at = pos;
    const bool digits = text::digit_value(peek(t, at)).has_value();
    const auto v = digits ? read_digits(t, at) : read_cn_numeral(t, at);
    if (!v) return none;
    size_t close = at;
    const char32_t c = text::next_cp(t, close);
    if (c != U'）' && c != U')') return none;
    return numbered(digits ? TitleForm::number_paren : TitleForm::cn_paren, {*v}, close);
  }
  if (kCnNumerals.find(first) != std::u32string_view::npos) {
    size_t at = 0;
    const auto v = read_cn_numeral(t, at);
    size_t after = at;
    if (!v || peek(t, at) != U'、') return none;
    text::next_cp(t, after);
    return numbered(TitleForm::cn_comma, {*v}, after);
  }
  // An appendix's sections: 「A.1」 under 附录A.
  const bool lettered = first >= U'A' && first <= U'Z' && (peek(t, pos) == U'.' || peek(t, pos) == U'．');
  if (!lettered && !text::digit_value(first)) return none;
  size_t at = 0;
  int parts[4] = {0, 0, 0, 0};
  int depth = 0;
  if (lettered) {
    parts[depth++] = static_cast<int>(first - U'A' + 1);
    at = pos;
    text::next_cp(t, at);
    if (!text::digit_value(peek(t, at))) return none;
  }
  for (;;) {
    const auto v = read_digits(t, at);
    if (!v) return none;
    parts[depth++] = *v;
    size_t next = at;
    const char32_t c = peek(t, at);
    if ((c != U'.' && c != U'．') || depth == 4) break;
    text::next_cp(t, next);
    if (!text::digit_value(peek(t, next))) break;
    at = next;
  }
  if (parts[0] > 50) return none;
  for (int k = 1; k < depth; ++k)
    if (parts[k] > 99) return none;
  const char32_t c = peek(t, at);
  size_t after = at;
  if (lettered && depth < 2) return none;
  if (depth >= 2) {
    // 「2.1．使用方法」: a point may close the number.
    if (c == U'.' || c == U'．') text::next_cp(t, after);
    if (names_section(t.substr(after))) return none;
    const TitleForm f = depth == 2 ? TitleForm::dotted2 : depth == 3 ? TitleForm::dotted3 : TitleForm::dotted4;
    TitleNumber tn = numbered(f, {}, after);
    for (int k = 0; k < depth; ++k) tn.nums[tn.depth++] = parts[k];
    return tn;
  }
  TitleForm f = TitleForm::none;
  if (c == U'.' || c == U'．') f = TitleForm::number_dot;
  else if (c == U'、') f = TitleForm::number_comma;
  else if (c == U'）' || c == U')') f = TitleForm::number_paren;
  else if (is_blank(c) || c == U'：' || c == U':') f = TitleForm::number;
  if (f == TitleForm::none) return none;
  if (f != TitleForm::number) text::next_cp(t, after);
  if (names_section(t.substr(after))) return none;
  return numbered(f, {parts[0]}, after);
}

namespace {

size_t commas(std::string_view t) {
  size_t n = 0;
  for (size_t pos = 0; pos < t.size();) {
    const char32_t c = text::next_cp(t, pos);
    n += c == U'，' || c == U',' || c == U'；' || c == U';';
  }
  return n;
}

// The words end as a sentence does: 「。」, 「；」, or a point right after a letter (「… the results.」).
// A question or a colon may end a title.
bool ends_as_sentence(std::string_view t) {
  const std::string_view s = text::rstrip_view(t);
  if (text::ends_with(s, "。") || text::ends_with(s, "；") || text::ends_with(s, ";")) return true;
  if (s.size() >= 2 && s.back() == '.') {
    const unsigned char prev = static_cast<unsigned char>(s[s.size() - 2]);
    return prev < 0x80 && std::isalpha(prev);
  }
  return false;
}

// Every character takes one or two columns and one to four bytes: the length in bytes decides
// most lines without reading them.
bool at_most_columns(std::string_view t, size_t n) {
  if (t.size() <= n) return true;
  if (t.size() > 4 * n) return false;
  return text::columns(t) <= n;
}

}  // namespace

bool title_shape(std::string_view t) {
  return !t.empty() && at_most_columns(t, 60) && !ends_as_sentence(t) && !text::contains(t, "。") && commas(t) <= 1;
}

bool plainly_body(std::string_view t) {
  if (at_most_columns(t, 60)) return false;
  size_t clauses = 0;
  for (size_t pos = 0; pos < t.size();) {
    const char32_t c = text::next_cp(t, pos);
    // Marks inside the text part its clauses; the one that ends it does not.
    if (pos < t.size() && std::u32string_view(U"，,；;。！？!?：:").find(c) != std::u32string_view::npos) ++clauses;
  }
  return clauses >= 1 && title_number(t).form == TitleForm::none;
}

Look look_of(const DocFormat& fmt, pugi::xml_node p) {
  Look l;
  if (!p) return l;
  // The first run that shows text stands for the line: a title's number opens it.
  const pugi::xml_node r = first_text_run(p);
  if (!r) return l;
  const RunFormat f = effective_run(fmt, p, r);
  l.bold = f.bold;
  l.size = f.sz;
  l.centred = effective_jc(fmt, p) == "center";
  return l;
}

Look body_look(const std::vector<Paragraph>& records, const DocFormat& fmt) {
  constexpr size_t kSamples = 16;
  std::map<long long, size_t> sizes;
  size_t n = 0, bold = 0, centred = 0;
  for (size_t i = 0; i < records.size() && n < kSamples; ++i) {
    const Paragraph& r = records[i];
    // Wider than sixty columns: prose, no title (a line of 31 CJK characters is 93 bytes).
    if (r.in_table || r.in_toc || r.in_text_box || !r.elem || r.text.size() <= 60) continue;
    if (at_most_columns(text::strip_view(r.text), 60)) continue;
    const Look l = look_of(fmt, r.elem);
    ++n;
    bold += l.bold;
    centred += l.centred;
    if (l.size) ++sizes[*l.size];
  }
  Look body;
  body.bold = n > 0 && bold * 2 > n;
  body.centred = n > 0 && centred * 2 > n;
  size_t best = 0;
  for (const auto& [sz, k] : sizes)
    if (k > best) body.size = sz, best = k;
  return body;
}

bool stands_apart(const Look& l, const Look& body) {
  return (l.bold && !body.bold) || (l.size && body.size && *l.size > *body.size) || (l.centred && !body.centred);
}

std::vector<std::optional<int>> read_outline(const OutlineInputs& in) {
  const size_t n = in.records.size();
  std::vector<std::optional<int>> out(n);
  struct Open {
    int level;
    TitleNumber num;
    unsigned serial;
  };
  std::vector<Open> stack;
  std::vector<size_t> typed_appendix;
  unsigned serial = 0;
  constexpr size_t kForms = static_cast<size_t>(TitleForm::count_);
  // The levels at which the document uses each form (bit L), and for each form and level the last
  // number under the title that held it.
  std::array<unsigned, kForms> levels_of{};
  struct Seq {
    int last = 0;
    unsigned parent = 0;
    TitleNumber num;  // a dotted number runs on under its own prefix
  };
  std::array<std::array<Seq, 10>, kForms> seq{};
  auto parent_of = [&](int level) -> const Open* {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->level < level) return &*it;
    return nullptr;
  };
  const TitleNumber* cur = nullptr;  // the line being read
  auto runs_on = [&](size_t f, int level, int k, bool weak) {
    const Open* par = parent_of(level);
    const Seq& s = seq[f][static_cast<size_t>(level)];
    const bool same = s.parent == (par ? par->serial : 0) &&
                      std::equal(cur->nums, cur->nums + std::max(cur->depth - 1, 0), s.num.nums);
    const int last = same ? s.last : 0;
    return weak ? k == last + 1 : k > last;
  };
  auto open = [&](int level, const TitleNumber& tn) {
    while (!stack.empty() && stack.back().level >= level) stack.pop_back();
    if (tn.form != TitleForm::none) {
      const Open* par = parent_of(level);
      const size_t f = static_cast<size_t>(tn.form);
      seq[f][static_cast<size_t>(level)] = {tn.last(), par ? par->serial : 0, tn};
      levels_of[f] |= 1u << level;
    }
    stack.push_back({level, tn, ++serial});
  };

  for (size_t i = 0; i < n; ++i) {
    const std::string_view w = in.words(i);
    if (w.empty()) continue;
    const Paragraph& rec = in.records[i];
    if (const std::optional<int> d = in.declared(i)) {
      // 摘要 or 参考文献 in a heading style opens a page of its own, no title of the outline: what
      // follows it starts afresh.
      // An appendix numbered 附录A stands beside the chapters, its A.1 sections under it.
      const TitleNumber tn = title_number(w);
      if (tn.form != TitleForm::appendix && (is_structural_title(w) || classify_structural_title(w))) {
        stack.clear();
        continue;
      }
      out[i] = *d;
      open(*d, tn);
      continue;
    }
    if (rec.in_toc || rec.in_table || rec.in_text_box || (i < in.contents_run.size() && in.contents_run[i])) continue;
    const TitleNumber tn = title_number(w);
    if (tn.form == TitleForm::none) continue;
    const size_t f = static_cast<size_t>(tn.form);
    // Among declared chapters, a bare 「1 」 opens an item of a list unless the document's own titles
    // use that form; a list's number in a title's look may type the level under a declared title
    // (「1.研究背景」 under 1.3), never a chapter.
    const bool weak = is_weak(tn.form);
    if (in.declared_chapters && !levels_of[f] && (tn.form == TitleForm::number || (weak && stack.empty()))) continue;
    if (!title_shape(w)) continue;
    // Records read without a tree show no look: their words are all the evidence there is.
    const bool apart = !rec.elem || stands_apart(look_of(in.fmt, rec.elem), in.body);
    // A list's number needs a look of its own (below): most list items end here.
    if ((weak && !apart) || toc_line(w)) continue;
    // Another page's title typed in the body opens its page, no title of the chapters' outline.
    if (tn.form != TitleForm::appendix && (is_structural_title(w) || classify_structural_title(w))) continue;
    // 「1.1 研究内容1」 in a title's look is a title; in the body's look it reads as a contents line.
    if (!apart && is_toc_residue(w)) continue;
    // A short line of a title's firm number needs no look of its own; a list's number does.
    const bool terse = at_most_columns(w, 40);
    if (weak ? !apart : !(apart || terse)) continue;

    const int k = tn.last();
    cur = &tn;
    // The nearest open title whose number ours extends: 1.2.1 under 1.2, 1.1.1.1 three below 第1章.
    auto extended_level = [&]() -> std::optional<int> {
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const TitleNumber& a = it->num;
        if (a.form == TitleForm::none || a.depth >= tn.depth) continue;
        const bool extends = is_dotted(a.form) ? std::equal(a.nums, a.nums + a.depth, tn.nums)
                                               : !is_weak(a.form) && a.depth == 1 && a.last() == tn.nums[0];
        if (extends) return it->level + (tn.depth - a.depth);
      }
      return std::nullopt;
    };
    int level = 0;
    if (tn.form == TitleForm::appendix) {
      // An appendix stands beside the chapters.
      if (!runs_on(f, 1, k, false)) continue;
      level = 1;
    } else if (!levels_of[f]) {
      // A form's first title: it nests under the title above it, 1.2.1 under 1.2 and 2.1 under the
      // title numbered 2, wherever they stand.
      // With no title above it, a dotted number's depth is its level (2.1 under a chapter 2).
      level = !stack.empty() ? stack.back().level + 1 : is_dotted(tn.form) ? tn.depth : 1;
      // Sections numbered 2.1 with no title above them leave their parent's level open: another
      // form's first line takes it.
      if (!is_dotted(tn.form) && !stack.empty() && stack.front().level > 1) level = stack.front().level - 1;
      if (is_dotted(tn.form)) level = extended_level().value_or(level);
      level = std::min(level, 9);
      if (!runs_on(f, level, k, weak)) continue;
    } else if (!weak) {
      level = std::countr_zero(levels_of[f]);
      // A dotted number stands under the title it extends, wherever the form stood before (a
      // sibling declared a level off leaves 1.3.1 under 1.3).
      if (const std::optional<int> under = is_dotted(tn.form) ? extended_level() : std::nullopt) level = std::min(*under, 9);
      if (!runs_on(f, level, k, false)) continue;
    } else {
      // A list's form may number two levels (「1.–4.」 chapters, and 「1.」 items under 1.2): the
      // innermost whose numbers run on takes the line, and a 1 opens the form again under the
      // titles open.
      for (int l = 9; l >= 1 && !level; --l)
        if ((levels_of[f] >> l & 1u) && runs_on(f, l, k, true)) level = l;
      if (!level && k == 1 && !stack.empty() && stack.back().level < 9) level = stack.back().level + 1;
      if (!level) continue;
    }
    const Open* par = parent_of(level);
    // 2.1 stands under the title numbered 2.
    if (is_dotted(tn.form) && par && par->num.depth >= 1) {
      const TitleNumber& pn = par->num;
      bool prefix = true;
      if (is_dotted(pn.form)) {
        if (pn.depth == tn.depth - 1)
          for (int j = 0; j < pn.depth && prefix; ++j) prefix = pn.nums[j] == tn.nums[j];
      } else if (tn.depth == 2) {
        prefix = pn.last() == tn.nums[0];
      }
      if (!prefix) continue;
    }
    out[i] = level;
    open(level, tn);
    if (tn.form == TitleForm::appendix) typed_appendix.push_back(i);
  }
  // Typed appendix lines one under another, nothing between them, list the appendices.
  for (size_t a = 0; a < typed_appendix.size(); ++a) {
    auto next_words = [&](size_t i) {
      while (++i < n && in.words(i).empty()) {
      }
      return i;
    };
    const bool listed = (a + 1 < typed_appendix.size() && next_words(typed_appendix[a]) == typed_appendix[a + 1]) ||
                        (a > 0 && next_words(typed_appendix[a - 1]) == typed_appendix[a]);
    if (listed) out[typed_appendix[a]].reset();
  }
  return out;
}

}  // namespace dorvane::docxutils
