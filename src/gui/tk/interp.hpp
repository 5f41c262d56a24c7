#pragma once
// The one C++ door to Tcl/Tk 8.6. Every command is a list of words handed to Tcl_EvalObjv, so a
// file name, an author name or a message is always one word and never Tcl syntax; there is no
// call that evaluates a script string. C++ callbacks are Tcl commands owned by the interpreter.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "gui/tk/post_queue.hpp"

struct Tcl_Interp;

namespace dorvane::tk {

// A Tcl command failed; what() is Tcl's result text.
struct TclError : Error {
  explicit TclError(const std::string& message) : Error(message) {}
};

using Words = std::vector<std::string>;
// A callback gets the words after its command name and returns the Tcl result.
using Callback = std::function<std::string(const Words&)>;

// Tcl's own quoting of words into one list text: for scripts that Tcl itself stores and runs
// later (bind, after, -command), built from our command names and %-substitutions.
std::string list(const Words& words);

class Interp {
 public:
  // with_tk false gives a plain Tcl interpreter (the post queue and variables work without a
  // display). Throws TclError with Tcl's or Tk's reason (for Tk: no display, no library).
  static std::unique_ptr<Interp> create(bool with_tk);
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  // Runs one command; returns its result, throws TclError on failure.
  std::string call(const Words& words);
  // The same, with the result split as a Tcl list.
  Words call_list(const Words& words);
  Words split_list(const std::string& text);

  // Creates a Tcl command under a fresh name ("::dorvane::cb<N>" with the hint) and returns it.
  // An exception escaping fn becomes a Tcl error (and reaches bgerror in an event handler).
  std::string command(const std::string& hint, Callback fn);

  void set_var(const std::string& name, const std::string& value);
  std::string get_var(const std::string& name);

  // The queue through which other threads reach this interpreter's thread.
  const std::shared_ptr<PostQueue>& queue() const { return queue_; }
  bool on_ui_thread() const;

  // Processes events until this interpreter's root window was destroyed.
  void main_loop();
  // Processes pending events without waiting (tests, layout before measuring).
  void update();
  // One event, waiting for it when wait is true; false when there was nothing to do.
  bool do_one_event(bool wait);

  Tcl_Interp* raw() { return interp_; }

 private:
  explicit Interp(Tcl_Interp* interp);
  struct CommandSlot;
  Tcl_Interp* interp_;
  std::shared_ptr<PostQueue> queue_;
  std::vector<std::unique_ptr<CommandSlot>> commands_;
  int next_command_ = 0;
};

// A text variable of the window toolkit (textvariable / variable option). Until bind() it holds
// its value itself, so run state that uses it works without an interpreter; bound, it reads and
// writes the Tcl variable that widgets show. UI thread only.
class TextVar {
 public:
  explicit TextVar(std::string initial = "") : local_(std::move(initial)) {}
  // Moves the current value into the Tcl variable `name`.
  void bind(Interp& tk, std::string name);
  std::string get() const;
  void set(const std::string& value);
  // The Tcl variable's name ("" while unbound).
  const std::string& name() const { return name_; }

 private:
  Interp* tk_ = nullptr;
  std::string name_;
  std::string local_;
};

}  // namespace dorvane::tk
