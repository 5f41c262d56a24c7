#pragma once
// The left column's and the wizard's pure parts: what the wizard card shows for a run state, the
// status rows, the folder scan, the text shortener, the rounded outline, and the remembered-template
// file. Everything here is tested without a display.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/run_state.hpp"

namespace dorvane::gui {

namespace fs = std::filesystem;

// One timeline step as drawn.
struct StepLook {
  std::string circle_bg, circle_fg, ring, text, title_fg, connector;
};

// The main and previous buttons: text, the name of the command they run, state ("normal",
// "disabled"). An empty command leaves the bound command as it was.
struct ButtonView {
  std::string text, command, state;
};

struct WizardView {
  std::vector<StepLook> steps;
  std::string counter;
  ButtonView next, prev;
};

// The wizard card for a run state; never changes the state.
WizardView wizard_view(const RunState& s);
std::string delivery_label(const std::string& fix_mode);
std::string step1_label(const RunState& s);
// The phase of a delivery mode ("idle" when none is recorded).
std::string fix_phase(const RunState& s, const std::string& mode);

// What the strip under the format source says: the rules the next step uses. The manual profile
// when the form was confirmed, else that it is not filled and the general rules apply; the
// template's profile and whether it is confirmed; after it was declined, that the general rules
// are in use until it is confirmed; a template chosen but not yet read; no template: the general
// rules. `in_use`: a profile (not the general rules) is in force.
struct ProfileStrip {
  std::string text;
  bool in_use = false;
};
ProfileStrip profile_box_text(const RunState& s, bool profile_file_exists);

// A text shortened to n code points, the last being "…" when it was cut.
std::string clip(const std::optional<std::string>& s, std::size_t n = 40);

// The 12 points (24 numbers) of a smoothed polygon outlining a rounded rectangle.
std::vector<double> round_pts(double x1, double y1, double x2, double y2, double r);

// A status row: its dot and label, with colours.
struct Shown {
  std::string text, colour;
};
struct ThesisStatus {
  Shown dot, label, name;
};
ThesisStatus thesis_status(const std::vector<fs::path>& paths);
inline constexpr const char* THESIS_DESC = "可多选，或整文件夹批量导入（.docx / .doc / .wps）";

// The Word documents directly in a folder, by name in code-point order; subfolders, Word's owner
// files ("~$…") and the program's own outputs are passed over (the latter, Word documents and
// workbooks, go to `own_outputs`). Throws std::filesystem::filesystem_error when the folder cannot
// be listed.
std::vector<fs::path> scan_folder(const fs::path& folder, std::vector<fs::path>* own_outputs = nullptr);
// A file this program wrote: a Word document with "…_批注副本", "…_已修正", "…_修改报告",
// "…_检查报告" or "…_格式检查报告" before the extension, a workbook (.xlsx) with "…_修改明细", or
// either named "汇总_…".
bool is_own_output(const std::string& file_name);
// What the window says after a folder was read: `imported` theses taken, `own` the program's outputs
// passed over, counted by kind. Title and text; nothing when theses were taken and no output was
// passed over.
struct FolderNotice {
  std::string title, text;
};
std::optional<FolderNotice> folder_notice(std::size_t imported, const std::vector<fs::path>& own);
// What the window says when theses picked by name include the program's own outputs: they are
// processed as picked, and a copy the program made loses the comments its earlier run added.
// Nothing when none is one.
std::optional<FolderNotice> picked_outputs_notice(const std::vector<fs::path>& picked);
// The template picker's file types: everything the profile builder reads.
inline constexpr const char* TEMPLATE_PATTERNS = "*.docx *.dotx *.docm *.dotm *.doc *.dot *.wps";

// The user settings folder: $XDG_CONFIG_HOME (when absolute) else ~/.config, then the program's
// folder. Nothing is created.
fs::path settings_dir();
fs::path template_lock_file();
// Writes {"path": …} atomically (creating the folder); throws dorvane::Error.
void write_template_lock(const fs::path& file, const std::string& template_path);
// The remembered path, or nothing: no file, no "path" text, or a file that cannot be read or parsed.
std::optional<std::string> read_template_lock(const fs::path& file);

// The stamp a background profile build starts with; its result counts only while the run still
// has the same template, format source and reset generation.
struct ExtractStamp {
  std::string template_path;
  std::string input_mode;
  unsigned long generation = 0;
  bool operator==(const ExtractStamp&) const = default;
};
ExtractStamp extract_stamp(const RunState& s);

}  // namespace dorvane::gui
