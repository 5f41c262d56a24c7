// The two working columns of the body: the left column's inputs and format source, and the
// wizard card with its timeline.
#include <string>

#include "base/files.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "gui/wizard.hpp"

namespace dorvane::gui {

namespace {

// The colour and font constants are handed over as views while a Tk call takes std::string words,
// so a constant is copied through here on its way into a call.
std::string s(std::string_view v) { return std::string(v); }

// %g drops trailing zeros and keeps six significant digits: 10.0 becomes "10" and 1.5 stays "1.5".
// The longest text it can give fits easily in 32 bytes.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The bar is packed to the left, and the packer places children in call order, so call this before
// packing the title that should stand to its right. The parent frame of w must exist already. The
// padding "0 7" leaves the gap on the right side.
void accent_bar(tk::Interp& tk, const std::string& w) {
  tk.call({"frame", w, "-width", "4", "-height", "15", "-background", s(ACCENT)});
  tk.call({"pack", w, "-side", "left", "-padx", "0 7"});
}

}  // namespace

std::vector<double> App::_round_pts(double x1, double y1, double x2, double y2, double r) {
  return round_pts(x1, y1, x2, y2, r);
}

std::string App::_clip(const std::optional<std::string>& str, std::size_t n) { return clip(str, n); }

// Rows appear from top to bottom in the order they are packed, so moving a block of calls moves
// the row on screen. Paths that other methods need are kept in members; the rest are known only
// here. The parent must exist, and state.input_mode and state.author_var must already have their
// Tk variable names, since the widgets below are tied to those names.
void App::_build_left(const std::string& parent) {
  const std::string panel(PANEL);
  const std::string card = parent + ".card", hdr = card + ".hdr";
  // The one-pixel highlight ring serves as the card's border. Both highlight colours are the same,
  // so the border looks alike with and without the keyboard focus.
  tk.call({"frame", card, "-background", panel, "-highlightthickness", "1", "-highlightbackground", s(LINE),
           "-highlightcolor", s(LINE)});
  tk.call({"pack", card, "-fill", "both", "-expand", "1"});
  tk.call({"frame", hdr, "-background", panel});
  tk.call({"pack", hdr, "-fill", "x", "-padx", "14", "-pady", "12 6"});
  accent_bar(tk, hdr + ".accent");
  tk.call({"label", hdr + ".title", "-text", "文件选择", "-background", panel, "-foreground", s(INK), "-font",
           s(F_CARD_HDR)});
  tk.call({"pack", hdr + ".title", "-side", "left"});
  tk.call({"label", hdr + ".tag", "-text", "本机离线", "-background", "#e8f0f6", "-foreground", s(ACCENT), "-font",
           s(F_FOOT), "-padx", "8", "-pady", "2"});
  tk.call({"pack", hdr + ".tag", "-side", "right"});

  // _file_row builds the whole row and returns two paths, its box and its name label, which
  // std::tie stores in the members. The thesis row passes two buttons with their actions, a file
  // and a folder; the template row further down passes one.
  std::tie(_thesis_box, _thesis_name) =
      _file_row(card, "thesis", "论", "待处理论文", "必选", s(CINNABAR), THESIS_DESC, "选择论文…",
                [this] { _pick_input(); }, "选择文件夹…", [this] { _pick_folder(); });

  _mode_frame = card + ".mode";
  tk.call({"frame", _mode_frame, "-background", panel});
  tk.call({"pack", _mode_frame, "-fill", "x", "-padx", "14", "-pady", "8 0"});
  accent_bar(tk, _mode_frame + ".accent");
  tk.call({"label", _mode_frame + ".lbl", "-text", "格式来源", "-background", panel, "-foreground", s(INK), "-font",
           s(F_SMALL)});
  tk.call({"pack", _mode_frame + ".lbl", "-side", "left"});
  // Both radio buttons share this command. Tk writes the chosen -value into the variable of
  // state.input_mode before it runs the command, so _set_input_mode needs no argument to learn the
  // choice. tk::list quotes the command name as one Tcl word.
  const std::string set_mode = tk::list({_callback("set_input_mode", [this] { _set_input_mode(); })});
  const std::pair<const char*, const char*> radios[] = {{"使用学校模板", "template"}, {"手动填写格式", "manual"}};
  // The first pass makes ".tpl" with the value "template", the second ".manual" with the value
  // "manual". These values are what state.input_mode holds; _restore_manual_config sets the same
  // "manual" from code, so the spellings must agree.
  for (int i = 0; i < 2; ++i) {
    const std::string w = _mode_frame + (i == 0 ? ".tpl" : ".manual");
    tk.call({"radiobutton", w, "-text", radios[i].first, "-value", radios[i].second, "-variable",
             state.input_mode.name(), "-background", panel, "-foreground", s(ACCENT), "-font", s(F_SMALL_B),
             "-activebackground", panel, "-command", set_mode});
    tk.call({"pack", w, "-side", "left", "-padx", i == 0 ? "10 4" : "4 0"});
  }

  std::tie(_template_box, _template_name) = _file_row(card, "template", "模", "学校模板", "可选", s(MUTED),
                                                      "用于按学校要求检查 / 修正，更贴合要求", "选择…",
                                                      [this] { _pick_template(); });
  // The build resets the lock, so a remembered template has to be restored after this method has
  // run. _restore_manual_config reads the flag and leaves the remembered form alone while it is
  // set.
  state._tpl_locked = false;

  // The lock row is a child of the template box, so it is hidden and shown together with that box
  // and needs no handling of its own.
  _lock_frame = _template_box + ".lock";
  tk.call({"frame", _lock_frame, "-background", "#fff8ec"});
  tk.call({"pack", _lock_frame, "-fill", "x", "-padx", "10", "-pady", "0 6"});
  _lock_btn = _lock_frame + ".btn";
  tk.call({"button", _lock_btn, "-text", "记住此模板", "-relief", "flat", "-borderwidth", "0", "-font", s(F_SMALL),
           "-background", "#fff8ec", "-foreground", "#8a6d34", "-activebackground", "#f0e7d2", "-activeforeground",
           "#6f5526", "-padx", "6", "-pady", "1", "-cursor", "hand2", "-command",
           tk::list({_callback("lock_click", [this] { _on_lock_click(); })})});
  tk.call({"pack", _lock_btn, "-side", "left", "-padx", "10", "-pady", "2"});
  // The tip starts with empty text and takes almost no width; whoever reports on the lock
  // configures this label through the stored path.
  _lock_tip = _lock_frame + ".tip";
  tk.call({"label", _lock_tip, "-text", "", "-background", "#fff8ec", "-foreground", "#2f7d32", "-font", s(F_SMALL)});
  tk.call({"pack", _lock_tip, "-side", "left", "-padx", "2 10", "-pady", "2"});

  // The manual box gets its children here but is not packed in this method, so it takes no room in
  // the card until something packs it. Its children are packed inside it already and appear with
  // it.
  _manual_frame = card + ".manual";
  tk.call({"frame", _manual_frame, "-background", "#fff8ec", "-highlightthickness", "1", "-highlightbackground",
           "#e6c794", "-highlightcolor", "#e6c794"});
  // The command is registered once and used twice, by the button and by a click on the status text
  // beside it.
  const std::string open_manual = tk::list({_callback("open_manual", [this] { _open_manual_dialog(); })});
  _manual_btn = _manual_frame + ".btn";
  tk.call({"button", _manual_btn, "-text", "手动填写格式要求 ›", "-relief", "flat", "-borderwidth", "0", "-font",
           s(F_SMALL), "-background", "#e3a93b", "-foreground", "#5a3d12", "-activebackground", "#f0bf5e",
           "-activeforeground", "#5a3d12", "-padx", "8", "-pady", "3", "-cursor", "hand2", "-command", open_manual});
  tk.call({"pack", _manual_btn, "-side", "left", "-padx", "10", "-pady", "4"});
  _manual_status = _manual_frame + ".status";
  tk.call({"label", _manual_status, "-text", "", "-background", "#fff8ec", "-foreground", "#2f7d32", "-font",
           s(F_SMALL), "-cursor", "hand2"});
  tk.call({"pack", _manual_status, "-side", "left", "-padx", "2 10", "-pady", "4"});
  // A label has no -command option, so the click needs a binding. The hand cursor set on the label
  // above shows that it can be pressed.
  tk.call({"bind", _manual_status, "<Button-1>", open_manual});

  const std::string auth = card + ".auth";
  tk.call({"frame", auth, "-background", panel});
  tk.call({"pack", auth, "-fill", "x", "-padx", "14", "-pady", "2"});
  accent_bar(tk, auth + ".accent");
  tk.call({"label", auth + ".lbl", "-text", "批注署名", "-background", panel, "-foreground", s(INK), "-font",
           s(F_CARD_HDR)});
  tk.call({"pack", auth + ".lbl", "-side", "left"});
  // -textvariable links the field to the Tk variable of state.author_var, so every keystroke is in
  // that variable at once and no step is needed to collect the text.
  tk.call({"entry", auth + ".entry", "-textvariable", state.author_var.name(), "-width", "22", "-font", s(F_SMALL),
           "-relief", "solid", "-borderwidth", "1"});
  tk.call({"pack", auth + ".entry", "-side", "left", "-padx", "8 0", "-fill", "x", "-expand", "1"});

  // The note is a canvas holding a rounded polygon with a frame laid over it, because a Tk frame
  // has no round corners. The height of 40 lasts until the first full run of _resize_tpl, which
  // sets it from the text.
  _tpl_canvas = card + ".note";
  _tpl_body = _tpl_canvas + ".body";
  tk.call({"canvas", _tpl_canvas, "-background", panel, "-highlightthickness", "0", "-height", "40"});
  tk.call({"pack", _tpl_canvas, "-fill", "x", "-padx", "14", "-pady", "4 2"});
  tk.call({"frame", _tpl_body, "-background", "#fdf3e7"});
  tk.call({"label", _tpl_body + ".text", "-text", "格式优先级：模板批注 ＞ 样式 ＞ 通用规范；无模板时手动填写",
           "-background", "#fdf3e7", "-foreground", "#7a4e0e", "-font", s(F_SMALL_B), "-justify", "left", "-anchor",
           "w"});
  tk.call({"pack", _tpl_body + ".text", "-fill", "x", "-padx", "14", "-pady", "9"});
  // The four points are placeholders. The create call returns the item's id, and _resize_tpl uses
  // that id to replace the points with the rounded outline.
  _tpl_rect = tk.call({_tpl_canvas, "create", "polygon", "0", "0", "20", "20", "-smooth", "1", "-fill", "#fdf3e7",
                       "-outline", "#e6c794"});
  _tpl_win = tk.call({_tpl_canvas, "create", "window", "1", "1", "-anchor", "nw", "-window", _tpl_body});
  // Two events call for a new layout: the canvas gets another width when the card is resized, and
  // the body gets another height when its text wraps differently. _resize_tpl itself changes the
  // canvas height and so causes one more event, but with the same width it reaches the same values
  // and the chain ends.
  const std::string resize = tk::list({_callback("resize_tpl", [this] { _resize_tpl(); })});
  tk.call({"bind", _tpl_canvas, "<Configure>", resize});
  tk.call({"bind", _tpl_body, "<Configure>", resize});
  // A first pass shortly after the build. If the canvas has no real width by then, _resize_tpl
  // returns at once and the <Configure> event does the work later.
  tk.call({"after", "20", resize});

  // Builds one line with a dot and a text. The last three parameters are references to members and
  // receive the paths, so later code can recolour the dot and change the text.
  const auto status_row = [&](const std::string& name, const std::string& pady, const std::string& text,
                              std::string& row, std::string& dot, std::string& lbl) {
    row = card + "." + name;
    dot = row + ".dot";
    lbl = row + ".lbl";
    tk.call({"frame", row, "-background", panel});
    tk.call({"pack", row, "-fill", "x", "-padx", "14", "-pady", pady});
    tk.call({"label", dot, "-text", "○", "-background", panel, "-foreground", s(MUTED), "-font", s(F_FOOT)});
    tk.call({"pack", dot, "-side", "left", "-padx", "0 6"});
    tk.call({"label", lbl, "-text", text, "-background", panel, "-foreground", s(MUTED), "-font", s(F_FOOT)});
    tk.call({"pack", lbl, "-side", "left"});
  };
  // The paddings are top and bottom. With "10 1" and then "1 12" the two lines stand close
  // together as a pair, with the larger gaps above and below them.
  status_row("thesis_status", "10 1", "未选择论文", _thesis_row, _thesis_dot, _thesis_lbl);
  status_row("tpl_status", "1 12", "模板未选（可选）", _tpl_row, _tpl_dot, _tpl_lbl);

  // Like the manual box, this one is filled here but not packed in this method.
  profile_box = card + ".profile";
  // The variable must be bound before the label below asks for its name(), otherwise the label has
  // no Tk variable to follow.
  profile_info_var.bind(tk, "::dorvane::profile_info_var");
  tk.call({"frame", profile_box, "-background", "#f0f3ec", "-highlightthickness", "1", "-highlightbackground",
           "#b7c6ae", "-highlightcolor", "#b7c6ae"});
  tk.call({"label", profile_box + ".dot", "-text", "●", "-background", "#f0f3ec", "-foreground", s(OKC), "-font",
           s(F_FOOT)});
  tk.call({"pack", profile_box + ".dot", "-side", "left", "-padx", "10 4", "-pady", "6"});
  _profile_info_lbl = profile_box + ".info";
  tk.call({"label", _profile_info_lbl, "-textvariable", profile_info_var.name(), "-background", "#f0f3ec",
           "-foreground", "#4c5f49", "-font", s(F_FOOT), "-anchor", "w"});
  tk.call({"pack", _profile_info_lbl, "-side", "left", "-fill", "x", "-expand", "1"});
  tk.call({"ttk::button", profile_box + ".clear", "-text", "清除", "-width", "6", "-style", "Ghost.TButton",
           "-command", tk::list({_callback("clear_profile", [this] { _clear_profile(); })})});
  tk.call({"pack", profile_box + ".clear", "-side", "right", "-padx", "8", "-pady", "3"});
  // This comes after the box, its variable and its label have been made, so the update finds all
  // of them, whatever it touches.
  _update_profile_box();

  tk.call({"label", card + ".caption", "-text", "壹 · 选择", "-background", panel, "-foreground", "#b8b0a0", "-font",
           s(F_FOOT)});
  // It is packed last, so when the card is short the rows above take their room first. The right
  // card packs its caption first and gives it the opposite priority.
  tk.call({"pack", card + ".caption", "-side", "bottom", "-pady", "0 8"});
}

// Fits the note to the canvas width. With a width of 400 the body becomes 396 wide and its text
// wraps at 360; if the body then asks for a height of 50, the outline runs from (1, 1) to (398,
// 52) with a radius of 10 and the canvas becomes 54 high.
void App::_resize_tpl() {
  const int w = std::stoi(tk.call({"winfo", "width", _tpl_canvas}));
  // Tk reports a width of 1 for a window that has not been laid out yet. Going on would give the
  // body a negative width.
  if (w <= 2) return;
  // The body starts at x = 1, so at a width of 400 it ends at 397, just inside the right edge of
  // the outline at 398.
  tk.call({_tpl_canvas, "itemconfigure", _tpl_win, "-width", std::to_string(w - 4)});
  // The note wraps with the card instead of running out of it.
  tk.call({_tpl_body + ".text", "configure", "-wraplength", std::to_string(std::max(120, w - 40))});
  // The packer passes a changed text height up to the body when Tk is idle, so this may still be
  // the height from before the new wrap. The body then gets its own <Configure>, and that second
  // pass reads the right value.
  const int h = std::stoi(tk.call({"winfo", "reqheight", _tpl_body}));
  // The coords command takes the item id and then a flat run of x and y values, which is why the
  // numbers are appended as separate words.
  tk::Words coords{_tpl_canvas, "coords", _tpl_rect};
  for (double v : _round_pts(1, 1, w - 2, h + 2, 10)) coords.push_back(num(v));
  tk.call(coords);
  tk.call({_tpl_canvas, "configure", "-height", std::to_string(h + 4)});
}

// Builds the card from top to bottom: header, timeline, delivery buttons, status line and
// navigation. The two methods that paint state, _paint_mode_buttons and _refresh_wizard, are
// called after the widgets they concern exist. Keep that order when adding a row.
void App::_build_right(const std::string& parent) {
  const std::string panel(PANEL);
  const std::string card = parent + ".card", inner = card + ".inner";
  tk.call({"frame", card, "-background", panel, "-highlightthickness", "1", "-highlightbackground", s(LINE),
           "-highlightcolor", s(LINE)});
  tk.call({"pack", card, "-fill", "both", "-expand", "1"});
  tk.call({"frame", inner, "-background", panel});
  // The caption is packed first against the bottom edge, so tall rows never push it out.
  tk.call({"label", card + ".caption", "-text", "贰 · 处理", "-background", panel, "-foreground", "#b8b0a0", "-font",
           s(F_FOOT)});
  tk.call({"pack", card + ".caption", "-side", "bottom", "-pady", "0 8"});
  tk.call({"pack", inner, "-fill", "both", "-expand", "1"});

  const std::string hdr = inner + ".hdr";
  tk.call({"frame", hdr, "-background", panel});
  tk.call({"pack", hdr, "-fill", "x", "-padx", "14", "-pady", "12 4"});
  accent_bar(tk, hdr + ".accent");
  tk.call({"label", hdr + ".title", "-text", "处理步骤", "-background", panel, "-foreground", s(INK), "-font",
           s(F_CARD_HDR)});
  tk.call({"pack", hdr + ".title", "-side", "left"});
  _step_counter = hdr + ".counter";
  tk.call({"label", _step_counter, "-text", "1 / 3", "-background", panel, "-foreground", s(MUTED), "-font",
           s(F_FOOT)});
  tk.call({"pack", _step_counter, "-side", "right"});

  _build_timeline(inner);

  const std::string deliv = inner + ".delivery", row = deliv + ".buttons";
  tk.call({"frame", deliv, "-background", panel});
  tk.call({"pack", deliv, "-fill", "x", "-padx", "14", "-pady", "2 6"});
  tk.call({"label", deliv + ".lbl", "-text", "交付方式（三选一：只批注 / 只修正 / ①+② 都要）", "-background", panel,
           "-foreground", "#7a4e0e", "-font", s(F_SMALL_B)});
  tk.call({"pack", deliv + ".lbl", "-anchor", "w", "-padx", "2", "-pady", "2 4"});
  tk.call({"frame", row, "-background", panel});
  tk.call({"pack", row, "-fill", "x", "-padx", "2", "-pady", "0 2"});
  // The key does several jobs: it ends the widget path, it ends the callback name and it is the
  // mode given to _set_fix_mode. The pointer names the member that receives the path, so the loop
  // fills all three members.
  const std::tuple<const char*, const char*, std::string*> modes[] = {
      {"annotate", "① 只批注·不改原稿", &_btn_annotate},
      {"fix", "② 一键修正·直接改好", &_btn_fix},
      {"both", "③ ①+② 都要", &_btn_both}};
  for (int i = 0; i < 3; ++i) {
    auto [key, label, field] = modes[i];
    *field = row + "." + key;
    // The callback runs long after this loop has ended, so it captures a string of its own and no
    // reference to a loop variable.
    const std::string mode = key;
    tk.call({"button", *field, "-text", label, "-relief", "flat", "-font", s(F_BODY), "-command",
             tk::list({_callback(std::string("fix_mode_") + key, [this, mode] { _set_fix_mode(mode); })})});
    // The buttons share the width equally through -expand. The last one has no gap on its right,
    // so the row ends flush with the card's padding.
    tk.call({"pack", *field, "-side", "left", "-fill", "x", "-expand", "1", "-padx", i < 2 ? "0 4" : "0"});
  }
  // Needs all three button paths, so it must stay after the loop.
  _paint_mode_buttons();

  const std::string status = inner + ".status";
  tk.call({"frame", status, "-background", panel});
  tk.call({"pack", status, "-fill", "x", "-padx", "14", "-pady", "8 2"});
  status_dot = status + ".dot";
  status_lbl = status + ".lbl";
  tk.call({"label", status_dot, "-text", "●", "-background", panel, "-foreground", s(MUTED), "-font", s(F_BODY)});
  tk.call({"pack", status_dot, "-side", "left", "-padx", "2 6"});
  // The text is read once from state.status_var and is not linked to it. A later change of the
  // status shows only when this label is configured, which is why its path and that of the dot are
  // kept.
  tk.call({"label", status_lbl, "-text", state.status_var.get(), "-background", panel, "-foreground",
           s(INK), "-font", s(F_STAT)});
  tk.call({"pack", status_lbl, "-side", "left"});

  const std::string buttons = inner + ".nav";
  tk.call({"frame", buttons, "-background", panel});
  tk.call({"pack", buttons, "-fill", "x", "-padx", "14", "-pady", "8 10"});
  _prev_btn = buttons + ".prev";
  _next_btn = buttons + ".next";
  // Neither navigation button gets a -command here, so a press does nothing until one is
  // configured.
  tk.call({"ttk::button", _prev_btn, "-text", "上一步", "-style", "TButton"});
  tk.call({"pack", _prev_btn, "-side", "left"});
  tk.call({"ttk::button", _next_btn, "-text", "下一步", "-style", "Primary.TButton"});
  tk.call({"pack", _next_btn, "-side", "right"});
  // A double click is one press: its second click would start the next step (a quick step ① is
  // done before it arrives).
  for (const std::string& b : {_prev_btn, _next_btn}) tk.call({"bind", b, "<Double-Button-1>", "break"});

  // The progress bar lives in the navigation row, so the frame to pack it into is that row itself.
  // It is created but not packed here and takes no room between the buttons until then.
  _progress_frame = buttons;
  progress = buttons + ".bar";
  tk.call({"ttk::progressbar", progress, "-mode", "indeterminate", "-length", "40"});

  // It comes last because the counter, the timeline, the status line and the buttons must all
  // exist before the wizard state is shown in them.
  _refresh_wizard();
}

// The three vectors filled here run parallel to state.step_defs: index i gives the circle, the
// title and the line of step i. Code that repaints the timeline relies on that, so a step must add
// one entry to each vector.
void App::_build_timeline(const std::string& parent) {
  const std::string panel(PANEL);
  const std::string tl = parent + ".timeline";
  tk.call({"frame", tl, "-background", panel});
  tk.call({"pack", tl, "-fill", "x", "-padx", "14", "-pady", "4 2"});
  // Without clearing, a second build would append its paths behind the earlier ones and the
  // indexes would no longer match the steps.
  _step_circle.clear();
  _step_title.clear();
  _step_line.clear();
  // state.step_desc is read below with the same index and without a check, so it needs an entry
  // for every step in step_defs.
  const std::size_t n = state.step_defs.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string row = tl + ".step" + std::to_string(i), col = row + ".col", txt = row + ".text";
    tk.call({"frame", row, "-background", panel});
    tk.call({"pack", row, "-fill", "x", "-pady", "1"});
    tk.call({"frame", col, "-background", panel});
    tk.call({"pack", col, "-side", "left", "-padx", "0 10"});
    const std::string circle = col + ".circle";
    tk.call({"label", circle, "-text", std::to_string(i + 1), "-background", "#ffffff", "-foreground", "#8b8378",
             "-font", s(F_STAT), "-width", "2", "-height", "1", "-relief", "flat", "-highlightthickness", "1",
             "-highlightbackground", "#c9c1ae", "-highlightcolor", "#c9c1ae"});
    tk.call({"pack", circle, "-side", "top"});
    // The line joins a step to the next, so the last step has none. Its empty path is still stored
    // to keep the indexes aligned: three steps give two lines and one empty string, and a user of
    // _step_line must expect that.
    std::string line;
    if (i + 1 < n) {
      line = col + ".line";
      tk.call({"frame", line, "-width", "2", "-height", "16", "-background", "#e3dccb"});
      tk.call({"pack", line, "-side", "top"});
    }
    _step_circle.push_back(circle);
    _step_line.push_back(line);
    tk.call({"frame", txt, "-background", panel});
    tk.call({"pack", txt, "-side", "left", "-fill", "x", "-expand", "1"});
    const std::string title = txt + ".title";
    tk.call({"label", title, "-text", state.step_defs[i].title, "-background", panel, "-foreground", s(MUTED),
             "-font", s(F_SUBTITLE), "-anchor", "w"});
    tk.call({"pack", title, "-anchor", "w"});
    tk.call({"label", txt + ".desc", "-text", state.step_desc[i], "-background", panel, "-foreground", s(MUTED),
             "-font", s(F_SMALL), "-anchor", "w"});
    tk.call({"pack", txt + ".desc", "-anchor", "w"});
    _step_title.push_back(title);
  }
}

}  // namespace dorvane::gui
