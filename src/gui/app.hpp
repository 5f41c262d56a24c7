#pragma once
// The one application window. Its member functions are defined in one file per area:
// app_shell.cpp (construction, resize, styles), app_frame.cpp (the main window frame and its
// status bar), app_columns.cpp (the two working columns), app_services.cpp (the shared boxes),
// app_online.cpp (update offer, feedback, About and Help, folders and the desktop shortcut),
// app_profile.cpp (the template profile step and its confirmation), app_forms.cpp (the
// confirmation dialog, the manual form and the remembered form).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/flow_dialogs.hpp"
#include "gui/flows.hpp"
#include "gui/helpers.hpp"
#include "gui/holding_ptr.hpp"
#include "gui/profile_values.hpp"
#include "gui/run_state.hpp"
#include "gui/tk/interp.hpp"
#include "platform/desktop.hpp"
#include "update_check/settings.hpp"
#include "update_check/update_check.hpp"

namespace dorvane::gui {

// The file, folder and message boxes of the left column and the wizard; tests answer them.
struct Dialogs {
  virtual ~Dialogs() = default;
  // Empty when cancelled.
  virtual std::vector<std::string> open_files(const std::string& title) = 0;
  virtual std::optional<std::string> open_file(const std::string& title) = 0;
  // Opens at the folder chosen last in this run, else at `start` (a folder or a file in it; "" for
  // the home folder).
  virtual std::optional<std::string> choose_folder(const std::string& title, const std::string& start) = 0;
  virtual void info(const std::string& title, const std::string& message) = 0;
  virtual void error(const std::string& title, const std::string& message) = 0;
};
std::unique_ptr<Dialogs> tk_dialogs(tk::Interp& tk, const std::string& parent);

// Builds the profile of a template on a background thread: the profile file's path, nothing when
// the extractor's text is not a JSON object; throws on a failed conversion or extraction. A legacy
// template's conversion note goes to on_note (called on that thread).
using ProfileBuilder = std::function<std::optional<std::string>(const std::string& template_path)>;
ProfileBuilder engine_profile_builder(std::function<void(const std::string&)> on_note = {});

class App {
 public:
  // Builds the main window on the shown root window ".".
  App(tk::Interp& tk, Look& look);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  tk::Interp& tk;
  Look& look;
  const std::string root = ".";
  RunState state;
  ResizeTracker resize;

  // Widgets of the frame (Tk path names).
  std::string _body_cv, _body_win, bar_dot, bar_left, bar_right;
  bool _wheel_bound = false;

  void _on_resize();
  void _build_style();
  void _build_widgets();
  void _set_bar(const std::string& state_name, const std::string& hint = "");
  // Fits the columns to the visible body and updates the scroll region; call it after the
  // columns' content changed.
  void _sync_body();
  // Wraps and rearranges the columns' rows for the width they have (called by _sync_body).
  void _fit_columns();

  // The working columns of the body.
  void _build_left(const std::string& parent);
  void _build_right(const std::string& parent);
  void _restore_template_lock();
  void _restore_manual_config();

  // ---- left column, wizard, pickers and the remembered template ----
  // Every box holds what workers post until it is answered (holding_ptr.hpp).
  HoldingPtr<Dialogs> dialogs{tk.queue(), tk_dialogs(tk, root)};
  // Set before the window is built to replace the engine (tests).
  static ProfileBuilder& profile_builder_override();
  ProfileBuilder profile_builder = profile_builder_override()
                                       ? profile_builder_override()
                                       : engine_profile_builder([this](const std::string& note) {
                                           _post([this, note] { state._debug(note); });
                                         });
  std::string _thesis_box, _thesis_name, _mode_frame, _template_box, _template_name, _lock_frame, _lock_btn,
      _lock_tip, _manual_frame, _manual_btn, _manual_status, _thesis_row, _thesis_dot, _thesis_lbl, _tpl_row,
      _tpl_dot, _tpl_lbl, profile_box, _profile_info_lbl;
  tk::TextVar profile_info_var{"已载入模板格式"};
  std::string _tpl_canvas, _tpl_body, _tpl_rect, _tpl_win;
  std::string _step_counter, _btn_annotate, _btn_fix, _btn_both, status_dot, status_lbl, _prev_btn, _next_btn,
      _progress_frame, progress;
  std::vector<std::string> _step_circle, _step_title, _step_line;  // "" where a step has no connector
  // Tcl commands of the wizard's actions by name, made once.
  std::map<std::string, std::string> _actions;

  static std::vector<double> _round_pts(double x1, double y1, double x2, double y2, double r);
  void _resize_tpl();
  void _build_timeline(const std::string& parent);
  void _refresh_wizard();
  // delivery: the delivery mode the run started with (its phase and outputs belong to it); empty
  // takes the current one.
  void _on_step_done(int idx, const std::string& mode, const std::string& delivery = "");
  void _on_step_error(int idx, const std::string& mode, const std::string& err, const std::string& delivery = "");
  static std::string _clip(const std::optional<std::string>& s, std::size_t n = 40);
  std::pair<std::string, std::string> _file_row(const std::string& parent, const std::string& name,
                                                const std::string& icon, const std::string& title,
                                                const std::string& mark, const std::string& mark_color,
                                                const std::string& desc, const std::string& btn_text,
                                                std::function<void()> cmd, const std::string& btn2_text = "",
                                                std::function<void()> cmd2 = nullptr);
  void _update_thesis_status();
  void _pick_input();
  void _pick_folder();
  // Before a change that drops the steps' results (other theses, another template or format
  // source, the profile cleared): asks once when results are unsaved; false keeps everything as
  // it was.
  bool _may_drop_results(DropCause cause);
  // The chosen theses become `paths` (not empty): the steps made for the ones before start over.
  void _set_theses(std::vector<std::filesystem::path> paths);
  void _pick_template();
  void _set_input_mode();
  // The rules in force changed (format source, template, manual form, cleared profile): the steps
  // done under the old ones start over.
  void _rules_changed();
  // While a step runs what it works on stays as the step took it: says `why` and gives true.
  static constexpr const char* RULES_BUSY = "当前步骤正在按已选的格式要求处理，请等处理结束后再更换格式来源或模板。";
  static constexpr const char* THESES_BUSY = "当前步骤正在处理已选的论文，请等处理结束后再选择论文。";
  bool _refuse_while_running(const char* why = RULES_BUSY);
  std::string _applied_mode = "template";  // the format source the left card shows
  void _refresh_manual_status();
  void _clear_profile();
  void _update_profile_box();
  void _set_status(const std::string& text, const std::string& colour);
  // The status line shows status_var broken into lines for the room it has (_fit_columns measures
  // it): never inside a quoted name such as 「保存结果」.
  void _show_status();
  int _status_room = 0;
  void _paint_mode_buttons();
  void _set_fix_mode(const std::string& mode);
  void _go_prev();
  std::filesystem::path _template_lock_path() const;
  void _save_template_lock(const std::string& path);
  std::optional<std::string> _load_template_lock() const;
  void _delete_template_lock();
  void _paint_lock_btn();
  void _flash_lock(const std::string& msg);
  void _on_lock_click();
  // The remembered template's profile, built in the background for the run as it is now.
  void _start_pre_extraction(const std::string& template_path);

  // From a worker: fn runs on the UI thread; its result or error comes back here (direct on the
  // UI thread). Throws tk::WindowClosed when the window closed first.
  template <class Fn>
  auto _run_on_main(Fn&& fn) {
    return tk.queue()->run_on_main(std::forward<Fn>(fn));
  }
  // From a worker: fn runs later on the UI thread; dropped once the window is closed.
  void _post(std::function<void()> fn) { tk.queue()->post(std::move(fn)); }

  // Shared boxes (app_services.cpp). _not_built: the plain information box of a function that
  // is not built yet.
  void _not_built(const std::string& feature);
  void _info(const std::string& title, const std::string& message);

  // ---- profile forms: template profile step and confirmation (app_profile.cpp), confirmation
  // dialog, manual form and remembered form (app_forms.cpp) ----
  // Worker side: these read and change the window only through _run_on_main and _post.
  void _do_profile(const std::string& src);
  std::optional<std::string> _extract_profile(const std::string& src);
  std::optional<std::string> _ensure_profile_ready();
  // The profile the step uses, confirmed where it is a template's; nothing: the general rules.
  std::optional<std::string> _confirm_profile_if_needed();
  // UI thread: a profile confirmed earlier for this unchanged template becomes the current one,
  // confirmed; false when there is none.
  bool _reuse_confirmed(const std::string& template_path);
  // UI thread: remembers the confirmed profile file of the chosen template.
  void _remember_confirmed(const std::string& profile_path);
  // The answer to 「学校模板要求 · 请确认」; the edits only with `confirmed`.
  enum class ConfirmAnswer { confirmed, declined, closed };
  std::pair<ConfirmAnswer, EditList> _ask_profile_confirm(const Json& profile);
  // UI thread: the manual profile file in use, rebuilt from the confirmed form values when it
  // vanished; nothing when the form was never confirmed. Sets profile_path to it.
  std::optional<std::string> _manual_profile_ready();
  // UI thread only; each returns when its window is destroyed.
  std::pair<ConfirmAnswer, EditList> _profile_confirm_dialog(const Json& profile);
  std::pair<bool, Json> _manual_profile_dialog(const Json& init);
  void _open_manual_dialog();
  std::filesystem::path _manual_config_path() const;
  void _save_manual_config(const Json& values);
  std::optional<Json> _load_manual_config() const;
  void _delete_manual_config();
  // A canvas that scrolls a form frame with the wheel, packed into parent: (canvas, frame).
  std::pair<std::string, std::string> _scroll_form(const std::string& parent);
  // Lets the wheel scroll the form from over any of its fields too; call it once they are made.
  void _wheel_over_fields(const std::string& form);
  // The path of the dialog open last (tests drive it through its widgets).
  std::string _confirm_win, _manual_win;
  int _form_seq = 0;

  // Online services, information windows, folders and the desktop shortcut (app_online.cpp).
  // The maker's settings, read once at start; tests point them at their own server.
  update_check::OnlineSettings online = update_check::load_online_settings(platform::system_desktop().config_dir());
  // The system's desktop services; tests hand in a recording stand-in.
  platform::Desktop* desktop = &platform::system_desktop();
  // The feedback address on the maker's server.
  std::string FEEDBACK_ENDPOINT() const;
  void _on_launch_check(const update_check::LaunchResult& res);
  void _offer_update(const std::string& latest, const std::string& url);
  // Opens the feedback window and returns its path.
  std::string _feedback_dialog();
  void _submit(const std::string& win);
  int _feedback_seq = 0;
  // Open one more About / Help window each; return its path.
  std::string show_help();
  std::string show_about();
  void _open_folder(const std::filesystem::path& path);
  bool _create_desktop_shortcut(bool silent = false);
  void _maybe_auto_shortcut();
  std::string _site_label(const std::string& parent, const std::string& name);

  // ---- processing workflows of one thesis: step runner and worker, check, fix, export, status
  // line, debug log, wizard reset (app_steps.cpp, app_export.cpp, app_status.cpp) ----
  // The engine and the dialogs the workflows wait for; tests hand in their own.
  FlowEngine engine = engine_flows();
  HoldingPtr<FlowDialogs> flow_dialogs{tk.queue(), tk_flow_dialogs(tk, root)};
  void _run_step();
  void _confirm_delivery();
  void _re_export_prompt();
  // The body of a step's thread; `in` is the run state as the step started.
  void _worker(int idx, const std::string& mode, const std::string& src, const WorkerInputs& in);
  void _set_running(bool running);
  // profile: the one _confirm_profile_if_needed chose for the step ("" for the general rules).
  std::string _do_check(const std::string& docx_path, const std::string& profile);
  void _save_check_report(const std::string& report, int idx);
  // The main button while step ②'s report (or batch folder) is not saved yet.
  void _save_check_again();
  std::string _pending_report;
  void _show_check_done(const std::filesystem::path& out_md);
  // The deliveries of step ③; the worker posts them to _fix_outs with the step's outcome.
  std::map<std::string, FixOut> _do_fix(const std::string& src, const std::string& docx_path, const std::string& profile,
                                        const WorkerInputs& in, const DeclinedTemplate& declined_template = {});
  // UI thread: the chosen template whose requirements were declined or left unconfirmed in their
  // confirmation (the steps then use the general rules); a name "" otherwise.
  DeclinedTemplate _declined_template() const;
  void _export_fix();
  void _finish_export(const std::set<std::filesystem::path>& saved, const std::set<std::filesystem::path>& temp_dirs,
                      const ExportDone& done);
  void _show_fix_done(const ExportDone& done);
  std::optional<std::string> _modal(const std::string& title, const std::string& text, const ModalButtons& buttons);
  void _debug(const std::string& text);
  void _reset_wizard();
  // The window's close button: asks once when work runs or results are unsaved, then closes.
  void _on_close();
  // Destroys the message box `box` once the work running now has ended, unless *asking turned false.
  void _withdraw_when_work_ends(const std::string& box, const std::shared_ptr<bool>& asking);
  bool _close_asked = false;
  // Every temporary folder this run made; removed when the window closes.
  std::shared_ptr<RunTemp> run_temp = std::make_shared<RunTemp>();
  // The step workers, stopped and waited for by the close before run_temp goes.
  std::shared_ptr<WorkerGate> workers = std::make_shared<WorkerGate>();
  // The selected theses and the template, now and when the last step started (the pickers stay
  // usable while a step runs): no save ever writes over one of them.
  std::vector<std::filesystem::path> _input_files() const;
  std::vector<std::filesystem::path> _run_inputs;
  // The thesis as the engine reads it on this road: step ③ reads what step ② converted (a legacy
  // .doc takes LibreOffice half a minute). Kept until another thesis, a new road or the close.
  struct RoadConversion {
    std::string src;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type mtime;
    engine::Normalized norm;
    engine::ConvJob job;
  };
  std::mutex _conv_mu;
  std::unique_ptr<RoadConversion> _road_conv;
  // Worker: the normalised thesis, converted at most once per road; throws what the conversion throws.
  // status_after: the step's status line, put back after a legacy conversion said what it does.
  engine::Normalized _normalize_for_road(const std::string& src, const std::string& status_after);
  // Any thread: removes the road's conversion.
  void _drop_road_conversion();

  // ---- batch run of a group of theses and its export (app_batch.cpp) ----
  // The body of a batch's thread; `in` is the run state as the step started.
  void _batch_worker(int idx, const std::string& mode, const std::filesystem::path& out_dir, const WorkerInputs& in);
  // delivery: the delivery mode the batch ran with.
  void _on_batch_done(int idx, const std::string& mode, const std::filesystem::path& out_dir, std::size_t n,
                      const std::string& delivery);
  void _prompt_batch_export(const std::string& mode);
  void _export_batch_fix();
  // The folder the results were moved to; nothing when they stayed in the batch folder.
  std::optional<std::filesystem::path> _batch_export(bool check);
  void _move_dir_contents(const std::filesystem::path& src, const std::filesystem::path& dst);
  void _finish_batch_export(const std::filesystem::path& dst);
  void _show_batch_check_done(const std::filesystem::path& out_dir, std::size_t n);
  void _show_batch_done(const std::filesystem::path& out_dir, std::size_t n);
  std::filesystem::path _batch_tmp;
  std::size_t _batch_done_n = 0;
  std::vector<std::string> _batch_saved_names;  // the files the last batch export moved
  std::string _batch_delivery;

 private:
  std::string _link(const std::string& parent, const std::string& name, const std::string& text, std::function<void()> cmd);
  void _on_wheel(const std::string& widget, std::optional<long> delta);
  // A Tcl command running fn, its Tcl errors and ours kept inside the window.
  std::string _callback(const std::string& hint, std::function<void()> fn);
};

}  // namespace dorvane::gui
