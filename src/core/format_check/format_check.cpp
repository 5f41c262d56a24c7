#include "core/format_check/format_check.hpp"

#include <algorithm>

#include "base/cli.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/num.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/reading.hpp"
#include "core/format_checker/checks.hpp"
#include "core/format_profile/profile_view.hpp"

namespace dorvane::format_check {

namespace {

// The tools that the remedy hints name.
constexpr std::string_view HEADINGS_FIX = "headings-fix";
constexpr std::string_view REF_REFORMAT = "ref-reformat";

// A profile value as it would print; profiles from format-profile hold texts.
std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_float()) return num::py_float_repr(v.get<double>());
  return json::dumps(v, std::nullopt, false, false);
}

// Values match only as the same text: no unit is converted, no number parsed.
bool same_text(const Json& v, const std::string& s) { return v.is_string() && v.get_ref<const std::string&>() == s; }

const Json* nonempty_value(const Json& rec, std::string_view key) {
  auto it = rec.find(key);
  if (it == rec.end() || !json::truthy(*it)) return nullptr;
  return &*it;
}

std::optional<std::string> nonempty(const std::optional<std::string>& v) {
  if (v && !v->empty()) return v;
  return std::nullopt;
}

std::optional<std::string> nonempty(const Field<std::string>& v) {
  if (v.has_value() && !v->empty()) return *v;
  return std::nullopt;
}

int sev_rank(const std::string& sev) {
  if (sev == "高") return 0;
  if (sev == "中") return 1;
  if (sev == "低") return 2;
  return 3;
}

}  // namespace

std::string _lvl_name(int lvl) {
  switch (lvl) {
    case 1: return "一级标题";
    case 2: return "二级标题";
    case 3: return "三级标题";
    default: return "标题";
  }
}

std::vector<Finding> _check_refs(const std::vector<docxutils::Paragraph>& paras) {
  static const re::Regex entry_re(R"(\[\d+\][^\n]*)");
  static const re::Regex number_re(R"(\[(\d+)\])");
  static const re::Regex year_re(R"((19|20)\d{2})");
  static const re::Regex type_re(R"(\[[JMDCN]\])");

  std::string all;
  for (size_t i = 0; i < paras.size(); ++i) {
    if (i) all += "\n";
    all += paras[i].text;
  }
  const size_t at = all.find("参考文献");
  if (at == std::string::npos) return {};
  const std::string_view rest = std::string_view(all).substr(at);
  const std::string_view seg = rest.substr(0, text::byte_offset(rest, 4000));

  std::vector<Finding> out;
  std::vector<long long> nums;
  for (const auto& m : number_re.finditer(seg)) {
    if (auto n = text::to_int(m.group(1))) nums.push_back(*n);
  }
  unsigned long long total = 0;
  const std::vector<long long> missing =
      format_checker::missing_between(nums, MAX_LISTED_MISSING, &total);
  if (total > 0) {
    std::vector<std::string> parts;
    for (long long n : missing) parts.push_back(std::to_string(n));
    std::string list = "[" + text::join(parts, ", ") + "]";
    if (total > missing.size()) list += "…（共 " + std::to_string(total) + " 个）";
    out.push_back({"中", "参考文献", "参考文献编号不连续，缺 " + list,
                   std::string(REF_REFORMAT) + " 重排并补连续编号"});
  }
  for (const auto& m : entry_re.finditer(seg)) {
    const std::string entry = m.group(0);
    const std::string head = text::slice(text::strip(entry), 0, 30);
    if (!year_re.search(entry)) {
      out.push_back({"低", "参考文献", "条目缺出版年：「" + head + "」",
                     std::string(REF_REFORMAT) + " 补全并规范"});
    }
    if (!type_re.search(entry)) {
      out.push_back({"低", "参考文献", "条目缺文献类型标记 [J]/[M] 等：「" + head + "」",
                     std::string(REF_REFORMAT) + " 按 GB/T 7714 标注类型"});
    }
  }
  return out;
}

std::vector<Finding> check(const std::filesystem::path& client_path, const Json& profile) {
  docxutils::Package pkg = docxutils::load(client_path);
  const std::vector<docxutils::Paragraph> paras = docxutils::paragraphs(pkg.root());
  // The margins of the body's section, as the reading under the profile's heading map finds it.
  const docxutils::DocFormat fmt = docxutils::load_doc_format(pkg.z, &pkg.doc.counts());
  const docxutils::StylesMap styles = fmt.styles_doc ? docxutils::styles_from_xml(fmt.styles_doc->root()) : docxutils::StylesMap();
  Json view_profile = profile;
  docxutils::normalize_heading_styles(view_profile);
  const std::vector<docxutils::Paragraph> records = docxutils::paragraphs(pkg.root(), &styles);
  const docxutils::Reading rd = docxutils::read_records(records, fmt, styles, format_profile::reading_view(view_profile, styles));
  const Json margins = docxutils::body_margins(rd).to_json();
  const std::vector<docxutils::TableBorders> tables = docxutils::tables(pkg.root());
  pkg.close();

  std::vector<Finding> out;
  const Json& headings = format_profile::map_at(profile, "headings");

  for (size_t i = 0; i < records.size(); ++i) {
    const docxutils::Paragraph& p = records[i];
    // The titles are the reading's: declared by the document, or typed in its own scheme.
    const std::optional<int> level = rd.heading(i);
    if (!level || p.in_toc) continue;
    const int lvl = *level;
    const std::string txt = text::strip(p.text);
    if (!rd.headings().styled(i)) {
      std::string msg = "疑似" + _lvl_name(lvl) + "未套标题样式：「" + text::slice(txt, 0, 24) + "」";
      out.push_back({"高", "标题层级", std::move(msg),
                     std::string(HEADINGS_FIX) + " 自动套 Heading" +
                         std::to_string(lvl) + " 样式，使 Word 可一键生成目录"});
      continue;
    }
    const Json& rec = format_profile::map_at(headings, std::to_string(lvl));
    if (rec.empty()) continue;
    std::vector<std::string> parts;
    const auto sz = nonempty(p.rpr.sz);
    if (const Json* size = nonempty_value(rec, "size"); size && sz && !same_text(*size, *sz)) {
      parts.push_back("字号 " + *sz + "≠模板 " + text_of(*size));
    }
    const auto ea = nonempty(p.rpr.eastAsia);
    if (const Json* font = nonempty_value(rec, "font"); font && ea && !same_text(*font, *ea)) {
      parts.push_back("中文字体 " + *ea + "≠模板 " + text_of(*font));
    }
    if (!parts.empty()) {
      out.push_back({"中", "标题样式",
                     _lvl_name(lvl) + "「" + text::slice(txt, 0, 20) + "」与模板不符：" +
                         text::join(parts, "；"),
                     "按模板标题样式修正字体/字号"});
    }
  }

  const Json& body = format_profile::map_at(profile, "body");
  if (const Json* body_size = nonempty_value(body, "size")) {
    int found = 0;
    for (const auto& p : paras) {
      const std::string sid = p.style.value_or("");
      if (!(sid.empty() || sid == "Normal") || text::strip(p.text).empty()) continue;
      const auto sz = nonempty(p.rpr.sz);
      if (!sz || same_text(*body_size, *sz)) continue;
      out.push_back({"中", "正文", "正文段落字号 " + *sz + "≠模板 " + text_of(*body_size),
                     "按模板正文样式批量修正"});
      if (++found == 3) break;
    }
  }

  const Json& page = format_profile::map_at(profile, "page");
  for (const char* edge : {"top", "bottom", "left", "right"}) {
    const Json* want = nonempty_value(page, edge);
    const Json* have = margins.is_object() ? nonempty_value(margins, edge) : nullptr;
    if (!want || !have) continue;
    const std::string actual = text_of(*have);
    if (same_text(*want, actual)) continue;
    out.push_back({"中", "页边距",
                   std::string("页边距 ") + edge + ": 实际 " + actual + " ≠ 模板 " + text_of(*want),
                   "按模板页边距调整"});
  }

  const Json& tbl = format_profile::map_at(profile, "tables");
  if (auto it = tbl.find("threeLine"); it != tbl.end() && it->is_boolean() && it->get<bool>()) {
    for (size_t i = 0; i < tables.size(); ++i) {
      if (tables[i].has_vertical_lines()) {
        out.push_back({"中", "表格", "表 " + std::to_string(i + 1) + " 含竖线/左右边线，非标准三线表",
                       "按三线表规范（仅顶/底/栏目线，无竖线）重设边框"});
      }
    }
  }

  for (auto& f : _check_refs(paras)) out.push_back(std::move(f));
  return out;
}

std::string _render(std::vector<Finding>& issues, std::string_view client_path) {
  std::vector<std::string> lines = {"# 格式诊断报告（对照学校模板）", "",
                                    "论文：" + files::shown_name(client_path), ""};
  if (issues.empty()) {
    lines.push_back("✅ 未发现明显格式规范问题。");
    return text::join(lines, "\n");
  }
  std::stable_sort(issues.begin(), issues.end(), [](const Finding& a, const Finding& b) {
    return sev_rank(a.sev) < sev_rank(b.sev);
  });
  lines.push_back("共 " + std::to_string(issues.size()) + " 项问题：");
  lines.push_back("");
  for (size_t i = 0; i < issues.size(); ++i) {
    const Finding& f = issues[i];
    lines.push_back("**" + std::to_string(i + 1) + ". [" + f.sev + "] " + f.cat + "** — " + f.msg);
    lines.push_back("   → 修正：" + f.fix);
    lines.push_back("");
  }
  return text::join(lines, "\n");
}

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  (void)err;
  const cli::Args args = cli::parse(argv, {std::string(TOOL_NAME), {}, {"-o"}, 2});
  if (args.help || args.operands.size() < 2) {
    out << "用法: " << TOOL_NAME << " 客户论文.docx profile.json [-o 报告.md]\n";
    return args.help ? 0 : 1;
  }
  if (!args.missing_value.empty()) throw Error("选项 -o 后缺少报告文件路径");
  const std::string& thesis = args.operands[0];
  const std::string& profile_path = args.operands[1];
  const std::string out_path = args.value("-o").value_or("");
  const auto thesis_p = files::from_utf8(thesis), profile_p = files::from_utf8(profile_path);
  const auto out_p = files::from_utf8(out_path);
  if (!out_path.empty()) files::check_output_paths({thesis_p, profile_p}, {out_p});

  const Json profile = format_profile::read_profile_file(profile_p);
  std::vector<Finding> issues = check(thesis_p, profile);
  const std::string report = _render(issues, thesis);
  out << report << "\n";
  if (!out_path.empty()) {
    out.flush();
#ifdef _WIN32
    files::atomic_write(out_p, text::replace_all(report, "\n", "\r\n"));
#else
    files::atomic_write(out_p, report);
#endif
    out << "\n已写出报告 -> " << out_path << "\n";
  }
  return 0;
}

}  // namespace dorvane::format_check
