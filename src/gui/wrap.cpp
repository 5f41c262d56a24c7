#include "gui/wrap.hpp"

#include <string_view>
#include <vector>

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

bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A quoted name or title stays on one line.
constexpr std::u32string_view QUOTE_OPEN = U"「『“《";
constexpr std::u32string_view QUOTE_CLOSE = U"」』”》";

std::string utf8(const std::u32string& s) { return text::from_u32(s); }

// What stands around a file name in a sentence: blanks and Chinese punctuation.
bool name_bound(char32_t c) {
  static constexpr std::u32string_view set = U"，。、：；！？（）「」『』“”‘’《》〈〉【】〔〕…";
  return blank(c) || set.find(c) != std::u32string_view::npos;
}

bool ascii_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// For each character, whether it continues a file name or a path begun before it: a run without
// blanks or Chinese punctuation that ends in an extension (".xlsx"), or a path: one that starts
// with a separator ("/" or "\\", a drive "C:\\" too) or holds two ("2/4" is a count, not a path).
std::vector<bool> inside_names(const std::u32string& line) {
  std::vector<bool> inside(line.size(), false);
  std::size_t i = 0;
  while (i < line.size()) {
    if (name_bound(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    int separators = 0;
    while (end < line.size() && !name_bound(line[end])) {
      if (line[end] == U'/' || line[end] == U'\\') ++separators;
      ++end;
    }
    const bool rooted = line[i] == U'/' || line[i] == U'\\' ||
                        (end - i > 2 && line[i + 1] == U':' && (line[i + 2] == U'\\' || line[i + 2] == U'/'));
    const bool separator = separators >= 2 || (separators == 1 && rooted);
    std::size_t ext = end;
    while (ext > i && ascii_alnum(line[ext - 1]) && end - ext < 6) --ext;
    const bool extension = ext < end && end - ext <= 5 && ext > i + 1 && line[ext - 1] == U'.';
    if (separator || extension) {
      for (std::size_t k = i + 1; k < end; ++k) inside[k] = true;
    }
    i = end;
  }
  return inside;
}

// The pieces a line may break between (a piece keeps its leading blanks).
std::vector<std::u32string> pieces(const std::u32string& line) {
  std::vector<std::u32string> out;
  std::u32string cur;
  int quoted = 0;
  const std::vector<bool> in_name = inside_names(line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    bool may_break = !cur.empty() && quoted == 0;
    if (may_break && in_name[i]) {
      // A file name stays whole; a path breaks after a separator only.
      may_break = line[i - 1] == U'/' || line[i - 1] == U'\\';
    } else if (may_break) {
      std::size_t b = i;  // the character before this one, over blanks
      while (b > 0 && blank(line[b - 1])) --b;
      const char32_t before = b > 0 ? line[b - 1] : U' ';
      const bool after_blank = b < i;
      if (blank(c) || closing(c) || opening(before)) {
        may_break = false;
      } else if (c == U'(' && !after_blank) {
        may_break = false;  // a unit in brackets stays with its name: 多倍行距(倍)
      } else if (digit(before) && wide(c)) {
        may_break = false;  // a number stays with its unit or measure word: 6 磅, 5 个
      } else if (after_blank) {
        // A blank breaks between Latin words only; "4 篇" and "处理 4" stay together.
        may_break = !wide(before) && !wide(c);
      } else if (!wide(before) && !wide(c)) {
        may_break = false;  // inside a word
      }
    }
    if (may_break) {
      out.push_back(cur);
      cur.clear();
    }
    cur.push_back(c);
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
        for (std::size_t k = n; k > 1; --k) {
          if (line[k - 1] == U'/' || line[k - 1] == U'\\') {
            n = k;
            break;
          }
        }
        while (n > 1 && closing(line[n])) --n;
        lines.push_back(line.substr(0, n));
        line = line.substr(n);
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
