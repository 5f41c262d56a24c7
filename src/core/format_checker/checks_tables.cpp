/*
 * Four independent checks judge a document's tables, fonts, font sizes and first-line indents from
 * data gathered beforehand. They share no state, so they can run in any order. Each returns at
 * most one Issue, and an empty vector means there is nothing to report.
 */
#include "base/text.hpp"
#include "core/format_checker/checks.hpp"

namespace dorvane::format_checker {

namespace {

std::string floor_half(long long v) {
  long long q = v / 2;
  // Integer division truncates toward zero: -3 / 2 gives -1, and the decrement makes it -2.
  if (v % 2 != 0 && v < 0) --q;  // floor, as half-points to points is for any sign
  return std::to_string(q);
}

}  // namespace

std::vector<Issue> check_three_line(const std::vector<docxutils::TableBorders>& tables) {
  std::vector<long long> bad;
  for (size_t i = 0; i < tables.size(); ++i) {
    const docxutils::TableBorders& t = tables[i];
    if (t.empty()) continue;  // borders come from a style: cannot judge
    if (t.has_vertical_lines()) {
      // Numbers start at 1 and count skipped tables too, so they match positions in the input.
      bad.push_back(static_cast<long long>(i) + 1);
    }
  }
  if (bad.empty()) return {};
  const size_t n = bad.size();
  // Lists at most eight numbers, while n keeps the full total for the message.
  std::vector<long long> listed(bad.begin(), bad.begin() + static_cast<long>(std::min<size_t>(n, 8)));
  std::vector<std::string> parts;
  for (long long k : listed) parts.push_back(std::to_string(k));
  std::string more = n > 8 ? " 等 " + std::to_string(n) + " 个" : "";
  return {{"中", "共 " + std::to_string(n) + " 个表格含左右边线或竖线（非标准三线表特征，表 " +
                     text::join(parts, "、") + more +
                     "）；三线表应仅含顶线/底线/栏目线三条横线，无左右边线、无竖线。"}};
}

std::vector<Issue> check_fonts(const Counter& font_c) {
  const size_t n = font_c.size();
  if (n < 3) return {};
  std::vector<std::string> top;
  for (const auto& [name, count] : font_c.most_common(6)) {
    top.push_back(name + "(" + std::to_string(count) + ")");
  }
  return {{"中", "中文字体疑似随意混用：检测到 " + std::to_string(n) + " 种（" +
                     text::join(top, "、") +
                     "）。中文正文通常应统一（如正文宋体、英文 Times New Roman），标题可用黑体。"}};
}

std::vector<Issue> check_sizes(const Counter& sz_c) {
  const size_t n = sz_c.size();
  if (n <= 3) return {};
  std::vector<std::string> top;
  for (const auto& [size, count] : sz_c.most_common(6)) {
    (void)count;
    // One odd run must not cost the whole report: an unreadable size is shown as written.
    if (auto v = text::to_int(size)) {
      // Flooring can give two sizes one label: 21 and 20 both read 10pt but still count separately
      // in n.
      top.push_back(floor_half(*v) + "pt");
    } else {
      top.push_back(size);
    }
  }
  return {{"低", "字号种类较多（" + std::to_string(n) + " 种：" + text::join(top, "、") +
                     "），正文与标题应明显分层（如正文小四/12pt、一级标题小二/18pt）。"}};
}

std::vector<Issue> check_indent(long long body_total, long long body_no_indent) {
  const long long t = body_total, u = body_no_indent;
  // Comes before the ratio test, which 20 of 20 would also pass. The minimum of five keeps out 0
  // of 0.
  if (t >= 5 && u == t) {
    return {{"中", "正文段落（共 " + std::to_string(t) +
                       " 段）均未设置首行缩进，中文正文通常需首行缩进 2 字符。"}};
  }
  // Strictly above 90 percent: 19 of 20 is reported, 9 of 10 is not.
  if (t >= 10 && static_cast<double>(u) > static_cast<double>(t) * 0.9) {
    return {{"中", "绝大多数正文段落（" + std::to_string(u) + "/" + std::to_string(t) +
                       "）未设置首行缩进，中文正文通常需首行缩进 2 字符。"}};
  }
  return {};
}

}  // namespace dorvane::format_checker
