#include "core/docxutils/reqparse.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <vector>

#include "base/num.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"

namespace dorvane::docxutils {

namespace {

constexpr std::array<std::string_view, 20> ELEMENT_KEYS = {
    "zh_font",       "en_font",       "size",        "sz",           "bold",
    "outline_level", "align",         "indent_chars", "indent_type", "hanging_cm",
    "hanging_chars", "hanging_tiers", "before_pt",   "after_pt",     "before_lines",
    "after_lines",   "line_rule",     "line_val",    "page_break_before", "unread"};

// A captured digit string; nullopt when it overflows.
std::optional<long long> read_int(const std::string& digits) { return text::to_int(digits); }

// A captured [\d.]+ text; nullopt for "..", "1.2.3" and for values too large to be finite.
std::optional<double> read_decimal(const std::string& s) {
  auto v = text::to_float(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// An integral double as an integer, when it fits one.
std::optional<long long> integral(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 9.0e18) return std::nullopt;
  return static_cast<long long>(v);
}

// The integer of group 1 of the first match, or nullopt (no match, or the number does not read).
std::optional<long long> int_after(const re::Regex& rx, const std::string& t) {
  auto m = rx.search(t);
  return m ? read_int(m->group(1)) : std::nullopt;
}

std::optional<double> decimal_after(const re::Regex& rx, const std::string& t) {
  auto m = rx.search(t);
  return m ? read_decimal(m->group(1)) : std::nullopt;
}

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [s](std::string_view x) { return text::ends_with(s, x); });
}

size_t first_size_name_pos(const std::string& t) {
  size_t best = std::string::npos;
  for (auto name : _SIZE_ORDER) best = std::min(best, t.find(name));
  return best;
}


std::optional<std::string_view> first_size_name(const std::string& t) {
  for (auto name : _SIZE_ORDER)
    if (text::contains(t, name)) return name;
  return std::nullopt;
}

// 「小3号」「4号字」「5号」: the size names written with an Arabic digit, as schools often do. The
// word before the number must not make it a serial number (编号, 序号, 型号 ...).
struct DigitSize {
  size_t pos;
  std::optional<std::string_view> name;  // nullopt: a number that names no size (「25号字」)
};
std::optional<DigitSize> digit_size(const std::string& t) {
  static const re::Regex rx(R"((?<![编序型代学账页号])(小)?([0-9]{1,2})\s*号)");
  static constexpr std::array<std::string_view, 9> plain = {"初号", "一号", "二号", "三号", "四号",
                                                            "五号", "六号", "七号", "八号"};
  static constexpr std::array<std::string_view, 7> small = {"小初", "小一", "小二", "小三",
                                                            "小四", "小五", "小六"};
  auto m = rx.search(t);
  if (!m) return std::nullopt;
  const auto n = text::to_int(m->group(2));
  const bool is_small = !m->group(1).empty();
  DigitSize d{m->start(), std::nullopt};
  if (n && !is_small && *n >= 1 && *n < static_cast<long long>(plain.size())) d.name = plain[*n];
  if (n && is_small && *n >= 1 && *n < static_cast<long long>(small.size())) d.name = small[*n];
  return d;
}

// The font after 中文字体为/是/： — ideographs up to the size or bold words (at most eight); a known
// name at its start is taken whole, so 「宋体小四号」 gives 宋体 and 「方正小标宋」 stays whole.
std::optional<std::string> explicit_zh_font(const std::string& t) {
  static const re::Regex rx(R"(中文字体(?:为|是|[:：])\s*([\u4e00-\u9fff]{1,4}))");
  auto m = rx.search(t);
  if (!m) return std::nullopt;
  std::string name;
  size_t pos = m->start(1);
  for (int n = 0; n < 8 && pos < t.size(); ++n) {
    char32_t c = text::next_cp(t, pos);
    if (!text::is_cjk_ideograph(c)) break;
    text::append_cp(name, c);
  }
  size_t cut = name.size();
  for (auto stop : _SIZE_ORDER) cut = std::min(cut, name.find(stop));
  for (std::string_view stop : {"字号", "号", "加粗"}) cut = std::min(cut, name.find(stop));
  name.resize(cut);
  if (name.empty()) return std::nullopt;
  std::string_view known;
  for (auto f : _KNOWN_ZH_FONTS)
    if (text::starts_with(name, f) && f.size() > known.size()) known = f;
  if (!known.empty()) return std::string(known);
  return name;
}

// A known font named before any size name, when the text is about formatting at all.
std::optional<std::string> known_zh_font(const std::string& t) {
  const bool format_signal = text::contains(t, "号") || text::contains(text::lower(t), "pt") ||
                             text::contains(t, "加粗") || first_size_name(t).has_value();
  if (!format_signal) return std::nullopt;
  // Only the size names count here: 「小3号 标宋黑体」 still names its font.
  const size_t size_pos = first_size_name_pos(t);
  for (auto f : _KNOWN_ZH_FONTS) {
    const size_t font_pos = t.find(f);
    if (font_pos == std::string::npos) continue;
    if (size_pos == std::string::npos || font_pos < size_pos) return std::string(f);
  }
  return std::nullopt;
}

// The first point size that measures the font: spacing and line heights written in pt are not.
std::optional<std::pair<std::string, long long>> point_size(const std::string& t) {
  static const re::Regex rx(R"((\d+(?:\.\d+)?)\s*[pP][tT])");
  for (const auto& m : rx.finditer(t)) {
    const std::string before = text::rstrip(std::string_view(t).substr(0, m.start()));
    if (ends_with_any(before, {"段前", "段后", "行距", "固定值", "最小值", "均"})) continue;
    auto p = read_decimal(m.group(1));
    auto sz = p ? integral(num::round_half_even(*p * 2)) : std::nullopt;
    if (!sz) return std::nullopt;
    return std::make_pair(num::fmt_g(*p) + "pt", *sz);
  }
  return std::nullopt;
}

// 加粗 counts unless the words right before it forbid it.
bool bold_required(const std::string& t) {
  const std::string_view word = "加粗";
  for (size_t pos = t.find(word); pos != std::string::npos; pos = t.find(word, pos + word.size())) {
    if (!ends_with_any(std::string_view(t).substr(0, pos), {"不", "无需", "无须", "不要", "勿", "非", "不需要", "不需", "不必", "不用"}))
      return true;
  }
  return false;
}

// Spacing before and after, in points (「段前12磅」「段后6pt」) or in lines (「段前0.5行」), each side
// alone or both at once (「段前和段后1.5行」「段前段后均12磅」「段前0和段后0行」). Statements apply in
// the order the text makes them, and a side takes one unit: a later statement in the other unit
// replaces the earlier one. A number that does not read, or one beyond what Word allows, is no
// statement.
void read_spacing(const std::string& t, Json& d) {
  static const re::Regex one(R"(段([前后])\s*(?:为|空|[:：])?\s*([\d.]+)\s*(磅|[pP][tT]|行))");
  static const re::Regex both(
      R"(段前\s*(?:和|与|及|、|,|，)?\s*段后\s*(?:均|各)?\s*(?:为|空|[:：])?\s*([\d.]+)\s*(磅|[pP][tT]|行))");
  static const re::Regex pair(
      R"(段前\s*([\d.]+)\s*(?:和|与|及|、|,|，)\s*段后\s*([\d.]+)\s*(磅|[pP][tT]|行))");
  struct Statement {
    size_t pos;
    bool before, after;
    std::string before_num, after_num, unit;
  };
  std::vector<Statement> all;
  for (const auto& m : one.finditer(t)) {
    const bool b = m.group(1) == "前";
    all.push_back({m.start(), b, !b, m.group(2), m.group(2), m.group(3)});
  }
  for (const auto& m : both.finditer(t)) all.push_back({m.start(), true, true, m.group(1), m.group(1), m.group(2)});
  for (const auto& m : pair.finditer(t)) all.push_back({m.start(), true, true, m.group(1), m.group(2), m.group(3)});
  // 「标题与上文之间空一行」「上下各空一行」: blank lines on a side are spacing in lines. 「不空行」 and
  // 「标题与标题之间不空行」 state no spacing: a template's own gaps are kept there.
  static const re::Regex blank(
      R"((?:((?:与\s*)?(?:段前\s*(?:和|与|及|、|,|，)?\s*段后|上下文|上下方|上下|前后文|前后))|)"
      R"((段前|(?:与\s*)?(?:上文|上方|上面|上边|前文))|(段后|(?:与\s*)?(?:(?<!上)下文|下方|下面|下边|(?<!前)后文))))"
      R"((?:文字|正文|内容|字)?\s*(?:之间|间)?\s*(?:各|均)?\s*空\s*)"
      R"((\d+(?:\.\d+)?|[一二两三]|半)\s*个?\s*(?:空白)?\s*行)");
  for (const auto& m : blank.finditer(t)) {
    const std::string n = m.group(4);
    const std::string num = n == "半" ? "0.5" : n == "两" ? "2" : std::isdigit(static_cast<unsigned char>(n[0])) ? n : std::to_string(cn2int(n));
    const bool both_sides = m.matched(1);
    all.push_back({m.start(), both_sides || m.matched(2), both_sides || m.matched(3), num, num, "行"});
  }
  std::stable_sort(all.begin(), all.end(), [](const Statement& a, const Statement& b) { return a.pos < b.pos; });
  auto set_side = [&](const char* pt_key, const char* lines_key, const std::string& num, const std::string& unit) {
    auto v = read_decimal(num);
    const bool lines = unit == "行";
    if (!v || *v < 0 || *v > (lines ? 100 : 1584)) return;
    d.erase(pt_key);
    d.erase(lines_key);
    const auto whole = integral(*v);
    if (whole && static_cast<double>(*whole) == *v)
      d[lines ? lines_key : pt_key] = *whole;
    else
      d[lines ? lines_key : pt_key] = *v;
  };
  for (Statement& s : all) {
    // A sentence's full stop is no decimal point.
    s.before_num = text::rstrip_chars(s.before_num, ".");
    s.after_num = text::rstrip_chars(s.after_num, ".");
    if (s.before) set_side("before_pt", "before_lines", s.before_num, s.unit);
    if (s.after) set_side("after_pt", "after_lines", s.after_num, s.unit);
  }
}

// A multiple of single spacing in 240ths of a line: 「多倍行距1.25」 300, 「1.5倍行距」 360,
// 「双倍行距」 480.
std::optional<long long> line_multiple(const std::string& t) {
  static const re::Regex multiple(R"(多倍行距\s*(?:为|设置为|[:：])?\s*([\d.]+)\s*倍?)");
  static const re::Regex times(R"(([\d.]+)\s*倍行距)");
  std::optional<double> v;
  if (auto m = multiple.search(t)) v = read_decimal(text::rstrip_chars(m->group(1), "."));
  else if (auto m2 = times.search(t)) v = read_decimal(text::rstrip_chars(m2->group(1), "."));
  else if (text::contains(t, "双倍行距") || text::contains(t, "两倍行距")) v = 2;
  if (!v || *v <= 0 || *v > 132) return std::nullopt;
  return integral(num::round_half_even(*v * 240));
}

// The clause of t around byte position pos: up to the nearest separator on either side.
std::string clause_at(const std::string& t, size_t pos) {
  static const std::u32string seps = text::to_u32("，,。；;/\n\r");
  const std::u32string u = text::to_u32(t);
  size_t at = text::cp_index(t, pos), a = at, b = at;
  while (a > 0 && seps.find(u[a - 1]) == std::u32string::npos) --a;
  while (b < u.size() && seps.find(u[b]) == std::u32string::npos) ++b;
  return text::strip(text::from_u32(u.substr(a, b - a)));
}

// Requirements the text states in words that the rules above cannot read: dimension -> the clause
// that states it. Such a dimension is left to a person; no other source may stand in for it.
Json unread_requirements(const std::string& t, const Json& d, const std::optional<DigitSize>& digits) {
  Json u = Json::object();
  auto stated = [&](std::initializer_list<std::string_view> words) -> std::optional<size_t> {
    for (auto w : words)
      if (size_t at = t.find(w); at != std::string::npos) return at;
    return std::nullopt;
  };
  auto has = [&](const char* key) { return d.contains(key) && !d.at(key).is_null(); };
  if (auto at = stated({"行距", "行间距"}); at && (!d.contains("line_rule") || (d.contains("line_val") && d["line_val"].is_null())))
    u["line"] = clause_at(t, *at);
  if (auto at = stated({"段前"}); at && !has("before_pt") && !has("before_lines")) u["before"] = clause_at(t, *at);
  if (auto at = stated({"段后"}); at && !has("after_pt") && !has("after_lines")) u["after"] = clause_at(t, *at);
  if (digits && !digits->name && !d.contains("size")) u["size"] = clause_at(t, digits->pos);
  if (d.contains("indent_chars") && d["indent_chars"].is_null())
    if (auto at = stated({"首行缩进"})) u["indent"] = clause_at(t, *at);
  return u;
}

Json hanging_tiers(const std::string& t) {
  static const re::Regex ranged(
      R"(编号\s*(\d+)\s*[-~—–]\s*(?:\d+|以上)?\s*悬挂缩进\s*([\d.]+)\s*厘米)");
  static const re::Regex open_ended(R"(编号\s*(\d+)\s*以上\s*悬挂缩进\s*([\d.]+)\s*厘米)");

  struct Tier {
    long long digits;
    double cm;
  };
  std::vector<Tier> tiers;
  auto tier_of = [](const re::Match& m) -> std::optional<Tier> {
    auto first = read_int(m.group(1));
    auto cm = read_decimal(m.group(2));
    if (!first || !cm) return std::nullopt;
    return Tier{static_cast<long long>(std::to_string(*first).size()), *cm};
  };
  for (const auto& m : ranged.finditer(t))
    if (auto tier = tier_of(m)) tiers.push_back(*tier);
  for (const auto& m : open_ended.finditer(t)) {
    auto tier = tier_of(m);
    if (tier && std::none_of(tiers.begin(), tiers.end(),
                             [&](const Tier& x) { return x.digits == tier->digits; }))
      tiers.push_back(*tier);
  }
  std::stable_sort(tiers.begin(), tiers.end(),
                   [](const Tier& a, const Tier& b) { return a.digits < b.digits; });
  Json out = Json::array();
  for (size_t i = 0; i < tiers.size(); ++i) {
    if (i > 0 && tiers[i].digits == tiers[i - 1].digits) continue;
    out.push_back(Json{{"digits", tiers[i].digits}, {"cm", tiers[i].cm}});
  }
  return out;
}

Json in_element_order(const Json& d) {
  Json out = Json::object();
  for (auto k : ELEMENT_KEYS) {
    auto it = d.find(std::string(k));
    if (it != d.end()) out[std::string(k)] = *it;
  }
  return out;
}

Json null_if_absent(const std::optional<long long>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

const SizeName* size_entry(std::string_view name) {
  for (const auto& e : SIZE_MAP)
    if (e.name == name) return &e;
  return nullptr;
}

Json parse_comment_spec(std::string_view text) {
  static const re::Regex en_font(R"(西文字体(?:为|是|[:：])\s*([A-Za-z ]+?)(?:[，,。；;]|$))");
  static const re::Regex outline(R"(大纲级别\s*([0-9一二三四五])\s*级)");
  static const re::Regex first_line(R"(首行缩进\s*(\d+)\s*个?字符)");
  static const re::Regex hanging_cm(R"(悬挂缩进\s*([\d.]+)\s*厘米)");
  static const re::Regex hanging_chars(R"(悬挂缩进\s*([\d.]+)\s*字符)");
  static const re::Regex exact(R"(固定值\s*(\d+)\s*磅)");
  static const re::Regex at_least(R"(最小值\s*(\d+)\s*磅)");
  static const re::Regex page_break(R"(另起.?一页|另起页|新起.?一页)");

  const std::string t(text);
  Json d = Json::object();

  // 「4号宋体加粗（或黑体）」: the font named first is the requirement, the bracketed one an allowance.
  static const re::Regex alternative(R"([（(]\s*或[^）)]*[）)])");
  const std::string main_text = alternative.sub("", t);
  auto zh = explicit_zh_font(main_text);
  if (!zh) zh = known_zh_font(main_text);
  if (zh) d["zh_font"] = *zh;

  if (auto m = en_font.search(t)) d["en_font"] = text::strip(m->group(1));
  // A Latin font named as a clause of its own (「另起一页，Times New Roman，三号，加粗」) is the Latin
  // font too: the comment states it without the word 西文字体.
  if (!d.contains("en_font")) {
    static const re::Regex bare_latin(
        R"((?:^|[，,。；;、”"]|(?<!中文字体)[为是：:])\s*(Times New Roman|Arial|Calibri|Cambria|Courier New|Helvetica|Georgia|Verdana)\s*(?=[，,。；;、]|$))");
    if (auto m = bare_latin.search(t)) d["en_font"] = m->group(1);
  }

  const std::optional<DigitSize> digits = digit_size(t);
  std::optional<std::string_view> name = first_size_name(t);
  // Whichever form the text names first.
  if (digits && digits->name && (!name || digits->pos < t.find(*name))) name = digits->name;
  if (name) {
    if (const SizeName* e = size_entry(*name)) {
      d["size"] = std::string(*name);
      d["sz"] = e->half_points;
    }
  }
  if (!d.contains("size")) {
    if (auto p = point_size(t)) {
      d["size"] = p->first;
      d["sz"] = p->second;
    }
  }

  if (bold_required(t)) d["bold"] = true;

  if (auto m = outline.search(t)) {
    d["outline_level"] = cn2int(m->group(1));
  } else if (text::contains(t, "大纲级别正文")) {
    d["outline_level"] = 0;
  }

  for (auto [word, value] : {std::pair{"居中", "center"}, std::pair{"两端对齐", "both"},
                             std::pair{"左对齐", "left"}, std::pair{"右对齐", "right"}}) {
    if (text::contains(t, word)) {
      d["align"] = value;
      break;
    }
  }

  if (text::contains(t, "首行缩进")) {
    d["indent_chars"] = null_if_absent(int_after(first_line, t));
    d["indent_type"] = "first";
  } else if (text::contains(t, "无缩进")) {
    d["indent_chars"] = 0;
    d["indent_type"] = "none";
  }

  if (auto v = decimal_after(hanging_cm, t)) d["hanging_cm"] = *v;
  if (auto v = decimal_after(hanging_chars, t)) d["hanging_chars"] = *v;
  if (Json tiers = hanging_tiers(t); !tiers.empty()) d["hanging_tiers"] = std::move(tiers);

  read_spacing(t, d);

  if (text::contains(t, "单倍行距")) {
    d["line_rule"] = "single";
  } else if (text::contains(t, "固定值")) {
    d["line_rule"] = "exact";
    d["line_val"] = null_if_absent(int_after(exact, t));
  } else if (text::contains(t, "最小值")) {
    d["line_rule"] = "atLeast";
    d["line_val"] = null_if_absent(int_after(at_least, t));
  } else if (auto v = line_multiple(t)) {
    d["line_rule"] = "auto";
    d["line_val"] = *v;
  }

  if (page_break.search(t)) d["page_break_before"] = true;

  if (Json u = unread_requirements(t, d, digits); !u.empty()) d["unread"] = std::move(u);
  return in_element_order(d);
}

Json parse_page_spec(std::string_view text) {
  // 「上2.5cm」「上边距2.5厘米」「页眉边距1.5厘米」.
  static const re::Regex top(R"(上(?:页?边距)?[为:：]?[—\-~]?\s*([\d.]+)\s*(?:cm|厘米))");
  static const re::Regex bottom(R"(下(?:页?边距)?[为:：]?[—\-~]?\s*([\d.]+)\s*(?:cm|厘米))");
  static const re::Regex left(R"(左(?:页?边距)?[为:：]?[—\-~]?\s*([\d.]+)\s*(?:cm|厘米))");
  static const re::Regex right(R"(右(?:页?边距)?[为:：]?[—\-~]?\s*([\d.]+)\s*(?:cm|厘米))");
  static const re::Regex header(R"(页眉(?:边距|距边界|[边距])?[为:：]?\s*([\d.]+)\s*(?:cm|厘米))");
  static const re::Regex footer(R"(页脚(?:边距|距边界|[边距])?[为:：]?\s*([\d.]+)\s*(?:cm|厘米))");

  const std::string t(text);
  Json out = Json::object();
  for (auto [key, rx] : {std::pair{"top_cm", &top}, std::pair{"bottom_cm", &bottom},
                         std::pair{"left_cm", &left}, std::pair{"right_cm", &right},
                         std::pair{"header_cm", &header}, std::pair{"footer_cm", &footer}}) {
    if (auto v = decimal_after(*rx, t)) out[key] = *v;
  }
  // 「A4纸」, 「纸张：A4」, 「A4幅面」: the paper's size by its name.
  static const re::Regex paper(
      R"((?<![A-Za-z0-9])([AB][3-6])\s*(?:纸|幅面|规格|大小|型)|纸张?(?:大小|规格|幅面|尺寸)?\s*[为:：]?\s*(?:采用|用|使用)?\s*([AB][3-6])(?![A-Za-z0-9]))");
  if (auto m = paper.search(t)) out["paper"] = m->matched(1) ? m->group(1) : m->group(2);
  return out;
}

std::pair<std::optional<std::string>, std::string> split_reference_comment(std::string_view text) {
  static const re::Regex _REF_SPLIT_RE(
      R"((?:参考文献|参考资料|引用文献|References|Bibliography)?\s*(?:内容|正文|条目)\s*[：:])");
  auto m = _REF_SPLIT_RE.search(text);
  if (!m) return {std::nullopt, std::string(text)};
  return {text::rstrip_chars(text.substr(0, m->start()), "。.，,；; \t"),
          text::strip(text.substr(m->end()))};
}

int cn2int(std::optional<std::string_view> s) {
  if (!s) return 0;
  if (text::is_decimal(*s)) {
    auto v = text::to_int(*s);
    if (v && *v <= INT_MAX) return static_cast<int>(*v);
  }
  static const std::array<std::pair<std::string_view, int>, 10> numerals = {{
      {"一", 1}, {"二", 2}, {"三", 3}, {"四", 4}, {"五", 5},
      {"六", 6}, {"七", 7}, {"八", 8}, {"九", 9}, {"十", 10},
  }};
  auto value = [](std::string_view piece) -> std::optional<int> {
    for (auto [k, v] : numerals)
      if (k == piece) return v;
    return std::nullopt;
  };
  if (*s == "十") return 10;
  if (text::contains(*s, "十")) {
    auto pieces = text::split(*s, "十");
    int tens = pieces[0].empty() ? 1 : value(pieces[0]).value_or(1);
    int units = pieces[1].empty() ? 0 : value(pieces[1]).value_or(0);
    return tens * 10 + units;
  }
  return value(*s).value_or(0);
}

}  // namespace dorvane::docxutils
