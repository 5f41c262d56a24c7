/*
 * Tests the workbook writer from its small helpers up to a file opened by other programs. The
 * layout tests search the sheet text from build_parts for exact fragments, so a change in
 * attribute order or row numbering fails them even if the workbook would look the same. Another
 * test checks that a bad model leaves no trace on disk, and the last reads a written file with
 * openpyxl and then converts it with LibreOffice where Calc is present.
 */
#include "core/xlsx_report/xlsx_report.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/process.hpp"
#include "base/zip.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"

namespace dorvane::xlsx_report {
namespace {

namespace fs = std::filesystem;

// Six columns end at letter F, and the confidence column, the one whose values can turn red, is
// the last.
const std::vector<Column> kSix = {{"序号", 700}, {"类型", 1000}, {"修改前", 2100},
                                  {"修改后", 2100}, {"内容摘要", 2260}, {"置信度", 900}};

// The sheet is the last of the six parts. It is returned by value because callers pass a temporary
// vector.
std::string sheet_of(const std::vector<std::pair<std::string, std::string>>& parts) { return parts[5].second; }

TEST(XlsxReport, Letters) {
  // The pairs sit on both sides of each change in length: 25 to 26 goes from "Z" to "AA", 701 to
  // 702 from "ZZ" to "AAA".
  for (auto [i, s] : std::vector<std::pair<long, std::string>>{{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}})
    EXPECT_EQ(_col_letter(i), s) << i;
  // U+2E80 itself is still narrow, since the comparison is strict.
  EXPECT_EQ(_disp_w("\u2E80"), 1);
  // One wide character, two Latin letters, three narrow punctuation marks and one full-width digit
  // make 9.
  EXPECT_EQ(_disp_w("中ab—…·１"), 2 + 2 + 3 + 2);
}

TEST(XlsxReport, LayoutWithTwoSummaryLines) {
  std::string cjk30;
  for (int i = 0; i < 30; ++i) cjk30 += "中";
  // Two summary lines put the header in row 6, so the four entries are in rows 7 to 10. Their last
  // values cover the red rule: a plain value, one that begins with 低, one that merely contains it,
  // and none at all.
  auto parts = build_parts("T", {"s1", "s2"}, kSix,
                           {{"1", "一级", "a\"b'c", std::string(20, 'x'), cjk30, "高"},
                            {"2", "低", "", "", "", "低（建议复核）"},
                            {"3", "正文", "", "", "", "较低"},
                            {"4", "x"}});
  const std::string s = sheet_of(parts);
  EXPECT_NE(s.find("<pane ySplit=\"6\" topLeftCell=\"A7\" activePane=\"bottomLeft\" state=\"frozen\"/>"), std::string::npos);
  // Three merges: the title and the two summary rows, each across A to F.
  EXPECT_NE(s.find("<mergeCells count=\"3\"><mergeCell ref=\"A1:F1\"/><mergeCell ref=\"A3:F3\"/><mergeCell ref=\"A4:F4\"/></mergeCells>"),
            std::string::npos);
  // Rows 2 and 5 are the empty spacers around the summary and are not written.
  EXPECT_EQ(s.find("<row r=\"2\""), std::string::npos);
  EXPECT_EQ(s.find("<row r=\"5\""), std::string::npos);
  EXPECT_NE(s.find("<row r=\"3\"><c r=\"A3\" s=\"5\" t=\"inlineStr\"><is><t xml:space=\"preserve\">s1</t>"), std::string::npos);
  EXPECT_NE(s.find("<c r=\"F6\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">置信度</t>"), std::string::npos);
  EXPECT_NE(s.find("a&quot;b&apos;c"), std::string::npos);
  // Widths: 序号 8 (clamped up), 修改后 20 Latin letters, 内容摘要 46 (60 clamped down), 置信度 from 低（建议复核）.
  EXPECT_NE(s.find("<cols><col min=\"1\" max=\"1\" width=\"8\" customWidth=\"1\"/>"), std::string::npos);
  EXPECT_NE(s.find("<col min=\"4\" max=\"4\" width=\"20\" customWidth=\"1\"/>"), std::string::npos);
  EXPECT_NE(s.find("<col min=\"5\" max=\"5\" width=\"46\" customWidth=\"1\"/>"), std::string::npos);
  // Seven wide characters, the full-width brackets included, make 14.
  EXPECT_NE(s.find("<col min=\"6\" max=\"6\" width=\"14\" customWidth=\"1\"/>"), std::string::npos);
  // Red only where the 置信度 value begins with 低.
  EXPECT_NE(s.find("<c r=\"F8\" s=\"4\""), std::string::npos);
  EXPECT_NE(s.find("<c r=\"F7\" s=\"3\""), std::string::npos);
  EXPECT_NE(s.find("<c r=\"F9\" s=\"3\""), std::string::npos);
  // The value here is 低 itself, but under another header, so it keeps the normal style.
  EXPECT_NE(s.find("<c r=\"B8\" s=\"3\""), std::string::npos);
  // The short row stops at its last value.
  EXPECT_NE(s.find("<row r=\"10\"><c r=\"A10\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">4</t></is></c>"
                   "<c r=\"B10\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c></row>"),
            std::string::npos);
}

TEST(XlsxReport, NoSummaryAndOneColumn) {
  // Without summary lines the header is in row 4, and the title is the only merge.
  const std::string s = sheet_of(build_parts("T", {}, kSix, {}));
  EXPECT_NE(s.find("<pane ySplit=\"4\" topLeftCell=\"A5\""), std::string::npos);
  EXPECT_NE(s.find("<mergeCells count=\"1\"><mergeCell ref=\"A1:F1\"/></mergeCells>"), std::string::npos);
  // A single column: no one-cell merge range, which Excel would repair.
  const std::string one = sheet_of(build_parts("T", {"s"}, {{"置信度", 1}}, {{"低"}}));
  EXPECT_EQ(one.find("mergeCell"), std::string::npos);
  EXPECT_TRUE(one.ends_with("</sheetData></worksheet>"));
}

TEST(XlsxReport, RefusesBadModelBeforeWriting) {
  const fs::path dir = testing::scratch_dir("xr-bad");
  // No columns at all, then a row of two values for one column. The folder "a" must not exist
  // afterwards, which shows that the model is refused before parent folders are created.
  EXPECT_THROW(write_change_report_xlsx(dir / "a/x.xlsx", "T", {}, {}, {}), Error);
  EXPECT_THROW(write_change_report_xlsx(dir / "a/x.xlsx", "T", {}, {{"a", 1}}, {{"1", "2"}}), Error);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(XlsxReport, SixMembersOpenInOpenpyxlAndLibreOffice) {
  const fs::path dir = testing::scratch_dir("xr-open");
  const fs::path p = dir / "new/明细.xlsx";
  EXPECT_EQ(write_change_report_xlsx(p, "论文格式修改明细（标题与正文）", {"s1"}, kSix,
                                     {{"1", "一级", "\x01旧", "新", "摘要", "低（建议复核）"}}),
            p);
  std::vector<std::string> names;
  for (const auto& e : zip::entries(p)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"}));
  auto py = process::run({"/usr/bin/python3", "-c",
                          "import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); ws=wb['修改明细'];"
                          "print(ws['A1'].value, ws['C6'].value, ws.freeze_panes, ws['F6'].font.color.rgb,"
                          " ws['E6'].font.color is None, ws.column_dimensions['F'].width)",
                          p.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  // The freeze point A6 is the first cell below the header. F6 has the red font, while E6 uses the
  // plain entry font, which has no colour element and so reads as None.
  EXPECT_EQ(py.out, "论文格式修改明细（标题与正文） 旧 A6 FFFF0000 True 14.0\n");
  // Workbooks need LibreOffice Calc; a Writer-only installation cannot load them.
  if (!fs::exists("/usr/lib/libreoffice/program/libsclo.so")) GTEST_SKIP() << "LibreOffice Calc absent";
  const auto converted = testing::soffice_convert({p}, "pdf", dir);
  if (!converted) GTEST_SKIP() << "LibreOffice absent";
  const process::Result& lo = *converted;
  EXPECT_EQ(lo.exit_code, 0) << lo.err;
  EXPECT_TRUE(fs::exists(dir / "明细.pdf")) << lo.out << lo.err;
}

}  // namespace
}  // namespace dorvane::xlsx_report
