/*
 * Checks the Word report at three depths: the member list and fixed texts of a written package,
 * the exact markup of the body from build_parts, and whether python-docx and LibreOffice accept
 * the file. The markup test works in memory, while the package tests write into scratch folders
 * and read the result back. The last test runs external programs, and skips its final part when
 * LibreOffice is absent.
 */
#include "core/report_docx/report_docx.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/zip.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"

namespace dorvane::report_docx {
namespace {

namespace fs = std::filesystem;

// The three widths differ, so a width found in the markup tells which column it belongs to.
const std::vector<Column> kCols = {{"序号", 700}, {"类型", 1000}, {"置信度", 900}};

// Opens the package anew on each call, so a check sees what is on disk at that moment.
std::string member(const fs::path& p, const std::string& name) { return zip::Reader(p).read(name); }

TEST(ReportDocx, SevenMembersInOrderAndDocProps) {
  const fs::path p = testing::scratch_dir("rd-members") / "new/sub/报告.docx";  // folders created
  EXPECT_EQ(write_change_report(p, "T", {}, kCols, {}), p);
  std::vector<std::string> names;
  for (const auto& e : zip::entries(p)) {
    names.push_back(e.name);
    // Method 8 is Deflate in the zip format, so a member that was merely stored (method 0) fails
    // here.
    EXPECT_EQ(e.method, 8) << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                             "word/styles.xml", "word/_rels/document.xml.rels",
                                             "docProps/core.xml", "docProps/app.xml"}));
  // The report title passed in is "T", yet the document property keeps its fixed text.
  EXPECT_NE(member(p, "docProps/core.xml").find("<dc:title>论文格式修改明细</dc:title><dc:creator>Dorvane</dc:creator>"),
            std::string::npos);
  EXPECT_NE(member(p, "docProps/app.xml").find("<Application>Dorvane v1.3.5</Application>"), std::string::npos);
  EXPECT_TRUE(member(p, "word/document.xml").starts_with(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "));
  // Replacing an existing report leaves no temporary file beside it.
  write_change_report(p, "T2", {}, kCols, {});
  EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
}

TEST(ReportDocx, BodyOrderRunPropertiesAndPadding) {
  // The title already holds an entity, and its ampersand must be escaped again, giving
  // "&amp;amp;", so that Word shows the text as it was passed. The two rows have one value too few
  // and one too many for three columns.
  auto parts = build_parts("A&amp;<b>\"'", {"⚠ 一", " 二 "}, kCols, {{"1", "x"}, {"2", "y", "高", "extra"}});
  // Index 2 is word/document.xml in the package order. The reference is valid only as long as
  // parts lives.
  const std::string& doc = parts[2].second;
  const std::string title =
      "<w:p><w:r><w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr><w:t xml:space=\"preserve\">A&amp;amp;&lt;b&gt;\"'</w:t></w:r></w:p>";
  const std::string s1 = "<w:p><w:r><w:t xml:space=\"preserve\">⚠ 一</w:t></w:r></w:p>";
  const std::string s2 = "<w:p><w:r><w:t xml:space=\"preserve\"> 二 </w:t></w:r></w:p>";
  const std::string blank = "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>";
  // One search for the joined string proves that the paragraphs follow each other directly, with
  // nothing between them or before the table.
  EXPECT_NE(doc.find("<w:body>" + title + s1 + s2 + blank + "<w:tbl>"), std::string::npos);
  EXPECT_NE(doc.find("<w:tc><w:tcPr><w:tcW w:w=\"700\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:rPr><w:b/></w:rPr>"
                     "<w:t xml:space=\"preserve\">序号</w:t>"),
            std::string::npos);
  // The short row is padded with an empty cell of the column's width; "extra" is not shown.
  EXPECT_NE(doc.find("<w:tc><w:tcPr><w:tcW w:w=\"900\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t xml:space=\"preserve\">"
                     "</w:t></w:r></w:p></w:tc></w:tr>"),
            std::string::npos);
  EXPECT_EQ(doc.find("extra"), std::string::npos);
  EXPECT_NE(doc.find("<w:tblGrid><w:gridCol w:w=\"700\"/><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"900\"/></w:tblGrid>"),
            std::string::npos);
  EXPECT_TRUE(doc.ends_with("</w:tbl></w:body></w:document>"));
}

TEST(ReportDocx, ForbiddenCharactersAreDropped) {
  // The literal is split after each hex escape because "b" and "c" are hex digits and would be
  // read as part of it. The length 8 counts all input characters; two are dropped, while tab and
  // newline stay.
  EXPECT_EQ(_esc(std::string("a\x01" "b\x0b" "c\td\n", 8)), "abc\td\n");
}

TEST(ReportDocx, OpensInPythonDocxAndLibreOffice) {
  const fs::path dir = testing::scratch_dir("rd-open");
  const fs::path p = dir / "r.docx";
  write_change_report(p, "论文格式修改明细（标题与正文）", {"修改模式：通用", "⚠ 提示"}, kCols,
                      {{"1", "一级", "高"}, {"2", "正文"}});
  // python-docx counts the header as a row, so two entries give 3 rows, and cell(1,1) is the
  // second value of the first entry.
  auto py = process::run({"/usr/bin/python3", "-c",
                          "import docx,sys; d=docx.Document(sys.argv[1]); t=d.tables[0];"
                          "print(d.paragraphs[0].text, len(t.rows), len(t.columns), t.cell(1,1).text)",
                          p.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out, "论文格式修改明细（标题与正文） 3 3 一级\n");
  const auto converted = testing::soffice_convert({p}, "pdf", dir);
  // The skip comes after the python-docx checks, so those count even where LibreOffice is absent.
  if (!converted) GTEST_SKIP() << "LibreOffice absent";
  const process::Result& lo = *converted;
  EXPECT_EQ(lo.exit_code, 0) << lo.err;
  EXPECT_TRUE(fs::exists(dir / "r.pdf")) << lo.out << lo.err;
}

}  // namespace
}  // namespace dorvane::report_docx
