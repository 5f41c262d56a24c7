// The main window frame: top bar, header, the scrolling two-column body, status bar and footer.
#include <algorithm>
#include <string>

#include "gui/app.hpp"
#include "gui/look.hpp"

namespace dorvane::gui {

namespace {
std::string s(std::string_view v) { return std::string(v); }
}  // namespace

std::string App::_link(const std::string& parent, const std::string& name, const std::string& text,
                       std::function<void()> cmd) {
  const std::string w = parent + "." + name;
  tk.call({"label", w, "-text", text, "-background", s(PAPER), "-foreground", s(ACCENT), "-font",
           look.fixed_font("KaiTi", 13), "-cursor", "hand2"});
  tk.call({"bind", w, "<Button-1>", tk::list({_callback(name, std::move(cmd))})});
  tk.call({"bind", w, "<Enter>", tk::list({w, "configure", "-foreground", "#33465c"})});
  tk.call({"bind", w, "<Leave>", tk::list({w, "configure", "-foreground", s(ACCENT)})});
  return w;
}

void App::_build_widgets() {
  tk.call({root, "configure", "-background", s(PAPER)});
  // A screen under 900 pixels high leaves the body little height: the frame around it is made
  // tighter, so the step card's main button and the profile strip are in view as the window opens.
  const bool tight = std::stoi(tk.call({"winfo", "screenheight", root})) < 900;
  const auto pad = [tight](const char* roomy, const char* tight_pad) { return std::string(tight ? tight_pad : roomy); };

  // Top bar: links packed against the right edge, so they read from left to right as
  // (桌面图标 ｜) 关 于 ｜ 帮 助 ｜ 反 馈.
  const std::string topbar = ".topbar";
  tk.call({"frame", topbar, "-background", s(PAPER)});
  tk.call({"pack", topbar, "-fill", "x", "-padx", "20", "-pady", pad("10 0", "4 0")});
  tk.call({"label", topbar + ".spacer", "-background", s(PAPER)});
  tk.call({"pack", topbar + ".spacer", "-side", "left", "-expand", "1"});
  int seps = 0;
  const auto separator = [&] {
    const std::string w = topbar + ".sep" + std::to_string(++seps);
    tk.call({"label", w, "-text", "｜", "-background", s(PAPER), "-foreground", "#c9c0ae", "-font",
             look.fixed_font("Microsoft YaHei", 12)});
    tk.call({"pack", w, "-side", "right", "-padx", "0 8"});
  };
  tk.call({"pack", _link(topbar, "feedback", "反 馈", [this] { _feedback_dialog(); }), "-side", "right"});
  separator();
  tk.call({"pack", _link(topbar, "help", "帮 助", [this] { show_help(); }), "-side", "right"});
  separator();
  tk.call({"pack", _link(topbar, "about", "关 于", [this] { show_about(); }), "-side", "right", "-padx", "0 8"});
  if (_is_frozen_exe()) {
    separator();
    tk.call({"pack", _link(topbar, "shortcut", "桌面图标", [this] { _create_desktop_shortcut(); }), "-side", "right",
             "-padx", "0 8"});
  }

  // Header: title, edition badge, subtitle.
  const std::string header = ".header", row = ".header.title_row";
  tk.call({"frame", header, "-background", s(PAPER)});
  tk.call({"pack", header, "-fill", "x", "-padx", "20", "-pady", pad("14 6", "2 4")});
  tk.call({"frame", row, "-background", s(PAPER)});
  tk.call({"pack", row});
  tk.call({"label", row + ".title", "-text", "D o r v a n e", "-background", s(PAPER), "-foreground", s(INK), "-font",
           s(F_TITLE)});
  tk.call({"pack", row + ".title", "-side", "left"});
  const std::string badge = row + "._badge";
  tk.call({"frame", badge, "-background", s(CINNABAR), "-padx", "9", "-pady", "2"});
  tk.call({"pack", badge, "-side", "left", "-padx", "10 0"});
  tk.call({"label", badge + ".text", "-text", "导师版", "-background", s(CINNABAR), "-foreground", "#ffffff", "-font",
           look.fixed_font("Microsoft YaHei", 12, true)});
  tk.call({"pack", badge + ".text"});
  tk.call({"label", header + ".subtitle", "-text", "DORVANE · 导师专用 · 高校论文格式规范引擎", "-background",
           s(PAPER), "-foreground", "#8b8378", "-font", s(F_SUBTITLE)});
  tk.call({"pack", header + ".subtitle", "-pady", pad("6 0", "2 0")});

  tk.call({"frame", ".rule", "-height", "2", "-background", s(CINNABAR)});
  tk.call({"pack", ".rule", "-fill", "x", "-padx", "20"});

  // Body: a canvas scrolls the frame that holds both columns.
  const std::string body = ".body";
  _body_cv = body + ".cv";
  const std::string sb = body + ".sb", main = _body_cv + ".main";
  tk.call({"frame", body, "-background", s(PAPER)});
  tk.call({"pack", body, "-fill", "both", "-expand", "1", "-padx", "20", "-pady", pad("14", "8 4")});
  tk.call({"canvas", _body_cv, "-background", s(PAPER), "-highlightthickness", "0", "-yscrollincrement",
           std::to_string(WHEEL_INCREMENT)});
  tk.call({"ttk::scrollbar", sb, "-orient", "vertical", "-style", "Vertical.TScrollbar", "-command",
           tk::list({_body_cv, "yview"})});
  tk.call({_body_cv, "configure", "-yscrollcommand", tk::list({sb, "set"})});
  tk.call({"pack", sb, "-side", "right", "-fill", "y"});
  tk.call({"pack", _body_cv, "-side", "left", "-fill", "both", "-expand", "1"});
  tk.call({"frame", main, "-background", s(PAPER)});
  _body_win = tk.call({_body_cv, "create", "window", "0", "0", "-window", main, "-anchor", "nw"});
  for (const char* col : {"0", "1"}) {
    // No minimum: on a small screen the columns share what there is and their texts wrap.
    tk.call({"grid", "columnconfigure", main, col, "-weight", "1", "-uniform", "half"});
  }
  tk.call({"grid", "rowconfigure", main, "0", "-weight", "1"});
  const std::string left = main + ".left", right = main + ".right";
  tk.call({"frame", left, "-background", s(PAPER)});
  tk.call({"grid", left, "-row", "0", "-column", "0", "-sticky", "nsew", "-padx", "0 12"});
  tk.call({"frame", right, "-background", s(PAPER)});
  tk.call({"grid", right, "-row", "0", "-column", "1", "-sticky", "nsew"});
  _build_left(left);
  _build_right(right);
  const std::string sync = tk::list({_callback("sync_body", [this] { _sync_body(); })});
  tk.call({"bind", main, "<Configure>", sync});
  tk.call({"bind", _body_cv, "<Configure>", sync});
  // The columns get their widths after the body's: their rows are fitted again then.
  const std::string fit = tk::list({_callback("fit_columns", [this] { _fit_columns(); })});
  tk.call({"bind", left + ".card", "<Configure>", fit});
  tk.call({"bind", tk.call({"winfo", "parent", _btn_annotate}), "<Configure>", fit});
  if (!_wheel_bound) {
    const std::string wheel = tk.command("on_wheel", [this](const tk::Words& a) {
      try {
        std::optional<long> delta;
        if (a.size() > 1) delta = std::stol(a[1]);
        _on_wheel(a.empty() ? std::string() : a[0], delta);
      } catch (const std::exception&) {
        // A wheel event over a window being torn down, or a delta that is not a number.
      }
      return std::string();
    });
    tk.call({"bind", "all", "<MouseWheel>", tk::list({wheel, "%W", "%D"})});
    // X11 delivers the wheel as buttons 4 and 5.
    tk.call({"bind", "all", "<Button-4>", tk::list({wheel, "%W", "120"})});
    tk.call({"bind", "all", "<Button-5>", tk::list({wheel, "%W", "-120"})});
    _wheel_bound = true;
  }

  // Footer, rule and status bar, against the bottom edge.
  const std::string footer = ".footer", f2 = ".footer.f2";
  tk.call({"frame", footer, "-background", s(PAPER)});
  tk.call({"pack", footer, "-side", "bottom", "-fill", "x", "-pady", pad("0 18", "0 6")});
  tk.call({"label", footer + ".note", "-text", "Dorvane · 导师版 — 本机处理，文件不会上传任何服务器", "-background",
           s(PAPER), "-foreground", s(MUTED), "-font", s(F_FOOT)});
  tk.call({"pack", footer + ".note"});
  tk.call({"frame", f2, "-background", s(PAPER)});
  tk.call({"pack", f2, "-pady", pad("3 0", "1 0")});
  tk.call({"label", f2 + ".contact", "-text", s(FOOTER_CONTACT), "-background", s(PAPER), "-foreground", s(MUTED),
           "-font", s(F_FOOT)});
  tk.call({"pack", f2 + ".contact", "-side", "left"});
  tk.call({"pack", _site_label(f2, "site"), "-side", "left", "-padx", "6 0"});

  tk.call({"frame", ".footrule", "-height", "1", "-background", s(LINE)});
  tk.call({"pack", ".footrule", "-side", "bottom", "-fill", "x", "-padx", "20"});

  const std::string bar = ".statusbar";
  tk.call({"frame", bar, "-background", s(PANEL)});
  tk.call({"pack", bar, "-side", "bottom", "-fill", "x", "-padx", "20", "-pady", pad("6", "3")});
  bar_dot = bar + ".dot";
  bar_left = bar + ".left";
  bar_right = bar + ".right";
  tk.call({"label", bar_dot, "-text", "●", "-background", s(PANEL), "-foreground", s(OKC), "-font", s(F_FOOT)});
  tk.call({"pack", bar_dot, "-side", "left", "-padx", "0 6"});
  tk.call({"label", bar_left, "-text", "Dorvane · 导师版", "-background", s(PANEL), "-foreground", s(MUTED), "-font",
           s(F_FOOT)});
  tk.call({"pack", bar_left, "-side", "left"});
  tk.call({"label", bar_right, "-text", "请按步骤操作", "-background", s(PANEL), "-foreground", s(MUTED), "-font",
           s(F_FOOT)});
  tk.call({"pack", bar_right, "-side", "right"});
  _set_bar("idle");
}

void App::_fit_columns() {
  const std::string left = _body_cv + ".main.left.card";
  const int lw = std::stoi(tk.call({"winfo", "width", left}));
  if (lw <= 2) return;
  // File rows: the description wraps with the column; the buttons move under the title when the
  // title and they do not fit side by side.
  for (const std::string& box : {_thesis_box, _template_box}) {
    tk.call({box + ".name", "configure", "-wraplength", std::to_string(std::max(120, lw - 60))});
    const std::string top = box + ".top", strip = box + ".buttons";
    const int need = std::stoi(tk.call({"winfo", "reqwidth", top + ".badge"})) +
                     std::stoi(tk.call({"winfo", "reqwidth", top + ".col.tline"})) +
                     std::stoi(tk.call({"winfo", "reqwidth", strip})) + 60;
    const bool beside = need <= lw;
    const bool is_beside = tk.call({"lindex", tk.call({"pack", "info", strip}), "1"}) == top;
    if (beside && !is_beside) {
      tk.call({"pack", strip, "-in", top, "-side", "right", "-anchor", "center", "-padx", "0", "-pady", "0"});
    } else if (!beside && is_beside) {
      tk.call({"pack", strip, "-in", box, "-side", "top", "-anchor", "e", "-after", top, "-padx", "10", "-pady", "0 4"});
    }
  }
  // The profile strip wraps within the card instead of running out of it.
  const int strip_room = lw - 28 - std::stoi(tk.call({"winfo", "reqwidth", profile_box + ".dot"})) -
                         std::stoi(tk.call({"winfo", "reqwidth", profile_box + ".clear"})) - 40;
  tk.call({_profile_info_lbl, "configure", "-wraplength", std::to_string(std::max(80, strip_room)), "-justify", "left"});
  // So does the status line within the wizard card, broken by _show_status (Tk's wrapping, set a
  // little wider, breaks none of its lines again).
  const int status_w = std::stoi(tk.call({"winfo", "width", tk.call({"winfo", "parent", status_lbl})}));
  if (status_w > 2) {
    const int room = std::max(80, status_w - std::stoi(tk.call({"winfo", "reqwidth", status_dot})) - 16);
    tk.call({status_lbl, "configure", "-wraplength", std::to_string(room + 8), "-justify", "left"});
    _status_room = room;
    _show_status();
  }
  // The delivery options: their full labels where all three fit in a row, short ones where not.
  static const std::pair<const char*, const char*> labels[] = {
      {"① 只批注·不改原稿", "① 只批注"}, {"② 一键修正·直接改好", "② 一键修正"}, {"③ ①+② 都要", "③ ①+② 都要"}};
  const std::string buttons[] = {_btn_annotate, _btn_fix, _btn_both};
  const int row = std::stoi(tk.call({"winfo", "width", tk.call({"winfo", "parent", _btn_annotate})}));
  if (row <= 2) return;
  int full = 8;  // the gaps between them
  for (int i = 0; i < 3; ++i) {
    const int chrome = std::stoi(tk.call({"winfo", "reqwidth", buttons[i]})) -
                       std::stoi(tk.call({"font", "measure", tk.call({buttons[i], "cget", "-font"}),
                                          tk.call({buttons[i], "cget", "-text"})}));
    full += chrome + std::stoi(tk.call({"font", "measure", tk.call({buttons[i], "cget", "-font"}), labels[i].first}));
  }
  for (int i = 0; i < 3; ++i) {
    const std::string want = full <= row ? labels[i].first : labels[i].second;
    if (tk.call({buttons[i], "cget", "-text"}) != want) tk.call({buttons[i], "configure", "-text", want});
  }
}

void App::_sync_body() {
  try {
    _fit_columns();
  } catch (const std::exception& e) {
    state._debug(std::string("[布局调整失败] ") + e.what());
  }
  const int w = std::stoi(tk.call({"winfo", "width", _body_cv}));
  const int h = std::stoi(tk.call({"winfo", "height", _body_cv}));
  if (w > 2) tk.call({_body_cv, "itemconfigure", _body_win, "-width", std::to_string(w)});
  const int req = std::stoi(tk.call({"winfo", "reqheight", _body_cv + ".main"}));
  if (h > 2) tk.call({_body_cv, "itemconfigure", _body_win, "-height", std::to_string(std::max(h, req))});
  tk.call({_body_cv, "configure", "-scrollregion", tk.call({_body_cv, "bbox", "all"})});
}

void App::_on_wheel(const std::string& widget, std::optional<long> delta) {
  WheelEvent e;
  e.delta = delta;
  e.widget_class = tk.call({"winfo", "class", widget});
  e.is_body_canvas = widget == _body_cv;
  e.in_main_window = tk.call({"winfo", "toplevel", widget}) == root;
  const int steps = body_scroll_units(e);
  if (steps == 0) return;
  // Re-measured, not only re-read: the item's fixed height hides a column that grew since the
  // last configure event (the inner frame gets no event of its own then).
  try {
    _sync_body();
  } catch (const std::exception&) {
  }
  tk.call({_body_cv, "yview", "scroll", std::to_string(steps), "units"});
}

void App::_set_bar(const std::string& state_name, const std::string& hint) {
  const BarView v = bar_view(state_name, hint);
  tk.call({bar_dot, "configure", "-foreground", v.colour});
  tk.call({bar_left, "configure", "-foreground", v.colour, "-text", v.left});
  tk.call({bar_right, "configure", "-text", v.right});
}

}  // namespace dorvane::gui
