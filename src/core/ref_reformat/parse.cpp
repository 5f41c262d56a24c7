#include "core/ref_reformat/parse.hpp"

#include <algorithm>

#include "base/num.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/regions.hpp"

namespace dorvane::ref_reformat {

namespace {

using docxutils::Paragraph;
using docxutils::StylesMap;

std::string without_space(std::string_view s) { return text::remove_space(s); }

// Line feeds and every run of white space become one space; trimmed.
std::string squeeze_space(std::string_view s) { return text::join(text::split_ws(s), " "); }

const re::Regex& entry_re() {
  static const re::Regex r(R"(^\[(\d+)\]\s*(.*))", re::DOTALL);
  return r;
}

// The number of a numbered record, nullopt for any other text (also for a number too large to be
// one).
std::optional<long long> entry_number(std::string_view trimmed, std::string* rest = nullptr) {
  auto m = entry_re().match(trimmed);
  if (!m) return std::nullopt;
  auto n = text::to_int(m->group(1));
  if (!n) return std::nullopt;
  if (rest) *rest = text::strip(m->group(2));
  return n;
}

bool is_contents(const Paragraph& rec) { return rec.in_toc || docxutils::is_toc_residue(rec.text); }

bool heading_style(const Paragraph& rec, const StylesMap* styles_map) {
  if (!rec.style || rec.style->empty()) return false;
  static const re::Regex spec_id(R"(标题\s*\d)");
  static const re::Regex heading_name(R"(^(?:heading|标题)\s*\d)", re::IGNORECASE);
  if (spec_id.search(*rec.style) || heading_name.match(*rec.style)) return true;
  if (!styles_map) return false;
  const docxutils::StyleRecord* st = styles_map->get(*rec.style);
  return st && st->name && heading_name.match(text::strip(*st->name));
}

bool structural_title(std::string_view text) {
  static const re::Regex r(
      R"(^(?:第?[0-9一二三四五六七八九十百]+[\.、\s]*)?(?:结论|致谢|附录|目录|摘要|abstract|conclusion|acknowledg|appendix|reference|bibliograph))",
      re::IGNORECASE);
  std::string compact = without_space(text::strip(text));
  size_t n = text::length(compact);
  return n > 0 && n <= 24 && r.match(compact).has_value();
}

bool ends_list(const Paragraph& rec, const StylesMap* styles_map) {
  return rec.in_table || heading_style(rec, styles_map) || structural_title(rec.text);
}

// Entries broken over lines are usually broken inside a word ("中国统" / "计出版社", "1985-" /
// "2000"): the merged text takes a space only where Latin text or a mark leaves one.
void append_continuation(std::string& raw, const std::string& more) {
  if (raw.empty()) {
    raw = more;
    return;
  }
  std::u32string tail = text::to_u32(text::slice(raw, -1));
  std::u32string head = text::to_u32(text::slice(more, 0, 1));
  const char32_t last = tail.empty() ? U' ' : tail[0];
  const char32_t first = head.empty() ? U' ' : head[0];
  const bool ascii_alnum = last < 0x80 && text::is_alnum(last);
  const bool joined = last == U'-' || last == U'/' || text::is_cjk(last) || (ascii_alnum && text::is_cjk(first));
  if (!joined) raw += ' ';
  raw += more;
}

}  // namespace

bool _looks_like_label(std::string_view trimmed_text) {
  std::string compact = without_space(trimmed_text);
  if (compact.empty() || text::length(compact) > 30) return false;
  static const re::Regex numbered_label(R"(^(?:[（(][一二三四五六七八九十]{1,3}[）)]|[一二三四五六七八九十]{1,3}[、\.．]))");
  if (numbered_label.match(compact)) return true;
  static const re::Regex entry_marks(R"([.。．,，;；\[\]【】()（）/0-9])");
  return !entry_marks.search(compact);
}

std::vector<LocatedRef> locate_refs(const std::vector<Paragraph>& paras, const StylesMap* styles_map) {
  std::vector<LocatedRef> found;
  // The list starts where checker and fixer see it start.
  const std::optional<size_t> start = docxutils::find_ref_start(paras);
  if (!start) return found;
  bool open = false;  // the last entry still takes continuation text
  for (size_t i = *start + 1; i < paras.size(); ++i) {
    const Paragraph& rec = paras[i];
    std::string t = text::strip(rec.text);
    std::string rest;
    std::optional<long long> num = entry_number(t, &rest);
    if (!num && is_contents(rec)) continue;
    if (ends_list(rec, styles_map)) break;
    if (t.empty()) continue;
    if (num) {
      found.push_back({{*num, rest}, i, {}});
      open = true;
      continue;
    }
    if (open && !_looks_like_label(t)) {
      append_continuation(found.back().entry.raw, t);
      found.back().continuation.push_back(i);
    } else {
      open = false;
    }
  }
  return found;
}

std::vector<RefEntry> extract_refs(const std::vector<Paragraph>& paras, const StylesMap* styles_map) {
  std::vector<RefEntry> out;
  for (auto& loc : locate_refs(paras, styles_map)) out.push_back(std::move(loc.entry));
  return out;
}

std::string _clean(std::string_view s) {
  if (s.empty()) return {};
  static const re::Regex stop_after_mark(R"(([,，、;；:：])\s*[.。]+)");
  return text::strip(stop_after_mark.sub(R"(\1)", squeeze_space(s)));
}

std::string _clean_author(std::string_view author) {
  static const re::Regex space_before(R"(\s+([,，;；]))");
  static const re::Regex space_after(R"(([,，;；])\s+)");
  std::string s = _clean(author);
  s = space_before.sub(R"(\1)", s);
  s = space_after.sub(R"(\1 )", s);
  return text::strip(s);
}

std::pair<ParseFields, double> parse_ref(std::string_view raw) {
  static const re::Regex marker_re(R"(\[((?:J|M|C|D|N|R|S|P|G|Z|K|EB)(?:/[A-Z]{1,3})*)\][ ]*(//)?)");
  static const re::Regex year_re(R"((?:19|20)\d{2})");
  static const re::Regex split_re(R"([.。](?=\s*[^a-z\s.。]))");

  const std::string t = squeeze_space(raw);
  ParseFields f;
  double conf = 0.5;
  std::string head = t, tail;
  bool has_marker = false;
  if (auto m = marker_re.search(t)) {
    has_marker = true;
    f.type = m->group(1);
    f.joiner = m->group(2);
    conf += 0.15;
    head = text::strip(t.substr(0, m->start()));
    tail = text::strip(t.substr(m->end()));
  }
  if (auto y = year_re.search(has_marker ? tail : t)) {
    f.year = y->group();
    conf += 0.15;
  }
  if (!head.empty()) {
    if (auto dot = split_re.search(head)) {
      std::string first = text::strip(head.substr(0, dot->start()));
      std::string second = text::strip(head.substr(dot->end()));
      if (!first.empty() && !second.empty()) {
        f.author = _clean_author(first);
        f.title = text::rstrip_chars(second, ".。 ");
        conf += 0.15;
      }
    } else {
      f.title = _clean(head);
    }
  }
  if (!tail.empty()) f.source = _clean(tail);
  if (!f.author.empty() && !f.title.empty() && !f.type.empty())
    conf = std::min(conf + 0.2, 1.0);
  else if (!f.title.empty() && !f.type.empty())
    conf = std::min(conf + 0.1, 1.0);
  return {f, num::round_half_even(conf, 2)};
}

std::string _fallback_normalize(std::string_view raw) {
  static const re::Regex stop_before_alnum(R"(([.。])(?=[A-Za-z0-9]))");
  return text::strip(stop_before_alnum.sub(R"(\1 )", _clean(raw)));
}

std::vector<ReformatResult> reformat(const std::vector<RefEntry>& refs) {
  std::vector<ReformatResult> out;
  out.reserve(refs.size());
  for (const RefEntry& ref : refs) {
    auto [f, conf] = parse_ref(ref.raw);
    ReformatResult r;
    r.num = ref.num;
    r.old = ref.raw;
    r.conf = conf;
    const std::string number = "[" + std::to_string(ref.num) + "] ";
    if (!f.author.empty() && !f.type.empty()) {
      const std::string joiner = text::strip(f.joiner);
      const std::string source = text::strip_chars(text::strip(f.source), ".。 ");
      std::string head = f.author + ". " + f.title + "[" + f.type + "]" + joiner;
      // An entry that ends with its type marker has no source; it ends right after the marker.
      if (source.empty())
        r.new_ = number + head + (joiner.empty() ? "." : "");
      else
        r.new_ = number + head + (joiner.empty() ? ". " : " ") + source + ".";
      if (f.year.empty()) r.warn = WARN_NO_YEAR;
    } else {
      r.new_ = number + _fallback_normalize(ref.raw);
      r.warn = WARN_UNSURE;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace dorvane::ref_reformat
