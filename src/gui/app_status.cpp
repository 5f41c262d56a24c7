// The keyed modal dialog, the debug log and the wizard reset.
#include <chrono>

#include "gui/app.hpp"
#include "gui/look.hpp"

namespace dorvane::gui {

namespace {
std::string s(std::string_view v) { return std::string(v); }
// How long the close waits for a worker's current thesis.
constexpr std::chrono::seconds kCloseWait{60};
}  // namespace

std::optional<std::string> App::_modal(const std::string& title, const std::string& text,
                                       const ModalButtons& buttons) {
  return flow_dialogs->modal(title, text, buttons);
}

void App::_debug(const std::string& text) { state._debug(text); }

void App::_on_close() {
  if (_close_asked) return;  // the question is open already
  if (close_waits_for_open_box(tk, root)) return;
  if (const auto q = close_question(state, state.status_var.get())) {
    // While the question is open, what a worker hands the window waits: no folder chooser or
    // message opens over it, and the answer is about the work as the question described it.
    _close_asked = true;
    tk.queue()->hold(true);
    // A question about running work is withdrawn when that work ends: it would offer to abort what
    // is done. Withdrawn, it answers as its ✕ does ("no"), and what the work hands the window runs.
    const auto asking = std::make_shared<bool>(true);
    if (state.running) _withdraw_when_work_ends(next_message_box(tk, root), asking);
    bool yes = false;
    try {
      yes = flow_dialogs->ask_yes_no("确认关闭", *q);
    } catch (...) {
      *asking = false;
      _close_asked = false;
      tk.queue()->hold(false);
      throw;
    }
    *asking = false;
    _close_asked = false;
    if (!yes) {
      tk.queue()->hold(false);
      return;
    }
  }
  // The workers are stopped and waited for (bounded: a thesis the engine is inside is finished),
  // so the folders go after their last write; the window is gone from the screen meanwhile, and
  // what the workers still post is dropped.
  tk.call({"wm", "withdraw", root});
  tk.queue()->close();
  workers->stop_and_wait(kCloseWait);
  run_temp->remove_all();
  _drop_road_conversion();
  tk.call({"destroy", root});
}

void App::_withdraw_when_work_ends(const std::string& box, const std::shared_ptr<bool>& asking) {
  auto poll = std::make_shared<std::string>();
  *poll = tk.command("close_question_watch", [this, box, asking, poll](const tk::Words&) {
    if (!*asking) return std::string();
    if (state.running) {
      tk.call({"after", "100", tk::list({*poll})});
    } else if (tk.call({"winfo", "exists", box}) == "1") {
      tk.call({"destroy", box});
    }
    return std::string();
  });
  tk.call({"after", "100", tk::list({*poll})});
}

void App::_reset_wizard() {
  reset_run_fields(state);
  _drop_road_conversion();
  _refresh_manual_status();
  tk.call({_template_name, "configure", "-text", "用于按学校要求检查 / 修正，更贴合要求", "-foreground", s(MUTED)});
  tk.call({_thesis_dot, "configure", "-text", "○", "-foreground", s(MUTED)});
  _update_thesis_status();
  tk.call({_tpl_dot, "configure", "-text", "○", "-foreground", s(MUTED)});
  tk.call({_tpl_lbl, "configure", "-text", "模板未选（可选）", "-foreground", s(MUTED)});
  _update_profile_box();
  _set_status("请按步骤操作", s(MUTED));
  _set_bar("idle");
  _refresh_wizard();
  _paint_mode_buttons();
  if (state._tpl_locked) _restore_template_lock();
}

}  // namespace dorvane::gui
