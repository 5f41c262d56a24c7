#include "core/group_report/group_report.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "base/num.hpp"
#include "base/text.hpp"

namespace dorvane::group_report {

const std::vector<std::pair<std::string, std::string>> _CLASSIFY = {
    {"参考文献", "参考文献格式"}, {"三线表", "三线表规范"}, {"题注", "图表题注"},
    {"半角标点", "半角标点"},     {"首行缩进", "正文缩进"}, {"缩进", "正文缩进"},
    {"页边距", "页边距"},         {"编号跳号", "章节标题层级"}, {"缺少第", "章节标题层级"},
    {"章标题", "章节标题层级"},   {"章节", "章节标题层级"}, {"样式", "标题样式"},
    {"字体", "字体规范"},         {"字号", "字号分层"},     {"对齐", "对齐方式"},
    {"段前", "段间距"},           {"段后", "段间距"},       {"封面", "封面要素"},
    {"摘要", "摘要"},             {"声明", "声明页"},       {"致谢", "致谢"},
    {"附录", "附录"},
};

std::vector<std::string> extract_issues_from_markdown(std::string_view md) {
  std::vector<std::string> out;
  for (const std::string& line : text::splitlines(md)) {
    const std::string t = text::strip(line);
    // An info line notes what is there (「检测到「致谢」页」); only findings are problems.
    if (auto m = _ISSUE_RE.search(t); m && m->group(1) != "info") out.push_back(text::strip(m->group(2)));
  }
  return out;
}

std::string classify_issue(std::string_view msg) {
  for (const auto& [kw, cat] : _CLASSIFY) {
    if (text::contains(msg, kw)) return cat;
  }
  return "其他";
}

Aggregate aggregate(const std::vector<std::pair<std::string, std::vector<std::string>>>& paper_categories,
                    std::optional<long long> total_papers) {
  const long long total = total_papers ? *total_papers : static_cast<long long>(paper_categories.size());
  std::vector<std::string> order;
  std::map<std::string, std::set<std::string>> labels;
  for (const auto& [label, cats] : paper_categories) {
    for (const std::string& c : cats) {
      if (!labels.count(c)) order.push_back(c);
      labels[c].insert(label);
    }
  }
  struct Row {
    std::string cat;
    long long n;
    std::string share, names;
  };
  std::vector<Row> rows;
  for (const std::string& c : order) {
    const auto& set = labels[c];  // std::set<std::string> sorts by bytes, which is code-point order
    const long long n = static_cast<long long>(set.size());
    const long long pct =
        total == 0 ? 0 : static_cast<long long>(num::round_half_even(static_cast<double>(n) * 100 / total));
    rows.push_back({c, n, std::to_string(pct) + "%", text::join({set.begin(), set.end()}, "、")});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.n > b.n; });

  Aggregate a;
  a.columns = {{"问题类别", 2400}, {"出现篇数", 1000}, {"占比", 900}, {"涉及论文", 4200}};
  for (const Row& r : rows) a.rows.push_back({r.cat, std::to_string(r.n), r.share, r.names});
  if (rows.empty()) {
    a.summary.push_back("本组 " + std::to_string(total) + " 篇均未检出明显共性问题，可放心。");
  } else {
    std::vector<std::string> top;
    for (size_t i = 0; i < rows.size() && i < 3; ++i)
      top.push_back(rows[i].cat + " " + std::to_string(rows[i].n) + "篇(" + rows[i].share + ")");
    a.summary.push_back("本组共 " + std::to_string(total) + " 篇，最突出的共性问题（前 3）：" +
                        text::join(top, "；") + "。");
    a.summary.push_back("说明：类别按 checker 固定措辞自动归类，仅供导师把握全组共性、组会汇报参考。");
  }
  return a;
}

}  // namespace dorvane::group_report
