#include "gui/start.hpp"

#include "base/files.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "platform/dpi.hpp"
#include "platform/error_box.hpp"

namespace dorvane::gui {

const std::vector<std::string_view> RUN_FOLDER_PREFIXES = {"zuk_batch_", "zuk_fix_", "zuk_conv_"};

int main(const std::vector<std::string>& /*argv*/, std::ostream& /*out*/, std::ostream& err) {
  // A window that was killed left its run folders (students' copies and reports) behind.
  files::remove_dead_temp_dirs(RUN_FOLDER_PREFIXES);
  std::unique_ptr<tk::Interp> tk;
  try {
    tk = tk::Interp::create(true);
  } catch (const tk::TclError&) {
    _show_error_win(std::string(TK_MISSING_TEXT), err);
    return 1;
  }
  run_main(*tk, online_launch());
  return 0;
}

void _show_error_win(const std::string& msg, std::ostream& err) noexcept {
  platform::show_error_box("Dorvane", msg, err);
}

std::unique_ptr<App> open_main_window(tk::Interp& tk, Look& look) {
  platform::set_process_dpi_aware();
  // Nothing is shown before fonts, icon and styles are in place.
  tk.call({"wm", "withdraw", "."});
  _init_fonts(tk, look);
  _apply_app_icon(tk, look, ".", true);
  _register_app_styles(tk);
  tk.call({"wm", "deiconify", "."});
  return std::make_unique<App>(tk, look);
}

void run_main(tk::Interp& tk, LaunchStarter start_launch) {
  Look look;
  auto app = open_main_window(tk, look);
  start_launch(app->online,
               post_to_window(tk.queue(), [a = app.get()](const update_check::LaunchResult& res) { a->_on_launch_check(res); }));
  tk.main_loop();
  // Posts that arrive from now on find the window gone.
  tk.queue()->close();
  // However the window went, this run's temporary folders go with it.
  app->run_temp->remove_all();
  app->_drop_road_conversion();
}

}  // namespace dorvane::gui
