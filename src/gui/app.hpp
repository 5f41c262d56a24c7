#pragma once
// The one application window. Its member functions are defined in one file per area:
// app_shell.cpp (construction, resize, styles), app_frame.cpp (the main window frame and its
// status bar), app_columns.cpp (the two working columns), app_services.cpp (the shared boxes),
// app_online.cpp (update offer, feedback, About and Help, folders and the desktop shortcut).
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "gui/helpers.hpp"
#include "gui/run_state.hpp"
#include "gui/tk/interp.hpp"
#include "platform/desktop.hpp"
#include "update_check/settings.hpp"
#include "update_check/update_check.hpp"

namespace dorvane::gui {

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

  // The working columns of the body.
  void _build_left(const std::string& parent);
  void _build_right(const std::string& parent);
  void _restore_template_lock();
  void _restore_manual_config();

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

 private:
  std::string _link(const std::string& parent, const std::string& name, const std::string& text, std::function<void()> cmd);
  void _on_wheel(const std::string& widget, std::optional<long> delta);
  // A Tcl command running fn, its Tcl errors and ours kept inside the window.
  std::string _callback(const std::string& hint, std::function<void()> fn);
};

}  // namespace dorvane::gui
