#include "gui/wrap.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "base/text.hpp"

namespace dorvane::gui {

namespace {

bool wide(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Never at the start of a line.
bool closing(char32_t c) {
  static constexpr std::u32string_view set = U"，。、：；！？）」』”’》〉】〕…％,.:;!?)]}%";
  return set.find(c) != std::u32string_view::npos;
}

// Never at the end of a line.
bool opening(char32_t c) {
  static constexpr std::u32string_view set = U"（「『“‘《〈【〔([{";
  return set.find(c) != std::u32string_view::npos;
}

bool blank(char32_t c) { return c == U' ' || c == U'\t'; }

// Chinese punctuation: where a file name in a sentence begins or ends.
bool name_stop(char32_t c) {
  static constexpr std::u32string_view set = U"，。、：；！？（）「」『』“”‘’《》〈〉【】〔〕…";
  return set.find(c) != std::u32string_view::npos;
}

bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool numeral(char32_t c) {
  static constexpr std::u32string_view set = U"一二三四五六七八九十两";
  return set.find(c) != std::u32string_view::npos;
}

// A quoted name or title stays on one line.
constexpr std::u32string_view QUOTE_OPEN = U"「『“《";
constexpr std::u32string_view QUOTE_CLOSE = U"」』”》";

std::string utf8(const std::u32string& s) { return text::from_u32(s); }

// What stands around a file name in a sentence: blanks and Chinese punctuation.
bool name_bound(char32_t c) { return blank(c) || name_stop(c); }

bool ascii_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool separator(char32_t c) { return c == U'/' || c == U'\\'; }

// Where file names and paths stand in a line: [start, end) spans inside which a line breaks only
// after a separator. A name that ends in an extension (".docx", with a letter: "1.25" is a
// number) reaches back over blanks and brackets to Chinese punctuation or the line's start, and a
// path with it from its root ("/", "C:\\"); a run without blanks is a path when it starts with a
// separator or holds two ("2/4" is a count, not a path).
std::vector<std::pair<std::size_t, std::size_t>> name_spans(const std::u32string& line) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t done = 0;  // names do not overlap
  for (std::size_t dot = 1; dot < line.size(); ++dot) {
    if (line[dot] != U'.' || name_bound(line[dot - 1]) || separator(line[dot - 1]) || dot <= done) continue;
    std::size_t end = dot + 1;
    bool letter = false;
    while (end < line.size() && ascii_alnum(line[end]) && end - dot <= 5) letter = ascii_alpha(line[end++]) || letter;
    const bool ends = end == line.size() || !(ascii_alnum(line[end]) || line[end] == U'.');
    if (!letter || end == dot + 1 || !ends) continue;
    std::size_t start = dot;
    while (start > done && !name_stop(line[start - 1])) --start;
    while (start < dot && blank(line[start])) ++start;
    for (std::size_t p = start; p < dot; ++p) {
      const bool at_word = p == start || blank(line[p - 1]);
      const bool drive = p + 2 < dot && ascii_alpha(line[p]) && line[p + 1] == U':' && separator(line[p + 2]);
      if (at_word && (separator(line[p]) || drive)) {
        start = p;
        break;
      }
    }
    spans.emplace_back(start, end);
    done = end;
  }
  std::size_t i = 0;
  while (i < line.size()) {
    if (name_bound(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    int separators = 0;
    while (end < line.size() && !name_bound(line[end])) {
      if (separator(line[end])) ++separators;
      ++end;
    }
    const bool rooted = separator(line[i]) || (end - i > 2 && line[i + 1] == U':' && separator(line[i + 2]));
    if (separators >= 2 || (separators == 1 && rooted)) spans.emplace_back(i, end);
    i = end;
  }
  return spans;
}

// Word starts by ICU's dictionary of Chinese words, by code point: Chinese text breaks between
// words (重新|处理), not between any two characters.
std::vector<bool> word_starts(const std::u32string& line) {
  std::vector<bool> at(line.size() + 1, false);
  icu::UnicodeString u;
  std::vector<std::size_t> index;  // UTF-16 offset -> code point
  for (std::size_t i = 0; i < line.size(); ++i) {
    index.push_back(i);
    if (line[i] > 0xFFFF) index.push_back(i);
    u.append(static_cast<UChar32>(line[i]));
  }
  index.push_back(line.size());
  thread_local std::unique_ptr<icu::BreakIterator> words = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  if (!words) {
    std::fill(at.begin(), at.end(), true);  // no dictionary: any two characters, as before
    return at;
  }
  words->setText(u);
  for (int32_t p = words->first(); p != icu::BreakIterator::DONE; p = words->next()) at[index[p]] = true;
  return at;
}

// The pieces a line may break between (a piece keeps its leading blanks).
std::vector<std::u32string> pieces(const std::u32string& line) {
  std::vector<std::u32string> out;
  std::u32string cur;
  int quoted = 0;
  std::vector<bool> in_name(line.size(), false), name_start(line.size(), false);
  for (const auto& [start, end] : name_spans(line)) {
    name_start[start] = true;
    for (std::size_t k = start + 1; k < end; ++k) in_name[k] = true;
  }
  const std::vector<bool> word = word_starts(line);
  std::size_t aside_end = 0;  // a short aside in brackets stays whole: （已修正稿）
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    bool may_break = !cur.empty() && quoted == 0 && i > aside_end;
    if (may_break && in_name[i]) {
      // A file name stays whole; a path breaks after a separator only.
      may_break = separator(line[i - 1]);
    } else if (may_break && name_start[i] && blank(line[i - 1])) {
      // A name or path after a blank starts a line of its own where it must.
    } else if (may_break) {
      std::size_t b = i;  // the character before this one, over blanks
      while (b > 0 && blank(line[b - 1])) --b;
      const char32_t before = b > 0 ? line[b - 1] : U' ';
      const bool after_blank = b < i;
      if (blank(c) || closing(c) || opening(before)) {
        may_break = false;
      } else if (c == U'(' && !after_blank) {
        may_break = false;  // a unit in brackets stays with its name: 多倍行距(倍)
      } else if ((digit(before) || (numeral(before) && word[b - 1])) && wide(c)) {
        may_break = false;  // a number stays with its unit or measure word: 6 磅, 5 个, 三线表
      } else if (after_blank) {
        // A blank breaks between Latin words only; "4 篇" and "处理 4" stay together.
        may_break = !wide(before) && !wide(c);
      } else if (!wide(before) && !wide(c)) {
        may_break = false;  // inside a word
      } else if (!word[i]) {
        may_break = false;  // inside a Chinese word: 处理, 压缩
      } else if (wide(c) && word[i + 1] && (i + 1 == line.size() || closing(line[i + 1]))) {
        may_break = false;  // a word of one character does not stand alone before its punctuation: 压缩包）
      }
    }
    if (may_break) {
      out.push_back(cur);
      cur.clear();
    }
    cur.push_back(c);
    if (c == U'（') {
      const std::size_t close = line.find(U'）', i + 1);
      if (close != std::u32string::npos && close - i <= 7) aside_end = close;
    }
    if (QUOTE_OPEN.find(c) != std::u32string_view::npos) {
      // Only a quote that closes on this line holds its text together.
      if (line.find_first_of(QUOTE_CLOSE.data(), i + 1, QUOTE_CLOSE.size()) != std::u32string::npos) ++quoted;
    } else if (QUOTE_CLOSE.find(c) != std::u32string_view::npos && quoted > 0) {
      --quoted;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::u32string lstrip_blanks(const std::u32string& s) {
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

std::u32string rstrip_blanks(std::u32string s) {
  while (!s.empty() && blank(s.back())) s.pop_back();
  return s;
}

}  // namespace

std::string wrap_text(const std::string& text, int width, const Measure& measure) {
  std::string out;
  bool first_line = true;
  for (const std::string& raw : text::split(text, "\n")) {
    if (!first_line) out += "\n";
    first_line = false;
    std::vector<std::u32string> lines;
    std::u32string line;
    const auto fits = [&](const std::u32string& s) { return measure(utf8(s)) <= width; };
    for (const std::u32string& p : pieces(text::to_u32(raw))) {
      if (!line.empty() && !fits(rstrip_blanks(line + p))) {
        lines.push_back(rstrip_blanks(line));
        line = lstrip_blanks(p);
      } else {
        line += line.empty() && !lines.empty() ? lstrip_blanks(p) : p;
      }
      // A piece wider than a line on its own is cut where it must: a path after a separator.
      while (line.size() > 1 && !fits(line)) {
        std::size_t n = line.size() - 1;
        while (n > 1 && !fits(line.substr(0, n))) --n;
        // A name wider than the line: after a separator, else at a blank inside it, else where it must.
        std::size_t at = 0;
        for (std::size_t k = n; k > 1 && !at; --k) {
          if (separator(line[k - 1])) at = k;
        }
        for (std::size_t k = n; k > 1 && !at; --k) {
          if (blank(line[k - 1]) && !blank(line[k - 2])) at = k;
        }
        if (at) n = at;
        while (n > 1 && closing(line[n])) --n;
        lines.push_back(rstrip_blanks(line.substr(0, n)));
        line = lstrip_blanks(line.substr(n));
      }
    }
    lines.push_back(rstrip_blanks(line));
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + utf8(lines[i]);
  }
  return out;
}

std::string wrap_list(const std::string& text, int width, const Measure& measure) {
  std::string out;
  bool first_line = true;
  for (const std::string& raw : text::split(text, "\n")) {
    if (!first_line) out += "\n";
    first_line = false;
    const std::u32string s = text::to_u32(raw);
    std::vector<std::u32string> values;
    std::u32string cur;
    for (const char32_t c : s) {
      cur.push_back(c);
      if (c == U'，' || c == U'；') {
        values.push_back(cur);
        cur.clear();
      }
    }
    if (!cur.empty()) values.push_back(cur);
    std::u32string line;
    std::string lines;
    const auto flush = [&] {
      if (!lines.empty()) lines += "\n";
      lines += utf8(rstrip_blanks(line));
      line.clear();
    };
    for (const std::u32string& v : values) {
      if (!line.empty() && measure(utf8(rstrip_blanks(line + v))) > width) flush();
      line += line.empty() ? lstrip_blanks(v) : v;
      if (measure(utf8(rstrip_blanks(line))) > width) {
        // One value wider than the line: broken as a sentence, its last line goes on.
        const std::string broken = wrap_text(utf8(line), width, measure);
        const std::size_t last = broken.rfind('\n');
        if (last != std::string::npos) {
          if (!lines.empty()) lines += "\n";
          lines += broken.substr(0, last);
          line = text::to_u32(broken.substr(last + 1));
        }
      }
    }
    if (!line.empty() || lines.empty()) flush();
    out += lines;
  }
  return out;
}

}  // namespace dorvane::gui
