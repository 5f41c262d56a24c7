// Export of the results of one thesis from their temporary folders, and its completion dialog.
#include "base/files.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "update_check/info_layout.hpp"

namespace dorvane::gui {

namespace {

std::string s(std::string_view v) { return std::string(v); }

// Looks for the file that belongs beside doc under the given tail among the targets of the plan.
// The result is empty when the plan copies no such file, so the completion dialog does not name a
// report that was not saved. The paths are compared as text, not on disk.
std::optional<fs::path> companion(const ExportPlan& plan, const fs::path& doc, const std::string& tail) {
  const fs::path p = beside_doc(doc, tail);
  for (const auto& item : plan.items) {
    if (item.to == p) return p;
  }
  return std::nullopt;
}

}  // namespace

// Works in three stages: choose the targets, check them, then copy. Nothing is written before
// copy_planned, and each return before it leaves the results and their temporary folders in place,
// so that the save can be tried again.
void App::_export_fix() {
  // A copy, because the dialogs below keep the window's events running and the export must stay
  // with one set of results to its end.
  const std::map<std::string, FixOut> outs = state._fix_outs;
  if (outs.empty()) return;
  const std::string mode = state._fix_mode;
  std::vector<std::string> keys;
  for (const auto& [k, v] : outs) keys.push_back(k);  // map order: "annotate" before "fix"
  // The vectors are compared element by element, so fix_deliveries has to list its keys in the
  // same sorted order.
  if (keys != fix_deliveries(mode)) {
    // The results at hand belong to another delivery, made after this one.
    state._fix_phase[mode] = "idle";
    _refresh_wizard();
    dialogs->info("需要重新生成", "当前交付方式的结果已被之后的处理替换，请再点一次主按钮重新生成。");
    return;
  }
  // Named and placed after the thesis the results were made from, whatever is chosen now.
  const std::string t = state._results_from.empty() ? "论文" : files::to_utf8(state._results_from.front());
  // The base keeps the thesis's folder, which the dialogs offer as their starting place. With no
  // thesis on record it is the bare word 论文 and names no folder.
  const fs::path base = files::from_utf8(_base_no_ext(t));
  const std::string name = files::to_utf8(base.filename());
  ExportPlan plan;
  ExportDone done;
  done.mode = mode;
  // The maximum and not the sum, since both documents come from the same thesis: 3 and 3 removed
  // comments are reported as 3.
  for (const auto& [k, out] : outs) done.removed_comments = std::max(done.removed_comments, out.removed_comments);
  // One document is saved under a name the user picks; two go into a chosen folder under names
  // built from the thesis.
  if (keys.size() == 1) {
    const std::string key = keys.front();
    const auto dst = flow_dialogs->save_file(
        {"选择保存位置", name + delivery_suffix(key) + ".docx", files::to_utf8(base.parent_path())});
    // A cancelled dialog may answer with no value or with an empty one, and both count as no
    // choice.
    if (!dst || dst->empty()) {
      dialogs->info("未导出", "未选择保存位置，本次结果未导出。\n如需导出，请再点一次「保存结果」。");
      return;
    }
    const fs::path d = files::from_utf8(*dst);
    plan_copy_set(outs.at(key), d, plan);
    (key == "annotate" ? done.annotated : done.fixed) = d;
  } else {
    const auto folder =
        dialogs->choose_folder("选择保存文件夹（将同时导出批注副本与已修正版）", files::to_utf8(base.parent_path()));
    if (!folder || folder->empty()) {
      dialogs->info("未导出", "未选择保存文件夹，本次结果未导出。\n如需导出，请再点一次「保存结果」。");
      return;
    }
    const fs::path f = files::from_utf8(*folder);
    for (const auto& key : keys) {
      const fs::path d = f / files::from_utf8(name + delivery_suffix(key) + ".docx");
      plan_copy_set(outs.at(key), d, plan);
      (key == "annotate" ? done.annotated : done.fixed) = d;
    }
  }
  // This check precedes the overwrite question, so the user is not asked to agree to replacing a
  // file that would be refused anyway.
  if (const auto hits = protected_targets(plan, _input_files()); !hits.empty()) {
    dialogs->error("不能覆盖原文件",
                   "以下位置是待处理论文、学校模板或本次结果的临时文件，不能用来保存（原文件不会被覆盖）：\n" +
                       path_lines(hits) + "\n\n请换一个文件名或文件夹后再点「保存结果」。");
    return;
  }
  // Before anything is written: every file the save would touch, the chosen one included.
  std::vector<fs::path> targets;
  for (const auto& item : plan.items) targets.push_back(item.to);
  if (const auto refusal = read_only_refusal(targets)) {
    dialogs->error("文件是只读的", *refusal);
    return;
  }
  // All existing targets are put into one question. A no stops the whole save, so no part of a set
  // is written without the rest.
  if (const auto existing = existing_targets(plan); !existing.empty()) {
    if (!flow_dialogs->ask_yes_no("文件已存在", overwrite_question("保存位置", existing))) {
      dialogs->info("未导出", "已保留原有文件，本次结果未导出。\n如需导出，请再点一次「保存结果」并换一个位置。");
      return;
    }
  }
  // _copy_set for every set of the plan.
  std::set<fs::path> saved;
  try {
    // If this throws, _finish_export is not reached and the temporary results remain for another
    // try.
    saved = copy_planned(plan);
  } catch (const std::exception& e) {
    dialogs->error("导出失败", std::string(e.what()) + update_check::HELP_HINT(online));
    return;
  }
  if (done.fixed) {
    done.chk = companion(plan, *done.fixed, "_检查报告.docx");
    done.rep = companion(plan, *done.fixed, "_修改报告.docx");
  }
  // Both documents use the same tail for their list of changes; the document each call starts from
  // keeps the two apart.
  if (done.annotated) done.xlsx = companion(plan, *done.annotated, "_修改明细.xlsx");
  if (done.fixed) done.fixed_xlsx = companion(plan, *done.fixed, "_修改明细.xlsx");
  _finish_export(saved, plan.temp_dirs, done);
}

// Runs after the copies have succeeded, because removing the temporary folders destroys the
// sources. The state is set before _refresh_wizard reads it, and the dialog comes last, so the
// window behind it already shows the saved state.
void App::_finish_export(const std::set<fs::path>& saved, const std::set<fs::path>& temp_dirs,
                         const ExportDone& done) {
  for (const auto& d : temp_dirs) files::remove_tree(d);
  state._fix_phase[state._fix_mode] = "saved";
  state._exported[state._fix_mode] = saved;
  state._all_done = true;
  _set_status("已保存，可再处理一篇", s(OKC));
  _set_bar("done");
  _refresh_wizard();
  _show_fix_done(done);
}

void App::_show_fix_done(const ExportDone& done) {
  const auto key = _modal(fix_done_title(done), fix_done_text(done), {{"open", "打开所在文件夹"}, {"ok", "完成"}});
  if (key != "open") return;
  // When both documents were saved they lie in the same folder, so opening the folder of the
  // corrected one shows both.
  const auto& doc = done.fixed ? done.fixed : done.annotated;
  if (doc) _open_folder(*doc);
}

}  // namespace dorvane::gui
