#pragma once
// The dialogs the workflows wait for: the save-as box, the yes/no question and the keyed modal
// dialog. Tests answer them through their own implementation.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/tk/interp.hpp"

namespace dorvane::gui {

struct SaveAsk {
  std::string title, initial_file, initial_dir;  // an empty folder: the dialog's own default
};

// (key, label) pairs in button order; the "ok" one is the accent button.
using ModalButtons = std::vector<std::pair<std::string, std::string>>;

struct FlowDialogs {
  virtual ~FlowDialogs() = default;
  // A Word document (.docx) to write; nothing when cancelled.
  virtual std::optional<std::string> save_file(const SaveAsk& ask) = 0;
  virtual bool ask_yes_no(const std::string& title, const std::string& message) = 0;
  // Returns the pressed button's key, nothing when the window was closed otherwise.
  virtual std::optional<std::string> modal(const std::string& title, const std::string& text,
                                           const ModalButtons& buttons) = 0;
};
// Puts the toplevel `w` near `parent` (offset dx, dy) and wholly on the screen, grabs input and
// waits until it is destroyed.
void show_modal(tk::Interp& tk, const std::string& w, const std::string& parent, int dx, int dy);

// Tk's message box (icon "info", "error", "question"; type "ok", "yesno"; its answer) with the
// message broken into lines here: Tk breaks a line at blanks, or anywhere inside Chinese text,
// which parts numbers from their units and starts lines with "、".
std::string message_box(tk::Interp& tk, const std::string& parent, const std::string& icon, const std::string& type,
                        const std::string& title, const std::string& message);
// The window the next message_box over `parent` opens as. Destroyed, a box answers as its ✕ does
// ("no" for a yes/no question).
std::string next_message_box(tk::Interp& tk, const std::string& parent);
// Marks, for its life, one of the program's boxes as open: a message box, a file or folder chooser,
// a done box, a form, each of which the code that opens it waits for in an event loop of its own.
class BoxWait {
 public:
  explicit BoxWait(tk::Interp& tk);
  ~BoxWait();
  BoxWait(const BoxWait&) = delete;
  BoxWait& operator=(const BoxWait&) = delete;

 private:
  tk::Interp& tk_;
};
// Whether a BoxWait lives: the program waits for one of its boxes.
bool waiting_on_box(tk::Interp& tk);
// While one of the program's boxes is open, a close request waits for its answer: true, the box is
// raised, and the request is made again once no box is open (one however often it was made).
// Asked at once, the close question would stand over that box, and a yes would destroy the window
// under the code that waits for the box.
bool close_waits_for_open_box(tk::Interp& tk, const std::string& root);
// The width in pixels the message box's lines are broken to on this screen.
int message_box_width(tk::Interp& tk, const std::string& parent);

// Over the main window `parent`.
std::unique_ptr<FlowDialogs> tk_flow_dialogs(tk::Interp& tk, const std::string& parent);

}  // namespace dorvane::gui
