// The batch run of a group of theses on its own thread, and the move of its results out of the
// batch folder with the completion dialogs.
#include "base/files.hpp"
#include "gui/app.hpp"
#include "gui/batch.hpp"
#include "gui/look.hpp"
#include "update_check/info_layout.hpp"

namespace dorvane::gui {

namespace {
// Takes a group of theses through the engine on a worker thread, then has the user choose a folder
// on the UI thread and moves the results there. The worker posts its outcome to _on_batch_done,
// which records the batch folder, count and delivery mode that the export steps read, so it has to
// run before them. Check reports and finished theses then part ways, but both go through
// _batch_export, and an empty result from it means the export did not complete.
std::string s(std::string_view v) { return std::string(v); }
}  // namespace

// Works from `in`, the state as the step started, because the pickers stay usable meanwhile.
// Window state is reached through _run_on_main, which waits for the answer, or _post, which does
// not.
void App::_batch_worker(int idx, const std::string& mode, const fs::path& out_dir, const WorkerInputs& in) {
  engine::ConvJob job;
  try {
    const std::optional<std::string> profile = _confirm_profile_if_needed();
    BatchRequest req{in.thesis_paths, out_dir, mode, in.fix_mode, in.author, profile.value_or("")};
    // Without a profile the general rules apply, and the request also carries the template that
    // was declined, if there is one.
    if (!profile) req.declined_template = _run_on_main([this] { return _declined_template(); });
    BatchHooks hooks;
    hooks.status = [this](const std::string& t) { _set_status(t, s(RUN)); };
    hooks.debug = [this](const std::string& t) { _debug(t); };
    // Captures the shared gate itself, so the hook does not reach it through the window.
    hooks.stopped = [gate = workers] { return gate->stopping(); };
    const BatchOutcome outcome = run_batch(engine, req, job, hooks);
    write_batch_workbooks(req, outcome, hooks.debug);
    const std::size_t n = req.theses.size();
    const std::string delivery = in.fix_mode;
    _post([this, idx, mode, out_dir, n, delivery, theses = in.thesis_paths] {
      // Set before _on_batch_done, whose export opens the folder chooser beside these theses.
      state._results_from = theses;
      _on_batch_done(idx, mode, out_dir, n, delivery);
    });
  } catch (const std::exception& e) {
    const std::string why = e.what();
    _debug("[批量错误] " + why);
    const std::string delivery = in.fix_mode;
    _post([this, idx, mode, why, delivery] { _on_step_error(idx, mode, why, delivery); });
  }
  // Reached after success and after a caught failure alike. The flag clears here without waiting
  // for the save dialogs the posted outcome may open.
  state.running = false;
  engine::cleanup_conv_dirs(job);
  _post([this] { _set_running(false); });
}

void App::_on_batch_done(int idx, const std::string& mode, const fs::path& out_dir, std::size_t n,
                         const std::string& delivery) {
  (void)idx;
  _batch_tmp = out_dir;
  _batch_done_n = n;
  _batch_delivery = delivery.empty() ? state._fix_mode : delivery;
  if (mode == "check") {
    // Step ② stays the current step until its reports are saved.
    _prompt_batch_export("check");
    return;
  }
  // Index of the last step: with three step_defs this gives 2.
  state.step_index = static_cast<int>(state.step_defs.size()) - 1;
  state._fix_phase[_batch_delivery] = "fixed";
  _set_status("批量处理完成，请选择保存位置", s(OKC));
  _set_bar("done", "结果尚未保存，请点「保存结果」");
  _refresh_wizard();
  _export_batch_fix();
}

void App::_prompt_batch_export(const std::string& mode) {
  if (mode != "check") return;
  // Without a destination the step index stays put and _check_unsaved is set; only a completed
  // move advances the wizard.
  const auto dst = _batch_export(true);
  if (!dst) {
    state._check_unsaved = true;
    _set_status("批量检查报告未保存，请点「保存检查报告」", s(ERRC));
    _set_bar("done", "检查报告尚未保存");
    _refresh_wizard();
    return;
  }
  state._check_unsaved = false;
  state.step_index = static_cast<int>(state.step_defs.size()) - 1;
  _set_status("批量检查完成，请选择交付方式后继续", s(OKC));
  _set_bar("done", "可继续第③步");
  _refresh_wizard();
  _show_batch_check_done(*dst, _batch_done_n);
}

void App::_export_batch_fix() {
  // A cancelled or failed export leaves the phase at "fixed" and the unsaved hint in the bar.
  if (const auto dst = _batch_export(false)) _finish_batch_export(*dst);
}

// Every refusal or cancellation returns before the first file is moved, so the batch folder keeps
// its results.
std::optional<fs::path> App::_batch_export(bool check) {
  std::error_code ec;
  // The error_code overload makes an unreadable path count as missing instead of throwing.
  if (_batch_tmp.empty() || !fs::is_directory(_batch_tmp, ec)) {
    dialogs->error("导出失败", "批量结果临时目录丢失，请点「上一步」重新处理。");
    return std::nullopt;
  }
  // Beside the theses, where an advisor keeps their results.
  const std::string beside =
      state._results_from.empty() ? std::string() : files::to_utf8(state._results_from.front().parent_path());
  const auto folder = dialogs->choose_folder(check ? "选择批量检查报告保存文件夹" : "选择批量处理结果保存文件夹", beside);
  if (!folder || folder->empty()) {
    dialogs->info("未导出", batch_cancel_text(check));
    return std::nullopt;
  }
  const fs::path dst = files::from_utf8(*folder);
  if (const auto refusal = batch_destination_refusal(dst, _batch_tmp, _input_files())) {
    dialogs->error("不能保存到此处", *refusal);
    dialogs->info("未导出", batch_cancel_text(check));
    return std::nullopt;
  }
  if (const auto existing = batch_existing_targets(_batch_tmp, dst); !existing.empty()) {
    // Checked before the overwrite question, so nobody agrees to replace files that are then
    // refused as read-only.
    if (const auto refusal = read_only_refusal(existing)) {
      dialogs->error("文件是只读的", *refusal);
      dialogs->info("未导出", batch_cancel_text(check));
      return std::nullopt;
    }
    if (!flow_dialogs->ask_yes_no("文件已存在", overwrite_question("所选文件夹", existing))) {
      dialogs->info("未导出", batch_cancel_text(check));
      return std::nullopt;
    }
  }
  // What the completion box names: the files as they leave the batch folder.
  _batch_saved_names.clear();
  // Collected before the move empties the folder; subfolders are not listed.
  for (const auto& e : fs::directory_iterator(_batch_tmp, ec)) {
    std::error_code ec2;
    if (e.is_regular_file(ec2)) _batch_saved_names.push_back(files::to_utf8(e.path().filename()));
  }
  try {
    _move_dir_contents(_batch_tmp, dst);
  } catch (const std::exception& e) {
    dialogs->error("导出失败", std::string(e.what()) + update_check::HELP_HINT(online));
    return std::nullopt;
  }
  // Reached only when the move did not throw, since until then this folder may hold the only copy.
  files::remove_tree(_batch_tmp);
  return dst;
}

void App::_move_dir_contents(const fs::path& src, const fs::path& dst) { move_dir_contents(src, dst); }

void App::_finish_batch_export(const fs::path& dst) {
  const std::string d = _batch_delivery.empty() ? state._fix_mode : _batch_delivery;
  state._fix_phase[d] = "saved";
  // Records the destination folder, not the single files.
  state._exported[d] = {dst};
  state._all_done = true;
  _set_status("批量处理完成，已保存至文件夹", s(OKC));
  _set_bar("done");
  _refresh_wizard();
  _show_batch_done(dst, _batch_done_n);
}

namespace {
// The results are already saved by now, so a failure to open their folder is swallowed.
void open_or_ignore(platform::Desktop& desktop, const fs::path& folder) {
  try {
    desktop.open(files::to_utf8(folder));
  } catch (...) {
  }
}
}  // namespace

void App::_show_batch_check_done(const fs::path& out_dir, std::size_t n) {
  const auto key =
      _modal("批量检查完成", batch_check_done_text(out_dir, n), {{"open", "打开输出文件夹"}, {"ok", "完成"}});
  // An empty answer compares unequal to "open", so only that button opens the folder.
  if (key == "open") open_or_ignore(*desktop, out_dir);
}

void App::_show_batch_done(const fs::path& out_dir, std::size_t n) {
  const auto key = _modal("批量处理完成", batch_done_text(out_dir, n, _batch_saved_names), {{"open", "打开输出文件夹"}, {"ok", "完成"}});
  if (key == "open") open_or_ignore(*desktop, out_dir);
}

}  // namespace dorvane::gui
