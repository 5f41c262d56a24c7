#include "core/headings_fix/change_list.hpp"

#include "base/files.hpp"
#include "base/text.hpp"
#include "core/headings_fix/comments_fix.hpp"

namespace dorvane::headings_fix {

std::string _render(const std::vector<Change>& applied, const std::vector<Change>& low_conf,
                    long long skipped_residue, const StyleInfo& si, const std::string& dst,
                    const std::vector<ManualItem>& manual_items) {
  // A note left as a comment is no change: neither a row nor counted.
  Rows all_c;
  for (const std::vector<Change>* v : {&applied, &low_conf})
    for (const Change& c : *v)
      if (!_is_note_only(c)) all_c.push_back(&c);
  std::vector<std::string> L = {"# 标题样式套用报告", ""};
  L.push_back(std::string("模式：") + (si.template_exact ? "【按学校模板真实样式】" : "【通用 Heading 样式】") + "（" +
              si.tmpl_name + "）");
  const std::string name = files::shown_name(dst);
  if (si.has_outline) {
    L.push_back("已写出新文档：" + name + "（Word 现可一键插入目录）");
  } else if (si.template_exact) {
    L.push_back("已写出新文档：" + name);
    L.push_back(
        "⚠ 提示：所套用的学校标题样式未含 Word 大纲级别（outlineLvl），Word 可能无法据此自动生成目录。如需一键出目录，请改用内置 Heading 样式或手动建目录。");
  } else {
    L.push_back("已写出新文档：" + name);
  }
  if (si.template_exact && !si.used_styles.empty()) L.push_back("套用的模板样式 ID：" + text::join(si.used_styles, ", "));
  L.push_back("");
  const ChangeCounts counted = count_changes(all_c);
  std::vector<std::string> parts;
  for (const auto& [l, v] : count_parts(counted.changes)) parts.push_back(l + " " + std::to_string(v));
  L.push_back("## 逐条修改清单（共 " + std::to_string(counted.changes.size()) + " 条记录、" + std::to_string(counted.places) +
              " 处：" + text::join(parts, " / ") + "）");
  L.push_back("> 另有 " + std::to_string(si.already_ok) + " 处标题经核对已符合学校样式，无需改动。");
  if (counted.notes) L.push_back("> " + notes_line(counted.notes));
  if (si.removed_comments > 0) L.push_back("> " + removed_comments_line(si.removed_comments));
  if (counted.changes.empty()) {
    L.push_back("⚠ 未检测到需要修正的段落（修改清单为空）。");
    L.push_back("  可能原因：① 论文已符合学校模板格式，确实无需改动；");
    L.push_back("  ② 未能识别论文的章标题/正文区（标题无编号或写法特殊，已尝试兜底处理）；");
    L.push_back("  ③ 学校模板画像为空（未提取到明确的格式要求）。");
    L.push_back("  若确认论文需要修正，请把本报告连同论文文件发给客服定位。");
  }
  if (si.comment_count != 0) {
    L.push_back("> 已在文档中添加 " + std::to_string(si.comment_count) +
                " 条 Word 批注，说明每处修改（可在 Word 中「删除所有批注」清理）。");
  }
  L.push_back("");
  L.push_back("| # | 类型 | 修改前 | 修改后 | 内容摘要 | 置信度 |");
  L.push_back("|---|------|--------|--------|----------|--------|");
  size_t i = 0;
  for (const Change* rp : all_c) {
    const Change& r = *rp;
    L.push_back("| " + std::to_string(++i) + " | " + _type_label(r) + " | " + r.old + " | " + new_disp(r) + " | " +
                text_disp(r) + " | " + conf_label(r.conf) + " |");
  }
  if (skipped_residue != 0) {
    L.push_back("");
    L.push_back("## 已跳过 " + std::to_string(skipped_residue) + " 处目录域/书签残留（脏数据，未套样式）");
  }
  if (!manual_items.empty()) {
    L.push_back("");
    L.push_back("## 待手动处理（本工具暂不自动修正，共 " + std::to_string(manual_items.size()) + " 项）");
    L.push_back("");
    L.push_back("> 以下项本工具暂不自动修正，请对照学校模板手动调整；与「格式校验报告」的（二）需手动处理项一一对应。");
    L.push_back("");
    for (const auto& [sev, msg] : manual_items) L.push_back("- **[" + sev + "]** " + msg);
  }
  return text::join(L, "\n");
}

}  // namespace dorvane::headings_fix
