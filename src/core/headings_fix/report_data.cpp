/*
 * Turns the change records of a fix run into the text of the change report: summary lines, column
 * heads and table rows. Records are first filtered and gathered as pointers, then count_changes
 * separates real changes from notes, and count_parts sorts the changes into labelled totals for
 * the summary. The table is filled from the unsplit list, so notes are shown there without being
 * counted. The Chinese labels also serve as keys between these functions, so a label changed in
 * one place must be changed wherever it is compared.
 */
#include "core/headings_fix/report_data.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "core/headings_fix/comments_fix.hpp"

namespace dorvane::headings_fix {

// Levels outside 0 to 3, negative ones included, get the general heading label.
std::string _lvl(int level) {
  switch (level) {
    case 0: return "正文";
    case 1: return "一级";
    case 2: return "二级";
    case 3: return "三级";
    default: return "标题";
  }
}

// The kind decides first; a kind not in the table, such as heading or body, is labelled by its
// level. Table and figure captions share one label, as do their notes.
std::string _type_label(const Change& r) {
  static const std::vector<std::pair<std::string, std::string>> fixed = {
      {"margin", "页边距"},          {"image", "图片"},
      {"punctuation", "标点修正"},   {"reference", "参考文献条目"},
      {"reference_heading", "参考文献标题"}, {"numbering", "自动编号转正文"},
      {"table_caption", "题注"},     {"figure_caption", "题注"},
      {"table_note", "表/图注"},     {"figure_note", "表/图注"},
      {"footnote", "脚注"},          {"structural_title", "结构页标题"},
      {"structural", "结构页正文"},  {"restyled", "样式随模板更新"},
      {"keywords", "关键词行"}};
  for (const auto& [k, label] : fixed) {
    if (r.kind == k) return label;
  }
  return _lvl(r.level);
}

std::string conf_label(double conf) { return conf >= 0.9 ? "高" : "低（建议复核）"; }

std::string new_disp(const Change& r) {
  return r.new_name != r.new_ ? r.new_ + "（" + r.new_name + "）" : r.new_;
}

std::string text_disp(const Change& r) {
  if (r.kind == "punctuation" && r.para_index) return "[第" + std::to_string(*r.para_index) + "段] " + r.text;
  return r.text;
}

// Heading, body and margin totals are listed even at zero; the other parts appear only with a
// count. Records are counted one by one, except punctuation, which adds its number of marks.
std::vector<std::pair<std::string, long long>> count_parts(const Rows& all_c) {
  long long nh = 0, nb = 0, nm = 0, ni = 0, np = 0, nref = 0, nrefh = 0, nn = 0, ncap = 0, nrs = 0;
  // Every other change (结构页、关键词行、脚注…) under the type its row shows, so the parts add up
  // to the changes.
  std::vector<std::pair<std::string, long long>> others;
  for (const Change* cp : all_c) {
    const Change& c = *cp;
    const std::string& k = c.kind;
    // The order of the tests matters: the label is asked for last, so a kind with its own counter
    // never reaches others. An unlisted kind at level 0 joins the body total, and one at level 1
    // is counted under its level's label.
    if (k == "heading") ++nh;
    else if (k == "body") ++nb;
    else if (k == "margin") ++nm;
    else if (k == "image") ++ni;
    else if (k == "punctuation") np += c.count.value_or(0);
    else if (k == "reference") ++nref;
    else if (k == "reference_heading") ++nrefh;
    else if (k == "numbering") ++nn;
    else if (k == "table_caption" || k == "figure_caption" || k == "table_note" || k == "figure_note") ++ncap;
    else if (k == "restyled") ++nrs;
    else if (_is_hint_kind(k)) continue;  // a suggestion shown for review, counted as before: in no part
    else if (const std::string l = _type_label(c); l == "正文") ++nb;
    else {
      // A linear search keeps the labels in the order they first occur, which is the order the
      // summary shows.
      auto it = std::find_if(others.begin(), others.end(), [&](const auto& o) { return o.first == l; });
      if (it == others.end()) others.emplace_back(l, 1);
      else ++it->second;
    }
  }
  std::vector<std::pair<std::string, long long>> parts = {{"标题", nh}, {"正文", nb}};
  for (const auto& [label, v] : std::vector<std::pair<std::string, long long>>{
           {"图片", ni}, {"参考文献标题", nrefh}, {"参考文献条目", nref}, {"题注", ncap},
           {"自动编号转正文", nn}, {"标点修正", np}, {"样式随模板更新", nrs}}) {
    if (v != 0) parts.emplace_back(label, v);
  }
  parts.insert(parts.end(), others.begin(), others.end());
  parts.emplace_back("页边距", nm);
  return parts;
}

// A record without a count stands for one place. The pointers in changes still refer to the
// caller's records, which must outlive the result.
ChangeCounts count_changes(const Rows& rows) {
  ChangeCounts out;
  for (const Change* c : rows) {
    if (_changes_nothing(*c)) {
      ++out.notes;
      continue;
    }
    out.places += c->count.value_or(1);
    out.changes.push_back(c);
  }
  return out;
}

std::string notes_line(size_t notes) {
  if (notes == 0) return "";
  return "另有 " + std::to_string(notes) + " 处疑似题注/来源说明保留原格式、未修改，列于表中供复核，不计入修改数。";
}

std::string removed_comments_line(long long removed) {
  if (removed <= 0) return "";
  return "已删除上次修正时本程序添加的 " + std::to_string(removed) +
         " 条说明批注：它们说明的修改仍保留在文档中（本次未撤销），只是不再有批注逐条说明；如需对照，请查看上次修正的文档或修改明细。";
}

namespace {
// Finds a total by its exact label. A label absent from parts gives 0, just as a zero total does,
// so a mismatch with count_parts would silently drop the matching clause from the summary.
long long part_count(const std::vector<std::pair<std::string, long long>>& parts, const std::string& label) {
  for (const auto& [l, v] : parts) {
    if (l == label) return v;
  }
  return 0;
}
}  // namespace

// The result holds its own strings, so it does not depend on the record vectors after the return.
ReportData _build_report_data(const std::vector<Change>& applied, const std::vector<Change>& low_conf,
                              long long skipped_residue, const StyleInfo& si,
                              const std::vector<ManualItem>& manual_items) {
  // A hint (the keywords' or the appendix's note) is a comment, not a change: it has no before and
  // after, and neither a row nor the count of changes holds it.
  Rows all_c;
  // Applied records come before low-confidence ones, and this order sets the row numbers.
  for (const std::vector<Change>* v : {&applied, &low_conf})
    for (const Change& c : *v)
      if (!_is_note_only(c)) all_c.push_back(&c);
  const ChangeCounts counted = count_changes(all_c);
  // Only real changes go into the parts, so that the breakdown leaves out notes just as the total
  // does.
  const auto parts = count_parts(counted.changes);
  const std::string mode = si.template_exact ? "按学校模板真实样式" : "通用 Heading 样式";

  ReportData d;
  d.summary.push_back("修改模式：" + mode + "（" + si.tmpl_name + "）");
  if (si.template_exact && !si.used_styles.empty()) d.summary.push_back("套用样式：" + text::join(si.used_styles, ", "));
  std::vector<std::string> detail;
  for (const auto& [l, v] : parts) detail.push_back(l + " " + std::to_string(v) + " 处");
  // Places and records differ when one record covers several places: a heading without a count and
  // a punctuation record with count 5 give 6 places in 2 records.
  std::string total = "共修改 " + std::to_string(counted.places) + " 处（" + std::to_string(counted.changes.size()) + " 条记录：" +
                      text::join(detail, " / ") + "）：按「" + si.tmpl_name +
                      "」批注与样式统一字体、字号、首行缩进、行距与页边距";
  if (part_count(parts, "图片")) total += "，并归一化图片布局（浮动→内嵌/超宽缩放/居中/去固定行距）";
  if (part_count(parts, "自动编号转正文")) total += "，并将正文自动编号转为普通文本";
  if (part_count(parts, "标点修正")) total += "，并自动修正中文半角标点（半角逗号/分号/冒号/问号/感叹号/括号→全角）";
  d.summary.push_back(total);
  // Tested first because notes_line returns an empty string for zero, which would add a blank
  // summary line.
  if (counted.notes) d.summary.push_back(notes_line(counted.notes));
  d.summary.push_back("另有 " + std::to_string(si.already_ok) + " 处标题经核对已符合学校样式，无需改动。");
  d.summary.push_back("已跳过目录域/书签残留 " + std::to_string(skipped_residue) + " 处（脏数据，未改动，不影响正文）");
  if (si.removed_comments > 0) d.summary.push_back(removed_comments_line(si.removed_comments));
  if (si.comment_count != 0) {
    d.summary.push_back("已在文档中添加 " + std::to_string(si.comment_count) +
                        " 条 Word 批注，说明每处修改；可在 Word 中「审阅→删除→删除所有批注」一键清理。");
  }
  // Without an outline level, the warning is given only for template styles; the generic mode adds
  // no line.
  if (si.has_outline) {
    d.summary.push_back("✅ 所套样式含 Word 大纲级别，Word 可据此一键生成目录。");
  } else if (si.template_exact) {
    d.summary.push_back(
        "⚠ 提示：所套用的学校标题样式未含 Word 大纲级别，Word 可能无法据此自动生成目录；如需一键出目录请告知，我可改用「套样式+补大纲级别」方案。");
  }
  if (!manual_items.empty()) {
    d.summary.push_back("另有 " + std::to_string(manual_items.size()) +
                        " 项本工具暂不自动修正（表格三线化、结构页等），已列于表格末尾「待手动处理」行，需对照学校模板手动调整。");
  }

  // The six cells of every row below must follow this column order.
  d.columns = {{"序号", 700}, {"类型", 1000}, {"修改前", 2100}, {"修改后", 2100}, {"内容摘要", 2260}, {"置信度", 900}};
  size_t i = 0;
  for (const Change* rp : all_c) {
    const Change& r = *rp;
    d.rows.push_back({std::to_string(++i), _type_label(r), r.old, new_disp(r), text_disp(r), conf_label(r.conf)});
  }
  // Numbering runs on from the records: after three of them the first manual item is 4. The last
  // column, which holds the confidence for a record, shows the severity here.
  for (const auto& [sev, msg] : manual_items) {
    d.rows.push_back({std::to_string(++i), "待手动处理", "—", "需对照模板手动处理", msg, sev});
  }
  return d;
}

// Builds the data and hands it to the writer, whose returned path is passed on.
std::filesystem::path _build_change_docx(const std::vector<Change>& applied, const std::vector<Change>& low_conf,
                                         long long skipped_residue, const StyleInfo& style_info,
                                         const std::filesystem::path& dst_docx,
                                         const std::vector<ManualItem>& manual_items) {
  ReportData d = _build_report_data(applied, low_conf, skipped_residue, style_info, manual_items);
  return report_docx::write_change_report(dst_docx, REPORT_TITLE, d.summary, d.columns, d.rows);
}

}  // namespace dorvane::headings_fix
