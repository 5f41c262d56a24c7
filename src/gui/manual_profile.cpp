/*
 * Turns the entries of a form into a profile document and stores the remembered form on disk. Flat
 * string keys tie the steps together: the row builder joins an element prefix and a field code,
 * manual_form_values collects the controls under those keys, and _build_manual_profile looks the
 * same keys up again, so a key changed on one side silently loses its value on the other. The _m_
 * parsers give a usable value or nothing, and nothing leaves the profile key out. The only state
 * kept is the row list, built once.
 */
#include "gui/manual_profile.hpp"

#include <cmath>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/num.hpp"
#include "base/text.hpp"
#include "gui/profile_values.hpp"

namespace dorvane::gui {

const std::array<std::string_view, 5> _MANUAL_ZH_FONTS{"宋体", "黑体", "仿宋", "楷体", "微软雅黑"};
const std::array<std::string_view, 3> _MANUAL_EN_FONTS{"Times New Roman", "Arial", "Calibri"};
const std::array<std::string_view, 16> _MANUAL_SIZES{"初号", "小初", "一号", "小一", "二号", "小二", "三号", "小三",
                                                     "四号", "小四", "五号", "小五", "六号", "小六", "七号", "八号"};
const std::array<std::string_view, 4> _MANUAL_ALIGNS{"居中", "左对齐", "右对齐", "两端对齐"};
const std::array<std::string_view, 6> _MANUAL_LINE_TYPES{"单倍行距", "1.5倍行距", "2倍行距", LINE_MULTIPLE,
                                                         LINE_EXACT,  LINE_AT_LEAST};

namespace {

constexpr const char* LINE_VALUE_HINT = "多倍填倍数（如 1.25），固定/最小值填磅";

// The code does two jobs: it ends the key after the element's prefix, and it is also the row's
// kind. With prefix "1_", "before" gives the key 1_before and the kind before, which
// manual_type_tag turns into "text".
struct FieldSpec {
  const char* code;
  const char* label;
  const char* hint;
};

const FieldSpec _HEAD[] = {
    {"zh_font", "中文字体", "中文如 黑体"}, {"en_font", "英文字体", "英文如 Times New Roman"},
    {"size", "字号", "如 小二"},           {"align", "对齐方式", ""},
    {"bold", "加粗", "是否加粗"},          {"before", "段前间距", "单位：磅"},
    {"after", "段后间距", "单位：磅"},     {"line_type", "行距类型", ""},
    {"line_val", "行距值", LINE_VALUE_HINT},
};
const FieldSpec _BODY[] = {
    {"zh_font", "中文字体", "中文如 宋体"},   {"en_font", "英文字体", "英文如 Times New Roman"},
    {"size", "字号", "如 小四"},             {"align", "对齐方式", ""},
    {"line_type", "行距类型", ""},           {"line_val", "行距值", LINE_VALUE_HINT},
    {"indent", "首行缩进", "单位：字符"},
};

// The pointer leads into values, so it holds only while that object lives unchanged. A missing key
// and a non-object both give null, which the _m_ parsers and is_true accept, so callers can pass
// the result straight on.
const Json* at(const Json& values, const std::string& key) {
  if (!values.is_object()) return nullptr;
  auto it = values.find(key);
  return it == values.end() ? nullptr : &*it;
}

// An empty string counts as absent, so a blank font can't hide the global one in put_fonts. The
// text is not trimmed here; manual_form_values has done that for values from the form.
std::optional<std::string> text_at(const Json& values, const std::string& key) {
  const Json* v = at(values, key);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

// Takes a JSON boolean only: the text "true" or the number 1 counts as unticked.
bool is_true(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }

// An element's own Latin font wins over the global one. Once a global font is set, each object
// passed here gets at least en_font and so is no longer empty, which decides below whether it
// appears in the profile. The Chinese font has no such fallback.
void put_fonts(Json& d, const Json& values, const std::string& prefix, const std::optional<std::string>& global_en) {
  if (auto zh = text_at(values, prefix + "zh_font")) d["zh_font"] = *zh;
  if (auto en = text_at(values, prefix + "en_font")) {
    d["en_font"] = *en;
  } else if (global_en) {
    d["en_font"] = *global_en;
  }
}

// Both keys are written or neither: sz in half-points, size as the text that was entered. 五号 gives
// sz 21 and size 五号.
void put_size(Json& d, const Json& values, const std::string& prefix) {
  if (auto sz = _m_sz(at(values, prefix + "size"))) {
    d["sz"] = sz->first;
    d["size"] = sz->second;
  }
}

// Rule and value go in as a pair, because a number such as 480 has no unit without its rule.
void put_line(Json& d, const Json& values, const std::string& prefix) {
  if (auto line = _m_line(at(values, prefix + "line_type"), at(values, prefix + "line_val"))) {
    d["line_rule"] = line->first;
    d["line_val"] = line->second;
  }
}

Json default_reference() { return Json{{"style", "gb7714"}, {"format", "sequential"}}; }

}  // namespace

// Row order is display order. The count is 2 rows for the global part, 3 x 10 for the headings, 8
// for body text, 4 + 6 for the abstract, 2 + 4 + 9 for the references and 5 for the margins: 70.
std::vector<FormRow> _build_manual_form() {
  std::vector<FormRow> rows;
  const auto sec = [&](const std::string& n) { rows.push_back({n, std::nullopt, std::nullopt, std::nullopt}); };
  const auto field = [&](const std::string& label, const std::string& key, const std::string& kind,
                         const std::string& hint) { rows.push_back({label, key, kind, hint}); };
  const auto fields = [&](const std::string& prefix, const FieldSpec* begin, const FieldSpec* end) {
    for (const FieldSpec* f = begin; f != end; ++f) field(f->label, prefix + f->code, f->code, f->hint);
  };
  // Titles offer no line spacing, in step with the profile builder, which calls element with
  // with_line false for the same two prefixes.
  const auto title_fields = [&](const std::string& prefix, const std::string& size_hint) {
    field("中文字体", prefix + "zh_font", "zh_font", "中文如 黑体");
    field("英文字体", prefix + "en_font", "en_font", "英文如 Times New Roman");
    field("字号", prefix + "size", "size", size_hint);
  };
  const auto text_fields = [&](const std::string& prefix) {
    field("中文字体", prefix + "zh_font", "zh_font", "中文如 宋体");
    field("英文字体", prefix + "en_font", "en_font", "英文如 Times New Roman");
    field("字号", prefix + "size", "size", "如 小四");
    field("行距类型", prefix + "line_type", "line_type", "");
    field("行距值", prefix + "line_val", "line_val", LINE_VALUE_HINT);
  };

  sec("全局默认（留空=通用规范）");
  field("英文字体（默认 Times New Roman）", "global_en_font", "en_font",
        "所有类目的英文/拉丁字体默认取值；某类目单独填了则覆盖此项");
  const char* const level_titles[] = {"① 一级标题", "② 二级标题", "③ 三级标题"};
  for (int lv = 1; lv <= 3; ++lv) {
    sec(level_titles[lv - 1]);
    fields(std::to_string(lv) + "_", std::begin(_HEAD), std::end(_HEAD));
  }
  sec("正文");
  fields("body_", std::begin(_BODY), std::end(_BODY));
  sec("摘要·标题");
  title_fields("abs_t_", "如 小二");
  sec("摘要·正文");
  text_fields("abs_");
  sec("参考文献（引用格式默认 GB/T 7714 顺序编码制）");
  field("引用默认格式（GB/T 7714）", "ref_use_default", "ref_default", "勾选则下方参考文献项无需填写");
  sec("参考文献·标题");
  title_fields("ref_t_", "如 小四");
  sec("参考文献·条目");
  text_fields("ref_i_");
  const char* const tiers[] = {"1-9 条·悬挂缩进", "10-99 条·悬挂缩进", "100-999 条·悬挂缩进"};
  // The number ending the key is the count of digits in an entry's number, so ref_i_hanging_2
  // covers entries 10 to 99. The profile builder stores it as "digits".
  for (int d = 1; d <= 3; ++d) field(tiers[d - 1], "ref_i_hanging_" + std::to_string(d), "num", "单位：字符");
  sec("页面边距（留空用通用规范 2.5 厘米）");
  const std::pair<const char*, const char*> sides[] = {{"上", "top"}, {"下", "bottom"}, {"左", "left"}, {"右", "right"}};
  for (const auto& [label, side] : sides) field(label, std::string("page_") + side, "num", "厘米");
  return rows;
}

// The list is built on the first call, and C++ makes that initialisation thread-safe. The
// reference stays valid for the rest of the program.
const std::vector<FormRow>& _MANUAL_FORM() {
  static const std::vector<FormRow> rows = _build_manual_form();
  return rows;
}

// Kinds without a case of their own, such as before, after, line_val, indent and num, fall through
// to "text".
std::string manual_type_tag(const std::string& kind) {
  if (kind == "ref_default" || kind == "bold") return "bool";
  if (kind == "zh_font" || kind == "en_font") return "combo_edit";
  if (kind == "size" || kind == "align" || kind == "line_type") return "combo";
  return "text";
}

Json manual_form_values(const std::vector<ManualEntry>& entries) {
  bool use_default = false;
  // A pass of its own finds the box first, so the filter below works wherever the box stands among
  // the entries. Its own key, ref_use_default, begins with neither filtered prefix and is kept.
  for (const auto& e : entries) use_default = use_default || (e.key == "ref_use_default" && e.ticked);
  Json values = Json::object();
  for (const auto& e : entries) {
    if (use_default && (text::starts_with(e.key, "ref_t_") || text::starts_with(e.key, "ref_i_"))) continue;
    if (e.tag == "bool") {
      // An unticked box leaves no key instead of false, so a form with nothing filled in gives an
      // empty object and the matching fingerprint.
      if (e.ticked) values[e.key] = true;
      continue;
    }
    const std::string t = text::strip(e.text);
    if (!t.empty()) values[e.key] = t;
  }
  return values;
}

std::string manual_values_fingerprint(const Json& values) {
  // Works on a copy, so the caller keeps its "_remember" mark. Anything but an object counts as an
  // empty form.
  Json v = values.is_object() ? values : Json::object();
  v.erase("_remember");
  return sha1_prefix10(json::dumps(v, std::nullopt, true, false));
}

std::filesystem::path manual_profile_file(const Json& values) {
  return files::temp_root() / ("zuk_manual_profile_" + manual_values_fingerprint(values) + ".json");
}

std::filesystem::path manual_autoload_profile_file() {
  return files::temp_root() / "zuk_manual_profile_autoload.json";
}

// Booleans and null are not JSON numbers and give nothing. Zero is valid and differs from nothing:
// "0" before a paragraph is written as 0.0, while an empty field writes no key.
std::optional<double> _m_num(const Json* v) {
  if (!v) return std::nullopt;
  std::optional<double> n;
  if (v->is_number()) {
    n = v->get<double>();
  } else if (v->is_string()) {
    n = text::to_float(text::strip(v->get_ref<const std::string&>()));
  }
  // A negative, infinite or undefined length would end up in the fixed copy's XML.
  if (!n || !std::isfinite(*n) || *n < 0) return std::nullopt;
  return n;
}

std::optional<std::pair<long long, std::string>> _m_sz(const Json* v) {
  if (!v || v->is_null() || v->is_boolean()) return std::nullopt;
  const std::string t = v->is_string() ? v->get<std::string>() : text_form(*v);
  if (text::strip(t).empty()) return std::nullopt;
  std::optional<double> pt;
  // Names are compared with the text as it came, spaces included; only the numeric reading below
  // trims. The name has priority, and a text that matches none is tried as points.
  for (const auto& s : _CN_SIZE_PT) {
    if (s.name == t) pt = s.pt;
  }
  if (!pt) pt = v->is_number() ? std::optional<double>(v->get<double>()) : text::to_float(text::strip(t));
  if (!pt || !usable_size_pt(*pt)) return std::nullopt;
  // Word counts in half-points, and what lies between two of them is cut off: "10.3" gives 20.6
  // and then 20. The text returned beside it remains "10.3".
  const long long sz = num::trunc(*pt * 2);
  if (sz <= 0) return std::nullopt;
  return std::make_pair(sz, t);
}

std::optional<std::string> _m_align(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  auto it = ALIGN_CODE().find(v->get<std::string>());
  if (it == ALIGN_CODE().end()) return std::nullopt;
  return it->second;
}

// The three fixed spacings ignore the value, so a leftover number in that field does no harm. They
// count in 240ths of a line: 240, 360 and 480. The other types need a number, and without one the
// whole pair is dropped.
std::optional<std::pair<std::string, Json>> _m_line(const Json* type, const Json* value) {
  if (!type || !type->is_string()) return std::nullopt;
  const std::string& t = type->get_ref<const std::string&>();
  if (text::starts_with(t, "单倍")) return std::make_pair(std::string("single"), Json(240));
  if (text::starts_with(t, "1.5")) return std::make_pair(std::string("auto"), Json(360));
  if (text::starts_with(t, "2倍")) return std::make_pair(std::string("auto"), Json(480));
  const std::string kind = line_number_kind(t);
  if (kind.empty()) return std::nullopt;
  const std::optional<double> n = _m_num(value);
  if (!n) return std::nullopt;
  // What the form refuses is never written: a 1.25 taken as points would lay every line over the last.
  if (kind == "line_multiple") {
    // Both limits are allowed: 0.5 gives 120 and 3 gives 720. 1.25 gives 300.
    if (*n < 0.5 || *n > 3) return std::nullopt;
    return std::make_pair(std::string("auto"), Json(static_cast<long long>(num::round_half_even(*n * 240))));
  }
  // Exactly 6 is accepted. Heights stay in points as a double, unlike the whole 240ths above, so
  // the consumer must read line_val according to line_rule.
  if (*n < 6) return std::nullopt;
  return std::make_pair(std::string(text::starts_with(t, "固定") ? "exact" : "atLeast"), Json(*n));
}

// Elements that end up empty are left out of levels; only "reference" is always there. The order
// of insertion shows in the written JSON, which the tests compare as text.
Json _build_manual_profile(const Json& values) {
  const std::optional<std::string> global_en = text_at(values, "global_en_font");
  Json levels = Json::object();
  for (const char* lv : {"1", "2", "3"}) {
    const std::string p = std::string(lv) + "_";
    Json d = Json::object();
    put_fonts(d, values, p, global_en);
    put_size(d, values, p);
    if (auto a = _m_align(at(values, p + "align"))) d["align"] = *a;
    if (is_true(at(values, p + "bold"))) d["bold"] = true;
    if (auto b = _m_num(at(values, p + "before"))) d["before_pt"] = *b;
    if (auto a = _m_num(at(values, p + "after"))) d["after_pt"] = *a;
    put_line(d, values, p);
    if (!d.empty()) levels[lv] = std::move(d);
  }

  Json body = Json::object();
  put_fonts(body, values, "body_", global_en);
  put_size(body, values, "body_");
  if (auto a = _m_align(at(values, "body_align"))) body["align"] = *a;
  put_line(body, values, "body_");
  // An indent of 0 is still an entry: it writes indent_chars 0.0 together with its type.
  if (auto ind = _m_num(at(values, "body_indent"))) {
    body["indent_chars"] = *ind;
    body["indent_type"] = "first";
  }
  if (!body.empty()) levels["body"] = std::move(body);

  // Fonts and size, and for running text its line spacing.
  const auto element = [&](const std::string& prefix, bool with_line) {
    Json d = Json::object();
    put_fonts(d, values, prefix, global_en);
    put_size(d, values, prefix);
    if (with_line) put_line(d, values, prefix);
    return d;
  };
  if (Json d = element("abs_t_", false); !d.empty()) levels["abstract_title"] = std::move(d);
  if (Json d = element("abs_", true); !d.empty()) levels["abstract"] = std::move(d);

  // The ticked box overrules any reference values still present, and the global Latin font too:
  // the entry is the bare default and no reference_heading is written.
  if (is_true(at(values, "ref_use_default"))) {
    levels["reference"] = default_reference();
  } else {
    if (Json d = element("ref_t_", false); !d.empty()) levels["reference_heading"] = std::move(d);
    Json entries = element("ref_i_", true);
    Json tiers = Json::array();
    // Only filled tiers are stored, each with its digit count, so a list may start at 2 or have a
    // gap.
    for (int d = 1; d <= 3; ++d) {
      if (auto chars = _m_num(at(values, "ref_i_hanging_" + std::to_string(d)))) {
        tiers.push_back(Json{{"digits", d}, {"chars", *chars}});
      }
    }
    if (!tiers.empty()) {
      entries["hanging_tiers"] = std::move(tiers);
      entries["indent_type"] = "hanging";
    }
    // This test must come after the tiers and before style and format are added. Tiers alone make
    // the entry count as filled in, while adding the two fixed keys first would mean it was never
    // empty.
    if (entries.empty()) {
      levels["reference"] = default_reference();
    } else {
      entries["style"] = "gb7714";
      entries["format"] = "sequential";
      levels["reference"] = std::move(entries);
    }
  }

  // Written for all three levels whatever the form holds, even when levels has no entry for them.
  Json heading_styles = Json::object();
  for (int n = 1; n <= 3; ++n) {
    heading_styles[std::to_string(n)] = Json{{"styleId", "Heading" + std::to_string(n)}, {"name", "标题 " + std::to_string(n)}};
  }

  Json page = Json::object();
  for (const char* side : {"top", "bottom", "left", "right"}) {
    if (auto cm = _m_num(at(values, std::string("page_") + side))) page[std::string(side) + "_cm"] = *cm;
  }

  Json profile = Json::object();
  profile["source"] = "手动填写格式";
  profile["manual"] = true;
  profile["comment_count"] = 0;
  profile["headingStyles"] = std::move(heading_styles);
  profile["levels"] = std::move(levels);
  // Without a usable margin there is no "spec" key at all, so a reader must test for it.
  if (!page.empty()) profile["spec"] = Json{{"page", std::move(page)}};
  return profile;
}

void write_manual_config(const std::filesystem::path& file, const Json& values) {
  Json doc = Json::object();
  doc["values"] = values;
  doc["remember"] = true;
  files::atomic_write(file, json::dumps(doc, std::nullopt, false, false), true);
}

// The type-checking stops at valid JSON: a list or a bare number is returned as well, so the
// caller must look for "values" itself. The throwing is_regular_file call sits inside the try, so
// file system errors also end as nothing.
std::optional<Json> read_manual_config(const std::filesystem::path& file) {
  try {
    if (!std::filesystem::is_regular_file(file)) return std::nullopt;
    return json::loads(files::read_file(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Both calls take an error code instead of throwing, which noexcept needs, since an exception
// leaving here would end the program. A failed removal goes unreported.
void delete_manual_config(const std::filesystem::path& file) noexcept {
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) std::filesystem::remove(file, ec);
}

}  // namespace dorvane::gui
