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

std::string utf8(const std::u32string& s) { return text::from_u32(s); }

// The pieces a line may break between (a piece keeps its leading blanks).
std::vector<std::u32string> pieces(const std::u32string& line) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    bool may_break = !cur.empty();
    if (may_break) {
      std::size_t b = i;  // the character before this one, over blanks
      while (b > 0 && blank(line[b - 1])) --b;
      const char32_t before = b > 0 ? line[b - 1] : U' ';
      const bool after_blank = b < i;
      if (blank(c) || closing(c) || opening(before)) {
        may_break = false;
      } else if (after_blank) {
        // A blank breaks between Latin words only; "4 篇" and "处理 4" stay together.
        may_break = !wide(before) && !wide(c);
      } else if (!wide(before) && !wide(c)) {
        may_break = before == U'/' || before == U'\\';  // inside a word: a path breaks after a separator
      }
    }
    if (may_break) {
      out.push_back(cur);
      cur.clear();
    }
    cur.push_back(c);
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
      // A piece wider than a line on its own is cut where it must.
      while (line.size() > 1 && !fits(line)) {
        std::size_t n = line.size() - 1;
        while (n > 1 && !fits(line.substr(0, n))) --n;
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

}  // namespace dorvane::gui
