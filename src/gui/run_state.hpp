#pragma once
// The run state of the one application window, as plain data, and the parts of the view that
// follow from it. Everything here is tested without a display.
//
// Threads: every field is UI-thread state, except the atomics, which a worker may write (`running`
// when it ends, the profile marks when it builds or declines a profile). A worker reads nothing
// else of this struct: it gets a WorkerInputs snapshot when its step starts.
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/tk/interp.hpp"

namespace dorvane::gui {

namespace fs = std::filesystem;

struct StepDef {
  std::string mode;   // "profile", "check", "fix"
  std::string title;
};

// What a step worker needs of the run state, copied on the UI thread when the step starts.
struct WorkerInputs {
  std::vector<fs::path> thesis_paths;
  std::string template_path;
  std::string profile_path;
  std::string author;  // surrounding blanks removed
  std::string fix_mode;
  std::string input_mode;
};

// The files of one delivery of step ③, in its temporary folder; the change-detail workbook is
// found beside the document.
struct FixOut {
  fs::path doc;
  std::optional<fs::path> chk, rep;
  long long removed_comments = 0;  // the earlier run's comments the thesis carried and this copy lost
  bool operator==(const FixOut&) const = default;
};

struct RunState {
  tk::TextVar thesis_path{""};
  std::vector<fs::path> thesis_paths;
  tk::TextVar template_path{""};
  tk::TextVar profile_path{""};
  tk::TextVar author_var{"Dorvane·导师版"};
  std::string _fix_mode = "annotate";
  tk::TextVar status_var{"请按步骤操作"};
  std::atomic<bool> running{false};
  std::atomic<bool> _profile_confirmed{false};
  std::atomic<bool> _profile_abandoned{false};
  // With _profile_abandoned: the confirmation was closed unanswered rather than declined.
  std::atomic<bool> _profile_confirm_closed{false};
  std::optional<fs::path> _check_report_saved;
  // Step ② made a report (one thesis) or a folder of them (a batch) that is not saved yet: the step
  // is not done, and the main button offers to save it again.
  bool _check_unsaved = false;
  // Template path -> the profile the user confirmed for it in this session, with the template's
  // size and time then; a new run with the same, unchanged template uses it without asking again.
  struct ConfirmedProfile {
    std::string text;
    std::uintmax_t size = 0;
    fs::file_time_type mtime;
  };
  std::map<std::string, ConfirmedProfile> _confirmed_profiles;
  // Filled on the UI thread from what the fix step posts back.
  std::map<std::string, FixOut> _fix_outs;
  std::map<std::string, std::string> _fix_phase;  // a missing mode counts as "idle"
  std::map<std::string, std::set<fs::path>> _exported;
  // The theses the results at hand were made from (one, or a batch's group): their saved names
  // and folders come from these, never from what is chosen now.
  std::vector<fs::path> _results_from;
  bool _errored = false;
  std::deque<std::string> _msgs;
  std::mutex _msgs_mu;  // workers append too
  const std::vector<StepDef> step_defs{
      {"profile", "提取学校模板要求"},
      {"check", "论文格式检查"},
      {"fix", "选交付方式（只批注 / 只修正 / ①+② 都要）"},
  };
  const std::vector<std::string> step_desc{
      "识别字号、页边距与格式规范",
      "生成格式检查报告，不动文件",
      "可三选一：只批注不改原稿、一键修正、或 ①+② 都要",
  };
  int step_index = 0;
  bool _all_done = false;
  tk::TextVar input_mode{"template"};
  std::string manual_profile_path;
  nlohmann::ordered_json _manual_form_values = nlohmann::ordered_json::object();
  bool _manual_remember = false;
  bool _manual_filled = false;
  bool _tpl_locked = false;
  // Raised by every reset of the run; a background profile build of an earlier run is dropped.
  unsigned long _reset_generation = 0;

  // Binds the text variables to Tcl variables under ::dorvane:: so widgets can show them.
  void bind_vars(tk::Interp& tk);
  // The in-memory diagnostic list keeps its last 200 lines; any thread.
  void _debug(const std::string& text);
  WorkerInputs snapshot() const;
};

// Main window size on a screen: min(1180, 86 % of the width) x min(880, 88 % of the height),
// maximised on screens of at least 1440 x 900. The minimum size is 1040 x 660 where the screen
// has room for it, else the window's own size: a window manager never pushes it off the screen.
struct WindowPlan {
  int width = 0, height = 0;
  bool zoomed = false;
  int min_width = 0, min_height = 0;
};
WindowPlan initial_window(int screen_w, int screen_h);

// Font rescaling on resize: the factor to apply for a root window width, or nothing when the
// width is below 60 pixels or the factor moved by less than 0.02 since the last one applied.
struct ResizeTracker {
  std::optional<double> _last_scale;
  std::optional<double> on_width(int width);
};

// The bottom status bar for a state ("idle", "running", "done", "error"); the hint replaces the
// right-hand text of "running" and "done".
struct BarView {
  std::string colour, left, right;
};
BarView bar_view(const std::string& state, const std::string& hint = "");

// A wheel event over some widget of the program; the units to scroll the main window's body by,
// 0 to leave it (widgets that scroll themselves, windows other than the main one, no delta).
struct WheelEvent {
  std::string widget_class;   // winfo class
  bool is_body_canvas = false;
  bool in_main_window = false;  // the widget's toplevel is the main window
  std::optional<long> delta;
};
int body_scroll_units(const WheelEvent& e);

}  // namespace dorvane::gui
