#pragma once
// The change report as a minimal .docx: a bold title, one paragraph per summary line, a blank
// paragraph and one bordered table. Built from text templates; the package is written atomically.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dorvane::report_docx {

inline constexpr const char* _EASTASIA = "宋体";
inline constexpr const char* _ASCII = "Calibri";

// The report table model shared with the workbook writer: header text and width in twips.
using Column = std::pair<std::string, int>;
using Row = std::vector<std::string>;

// Writes the report to `path` (parent folders created, an existing file replaced, nothing left
// behind on failure) and returns `path`. A row shorter than the columns is padded with empty cells;
// values beyond the last column are not shown.
std::filesystem::path write_change_report(const std::filesystem::path& path, const std::string& title,
                                          const std::vector<std::string>& summary,
                                          const std::vector<Column>& columns,
                                          const std::vector<Row>& rows);

// Escaped element text: &, <, > (in that order); characters XML 1.0 forbids are dropped.
std::string _esc(const std::string& s);
std::string _para(const std::string& text, bool bold = false, int size = 0);
std::string _cell(const std::string& text, int width, bool bold = false);

// The seven member texts in package order (for tests).
std::vector<std::pair<std::string, std::string>> build_parts(const std::string& title,
                                                             const std::vector<std::string>& summary,
                                                             const std::vector<Column>& columns,
                                                             const std::vector<Row>& rows);

}  // namespace dorvane::report_docx
