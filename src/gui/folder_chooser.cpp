/*
 * Runs a modal Tk window for browsing, typing or creating a folder, and returns the choice as
 * UTF-8 text, or nothing if the window goes away without a choice. One Chooser holds the widget
 * paths and the browsing state, and the Tk callbacks share it through a shared_ptr. Navigation
 * goes through show(), which replaces the current folder, the name list and the listbox rows
 * together, so a listbox index is also an index into the names. Confirming stores the result and
 * then destroys the window, and the result is read after the modal call returns.
 */
#include "gui/folder_chooser.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "gui/flow_dialogs.hpp"
#include "gui/look.hpp"
#include "gui/wrap.hpp"

namespace dorvane::gui {

namespace fs = std::filesystem;

namespace {

std::string s(std::string_view v) { return std::string(v); }

// Turns an error into a phrase that fits inside a longer message. Comparing with std::errc matches
// portable conditions, so differing system codes for one cause share a phrase; other errors use
// the system's own text.
std::string reason(const std::error_code& ec) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) return "没有权限";
  if (ec == std::errc::read_only_file_system) return "这个位置是只读的";
  if (ec == std::errc::no_space_on_device) return "磁盘已满";
  if (ec == std::errc::no_such_file_or_directory) return "这个文件夹已不存在";
  if (ec == std::errc::filename_too_long) return "名称太长";
  return ec.message();
}

struct Chooser {
  tk::Interp& tk;
  // Tk widget paths and Tcl variable names. choose_folder_dialog() fills them by position, so
  // changing the field order here means changing the initializer there too.
  std::string w, list, path_var, note, up, name_row, name_entry, name_var;
  // The last folder listed successfully; a failed show() leaves it alone.
  fs::path current;
  std::vector<std::string> names;  // the subfolders shown, in list order
  // Stays empty unless the OK command sets it, which is how cancelling is told apart.
  std::optional<std::string> result;

  void say(const std::string& text) { tk.call({note, "configure", "-text", text}); }

  // Shows `dir`'s subfolders; false (and a message) when it cannot be read.
  bool show(const fs::path& dir) {
    std::error_code ec;
    std::vector<std::string> found;
    // With an error_code the iterator does not throw: a failure sets ec, the loop is skipped or
    // ends, and the check below handles it.
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // A separate code, so an entry whose type cannot be read is skipped without ending the whole
      // listing.
      std::error_code ec2;
      const std::string name = files::to_utf8(it->path().filename());
      if (name.empty() || name[0] == '.' || !it->is_directory(ec2)) continue;
      found.push_back(name);
    }
    // Checked before any state changes: on failure, even halfway through the listing, the old
    // folder and its rows stay usable.
    if (ec) {
      say("无法打开文件夹「" + files::to_utf8(dir) + "」：" + reason(ec) + "。");
      return false;
    }
    // Sorts by bytes, so "Zoo" comes before "apple".
    std::sort(found.begin(), found.end());
    // dir may refer to current itself, as when make_folder() refreshes, so current must not be
    // changed before this point.
    current = dir;
    names = std::move(found);
    tk.set_var(path_var, files::to_utf8(current));
    tk.call({list, "delete", "0", "end"});
    for (const auto& n : names) tk.call({list, "insert", "end", n});
    // The root is its own parent, so the up button is disabled there.
    tk.call({up, "state", current.has_parent_path() && current.parent_path() != current ? "!disabled" : "disabled"});
    // This replaces the note on every success, so a caller with its own message must call say()
    // after show().
    say(names.empty() ? "（这里没有子文件夹；按「确定」即选用这个文件夹）" : "");
    return true;
  }

  std::optional<int> highlighted() {
    const auto sel = tk.split_list(tk.call({list, "curselection"}));
    if (sel.empty()) return std::nullopt;
    const int i = std::stoi(sel[0]);
    if (i < 0 || i >= static_cast<int>(names.size())) return std::nullopt;
    return i;
  }

  // Selects the row with exactly this name and scrolls to it. A name that is not listed, such as a
  // hidden ".x", leaves the selection as it was.
  void highlight(const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return;
    const std::string i = std::to_string(it - names.begin());
    tk.call({list, "selection", "clear", "0", "end"});
    tk.call({list, "selection", "set", i});
    tk.call({list, "activate", i});
    tk.call({list, "see", i});
  }

  // A folder typed or pasted into the path field: absolute, "~" the home folder, else below the
  // one shown; nothing (and a message) when it names no folder.
  std::optional<fs::path> typed_folder() {
    std::string t = text::strip(tk.get_var(path_var));
    if (t.empty()) return std::nullopt;
    fs::path p;
    if (t == "~" || text::starts_with(t, "~/")) {
      const char* home = std::getenv("HOME");
      // "~/docs" gives "docs" below the home folder. "~" and "~/" append an empty part, which
      // leaves a trailing separator that is removed below.
      p = fs::path(home && *home ? home : "/") / files::from_utf8(t.size() > 2 ? t.substr(2) : std::string());
    } else {
      p = files::from_utf8(t);
      if (p.is_relative()) p = current / p;
    }
    // Works on the text alone: with /home/a shown, "../b" becomes /home/a/../b and then /home/b.
    p = p.lexically_normal();
    // "/home/a/" becomes "/home/a"; otherwise its parent would be "/home/a" and going up would
    // seem to do nothing. The root has no relative part and is kept.
    if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // a trailing separator
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      say("找不到文件夹「" + t + "」，请检查路径是否正确。");
      return std::nullopt;
    }
    return p;
  }

  void enter(int i) {
    // The range check covers the -1 that Tk can report for an empty list.
    if (i >= 0 && i < static_cast<int>(names.size())) show(current / files::from_utf8(names[i]));
  }

  void make_folder() {
    const std::string name = text::strip(tk.get_var(name_var));
    if (name.empty()) {
      say("请先输入新文件夹的名称。");
      return;
    }
    // A separator would turn the name into a path, so "a/b" could land outside the folder shown.
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
      say("文件夹名称不能含有 / 或 \\，也不能是 . 或 ..。");
      return;
    }
    const fs::path p = current / files::from_utf8(name);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      // An existing folder is offered as the choice. The list is read again first, because it may
      // have appeared since the last listing.
      show(current);
      highlight(name);
      say("已有同名文件夹「" + name + "」，已选中它。");
      return;
    }
    if (fs::exists(p, ec)) {
      say("已有同名文件「" + name + "」，请换一个名称。");
      return;
    }
    // Creates one level only. If the folder appeared after the checks above, no error is set and
    // it counts as made.
    fs::create_directory(p, ec);
    if (ec) {
      say("无法新建文件夹「" + name + "」：" + reason(ec) + "。");
      return;
    }
    // The order matters: show() lists the new name so that highlight() can find it, and the
    // message comes last because show() overwrites the note.
    show(current);
    highlight(name);
    tk.call({"pack", "forget", name_row});
    say("已新建文件夹「" + name + "」。");
  }
};

}  // namespace

// A parent of "." gives ".folders" and ".main" gives ".main.folders"; plain joining would turn "."
// into the invalid "..folders".
std::string folder_chooser_window(const std::string& parent) {
  return (parent == "." ? std::string() : parent) + ".folders";
}

std::optional<std::string> choose_folder_dialog(tk::Interp& tk, const std::string& parent, const std::string& title,
                                                const fs::path& start) {
  const std::string w = folder_chooser_window(parent);
  // Tk refuses to create a widget whose path is in use, so a leftover window goes first.
  if (tk.call({"winfo", "exists", w}) == "1") tk.call({"destroy", w});
  auto c = std::make_shared<Chooser>(Chooser{tk, w, w + ".listrow.list", "::dorvane::folder_chooser_path", w + ".note",
                                             w + ".pathrow.up", w + ".name", w + ".name.entry",
                                             "::dorvane::folder_chooser_name", {}, {}, {}});
  const std::string paper(PAPER), white = "#ffffff";
  // The Tcl variable is global and outlives the window, so text from an earlier use is cleared.
  tk.set_var(c->name_var, "");
  tk.call({"toplevel", w, "-background", paper});
  tk.call({"wm", "title", w, title});
  tk.call({"wm", "transient", w, parent});
  const int sw = std::stoi(tk.call({"winfo", "screenwidth", parent}));
  const int sh = std::stoi(tk.call({"winfo", "screenheight", parent}));
  const std::string font(F_BODY);
  // Wraps by measured pixels in the label's font: a 1024-pixel screen allows 560, a 640-pixel one
  // 520.
  const std::string head = wrap_text(title, std::min(560, sw - 120), [&tk, &font](const std::string& t) {
    return std::stoi(tk.call({"font", "measure", font, t}));
  });
  tk.call({"label", w + ".head", "-text", head, "-background", paper, "-foreground", s(INK), "-font", font,
           "-justify", "left"});
  tk.call({"pack", w + ".head", "-padx", "18", "-pady", "14 8", "-anchor", "w"});

  const std::string pathrow = w + ".pathrow";
  tk.call({"frame", pathrow, "-background", paper});
  tk.call({"pack", pathrow, "-fill", "x", "-padx", "18"});
  tk.call({"ttk::button", c->up, "-text", "↑ 上一级", "-command", tk::list({tk.command("folder_up", [c](const tk::Words&) {
             if (c->current.has_parent_path() && c->current.parent_path() != c->current) c->show(c->current.parent_path());
             return std::string();
           })})});
  tk.call({"pack", c->up, "-side", "left", "-padx", "0 8"});
  // A folder can be typed or pasted here; Enter opens it.
  tk.call({"ttk::entry", pathrow + ".path", "-textvariable", c->path_var, "-font", s(F_SMALL)});
  tk.call({"pack", pathrow + ".path", "-side", "left", "-fill", "x", "-expand", "1"});
  tk.call({"bind", pathrow + ".path", "<Return>", tk::list({tk.command("folder_typed", [c](const tk::Words&) {
             if (const auto p = c->typed_folder()) c->show(*p);
             return std::string();
           })})});

  // Packed before the list so that a short screen shrinks the list, not the buttons.
  const std::string buttons = w + ".buttons";
  tk.call({"frame", buttons, "-background", paper});
  tk.call({"pack", buttons, "-side", "bottom", "-fill", "x", "-padx", "18", "-pady", "6 16"});
  tk.call({"label", c->note, "-text", "", "-background", paper, "-foreground", s(ERRC), "-font", s(F_SMALL),
           "-justify", "left", "-wraplength", std::to_string(std::min(560, sw - 120))});
  tk.call({"pack", c->note, "-side", "bottom", "-anchor", "w", "-padx", "18", "-pady", "4 0"});
  // The name row for a new folder, shown when asked for.
  tk.call({"frame", c->name_row, "-background", paper});
  tk.call({"label", c->name_row + ".label", "-text", "新文件夹名称：", "-background", paper, "-foreground", s(BODY),
           "-font", font});
  tk.call({"pack", c->name_row + ".label", "-side", "left"});
  tk.call({"ttk::entry", c->name_entry, "-textvariable", c->name_var, "-font", font, "-width", "24"});
  tk.call({"pack", c->name_entry, "-side", "left", "-fill", "x", "-expand", "1"});
  const std::string make = tk.command("folder_make", [c](const tk::Words&) {
    c->make_folder();
    return std::string();
  });
  tk.call({"ttk::button", c->name_row + ".make", "-text", "创建", "-command", tk::list({make})});
  tk.call({"pack", c->name_row + ".make", "-side", "left", "-padx", "6 0"});
  // Only unpacks the row; the widgets remain for the next time it is asked for.
  tk.call({"ttk::button", c->name_row + ".drop", "-text", "不建了", "-command",
           tk::list({"pack", "forget", c->name_row})});
  tk.call({"pack", c->name_row + ".drop", "-side", "left", "-padx", "6 0"});
  tk.call({"bind", c->name_entry, "<Return>", tk::list({make})});

  const std::string listrow = w + ".listrow", sb = listrow + ".sb";
  tk.call({"frame", listrow, "-background", paper});
  tk.call({"pack", listrow, "-fill", "both", "-expand", "1", "-padx", "18", "-pady", "8 0"});
  const int lines = sh < 700 ? 6 : 12;
  // With -exportselection 0 the highlighted row survives selecting text in an entry, which would
  // otherwise clear it.
  tk.call({"listbox", c->list, "-height", std::to_string(lines), "-width", "52", "-font", font, "-background", white,
           "-foreground", s(INK), "-selectmode", "browse", "-exportselection", "0", "-activestyle", "none",
           "-selectbackground", s(ACCENT), "-selectforeground", white, "-highlightthickness", "1",
           "-highlightbackground", s(LINE), "-yscrollcommand", tk::list({sb, "set"})});
  tk.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tk::list({c->list, "yview"})});
  tk.call({"pack", sb, "-side", "right", "-fill", "y"});
  tk.call({"pack", c->list, "-side", "left", "-fill", "both", "-expand", "1"});
  const std::string enter_at = tk.command("folder_enter_at", [c](const tk::Words& a) {
    // Converts the pointer's y, supplied by %y in the binding, to the closest row.
    if (!a.empty()) c->enter(std::stoi(c->tk.call({c->list, "nearest", a[0]})));
    return std::string();
  });
  tk.call({"bind", c->list, "<Double-Button-1>", tk::list({enter_at, "%y"})});
  const std::string enter_sel = tk.command("folder_enter", [c](const tk::Words&) {
    if (const auto i = c->highlighted()) c->enter(*i);
    return std::string();
  });
  tk.call({"bind", c->list, "<Return>", tk::list({enter_sel})});

  const std::string ok = tk.command("folder_ok", [c](const tk::Words&) {
    // A path typed but not opened yet is the choice.
    if (text::strip(c->tk.get_var(c->path_var)) != files::to_utf8(c->current)) {
      const auto p = c->typed_folder();
      // The window stays open with the message from typed_folder(), so the path can be corrected.
      if (!p) return std::string();
      c->result = files::to_utf8(*p);
      c->tk.call({"destroy", c->w});
      return std::string();
    }
    const auto i = c->highlighted();
    // With /home/a shown, a highlighted "b" gives /home/a/b and no highlight gives /home/a. The
    // result is stored before the window is destroyed.
    c->result = files::to_utf8(i ? c->current / files::from_utf8(c->names[*i]) : c->current);
    c->tk.call({"destroy", c->w});
    return std::string();
  });
  tk.call({"ttk::button", buttons + ".new", "-text", "新建文件夹", "-command",
           tk::list({tk.command("folder_new", [c](const tk::Words&) {
             c->tk.set_var(c->name_var, "");
             // Placing the row after the note, also from the bottom, puts it above the note and
             // ahead of the list in packing order, so the list gives up the space.
             c->tk.call({"pack", c->name_row, "-after", c->note, "-side", "bottom", "-fill", "x", "-padx", "18",
                         "-pady", "6 0"});
             c->say("输入名称后按「创建」，新文件夹建在上面显示的文件夹里。");
             c->tk.call({"focus", c->name_entry});
             return std::string();
           })})});
  tk.call({"pack", buttons + ".new", "-side", "left"});
  tk.call({"ttk::button", buttons + ".cancel", "-text", "取消", "-command", tk::list({"destroy", w})});
  tk.call({"pack", buttons + ".cancel", "-side", "right"});
  tk.call({"ttk::button", buttons + ".ok", "-text", "确定", "-style", "Primary.TButton", "-command", tk::list({ok})});
  tk.call({"pack", buttons + ".ok", "-side", "right", "-padx", "0 8"});
  tk.call({"bind", w, "<Escape>", tk::list({"destroy", w})});

  // The nearest folder of `start` that exists; the home folder when none does.
  fs::path at = start;
  std::error_code ec;
  // If only /home/a exists, /home/a/x/y climbs two steps. The climb stops at the root, or at a
  // relative name with no parent.
  while (!at.empty() && !fs::is_directory(at, ec) && at.has_parent_path() && at.parent_path() != at) {
    at = at.parent_path();
  }
  // A folder can exist and still be unreadable, so show() decides. The fallbacks are HOME, or the
  // working directory when HOME is unset, then the root.
  if (at.empty() || !c->show(at)) {
    const char* home = std::getenv("HOME");
    if (!c->show(home && *home ? fs::path(home) : fs::current_path(ec))) c->show(fs::path("/"));
  }

  // Lets Tk compute the layout, since the requested sizes read next are not valid before that.
  tk.call({"update", "idletasks"});
  const int ww = std::stoi(tk.call({"winfo", "reqwidth", w})), wh = std::stoi(tk.call({"winfo", "reqheight", w}));
  // Capped to the screen: a requested height of 700 on a 768-pixel screen gives a minimum of 688.
  tk.call({"wm", "minsize", w, std::to_string(std::min(ww, sw - 20)), std::to_string(std::min(wh, sh - 80))});
  tk.call({"after", "idle", tk::list({"focus", c->list})});
  show_modal(tk, w, parent, 120, 80);
  return c->result;
}

}  // namespace dorvane::gui
