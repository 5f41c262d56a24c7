#pragma once
// What the change report and the workbook show for one fix run: summary lines, six columns and one
// row per record, then one per manual item. The type and confidence labels are shared with the
// Markdown change list.
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/headings_fix/fix_types.hpp"
#include "core/report_docx/report_docx.hpp"

namespace dorvane::headings_fix {

// (severity, message) of a problem the fixer leaves for manual work.
using ManualItem = std::pair<std::string, std::string>;

inline constexpr const char* REPORT_TITLE = "论文格式修改明细（标题与正文）";

struct ReportData {
  std::vector<std::string> summary;
  std::vector<report_docx::Column> columns;
  std::vector<report_docx::Row> rows;
};

std::string _lvl(int level);
std::string _type_label(const Change& r);
// "高" from 0.9 on, else "低（建议复核）".
std::string conf_label(double conf);
// new, or new followed by the display name in full-width brackets when that differs.
std::string new_disp(const Change& r);
// text, with "[第n段] " in front for a punctuation record that knows its paragraph.
std::string text_disp(const Change& r);

// The rows of a report: records of the run, never copies of them.
using Rows = std::vector<const Change*>;

// The count parts in display order (label and count), present ones only.
std::vector<std::pair<std::string, long long>> count_parts(const Rows& all_c);

// What a change list's totals count among its rows: the changes and the places they changed (a
// punctuation record counts each mark); the rows that change nothing are notes.
struct ChangeCounts {
  Rows changes;
  long long places = 0;
  size_t notes = 0;
};
ChangeCounts count_changes(const Rows& rows);
// The summary's words for the notes among the rows; empty without any.
std::string notes_line(size_t notes);

// The summary's words for the program's own comments of an earlier fix that a run removed: how
// many, and that the changes they explained stay in the copy. Empty where it removed none.
std::string removed_comments_line(long long removed);

ReportData _build_report_data(const std::vector<Change>& applied, const std::vector<Change>& low_conf,
                              long long skipped_residue, const StyleInfo& style_info,
                              const std::vector<ManualItem>& manual_items = {});

// Writes the change report .docx and returns the path.
std::filesystem::path _build_change_docx(const std::vector<Change>& applied, const std::vector<Change>& low_conf,
                                         long long skipped_residue, const StyleInfo& style_info,
                                         const std::filesystem::path& dst_docx,
                                         const std::vector<ManualItem>& manual_items = {});

}  // namespace dorvane::headings_fix
