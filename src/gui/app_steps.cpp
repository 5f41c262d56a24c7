// The step runner, the step worker with its busy display, the check step with its report, and
// fix and annotate of one thesis.
#include <thread>

#include "base/files.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "gui/wizard.hpp"

namespace dorvane::gui {

namespace {
std::string s(std::string_view v) { return std::string(v); }
}  // namespace

void App::_run_step() {
  if (const auto guard = run_step_guard(state)) {
    if (guard->kind == "error") {
      dialogs->error(guard->title, guard->text);
    } else {
      dialogs->info(guard->title, guard->text);
    }
    return;
  }
  const int idx = state.step_index;
  const std::string mode = state.step_defs.at(static_cast<std::size_t>(idx)).mode;
  // The profile step concerns the template, so it runs once however many theses are chosen. With
  // three theses, step index 0 starts _worker and index 1 starts _batch_worker.
  const bool batch = state.thesis_paths.size() > 1 && idx >= 1;
  fs::path batch_dir;
  if (batch) {
    // Created before the running flag is set, so a failure can return with nothing to undo.
    // Registering the folder with run_temp lets _on_close remove it.
    try {
      batch_dir = files::make_temp_dir("zuk_batch_");
      run_temp->add(batch_dir);
    } catch (const std::exception& e) {
      dialogs->error("处理出错", e.what());
      return;
    }
  }
  const std::string src = files::to_utf8(state.thesis_paths.front());
  state._errored = false;
  // Set before the thread exists: _go_prev and _on_close read this flag, and a worker started
  // first could clear it before it was set.
  state.running = true;
  _set_running(true);
  if (batch) {
    _set_status("正在批量处理 " + std::to_string(state.thesis_paths.size()) + " 篇论文…", s(RUN));
    _set_bar("running", "批量处理");
  } else {
    _set_status(step_status_text(idx, state._fix_mode), s(RUN));
    _set_bar("running", state.step_defs[static_cast<std::size_t>(idx)].title);
  }
  if (idx < static_cast<int>(_step_circle.size())) {
    tk.call({_step_circle[idx], "configure", "-background", "#ffffff", "-foreground", s(ACCENT), "-highlightbackground",
             s(ACCENT), "-highlightcolor", s(ACCENT), "-text", std::to_string(idx + 1)});
    tk.call({_step_title[idx], "configure", "-foreground", s(INK)});
  }
  // Cleared first because _input_files appends _run_inputs to its result; otherwise the inputs of
  // earlier runs would pile up. The list then keeps this run's theses and template protected from
  // overwriting even if the selection changes.
  _run_inputs.clear();
  _run_inputs = _input_files();
  // The worker gets this copy, so later changes in the window do not alter a run that has started.
  const WorkerInputs in = state.snapshot();
  // Taken here, so a close right after the start waits for the worker too.
  auto pass = std::make_shared<WorkerGate::Pass>(workers);
  if (batch) {
    // The thread is detached and _run_step returns at once, so the arguments are captured by
    // value. The captured pass lives as long as the thread's function and marks the worker as busy
    // for the gate.
    std::thread([this, idx, mode, batch_dir, in, pass] { _batch_worker(idx, mode, batch_dir, in); }).detach();
  } else {
    std::thread([this, idx, mode, src, in, pass] { _worker(idx, mode, src, in); }).detach();
  }
}

// The question comes only on the last step while the current delivery is idle. In every other
// state the press goes straight to _run_step.
void App::_confirm_delivery() {
  const int last = static_cast<int>(state.step_defs.size()) - 1;
  if (state.step_index != last || fix_phase(state, state._fix_mode) != "idle") {
    _run_step();
    return;
  }
  if (flow_dialogs->ask_yes_no("请确认交付方式", confirm_delivery_message(state._fix_mode))) _run_step();
}

void App::_re_export_prompt() {
  const std::string mode = state._fix_mode;
  const auto it = state._exported.find(mode);
  const std::set<fs::path> none;
  if (!flow_dialogs->ask_yes_no("已导出过", re_export_message(mode, it == state._exported.end() ? none : it->second))) {
    return;
  }
  // The phase and the export record are reset before the run, so this delivery starts over as if
  // it had not been produced. Declining the question above leaves both untouched.
  state._fix_phase[mode] = "idle";
  state._exported.erase(mode);
  _refresh_wizard();
  _run_step();
}

// Runs one step on a background thread: convert the thesis, settle the profile, then check or fix.
// Results and errors go back through _post, in the order they were posted, so the outcome is drawn
// before _set_running(false).
void App::_worker(int idx, const std::string& mode, const std::string& src, const WorkerInputs& in) {
  engine::ConvJob job;
  // Taken from the snapshot, not from the live mode: the results must be filed under the delivery
  // the run was started with, even if another mode button is pressed meanwhile.
  const std::string delivery = in.fix_mode;
  try {
    if (mode == "profile") {
      _do_profile(src);
      _post([this, idx] { _on_step_done(idx, "profile"); });
    } else {
      const engine::Normalized norm = _normalize_for_road(src, step_status_text(idx, in.fix_mode));
      // One decision per step: the profile of the chosen format source, confirmed, or none.
      const std::optional<std::string> profile = _confirm_profile_if_needed();
      DeclinedTemplate declined;
      if (!profile) {
        // Without a profile the stored path is emptied, so the window and the run both follow the
        // general rules. The same call notes whether a template was declined, which the report or
        // the fix then mentions.
        declined = _run_on_main([this] {
          state.profile_path.set("");
          return _declined_template();
        });
      }
      if (mode == "check") {
        const std::string report = declined_template_report(_do_check(norm.docx_path, profile.value_or("")), declined);
        _post([this, report, idx, src] {
          // Remembers which thesis the report belongs to, since _save_check_report derives the
          // suggested name and folder from it.
          state._results_from = {files::from_utf8(src)};
          _save_check_report(report, idx);
        });
      } else {
        const std::map<std::string, FixOut> outs = _do_fix(src, norm.docx_path, profile.value_or(""), in, declined);
        _post([this, outs, idx, delivery, src] {
          state._fix_outs = outs;
          state._results_from = {files::from_utf8(src)};
          // The results of a delivery produced earlier and not saved were replaced by these.
          for (auto& [m, phase] : state._fix_phase) {
            // Example: "fix" was produced but not saved, then "both" is run. _fix_outs now holds
            // the results of "both", so "fix" drops from "fixed" to "idle" and must be run again.
            // Other phases are left alone.
            if (m != delivery && phase == "fixed") phase = "idle";
          }
          _on_step_done(idx, "fix", delivery);
        });
      }
    }
  } catch (const std::exception& e) {
    // Copied because the exception object is gone by the time the posted function runs.
    const std::string why = e.what();
    _debug("[错误] " + why);
    _post([this, idx, mode, why, delivery] { _on_step_error(idx, mode, why, delivery); });
  }
  // Cleared before _set_running(false) is posted, so the refresh it triggers sees the work as
  // ended. The earlier _on_step_done may still have been drawn with the flag set.
  state.running = false;
  engine::cleanup_conv_dirs(job);
  _post([this] { _set_running(false); });
}

void App::_set_running(bool running) {
  _post([this, running] {
    if (running) {
        // Between the two step buttons: the bar takes no row of its own, so it never pushes them down.
      tk.call({"pack", progress, "-side", "left", "-fill", "x", "-expand", "1", "-padx", "12", "-after", _prev_btn});
      tk.call({progress, "start", "12"});
      // The main button says it is busy, shortly, so the bar beside it has room.
      _refresh_wizard();
    } else {
      tk.call({progress, "stop"});
      tk.call({"pack", "forget", progress});
      _refresh_wizard();
    }
  });
}

std::string App::_do_check(const std::string& docx_path, const std::string& profile) {
  std::string report = engine.run_check(docx_path, profile);
  _debug(report);
  return report;
}

namespace {
std::string refusal_text(const std::vector<fs::path>& hits) {
  return "以下位置是待处理论文、学校模板或本次结果的临时文件，不能用来保存（原文件不会被覆盖）：\n" + path_lines(hits) +
         "\n\n请换一个文件名或文件夹。";
}
}  // namespace

// Each pass of the loop is one choice of file. A protected target asks again; a cancelled box, a
// refused overwrite or a failed write leaves the loop with nothing written. Only a written file
// completes the step.
void App::_save_check_report(const std::string& report, int idx) {
  const std::string t = state._results_from.empty() ? "report" : files::to_utf8(state._results_from.front());
  const fs::path base = files::from_utf8(_base_no_ext(t));
  const SaveAsk ask{"选择检查报告保存位置", files::to_utf8(base.filename()) + "_格式检查报告.docx",
                    files::to_utf8(base.parent_path())};
  std::optional<fs::path> written;
  bool failed = false;
  for (;;) {
    const auto dst = flow_dialogs->save_file(ask);
    if (!dst || dst->empty()) {
      _debug("客户未选择保存位置，检查报告未落盘");
      break;
    }
    const fs::path d = files::from_utf8(*dst);
    // A plan with a single item lets the export checks for protected and existing files judge this
    // one path.
    ExportPlan probe;
    probe.items.push_back({{}, d});
    if (const auto hits = protected_targets(probe, _input_files()); !hits.empty()) {
      dialogs->error("不能覆盖原文件", refusal_text(hits));
      continue;  // offer the choice once more
    }
    // The save-as box leaves the question about a file it would replace to the program; "否"
    // keeps the file, and the report waits for 「保存检查报告」.
    if (const auto existing = existing_targets(probe); !existing.empty() &&
        !flow_dialogs->ask_yes_no("文件已存在", overwrite_question("保存位置", existing))) {
      _debug("客户未同意覆盖已有文件，检查报告未落盘");
      break;
    }
    try {
      engine.md_to_docx(report, *dst);
      state._check_report_saved = d;
      written = d;
    } catch (const std::exception& e) {
      failed = true;
      dialogs->error("保存失败", std::string(e.what()) + "\n\n检查报告尚未保存，可点「保存检查报告」换个位置再存。");
    }
    break;
  }
  // The unsaved report is kept in _pending_report, and _check_unsaved lets _save_check_again offer
  // it later. The step index does not move, so the check still counts as open.
  if (!written) {
    // No report on disk, no step done: the report is kept and the main button saves it.
    _pending_report = report;
    state._check_unsaved = true;
    _set_status(failed ? "检查报告保存失败，请点「保存检查报告」重新选择位置" : "检查报告未保存，请点「保存检查报告」",
                s(ERRC));
    _set_bar("done", "检查报告尚未保存");
    _refresh_wizard();
    return;
  }
  // When called from _save_check_again, report refers to _pending_report itself, so it may be
  // emptied only now that its text is no longer needed.
  _pending_report.clear();
  state._check_unsaved = false;
  _on_step_done(idx, "check");
  _show_check_done(*written);
}

void App::_save_check_again() {
  if (!state._check_unsaved) return;
  if (state._results_from.size() > 1) {
    _prompt_batch_export("check");
  } else {
    // Index 1 is the check step: once saved, _on_step_done moves step_index to 2.
    _save_check_report(_pending_report, 1);
  }
}

void App::_show_check_done(const fs::path& out_md) {
  const auto key = _modal("格式检查完成",
                          "检查报告已保存至：\n" + files::to_utf8(out_md) + "\n\n如需按学校要求修正论文，请继续第③步。",
                          {{"open", "打开所在文件夹"}, {"ok", "完成"}});
  if (key == "open") _open_folder(out_md);
}

std::map<std::string, FixOut> App::_do_fix(const std::string& src, const std::string& docx_path,
                                           const std::string& profile, const WorkerInputs& in,
                                           const DeclinedTemplate& declined_template) {
  return do_fix(engine,
                {src, docx_path, profile, in.author, in.fix_mode, [rt = run_temp](const fs::path& d) { rt->add(d); },
                 declined_template},
                [this](const std::string& t) { _debug(t); });
}

// Gives the template's file name and whether the question was closed rather than answered. The
// result is empty in manual mode, without a template, or when no profile was abandoned. It reads
// window fields, so _worker calls it through _run_on_main.
DeclinedTemplate App::_declined_template() const {
  const std::string tpl = text::strip(state.template_path.get());
  if (!state._profile_abandoned || state.input_mode.get() == "manual" || tpl.empty()) return {};
  return {files::to_utf8(files::from_utf8(tpl).filename()), state._profile_confirm_closed};
}

namespace {
// A file whose size or time cannot be read counts as changed, which leads to a new conversion
// instead of the use of an old one.
bool same_stamp(const fs::path& p, std::uintmax_t size, fs::file_time_type mtime) {
  std::error_code ec;
  const auto s = fs::file_size(p, ec);
  if (ec) return false;
  const auto t = fs::last_write_time(p, ec);
  return !ec && s == size && t == mtime;
}
}  // namespace

// Keeps the last conversion so that check and fix of one thesis share it. It is reused when path,
// size and modification time match and the converted file still exists; otherwise a new one
// replaces it.
engine::Normalized App::_normalize_for_road(const std::string& src, const std::string& status_after) {
  {
    std::lock_guard<std::mutex> l(_conv_mu);
    if (_road_conv && _road_conv->src == src && same_stamp(files::from_utf8(src), _road_conv->size, _road_conv->mtime) &&
        fs::exists(files::from_utf8(_road_conv->norm.docx_path))) {
      return _road_conv->norm;
    }
  }
  // Converted without the lock: the window may drop the road meanwhile without waiting for it.
  auto rc = std::make_unique<RoadConversion>();
  rc->src = src;
  std::error_code ec;
  const fs::path p = files::from_utf8(src);
  // The stamp is taken before the conversion. If the thesis is edited while the engine works, the
  // stored stamp is the older one, the next comparison fails and the thesis is converted again.
  rc->size = fs::file_size(p, ec);
  if (!ec) rc->mtime = fs::last_write_time(p, ec);
  // A conversion can take minutes on a busy machine: the status line says what is going on.
  const bool converting = is_legacy_name(p);
  if (converting) _set_status(converting_status(p), s(RUN));
  try {
    rc->norm = engine.normalize_input(src, rc->job);
  } catch (...) {
    // A failed conversion removes its own folders and leaves the previously kept one in place.
    engine::cleanup_conv_dirs(rc->job);
    throw;
  }
  if (converting) _set_status(status_after, s(RUN));
  if (rc->norm.note && !rc->norm.note->empty()) _debug(*rc->norm.note);
  // Copied before rc is moved into the member: once the lock is released, _drop_road_conversion
  // may destroy that object from the window's thread.
  const engine::Normalized norm = rc->norm;
  std::unique_ptr<RoadConversion> old;
  {
    std::lock_guard<std::mutex> l(_conv_mu);
    old = std::move(_road_conv);
    _road_conv = std::move(rc);
  }
  // The folders are deleted outside the lock, so nobody waits for the disk while holding _conv_mu.
  if (old) engine::cleanup_conv_dirs(old->job);
  return norm;
}

// Takes the conversion out under the lock and removes its folders afterwards. With nothing kept it
// does nothing, so repeated calls are fine.
void App::_drop_road_conversion() {
  std::unique_ptr<RoadConversion> old;
  {
    std::lock_guard<std::mutex> l(_conv_mu);
    old = std::move(_road_conv);
  }
  if (old) engine::cleanup_conv_dirs(old->job);
}

// Joins the current selection with the inputs of the last started run, so a file dropped from the
// selection is still protected. A path may appear twice.
std::vector<fs::path> App::_input_files() const {
  std::vector<fs::path> out = state.thesis_paths;
  const std::string tpl = text::strip(state.template_path.get());
  if (!tpl.empty()) out.push_back(files::from_utf8(tpl));
  out.insert(out.end(), _run_inputs.begin(), _run_inputs.end());
  return out;
}

}  // namespace dorvane::gui
