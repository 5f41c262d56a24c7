#pragma once
// What the window tests under xvfb share: screenshots into build/screenshots/ and pumping the
// event loop until something happened.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include <thread>
#include <tuple>

#include "base/process.hpp"
#include "gui/app.hpp"
#include "gui/tk/interp.hpp"
#include "support/corpus.hpp"

namespace dorvane::gui::xvfb {

// A virtual display (Xvfb) of this run alone. Xvfb picks a free display number itself and names
// it when it accepts connections, so test programs started side by side never share or race for
// one (as xvfb-run -a does); a cookie of this run's guards it, and it ends with the program.
struct VirtualDisplay {
  pid_t pid = 0;
  std::string name;  // ":N"
  std::filesystem::path dir;  // its cookie and log
};
// Starts one of `screen` ("1366x768") and points DISPLAY and XAUTHORITY at it; nullopt, after
// saying why on stderr, when it did not come up within the hang guard.
std::optional<VirtualDisplay> start_display(const std::string& screen);
void stop_display(const VirtualDisplay& d);

// Starts a window manager (openbox) on the display and waits until it owns the screen, as every
// user's desktop has one: it decorates the windows, enforces their minimum sizes and keeps them
// on the screen. Its pid; 0 when it could not be started.
pid_t start_window_manager();
// Ends it: asked first, killed when it has not gone within seconds, so a manager that hangs on
// its way out never holds the test program (and the output pipe it shares) open.
void stop_window_manager(pid_t pid);

// Where a window is on the screen, in pixels.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool inside(const Rect& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
};
inline std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y; }

// Where widget `w` is on the screen.
inline Rect widget_rect(tk::Interp& tk, const std::string& w) {
  auto num = [&](const char* what) { return std::stoi(tk.call({"winfo", what, w})); };
  return {num("rootx"), num("rooty"), num("width"), num("height")};
}
// The rectangle of a window manager's frame (`wm frame` gives its id: title bar and its ✕
// included), on the root window; all zero when it cannot be read.
Rect frame_rect(const std::string& frame_id);

// The screen of this run, as the window tests' main was given it ("1366x768").
inline std::string screen_name() {
  const char* s = std::getenv("DORVANE_SCREEN");
  return s && *s ? s : "1366x768";
}

// A screenshot of the X window `window` ("root": the whole screen, else a window id such as
// `wm frame` gives) under `name`; returns its path.
inline std::filesystem::path screenshot(const std::string& name, const std::string& window = "root") {
  namespace fs = std::filesystem;
  const fs::path dir = testing::source_dir() / "build" / "screenshots";
  fs::path out = fs::exists(dir) || fs::create_directories(dir) ? dir / name : fs::path(name);
  process::Options opts;
  opts.timeout = std::chrono::seconds(120);
  const auto r = process::run({"import", "-window", window, out.string()}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return out;
}

// Runs events until `done` holds or the hang guard (far above any real wait) runs out.
inline bool pump_until(tk::Interp& tk, const std::function<bool()>& done,
                       std::chrono::milliseconds guard = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (!tk.do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs events for `span` (a window's own timers, such as a close one second later).
inline void pump_for(tk::Interp& tk, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  pump_until(tk, [&] { return std::chrono::steady_clock::now() >= until; }, span + std::chrono::seconds(60));
}

// The main window as a user meets it: framed by the window manager, its top bar's links on the
// screen (Tk drops a press on a widget not yet mapped) and, with `laid_out`, its body at its size
// (a loaded machine takes a while). False when that does not happen within the guard.
inline bool wait_until_shown(tk::Interp& tk, const App& app, bool laid_out) {
  using namespace std::chrono_literals;
  if (!pump_until(tk, [&] { return tk.call({"wm", "frame", "."}) != tk.call({"winfo", "id", "."}); }, 30s)) return false;
  if (!pump_until(tk, [&] { return tk.call({"winfo", "viewable", ".topbar.about"}) == "1"; }, 30s)) return false;
  if (!laid_out) return true;
  if (!pump_until(tk, [&] { return std::stoi(tk.call({"winfo", "width", app._body_cv})) > 100; }, 30s)) return false;
  // Then until the window and its body keep their size for half a second: the manager may still
  // be fitting the window to the screen, and the body's contents follow.
  const auto sizes = [&] { return tk.call({"winfo", "geometry", "."}) + " " + tk.call({"winfo", "geometry", app._body_cv}); };
  std::string last = sizes();
  auto still_since = std::chrono::steady_clock::now();
  return pump_until(tk, [&] {
    const std::string now = sizes();
    if (now != last) {
      last = now;
      still_since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - still_since >= 500ms;
  }, 30s);
}

// Answers the file and folder dialogs and records the boxes, as the user of a test would.
struct FakeDialogs : Dialogs {
  std::vector<std::string> files;
  std::optional<std::string> file, folder;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::size_t files_asked = 0;  // how often the thesis picker's dialog opened
  std::vector<std::string> open_files(const std::string&) override {
    ++files_asked;
    return files;
  }
  std::optional<std::string> open_file(const std::string&) override { return file; }
  std::vector<std::string> folder_starts;  // where each folder chooser was to open
  std::function<void()> on_folder;         // runs as a folder chooser would open
  std::optional<std::string> choose_folder(const std::string&, const std::string& start) override {
    folder_starts.push_back(start);
    if (on_folder) on_folder();
    return folder;
  }
  void info(const std::string& t, const std::string& m) override { boxes.emplace_back(t, m); }
  void error(const std::string& t, const std::string& m) override { boxes.emplace_back(t, m); }
};

// Polls from the event loop (so also inside a dialog's own wait) until the window that `win`
// names is newly shown, then runs `drive` on it and closes it if `drive` did not. Stops polling
// when `stop` holds (the worker ended without a dialog).
inline void when_shown(tk::Interp& tk, std::function<std::string()> win, std::function<void()> drive,
                std::function<bool()> stop) {
  const std::string before = win();
  auto poll = std::make_shared<std::string>();
  auto tries = std::make_shared<int>(0);
  *poll = tk.command("dialog_probe", [&tk, win, drive, stop, before, poll, tries](const tk::Words&) {
    const std::string w = win();
    if (w != before && !w.empty() && tk.call({"winfo", "exists", w}) == "1" && tk.call({"winfo", "ismapped", w}) == "1") {
      for (int i = 0; i < 5; ++i) {  // drawn and grabbed before it is driven
        tk.call({"update"});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      drive();
      if (tk.call({"winfo", "exists", w}) == "1") {
        ADD_FAILURE() << "the dialog stayed open";
        tk.call({"destroy", w});
      }
    } else if (!stop() && ++*tries < 1200) {  // a hang guard of one minute
      tk.call({"after", "50", tk::list({*poll})});
    }
    return std::string();
  });
  tk.call({"after", "50", tk::list({*poll})});
}

// Puts fake file dialogs and flow dialogs of type `Flow` into the window, for the test to drive.
template <class Flow>
std::pair<FakeDialogs*, Flow*> fake_dialogs(App& app) {
  auto d = std::make_unique<FakeDialogs>();
  auto f = std::make_unique<Flow>();
  std::pair<FakeDialogs*, Flow*> out{d.get(), f.get()};
  app.dialogs = std::move(d);
  app.flow_dialogs = std::move(f);
  return out;
}

// Answers the save-as boxes, questions and completion dialogs in turn, recording each.
struct FakeFlowDialogs : FlowDialogs {
  std::deque<std::optional<std::string>> saves;
  std::vector<SaveAsk> save_asks;
  std::deque<bool> answers;
  std::vector<std::pair<std::string, std::string>> questions;
  std::vector<std::pair<std::string, std::string>> modals;
  std::optional<std::string> modal_key = "ok";
  std::function<std::optional<std::string>(const std::string&, const std::string&, const ModalButtons&)> real_modal;
  std::optional<std::string> save_file(const SaveAsk& ask) override {
    save_asks.push_back(ask);
    if (saves.empty()) return std::nullopt;
    auto r = saves.front();
    saves.pop_front();
    return r;
  }
  bool ask_yes_no(const std::string& t, const std::string& m) override {
    questions.emplace_back(t, m);
    if (answers.empty()) return false;
    const bool r = answers.front();
    answers.pop_front();
    return r;
  }
  std::optional<std::string> modal(const std::string& t, const std::string& text, const ModalButtons& b) override {
    modals.emplace_back(t, text);
    return real_modal ? real_modal(t, text, b) : modal_key;
  }
};

// Flow dialogs that answer nothing: every save is cancelled, every question answered no.
struct NoFlowDialogs : FlowDialogs {
  std::optional<std::string> save_file(const SaveAsk&) override { return std::nullopt; }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> modal(const std::string&, const std::string&, const ModalButtons&) override {
    return std::nullopt;
  }
};

}  // namespace dorvane::gui::xvfb
