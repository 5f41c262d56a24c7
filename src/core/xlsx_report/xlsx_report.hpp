#pragma once
// The change details as a one-sheet workbook ("修改明细"): merged title and summary rows, a frozen
// coloured header, bordered entry rows, low-confidence values in red, widths from the texts.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/report_docx/report_docx.hpp"

namespace dorvane::xlsx_report {

using report_docx::Column;
using report_docx::Row;

inline constexpr int _MIN_W = 8;
inline constexpr int _MAX_W = 46;
extern const char* const _STYLES_XML;

// Writes the workbook to `path` (parent folders created, an existing file replaced, atomic) and
// returns `path`. Throws dorvane::Error before touching the disk when `columns` is empty or a row
// holds more values than there are columns. Column widths in `columns` are ignored.
std::filesystem::path write_change_report_xlsx(const std::filesystem::path& path, const std::string& title,
                                               const std::vector<std::string>& summary,
                                               const std::vector<Column>& columns,
                                               const std::vector<Row>& rows);

std::string _esc(const std::string& s);
std::string _col_letter(long idx);
int _disp_w(const std::string& s);

// The six member texts in package order (for tests).
std::vector<std::pair<std::string, std::string>> build_parts(const std::string& title,
                                                             const std::vector<std::string>& summary,
                                                             const std::vector<Column>& columns,
                                                             const std::vector<Row>& rows);

}  // namespace dorvane::xlsx_report
