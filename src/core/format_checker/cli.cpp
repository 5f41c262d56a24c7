#include "core/format_checker/cli.hpp"

#include <algorithm>
#include <exception>

#include "base/cli.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/num.hpp"
#include "base/text.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/value_words.hpp"
#include "core/format_checker/issues.hpp"
#include "core/format_checker/template_checks.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/format_profile/summary.hpp"

namespace dorvane::format_checker {

const std::string_view USAGE = R"(
文档格式自动校验脚本（纯标准库，零第三方依赖，复用 docxutils 单一真源）

用法：
  format-checker 论文.docx
  format-checker 论文.docx --json        # 输出 JSON，便于平台展示/计费
  format-checker 论文.docx -o report.md  # 报告写文件

【通用规范体检】——不依赖学校模板，按学术通用红线检查。
  注意：通用检查只能覆盖"各校普遍要求"的规则（全角标点、标题层级、目录能力、
  三线表、文献格式、字体/字号/缩进/页边距的明显异常）。学校特有的精确数值
  （如上边距必须 2.5cm、正文必须宋体小四、行距固定 20 磅、指定标题字号）
  需【上传模板】做"模板驱动诊断"才能逐项核对。无模板时本报告对"学校特有"
  规则"存在漏报可能，建议补传模板复检。

检查维度（10 项）：
  1. 章节标题层级与编号连续性（第N章 / 1.1 / 1.1.1 缺章、跳号）
  2. 标题样式与"一键出目录"能力（内置 Heading vs 自定义样式）
  3. 三线表规范（仅 顶/底/栏目 三条横线）
  4. 中文字体分布（≥3 种疑似随意混用）
  5. 字号分布（正文与标题是否明显分层）
  6. 首行缩进（中文正文通常 2 字符 = firstLineChars 200）
  7. 页边距（上下/左右对称）
  8. 中文半角标点（排除参考文献区，降低误报）
  9. 参考文献 [n] 连续性 + GB/T 7714 出版年
 10. 图/表题编号与表格数匹配
)";

namespace {

// The usage above predates the profile option; --help names it too.
constexpr std::string_view HELP_PROFILE_LINE =
    "\n对照学校模板核对：\n  format-checker 论文.docx --profile 画像.json  # 画像由 format-profile 从模板生成\n";

}  // namespace

std::string issue_line(const Issue& i) { return "- " + sev_icon(i.sev) + " **[" + i.sev + "]** " + i.msg; }

std::string margin_cm(const std::string& twips) {
  auto v = text::to_int(twips);
  if (!v) return twips;
  return num::py_float_repr(num::round_half_even(static_cast<double>(*v) / 1440 * 2.54, 2)) + "cm";
}

namespace {

std::string size_entry(const std::string& sz, long long n) {
  auto v = text::to_int(sz);
  if (!v) return sz + "×" + std::to_string(n);
  return docxutils::size_words(*v) + "×" + std::to_string(n);
}

// A first-line indent as the statistics hold it, in hundredths of a character.
std::string first_line_entry(const std::string& hundredths, long long n) {
  const auto v = text::to_int(hundredths);
  const std::string shown = !v ? hundredths : *v == 0 ? "0 字符" : docxutils::chars_words(*v, 100);
  return shown + "×" + std::to_string(n);
}

Json issues_json(const std::vector<Issue>& v) {
  Json a = Json::array();
  for (const Issue& i : v) {
    Json o = Json::object();
    o["severity"] = i.sev;
    o["msg"] = i.msg;
    a.push_back(std::move(o));
  }
  return a;
}

long long count_sev(const std::vector<Issue>& v, std::string_view s) {
  return std::count_if(v.begin(), v.end(), [&](const Issue& i) { return i.sev == s; });
}

}  // namespace

std::string render_report(const std::string& thesis, const Json& profile, const Diagnosis& d) {
  const bool templ = has_profile(profile);
  const Stats& st = d.stats;
  std::vector<std::string> L;
  L.push_back("# 论文格式校验报告：" + files::shown_name(thesis));
  L.push_back("");
  if (templ) {
    try {
      L.push_back(text::rstrip(format_profile::profile_summary_block(profile)));
      L.push_back("");
    } catch (const std::exception&) {
      // The summary is a courtesy; the findings below stand without it.
    }
    const std::string source = profile.contains("source") ? _fmt_val(profile["source"]) : "";
    const std::string count = profile.contains("comment_count") ? _fmt_val(profile["comment_count"]) : "0";
    L.push_back("> ✅ 本报告为【模板驱动诊断】——依据您上传的学校模板**批注**中的权威规范逐项核对");
    L.push_back("> （模板 `" + source + "` 共提取批注 " + count + " 条；用户要求以批注写明为准）。");
    L.push_back("> 以下\"与批注不符\"项即为需整改点；" + coverage_line(profile, &d.compared));
  } else {
    L.push_back("> ⚠️ 本报告为【通用规范体检】——未提供学校/单位格式模板，仅按学术通用红线检查。");
    L.push_back("> 学校特有的**精确数值**（如上边距必须 2.5cm、正文必须宋体小四、行距固定 20 磅、指定标题字号）");
    L.push_back("> 需【上传模板】做\"模板驱动诊断\"才能逐项核对，否则可能漏报。建议补传模板复检。");
  }
  L.push_back("");
  L.push_back("- 正文段落：**" + std::to_string(st.para_count) + "** ｜ 可选表格：**" +
              std::to_string(st.tables.size()) + "** ｜ 图片：**" + std::to_string(st.media) +
              "** ｜ 检出问题：**" + std::to_string(d.all.size()) + "**");
  if (!d.all.empty()) {
    L.push_back("- 严重程度分布：🔴高危 **" + std::to_string(count_sev(d.all, "高")) + "** · 🟡中危 **" +
                std::to_string(count_sev(d.all, "中")) + "** · 🟢低危 **" +
                std::to_string(count_sev(d.all, "低")) + "**");
  }
  L.push_back("");
  L.push_back("## 一、问题清单（按严重度）");
  L.push_back("");
  L.push_back("> 本工具自动处理：标题样式、正文格式、题注、半角标点、页边距、参考文献重排（GB/T 7714）；暂不自动处理：表格三线化、结构页（封面/声明/目录/附录），需对照模板手动调整。");
  L.push_back("");
  const SplitIssues split = _split_issues(d.all);
  L.push_back("### （一）本工具可自动修正（一键修正会处理；仅做检查时尚未改动，请先执行一键修正）");
  L.push_back("");
  if (split.auto_fixable.empty()) L.push_back("✅ 无（相关维度已符合模板要求）。");
  for (const Issue& i : split.auto_fixable) L.push_back(issue_line(i));
  L.push_back("");
  L.push_back("### （二）需手动处理（本工具暂不自动修正，建议对照模板）");
  L.push_back("");
  if (split.manual.empty()) L.push_back("✅ 无。");
  for (const Issue& i : split.manual) L.push_back(issue_line(i));
  L.push_back("");
  L.push_back("## 二、当前格式画像（统计，供参考/复检）");
  L.push_back("");
  if (st.font_c.empty()) {
    L.push_back("- 中文字体：未提取到显式设置（可能继承自样式默认值）。");
  } else {
    std::vector<std::string> parts;
    for (const auto& [k, n] : st.font_c.most_common(8)) parts.push_back("`" + k + "`×" + std::to_string(n));
    L.push_back("- 中文字体分布：" + text::join(parts, "、"));
  }
  if (!st.sz_c.empty()) {
    std::vector<std::string> parts;
    for (const auto& [k, n] : st.sz_c.most_common(8)) parts.push_back(size_entry(k, n));
    L.push_back("- 字号分布：" + text::join(parts, "、"));
  }
  if (!st.firstline_c.empty()) {
    std::vector<std::string> parts;
    for (const auto& [k, n] : st.firstline_c.most_common(6))
      parts.push_back(k == "None" ? "未设置×" + std::to_string(n) : first_line_entry(k, n));
    L.push_back("- 首行缩进：" + text::join(parts, "、"));
  }
  if (st.margins.empty()) {
    L.push_back("- 页边距：未提取到。");
  } else {
    std::vector<std::string> parts;
    const Json margins = st.margins.to_json();
    for (const auto& [k, v] : margins.items())
      parts.push_back(docxutils::margin_side_words(k) + " " + (v.is_string() ? margin_cm(v.get<std::string>()) : _fmt_val(v)));
    L.push_back("- 页边距：" + text::join(parts, " ｜ "));
  }
  L.push_back("- 标题样式：内置 Heading **" + std::to_string(st.heading_builtin) + "** 处 / 自定义样式 **" +
              std::to_string(st.heading_custom) + "** 处（影响一键出目录）");
  L.push_back("");
  L.push_back("## 三、结构页检查（只读诊断，不自动修改）");
  L.push_back("");
  for (const Issue& i : d.structural) L.push_back(issue_line(i));
  L.push_back("");
  L.push_back("> 📌 结构页（封面/摘要/声明/目录）各校差异大，建议对照学校模板手动确认，技能暂不自动修正。");
  L.push_back("");
  L.push_back("---");
  L.push_back("> 报告由 Dorvane · 格式校验脚本生成（仅诊断不修改文档）。");
  if (d.all.empty()) {
    L.push_back("> ✨ 格式已达标，无需修正。");
  } else {
    if (!split.manual.empty())
      L.push_back("> 💡 （二）\"需手动处理\"项为表格三线化、结构页（封面/声明/目录/附录）等本工具暂不自动修正的类别，可对照学校模板手动调整。");
    if (!split.auto_fixable.empty())
      L.push_back("> ℹ️ （一）\"可自动修正\"项（标题样式、正文格式、题注、半角标点、页边距、参考文献重排）已在一键修正中处理；若仍列出，说明本次未覆盖，可再次修正或反馈。");
  }
  return text::join(L, "\n");
}

Json render_json(const std::string& thesis, const Json& profile, const Diagnosis& d) {
  const Stats& st = d.stats;
  Json j = Json::object();
  j["file"] = files::shown(files::from_utf8(thesis));
  j["table_count"] = st.tables.size();
  j["image_count"] = st.media;
  j["para_count"] = st.para_count;
  j["margins"] = st.margins.to_json();
  j["heading_builtin"] = st.heading_builtin;
  j["heading_custom"] = st.heading_custom;
  j["font_count"] = st.font_c.to_json();
  j["sz_count"] = st.sz_c.to_json();
  j["template_driven"] = !profile.is_null();
  j["issues"] = issues_json(d.all);
  j["issue_count"] = d.all.size();
  Json sc = Json::object();
  for (const Issue& i : d.all) {
    if (!sc.contains(i.sev)) sc[i.sev] = 0;
    sc[i.sev] = sc[i.sev].get<long long>() + 1;
  }
  j["severity_counts"] = std::move(sc);
  j["structural_pages"] = issues_json(d.structural);
  if (has_profile(profile)) {
    j["spec_comment_count"] = profile.contains("comment_count") ? profile["comment_count"] : Json();
    Json sh = Json::object();
    for (int lvl = 1; lvl <= 3; ++lvl) {
      const Json& hs = format_profile::heading_style(profile, lvl);
      Json e = Json::object();
      auto field = [&](const char* key) { return hs.contains(key) ? hs[key] : Json(); };
      e["font"] = field("font");
      e["size"] = field("size");
      e["outline"] = field("outline_level");
      sh[std::to_string(lvl)] = std::move(e);
    }
    j["spec_headings"] = std::move(sh);
  }
  return j;
}

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  const cli::Args args = cli::parse(argv, {"format-checker", {"--json"}, {"--profile", "-o"}, 1});
  if (args.help) {
    out << USAGE << HELP_PROFILE_LINE << "\n";
    return 0;
  }
  if (args.operands.empty()) {
    out << USAGE << "\n";
    return 1;
  }
  const std::string& thesis = args.operands[0];
  const bool as_json = args.has("--json");
  if (!args.missing_value.empty()) throw Error("选项 " + args.missing_value + " 后缺少文件路径");
  const std::optional<std::string> profile_path = args.value("--profile");
  // The JSON is for a calling script, which reads it from standard output: --json takes precedence over -o.
  const std::optional<std::string> out_path = as_json ? std::nullopt : args.value("-o");
  if (as_json && args.value("-o"))
    err << "提示：--json 不与 -o 同用：JSON 打印到标准输出，不写入 " << *args.value("-o") << "\n";
  // Checked before anything is read: an input is never opened for writing.
  if (out_path) {
    std::vector<std::filesystem::path> inputs{files::from_utf8(thesis)};
    if (profile_path) inputs.push_back(files::from_utf8(*profile_path));
    files::check_output_paths(inputs, {files::from_utf8(*out_path)});
  }

  Json profile = profile_path ? format_profile::read_profile_file(files::from_utf8(*profile_path)) : Json();
  docxutils::normalize_heading_styles(profile);
  const Diagnosis d = _diagnose(docxutils::load_thesis(files::from_utf8(thesis)), profile);

  const std::string text =
      as_json ? json::dumps(render_json(thesis, profile, d), 2, false, false) : render_report(thesis, profile, d);
  if (out_path) {
    files::atomic_write(files::from_utf8(*out_path), text);
    out << "已写入 " << *out_path << "\n";
  } else {
    out << text << "\n";
  }
  return 0;
}

}  // namespace dorvane::format_checker
