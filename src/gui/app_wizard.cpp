// The wizard's redraw, its step outcomes, the status line and the delivery-mode buttons.
#include <string>

#include "base/files.hpp"
#include "engine/engine.hpp"
#include "gui/app.hpp"
#include "gui/flows.hpp"
#include "gui/look.hpp"
#include "gui/wizard.hpp"
#include "gui/wrap.hpp"
#include "update_check/info_layout.hpp"

namespace dorvane::gui {

namespace {
std::string s(std::string_view v) { return std::string(v); }
}  // namespace

// Redraws the steps and both buttons from the state alone, so callers change the state first and
// call this last.
void App::_refresh_wizard() {
  const WizardView v = wizard_view(state);
  for (std::size_t i = 0; i < v.steps.size() && i < _step_circle.size(); ++i) {
    const StepLook& l = v.steps[i];
    tk.call({_step_circle[i], "configure", "-background", l.circle_bg, "-foreground", l.circle_fg,
             "-highlightbackground", l.ring, "-highlightcolor", l.ring, "-text", l.text});
    tk.call({_step_title[i], "configure", "-foreground", l.title_fg});
    // An empty name stands for a step without a connecting line.
    if (!_step_line[i].empty()) tk.call({_step_line[i], "configure", "-background", l.connector});
  }
  tk.call({_step_counter, "configure", "-text", v.counter});
  // The Tcl commands are registered on the first redraw and reused afterwards; otherwise each
  // refresh would add another set.
  if (_actions.empty()) {
    const std::pair<const char*, std::function<void()>> acts[] = {
        {"_go_prev", [this] { _go_prev(); }},
        {"_run_step", [this] { _run_step(); }},
        {"_reset_wizard", [this] { _reset_wizard(); }},
        {"_re_export_prompt", [this] { _re_export_prompt(); }},
        {"_confirm_delivery", [this] { _confirm_delivery(); }},
        {"_export_fix", [this] { _export_fix(); }},
        {"_export_batch_fix", [this] { _export_batch_fix(); }},
        {"_save_check_again", [this] { _save_check_again(); }},
    };
    for (const auto& [name, fn] : acts) _actions[name] = tk::list({_callback(name, fn)});
  }
  const auto apply = [&](const std::string& w, const ButtonView& b) {
    tk::Words words{w, "configure", "-text", b.text, "-state", b.state};
    if (!b.command.empty()) {
      words.push_back("-command");
      // A command name that wizard_view uses must be in the table above, since at() throws for an
      // unknown one. A view without a command leaves the button's present binding in place.
      words.push_back(_actions.at(b.command));
    }
    tk.call(words);
  };
  apply(_next_btn, v.next);
  apply(_prev_btn, v.prev);
}

// A finished fix stays on its step with phase "fixed", because its results still have to be saved.
// The other steps advance: idx 0 sets step_index to 1. The state changes come before
// _refresh_wizard, which draws from them.
void App::_on_step_done(int idx, const std::string& mode, const std::string& delivery) {
  if (idx >= 0 && idx < static_cast<int>(_step_circle.size())) {
    tk.call({_step_circle[idx], "configure", "-background", "#ffffff", "-foreground", s(OKC), "-highlightbackground",
             s(OKC), "-highlightcolor", s(OKC), "-text", "✔"});
    tk.call({_step_title[idx], "configure", "-foreground", s(INK)});
    if (!_step_line[idx].empty()) tk.call({_step_line[idx], "configure", "-background", s(OKC)});
  }
  std::string next;
  if (mode == "fix") {
    // A worker passes the delivery it was started with; an empty one means the mode selected now.
    const std::string d = delivery.empty() ? state._fix_mode : delivery;
    state._fix_phase[d] = "fixed";
    _set_status(fix_done_status(d), s(OKC));
    next = "结果尚未保存，请点「保存结果」";
  } else {
    state.step_index = idx + 1;
    _set_status("已完成", s(OKC));
    next = idx == 0 ? "可继续第②步" : "可继续第③步";
  }
  _set_bar("done", next);
  _refresh_wizard();
}

void App::_on_step_error(int idx, const std::string& mode, const std::string& err, const std::string& delivery) {
  (void)idx;
  state._errored = true;
  const std::string d = delivery.empty() ? state._fix_mode : delivery;
  // Back to "idle", so the failed delivery can be started again and is not taken for a finished
  // one.
  if (mode == "fix") state._fix_phase[d] = "idle";
  _set_status("未能完成，请查看提示", s(ERRC));
  _set_bar("error");
  _refresh_wizard();
  if (mode == "fix") {
    const std::string log = files::to_utf8(engine::fix_error_log_path());
    // An annotate-only run is no fix: its failure is named as what it was.
    const std::string what = d == "annotate" ? "生成批注副本" : "一键修正";
    dialogs->error(what + "失败", what + "未能完成，论文原文件未被改动。\n\n错误信息：\n" + err +
                                       "\n\n完整报错已记录到：\n" + log +
                                       "\n\n请把这段信息与该日志文件发给客服，以便定位原因。" + update_check::HELP_HINT(online));
  } else {
    dialogs->error("处理出错", err);
  }
}

void App::_set_status(const std::string& text, const std::string& colour) {
  // Text and colour are captured by value, because a posted call runs after the caller's strings
  // may be gone.
  const auto apply = [this, text, colour] {
    state.status_var.set(text);
    _show_status();
    if (!status_dot.empty()) tk.call({status_dot, "configure", "-foreground", colour});
    if (!status_lbl.empty()) tk.call({status_lbl, "configure", "-foreground", colour});
  };
  // Workers reach the status line through the UI thread; there it changes at once.
  if (tk.on_ui_thread()) {
    apply();
  } else {
    _post(apply);
  }
}

// Wraps the text only for display; status_var keeps the unwrapped line, which _on_close also
// reads. Without a positive _status_room the text is shown as it is.
void App::_show_status() {
  if (status_lbl.empty()) return;
  std::string shown = state.status_var.get();
  if (_status_room > 0) {
    const std::string font = tk.call({status_lbl, "cget", "-font"});
    // Widths are measured in the label's current font, so the line breaks follow a rescaled font
    // on the next call.
    shown = wrap_text(shown, _status_room,
                      [this, &font](const std::string& t) { return std::stoi(tk.call({"font", "measure", font, t})); });
  }
  // The label is touched only when its text differs, which spares Tk a needless layout pass.
  if (tk.call({status_lbl, "cget", "-text"}) != shown) tk.call({status_lbl, "configure", "-text", shown});
}

void App::_paint_mode_buttons() {
  // An empty name means the mode buttons have not been built yet.
  if (_btn_annotate.empty()) return;
  const std::pair<const char*, std::string> buttons[] = {
      {"annotate", _btn_annotate}, {"fix", _btn_fix}, {"both", _btn_both}};
  for (const auto& [mode, w] : buttons) {
    if (state._fix_mode == mode) {
      tk.call({w, "configure", "-background", s(CINNABAR), "-foreground", "white", "-activebackground",
               s(CINNABAR_D), "-activeforeground", "white"});
    } else {
      tk.call({w, "configure", "-background", "#efe9db", "-foreground", s(INK), "-activebackground", "#ded6c2",
               "-activeforeground", s(INK)});
    }
  }
}

void App::_set_fix_mode(const std::string& mode) {
  state._fix_mode = mode;
  _paint_mode_buttons();
  _refresh_wizard();
}

// On the last step, results of the current delivery are given up first and the step stays. With
// three steps at index 2 and phase "fixed", the first press sets "idle" and the second moves to
// index 1.
void App::_go_prev() {
  if (state.running || state.step_index <= 0) return;
  const int last = static_cast<int>(state.step_defs.size()) - 1;
  if (state.step_index == last && fix_phase(state, state._fix_mode) != "idle") {
    state._fix_phase[state._fix_mode] = "idle";
    state._exported.erase(state._fix_mode);
  } else {
    state.step_index -= 1;
    // Going back a step lifts an earlier refusal of the profile, so the template can be asked
    // about again. An unsaved check report is dropped along with its flag.
    state._profile_abandoned = false;
    state._check_unsaved = false;
    _pending_report.clear();
    _update_profile_box();
  }
  state._errored = false;
  _set_status("请按步骤操作", s(MUTED));
  _set_bar("idle");
  _refresh_wizard();
}

}  // namespace dorvane::gui
