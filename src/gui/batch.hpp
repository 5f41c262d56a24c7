#pragma once
// The batch run of a group of theses as plain C++: every result into one batch folder, the rows
// and summary workbooks of the run, the group's common problems, and the move of the results to
// the folder the user chooses. The window's member functions (app_batch.cpp) put these together.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/report_docx/report_docx.hpp"
#include "engine/engine.hpp"
#include "gui/flows.hpp"

namespace dorvane::gui {

namespace fs = std::filesystem;

struct BatchRequest {
  std::vector<fs::path> theses;  // in selection order
  fs::path out_dir;              // the batch folder, existing
  std::string mode;              // "check" (step ②) or "fix" (step ③)
  std::string fix_mode;          // "annotate", "fix" or "both"
  std::string author;            // blanks removed; empty: the fixer's default
  std::string profile;           // empty: the general rules
  DeclinedTemplate declined_template = {};
};

struct BatchHooks {
  std::function<void(const std::string&)> status;  // the progress line, once per thesis
  std::function<void(const std::string&)> debug;
  // True once the window closes: the batch ends before its next thesis (BatchStopped).
  std::function<bool()> stopped;
};
struct BatchStopped : Error {
  BatchStopped() : Error("批量处理已停止") {}
};

using PaperCategories = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct BatchOutcome {
  std::vector<report_docx::Row> rows;  // five texts each, in the order the results came
  PaperCategories categories;          // theses with at least one issue, in thesis order
};

// "生成批注副本", "一键修正" or "批注副本 + 已修正".
std::string batch_delivery_label(const std::string& fix_mode);
// What column 3 and the first summary line name: the check itself in a check batch.
std::string batch_mode_label(const BatchRequest& r);
// The author, or "Dorvane·导师版" when it is empty.
std::string batch_signature(const std::string& author);
// The output base of every thesis: its file name without the extension; a later thesis whose base
// is already taken (letter case aside) gets its extension added ("论文_doc"), then a number.
std::vector<std::string> batch_bases(const std::vector<fs::path>& theses);
extern const std::vector<report_docx::Column> BATCH_COLUMNS;

// Runs every thesis in turn; a thesis that fails gets its failure row and the run goes on.
BatchOutcome run_batch(const FlowEngine& e, const BatchRequest& r, engine::ConvJob& job, const BatchHooks& hooks);

// The batch details workbook's name, title and summary lines.
std::string batch_details_name(const BatchRequest& r);
std::string batch_details_title(const BatchRequest& r);
// The group workbook's name, which says the step that made it: step ② and step ③ of one group
// saved into one folder keep both.
std::string batch_group_name(const BatchRequest& r);
std::vector<std::string> batch_summary_lines(const BatchRequest& r);
// Writes the details workbook and the group workbook into the batch folder; a failure of either
// leaves one tagged line in the debug log.
void write_batch_workbooks(const BatchRequest& r, const BatchOutcome& o,
                           const std::function<void(const std::string&)>& debug);

// ---- export ----
// Why `dst` may not take the results of `batch_dir`, or nothing: it is (inside) the batch folder,
// which is removed after the move, or a result would replace one of `inputs`.
std::optional<std::string> batch_destination_refusal(const fs::path& dst, const fs::path& batch_dir,
                                                     const std::vector<fs::path>& inputs);
// The files of dst that the move would replace.
std::vector<fs::path> batch_existing_targets(const fs::path& batch_dir, const fs::path& dst);
// Moves the plain files of src into dst (created with its parents), each replacing a file of its
// name; across file systems through a copy renamed into place. A pipe or a device of that name is
// written into and a link followed, as files::move_to does. Sub-folders stay. Throws
// dorvane::Error naming the file on the first failure (files moved so far stay moved).
void move_dir_contents(const fs::path& src, const fs::path& dst);

std::string batch_check_done_text(const fs::path& folder, std::size_t n);
// Names every kind of file among `saved` (the file names moved to `folder`).
std::string batch_done_text(const fs::path& folder, std::size_t n, const std::vector<std::string>& saved);
std::string batch_cancel_text(bool check);

}  // namespace dorvane::gui
