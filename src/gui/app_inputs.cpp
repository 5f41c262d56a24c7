// File rows, the pickers, the format-source switch, the profile-loaded box and the remembered
// template.
#include <thread>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "engine/engine.hpp"
#include "gui/app.hpp"
#include "gui/folder_chooser.hpp"
#include "gui/look.hpp"
#include "gui/wizard.hpp"

namespace dorvane::gui {

namespace {

std::string s(std::string_view v) { return std::string(v); }

std::string word_types() {
  return tk::list({tk::list({"Word 文档", "*.docx *.doc *.wps"}), tk::list({"所有文件", "*.*"})});
}

std::string template_types() {
  return tk::list({tk::list({"Word 模板与文档", TEMPLATE_PATTERNS}), tk::list({"所有文件", "*.*"})});
}

// Tk's own file dialog, in Chinese, taking a typed name as one name. Tk reads the name field of a
// multiple-choice dialog as a Tcl list, so "张三 初稿.docx" became two names that do not exist (and
// a brace an error in English); here it is one name unless it is a list of names that all exist
// (what choosing several files in the list puts there). A constant script: no user text in it.
constexpr const char* FILE_DIALOG_SETUP = R"TCL(
::msgcat::mclocale zh_cn
namespace eval ::tk {
  ::msgcat::mcload [file join $::tk_library msgs]
  ::msgcat::mcset zh_cn {File "%1$s"  does not exist.} {文件“%1$s”不存在。}
}
auto_load ::tk::dialog::file::ActivateEnt
proc ::tk::dialog::file::ActivateEnt {w} {
  upvar ::tk::dialog::file::[winfo name $w] data
  set text [$data(ent) get]
  if {!$data(-multiple)} {
    VerifyFileName $w $text
    return
  }
  # Each press adds its names to what an earlier press left: a second press of 打开 before the
  # dialog could close (its wait under another window's) chose the thesis twice.
  set data(selectFile) {}
  set names [list $text]
  if {![file exists [file join $data(selectPath) $text]] && ![catch {llength $text} n] && $n > 0} {
    set all 1
    foreach t $text {
      if {![file exists [file join $data(selectPath) $t]]} {
        set all 0
        break
      }
    }
    if {$all} {
      set names $text
    }
  }
  foreach t $names {
    VerifyFileName $w $t
  }
}
)TCL";

class TkDialogs : public Dialogs {
 public:
  // The script loads Tk's stock ActivateEnt with auto_load before it redefines the proc. Without
  // that, the stock file could load at the first dialog and replace ours. The change holds for the
  // whole interpreter, so running it again for a second TkDialogs only defines the same proc
  // again.
  TkDialogs(tk::Interp& tk, std::string parent) : tk_(tk), parent_(std::move(parent)) {
    try {
      tk_.call({"eval", FILE_DIALOG_SETUP});
    } catch (const std::exception&) {
      // Tk without its own file dialog (Windows, macOS): the system's takes names as they are.
    }
  }
  // With -multiple, Tk answers with a Tcl list, and split_list undoes its quoting, so a path with
  // spaces comes back as one entry. Cancel gives an empty string and so an empty vector, which
  // _pick_input takes as no choice.
  std::vector<std::string> open_files(const std::string& title) override {
    // A named local, so it lasts until the function returns and spans the whole time the dialog is
    // open. An unnamed temporary would end on this line, before the dialog is shown.
    const BoxWait open(tk_);
    const std::string r = tk_.call({"tk_getOpenFile", "-multiple", "1", "-title", title, "-filetypes", word_types()});
    return tk_.split_list(r);
  }
  std::optional<std::string> open_file(const std::string& title) override {
    // The one single-file pick is the template's.
    const BoxWait open(tk_);
    // Without -multiple the answer is the plain path, not a list. It must not go through
    // split_list, which would cut "a b.docx" in two.
    const std::string r = tk_.call({"tk_getOpenFile", "-title", title, "-filetypes", template_types()});
    if (r.empty()) return std::nullopt;
    return r;
  }
  // start counts only until a folder has been chosen through this object; after that the chooser
  // opens at the last choice. Cancel leaves last_folder_ as it was.
  std::optional<std::string> choose_folder(const std::string& title, const std::string& start) override {
    // Our own chooser: Tk's returns the shown folder, not the highlighted one, and makes none.
    auto r = choose_folder_dialog(tk_, parent_, title, last_folder_.empty() ? files::from_utf8(start) : last_folder_);
    if (r) last_folder_ = files::from_utf8(*r);
    return r;
  }
  void info(const std::string& title, const std::string& message) override { box("info", title, message); }
  void error(const std::string& title, const std::string& message) override { box("error", title, message); }

 private:
  void box(const std::string& icon, const std::string& title, const std::string& message) {
    message_box(tk_, parent_, icon, "ok", title, message);
  }
  // Held by reference: the interpreter must outlive this object.
  tk::Interp& tk_;
  std::string parent_;
  fs::path last_folder_;
};

// winfo manager names the geometry manager in charge of the widget and is empty after pack forget.
// This tells whether the widget has a place in the layout, not whether it can be seen: it stays
// true while the window is hidden.
bool is_packed(tk::Interp& tk, const std::string& w) { return tk.call({"winfo", "manager", w}) == "pack"; }

}  // namespace

std::unique_ptr<Dialogs> tk_dialogs(tk::Interp& tk, const std::string& parent) {
  return std::make_unique<TkDialogs>(tk, parent);
}

// The returned builder normalizes the source, extracts a profile from the result and gives back
// the path of the profile file. It gives nullopt when the extracted text is not a JSON object.
// Exceptions from the engine pass through, so the caller must catch them, as _start_pre_extraction
// does on its thread.
ProfileBuilder engine_profile_builder(std::function<void(const std::string&)> on_note) {
  return [on_note = std::move(on_note)](const std::string& src) -> std::optional<std::string> {
    engine::ConvJob job;
    // Declared after job and before the first engine call, so the cleanup runs on every way out,
    // exceptions included, while job still exists.
    struct Cleanup {
      engine::ConvJob& j;
      ~Cleanup() { engine::cleanup_conv_dirs(j); }
    } cleanup{job};
    const engine::Normalized norm = engine::normalize_input(src, job);
    if (norm.note && !norm.note->empty() && on_note) on_note(*norm.note);
    // The output name comes from src, the file the user chose, and not from norm.docx_path, which
    // is the engine's working input.
    const std::string out = files::to_utf8(template_profile_file(src));
    const std::string text = engine::run_build_profile(norm.docx_path, out);
    // Only an object is a profile: null, a list or a number would reach the checker as one.
    try {
      if (!json::loads(text).is_object()) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return out;
  };
}

// Returned by reference, so assigning to the result sets the override for every later caller. It
// starts as an empty function, which must be tested before it is called.
ProfileBuilder& App::profile_builder_override() {
  static ProfileBuilder fn;
  return fn;
}

// Builds one bordered row (badge, title with its mark, buttons, description) and returns the paths
// of the row and of its description label, so the caller can reconfigure them. Tk paths nest by
// dots, so each parent frame has to be created before the widgets inside it.
std::pair<std::string, std::string> App::_file_row(const std::string& parent, const std::string& name,
                                                   const std::string& icon, const std::string& title,
                                                   const std::string& mark, const std::string& mark_color,
                                                   const std::string& desc, const std::string& btn_text,
                                                   std::function<void()> cmd, const std::string& btn2_text,
                                                   std::function<void()> cmd2) {
  const std::string white = "#ffffff";
  const std::string box = parent + "." + name, top = box + ".top", badge = top + ".badge", col = top + ".col",
                    tline = col + ".tline", strip = box + ".buttons", label = box + ".name";
  tk.call({"frame", box, "-background", white, "-highlightthickness", "1", "-highlightbackground", "#e3dccb",
           "-highlightcolor", "#e3dccb"});
  tk.call({"pack", box, "-fill", "x", "-padx", "14", "-pady", "6"});
  tk.call({"frame", top, "-background", white});
  tk.call({"pack", top, "-fill", "x", "-padx", "10", "-pady", "8 4"});
  tk.call({"label", badge, "-text", icon, "-background", white, "-foreground", s(CINNABAR), "-font", s(F_ICON),
           "-padx", "7", "-pady", "4", "-highlightthickness", "1", "-highlightbackground", s(CINNABAR),
           "-highlightcolor", s(CINNABAR)});
  tk.call({"pack", badge, "-side", "left", "-padx", "0 8"});
  tk.call({"frame", col, "-background", white});
  tk.call({"pack", col, "-side", "left", "-fill", "x", "-expand", "1"});
  tk.call({"frame", tline, "-background", white});
  tk.call({"pack", tline, "-fill", "x"});
  tk.call({"label", tline + ".title", "-text", title, "-background", white, "-foreground", s(INK), "-font",
           s(F_SUBTITLE)});
  tk.call({"pack", tline + ".title", "-side", "left"});
  tk.call({"label", tline + ".mark", "-text", " " + mark, "-background", white, "-foreground", mark_color, "-font",
           s(F_FOOT)});
  tk.call({"pack", tline + ".mark", "-side", "left"});
  // The buttons sit right of the title, or under it where the column is narrow (_fit_columns).
  tk.call({"frame", strip, "-background", white});
  // The strip is a child of the row but is laid out inside top, so it can be packed elsewhere in
  // the row without being rebuilt. It has to be created after top: Tk stacks later siblings
  // higher, and a strip below top would be hidden by it.
  tk.call({"pack", strip, "-in", top, "-side", "right"});
  const auto button = [&](const std::string& w, const std::string& text, std::function<void()> fn) {
    // The width is the measured text width but at least 10, so short captions still give buttons
    // of equal size: a measure of 6 becomes 10, while 14 stays 14.
    tk.call({"ttk::button", w, "-style", "Ghost.TButton", "-text", text, "-width",
             std::to_string(std::max(10, _btn_display_width(text))), "-command",
             tk::list({_callback(name + "_pick", std::move(fn))})});
  };
  // The second button needs both a caption and a command. It is packed first because both use
  // -side left, which puts it to the left of the main one.
  if (!btn2_text.empty() && cmd2) {
    button(strip + ".second", btn2_text, std::move(cmd2));
    tk.call({"pack", strip + ".second", "-side", "left", "-padx", "0 6"});
  }
  button(strip + ".main", btn_text, std::move(cmd));
  tk.call({"pack", strip + ".main", "-side", "left"});
  tk.call({"label", label, "-text", desc, "-background", white, "-foreground", s(MUTED), "-font", s(F_FOOT),
           "-anchor", "w", "-justify", "left", "-wraplength", "420"});
  tk.call({"pack", label, "-anchor", "w", "-fill", "x", "-padx", "10", "-pady", "0 8"});
  return {box, label};
}

void App::_update_thesis_status() {
  const ThesisStatus v = thesis_status(state.thesis_paths);
  tk.call({_thesis_dot, "configure", "-text", v.dot.text, "-foreground", v.dot.colour});
  tk.call({_thesis_lbl, "configure", "-text", v.label.text, "-foreground", v.label.colour});
  tk.call({_thesis_name, "configure", "-text", v.name.text, "-foreground", v.name.colour});
}

// Nothing changes until the user has passed every gate: no run in progress, at least one file
// chosen, and consent to lose existing results. Leaving at any of them keeps the current theses.
void App::_pick_input() {
  if (_refuse_while_running(THESES_BUSY)) return;
  const std::vector<std::string> chosen = dialogs->open_files("选择待处理论文（可多选批量导入）");
  if (chosen.empty()) return;
  std::vector<fs::path> paths;
  for (const auto& p : chosen) paths.push_back(files::from_utf8(p));
  if (!_may_drop_results(DropCause::theses)) return;
  // Worked out before paths is moved into _set_theses, which leaves the vector without its
  // contents, but shown only after the new theses are in place.
  const std::optional<FolderNotice> notice = picked_outputs_notice(paths);
  _set_theses(std::move(paths));
  if (notice) dialogs->info(notice->title, notice->text);
}

// True means the caller may go on, either because there is nothing to ask about or because the
// user said yes. Call it before changing any state, since a no must leave everything as it was.
bool App::_may_drop_results(DropCause cause) {
  const auto q = drop_results_question(state, cause);
  return !q || flow_dialogs->ask_yes_no(q->title, q->text);
}

// Makes paths the current theses and clears what was produced for the earlier ones. paths must not
// be empty, because front() is read without a test; both pickers return early on an empty choice.
void App::_set_theses(std::vector<fs::path> paths) {
  state.thesis_paths = std::move(paths);
  state.thesis_path.set(files::to_utf8(state.thesis_paths.front()));
  _drop_road_conversion();
  _update_thesis_status();
  // What steps ② and ③ made belongs to the theses before: gone with them.
  for (const auto& [mode, out] : state._fix_outs) files::remove_tree(out.doc.parent_path());
  // An empty _batch_tmp means there is no batch folder to remove. It is cleared right after the
  // removal so that the next change of theses does not act on the old path.
  if (!_batch_tmp.empty()) files::remove_tree(_batch_tmp);
  _batch_tmp.clear();
  _batch_done_n = 0;
  _batch_saved_names.clear();
  _batch_delivery.clear();
  _pending_report.clear();
  // Runs after the folders are removed, because the loop above finds them through state._fix_outs.
  reset_thesis_steps(state);
  _set_status("请按步骤操作", s(MUTED));
  _set_bar("idle");
  _refresh_wizard();
}

// The folder is scanned before the question about dropping results, so a folder with nothing to
// import ends in a notice and costs the user nothing.
void App::_pick_folder() {
  if (_refuse_while_running(THESES_BUSY)) return;
  const auto folder = dialogs->choose_folder("选择论文所在文件夹（自动导入其中所有 Word 文档）", "");
  if (!folder) return;
  std::vector<fs::path> found, own;
  try {
    found = scan_folder(files::from_utf8(*folder), &own);
  } catch (const fs::filesystem_error&) {
    // Gone or closed to us since the dialog: say so rather than fail without a word.
    dialogs->error("无法读取文件夹", "无法读取该文件夹，请确认它仍然存在且有权限访问：\n" + *folder);
    return;
  }
  // The count has to be taken here: found is moved from further down. For a count of 0
  // folder_notice must return a notice, since the branch below reads it directly.
  const std::optional<FolderNotice> notice = folder_notice(found.size(), own);
  if (found.empty()) {
    dialogs->info(notice->title, notice->text);
    return;
  }
  if (!_may_drop_results(DropCause::theses)) return;
  _set_theses(std::move(found));
  if (notice) dialogs->info(notice->title, notice->text);
}

// The new path and the reset flags go into state first and _rules_changed comes last, because it
// redraws the profile strip and the wizard from that state.
void App::_pick_template() {
  if (_refuse_while_running()) return;
  const auto chosen = dialogs->open_file("选择学校模板");
  if (!chosen) return;
  if (!_may_drop_results(DropCause::template_file)) return;
  state.template_path.set(*chosen);
  tk.call({_template_name, "configure", "-text", _clip(files::to_utf8(files::from_utf8(*chosen).filename())),
           "-foreground", s(INK)});
  tk.call({_tpl_dot, "configure", "-text", "✓", "-foreground", s(OKC)});
  tk.call({_tpl_lbl, "configure", "-text", "模板已选择", "-foreground", s(INK)});
  state._profile_abandoned = false;
  state._profile_confirmed = false;
  // The profile of the previous template no longer describes the chosen one; the next step that
  // needs a profile builds it from this template.
  state.profile_path.set("");
  // While a template is remembered, the remembered path follows the new choice. Otherwise the next
  // start would load the previous template again.
  if (state._tpl_locked) _save_template_lock(*chosen);
  _rules_changed();
}

// True means the caller must stop; the user has already been told why. Handlers test it first,
// before any dialog or change.
bool App::_refuse_while_running(const char* why) {
  if (!state.running) return false;
  dialogs->info("正在处理", why);
  return true;
}

// Call this after the new template, source or profile is in state: _update_profile_box reads
// profile_path and the mode from there. Step results and the pending report are dropped because
// they were made under the old rules.
void App::_rules_changed() {
  reset_step_fields(state);
  _pending_report.clear();
  _set_status("请按步骤操作", s(MUTED));
  _set_bar("idle");
  _update_profile_box();
  _refresh_wizard();
}

// When this runs, input_mode may already hold the new choice while _applied_mode holds the one in
// force. If the user picks "manual" during a run, input_mode goes back to the old mode, the
// refusal is shown and the function returns with the layout untouched.
void App::_set_input_mode() {
  const std::string mode = state.input_mode.get();
  if (mode != _applied_mode) {
    // The radio shows the source in force while a refusal or a question about the change is
    // open; it takes the new one only once the change is made.
    state.input_mode.set(_applied_mode);
    if (_refuse_while_running() || !_may_drop_results(DropCause::source)) return;
    state.input_mode.set(mode);
  }
  // The two panels exclude each other: one is forgotten before the other is packed. The is_packed
  // tests make repeated calls harmless, and -after keeps the panel directly under the mode switch.
  if (mode == "manual") {
    if (is_packed(tk, _template_box)) tk.call({"pack", "forget", _template_box});
    if (!is_packed(tk, _manual_frame)) {
      tk.call({"pack", _manual_frame, "-fill", "x", "-padx", "10", "-pady", "4 6", "-after", _mode_frame});
    }
    // Only the manual profile is used now: a template's profile no longer is.
    state.profile_path.set(state._manual_filled ? state.manual_profile_path : std::string());
    _refresh_manual_status();
  } else {
    if (is_packed(tk, _manual_frame)) tk.call({"pack", "forget", _manual_frame});
    if (!is_packed(tk, _template_box)) {
      tk.call({"pack", _template_box, "-fill", "x", "-padx", "14", "-pady", "2", "-after", _mode_frame});
    }
    // Leaving manual mode discards the filled form's profile, so coming back shows the form as not
    // filled. The empty profile_path leaves the next step that needs a profile to build one from
    // the template.
    state._manual_filled = false;
    state.manual_profile_path.clear();
    state.profile_path.set("");
    _refresh_manual_status();
  }
  // Has to be read before _applied_mode is overwritten, or it would always be false. A call that
  // confirms the mode already in force only redraws and keeps the step results; a real change goes
  // through _rules_changed, which does the same redraws itself.
  const bool changed = mode != _applied_mode;
  _applied_mode = mode;
  if (changed) {
    _rules_changed();
  } else {
    _update_profile_box();
    _refresh_wizard();
  }
}

// The button and the status line are drawn from _manual_filled alone, so call this after each
// change of that flag.
void App::_refresh_manual_status() {
  if (state._manual_filled) {
    tk.call({_manual_btn, "configure", "-text", "重新填写格式 ›", "-background", "#f0e7d2", "-foreground", "#6f5526",
             "-activebackground", "#e3dccb", "-activeforeground", "#6f5526"});
    tk.call({_manual_status, "configure", "-text", "✓ 已填写手动格式（点此修改）"});
  } else {
    tk.call({_manual_btn, "configure", "-text", "手动填写格式要求 ›", "-background", "#e3a93b", "-foreground",
             "#5a3d12", "-activebackground", "#f0bf5e", "-activeforeground", "#5a3d12"});
    tk.call({_manual_status, "configure", "-text", ""});
  }
}

// Drops the profile in use but does not touch template_path, so the chosen template stays
// selected.
void App::_clear_profile() {
  if (_refuse_while_running() || !_may_drop_results(DropCause::clear)) return;
  state.profile_path.set("");
  state._profile_confirmed = false;
  state._profile_abandoned = false;
  if (state.input_mode.get() == "manual") {
    // The manual profile is dropped with it: the steps use the general rules until the form is
    // filled again, and the strip says so.
    state._manual_filled = false;
    state.manual_profile_path.clear();
    _refresh_manual_status();
  }
  _rules_changed();
}

void App::_update_profile_box() {
  // An empty path means the strip has not been built yet, so there is nothing to configure.
  if (profile_box.empty()) return;
  const std::string p = text::strip(state.profile_path.get());
  std::error_code ec;
  // The error_code form makes an unreadable path count as missing instead of throwing in the
  // middle of a redraw.
  const bool exists = !p.empty() && fs::is_regular_file(files::from_utf8(p), ec);
  // In manual mode only the manual profile counts, whatever a template left behind.
  const bool right_kind = state.input_mode.get() != "manual" || p == state.manual_profile_path;
  // Always shown: the strip names the rules the next step uses, the general ones included.
  const ProfileStrip shown = profile_box_text(state, exists && right_kind);
  profile_info_var.set(shown.text);
  // Abandoned is tested first, so it shows the error colour even if a profile is in use. The clear
  // button depends on in_use alone.
  tk.call({profile_box + ".dot", "configure", "-foreground",
           state._profile_abandoned ? s(ERRC) : shown.in_use ? s(OKC) : s(MUTED)});
  tk.call({profile_box + ".clear", "configure", "-state", shown.in_use ? "normal" : "disabled"});
  // The strip is packed again on each call, which moves it under whichever panel is showing, or
  // under the mode switch if neither is. So _set_input_mode swaps the panels before it calls this.
  std::string after = _mode_frame;
  if (is_packed(tk, _manual_frame)) {
    after = _manual_frame;
  } else if (is_packed(tk, _template_box)) {
    after = _template_box;
  }
  tk.call({"pack", profile_box, "-fill", "x", "-padx", "14", "-pady", "4 8", "-after", after});
}

// ---- the remembered template ----

fs::path App::_template_lock_path() const { return template_lock_file(); }

// The file is written first: if that throws, the flag and the button keep their old state and the
// user sees no false confirmation. The failure goes only to the debug log, as the template can
// still be used in this session.
void App::_save_template_lock(const std::string& path) {
  try {
    write_template_lock(_template_lock_path(), path);
    state._tpl_locked = true;
    _paint_lock_btn();
    _flash_lock("✓ 已记住，下次打开自动载入");
  } catch (const std::exception& e) {
    state._debug(std::string("[模板锁定保存失败] ") + e.what());
  }
}

std::optional<std::string> App::_load_template_lock() const { return read_template_lock(_template_lock_path()); }

void App::_delete_template_lock() {
  // With an error_code, a file that is already gone or cannot be reached does not throw out of the
  // click handler.
  std::error_code ec;
  const fs::path f = _template_lock_path();
  if (fs::is_regular_file(f, ec)) fs::remove(f, ec);
  state._tpl_locked = false;
  _paint_lock_btn();
  _flash_lock("已取消记住");
}

// Reads only _tpl_locked, so the flag must be set before the call.
void App::_paint_lock_btn() {
  if (state._tpl_locked) {
    tk.call({_lock_btn, "configure", "-text", "✓ 已记住（点此取消）", "-background", "#2f7d32", "-foreground", "white",
             "-activebackground", "#3c9a40", "-activeforeground", "white"});
  } else {
    tk.call({_lock_btn, "configure", "-text", "记住此模板", "-background", "#e3a93b", "-foreground", "#5a3d12",
             "-activebackground", "#f0bf5e", "-activeforeground", "#5a3d12"});
  }
}

void App::_flash_lock(const std::string& msg) {
  tk.call({_lock_tip, "configure", "-text", msg});
  // Tcl's own timer clears the tip after 1800 ms, so nothing blocks meanwhile. tk::list keeps the
  // empty text as a real argument; in a plain joined string it would vanish and leave -text
  // without a value.
  tk.call({"after", "1800", tk::list({_lock_tip, "configure", "-text", ""})});
}

void App::_on_lock_click() {
  if (state._tpl_locked) {
    _delete_template_lock();
    return;
  }
  const std::string p = text::strip(state.template_path.get());
  std::error_code ec;
  // Only a path that names an existing file is remembered, and it is the stripped form that is
  // tested and saved.
  if (p.empty() || !fs::is_regular_file(files::from_utf8(p), ec)) {
    dialogs->info("先选择模板", "请先选择学校模板，再点“记住此模板”。");
    return;
  }
  _save_template_lock(p);
}

// Brings back the remembered template and starts reading its profile in the background. With
// nothing remembered, the window stays as it is.
void App::_restore_template_lock() {
  const auto p = _load_template_lock();
  if (!p || p->empty()) return;
  std::error_code ec;
  // The template was moved or deleted since it was remembered: the record is dropped too, so the
  // next start does not stop at the same dead path.
  if (!fs::is_regular_file(files::from_utf8(*p), ec)) {
    _delete_template_lock();
    return;
  }
  state._tpl_locked = true;
  _paint_lock_btn();
  state.template_path.set(*p);
  tk.call({_template_name, "configure", "-text", _clip(files::to_utf8(files::from_utf8(*p).filename())),
           "-foreground", s(INK)});
  tk.call({_tpl_dot, "configure", "-text", "✓", "-foreground", s(OKC)});
  tk.call({_tpl_lbl, "configure", "-text", "模板已选择（已记住）", "-foreground", s(INK)});
  _flash_lock("已自动载入记住的模板");
  _refresh_wizard();
  // Comes last because the extraction takes its stamp from state, which must already hold this
  // template.
  _start_pre_extraction(*p);
}

// Builds the profile ahead of need, so the window stays usable meanwhile. A template that
// _reuse_confirmed accepts needs no thread, only a redraw of the strip.
void App::_start_pre_extraction(const std::string& template_path) {
  if (_reuse_confirmed(template_path)) {
    _update_profile_box();
    return;
  }
  // Taken on the calling thread before the worker starts. If template A is being read and the user
  // picks B, the stamps differ when A's result arrives, and B's state is not overwritten.
  const ExtractStamp stamp = extract_stamp(state);
  auto queue = tk.queue();
  // The worker gets its own copies of the builder, path and stamp. It touches state and widgets
  // only through closures posted to the queue, because the interpreter belongs to the UI thread.
  std::thread([queue, stamp, template_path, build = profile_builder, this] {
    std::optional<std::string> result;
    try {
      result = build(template_path);
    } catch (const std::exception& e) {
      // The text is copied because e is gone by the time the posted closure runs. The early return
      // posts no result, so profile_path stays as it was.
      const std::string why = e.what();
      queue->post([this, why] { state._debug("[模板预提取失败] " + why); });
      return;
    }
    queue->post([this, stamp, result] {
      // A result for a template, format source or run that is no longer the current one is dropped.
      if (!(extract_stamp(state) == stamp)) return;
      // No result becomes an empty path, which reads as no profile. Even a good result is stored
      // as unconfirmed, since nobody has looked at it yet.
      state.profile_path.set(result ? *result : std::string());
      state._profile_confirmed = false;
      state._profile_abandoned = false;
      _update_profile_box();
    });
  }).detach();
}

}  // namespace dorvane::gui
