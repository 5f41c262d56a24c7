// Construction of the main window, font rescaling on resize, styles.
#include <string>

#include "base/files.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"

namespace dorvane::gui {

namespace {
// Tcl answers in strings. Text without leading digits, or a number too large for int, counts as 0.
int to_int(const std::string& s) {
  try {
    return std::stoi(s);
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace

App::App(tk::Interp& tk_, Look& look_) : tk(tk_), look(look_) {
  tk.call({"wm", "title", root, "Dorvane · 导师版"});
  const WindowPlan plan = initial_window(to_int(tk.call({"winfo", "screenwidth", root})),
                                         to_int(tk.call({"winfo", "screenheight", root})));
  tk.call({"wm", "geometry", root, std::to_string(plan.width) + "x" + std::to_string(plan.height)});
  tk.call({"wm", "minsize", root, std::to_string(plan.min_width), std::to_string(plan.min_height)});
  try {
    // The screen is measured again after the geometry is set, and from this second plan just the
    // zoomed flag is used.
    const WindowPlan again = initial_window(to_int(tk.call({"winfo", "screenwidth", root})),
                                            to_int(tk.call({"winfo", "screenheight", root})));
    if (again.zoomed) {
      // X11 has no "zoomed" state; its window managers take the attribute instead.
      if (tk.call({"tk", "windowingsystem"}) == "x11") {
        tk.call({"wm", "attributes", root, "-zoomed", "1"});
      } else {
        tk.call({"wm", "state", root, "zoomed"});
      }
    }
  } catch (const tk::TclError&) {
    // Best effort: the window keeps the computed size.
  }
  try {
    if (tk.call({"tk", "windowingsystem"}) == "win32" && std::filesystem::is_regular_file(ICON_ICO())) {
      tk.call({"wm", "iconbitmap", root, files::to_utf8(ICON_ICO())});
    }
  } catch (const std::exception&) {
  }
  // Replaces Tk's default of destroying the window, so _on_close can ask its question and wait for
  // the workers first.
  tk.call({"wm", "protocol", root, "WM_DELETE_WINDOW", tk::list({_callback("on_close", [this] { _on_close(); })})});
  tk.call({"bind", root, "<Configure>", tk::list({_callback("on_resize", [this] { _on_resize(); })})});
  // The state's variables are bound before any widget is built, and both restores run after the
  // widgets.
  state.bind_vars(tk);
  _build_style();
  _build_widgets();
  _restore_template_lock();
  _restore_manual_config();
  tk.call({"after", "800", tk::list({_callback("auto_shortcut", [this] { _maybe_auto_shortcut(); })})});
}

// A binding on the toplevel also fires for its child widgets, so the root's own width is asked for
// here. An unreadable width skips this event, and without a factor the fonts stay as they are.
void App::_on_resize() {
  int width = 0;
  try {
    width = std::stoi(tk.call({"winfo", "width", root}));
  } catch (const std::exception&) {
    return;
  }
  if (auto factor = resize.on_width(width)) _apply_scale(tk, look, *factor);
}

void App::_build_style() { _register_app_styles(tk); }

// Wraps a C++ function as a Tcl command. A std::exception ends here as a debug line carrying the
// hint, so it does not travel through the interpreter's event loop.
std::string App::_callback(const std::string& hint, std::function<void()> fn) {
  return tk.command(hint, [this, hint, fn = std::move(fn)](const tk::Words&) {
    try {
      fn();
    } catch (const std::exception& e) {
      state._debug("[界面操作失败] " + hint + ": " + e.what());
    }
    return std::string();
  });
}

}  // namespace dorvane::gui
