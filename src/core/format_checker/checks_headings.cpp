/*
 * Finds missing chapters and skipped section numbers among the headings a Reading recognises, and
 * reports titles that carry no outline level. check_headings walks the records once and fills two
 * lists, chapter numbers from level 1 headings and dotted numbers as deep as their heading's
 * level. It then judges chapters from 1 to the largest seen, and sections only between the
 * smallest and largest sibling under one parent. Chapter issues therefore precede section issues.
 * check_heading_styles reads no paragraphs, only counts already gathered in Stats.
 */
#include <algorithm>
#include <map>
#include <set>

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/outline.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/format_checker/checks.hpp"

namespace dorvane::format_checker {

std::string _fmt_nums(const std::vector<long long>& nums) {
  std::vector<std::string> parts;
  parts.reserve(nums.size());
  for (long long n : nums) parts.push_back(std::to_string(n));
  return text::join(parts, "、");
}

// Takes its own copy because it sorts and removes duplicates. For 1, 2, 5 with limit 1 it returns
// 2 and sets the total to 2.
std::vector<long long> missing_between(std::vector<long long> nums, size_t limit,
                                       unsigned long long* total) {
  std::vector<long long> out;
  // Set before the early return, so a caller also gets a defined total for an empty list.
  if (total) *total = 0;
  if (nums.empty()) return out;
  std::sort(nums.begin(), nums.end());
  nums.erase(std::unique(nums.begin(), nums.end()), nums.end());
  unsigned long long count = 0;
  for (size_t i = 1; i < nums.size(); ++i) {
    const long long lo = nums[i - 1], hi = nums[i];
    // The total comes from the difference, whatever the limit. Duplicates are gone, so neighbours
    // differ by at least 1 and the subtraction cannot go below zero.
    count += static_cast<unsigned long long>(hi - lo) - 1;
    for (long long n = lo + 1; n < hi && out.size() < limit; ++n) out.push_back(n);
  }
  if (total) *total = count;
  return out;
}

namespace {

std::string join_dotted(const std::vector<long long>& nums) {
  return text::join([&] {
    std::vector<std::string> s;
    for (long long n : nums) s.push_back(std::to_string(n));
    return s;
  }(), ".");
}

}  // namespace

namespace {

// The title forms accepted as a chapter number when chapter_numeral finds none; a level 1 heading
// numbered in another form names no chapter through this branch.
bool chapter_form(docxutils::TitleForm f) {
  using F = docxutils::TitleForm;
  return f == F::chapter || f == F::number || f == F::number_dot || f == F::number_comma || f == F::cn_comma;
}

}  // namespace

std::vector<Issue> check_headings(const docxutils::Reading& rd) {
  // One to four groups of up to three digits, then a required blank or mark. A year such as 2019
  // is too long to match. In 1.1引言 no separator follows the second number, so the match falls back
  // to 1 with the point as separator.
  static const re::Regex numbered(
      R"(^(\d{1,3})(?:\.(\d{1,3}))?(?:\.(\d{1,3}))?(?:\.(\d{1,3}))?[\s、.．])");

  std::vector<long long> seen_chapters;
  struct Numbered {
    std::vector<long long> nums;
  };
  std::vector<Numbered> numeric;

  const std::vector<docxutils::Paragraph>& paras = rd.records();
  for (size_t i = 0; i < paras.size(); ++i) {
    // A contents entry would otherwise supply a chapter that the body lacks.
    if (paras[i].in_toc) continue;
    // The headings and their levels are the reading's, declared or guessed: a sentence that names
    // a chapter (「第五章给出实验的结果。」) or a line of a typed contents list is none.
    const std::optional<int> level = rd.heading(i);
    if (!level) continue;
    // The label Word draws is the number the reader sees (「第1章」 before 「绪论」).
    const std::string_view t = rd.words(i);
    // A chapter's number in whatever form this document numbers its chapters (「第6章」, 「6 」, 「6.」).
    if (*level == 1) {
      // Tried from the most explicit form to the barest, and the first that fits wins, so one
      // heading adds at most one chapter number.
      if (const auto n = docxutils::chapter_numeral(t)) {
        seen_chapters.push_back(cn2int(*n));
      } else if (const docxutils::TitleNumber tn = docxutils::title_number(t);
                 tn.depth == 1 && tn.last() > 0 && chapter_form(tn.form)) {
        seen_chapters.push_back(tn.last());
      } else if (text::is_decimal(t)) {  // a chapter whose title is the number Word draws alone
        seen_chapters.push_back(cn2int(t));
      }
    }
    if (auto m = numbered.match(t)) {
      Numbered e;
      for (int g = 1; g <= 4 && m->matched(g); ++g) e.nums.push_back(text::to_int(m->group(g)).value_or(0));
      // A number written deeper or shallower than the heading's level is no sibling of its level.
      if (e.nums.size() == static_cast<size_t>(*level)) numeric.push_back(std::move(e));
    }
  }

  std::vector<Issue> issues;
  if (!seen_chapters.empty()) {
    const long long maxc = *std::max_element(seen_chapters.begin(), seen_chapters.end());
    std::set<long long> present(seen_chapters.begin(), seen_chapters.end());
    // Counted, not enumerated: a chapter number can be as large as the conversion allows.
    long long present_in_range = 0;
    // Numbers below 1 are left out, so a chapter 0 cannot hide a hole. For chapters 1 and 5 the
    // count is 5 - 2 = 3 missing.
    for (long long n : present) present_in_range += (n >= 1 && n <= maxc);
    const long long missing_count = std::max(0LL, maxc) - present_in_range;
    std::vector<long long> first_missing;
    // Stops at five holes, so the walk stays short even when the largest number is 2000000000.
    for (long long n = 1; n <= maxc && first_missing.size() < 5; ++n) {
      if (!present.count(n)) first_missing.push_back(n);
    }
    const std::string span = std::to_string(maxc);
    // One or two holes get a 高 issue each, and first_missing holds them all because its limit is
    // five. From three on, a single 中 issue gives the count and the first few: chapters 1 and 10
    // give 8 missing and list 2 to 6.
    if (missing_count >= 1 && missing_count <= 2) {
      for (long long n : first_missing) {
        issues.push_back({"高", "缺少第" + std::to_string(n) + "章标题（检测到章节跨度 1–" + span +
                                    " 但有缺）"});
      }
    } else if (missing_count >= 3) {
      issues.push_back({"中", "章节编号疑似不连续：1–" + span + " 中缺 " +
                                  std::to_string(missing_count) + " 章（" +
                                  _fmt_nums(first_missing) + "等），请人工核对目录。"});
    }
  }

  // The vector keeps parents in order of first appearance, which fixes the order of issues; the
  // map only finds a parent's place in it.
  std::vector<std::pair<std::vector<long long>, std::vector<long long>>> by_parent;
  std::map<std::vector<long long>, size_t> parent_index;
  for (const auto& e : numeric) {
    // A single number has no parent; chapters were judged above.
    if (e.nums.size() < 2) continue;
    std::vector<long long> parent(e.nums.begin(), e.nums.end() - 1);
    auto [it, fresh] = parent_index.emplace(parent, by_parent.size());
    if (fresh) by_parent.emplace_back(std::move(parent), std::vector<long long>{});
    by_parent[it->second].second.push_back(e.nums.back());
  }
  for (const auto& [parent, lasts] : by_parent) {
    std::vector<long long> ks(lasts);
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    // Two siblings such as 2.1 and 2.3 are too few to judge, and 1.1, 1.2, 1.40 span 40 numbers,
    // more than the 30 allowed.
    if (ks.size() < static_cast<size_t>(GAP_MIN_SIBLINGS)) continue;
    if (ks.back() - ks.front() + 1 > GAP_MAX_SPAN) continue;
    // Asks for one more than may be reported, which is enough to tell too many: 2.1, 2.2, 2.6
    // returns three holes and is dropped. Nothing before the smallest sibling counts, so a list
    // starting at 3.2 does not miss 3.1.
    std::vector<long long> gaps = missing_between(ks, static_cast<size_t>(GAP_MAX_MISSING) + 1);
    if (gaps.empty() || gaps.size() > static_cast<size_t>(GAP_MAX_MISSING)) continue;
    const std::string pt = join_dotted(parent);
    std::vector<std::string> holes;
    for (long long g : gaps) holes.push_back(pt + "." + std::to_string(g));
    issues.push_back({"低", "编号疑似跳号：" + pt + " 下从 " + pt + "." + std::to_string(ks.front()) +
                                " 到 " + pt + "." + std::to_string(ks.back()) + "，未见 " +
                                text::join(holes, "、") + "（若该层本就如此请忽略）。"});
  }
  return issues;
}

std::vector<Issue> check_heading_styles(const Stats& stats) {
  const long long tot = stats.heading_builtin + stats.heading_custom;
  // Titles in custom styles that have an outline level do not trigger the issue: 12 custom and
  // none without a level returns nothing.
  if (tot > 0 && stats.heading_text_only > 0) {
    return {{"中", "检测到 " + std::to_string(tot) + " 处文本层级标题，其中 " +
                       std::to_string(stats.heading_text_only) + " 处未带大纲级别（自定义样式或正文样式）、" +
                       std::to_string(stats.heading_builtin) +
                       " 处使用 Word 内置 Heading 样式 → 未带大纲级别的标题无法进入自动生成的目录，建议用 "
                       "headings-fix 套标题样式。"}};
  }
  return {};
}

}  // namespace dorvane::format_checker
