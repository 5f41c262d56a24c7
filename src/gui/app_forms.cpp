// The profile confirmation dialog, the manual format form with its profile, and the remembered
// manual form. Window thread only.
#include <algorithm>
#include <memory>
#include <string>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/num.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "gui/manual_profile.hpp"
#include "gui/wizard.hpp"
#include "gui/wrap.hpp"

namespace dorvane::gui {

namespace {

std::string s(std::string_view v) { return std::string(v); }

template <std::size_t N>
std::string choices(const std::array<std::string_view, N>& list) {
  // Building a Tcl list keeps a name with blanks, such as Times New Roman, as one entry of the
  // combobox instead of three.
  tk::Words w;
  for (auto v : list) w.emplace_back(v);
  return tk::list(w);
}

// The dialog geometry: `_geo`'s size at the main window's inside plus an offset, kept on the
// screen, so that a dialog taller than a 768-pixel screen still shows its buttons.
std::string placed(tk::Interp& tk, const std::string& root, const std::string& geo, int dx, int dy) {
  // The size comes as text like "620x620"; the part before the x is the width and the part after
  // it the height.
  const auto x_at = geo.find('x');
  int w = std::stoi(geo.substr(0, x_at)), h = std::stoi(geo.substr(x_at + 1));
  const int sw = std::stoi(tk.call({"winfo", "screenwidth", root}));
  const int sh = std::stoi(tk.call({"winfo", "screenheight", root}));
  // Room for the title bar and a task bar.
  w = std::max(200, std::min(w, sw - 20));
  h = std::max(200, std::min(h, sh - 80));
  int x = std::stoi(tk.call({"winfo", "rootx", root})) + dx;
  int y = std::stoi(tk.call({"winfo", "rooty", root})) + dy;
  // The position is limited with the size already cut. In the same example x is at most 1366 - 960
  // - 10 = 396 and y at most 768 - 688 - 60 = 20. The outer maximum wins when the limit is
  // negative, so the top left corner stays on the screen.
  x = std::max(0, std::min(x, sw - w - 10));
  y = std::max(0, std::min(y, sh - h - 60));
  return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

// Modal once the window can take the grab: a window that is not mapped yet cannot.
void grab_when_viewable(tk::Interp& tk, const std::string& win) {
  // The counter and the command's name are shared because the callback runs again from Tk's timer
  // after this function has returned. The name is known only once tk.command returns, so the
  // callback captures the pointer and finds the name filled in when it runs.
  auto tries = std::make_shared<int>(0);
  auto cmd = std::make_shared<std::string>();
  *cmd = tk.command("grab_when_viewable", [&tk, win, tries, cmd](const tk::Words&) {
    // The window may be closed between two tries; the chain then ends without a new timer.
    if (tk.call({"winfo", "exists", win}) != "1") return std::string();
    try {
      tk.call({"grab", "set", win});
    } catch (const tk::TclError&) {
      // A failed grab is tried again after 20 ms, and after 100 failures the tries stop, about two
      // seconds in all. The dialog then stays open without a grab.
      if (++*tries < 100) tk.call({"after", "20", tk::list({*cmd})});
    }
    return std::string();
  });
  // The first try is made at once; the timer is used only if it fails.
  tk.call({*cmd});
}

// A modal dialog's top-level window with its centred heading and the line under it.
void dialog_window(tk::Interp& tk, const std::string& root, const std::string& win, const std::string& title,
                   const std::string& geometry, const std::string& heading, const std::string& heading_pady,
                   const std::string& sub, const std::string& sub_pady) {
  const std::string paper(PAPER);
  tk.call({"toplevel", win, "-background", paper});
  tk.call({"wm", "title", win, title});
  // A transient window stays above the main window and is minimised with it.
  tk.call({"wm", "transient", win, root});
  tk.call({"wm", "geometry", win, geometry});
  tk.call({"label", win + ".title", "-text", heading, "-font", s(F_DIALOG_TITLE), "-foreground", s(INK), "-background",
           paper});
  tk.call({"pack", win + ".title", "-pady", heading_pady});
  tk.call({"label", win + ".sub", "-text", sub, "-font", s(F_SMALL), "-foreground", s(MUTED), "-background", paper});
  tk.call({"pack", win + ".sub", "-pady", sub_pady});
}

}  // namespace

// Makes a scrollable area, which Tk has no widget for: a frame placed as a window item in a
// canvas. Callers grid their fields into the returned form and then call _wheel_over_fields. The
// parent should hold nothing else, since the scroll bar and the canvas fill it.
std::pair<std::string, std::string> App::_scroll_form(const std::string& parent) {
  const std::string cv = parent + ".cv", sb = parent + ".sb", form = cv + ".form";
  // The scroll bar and the canvas name each other. Either may be made first, because Tk runs these
  // commands later, when there is something to scroll.
  tk.call({"ttk::scrollbar", sb, "-orient", "vertical", "-style", "Vertical.TScrollbar", "-command",
           tk::list({cv, "yview"})});
  // -yscrollincrement sets how many pixels one scroll unit moves, so the units computed for a
  // wheel turn become steps of WHEEL_INCREMENT pixels.
  tk.call({"canvas", cv, "-background", s(PAPER), "-highlightthickness", "0", "-yscrollincrement",
           std::to_string(WHEEL_INCREMENT), "-yscrollcommand", tk::list({sb, "set"})});
  // Packed before the canvas so that the bar keeps its width when the window is made narrow.
  tk.call({"pack", sb, "-side", "right", "-fill", "y"});
  tk.call({"pack", cv, "-side", "left", "-fill", "both", "-expand", "1"});
  tk.call({"frame", form, "-background", s(PAPER)});
  tk.call({cv, "create", "window", "0", "0", "-anchor", "nw", "-window", form});
  // The canvas does not follow the size of the frame inside it. When the form grows or shrinks,
  // its scroll region is set again from the bounding box; without this, rows below the visible
  // part could not be reached.
  tk.call({"bind", form, "<Configure>", tk::list({_callback("form_region", [this, cv] {
             if (tk.call({"winfo", "exists", cv}) != "1") return;
             tk.call({cv, "configure", "-scrollregion", tk.call({cv, "bbox", "all"})});
           })})});
  // The arguments come from the bindings below: "wheel" with the turn, or a lone "4" or "5". The
  // turn is parsed only if it was passed. A result of 0 units leaves the view where it is.
  const std::string wheel = tk.command("form_wheel", [this, cv](const tk::Words& a) {
    try {
      if (a.empty() || tk.call({"winfo", "exists", cv}) != "1") return std::string();
      const int units = wheel_event_units(a[0], a.size() > 1 ? text::to_int(a[1]) : std::nullopt);
      if (units != 0) tk.call({cv, "yview", "scroll", std::to_string(units), "units"});
    } catch (const std::exception& e) {
      state._debug(std::string("[表单滚动失败] ") + e.what());
    }
    return std::string();
  });
  // One binding tag for the canvas, the form and (_wheel_over_fields) every field on it; "break"
  // keeps a combobox under the pointer from changing its value instead.
  const std::string tag = "wheel" + form;  // a tag, not a window path
  // Tk replaces %D with the wheel turn when the event fires. The "; break" stands outside the list
  // so that Tcl runs it as a second command. <Button-4> and <Button-5> are the wheel events of
  // X11.
  tk.call({"bind", tag, "<MouseWheel>", tk::list({wheel, "wheel", "%D"}) + "; break"});
  tk.call({"bind", tag, "<Button-4>", tk::list({wheel, "4"}) + "; break"});
  tk.call({"bind", tag, "<Button-5>", tk::list({wheel, "5"}) + "; break"});
  // Tk goes through a widget's binding tags in order. Only at index 0 does this tag come before
  // the widget's class, so that its break can stop the class from reacting.
  for (const std::string& w : {cv, form}) {
    tk.call({"bindtags", w, tk.call({"linsert", tk.call({"bindtags", w}), "0", tag})});
  }
  return {cv, form};
}

// Walks all widgets below the form, so it must be called once the fields are made; a field added
// later would not scroll the form.
void App::_wheel_over_fields(const std::string& form) {
  const std::string tag = "wheel" + form;  // a tag, not a window path
  // Fields may sit in frames of their own (a line type beside its value).
  std::vector<std::string> todo = tk.split_list(tk.call({"winfo", "children", form}));
  while (!todo.empty()) {
    const std::string w = todo.back();
    todo.pop_back();
    const std::string tags = tk.call({"bindtags", w});
    // The tag is looked for first, so a second call for the same form does not insert it twice.
    if (tk.call({"lsearch", "-exact", tags, tag}) == "-1") tk.call({"bindtags", w, tk.call({"linsert", tags, "0", tag})});
    for (const std::string& c : tk.split_list(tk.call({"winfo", "children", w}))) todo.push_back(c);
  }
}

// ---- profile confirmation ----

std::pair<App::ConfirmAnswer, EditList> App::_profile_confirm_dialog(const Json& profile) {
  // The number makes the window path and the names of the Tk variables unique for each opening, so
  // a late callback of a closed form cannot act on a new one. The manual form draws from the same
  // counter.
  const std::string seq = std::to_string(++_form_seq);
  const std::string win = ".profile_confirm" + seq;
  _confirm_win = win;
  // The buttons write into this and the method reads it after the window has gone. It is held by a
  // shared pointer because the registered callbacks keep a hold on it too.
  struct Result {
    bool ok = false, declined = false;  // neither: closed unanswered
    EditList edits;
  };
  auto result = std::make_shared<Result>();
  const std::string paper(PAPER);

  dialog_window(tk, root, win, "学校模板要求 · 请确认", placed(tk, root, _geo(620, 620, look._CUR_SCALE), 90, 30),
                "已提取出学校模板的格式要求", "14 2", "请核对是否与学校规定一致；如有不准，可直接修改后确认。", "0 6");

  // A missing or non-numeric count stays 0 and leads to the warning text. A fraction is cut: 3.7
  // counts as 3.
  long long comments = 0;
  if (profile.is_object() && profile.contains("comment_count")) {
    if (auto n = json::as_number(profile["comment_count"])) comments = num::trunc(*n);
  }
  const bool has_comments = comments > 0;
  const std::string bg = has_comments ? "#eef4ea" : "#fbeae8", border = has_comments ? "#b9cdaa" : "#e0b4ae",
                    fg = has_comments ? "#3f6b35" : "#9e3b30";
  const std::string banner = win + ".banner";
  tk.call({"frame", banner, "-background", bg, "-highlightthickness", "1", "-highlightbackground", border,
           "-highlightcolor", border});
  tk.call({"pack", banner, "-fill", "x", "-padx", "16", "-pady", "0 6"});
  const std::string notice =
      has_comments ? "已读取学校模板批注 " + std::to_string(comments) + " 条 —— 以下要求以【批注】为准（最权威）。"
                   : "该模板【未检测到批注】。学校批注是最权威的格式要求；无批注时以下要求来自模板样式定义 / "
                     "通用规范，可能与学校规定有出入，请仔细核对后再确认。";
  tk.call({"label", banner + ".text", "-text", notice, "-background", bg, "-foreground", fg, "-font", s(F_SMALL),
           "-justify", "left", "-anchor", "w"});
  tk.call({"pack", banner + ".text", "-fill", "x", "-padx", "10", "-pady", "6"});
  // Gives the pixel width of a text in the small font, the measure by which both wrap functions
  // choose their line breaks.
  const auto measure_small = [this](const std::string& t) {
    return std::stoi(tk.call({"font", "measure", s(F_SMALL), t}));
  };
  // The notice and the summary are broken here for the width the dialog gives them, again when it
  // changes: Tk would cut a label at a fixed width and break the summary at any blank (「1.25 / 倍」).
  tk.call({"bind", banner, "<Configure>",
           tk::list({_callback("confirm_notice_wrap",
                               [this, banner, notice, measure_small] {
                                 if (tk.call({"winfo", "exists", banner + ".text"}) != "1") return;
                                 // The 24 covers the padding of 10 and the border of 1 on both
                                 // sides, with 2 pixels over: a banner of 588 wraps its text at
                                 // 564.
                                 const int w = std::stoi(tk.call({"winfo", "width", banner})) - 24;
                                 // Before the first layout the width is tiny, and wrapping to it
                                 // would break the text into single characters.
                                 if (w < 40) return;
                                 const std::string shown = wrap_text(notice, w, measure_small);
                                 // New line breaks change the banner's height and bring another
                                 // <Configure>. That pass finds the text unchanged and does
                                 // nothing, which ends the chain.
                                 if (tk.call({banner + ".text", "cget", "-text"}) != shown) {
                                   tk.call({banner + ".text", "configure", "-text", shown});
                                 }
                               })})});

  const std::string panel = win + ".summary", summary = panel + ".text";
  tk.call({"frame", panel, "-background", s(PANEL), "-highlightthickness", "1", "-highlightbackground", s(LINE),
           "-highlightcolor", s(LINE)});
  tk.call({"pack", panel, "-fill", "x", "-padx", "16", "-pady", "3"});
  // Every line in view where the screen has room; a scroll bar and the wheel reach the rest.
  const std::vector<std::string> summary_lines = _profile_summary(profile);
  const int screen_h = std::stoi(tk.call({"winfo", "screenheight", root}));
  // Twenty lines give a height of 7 on a 768-pixel screen and 13 on a 1080-pixel one; five lines
  // give 5 on both.
  const int summary_h = std::min<int>(static_cast<int>(summary_lines.size()), screen_h < 800 ? 7 : 13);
  const std::string summary_sb = panel + ".sb";
  tk.call({"ttk::scrollbar", summary_sb, "-orient", "vertical", "-style", "Vertical.TScrollbar", "-command",
           tk::list({summary, "yview"})});
  // Tk's own wrapping is off because the line breaks are put into the text by wrap_list.
  tk.call({"text", summary, "-height", std::to_string(std::max(1, summary_h)), "-wrap", "none", "-background",
           "#fbf8f1", "-foreground", s(INK), "-font", s(F_SMALL), "-relief", "flat", "-borderwidth", "0",
           "-highlightthickness", "0", "-yscrollcommand", tk::list({summary_sb, "set"})});
  tk.call({"pack", summary_sb, "-side", "right", "-fill", "y", "-pady", "6"});
  tk.call({"pack", summary, "-fill", "x", "-padx", "10 0", "-pady", "6"});
  tk.call({summary, "insert", "1.0", text::join(summary_lines, "\n")});
  // A disabled text widget ignores insert and delete even from code, so this must follow the first
  // insert, and the callback below has to enable the widget around its rewrite.
  tk.call({summary, "configure", "-state", "disabled"});
  // The unwrapped summary is kept so that each new wrap starts from it. Wrapping the shown text
  // again would keep the breaks made for an earlier width.
  const std::string joined = text::join(summary_lines, "\n");
  tk.call({"bind", summary, "<Configure>",
           tk::list({_callback("confirm_summary_wrap",
                               [this, summary, joined, measure_small] {
                                 if (tk.call({"winfo", "exists", summary}) != "1") return;
                                 // Inside its border and the text's own padding.
                                 const int w = std::stoi(tk.call({"winfo", "width", summary})) - 10;
                                 if (w < 40) return;
                                 const std::string shown = wrap_list(joined, w, measure_small);
                                 // Tk adds a newline of its own at the end of a text widget.
                                 // "end-1c" leaves it out; with it the comparison would fail each
                                 // time and the text would be rewritten on every event.
                                 if (tk.call({summary, "get", "1.0", "end-1c"}) == shown) return;
                                 tk.call({summary, "configure", "-state", "normal"});
                                 tk.call({summary, "delete", "1.0", "end"});
                                 tk.call({summary, "insert", "1.0", shown});
                                 tk.call({summary, "configure", "-state", "disabled"});
                               })})});

  tk.call({"label", win + ".hint", "-text", "如需修正，直接修改下列项目（留空表示保持提取结果）", "-font", s(F_SMALL),
           "-foreground", s(ACCENT), "-background", paper, "-anchor", "w"});
  tk.call({"pack", win + ".hint", "-anchor", "w", "-padx", "18 0", "-pady", "8 2"});

  // The bar is packed before the form area so that it keeps its place when the window is short.
  const std::string bar = win + ".bar", area = win + ".area";
  tk.call({"frame", bar, "-background", paper});
  tk.call({"pack", bar, "-side", "bottom", "-fill", "x", "-pady", "10"});
  tk.call({"frame", area, "-background", paper});
  tk.call({"pack", area, "-fill", "both", "-expand", "1", "-padx", "18 0", "-pady", "3"});
  const auto [cv, form] = _scroll_form(area);

  // One edited field. var names the Tk variable with the current input and initial holds what was
  // first shown, so that the confirm step can tell an edit from an untouched field.
  struct Row {
    const EditField* field;
    std::string kind, var, initial;
    std::string type_var = {}, type_initial = {};  // line rows
  };
  auto rows = std::make_shared<std::vector<Row>>();
  // The rows keep pointers to entries of this list, which stays in place until the dialog has
  // closed and the method returns.
  const auto& fields = EDIT_FIELDS();
  tk::Words align_names;
  for (const auto& [code, name] : ALIGN_DISPLAY) align_names.emplace_back(name);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const EditField& f = fields[i];
    const std::string row = std::to_string(i), label = form + ".l" + row, value = form + ".v" + row;
    // Fully qualified names such as "::dorvane::pc3_0" are needed because Tk resolves linked
    // variables at global level.
    const std::string var = "::dorvane::pc" + seq + "_" + row;
    tk.call({"label", label, "-text", f.label, "-font", s(F_SMALL), "-foreground", s(INK), "-background", paper,
             "-anchor", "e"});
    tk.call({"grid", label, "-row", row, "-column", "0", "-sticky", "e", "-padx", "0 10", "-pady", "3"});
    const std::string cur = _field_value(profile, f.candidates);
    std::string shown = cur;
    if (f.kind == "align") {
      // The profile stores a code but the list offers names, so the code is translated for
      // display. A code without a name is shown as it is.
      for (const auto& [code, name] : ALIGN_DISPLAY) {
        if (code == cur) shown = std::string(name);
      }
      tk.set_var(var, shown);
      tk.call({"ttk::combobox", value, "-state", "readonly", "-width", "20", "-font", s(F_SMALL), "-values",
               tk::list(align_names), "-textvariable", var});
    } else if (f.kind == "line") {
      // The type names the unit the value is in; the label follows it.
      const LineShown ls = line_shown(profile, f.candidates);
      const std::string type_var = var + "_type";
      tk.set_var(var, ls.value);
      tk.set_var(type_var, ls.type);
      tk.call({label, "configure", "-text", f.label + "(" + line_unit(ls.type) + ")"});
      tk.call({"frame", value, "-background", paper});
      tk::Words types;
      for (auto t : LINE_TYPES) types.emplace_back(t);
      tk.call({"ttk::combobox", value + ".type", "-state", "readonly", "-width", "14", "-font", s(F_SMALL), "-values",
               tk::list(types), "-textvariable", type_var});
      tk.call({"pack", value + ".type", "-side", "left"});
      tk.call({"entry", value + ".value", "-textvariable", var, "-width", "8", "-font", s(F_SMALL), "-relief", "solid",
               "-borderwidth", "1"});
      tk.call({"pack", value + ".value", "-side", "left", "-padx", "6 0"});
      const std::string base = f.label;
      // Choosing a type writes its variable, which fires the trace and puts the new unit into the
      // label. The number itself is not converted. The window may already be gone when the trace
      // fires, hence the check.
      tk.call({"trace", "add", "variable", type_var, "write",
               tk::list({tk.command("line_unit", [this, label, type_var, base](const tk::Words&) {
                 if (tk.call({"winfo", "exists", label}) == "1") {
                   tk.call({label, "configure", "-text", base + "(" + line_unit(tk.get_var(type_var)) + ")"});
                 }
                 return std::string();
               })})});
      tk.call({"grid", value, "-row", row, "-column", "1", "-sticky", "w", "-pady", "3"});
      rows->push_back({&f, "line", var, ls.value, type_var, ls.type});
      // This branch has placed its own cell and stored a row with the two extra variables, so the
      // shared code at the end of the loop must be skipped.
      continue;
    } else if (f.kind == "ref") {
      // The reference format is shown as extracted or not extracted and cannot be edited here; the
      // field is disabled and drawn like a label.
      shown = cur.empty() ? "未提取（按通用规范检查）" : "已提取";
      tk.set_var(var, shown);
      tk.call({"entry", value, "-textvariable", var, "-width", "28", "-font", s(F_SMALL), "-relief", "flat",
               "-borderwidth", "0", "-highlightthickness", "0", "-state", "disabled", "-disabledbackground", paper,
               "-disabledforeground", cur.empty() ? s(MUTED) : s(OKC)});
    } else {
      tk.set_var(var, shown);
      tk.call({"entry", value, "-textvariable", var, "-width", "22", "-font", s(F_SMALL), "-relief", "solid",
               "-borderwidth", "1"});
    }
    tk.call({"grid", value, "-row", row, "-column", "1", "-sticky", "w", "-pady", "3"});
    // Kinds without special treatment are stored as "text". The initial value is read back from
    // the variable, so for an alignment it is the displayed name and not the code, just like the
    // value read on confirming.
    rows->push_back({&f, f.kind == "align" || f.kind == "ref" ? f.kind : "text", var, tk.get_var(var)});
  }

  _wheel_over_fields(form);

  // Reads all variables, collects the entries and the numbers to judge, and closes the window only
  // if no number is refused. Destroying the window is what ends the wait further down.
  const auto on_confirm = [this, win, rows, result] {
    std::vector<ConfirmEntry> entries;
    std::vector<FormNumber> numbers;
    for (const Row& r : *rows) {
      const std::string current = tk.get_var(r.var);
      if (r.kind == "line") {
        const std::string type = tk.get_var(r.type_var);
        entries.push_back({r.field->candidates, r.kind, r.initial, current, r.type_initial, type});
        // Only a changed line is judged: confirming without an edit keeps the profile's own.
        const std::string t = text::strip(current);
        // A blank value is skipped. A changed type alone is enough to judge the number, since the
        // same figure means something else in another unit: 20 is common in points but not as a
        // multiple.
        if (!t.empty() && (t != r.initial || type != r.type_initial)) {
          numbers.push_back({r.field->label + "(" + line_unit(type) + ")", line_number_kind(type), t});
        }
        continue;
      }
      entries.push_back({r.field->candidates, r.kind, r.initial, current});
      // The last part of the first candidate path is the field's own key, and number_kind tells
      // from it what limits apply. An empty answer means that the field is not a number.
      const std::string kind = r.kind == "text" ? number_kind(r.field->candidates.front().back()) : "";
      // A blank field keeps the extracted value, so that value is judged in its place. Unlike line
      // spacing, these fields are checked even when nothing was edited.
      if (!kind.empty()) numbers.push_back({r.field->label, kind, text::strip(current).empty() ? r.initial : current});
    }
    // A number no school asks for is refused here, where it can still be corrected.
    if (const auto refused = absurd_values(numbers); !refused.empty()) {
      dialogs->error("数值不合理", text::join(refused, "\n") + "\n\n请修改后再点「确认，使用此要求」。");
      // The window stays open with all inputs intact, and result is still unset.
      return;
    }
    result->edits = _confirm_edit_list(entries);
    result->ok = true;
    tk.call({"destroy", win});
  };
  // Marks an explicit refusal. Closing the window by its title bar sets neither flag and is
  // reported as closed, so the caller can tell the two apart.
  const auto on_cancel = [this, win, result] {
    result->declined = true;
    tk.call({"destroy", win});
  };
  tk.call({"ttk::button", bar + ".ok", "-text", "确认，使用此要求", "-style", "Primary.TButton", "-command",
           tk::list({_callback("profile_confirm", on_confirm)})});
  tk.call({"pack", bar + ".ok", "-side", "left", "-padx", "6"});
  tk.call({"ttk::button", bar + ".cancel", "-text", "放弃（不使用画像）", "-command",
           tk::list({_callback("profile_cancel", on_cancel)})});
  tk.call({"pack", bar + ".cancel", "-side", "left", "-padx", "6"});

  // Scrolls to the top once the layout has had a moment to settle. cv is a structured binding, so
  // it is captured through a new variable of the same name.
  tk.call({"after", "10", tk::list({_callback("confirm_top", [this, cv = cv] {
             if (tk.call({"winfo", "exists", cv}) == "1") tk.call({cv, "yview", "moveto", "0"});
           })})});
  grab_when_viewable(tk, win);
  {
    // tkwait handles events until the window is destroyed, so the callbacks above run inside this
    // call. The BoxWait object lives in this block and covers just that time.
    const BoxWait open(tk);
    tk.call({"tkwait", "window", win});
  }
  // The variables are global in Tcl and outlive the window. Without unsetting them every opening
  // would leave a set behind, with the traces attached to it.
  for (const Row& r : *rows) {
    tk.call({"unset", "-nocomplain", r.var});
    if (!r.type_var.empty()) tk.call({"unset", "-nocomplain", r.type_var});
  }
  if (result->ok) return {ConfirmAnswer::confirmed, result->edits};
  return {result->declined ? ConfirmAnswer::declined : ConfirmAnswer::closed, EditList{}};
}

// ---- the manual form ----

std::pair<bool, Json> App::_manual_profile_dialog(const Json& init) {
  // Works on a copy, so the default font filled in below does not reach the caller's object.
  // Anything other than an object counts as an empty form.
  Json pre = init.is_object() ? init : Json::object();
  const auto g = pre.find("global_en_font");
  // The default font is used when the entry is missing, is not a string or is empty. A font the
  // user has chosen is kept.
  if (g == pre.end() || !g->is_string() || g->get_ref<const std::string&>().empty()) {
    pre["global_en_font"] = "Times New Roman";
  }
  const std::string seq = std::to_string(++_form_seq);
  const std::string win = ".manual_form" + seq;
  _manual_win = win;
  struct Result {
    bool ok = false;
    Json values = Json::object();
  };
  auto result = std::make_shared<Result>();
  const std::string paper(PAPER);

  dialog_window(tk, root, win, "手动填写格式要求", placed(tk, root, _geo(960, 780, look._CUR_SCALE), 40, 20),
                "没有学校模板？手动录入格式要求", "12 2", "留空的项按通用规范处理；字体可下拉选择，也可直接输入特殊字体。",
                "0 4");
  tk.call({"wm", "resizable", win, "1", "1"});

  const std::string bar = win + ".bar", area = win + ".area";
  tk.call({"frame", bar, "-background", paper});
  tk.call({"pack", bar, "-side", "bottom", "-fill", "x", "-padx", "16", "-pady", "10"});
  tk.call({"frame", area, "-background", paper});
  tk.call({"pack", area, "-fill", "both", "-expand", "1", "-padx", "16", "-pady", "2"});
  const auto [cv, form] = _scroll_form(area);

  struct Control {
    std::string key, tag, var;
  };
  auto widgets = std::make_shared<std::vector<Control>>();
  // The labels, controls, hints and section bands that disappear together when the default
  // reference format is ticked.
  auto ref_detail_widgets = std::make_shared<std::vector<std::string>>();
  // Key -> "section · field", the name a refusal gives.
  auto shown_names = std::make_shared<std::map<std::string, std::string>>();
  std::string section;
  std::string ref_var;
  // Key prefix ("body_") -> its line type's variable / its line value's label.
  std::map<std::string, std::string> line_type_vars, line_val_labels;
  bool in_ref_detail = false;
  int row = 0;
  const auto& form_rows = _MANUAL_FORM();
  for (const FormRow& fr : form_rows) {
    const std::string r = std::to_string(row);
    if (fr.is_section()) {
      // The two headings switch collecting on and off. The flag is set before the band is stored,
      // so the band that starts the group is hidden with it, while the page margin band that ends
      // the group stays visible.
      if (text::contains(fr.label, "参考文献·标题")) in_ref_detail = true;
      if (text::contains(fr.label, "页面边距")) in_ref_detail = false;
      // Cuts the explanation in full-width brackets from the heading, so that a refusal names the
      // section briefly. A heading without a bracket is kept whole.
      section = fr.label.substr(0, fr.label.find("（"));
      const std::string band = form + ".s" + r;
      tk.call({"label", band, "-text", fr.label, "-font", s(F_SMALL_B), "-foreground", "#3f5a35", "-background",
               "#eef1ea", "-anchor", "w", "-padx", "4"});
      tk.call({"grid", band, "-row", r, "-column", "0", "-columnspan", "3", "-sticky", "ew", "-padx", "4", "-pady",
               "8 3"});
      if (in_ref_detail) ref_detail_widgets->push_back(band);
      ++row;
      continue;
    }
    // Key and kind are optional in the row type and are read without a check; every row that is
    // not a section must supply both.
    const std::string& key = *fr.key;
    const std::string& kind = *fr.kind;
    const std::string tag = manual_type_tag(kind);
    (*shown_names)[key] = section + " · " + fr.label;
    const std::string var = "::dorvane::mf" + seq + "_" + key;
    const std::string label = form + ".l" + r, control = form + ".c" + r, hint = form + ".h" + r;
    tk.call({"label", label, "-text", fr.label, "-font", s(F_SMALL), "-foreground", s(INK), "-background", paper,
             "-anchor", "e"});
    tk.call({"grid", label, "-row", r, "-column", "0", "-sticky", "e", "-padx", "0 8", "-pady", "3"});
    const auto it = pre.find(key);
    if (tag == "bool") {
      tk.set_var(var, it != pre.end() && json::truthy(*it) ? "1" : "0");
      tk::Words cb{"checkbutton", control, "-variable", var, "-onvalue", "1", "-offvalue", "0", "-background", paper,
                   "-activebackground", paper, "-highlightthickness", "0"};
      // This box carries its text itself, so its hint is left out further down. Its variable is
      // remembered because it controls the visibility of the reference rows.
      if (kind == "ref_default") {
        cb.insert(cb.end(), {"-text", "使用 GB/T 7714 默认格式（下方参考文献项无需填写）"});
        ref_var = var;
      }
      tk.call(cb);
    } else {
      // A missing or null entry becomes an empty field, which means that the general rules apply.
      tk.set_var(var, it != pre.end() && !it->is_null() ? text_form(*it) : std::string());
      if (tag == "combo_edit" || tag == "combo") {
        // The last branch takes every remaining kind. A new kind of combobox therefore needs its
        // own branch here, or it will offer the line types.
        const std::string values = kind == "zh_font"   ? choices(_MANUAL_ZH_FONTS)
                                   : kind == "en_font" ? choices(_MANUAL_EN_FONTS)
                                   : kind == "size"    ? choices(_MANUAL_SIZES)
                                   : kind == "align"   ? choices(_MANUAL_ALIGNS)
                                                       : choices(_MANUAL_LINE_TYPES);
        // "combo" is read-only and limits the choice to the list; "combo_edit" also accepts typed
        // text, such as a font that is not listed.
        tk.call({"ttk::combobox", control, "-textvariable", var, "-values", values, "-width",
                 kind == "line_type" ? "14" : tag == "combo" ? "12" : "20", "-font", s(F_SMALL), "-state", tag == "combo" ? "readonly" : "normal"});
      } else {
        tk.call({"entry", control, "-textvariable", var, "-width", "12", "-font", s(F_SMALL), "-relief", "solid",
                 "-borderwidth", "1"});
      }
    }
    tk.call({"grid", control, "-row", r, "-column", "1", "-sticky", "w", "-pady", "3"});
    widgets->push_back({key, tag, var});
    std::vector<std::string> made{label, control};
    if (fr.hint && !fr.hint->empty() && kind != "ref_default") {
      tk.call({"label", hint, "-text", *fr.hint, "-font", s(F_FOOT), "-foreground", "#9a9486", "-background", paper,
               "-wraplength", "200", "-justify", "left", "-anchor", "w"});
      tk.call({"grid", hint, "-row", r, "-column", "2", "-sticky", "w", "-padx", "6 0", "-pady", "3"});
      made.push_back(hint);
    }
    if (in_ref_detail) ref_detail_widgets->insert(ref_detail_widgets->end(), made.begin(), made.end());
    // The numbers are the lengths of "line_type" and "line_val". "body_line_type" without its last
    // 9 characters and "body_line_val" without its last 8 both give "body_", which is how a type
    // finds the value it belongs to.
    if (kind == "line_type") line_type_vars[key.substr(0, key.size() - 9)] = var;
    if (kind == "line_val") line_val_labels[key.substr(0, key.size() - 8)] = label;
    ++row;
  }

  // The value's label names the unit the chosen line type takes.
  for (const auto& [prefix, type_var] : line_type_vars) {
    const auto at = line_val_labels.find(prefix);
    // A line type without a value row has no label to change.
    if (at == line_val_labels.end()) continue;
    const std::string label = at->second, tv = type_var;
    // For a type that takes no number, and when no type is chosen, the label shows no unit.
    const auto relabel = [this, label, tv] {
      if (tk.call({"winfo", "exists", label}) != "1") return;
      const std::string type = tk.get_var(tv);
      tk.call({label, "configure", "-text",
               line_number_kind(type).empty() ? std::string("行距值") : "行距值(" + line_unit(type) + ")"});
    };
    // A trace reports later writes only, so the label for the values filled in at the start is set
    // by this direct call.
    relabel();
    tk.call({"trace", "add", "variable", tv, "write", tk::list({tk.command("line_val_unit", [relabel](const tk::Words&) {
               relabel();
               return std::string();
             })})});
  }

  if (!ref_var.empty() && !ref_detail_widgets->empty()) {
    // "grid remove" takes a widget out of the layout but remembers its options, so a plain "grid"
    // puts it back in the same cell. "winfo manager" is "grid" for a placed widget and empty for a
    // removed one, which keeps a second run from doing anything twice.
    const auto apply_ref_state = [this, ref_var, ref_detail_widgets, form = form] {
      if (tk.call({"winfo", "exists", form}) != "1") return;
      const bool hide = tk.get_var(ref_var) == "1";
      for (const std::string& w : *ref_detail_widgets) {
        const bool shown = tk.call({"winfo", "manager", w}) == "grid";
        if (hide && shown) tk.call({"grid", "remove", w});
        if (!hide && !shown) tk.call({"grid", w});
      }
      // Runs the form's <Configure> binding from _scroll_form, so the scroll region is set again
      // for the new number of rows.
      tk.call({"event", "generate", form, "<Configure>"});
    };
    tk.call({"trace", "add", "variable", ref_var, "write",
             tk::list({tk.command("apply_ref_state", [this, apply_ref_state](const tk::Words&) {
               try {
                 apply_ref_state();
               } catch (const std::exception& e) {
                 state._debug(std::string("[参考文献项切换失败] ") + e.what());
               }
               return std::string();
             })})});
    // Applies the state the form opens with; the trace covers the changes after that.
    apply_ref_state();
  }

  const std::string rem_var = "::dorvane::mf" + seq + "__remember";
  // The box starts from the choice made the last time the form was accepted.
  tk.set_var(rem_var, state._manual_remember ? "1" : "0");
  tk.call({"checkbutton", bar + ".remember", "-text", "记住此手动配置", "-variable", rem_var, "-onvalue", "1",
           "-offvalue", "0", "-font", s(F_SMALL), "-background", paper, "-activebackground", paper,
           "-highlightthickness", "0"});
  tk.call({"pack", bar + ".remember", "-side", "left", "-padx", "4"});

  _wheel_over_fields(form);

  // Turns the controls into values, collects every complaint and closes the window only when there
  // is none. All complaints are shown in one message, so the user can correct them together.
  const auto on_confirm = [this, win, widgets, result, shown_names] {
    std::vector<ManualEntry> entries;
    for (const Control& c : *widgets) {
      const std::string v = tk.get_var(c.var);
      // A check box passes its state in the flag and leaves the text empty; the other controls do
      // the reverse.
      entries.push_back({c.key, c.tag, c.tag == "bool" ? std::string() : v, c.tag == "bool" && v == "1"});
    }
    const Json values = manual_form_values(entries);
    // Every margin counts (an empty one as the general 2.5 cm); other numbers only where filled.
    std::vector<FormNumber> numbers;
    std::vector<std::string> refused;
    for (const Control& c : *widgets) {
      if (text::ends_with(c.key, "line_val")) {
        // A line value is judged in the unit of its type.
        const std::string prefix = c.key.substr(0, c.key.size() - 8);
        // The type is empty when none was chosen. The text is otherwise the one from the list, and
        // it decides whether a number is needed and in what unit.
        const std::string type = values.contains(prefix + "line_type") ? text_form(values[prefix + "line_type"]) : "";
        const std::string kind = line_number_kind(type);
        const std::string name = shown_names->at(c.key);
        // No kind means that no type is chosen or that the type has its own spacing. Without a
        // value beside it that is in order; with one, the user is told which of the two cases
        // applies.
        if (kind.empty()) {
          if (!values.contains(c.key)) continue;
          const std::string v = text_form(values[c.key]);
          if (type.empty()) {
            refused.push_back("「" + name + "」填写了「" + v + "」，但未选择行距类型，请先选择「行距类型」。");
          } else {
            // 单倍 / 1.5倍 / 2倍 carry their own spacing: a value beside them would be dropped unseen.
            refused.push_back("「" + name + "」填写了「" + v + "」，但行距类型「" + type +
                              "」不用行距值。如要固定或最小行距，请把行距类型选为「固定值(磅)」或「最小值(磅)」；" +
                              "如用「" + type + "」，请清空行距值。");
          }
          continue;
        }
        // The opposite case: the type needs a number and the field is blank. With 固定值(磅) chosen,
        // for example, the points must be filled in.
        if (!values.contains(c.key)) {
          refused.push_back("「" + name + "」未填写：行距类型为「" + type + "」时请填写" +
                            (kind == "line_multiple" ? "倍数（如 1.25）。" : "磅值（如 20）。"));
          continue;
        }
        numbers.push_back({name + "(" + line_unit(type) + ")", kind, text_form(values[c.key])});
        continue;
      }
      const std::string kind = number_kind(c.key);
      // rfind with position 0 tests whether the kind starts with "margin". Those kinds are passed
      // on even when blank, while a blank number of another kind is skipped.
      if (kind.empty() || (!values.contains(c.key) && kind.rfind("margin", 0) != 0)) continue;
      const std::string t = values.contains(c.key) ? text_form(values[c.key]) : std::string();
      numbers.push_back({shown_names->at(c.key), kind, t});
    }
    const std::vector<std::string> absurd = absurd_values(numbers);
    refused.insert(refused.end(), absurd.begin(), absurd.end());
    if (!refused.empty()) {
      dialogs->error("数值不合理", text::join(refused, "\n") + "\n\n请修改后再点「确定，使用此格式」。");
      return;
    }
    result->values = values;
    result->ok = true;
    tk.call({"destroy", win});
  };
  // Adds the remember choice to an accepted form. After a refusal ok is still false and nothing is
  // added. The button's callback runs inside tkwait's event loop, so the entry is in place before
  // the wait returns and the result is read.
  const auto wrap_confirm = [this, on_confirm, result, rem_var] {
    const bool remember = tk.get_var(rem_var) == "1";
    on_confirm();
    if (result->ok) result->values["_remember"] = remember;
  };
  const auto on_cancel = [this, win, result] {
    result->ok = false;
    tk.call({"destroy", win});
  };
  tk.call({"ttk::button", bar + ".ok", "-text", "确定，使用此格式", "-style", "Primary.TButton", "-command",
           tk::list({_callback("manual_confirm", wrap_confirm)})});
  tk.call({"pack", bar + ".ok", "-side", "right", "-padx", "6"});
  tk.call({"ttk::button", bar + ".cancel", "-text", "取消", "-command", tk::list({_callback("manual_cancel", on_cancel)})});
  tk.call({"pack", bar + ".cancel", "-side", "right", "-padx", "6"});

  grab_when_viewable(tk, win);
  {
    const BoxWait open(tk);
    tk.call({"tkwait", "window", win});
  }
  // Unsetting also removes the GB/T 7714 watcher's trace.
  for (const Control& c : *widgets) tk.call({"unset", "-nocomplain", c.var});
  tk.call({"unset", "-nocomplain", rem_var});
  // Closing the window by its title bar leaves ok at false and so has the same effect as
  // cancelling.
  if (!result->ok) return {false, Json::object()};
  return {true, result->values};
}

// Asks for the form, settles whether existing results may be dropped, then stores the values,
// writes the profile and publishes its path. A return before the values are stored leaves the
// state as it was.
void App::_open_manual_dialog() {
  if (_refuse_while_running()) return;
  auto [ok, values] = _manual_profile_dialog(state._manual_form_values);
  if (!ok) return;
  {
    // The "_remember" entry is taken out of this copy before the path is worked out, so that
    // ticking the box alone does not count as other requirements.
    Json plain = values;
    plain.erase("_remember");
    const bool other = !state._manual_filled || state.manual_profile_path != files::to_utf8(manual_profile_file(plain));
    // If the user prefers to keep the results, the method ends here and the form just filled in is
    // dropped.
    if (other && !_may_drop_results(DropCause::manual_form)) return;
  }
  const bool remember = values.contains("_remember") && json::truthy(values["_remember"]);
  values.erase("_remember");
  // Stored before the profile is built, so if the build fails the next opening still shows what
  // was entered.
  state._manual_form_values = values;
  state._manual_remember = remember;
  if (remember) {
    _save_manual_config(values);
  } else {
    // Accepting the form with the box unticked also removes a configuration remembered earlier.
    _delete_manual_config();
  }
  try {
    const Json profile = _build_manual_profile(values);
    const fs::path path = manual_profile_file(values);
    // The file is written before any path points to it. If building or writing throws,
    // state.manual_profile_path still names the earlier profile.
    files::atomic_write(path, json::dumps(profile, 2, false, false));
    // Other requirements than the steps done so far used: those start over.
    const bool changed = !state._manual_filled || state.manual_profile_path != files::to_utf8(path);
    // Must come after changed has been worked out. With the assignments first, the comparison
    // would find equal paths and the finished steps would not be started over.
    state.manual_profile_path = files::to_utf8(path);
    state._manual_filled = true;
    // Posted ahead of the three updates below, which show the profile box, the wizard and the
    // manual status.
    if (changed) _post([this] { _rules_changed(); });
    _run_on_main([this] { state.profile_path.set(state.manual_profile_path); });
    state._profile_confirmed = true;
    _post([this] { _update_profile_box(); });
    _post([this] { _refresh_wizard(); });
    _post([this] { _refresh_manual_status(); });
  } catch (const std::exception& e) {
    state._debug(std::string("[手动画像构建失败] ") + e.what());
    dialogs->error("构建失败", std::string("手动格式画像生成失败：") + e.what());
  }
}

// ---- the remembered manual form ----

fs::path App::_manual_config_path() const { return settings_dir() / "manual_profile.json"; }

// A failed save is logged and goes no further: the form still applies to the current session, it
// is just not there at the next start.
void App::_save_manual_config(const Json& values) {
  try {
    write_manual_config(_manual_config_path(), values);
  } catch (const std::exception& e) {
    state._debug(std::string("[手动配置保存失败] ") + e.what());
  }
}

std::optional<Json> App::_load_manual_config() const { return read_manual_config(_manual_config_path()); }

void App::_delete_manual_config() { delete_manual_config(_manual_config_path()); }

// Brings back the remembered form at the start as if it had just been accepted, but without the
// dialog and its checks of the numbers. An absent or empty configuration changes nothing.
void App::_restore_manual_config() {
  // A remembered template wins; the remembered form stays on disk for a later start.
  if (state._tpl_locked) return;
  const std::optional<Json> loaded = _load_manual_config();
  if (!loaded || !json::truthy(*loaded)) return;
  try {
    // Thrown errors end in the catch below and are logged, so a damaged file does not stop the
    // start. A file without "values" is accepted as a form with nothing filled in.
    if (!loaded->is_object()) throw Error("记住的手动配置不是 JSON 对象");
    const Json values = loaded->contains("values") ? (*loaded)["values"] : Json::object();
    if (!values.is_object()) throw Error("记住的手动配置中 values 不是 JSON 对象");
    state._manual_form_values = values;
    state._manual_remember = true;
    state.input_mode.set("manual");
    // Setting the variable from code moves the radio button but does not run its -command, so the
    // switch of mode has to be called by hand.
    _set_input_mode();
    const fs::path path = manual_autoload_profile_file();
    // The profile is built anew from the remembered values. As in _open_manual_dialog, the file
    // exists before the state points to it.
    files::atomic_write(path, json::dumps(_build_manual_profile(values), 2, false, false));
    state.manual_profile_path = files::to_utf8(path);
    state._manual_filled = true;
    state.profile_path.set(state.manual_profile_path);
    // The values come from the user's own form, so they count as confirmed without
    // _profile_confirm_dialog.
    state._profile_confirmed = true;
    _refresh_manual_status();
    _refresh_wizard();
  } catch (const std::exception& e) {
    state._debug(std::string("[手动配置自动载入失败] ") + e.what());
  }
  // Stands outside the try block so that the box is updated after a logged failure as well as
  // after success.
  _update_profile_box();
}

}  // namespace dorvane::gui
