/*
 * Turns a title, summary lines and a table model into the XML parts of a Word package and hands
 * them to the zip writer. Small helpers return the fixed parts as text, while the body is built in
 * a single growing string to which the table cells are appended in place. The parts refer to one
 * another by name: the content types and relationship texts repeat the paths that build_parts
 * gives its members, and the table names a style that the styles part defines. Renaming a part or
 * that style therefore means changing it in several places.
 */
#include "core/report_docx/report_docx.hpp"

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"

namespace dorvane::report_docx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kBorders =
    "<w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "</w:tblBorders>";

// A part with the xml extension and no Override is typed as plain application/xml, so a new part
// of another kind needs its own Override here as well as an entry in build_parts.
std::string content_types() {
  // The std::string comes first because two const char pointers cannot be joined with +.
  return std::string(kDecl) +
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
         "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
         "</Types>";
}

// Targets are relative to the package root. Readers find the body through the officeDocument
// relationship type, not through its file name.
std::string root_rels() {
  return std::string(kDecl) +
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
         "</Relationships>";
}

// Sizes are in half-points, so 21 means 10.5 pt for text that sets no size of its own. The styleId
// must stay TableGrid, since the table in build_parts refers to the style by that id.
std::string styles() {
  return std::string(kDecl) + "<w:styles xmlns:w=\"" + kW +
         "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:eastAsia=\"" + _EASTASIA + "\" w:ascii=\"" +
         _ASCII + "\" w:hAnsi=\"" + _ASCII +
         "\"/><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault></w:docDefaults>"
         "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr>" +
         kBorders + "</w:tblPr></w:style></w:styles>";
}

// The target is relative to word/, the folder of document.xml, so it resolves to word/styles.xml.
std::string doc_rels() {
  return std::string(kDecl) +
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
         "</Relationships>";
}

// The title property is a fixed text; it does not follow the title passed to build_parts.
std::string core() {
  return std::string(kDecl) +
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
         " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<dc:title>论文格式修改明细</dc:title><dc:creator>Dorvane</dc:creator></cp:coreProperties>";
}

std::string app() {
  return std::string(kDecl) +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
         "<Application>Dorvane v1.3.5</Application></Properties>";
}

}  // namespace

std::string _esc(const std::string& s) { return text::xml_escaped(s, false); }

// A size of 0 writes no w:sz, which leaves the default set in styles(); if bold is false too, the
// whole w:rPr is left out. Size is in half-points: 28 gives 14 pt.
std::string _para(const std::string& text, bool bold, int size) {
  std::string rpr;
  if (bold || size) {
    rpr = "<w:rPr>";
    // The schema fixes the order of run properties, with w:b ahead of w:sz.
    if (bold) rpr += "<w:b/>";
    if (size) rpr += "<w:sz w:val=\"" + std::to_string(size) + "\"/>";
    rpr += "</w:rPr>";
  }
  // Without the preserve attribute Word may strip leading and trailing spaces, and the blank
  // paragraph of build_parts consists of just one space.
  return "<w:p><w:r>" + rpr + "<w:t xml:space=\"preserve\">" + _esc(text) + "</w:t></w:r></w:p>";
}

namespace {

// A report of a long fix has thousands of cells: each is appended where it goes.
void append_cell(std::string& out, std::string_view text, int width, bool bold) {
  // The width is in twips, 1440 to the inch, so 720 is half an inch. An empty text still yields a
  // paragraph, because WordprocessingML requires one in each table cell.
  out += "<w:tc><w:tcPr><w:tcW w:w=\"";
  out += std::to_string(width);
  out += "\" w:type=\"dxa\"/></w:tcPr><w:p><w:r>";
  if (bold) out += "<w:rPr><w:b/></w:rPr>";
  out += "<w:t xml:space=\"preserve\">";
  text::append_xml_escaped(out, text, false);
  out += "</w:t></w:r></w:p></w:tc>";
}

}  // namespace

std::string _cell(const std::string& text, int width, bool bold) {
  std::string out;
  append_cell(out, text, width, bold);
  return out;
}

std::vector<std::pair<std::string, std::string>> build_parts(const std::string& title,
                                                             const std::vector<std::string>& summary,
                                                             const std::vector<Column>& columns,
                                                             const std::vector<Row>& rows) {
  // The document is written in one string: a long fix's table is the largest thing in memory at
  // its end, and each copy of it would count at the peak.
  std::string document = std::string(kDecl) + "<w:document xmlns:w=\"" + kW + "\"><w:body>";
  document += _para(title, true, 28);
  for (const auto& line : summary) document += _para(line);
  document += _para(" ");
  document += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>";
  // The borders stand here as well as in the TableGrid style, so the lines do not depend on the
  // style being applied.
  document += kBorders;
  document += "</w:tblPr><w:tblGrid>";
  // The grid and the cells below take their widths from the same numbers, so the two agree.
  for (const auto& c : columns) document += "<w:gridCol w:w=\"" + std::to_string(c.second) + "\"/>";
  document += "</w:tblGrid><w:tr>";
  for (const auto& [h, w] : columns) append_cell(document, h, w, true);
  document += "</w:tr>";
  for (const Row& row : rows) {
    document += "<w:tr>";
    // The count runs over the columns, not over the row's values, so each row has as many cells as
    // the grid. With three columns, a row of two values gains an empty third cell, and a fourth
    // value is not read.
    for (size_t i = 0; i < columns.size(); ++i)
      append_cell(document, i < row.size() ? std::string_view(row[i]) : std::string_view(), columns[i].second, false);
    document += "</w:tr>";
  }
  document += "</w:tbl></w:body></w:document>";
  std::vector<std::pair<std::string, std::string>> parts;
  // The tests compare this order and take the body as parts[2], so inserting a part affects them
  // too.
  parts.emplace_back("[Content_Types].xml", content_types());
  parts.emplace_back("_rels/.rels", root_rels());
  // This is the large string, so it is moved; document must not be read after this line.
  parts.emplace_back("word/document.xml", std::move(document));
  parts.emplace_back("word/styles.xml", styles());
  parts.emplace_back("word/_rels/document.xml.rels", doc_rels());
  parts.emplace_back("docProps/core.xml", core());
  parts.emplace_back("docProps/app.xml", app());
  return parts;
}

fs::path write_change_report(const fs::path& path, const std::string& title,
                             const std::vector<std::string>& summary, const std::vector<Column>& columns,
                             const std::vector<Row>& rows) {
  auto parts = build_parts(title, summary, columns, rows);
  std::vector<zip::Replacement> members;
  // parts is not const, so std::move can offer each text to the member list instead of copying it.
  for (auto& [n, d] : parts) members.push_back({n, std::move(d)});
  zip::write_new_creating_parents(path, members);
  return path;
}

}  // namespace dorvane::report_docx
