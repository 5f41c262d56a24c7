#include "core/headings_fix/record_text.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/value_words.hpp"
#include "core/docxutils/on_off.hpp"

namespace dorvane::headings_fix {

std::string style_words(const docxutils::DocFormat& f, const std::optional<std::string>& sid) {
  if (!sid) return "无样式";
  auto it = f.style_nodes.find(*sid);
  std::string name = *sid;
  if (it != f.style_nodes.end())
    if (auto n = xml::attr_nonempty(xml::child(it->second, "w:name"), "w:val")) name = *n;
  const std::string low = text::lower(name);
  if (low == "normal") return "正文";
  if (text::starts_with(low, "heading ") && name.size() <= 10) return "标题 " + name.substr(8);
  if (low == "title") return "标题";
  if (low == "caption") return "题注";
  return name;
}

namespace {


std::optional<long long> nearest_int(const std::vector<pugi::xml_node>& pprs, const char* el, const char* attr) {
  for (pugi::xml_node ppr : pprs)
    if (auto v = xml::attr_nonempty(xml::child(ppr, el), attr)) return text::to_int(*v);
  return std::nullopt;
}

template <typename T>
void add_once(std::vector<T>& v, const T& x) {
  if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

std::string joined(const std::vector<std::string>& v) { return v.empty() ? "—" : text::join(v, "、"); }

// Fonts of a slot, the one of most text first: where runs differ the words say which text keeps
// the others (「宋体（其余文字 楷体）」), so two fonts never read as one font to use with another.
std::string fonts_words(const std::vector<std::string>& v, const char* rest) {
  if (v.size() < 2) return joined(v);
  return v[0] + "（" + rest + " " + text::join(std::vector<std::string>(v.begin() + 1, v.end()), "、") + "）";
}

// The letters and digits of `t`: the text a run's Latin font renders.
size_t latin_count(std::string_view t) {
  return static_cast<size_t>(std::count_if(t.begin(), t.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  }));
}

// Orders `fonts` by the code points each renders, most first; ties keep their order.
void by_share(std::vector<std::string>& fonts, const std::unordered_map<std::string, size_t>& share) {
  std::stable_sort(fonts.begin(), fonts.end(), [&](const std::string& a, const std::string& b) {
    return share.at(a) > share.at(b);
  });
}

std::string sizes_words(const std::vector<long long>& v) {
  std::vector<std::string> w;
  for (long long s : v) add_once(w, docxutils::size_words(s));
  return joined(w);
}

std::string bold_words(const std::vector<bool>& v) {
  if (v.empty()) return "—";
  if (v.size() > 1) return "部分加粗";
  return v[0] ? "加粗" : "不加粗";
}

std::string outline_words(const std::optional<int>& lvl) {
  return lvl ? "大纲 " + std::to_string(*lvl) + " 级" : "大纲 正文文本";
}

// An entry's label and value, as the old and new cells show them: labelled where the value alone
// would not say what it is (「字号 三号」), bare where it does (「居中」, 「首行缩进 2 字符」).
std::string labelled(const std::string& key, const std::string& value) {
  static const std::pair<const char*, const char*> kLabels[] = {
      {"style", "样式"},   {"zh_font", "字体"}, {"en_font", "西文字体"}, {"size", "字号"},
      {"left", "左缩进"},  {"right", "右缩进"}, {"before", "段前"},  {"after", "段后"},  {"line", "行距"}};
  for (const auto& [k, label] : kLabels)
    if (key == k) return std::string(label) + " " + value;
  return value;
}

}  // namespace

ParaLook read_look(const docxutils::DocFormat& f, pugi::xml_node p) {
  ParaLook l;
  l.style = style_words(f, docxutils::para_style_id(f, p));
  std::unordered_map<std::string, size_t> zh_share, en_share;
  for (pugi::xml_node r : xml::descendants(p, "w:r")) {
    const std::string t = xml::node_text(xml::child(r, "w:t"));
    if (t.empty()) continue;
    const docxutils::RunFormat rf = docxutils::effective_run(f, p, r);
    // A font slot counts where it renders the run's text: the East Asian one on Chinese text, the
    // Latin one on letters and digits (「2.1」 under 等线 Light shows Times New Roman).
    if (rf.eastAsia && text::has_cjk_ideograph(t)) {
      const std::string w = docxutils::font_words(*rf.eastAsia);
      add_once(l.zh_fonts, w);
      add_once(l.shown_zh_fonts, w);
      zh_share[w] += text::length(t) - latin_count(t);
    }
    if (rf.ascii && docxutils::run_shows_latin_font(r)) {
      const std::string w = docxutils::font_words(*rf.ascii);
      add_once(l.en_fonts, w);
      en_share[w] += latin_count(t);
    }
    if (rf.sz) add_once(l.sizes, *rf.sz);
    add_once(l.bolds, rf.bold);
  }
  by_share(l.zh_fonts, zh_share);
  by_share(l.en_fonts, en_share);
  // One chain for every answer below.
  const std::vector<pugi::xml_node> pprs = docxutils::ppr_chain(f, p);
  l.jc = docxutils::effective_jc(pprs);
  const auto [line, rule] = docxutils::effective_line(pprs);
  l.line_rule = rule;
  l.line = text::to_int(line).value_or(240);
  l.before_lines = docxutils::effective_spacing_lines(pprs, "before");
  l.after_lines = docxutils::effective_spacing_lines(pprs, "after");
  l.before = docxutils::effective_spacing(pprs, "before");
  l.after = docxutils::effective_spacing(pprs, "after");
  l.char_twips = docxutils::char_twips(f, p);
  l.first = docxutils::effective_first_line(f, p, pprs, l.char_twips);
  if (auto c = nearest_int(pprs, "w:ind", "w:leftChars"); c && *c != 0) l.left = *c * l.char_twips / 100;
  else l.left = nearest_int(pprs, "w:ind", "w:left").value_or(nearest_int(pprs, "w:ind", "w:start").value_or(0));
  if (auto c = nearest_int(pprs, "w:ind", "w:rightChars"); c && *c != 0) l.right = *c * l.char_twips / 100;
  else l.right = nearest_int(pprs, "w:ind", "w:right").value_or(nearest_int(pprs, "w:ind", "w:end").value_or(0));
  for (pugi::xml_node ppr : pprs)
    if (pugi::xml_node b = xml::child(ppr, "w:pageBreakBefore")) {
      l.page_break = docxutils::is_on(b);
      break;
    }
  for (pugi::xml_node ppr : pprs)
    if (pugi::xml_node s = xml::child(ppr, "w:snapToGrid")) {
      l.snap = docxutils::is_on(s);
      break;
    }
  l.outline = docxutils::outline_level(f, p);
  return l;
}

std::vector<LookEntry> look_changes(const ParaLook& a, const ParaLook& b) {
  std::vector<LookEntry> out;
  auto add = [&](const char* key, const std::string& x, const std::string& y) {
    if (x != y) out.push_back({key, x, y});
  };
  // Words are told only of values that differ: equal values have equal words.
  const bool unit = a.char_twips == b.char_twips;
  if (a.style != b.style) add("style", a.style, b.style);
  if (a.zh_fonts != b.zh_fonts) add("zh_font", fonts_words(a.zh_fonts, "其余文字"), fonts_words(b.zh_fonts, "其余文字"));
  if (a.en_fonts != b.en_fonts)
    add("en_font", fonts_words(a.en_fonts, "其余数字与字母"), fonts_words(b.en_fonts, "其余数字与字母"));
  if (a.sizes != b.sizes) add("size", sizes_words(a.sizes), sizes_words(b.sizes));
  if (a.bolds != b.bolds) add("bold", bold_words(a.bolds), bold_words(b.bolds));
  if (a.jc != b.jc) add("jc", docxutils::align_words(a.jc), docxutils::align_words(b.jc));
  if (a.first != b.first || !unit)
    add("first", docxutils::first_line_words(a.first, a.char_twips), docxutils::first_line_words(b.first, b.char_twips));
  if (a.left != b.left || !unit)
    add("left", docxutils::chars_words(a.left, a.char_twips), docxutils::chars_words(b.left, b.char_twips));
  if (a.right != b.right || !unit)
    add("right", docxutils::chars_words(a.right, a.char_twips), docxutils::chars_words(b.right, b.char_twips));
  if (a.before_lines != b.before_lines || a.before != b.before)
    add("before", docxutils::spacing_words(a.before_lines, a.before), docxutils::spacing_words(b.before_lines, b.before));
  if (a.after_lines != b.after_lines || a.after != b.after)
    add("after", docxutils::spacing_words(a.after_lines, a.after), docxutils::spacing_words(b.after_lines, b.after));
  if (a.line_rule != b.line_rule || a.line != b.line) {
    // A multiple that rounds to the same words still differs: more places tell them apart.
    const bool close = a.line_rule == b.line_rule &&
                       docxutils::line_words(a.line_rule, a.line) == docxutils::line_words(b.line_rule, b.line);
    add("line", docxutils::line_words(a.line_rule, a.line, close ? 3 : 2), docxutils::line_words(b.line_rule, b.line, close ? 3 : 2));
  }
  if (a.page_break != b.page_break)
    add("page_break", a.page_break ? "段前分页" : "段前不分页", b.page_break ? "段前分页" : "段前不分页");
  if (a.outline != b.outline) add("outline", outline_words(a.outline), outline_words(b.outline));
  // Told as a step, not as a value: what it was is no news to a reader. In the words of Word's
  // paragraph dialog, with what the student sees of it.
  if (a.snap != b.snap) out.push_back({"grid", "", b.snap ? GRID_ON_WORDS : GRID_OFF_WORDS});
  return out;
}

std::string look_summary(const ParaLook& l) {
  std::vector<std::string> parts;
  if (!l.shown_zh_fonts.empty()) parts.push_back(text::join(l.shown_zh_fonts, "、"));
  if (!l.sizes.empty()) parts.push_back(sizes_words(l.sizes));
  if (l.bolds.size() == 1 && l.bolds[0]) parts.push_back("加粗");
  parts.push_back(docxutils::align_words(l.jc));
  return text::join(parts, " ");
}

namespace {

// What an image record says besides its paragraph's look: the picture's own layout steps.
bool says_more(const Change& c) {
  if (c.kind == "image") return c.new_ != "段落格式归一化";
  return c.note && !c.note->empty() && (c.kind == "body" || c.kind == "keywords");
}

}  // namespace

void describe_changes(std::vector<Change>& changes, const docxutils::DocFormat& copy_fmt) {
  // Where several passes formatted one paragraph, each record ends where the next one begins: a
  // record names its own pass's changes, the last one's end is the copy.
  std::unordered_map<pugi::xml_node, size_t, NodeHash> next_of;
  std::vector<std::optional<size_t>> next(changes.size());
  for (size_t i = changes.size(); i-- > 0;) {
    if (!changes[i].before || !changes[i]._para) continue;
    if (auto it = next_of.find(changes[i]._para); it != next_of.end()) next[i] = it->second;
    next_of[changes[i]._para] = i;
  }
  // The records kept are moved down in place: a record's end is a later one, not yet moved, or
  // the copy, which no record changes.
  size_t kept = 0;
  auto keep = [&](Change& c) {
    if (&changes[kept] != &c) changes[kept] = std::move(c);
    ++kept;
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    Change& c = changes[i];
    if (!c.before || !c._para) {
      keep(c);
      continue;
    }
    std::optional<ParaLook> read;
    const ParaLook& after = next[i] ? *changes[*next[i]].before : read.emplace(read_look(copy_fmt, c._para));
    c.entries = look_changes(*c.before, after);
    if (c.entries.empty() && !says_more(c)) continue;
    std::vector<std::string> olds, news;
    for (const LookEntry& e : c.entries) {
      if (!e.before.empty()) olds.push_back(labelled(e.key, e.before));
      news.push_back(labelled(e.key, e.after));
    }
    if (c.kind == "image") {
      std::vector<std::string> steps;
      for (const std::string& s : text::split(c.new_, " / "))
        if (s != "段落格式归一化") steps.push_back(s);
      // The picture's own steps are told after its paragraph's changes.
      if (!steps.empty()) c.note = text::join(steps, " / ");
      steps.insert(steps.end(), news.begin(), news.end());
      c.old = olds.empty() ? c.old : text::join(olds, " / ");
      c.new_ = text::join(steps, " / ");
    } else {
      c.old = olds.empty() ? "—" : text::join(olds, " / ");
      c.new_ = news.empty() && c.note && !c.note->empty() ? "" : news.empty() ? "—" : text::join(news, " / ");
      if (c.kind == "heading") c.new_ = look_summary(after) + "（" + c.new_ + "）";
      if (c.note && !c.note->empty()) c.new_ += (c.new_.empty() ? "" : "；") + *c.note;
    }
    c.new_name = c.new_;
    keep(c);
  }
  changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(kept), changes.end());
}

std::string change_words(const Change& c) {
  std::vector<std::string> parts;
  for (const LookEntry& e : c.entries) {
    // 「字号 小四 → 三号」: the label once, before the first value; a step without a before value
    // as the step alone.
    parts.push_back(e.before.empty() ? e.after : labelled(e.key, e.before) + " → " + e.after);
  }
  if (c.note && !c.note->empty() && c.kind != "suspected_caption") parts.push_back(*c.note);
  return text::join(parts, "；");
}

}  // namespace dorvane::headings_fix
