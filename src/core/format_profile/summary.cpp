#include "core/format_profile/summary.hpp"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "base/num.hpp"
#include "base/text.hpp"
#include "core/format_profile/page_req.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/value_words.hpp"
#include "core/docxutils/values.hpp"

namespace dorvane::format_profile {

namespace {

bool empty(const Json* v) { return !v || !json::truthy(*v); }

const Json* get(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

const Json* first_non_empty(std::initializer_list<const Json*> values) {
  for (const Json* v : values)
    if (!empty(v)) return v;
  return nullptr;
}

// How a value reads in a message: text as itself, numbers as Python prints them (2.0).
std::string show(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return num::py_float_repr(v.get<double>());
  if (v.is_null()) return "None";
  return json::dumps(v, std::nullopt, false, false);
}

std::optional<double> read_number(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return text::to_float(v.get<std::string>());
  return std::nullopt;
}

size_t py_len(const Json& v) {
  if (v.is_string()) return text::length(v.get<std::string>());
  if (v.is_array() || v.is_object()) return v.size();
  return 0;
}

std::string joined(const std::vector<std::string>& parts) { return text::join(parts, " ｜ "); }

std::string default_en_font() { return docxutils::DEFAULT_EN_FONT + "（默认，模板未指定）"; }

}  // namespace

std::string _pt(const Json& v) {
  auto n = read_number(v);
  if (!n) return show(v);
  if (*n > 20) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", *n / 2);
    return text::rstrip_chars(text::rstrip_chars(buf, "0"), ".");
  }
  return num::fmt_g(*n);
}

std::string _cm(const Json& v) {
  auto n = read_number(v);
  if (!n) return show(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2fcm", *n / 567);
  return buf;
}

std::vector<std::string> unread_requirements(const Json& profile) {
  static const std::vector<std::pair<std::string_view, std::string_view>> parts = {
      {"1", "一级标题"}, {"2", "二级标题"}, {"3", "三级标题"}, {"body", "正文"},
      {"abstract", "摘要"}, {"abstract_title", "摘要标题"}, {"keywords", "关键词"},
      {"en_abstract", "英文摘要"}, {"en_keywords", "英文关键词"}, {"keywords_label", "关键词标签"},
      {"en_keywords_label", "英文关键词标签"}, {"toc", "目录"},
      {"figure", "图题"}, {"table", "表题"}, {"figure_note", "图注"}, {"table_note", "表注"},
      {"footnote", "脚注"}, {"reference", "参考文献条目"}, {"reference_heading", "参考文献标题"},
      {"title", "题目"}, {"conclusion", "结论"}, {"ack", "致谢"}, {"ack_title", "致谢标题"},
      {"appendix", "附录"}, {"appendix_title", "附录标题"}};
  static const std::vector<std::pair<std::string_view, std::string_view>> dims = {
      {"size", "字号"}, {"indent", "首行缩进"}, {"before", "段前"}, {"after", "段后"}, {"line", "行距"}};
  std::vector<std::string> out;
  const Json& levels = map_at(profile, "levels");
  for (auto [key, label] : parts) {
    const Json* entry = get(levels, key);
    const Json* unread = entry ? get(*entry, "unread") : nullptr;
    if (!unread || !unread->is_object()) continue;
    for (auto [dim, dim_label] : dims)
      if (const Json* clause = get(*unread, dim))
        out.push_back(std::string(label) + " " + std::string(dim_label) + "（「" + show(*clause) + "」）");
  }
  return out;
}

std::string unread_requirements_line(const Json& profile) {
  const std::vector<std::string> items = unread_requirements(profile);
  if (items.empty()) return {};
  return "未识别的要求（请人工核对）：" + text::join(items, "；");
}

std::string profile_summary_block(const Json& profile) {
  if (!profile.is_object() || profile.empty())
    return "⚠️ **未使用学校模板画像**：本次按【通用规范】处理。\n"
           "> 如需按学校模板驱动，请在第①步选择学校模板并重新提取。\n";

  const Json* source = get(profile, "source");
  const std::string src = empty(source) ? "（未知）" : show(*source);
  const Json* count_v = get(profile, "comment_count");
  const Json count = count_v && !count_v->is_null() ? *count_v : Json(0);
  const Json* anchors_v = get(profile, "headingStyles");
  const Json* levels_v = get(profile, "levels");
  const size_t anchor_count = empty(anchors_v) ? 0 : py_len(*anchors_v);
  const size_t level_count = empty(levels_v) ? 0 : py_len(*levels_v);
  const Json& anchors = map_at(profile, "headingStyles");
  const Json& levels = map_at(profile, "levels");

  std::vector<std::string> lines;
  lines.push_back("### 学校模板画像摘要（来源：`" + src + "`）");
  lines.push_back("> 批注 " + show(count) + " 条 ｜ 标题样式 " + std::to_string(anchor_count) +
                  " 级 ｜ per-level 要素 " + std::to_string(level_count) + " 组");

  static const char* const kLevelNames[] = {"一级标题", "二级标题", "三级标题"};
  for (int n = 1; n <= 3; ++n) {
    const std::string key = std::to_string(n);
    // A hand-edited profile may hold a bare style id in place of the anchor record.
    Json h = Json::object();
    if (const Json* a = get(anchors, key)) {
      if (a->is_object())
        h = *a;
      else if (a->is_string() && !a->get<std::string>().empty())
        h = Json{{"styleId", *a}};
    }
    const Json& ls = map_at(levels, key);
    std::vector<std::string> frags;
    const Json* sid = get(h, "styleId");
    frags.push_back(empty(sid) ? "样式（未提取）" : "样式 `" + show(*sid) + "`");
    const Json* zh = first_non_empty({get(ls, "zh_font"), get(ls, "font"), get(h, "font")});
    frags.push_back("中文字体 " + (zh ? show(*zh) : "—"));
    const Json* en = get(ls, "en_font");
    frags.push_back("英文字体 " + (empty(en) ? default_en_font() : show(*en)));
    const Json* size = first_non_empty({get(ls, "size"), get(ls, "sz"), get(h, "size")});
    frags.push_back("字号 " + (size ? _pt(*size) : "—"));
    if (const Json* align = get(ls, "align"); !empty(align))
      frags.push_back("对齐 " + (align->is_string() ? docxutils::align_words(align->get<std::string>()) : show(*align)));
    lines.push_back("- " + std::string(kLevelNames[n - 1]) + " L" + key + "：" + joined(frags));
  }

  {
    const Json& b = map_at(levels, "body");
    std::vector<std::string> frags;
    const Json* zh = first_non_empty({get(b, "zh_font"), get(b, "font")});
    frags.push_back("中文字体 " + (zh ? show(*zh) : "—"));
    const Json* en = get(b, "en_font");
    frags.push_back("英文字体 " + (empty(en) ? default_en_font() : show(*en)));
    const Json* size = first_non_empty({get(b, "size"), get(b, "sz")});
    frags.push_back("字号 " + (size ? _pt(*size) : "—"));
    const Json* indent = first_non_empty({get(b, "indent_chars"), get(b, "firstLineChars")});
    frags.push_back("首行缩进 " + (indent ? show(*indent) : "—"));
    const Json* line = first_non_empty({get(b, "line_val"), get(b, "line")});
    const std::optional<docxutils::LineSpacing> spacing = docxutils::_line(b);
    frags.push_back("行距 " + (spacing ? docxutils::line_words(spacing->rule, spacing->value) : line ? show(*line) : "—"));
    lines.push_back("- 正文：" + joined(frags));
  }

  if (const Json* page = get(profile, "page"); !empty(page) && page->is_object()) {
    auto margin = [&](const char* key) {
      const Json* v = get(*page, key);
      return v ? _cm(*v) : std::string("—");
    };
    const Json req = page_requirement(profile);
    const std::string source = req.value("source", "") == "comments" ? "（模板页面设置；检查以批注要求为准）"
                                                                     : "（模板页面设置，检查与修正以此为准）";
    lines.push_back("- 页边距：上 " + margin("top") + " ｜ 下 " + margin("bottom") + " ｜ 左 " +
                    margin("left") + " ｜ 右 " + margin("right") + source);
  }

  {
    const Json* samples = get(profile, "refExample");
    const Json* spec = get(profile, "spec");
    const bool extracted = !empty(samples) || !empty(get(levels, "reference")) ||
                           (spec && spec->is_object() && !empty(get(*spec, "reference")));
    lines.push_back(std::string("- 参考文献格式：") +
                    (extracted ? "已提取（" + std::to_string(empty(samples) ? 0 : py_len(*samples)) + " 条例）"
                               : "未提取"));
  }

  if (const std::string unread = unread_requirements_line(profile); !unread.empty())
    lines.push_back("- " + unread);

  if (empty(anchors_v) && empty(levels_v)) {
    lines.push_back("");
    lines.push_back("⚠️ **该模板未提取到格式要求**（无标准标题样式，且批注未写明要求）。");
    lines.push_back("> 本次修正/检查将退化为【通用规范】，可能无法满足学校精确要求。");
    lines.push_back("> 建议：① 确认模板是 Word 文档且内含标题样式或批注；② 换用学校官方模板文件重试。");
  } else if (count.is_number() && count.get<double>() == 0) {
    lines.push_back("");
    lines.push_back("⚠️ 该模板**未检测到批注**：以下要素来自模板样式定义，可能与学校要求有出入。");
    lines.push_back("> 学校批注是最权威的格式要求；如学校有含批注的官方模板，请更换后重新提取。");
  }

  return text::join(lines, "\n") + "\n";
}

}  // namespace dorvane::format_profile
