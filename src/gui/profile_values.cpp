/*
 * Turns a formatting profile, held as nested JSON, into text a person can read or edit, and turns
 * the edits back into profile values. A value may stand in several places, so each form row has a
 * list of candidate paths; reading takes the first one that holds something, and writing goes to
 * the first path in the list. The summary reads through the same lists, which keeps it in step
 * with the form. Units differ by key: half-points for sizes, twips or centimetres for margins, and
 * points, twentieths of a point or 240ths of a line for line spacing. _confirm_edit_list drops
 * entries it can't use without a word, while absurd_values puts such entries into messages. The
 * last functions derive a file name from a template's path.
 */
#include "gui/profile_values.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/files.hpp"
#include "base/num.hpp"
#include "base/text.hpp"
#include "core/docxutils/value_words.hpp"

namespace dorvane::gui {

// Read in both directions: size_shown goes from points to name, _cn_size_to_pt from name to
// points. No two names share a size, so the first match is the only one.
const std::array<SizeName, 16> _CN_SIZE_PT{{
    {"初号", 42}, {"小初", 36}, {"一号", 26}, {"小一", 24}, {"二号", 22}, {"小二", 18}, {"三号", 16}, {"小三", 15},
    {"四号", 14}, {"小四", 12}, {"五号", 10.5}, {"小五", 9}, {"六号", 7.5}, {"小六", 6.5}, {"七号", 5.5}, {"八号", 5},
}};

// The codes are the values Word uses for paragraph alignment, where "both" means justified.
// align_shown goes from code to name, ALIGN_CODE back.
const std::array<std::pair<std::string_view, std::string_view>, 4> ALIGN_DISPLAY{{
    {"center", "居中"}, {"left", "左对齐"}, {"right", "右对齐"}, {"both", "两端对齐"},
}};

// Built from ALIGN_DISPLAY at the first call, so an alignment added there is understood from the
// form as well.
const std::map<std::string, std::string>& ALIGN_CODE() {
  static const std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> out;
    for (const auto& [code, name] : ALIGN_DISPLAY) out.emplace(std::string(name), std::string(code));
    return out;
  }();
  return m;
}

namespace {

// Takes and returns null, so lookups can be chained without a check between them: a missing
// "headings" simply makes member(member(...), "1") null. The pointer leads into the caller's JSON
// and holds only as long as that is not changed.
const Json* member(const Json* m, const std::string& key) {
  if (!m || !m->is_object()) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &*it;
}

bool filled(const Json* v) { return v && json::truthy(*v); }

std::optional<double> size_pt_of_name(std::string_view name) {
  for (const auto& s : _CN_SIZE_PT) {
    if (s.name == name) return s.pt;
  }
  return std::nullopt;
}

// A size in points by its Chinese name where one is exactly that size.
std::string size_shown(double pt) {
  // Comparing doubles for equality works here because whole and half points are exact in binary:
  // 10.5 gives 五号, while 12.5 matches no name and is shown as a number.
  for (const auto& n : _CN_SIZE_PT) {
    if (n.pt == pt) return std::string(n.name);
  }
  return num::fmt_g(pt);
}

// A font list as Word stores it ("黑体;SimHei") by its first name, the one a reader knows.
std::string first_font(const std::string& fonts) {
  std::string cut = fonts;
  // Each separator cuts what the one before it left, so the earliest one wins whatever its kind:
  // "A,B;C" becomes "A,B" and then "A". A separator in first place is passed over, since cutting
  // there would leave nothing.
  for (std::string_view sep : {";", "；", ",", "，"}) {
    const std::size_t at = cut.find(sep);
    if (at != std::string::npos && at > 0) cut = cut.substr(0, at);
  }
  const std::string t = text::strip(cut);
  // If only blanks remain, the list is given back unchanged, so a stored value is not shown as
  // empty.
  return t.empty() ? fonts : t;
}

bool is_font_key(const std::string& key) { return key == "zh_font" || key == "font" || key == "en_font"; }

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// "levels/1/sz" becomes the keys levels, 1 and sz. The 1 is the name of a member, not a position
// in a list.
KeyPath path_of(std::string_view slashed) { return text::split(slashed, "/"); }

// The pointer must not be null. A code that is not in the table is shown as it stands.
std::string align_shown(const Json* align) {
  const std::string code = text_form(*align);
  for (const auto& [c, name] : ALIGN_DISPLAY) {
    if (c == code) return std::string(name);
  }
  return code;
}

// Where a section's values stand, in reading order: the levels (confirmed or extracted), the
// commented requirements, then the style records. The summary and the form read them alike, so
// the form never shows empty what the summary states.
std::vector<KeyPath> section_maps(std::string_view section) {
  // The body's style record is a member of the profile itself, while those of the headings stand
  // under "headings". Section "1" gives levels/1, spec/h1 and headings/1.
  if (section == "body") return {{"levels", "body"}, {"spec", "body"}, {"body"}};
  const std::string n(section);
  return {{"levels", n}, {"spec", "h" + n}, {"headings", n}};
}

std::vector<KeyPath> section_paths(std::string_view section, std::initializer_list<const char*> keys) {
  std::vector<KeyPath> out;
  // Maps in the outer loop, keys in the inner one: every key is tried in the higher-ranking map
  // before the next map gets its turn.
  for (KeyPath m : section_maps(section)) {
    for (const char* k : keys) {
      KeyPath p = m;
      p.push_back(k);
      out.push_back(std::move(p));
    }
  }
  return out;
}

// Null and empty text count as absent, but 0 and false are present and so hide whatever a later
// candidate says.
bool present(const Json* v) {
  return v && !v->is_null() && !(v->is_string() && v->get_ref<const std::string&>().empty());
}

// What the summary states of a value: the one the form shows, where it says something.
const Json* stated(const Json& profile, const std::vector<KeyPath>& candidates, KeyPath* found = nullptr) {
  const Json* v = _profile_value(profile, candidates, found);
  return filled(v) ? v : nullptr;
}

// The label must match a row of EDIT_FIELDS exactly. The summary builds labels such as 正文 + 字体, so
// renaming a form row without changing the summary ends in this exception.
const std::vector<KeyPath>& row_candidates(std::string_view label) {
  for (const EditField& f : EDIT_FIELDS()) {
    if (f.label == label) return f.candidates;
  }
  throw std::logic_error("no form row " + std::string(label));
}

// The first of the candidates that is a filled map.
const Json* first_filled_map(std::initializer_list<const Json*> candidates) {
  for (const Json* c : candidates) {
    if (filled(c) && c->is_object()) return c;
  }
  return nullptr;
}

// The font, Latin font and size parts a body or heading line starts with.
std::vector<std::string> font_size_parts(const Json& profile, std::string_view section, const std::string& label) {
  std::vector<std::string> parts;
  if (const Json* f = stated(profile, row_candidates(label + "字体"))) {
    parts.push_back("字体 " + first_font(text_form(*f)));
  }
  const Json* en = stated(profile, section_paths(section, {"en_font"}));
  // Unlike the font and the size, the Latin font is stated even if the profile has none, with the
  // default named as such.
  parts.push_back("英文 " + (en ? first_font(text_form(*en)) : std::string("Times New Roman(默认)")));
  // Both keys hold half-points (a style's w:sz as extracted, or a confirmed value).
  if (const Json* sz = stated(profile, row_candidates(label + "字号"))) {
    if (auto n = json::as_number(*sz)) {
      parts.push_back("字号 " + docxutils::size_words(std::llround(*n)));
    } else {
      parts.push_back("字号 " + text_form(*sz));
    }
  }
  return parts;
}

}  // namespace

// Keeps the folders and takes off the last extension only: "a/b.tar.gz" gives "a/b.tar". Both
// kinds of slash separate folders.
std::string _base_no_ext(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
  const std::size_t dot = path.rfind('.');
  // A dot before the last component belongs to a folder, as in "v1.2/thesis", so the path is
  // returned whole.
  if (dot == std::string::npos || dot < start) return path;
  // At least one character other than a dot must stand before it in the last component.
  bool other = false;
  // Names that begin with their only dots, such as ".profile", have no extension and stay as they
  // are.
  for (std::size_t i = start; i < dot; ++i) other = other || path[i] != '.';
  return other ? path.substr(0, dot) : path;
}

// Null means that a key is missing or that something on the way is not an object. A JSON null at
// the end of the path is returned as a pointer to it, so callers test for that separately. An
// empty path gives m itself.
const Json* _deep_get(const Json& m, const KeyPath& path) {
  const Json* cur = &m;
  for (const auto& key : path) {
    cur = member(cur, key);
    if (!cur) return nullptr;
  }
  return cur;
}

// The path must have at least one key, because the last line uses path.back().
void _deep_set(Json& m, const KeyPath& path, Json value) {
  if (!m.is_object()) m = Json::object();
  Json* cur = &m;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    Json& next = (*cur)[path[i]];
    // A key that was missing has just been created as null and becomes an object here. A plain
    // value standing in the way is replaced too, and its content is lost.
    if (!next.is_object()) next = Json::object();
    cur = &next;
  }
  (*cur)[path.back()] = std::move(value);
}

// Tries a number, then an exact name, then a name inside longer text such as "小四(12pt)". The
// result is not checked for range: "-3" gives -3, so callers have to test it.
std::optional<double> _cn_size_to_pt(std::string_view text) {
  const std::string s = text::strip(text);
  if (s.empty()) return std::nullopt;
  if (auto v = text::to_float(s); v && std::isfinite(*v)) return v;
  if (auto pt = size_pt_of_name(s)) return pt;
  // Small names first: 小四号 contains 四号 as well.
  static constexpr std::string_view small[] = {"小初", "小一", "小二", "小三", "小四", "小五", "小六", "小七"};
  for (std::string_view name : small) {
    // 小七 is not in _CN_SIZE_PT, so 小七号 ends here without a size and does not go on to match 七号 at
    // 5.5 points.
    if (text::contains(s, name)) return size_pt_of_name(name);
  }
  for (const auto& n : _CN_SIZE_PT) {
    if (text::contains(s, n.name)) return n.pt;
  }
  return std::nullopt;
}

// Text comes back without quotes, so it can be shown or stored directly. Values that are neither
// text nor numbers, such as true or a list, come back as JSON text.
std::string text_form(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return num::py_float_repr(v.get<double>());
  return json::dumps(v, std::nullopt, false, false);
}

const Json* _profile_value(const Json& profile, const std::vector<KeyPath>& candidates, KeyPath* found) {
  for (const KeyPath& path : candidates) {
    const Json* v = _deep_get(profile, path);
    if (!present(v)) continue;
    // `found` is written only on success; a caller that gets null must not rely on it.
    if (found) *found = path;
    return v;
  }
  return nullptr;
}

// The path that supplied the value decides its unit, which is why it is asked for along with the
// value. A value that is not a number is shown as stored, and no value at all gives empty text.
std::string _field_value(const Json& profile, const std::vector<KeyPath>& candidates) {
  KeyPath path;
  if (const Json* v = _profile_value(profile, candidates, &path)) {
    const std::string s = text_form(*v);
    const std::optional<double> n = json::as_number(*v);
    // Sizes are held in half-points: 24 is halved to 12 and shown as 小四.
    if (path.back() == "sz" || path.back() == "size") return n ? size_shown(*n / 2) : s;
    if (is_font_key(path.back())) return first_font(s);
    // Just the two-part paths such as page/top hold twips. spec/page/top_cm has three parts, is in
    // centimetres already and falls through to the plain text below.
    if (path.size() == 2 && path[0] == "page" &&
        (path[1] == "top" || path[1] == "bottom" || path[1] == "left" || path[1] == "right")) {
      return n ? two_decimals(*n / _TWIPS_PER_CM) : s;
    }
    // Twentieths of a point: 400 is shown as 20, and 410 as well, since the fraction is dropped.
    if (path == KeyPath{"body", "line"}) return n ? std::to_string(num::trunc(*n / 20)) : s;
    return s;
  }
  return "";
}

std::vector<std::string> _profile_summary(const Json& profile) {
  std::vector<std::string> lines;
  // Stands in for missing maps, so the lookups below need no special case. The pointers may refer
  // to it, so it has to live as long as they do.
  const Json empty = Json::object();
  const Json* spec = filled(member(&profile, "spec")) ? member(&profile, "spec") : &empty;
  const Json* levels = filled(member(&profile, "levels")) ? member(&profile, "levels") : &empty;

  // Margins.
  const Json* page = filled(member(spec, "page")) ? member(spec, "page") : &empty;
  // The top margin alone decides which page map is used. If the requirements don't give it, the
  // whole map is taken from the style records, so the four sides are not mixed from two sources.
  if (!filled(member(page, "top_cm")) && !filled(member(page, "top"))) {
    page = filled(member(&profile, "page")) ? member(&profile, "page") : &empty;
  }
  static const char* const sides_cm[] = {"top_cm", "bottom_cm", "left_cm", "right_cm"};
  static const char* const sides_tw[] = {"top", "bottom", "left", "right"};
  const auto margins_line = [](const std::vector<std::string>& v) {
    return "· 页边距：上 " + v[0] + " 下 " + v[1] + " 左 " + v[2] + " 右 " + v[3] + "（厘米）";
  };
  if (filled(member(page, "top_cm"))) {
    std::vector<std::string> v;
    for (const char* k : sides_cm) {
      const Json* x = member(page, k);
      // In centimetres a missing side is shown as a dash and the others keep their values.
      v.push_back(x && !x->is_null() ? text_form(*x) : std::string("—"));
    }
    lines.push_back(margins_line(v));
  } else if (filled(member(page, "top"))) {
    std::vector<std::string> v;
    for (const char* k : sides_tw) {
      const Json* x = member(page, k);
      const std::optional<double> n = x ? json::as_number(*x) : std::nullopt;
      // One side without a number ends the loop. With fewer than four values, the line below says
      // only that margins were found.
      if (!n) break;
      v.push_back(two_decimals(*n / _TWIPS_PER_CM));
    }
    lines.push_back(v.size() == 4 ? margins_line(v) : std::string("· 页边距：已提取"));
  }

  // Body text.
  if (first_filled_map({member(levels, "body"), member(spec, "body"), member(&profile, "body")})) {
    std::vector<std::string> parts = font_size_parts(profile, "body", "正文");
    if (const Json* indent = stated(profile, row_candidates("首行缩进(字符)"))) {
      parts.push_back("首行缩进 " + text_form(*indent) + " 字符");
    }
    // Filled with the path that supplied the line spacing, as both the unit and the place of its
    // rule depend on it.
    KeyPath at;
    const Json* lv = stated(profile, row_candidates("正文行距"), &at);
    std::optional<Json> line_value;
    if (lv && at.back() == "line") {
      // The style record keeps its line in twentieths of a point.
      if (auto n = json::as_number(*lv)) line_value = Json(num::trunc(*n / 20));
    } else if (lv) {
      line_value = *lv;
    }
    if (line_value && json::truthy(*line_value)) {
      // A multiple of single spacing is stored in 240ths of a line, not in points.
      KeyPath rule_at = at;
      rule_at.back() = "line_rule";
      // The rule is read from the same map as the value, so a rule from another source is not
      // applied to it. The style record's line is already in points by now and takes no rule.
      const Json* rule = at.back() == "line" ? nullptr : _deep_get(profile, rule_at);
      const std::optional<double> n = json::as_number(*line_value);
      if (n && rule && rule->is_string() && (*rule == "auto" || *rule == "single")) {
        // A stored 360 is 360/240, that is 1.5 times single spacing.
        parts.push_back("行距 " + docxutils::line_words("auto", std::llround(*n)));
      } else if (n && rule && rule->is_string() && (*rule == "exact" || *rule == "atLeast")) {
        // A height rule's value is in points here, not in twentieths.
        parts.push_back(std::string("行距 ") + (*rule == "exact" ? "固定值 " : "最小值 ") + docxutils::points_words(*n));
      } else {
        parts.push_back("行距 " + text_form(*line_value) + " 磅");
      }
    }
    lines.push_back("· 正文：" + text::join(parts, "，"));
  }

  // Headings.
  static const std::array<std::array<const char*, 3>, 3> heads{{
      {"h1", "1", "一级标题"}, {"h2", "2", "二级标题"}, {"h3", "3", "三级标题"}}};
  for (const auto& [key, lv_key, label] : heads) {
    if (!first_filled_map({member(levels, lv_key), member(spec, key), member(member(&profile, "headings"), lv_key)})) {
      continue;
    }
    std::vector<std::string> parts = font_size_parts(profile, lv_key, label);
    // The path list is built here and not taken from a form row, because only the first heading
    // level has an alignment row.
    if (const Json* align = stated(profile, section_paths(lv_key, {"align"}))) parts.push_back("对齐 " + align_shown(align));
    if (stated(profile, section_paths(lv_key, {"bold"}))) parts.push_back("加粗");
    lines.push_back(std::string("· ") + label + "：" + text::join(parts, "，"));
  }

  // Other sections.
  static const std::array<std::pair<const char*, const char*>, 8> sections{{
      {"abstract", "摘要"}, {"keywords", "关键词"}, {"toc", "目录"}, {"reference", "参考文献"},
      {"title", "论文题目"}, {"table", "表格"}, {"figure", "插图"}, {"footnote", "脚注"}}};
  for (const auto& [key, label] : sections) {
    // The confirmed entry replaces the requirement as a whole; fonts missing from it are not
    // filled in from spec.
    const Json* v = filled(member(levels, key)) ? member(levels, key)
                    : filled(member(spec, key)) ? member(spec, key)
                                                : nullptr;
    if (!v) continue;
    if (v->is_object()) {
      std::vector<std::string> parts;
      if (filled(member(v, "zh_font"))) {
        parts.push_back("中文字体 " + first_font(text_form((*v)["zh_font"])));
      } else if (filled(member(v, "font"))) {
        parts.push_back("中文字体 " + first_font(text_form((*v)["font"])));
      }
      parts.push_back("英文 " + (filled(member(v, "en_font")) ? first_font(text_form((*v)["en_font"]))
                                                              : std::string("Times New Roman(默认)")));
      // A map without any font still gives a line, with the default Latin font. Values that are
      // neither a map nor text give none.
      lines.push_back(std::string("· ") + label + "：" + text::join(parts, "，"));
    } else if (v->is_string()) {
      const std::string t = text::strip(v->get_ref<const std::string&>());
      if (!t.empty()) lines.push_back(std::string("· ") + label + "：" + text::slice(t, 0, 40));
    }
  }

  // Makes sure the caller gets at least one line to show.
  if (lines.empty()) lines.push_back("（未从模板提取到明确的格式要求，将按通用规范处理。）");
  return lines;
}

// ---- the confirmation form ----

const std::vector<EditField>& EDIT_FIELDS() {
  static const std::vector<EditField> rows = [] {
    const std::vector<std::tuple<const char*, std::vector<const char*>, const char*>> table{
        {"正文字体", {"levels/body/zh_font", "@body:zh_font,font"}, "text"},
        {"正文字号", {"levels/body/sz", "@body:sz,size"}, "text"},
        {"正文行距", {"levels/body/line_val", "spec/body/line_val", "body/line_val", "body/line"}, "line"},
        {"首行缩进(字符)",
         {"levels/body/indent_chars", "spec/body/indent_chars", "body/indent_chars", "body/firstLineChars"},
         "text"},
        {"一级标题字体", {"levels/1/zh_font", "@1:zh_font,font"}, "text"},
        {"一级标题字号", {"levels/1/sz", "@1:sz,size"}, "text"},
        {"一级标题对齐", {"levels/1/align", "@1:align"}, "align"},
        {"二级标题字体", {"levels/2/zh_font", "@2:zh_font,font"}, "text"},
        {"二级标题字号", {"levels/2/sz", "@2:sz,size"}, "text"},
        {"三级标题字体", {"levels/3/zh_font", "@3:zh_font,font"}, "text"},
        {"三级标题字号", {"levels/3/sz", "@3:sz,size"}, "text"},
        {"页边距 上(厘米)", {"spec/page/top_cm", "page/top"}, "text"},
        {"页边距 下(厘米)", {"spec/page/bottom_cm", "page/bottom"}, "text"},
        {"页边距 左(厘米)", {"spec/page/left_cm", "page/left"}, "text"},
        {"页边距 右(厘米)", {"spec/page/right_cm", "page/right"}, "text"},
        {"参考文献格式", {"levels/reference", "spec/reference", "refExample", "reference"}, "ref"},
        {"摘要标题字体",
         {"levels/abstract_title/zh_font", "spec/abstract_title/zh_font", "levels/abstract/zh_font"},
         "text"},
        {"摘要标题字号",
         {"levels/abstract_title/sz", "levels/abstract_title/size", "spec/abstract_title/sz", "levels/abstract/sz"},
         "text"},
        {"摘要正文字体", {"levels/abstract/zh_font", "spec/abstract/zh_font"}, "text"},
        {"摘要正文字号", {"levels/abstract/sz", "levels/abstract/size", "spec/abstract/sz"}, "text"},
        {"摘要正文行距", {"levels/abstract/line_val", "spec/abstract/line_val"}, "line"},
        {"致谢标题字体", {"levels/ack_title/zh_font", "spec/ack_title/zh_font", "levels/ack/zh_font"}, "text"},
        {"致谢标题字号",
         {"levels/ack_title/sz", "levels/ack_title/size", "spec/ack_title/sz", "levels/ack/sz"},
         "text"},
        {"致谢正文字体", {"levels/ack/zh_font", "spec/ack/zh_font"}, "text"},
        {"附录标题字体",
         {"levels/appendix_title/zh_font", "spec/appendix_title/zh_font", "levels/appendix/zh_font"},
         "text"},
        {"附录标题字号",
         {"levels/appendix_title/sz", "levels/appendix_title/size", "spec/appendix_title/sz", "levels/appendix/sz"},
         "text"},
    };
    std::vector<EditField> out;
    for (const auto& [label, paths, kind] : table) {
      EditField f{label, {}, kind};
      for (const char* p : paths) {
        const std::string_view v(p);
        if (!v.starts_with("@")) {
          f.candidates.push_back(path_of(v));
          continue;
        }
        // "@section:key,key": the keys in every map the section's values stand in, as the summary reads them.
        const std::size_t colon = v.find(':');
        // For "@body:sz,size" the colon is at position 5, so substr(1, 4) gives "body". An entry
        // with @ therefore needs a colon.
        for (KeyPath m : section_maps(v.substr(1, colon - 1))) {
          for (const std::string& k : text::split(v.substr(colon + 1), ",")) {
            KeyPath path = m;
            path.push_back(k);
            // The row's first path is usually met again here, as levels/body/sz is for
            // "@body:sz,size". It is skipped, which leaves the list without repeats and its first
            // entry in place.
            if (std::find(f.candidates.begin(), f.candidates.end(), path) == f.candidates.end()) {
              f.candidates.push_back(std::move(path));
            }
          }
        }
      }
      out.push_back(std::move(f));
    }
    return out;
  }();
  return rows;
}

// Last keys of paths whose entry must be a number of 0 or more. Other keys are stored as typed,
// apart from sizes, which have a conversion of their own.
const std::set<std::string>& _NUM_FIELDS() {
  static const std::set<std::string> keys{"indent_chars", "line_val",  "top_cm",   "bottom_cm", "left_cm",
                                          "right_cm",     "before_pt", "after_pt", "hanging_cm"};
  return keys;
}

// Links each margin in centimetres to the key in the same map that holds it in twips.
const std::map<KeyPath, std::string>& _MARGIN_TWIPS() {
  static const std::map<KeyPath, std::string> m{{{"spec", "page", "top_cm"}, "top"},
                                                {{"spec", "page", "bottom_cm"}, "bottom"},
                                                {{"spec", "page", "left_cm"}, "left"},
                                                {{"spec", "page", "right_cm"}, "right"}};
  return m;
}

// Zero is a valid length. Negative numbers, infinity and text that is not a number give no value.
std::optional<double> length_value(std::string_view text) {
  const std::optional<double> v = text::to_float(text::strip(text));
  if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
  return v;
}

// The limit for storing a size, much wider than the 5 to 72 points beyond which absurd_values
// objects.
bool usable_size_pt(double pt) { return std::isfinite(pt) && pt > 0 && pt <= 1638; }

// Any type other than the multiple one counts in points, an unknown type included.
std::string line_unit(std::string_view type) { return type == LINE_MULTIPLE ? "倍" : "磅"; }

std::optional<std::pair<std::string, Json>> line_stored(std::string_view type, std::string_view value) {
  const std::optional<double> v = text::to_float(text::strip(value));
  if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
  if (type == LINE_MULTIPLE) {
    // 1.25 times becomes 300. A tiny factor such as 0.001 gives 0.24, rounds to 0 and is refused;
    // the upper limit keeps the number well within the range of the cast.
    const double n = num::round_half_even(*v * 240);
    if (n <= 0 || n > 1e6) return std::nullopt;
    return std::make_pair(std::string("auto"), Json(static_cast<long long>(n)));
  }
  // Fixed and minimum spacing stay in points, unlike the 240ths above. The rule returned with the
  // number is what tells the two units apart later.
  if (type == LINE_EXACT) return std::make_pair(std::string("exact"), Json(*v));
  if (type == LINE_AT_LEAST) return std::make_pair(std::string("atLeast"), Json(*v));
  return std::nullopt;
}

// Returns the type and number the form shows for line spacing. Every candidate is judged by the
// rule next to it, so a value and a rule from different maps are not combined.
LineShown line_shown(const Json& profile, const std::vector<KeyPath>& candidates) {
  for (const KeyPath& path : candidates) {
    const Json* v = _deep_get(profile, path);
    KeyPath rule_path = path;
    rule_path.back() = "line_rule";
    const Json* rule = _deep_get(profile, rule_path);
    const std::string r = rule && rule->is_string() ? rule->get<std::string>() : std::string();
    const bool empty = !v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty());
    if (empty) {
      // Single spacing is often stated without its value.
      if (r == "single") return {std::string(LINE_MULTIPLE), "1"};
      continue;
    }
    const std::optional<double> n = json::as_number(*v);
    // The legacy body record keeps its line in twentieths of a point.
    if (path == KeyPath{"body", "line"}) return {std::string(LINE_EXACT), n ? num::fmt_g(*n / 20) : text_form(*v)};
    if (r == "auto" || r == "single") return {std::string(LINE_MULTIPLE), n ? num::fmt_g(*n / 240) : text_form(*v)};
    // A number without a known rule is taken as fixed spacing in points.
    return {std::string(r == "atLeast" ? LINE_AT_LEAST : LINE_EXACT), text_form(*v)};
  }
  return {std::string(LINE_EXACT), ""};
}

// Gives the kind under which absurd_values checks the number. An unknown type gives empty text,
// for which no check is made there.
std::string line_number_kind(std::string_view type) {
  if (text::starts_with(type, "多倍")) return "line_multiple";
  if (text::starts_with(type, "固定") || text::starts_with(type, "最小")) return "line_points";
  return "";
}

// Collects path and text pairs for the rows that were changed. Emptying a field gives no edit, so
// the value in the profile stays; the same goes for an entry that can't be converted.
EditList _confirm_edit_list(const std::vector<ConfirmEntry>& entries) {
  EditList edits;
  for (const ConfirmEntry& e : entries) {
    if (e.kind == "ref" || e.candidates.empty()) continue;
    const std::string t = text::strip(e.current);
    // Line rows go on even with unchanged text, because the type beside the number may have
    // changed.
    if (t.empty() || (t == e.initial && e.kind != "line")) continue;
    const KeyPath& target = e.candidates.front();
    if (e.kind == "line") {
      // Unchanged in type and value: the profile keeps its own rule and value exactly.
      if (t == e.initial && e.type_current == e.type_initial) continue;
      const auto stored = line_stored(e.type_current, t);
      if (!stored) continue;
      // Number and rule are written together, since neither can be read without the other: 1.25
      // times gives "300" and "auto", 20 points fixed gives 20 and "exact".
      edits.emplace_back(target, text_form(stored->second));
      KeyPath rule = target;
      rule.back() = "line_rule";
      edits.emplace_back(std::move(rule), stored->first);
      continue;
    }
    if (e.kind == "align") {
      const auto& codes = ALIGN_CODE();
      auto it = codes.find(t);
      // Text that is not one of the known names is stored as typed.
      edits.emplace_back(target, it == codes.end() ? t : it->second);
      continue;
    }
    const std::string& k = target.back();
    if (k == "sz") {
      const std::optional<double> pt = _cn_size_to_pt(t);
      if (!pt || !usable_size_pt(*pt)) continue;
      // Back to half-points: 小四 is 12 and is stored as "24", 10.5 as "21". A size such as 0.2
      // rounds to 0 and is dropped by the next line.
      const double half = num::round_half_even(*pt * 2);
      if (half <= 0) continue;
      edits.emplace_back(target, std::to_string(static_cast<long long>(half)));
    } else if (_NUM_FIELDS().count(k)) {
      if (!length_value(t)) continue;
      edits.emplace_back(target, t);
      // These numbers mean nothing without their type, so it is stored beside them: an indent
      // counts as a first-line indent. Rows of kind "line" were dealt with above and don't reach
      // this.
      if (k == "indent_chars" || k == "line_val") {
        KeyPath companion = target;
        companion.back() = k == "indent_chars" ? "indent_type" : "line_rule";
        edits.emplace_back(std::move(companion), k == "indent_chars" ? "first" : "exact");
      }
    } else {
      edits.emplace_back(target, t);
    }
  }
  return edits;
}

// Edits are applied in order, so the last one for a path wins. Values are stored as JSON text even
// where they are numbers, and readers have to convert them.
void apply_profile_edits(Json& profile, const EditList& edits) {
  for (const auto& [path, value] : edits) {
    _deep_set(profile, path, Json(value));
    auto it = _MARGIN_TWIPS().find(path);
    if (it == _MARGIN_TWIPS().end()) continue;
    const std::optional<double> cm = length_value(value);
    if (!cm) continue;
    // Keeps the twips in step with the centimetres just written; otherwise a reader of the twips
    // would still get the old margin.
    _deep_set(profile, {"spec", "page", it->second}, Json(std::to_string(num::trunc(*cm * _TWIPS_PER_CM))));
  }
}

std::string number_kind(const std::string& key) {
  // Matches the whole key or its end after an underscore: "body_sz" counts as "sz", but "bodysz"
  // does not. The margin keys below must match in full.
  const auto is = [&](std::string_view tail) { return key == tail || text::ends_with(key, "_" + std::string(tail)); };
  if (is("sz") || is("size")) return "size";
  if (key == "top_cm" || key == "bottom_cm" || key == "page_top" || key == "page_bottom") return "margin_v";
  if (key == "left_cm" || key == "right_cm" || key == "page_left" || key == "page_right") return "margin_h";
  if (is("line_val") || is("before") || is("after") || is("before_pt") || is("after_pt")) return "spacing";
  return "";
}

// Returns one message per problem, in the order of the values, with those on the margin sums last.
// An empty result means there is nothing to object to. A kind not handled here is passed over.
std::vector<std::string> absurd_values(const std::vector<FormNumber>& values) {
  std::vector<std::string> out;
  const auto quoted = [](const std::string& s) { return "「" + s + "」"; };
  // A number below 0 is called what it is, not "no number".
  const auto negative = [](const std::string& t) {
    const std::optional<double> v = text::to_float(text::fold_number_chars(t));
    return v && *v < 0;
  };
  const auto refuse_negative = [&](const FormNumber& v, const std::string& t, const std::string& unit) {
    out.push_back(quoted(v.field) + "填写的「" + t + "」是负数，请填写 0 或正数（单位：" + unit + "）。");
  };
  // The pairs of margins, summed; a pair's names for the message.
  double sum_v = 0, sum_h = 0;
  int n_v = 0, n_h = 0;
  std::vector<std::string> names_v, names_h;
  for (const FormNumber& v : values) {
    const std::string t = text::strip(v.text);
    if (v.kind == "margin_v" || v.kind == "margin_h") {
      const bool vertical = v.kind == "margin_v";
      (vertical ? names_v : names_h).push_back(quoted(v.field));
      // A margin left blank counts as 2.5 cm in the sum, so one filled side is still judged
      // together with its partner.
      double cm = 2.5;
      if (!t.empty()) {
        const auto len = length_value(t);
        if (!len) {
          if (negative(t)) refuse_negative(v, t, "厘米");
          else out.push_back(quoted(v.field) + "填写的「" + t + "」不是数字（单位：厘米）。");
          continue;
        }
        cm = *len;
      }
      (vertical ? sum_v : sum_h) += cm;
      ++(vertical ? n_v : n_h);
      continue;
    }
    if (t.empty()) continue;
    if (v.kind == "size") {
      const auto pt = _cn_size_to_pt(t);
      // Asked before the size is looked at, because _cn_size_to_pt accepts "-3" as a number and
      // the entry would then be reported as out of range.
      if (negative(t)) {
        out.push_back(quoted(v.field) + "填写的「" + t + "」是负数，请填写字号名（如 小四）或磅值（如 12）。");
      } else if (!pt) {
        out.push_back(quoted(v.field) + "填写的「" + t + "」不是字号，请填写字号名（如 小四）或磅值（如 12）。");
      } else if (*pt < 5 || *pt > 72) {
        out.push_back(quoted(v.field) + "填写的「" + t + "」为 " + num::fmt_g(*pt) +
                      " 磅，超出 5–72 磅的常用范围，请检查。");
      }
    } else if (v.kind == "line_multiple") {
      const auto n = length_value(t);
      if (!n && negative(t)) {
        refuse_negative(v, t, "倍，如 1.25");
      } else if (!n) {
        out.push_back(quoted(v.field) + "填写的「" + t + "」不是数字（单位：倍，如 1.25）。");
      } else if (*n < 0.5 || *n > 3) {
        out.push_back(quoted(v.field) + "填写的 " + t + " 倍超出 0.5–3 倍的范围。多倍行距以倍为单位（如 1.25）；" +
                      "如要固定行距，请把行距类型选为「固定值(磅)」。");
      }
    } else if (v.kind == "line_points") {
      const auto pt = length_value(t);
      // The height of an A4 page in points: 29.7 / 2.54 * 72 is about 842.
      const double page_pt = A4_HEIGHT_CM / 2.54 * 72;
      if (!pt && negative(t)) {
        refuse_negative(v, t, "磅，如 20");
      } else if (!pt) {
        out.push_back(quoted(v.field) + "填写的「" + t + "」不是数字（单位：磅，如 20）。");
      } else if (*pt < 6) {
        // The other type is offered only for a value it takes: 0.5 to 3 times.
        out.push_back(quoted(v.field) + "填写的 " + t + " 磅低于 6 磅，各行会叠在一起。固定值、最小值行距以磅为单位（如 20）" +
                      (*pt >= 0.5 && *pt <= 3 ? "；如要 " + t + " 倍行距，请把行距类型选为「多倍行距(倍)」。" : std::string("。")));
      } else if (*pt > page_pt) {
        out.push_back(quoted(v.field) + "填写的 " + t + " 磅超过一整页的高度（A4 约 842 磅），请检查。");
      }
    } else if (v.kind == "spacing") {
      // Spacing before or after a paragraph may be 0, so unlike line spacing in points it has no
      // lower limit of 6.
      const auto pt = length_value(t);
      const double page_pt = A4_HEIGHT_CM / 2.54 * 72;
      if (!pt && negative(t)) {
        refuse_negative(v, t, "磅");
      } else if (!pt) {
        out.push_back(quoted(v.field) + "填写的「" + t + "」不是数字（单位：磅）。");
      } else if (*pt > page_pt) {
        out.push_back(quoted(v.field) + "填写的 " + t + " 磅超过一整页的高度（A4 约 842 磅），请检查。");
      }
    }
  }
  const auto pair_check = [&](int n, double sum, double page, const std::vector<std::string>& names,
                              const char* what) {
    // Exactly half the page still passes. With 25 typed at the top and the bottom blank, the sum
    // is 27.5 cm against half of 29.7, that is 14.85, and the message is given.
    if (n == 0 || sum <= page / 2) return;
    out.push_back(text::join(names, "与") + (names.size() > 1 ? "合计 " : "为 ") + num::fmt_g(sum) + " 厘米，A4 纸" + what + " " +
                  num::fmt_g(page) + " 厘米，留给正文的不到一半。请检查是否多打了一位（如把 2.5 写成 25）。");
  };
  pair_check(n_v, sum_v, A4_HEIGHT_CM, names_v, "高");
  pair_check(n_h, sum_h, A4_WIDTH_CM, names_h, "宽");
  return out;
}

// ---- file names ----

std::string sha1_prefix10(std::string_view text) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
  char buf[2 * SHA_DIGEST_LENGTH + 1];
  // Each call writes two digits and a closing zero that the next call overwrites. The last zero
  // falls on index 40, the end of the 41-byte buffer.
  for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(buf + 2 * i, 3, "%02x", md[i]);
  return std::string(buf, 10);
}

// The name depends on the text of the path, not on the template's content: the same path finds its
// file again, and another spelling of that path leads to a different one.
std::filesystem::path template_profile_file(const std::string& template_path) {
  return files::temp_root() / ("zuk_profile_" + sha1_prefix10(template_path) + ".json");
}

}  // namespace dorvane::gui
