/*
 * Collects findings under a message key and turns them into report lines, and shortens text for
 * use as an excerpt. Repeated add calls fill a map of entries, while a separate key list remembers
 * first-seen order because the map has none. issues reads both without changing them, so it can be
 * called midway and again later.
 */
#include "core/format_checker/grouping.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "core/format_checker/issues.hpp"

namespace dorvane::format_checker {

void _IssueGroup::add(const std::string& sev, const std::string& key, const std::string& sample, pugi::xml_node para) {
  auto it = groups.find(key);
  if (it == groups.end()) {
    // The map and order must grow together, since issues looks up each listed key with at, which
    // throws if it is absent.
    it = groups.emplace(key, Entry{sev, 0, {}, {}}).first;
    order.push_back(key);
  }
  Entry& e = it->second;
  // A lower sev_order value means more severe, so the entry's severity can only rise.
  if (sev_order(sev) < sev_order(e.sev)) e.sev = sev;
  ++e.count;
  if (para) e.paras.push_back(para);
  if (!sample.empty() && e.samples.size() < max_examples &&
      std::find(e.samples.begin(), e.samples.end(), sample) == e.samples.end()) {
    e.samples.push_back(sample);
  }
}

std::vector<Issue> _IssueGroup::issues() const {
  std::vector<Issue> out;
  const size_t shown = std::min(order.size(), group_limit);
  for (size_t i = 0; i < shown; ++i) {
    const std::string& key = order[i];
    const Entry& e = groups.at(key);
    std::string msg = key;
    if (e.count == 1) {
      if (!e.samples.empty()) msg += "（" + e.samples.front() + "）";
    } else {
      msg += "：共 " + std::to_string(e.count) + " 处";
      if (!e.samples.empty()) {
        std::vector<std::string> quoted;
        for (const auto& s : e.samples) quoted.push_back("「" + s + "」");
        // Repeated, empty or surplus samples raise the count without adding an excerpt: a, a, b,
        // "", c gives 5 against 3, hence "等".
        msg += static_cast<size_t>(e.count) > e.samples.size() ? "等 " : " ";
        msg += "（例如 " + text::join(quoted, "、") + "）";
      }
    }
    out.push_back({e.sev, std::move(msg), false, e.paras});
  }
  if (order.size() > group_limit) {
    std::vector<pugi::xml_node> rest;
    // Keys past the limit get no line of their own, but their paragraphs stay attached to the
    // closing one.
    for (size_t i = shown; i < order.size(); ++i) {
      const auto& ps = groups.at(order[i]).paras;
      rest.insert(rest.end(), ps.begin(), ps.end());
    }
    out.push_back({"低",
                   "另有 " + std::to_string(order.size() - group_limit) + " 类未逐条列出（多为同类重复），修正后复检即可确认是否清零。",
                   false, std::move(rest)});
  }
  return out;
}

std::string _abbrev(std::string_view t, size_t n) {
  // The words joined by single spaces, built only as far as the answer needs: one more character
  // than n decides, however long the paragraph.
  std::string folded;
  size_t count = 0;
  bool gap = false;
  for (size_t pos = 0; pos < t.size() && count <= n;) {
    const size_t begin = pos;
    if (text::is_space(text::next_cp(t, pos))) {
      // A space is only noted here and written when another word follows, which drops leading and
      // trailing space.
      gap = !folded.empty();
      continue;
    }
    if (gap) {
      folded += ' ';
      gap = false;
      if (++count > n) break;
    }
    folded.append(t.substr(begin, pos - begin));
    ++count;
  }
  if (text::length(folded) <= n) return folded;
  // Without this exit, n - 1 would wrap around for n = 0.
  if (n == 0) return {};
  return text::slice(folded, 0, static_cast<long>(n - 1)) + "…";
}

}  // namespace dorvane::format_checker
