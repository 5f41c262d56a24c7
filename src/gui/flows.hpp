#pragma once
// The processing workflows of one thesis as plain C++: the step guards and texts, the engine seam,
// the fix and annotate run into temporary folders, the export plan with its protection of the
// user's inputs, the completion texts and the wizard reset. Nothing here touches a window, so tests
// drive it without a display; the window's member functions (app_steps.cpp, app_export.cpp,
// app_status.cpp) put these pieces together.
#include <filesystem>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "gui/profile_values.hpp"
#include "gui/run_state.hpp"

namespace dorvane::gui {

namespace fs = std::filesystem;

// ---- the engine, as the workflows call it (tests hand in their own) ----
struct FlowEngine {
  std::function<engine::Normalized(const std::string& path, engine::ConvJob& job)> normalize_input;
  // A batch's inputs at once (one LibreOffice start for its legacy files); when empty, a batch
  // normalises each thesis with normalize_input.
  std::function<std::vector<engine::NormalizedInput>(const std::vector<std::string>& paths, engine::ConvJob& job)>
      normalize_inputs;
  std::function<std::string(const std::string& path, const std::string& profile_path)> run_check;
  std::function<std::string(const std::string& src, const std::string& dst, const engine::FixOptions& o)>
      run_fix_headings;
  std::function<std::string(const std::string& src, const std::string& dst, const std::string& profile_path,
                            const std::string& author, const std::string& xlsx_path)>
      run_annotate;
  std::function<std::string(const std::string& src, const std::string& dst)> run_reformat_refs;
  std::function<void(const std::string& md_text, const std::string& out_docx)> md_to_docx;
};
FlowEngine engine_flows();

// A check report as the window saves it: where the checker names the command-line fixer, the
// window's own button is named.
std::string window_report(const std::string& report);
// The chosen template whose requirements were not taken in their confirmation.
struct DeclinedTemplate {
  std::string name;     // its file name; "" when no template was declined
  bool closed = false;  // the confirmation was closed unanswered, not declined with its button
};
// A general-rules report made after the requirements of the chosen template were declined or left
// unconfirmed: it says which and that the general rules were used, instead of saying that no
// template was given. A name "" leaves the report as it is.
std::string declined_template_report(const std::string& report, const DeclinedTemplate& declined);

// ---- texts of the step runner ----
struct DeliveryText {
  std::string label, confirm_title, confirm_desc, running_status;
};
// For "annotate", "fix" and "both" (anything else reads as "annotate").
const DeliveryText& delivery_text(const std::string& mode);
// The status line while step idx runs (step ③ by the delivery).
std::string step_status_text(int idx, const std::string& fix_mode);
std::string confirm_delivery_message(const std::string& mode);
// The exported paths' file names one per line, in the order of the full paths; "（记录缺失）" when none.
std::string re_export_message(const std::string& mode, const std::set<fs::path>& exported);
// A thesis the engine first converts to .docx (.doc, .wps: LibreOffice takes a while), and the
// status line meanwhile.
bool is_legacy_name(const fs::path& path);
std::string converting_status(const fs::path& path);
// The status line after step ③ produced a delivery.
std::string fix_done_status(const std::string& delivery);

// A message box: kind "info" or "error".
struct Box {
  std::string kind, title, text;
};
// Why the current step may not start, or nothing.
std::optional<Box> run_step_guard(const RunState& s);

// ---- names ----
// The deliveries one step ③ produces, in order.
std::vector<std::string> fix_deliveries(const std::string& fix_mode);
// "_批注副本" for "annotate", else "_已修正".
std::string delivery_suffix(const std::string& mode);
// A document path without ".docx" followed by `tail` ("_修改明细.xlsx", "_ref.docx").
fs::path beside_doc(const fs::path& doc, const std::string& tail);

// The number of the earlier run's comments a change list says it removed; 0 when it says none.
long long removed_comments_in(const std::string& changes);

// ---- fix and annotate of one thesis ----
struct FixRequest {
  std::string src;     // the thesis as chosen: names the outputs
  std::string docx;    // its normalised .docx: what the engine reads
  std::string profile; // empty: the general rules
  std::string author;  // empty: the fixer's default
  std::string fix_mode;
  std::function<void(const fs::path&)> on_temp_dir;  // told of each folder made
  DeclinedTemplate declined_template = {};
};
// Each delivery into its own new "zuk_fix_" folder; the reference reformat and the re-check of the
// fixed copy work on that copy. Throws what the annotate or fix run throws (folders made so far stay).
std::map<std::string, FixOut> do_fix(const FlowEngine& e, const FixRequest& r,
                                     const std::function<void(const std::string&)>& debug);

// The existing targets the user may not write, as the refusal the window shows instead of the
// overwrite question (a protected file is never replaced); nothing when every one may be written.
std::optional<std::string> read_only_refusal(const std::vector<fs::path>& existing);
// ---- export of single-thesis results ----
struct CopyItem {
  fs::path from, to;
};
struct ExportPlan {
  std::vector<CopyItem> items;
  std::set<fs::path> temp_dirs;
};
// Plans the copies of one result set to the destination document `dst` and its companions.
void plan_copy_set(const FixOut& out, const fs::path& dst, ExportPlan& plan);
// The targets that are one of `inputs` (same file by inode, or the same canonical path) or lie in a
// temporary folder the export removes afterwards.
std::vector<fs::path> protected_targets(const ExportPlan& plan, const std::vector<fs::path>& inputs);
// The targets that already exist: the one question before a save names them all.
std::vector<fs::path> existing_targets(const ExportPlan& plan);
// Copies in plan order as files::copy_to writes (a temporary file renamed into place, a pipe or a
// device written into, a link followed); returns the paths written.
// Throws dorvane::Error naming the file on the first copy that fails (earlier copies stay).
std::set<fs::path> copy_planned(const ExportPlan& plan);
// One path per line, for the questions.
std::string path_lines(const std::vector<fs::path>& paths);
// The question before results replace `existing` (not empty) at `where` (「所选文件夹」): how many,
// their folder once and the first OVERWRITE_NAMES names, then 「等 N 个文件」, so that it fits any
// screen whatever the group.
inline constexpr std::size_t OVERWRITE_NAMES = 5;
std::string overwrite_question(const std::string& where, const std::vector<fs::path>& existing);

// What the completion dialog of an export names.
struct ExportDone {
  std::string mode;
  std::optional<fs::path> annotated, fixed, chk, rep, xlsx;
  std::optional<fs::path> fixed_xlsx;  // the fixed copy's change details beside it
  long long removed_comments = 0;      // the program's own comments of an earlier run, taken away
};
std::string fix_done_title(const ExportDone& d);
std::string fix_done_text(const ExportDone& d);

// ---- closing the window ----
// The one question closing the main window asks, nothing when there is nothing to lose: work that
// is running (`progress`: the status line then) or results that are not saved yet.
std::optional<std::string> close_question(const RunState& s, const std::string& progress);
// The one question choosing other theses asks, nothing when no result is left unsaved.
std::optional<std::string> change_theses_question(const RunState& s);
// What drops the steps' results: other theses, another template, the other format source, the
// loaded profile cleared, other values in the manual form.
enum class DropCause { theses, template_file, source, clear, manual_form };
struct Question {
  std::string title, text;
};
// The question asked before that change, nothing when no result is left unsaved.
std::optional<Question> drop_results_question(const RunState& s, DropCause cause);

// The temporary folders of one run of the program, removed when it ends. Any thread; a folder
// registered after the removal is removed at once (a worker that was still running).
class RunTemp {
 public:
  void add(const fs::path& dir);
  void remove_all() noexcept;

 private:
  std::mutex mu_;
  std::set<fs::path> dirs_;
  bool closed_ = false;
};

// The window's step workers: each holds a pass while it runs. Closing the window asks them to stop
// (a batch stops between two theses) and waits for the last pass to go before their folders are
// removed, so no file is written after the removal. Any thread.
class WorkerGate {
 public:
  class Pass {
   public:
    explicit Pass(std::shared_ptr<WorkerGate> gate);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    std::shared_ptr<WorkerGate> gate_;
  };
  bool stopping() const;
  // Asks every worker to stop; true when all were gone within `limit`.
  bool stop_and_wait(std::chrono::milliseconds limit);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  bool stopping_ = false;
};

// ---- the wizard reset's fields ----
// The steps done and what they produced: back at step ①, nothing done, nothing to save.
void reset_step_fields(RunState& s);
// Other theses chosen: steps ② and ③ start over with nothing to save; step ① (the template's
// profile and its confirmation) stays done.
void reset_thesis_steps(RunState& s);
void reset_run_fields(RunState& s);

}  // namespace dorvane::gui
