/*
 * Lays out the change details as a SpreadsheetML sheet and wraps it in the other parts of a
 * workbook package for the zip writer. build_parts first rejects a model that does not fit, then
 * measures the texts for the column widths, and then writes the rows into one string. Row numbers
 * all derive from the number of summary lines, and the pane, the cell references and the merges
 * must agree on them. Cells choose their look by a number that is a position in the style table,
 * so that table and the code that writes cells have to change together.
 */
#include "core/xlsx_report/xlsx_report.hpp"

#include <algorithm>
#include <limits>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"

namespace dorvane::xlsx_report {

namespace fs = std::filesystem;

namespace {
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Sizes of type size_t are passed here too and convert to long.
std::string n(long v) { return std::to_string(v); }

// A sheet of a long fix has thousands of cells: each is appended where it goes.
void append_inline_cell(std::string& out, std::string_view ref, std::string_view style, std::string_view value) {
  // The style is a zero-based index into cellXfs of _STYLES_XML. With inlineStr the text sits in
  // the cell itself, so the package needs no shared strings part. Only the value is escaped; ref
  // and style must already be plain attribute text.
  out += "<c r=\"";
  out += ref;
  out += "\" s=\"";
  out += style;
  out += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
  text::append_xml_escaped(out, value, true);
  out += "</t></is></c>";
}
std::string inline_cell(const std::string& ref, const std::string& style, const std::string& value) {
  std::string out;
  append_inline_cell(out, ref, style, value);
  return out;
}
}  // namespace

// Entries are referred to by position, so inserting one shifts the numbers after it, and each
// count attribute must match its list. In cellXfs, 1 is the title, 2 the header, 3 an entry, 4 an
// entry in red and 5 a summary line. For example, 4 uses fontId 3, the red font, and borderId 1.
// Excel reserves the first two fills for none and gray125, which is why the header colour is fill
// 2.
const char* const _STYLES_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"5\">"
    "<font><sz val=\"11\"/><name val=\"宋体\"/></font>"
    "<font><b/><sz val=\"14\"/><name val=\"宋体\"/></font>"
    "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"宋体\"/></font>"
    "<font><sz val=\"11\"/><color rgb=\"FFFF0000\"/><name val=\"宋体\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"宋体\"/></font>"
    "</fonts>"
    "<fills count=\"3\">"
    "<fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF9A3B34\"/><bgColor indexed=\"64\"/></patternFill></fill>"
    "</fills>"
    "<borders count=\"2\">"
    "<border><left/><right/><top/><bottom/><diagonal/></border>"
    "<border><left style=\"thin\"><color rgb=\"FFD8CDB8\"/></left><right style=\"thin\"><color rgb=\"FFD8CDB8\"/></right>"
    "<top style=\"thin\"><color rgb=\"FFD8CDB8\"/></top><bottom style=\"thin\"><color rgb=\"FFD8CDB8\"/></bottom><diagonal/></border>"
    "</borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"6\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\" wrapText=\"1\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"left\" vertical=\"top\" wrapText=\"1\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"3\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"left\" vertical=\"top\" wrapText=\"1\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"4\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyAlignment=\"1\"><alignment horizontal=\"left\" vertical=\"top\" wrapText=\"1\"/></xf>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

std::string _esc(const std::string& s) { return text::xml_escaped(s, true); }

// Zero-based column number to letters. This is base 26 without a zero digit, hence the minus 1 at
// each step: 27 gives 27 % 26 = 1, "B", then 27 / 26 - 1 = 0, "A", so "AB"; the next value is -1
// and ends the loop. A negative idx gives an empty string.
std::string _col_letter(long idx) {
  std::string out;
  long v = idx;
  while (v >= 0) {
    out.insert(out.begin(), static_cast<char>('A' + v % 26));
    v = v / 26 - 1;
  }
  return out;
}

namespace {

// The width up to `limit`: a column is no wider than _MAX_W, so no cell is read further.
int width_up_to(std::string_view s, int limit) {
  int w = 0;
  // next_cp moves pos forward, so the loop has no step of its own. Code points above U+2E80 count
  // as two columns, others as one. The result can pass the limit by one: at 45 of 46, a wide
  // character makes 47.
  for (size_t pos = 0; pos < s.size() && w < limit;) w += text::next_cp(s, pos) > 0x2E80 ? 2 : 1;
  return w;
}

}  // namespace

int _disp_w(const std::string& s) { return width_up_to(s, std::numeric_limits<int>::max()); }

std::vector<std::pair<std::string, std::string>> build_parts(const std::string& title,
                                                             const std::vector<std::string>& summary,
                                                             const std::vector<Column>& columns,
                                                             const std::vector<Row>& rows) {
  // Both checks run before any text is built. The second is also what lets the entry loop below
  // index columns by a value's position.
  if (columns.empty()) throw Error("工作簿至少需要一列");
  for (const Row& r : rows) {
    if (r.size() > columns.size()) throw Error("工作簿的一行多于列数（" + n(r.size()) + " > " + n(columns.size()) + "）");
  }
  const long k = static_cast<long>(summary.size());
  const std::string last = _col_letter(static_cast<long>(columns.size()) - 1);
  // Row 1 is the title, row 2 stays empty, the k summary lines take rows 3 to k + 2, and row k + 3
  // stays empty. Two summary lines thus put the header in row 6 and the first entry in row 7.
  const long header_row = k + 4;

  std::string cols;
  for (size_t c = 0; c < columns.size(); ++c) {
    int w = width_up_to(columns[c].first, _MAX_W);
    // Once a column has reached _MAX_W, no further row can change the outcome, so the scan stops.
    for (size_t i = 0; i < rows.size() && w < _MAX_W; ++i) {
      // A short row has no value for the later columns and must not be indexed there.
      if (c < rows[i].size()) w = std::max(w, width_up_to(rows[i][c], _MAX_W));
    }
    // The upper bound also takes back the one column by which width_up_to may overshoot. A header
    // of two Chinese characters over short values measures 4 and is raised to 8.
    w = std::clamp(w, _MIN_W, _MAX_W);
    // Column numbers in this element start at 1, unlike c.
    cols += "<col min=\"" + n(c + 1) + "\" max=\"" + n(c + 1) + "\" width=\"" + n(w) + "\" customWidth=\"1\"/>";
  }

  // The sheet is written in one string, its rows in place: a sheet of a long thesis's changes runs
  // to megabytes, and each copy of it would stand at the peak.
  std::string sheet = std::string(kDecl) + "<worksheet xmlns=\"" + kMain + "\">" +
                      "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"" + n(header_row) +
                      "\" topLeftCell=\"A" + n(header_row + 1) +
                      "\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>"
                      "<sheetFormatPr defaultRowHeight=\"15\"/><cols>" +
                      cols + "</cols><sheetData>";
  // Rows must appear in ascending order, and so must the cells in a row. Rows without content are
  // simply not written.
  sheet += "<row r=\"1\">" + inline_cell("A1", "1", title) + "</row>";
  for (long i = 0; i < k; ++i) {
    const long r = i + 3;
    sheet += "<row r=\"" + n(r) + "\">" + inline_cell("A" + n(r), "5", summary[i]) + "</row>";
  }
  std::string header;
  for (size_t c = 0; c < columns.size(); ++c) {
    header += inline_cell(_col_letter(static_cast<long>(c)) + n(header_row), "2", columns[c].first);
  }
  sheet += "<row r=\"" + n(header_row) + "\">" + header + "</row>";
  for (size_t i = 0; i < rows.size(); ++i) {
    const long r = header_row + 1 + static_cast<long>(i);
    const std::string row = n(r);
    sheet += "<row r=\"" + row + "\">";
    // Runs over the row's own values, so a short row ends early and its missing cells get no
    // border.
    for (size_t c = 0; c < rows[i].size(); ++c) {
      // The column is recognised by its exact header text, and the value only has to begin with 低:
      // "低（建议复核）" turns red, "较低" does not. Changing that header elsewhere would silently turn the
      // colouring off.
      const bool low = columns[c].first == "置信度" && rows[i][c].starts_with("低");
      append_inline_cell(sheet, _col_letter(static_cast<long>(c)) + row, low ? "4" : "3", rows[i][c]);
    }
    sheet += "</row>";
  }

  // A range of one cell (a one-column sheet) is no merge at all, and Excel repairs the file for it.
  std::string merges;
  long merge_count = 0;
  if (columns.size() > 1) {
    merges += "<mergeCell ref=\"A1:" + last + "1\"/>";
    ++merge_count;
    for (long i = 0; i < k; ++i) {
      // The + 3 is the same offset as for the summary rows above; the two must change together.
      merges += "<mergeCell ref=\"A" + n(i + 3) + ":" + last + n(i + 3) + "\"/>";
      ++merge_count;
    }
  }
  // The element is left out altogether when there is nothing to merge, as the schema does not
  // allow an empty mergeCells.
  const std::string merged =
      merge_count ? "<mergeCells count=\"" + n(merge_count) + "\">" + merges + "</mergeCells>" : std::string();

  // The schema fixes the order of these children: mergeCells comes after sheetData, just as cols
  // comes before it.
  sheet += "</sheetData>";
  sheet += merged;
  sheet += "</worksheet>";

  const std::string types =
      std::string(kDecl) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "</Types>";
  const std::string rels =
      std::string(kDecl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
      "</Relationships>";
  const std::string workbook =
      std::string(kDecl) + "<workbook xmlns=\"" + kMain +
      "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheets><sheet name=\"修改明细\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  // rId1 must match the r:id of the sheet element in the workbook text. Targets are relative to
  // xl/.
  const std::string wb_rels =
      std::string(kDecl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
      "</Relationships>";
  return {{"[Content_Types].xml", types}, {"_rels/.rels", rels},        {"xl/workbook.xml", workbook},
          {"xl/_rels/workbook.xml.rels", wb_rels}, {"xl/styles.xml", _STYLES_XML}, {"xl/worksheets/sheet1.xml", std::move(sheet)}};
}

fs::path write_change_report_xlsx(const fs::path& path, const std::string& title,
                                  const std::vector<std::string>& summary, const std::vector<Column>& columns,
                                  const std::vector<Row>& rows) {
  // May throw on a bad model; nothing has been written at that point, so the disk is left as it
  // was.
  auto parts = build_parts(title, summary, columns, rows);
  std::vector<zip::Replacement> members;
  for (auto& [name, d] : parts) members.push_back({name, std::move(d)});
  zip::write_new_creating_parents(path, members);
  return path;
}

}  // namespace dorvane::xlsx_report
