#include <algorithm>
#include <set>
#include <cmath>

#include "base/num.hpp"
#include "base/text.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/entry_labels.hpp"
#include "core/docxutils/ref_entry.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/punct.hpp"
#include "core/format_checker/checks.hpp"

namespace dorvane::format_checker {

namespace {

std::optional<double> cm(const std::optional<std::string>& side) {
  if (!side) return std::nullopt;
  auto twips = text::to_int(*side);
  if (!twips) return std::nullopt;
  return num::round_half_even(static_cast<double>(*twips) / 1440.0 * 2.54, 2);
}

std::string bracket_list(const std::vector<long long>& nums) {
  std::vector<std::string> parts;
  for (long long n : nums) parts.push_back(std::to_string(n));
  return "[" + text::join(parts, ", ") + "]";
}

}  // namespace

std::vector<Issue> check_margins(const docxutils::PageMargins& margins) {
  const auto top = cm(margins.top), bottom = cm(margins.bottom), left = cm(margins.left), right = cm(margins.right);
  std::vector<Issue> issues;
  if (top && bottom && std::fabs(*top - *bottom) >= 0.5) {
    issues.push_back({"中", "页边距上下不对称（上 " + num::py_float_repr(*top) + "cm / 下 " +
                                num::py_float_repr(*bottom) +
                                "cm），多数学校要求上下一致（常见 2.5–3cm）。"});
  }
  if (left && right && std::fabs(*left - *right) >= 0.5) {
    issues.push_back({"中", "页边距左右不对称（左 " + num::py_float_repr(*left) + "cm / 右 " +
                                num::py_float_repr(*right) + "cm），通常要求左右一致。"});
  }
  return issues;
}

std::vector<Issue> check_margins(std::span<const docxutils::BodySection> sections) {
  std::vector<Issue> issues;
  for (const docxutils::BodySection& s : sections)
    for (Issue& i : check_margins(docxutils::section_margins(s.sect_pr))) {
      if (sections.size() > 1) i.msg = docxutils::section_words(s) + i.msg;
      issues.push_back(std::move(i));
    }
  return issues;
}

std::vector<Issue> check_punct(const docxutils::Reading& rd, const docxutils::NodeSet* fixable) {
  static const re::Regex list_label(R"(^\s*\(?[0-9A-Za-z一二三四五六七八九十]{1,3}[.)])");
  const std::vector<docxutils::Paragraph>& paras = rd.records();
  long long fix_count = 0, manual_count = 0;
  std::vector<std::string> fix_examples, manual_examples;
  std::vector<pugi::xml_node> fix_paras, manual_paras;
  auto example = [](const std::u32string& cps, size_t k) {
    const size_t from = k >= 8 ? k - 8 : 0, to = std::min(cps.size(), k + 8);
    std::u32string ex = cps.substr(from, to - from);
    std::replace(ex.begin(), ex.end(), U'\n', U' ');
    return text::from_u32(ex);
  };
  for (size_t i = 0; i < paras.size(); ++i) {
    const auto& p = paras[i];
    // The reference lists' lines are no prose, wherever a list stands.
    if (p.in_toc || rd.past_body_or_in_list(i)) continue;
    // Without a half-width mark there is nothing to count (the fix changes only these), and the
    // line tests below are the costly part.
    if (p.text.find_first_of(",.;:!?()") == std::string::npos) continue;
    const std::string line = text::strip(p.text);
    // Code and reference entries keep their marks wherever a reading has put them.
    if (docxutils::keeps_entry_punctuation(line) || (p.elem && rd.non_prose(i)))
      continue;
    // A paragraph the fix normalises is judged as the fix leaves it: what the normaliser changes
    // is auto-fixable, what stays is the student's to change.
    std::string rest = p.text;
    if (fixable && p.elem && fixable->count(p.elem)) {
      const docxutils::PunctPreview pv = docxutils::preview_punct_in_paragraph(p.elem);
      if (const long long n = docxutils::punct_total(pv.counts)) {
        fix_count += n;
        fix_paras.push_back(p.elem);
        const std::u32string before = text::to_u32(pv.before), after = text::to_u32(pv.after);
        size_t k = 0;
        while (k < before.size() && k < after.size() && before[k] == after[k]) ++k;
        if (fix_examples.size() < 5) fix_examples.push_back(example(before, k));
        rest = pv.after;
      }
    }
    const std::u32string cps = text::to_u32(rest);
    if (std::none_of(cps.begin(), cps.end(), is_cjk_char)) continue;
    // Marks that belong to Latin text or numbers are no fault: a list label (「1.」「(2)」「a)」),
    // brackets around Latin text or a number, a point that no Chinese character precedes.
    size_t label_end = 0;
    if (auto m = list_label.match(rest)) label_end = text::length(m->group(0));
    std::vector<bool> latin_pair(cps.size(), false);
    std::vector<size_t> open;
    for (size_t k = 0; k < cps.size(); ++k) {
      if (cps[k] == U'(') {
        open.push_back(k);
      } else if (cps[k] == U')' && !open.empty()) {
        const size_t o = open.back();
        open.pop_back();
        if (std::none_of(cps.begin() + o + 1, cps.begin() + k, is_cjk_char)) latin_pair[o] = latin_pair[k] = true;
      }
    }
    bool first = true;
    for (size_t k = label_end; k < cps.size(); ++k) {
      if (HALF_PUNCT.find(cps[k]) == std::u32string_view::npos || latin_pair[k]) continue;
      const bool before = k > 0 && is_cjk_char(cps[k - 1]);
      const bool after = k + 1 < cps.size() && is_cjk_char(cps[k + 1]);
      if (!before && (!after || cps[k] == U'.')) continue;
      ++manual_count;
      if (first) manual_paras.push_back(p.elem);
      if (first && manual_examples.size() < 5) manual_examples.push_back(example(cps, k));
      first = false;
    }
  }
  std::vector<Issue> out;
  if (fix_count > 0)
    out.push_back({"中", "中文正文检测到 " + std::to_string(fix_count) +
                             " 处半角标点（一键修正将改为全角 ，；：？！（））。示例：" + text::join(fix_examples, " │ "),
                    false, std::move(fix_paras)});
  if (manual_count > 0)
    out.push_back({"中",
                   "中文文字旁另有 " + std::to_string(manual_count) +
                       " 处半角标点，一键修正不会改动（不在正文段落中，或不紧跟汉字，或为句点），需手动改为全角 ，。；：！？（）。示例：" +
                       text::join(manual_examples, " │ "),
                   true, std::move(manual_paras)});
  return out;
}

std::vector<Issue> check_references(const docxutils::Reading& rd) {
  long long total = 0, no_year = 0;
  std::set<long long> gaps;
  // The entries of each list as the template check, the fix and the rewrite take them, within
  // 199 paragraphs of its heading, by the label the reader sees: typed or shown by Word's
  // numbering alike. Each list numbers its own.
  const std::vector<std::vector<docxutils::EntryLabel>> labels = docxutils::entry_labels(rd);
  for (size_t l = 0; l < labels.size(); ++l) {
    const size_t heading = rd.regions().ref_lists[l].heading;
    std::vector<long long> nums;
    for (const docxutils::EntryLabel& e : labels[l]) {
      if (e.para >= heading + 200) break;
      // A typed number too long for any list is none.
      if (!e.word_numbered && !e.number) continue;
      if (e.number) nums.push_back(*e.number);
      ++total;
      // The year as the rewrite reads it: after the type mark, never a title's.
      if (!docxutils::publication_year(e.text)) ++no_year;
    }
    if (nums.empty()) continue;
    for (long long n : missing_between(nums, 10)) gaps.insert(n);
  }
  if (total == 0) return {};
  const std::vector<long long> missing(gaps.begin(), std::next(gaps.begin(), std::min<size_t>(gaps.size(), 10)));
  std::vector<Issue> issues;
  if (!missing.empty()) {
    issues.push_back({"中", "参考文献编号不连续，缺 [n]：" + bracket_list(missing)});
  }
  if (no_year > 0) {
    issues.push_back({"低", "有 " + std::to_string(no_year) + "/" + std::to_string(total) +
                                " 条参考文献未检测到出版年（GB/T 7714 通常需含年份）"});
  }
  return issues;
}

std::vector<Issue> check_captions(const docxutils::Reading& rd) {
  const std::vector<docxutils::Paragraph>& paras = rd.records();
  const docxutils::Regions& regions = rd.regions();
  static const re::Regex caption(
      R"(表\s*[0-9一二三四五六七八九十]+\s*[-\.]\s*[0-9一二三四五六七八九十]+)");
  const long long n_tables = static_cast<long long>(docxutils::tables_wanting_caption(paras, regions).size());
  if (n_tables == 0) return {};
  // The captions of the region those tables stand in: a hand-typed list of tables in the front
  // matter or an appendix's captions would stand in for a missing one.
  long long count = 0;
  for (size_t i = 0; i < paras.size(); ++i) {
    if (rd.in_body(i) && !paras[i].in_toc && caption.search(paras[i].text)) ++count;
  }
  // Short of one per table: count as the caption findings find table captions (by their place
  // at the table, a caption field or their label), so that a caption 「数据表 4‑1」 the findings
  // judge is no missing one.
  if (count < n_tables && paras.front().elem) {
    const docxutils::CaptionTargets& targets = rd.cap_targets();
    count = 0;
    for (size_t i = 0; i < paras.size(); ++i) {
      const auto& p = paras[i];
      if (!rd.in_body(i) || p.in_toc) continue;
      const auto k = docxutils::caption_kind(p.elem, text::strip(p.text), targets, p.has_field);
      if ((k && k->key == "table") || caption.search(p.text)) ++count;
    }
  }
  if (count < n_tables) {
    return {{"低", "检测到 " + std::to_string(n_tables) + " 个表格，但仅 " + std::to_string(count) +
                       " 处\"表X-X\"题注，部分表可能缺题注或未按章编号。"}};
  }
  return {};
}

}  // namespace dorvane::format_checker
