#include "gui/flow_dialogs.hpp"

#include <algorithm>
#include <memory>

#include "gui/look.hpp"
#include "gui/wrap.hpp"

namespace dorvane::gui {

namespace {

std::string s(std::string_view v) { return std::string(v); }

class TkFlowDialogs : public FlowDialogs {
 public:
  TkFlowDialogs(tk::Interp& tk, std::string parent) : tk_(tk), parent_(std::move(parent)) {}

  std::optional<std::string> save_file(const SaveAsk& ask) override {
    tk::Words w{"tk_getSaveFile", "-parent",           parent_, "-title", ask.title, "-initialfile", ask.initial_file,
                "-defaultextension", ".docx", "-filetypes", tk::list({tk::list({"Word 文档", "*.docx"})}),
                // The program asks once about every file a save would replace, this one among them.
                "-confirmoverwrite", "0"};
    if (!ask.initial_dir.empty()) {
      w.push_back("-initialdir");
      w.push_back(ask.initial_dir);
    }
    const BoxWait open(tk_);
    const std::string r = tk_.call(w);
    if (r.empty()) return std::nullopt;
    return r;
  }

  bool ask_yes_no(const std::string& title, const std::string& message) override {
    return message_box(tk_, parent_, "question", "yesno", title, message) == "yes";
  }

  std::optional<std::string> modal(const std::string& title, const std::string& text,
                                   const ModalButtons& buttons) override {
    const std::string n = std::to_string(++seq_);
    const std::string w = (parent_ == "." ? std::string() : parent_) + ".modal" + n;
    const std::string var = "::dorvane::modal_result" + n;
    tk_.set_var(var, "");
    const std::string paper(PAPER);
    tk_.call({"toplevel", w, "-background", paper});
    tk_.call({"wm", "title", w, title});
    tk_.call({"wm", "transient", w, parent_});
    const int sw = std::stoi(tk_.call({"winfo", "screenwidth", parent_}));
    // Broken here, between words and never before punctuation: Tk would break at blanks only.
    const int width = std::min(480, sw - 120);
    const std::string font(F_BODY);
    const std::string shown = wrap_text(text, width, [this, &font](const std::string& t) {
      return std::stoi(tk_.call({"font", "measure", font, t}));
    });
    tk_.call({"label", w + ".text", "-text", shown, "-background", paper, "-foreground", s(BODY), "-font", s(F_BODY),
              "-justify", "left"});
    tk_.call({"pack", w + ".text", "-padx", "24", "-pady", "20 14", "-anchor", "w"});
    const std::string row = w + ".buttons";
    tk_.call({"frame", row, "-background", paper});
    tk_.call({"pack", row, "-pady", "0 18"});
    int i = 0;
    for (const auto& [key, label] : buttons) {
      const std::string b = row + ".b" + std::to_string(i++);
      // Scripts made of our own variable name, key and window path only.
      const std::string cmd = tk::list({"set", var, key}) + "; " + tk::list({"destroy", w});
      tk_.call({"ttk::button", b, "-text", label, "-style", key == "ok" ? "Primary.TButton" : "TButton", "-command",
                cmd});
      tk_.call({"pack", b, "-side", "left", "-padx", "6"});
    }
    show_modal(tk_, w, parent_, 140, 120);
    const std::string key = tk_.get_var(var);
    tk_.call({"unset", "-nocomplain", var});
    if (key.empty()) return std::nullopt;
    return key;
  }

 private:
  tk::Interp& tk_;
  std::string parent_;
  int seq_ = 0;
};

}  // namespace

namespace {

// Where Tk's message box over `parent` stands; a second box over the same parent would replace it.
std::string box_over(const std::string& parent) { return (parent == "." ? "" : parent) + ".__tk__messagebox"; }

constexpr const char* OPEN_BOXES = "::dorvane::open_boxes";

// The last of the message boxes open one over another from `parent`, or `parent`.
std::string topmost_box_over(tk::Interp& tk, const std::string& parent) {
  std::string over = parent;
  while (tk.call({"winfo", "exists", box_over(over)}) == "1") over = box_over(over);
  return over;
}

}  // namespace

BoxWait::BoxWait(tk::Interp& tk) : tk_(tk) { tk_.call({"incr", OPEN_BOXES}); }

BoxWait::~BoxWait() {
  try {
    tk_.call({"incr", OPEN_BOXES, "-1"});
  } catch (const tk::TclError&) {
    // Plain Tcl: it fails only on a variable no BoxWait made.
  }
}

bool waiting_on_box(tk::Interp& tk) {
  const std::string n = tk.get_var(OPEN_BOXES);
  return !n.empty() && n != "0";
}

bool close_waits_for_open_box(tk::Interp& tk, const std::string& root) {
  if (!waiting_on_box(tk)) return false;
  // The box that holds the input comes to the front, so the user sees what the close waits for.
  const std::string holder = tk.call({"grab", "current"});
  if (!holder.empty() && tk.call({"winfo", "exists", holder}) == "1") {
    tk.call({"raise", tk.call({"winfo", "toplevel", holder})});
  }
  const std::string pending = "::dorvane::close_pending";
  if (tk.call({"info", "exists", pending}) == "1") return true;  // one request waits already
  tk.set_var(pending, "1");
  auto poll = std::make_shared<std::string>();
  *poll = tk.command("close_after_box", [&tk, root, pending, poll](const tk::Words&) {
    if (waiting_on_box(tk)) {
      tk.call({"after", "100", tk::list({*poll})});
    } else {
      tk.call({"unset", "-nocomplain", pending});
      // The request is made again as the window manager made it.
      if (tk.call({"winfo", "exists", root}) == "1") tk.call({"eval", tk.call({"wm", "protocol", root, "WM_DELETE_WINDOW"})});
    }
    return std::string();
  });
  tk.call({"after", "100", tk::list({*poll})});
  return true;
}

int message_box_width(tk::Interp& tk, const std::string& parent) {
  return std::min(440, std::stoi(tk.call({"winfo", "screenwidth", parent})) - 160);
}

std::string message_box(tk::Interp& tk, const std::string& parent, const std::string& icon, const std::string& type,
                        const std::string& title, const std::string& message) {
  const int width = message_box_width(tk, parent);
  // The box's own wrapping is set wider than ours, so it never breaks a line a second time.
  tk.call({"option", "add", "*Dialog.msg.wrapLength", std::to_string(width + 8), "userDefault"});
  const std::string shown = wrap_text(message, width, [&tk](const std::string& t) {
    return std::stoi(tk.call({"font", "measure", "TkCaptionFont", t}));
  });
  // A box already open over the parent stays as it is: this one opens over it, a box of its own.
  const std::string over = topmost_box_over(tk, parent);
  const BoxWait open(tk);
  return tk.call({"tk_messageBox", "-parent", over, "-icon", icon, "-type", type, "-title", title, "-message", shown});
}

std::string next_message_box(tk::Interp& tk, const std::string& parent) { return box_over(topmost_box_over(tk, parent)); }

void show_modal(tk::Interp& tk, const std::string& w, const std::string& parent, int dx, int dy) {
  // Near the main window, and wholly on the screen.
  tk.call({"update", "idletasks"});
  const int sw = std::stoi(tk.call({"winfo", "screenwidth", parent}));
  const int sh = std::stoi(tk.call({"winfo", "screenheight", parent}));
  const int ww = std::stoi(tk.call({"winfo", "reqwidth", w})), wh = std::stoi(tk.call({"winfo", "reqheight", w}));
  int x = std::stoi(tk.call({"winfo", "rootx", parent})) + dx;
  int y = std::stoi(tk.call({"winfo", "rooty", parent})) + dy;
  x = std::max(0, std::min(x, sw - ww - 10));
  y = std::max(0, std::min(y, sh - wh - 60));
  tk.call({"wm", "geometry", w, "+" + std::to_string(x) + "+" + std::to_string(y)});
  // A grab needs a viewable window; waiting for visibility could wait forever under a window
  // manager that keeps it unmapped, so the grab is retried once the window is up instead.
  tk.call({"update", "idletasks"});
  try {
    tk.call({"grab", "set", w});
  } catch (const tk::TclError&) {
    tk.call({"after", "50", tk::list({"catch", tk::list({"grab", "set", w})})});
  }
  const BoxWait open(tk);
  if (tk.call({"winfo", "exists", w}) == "1") tk.call({"tkwait", "window", w});
}

std::unique_ptr<FlowDialogs> tk_flow_dialogs(tk::Interp& tk, const std::string& parent) {
  return std::make_unique<TkFlowDialogs>(tk, parent);
}

}  // namespace dorvane::gui
