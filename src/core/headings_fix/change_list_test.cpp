#include "core/headings_fix/change_list.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "core/headings_fix/report_data.hpp"

namespace dorvane::headings_fix {
namespace {

Change rec(std::string kind, double conf, int level = 0, std::string new_name = "N") {
  Change c;
  c.kind = std::move(kind);
  c.text = "文本";
  c.level = level;
  c.old = "O";
  c.new_ = "N";
  c.new_name = std::move(new_name);
  c.conf = conf;
  return c;
}

std::vector<std::string> lines(const std::string& s) { return text::split(s, "\n"); }

TEST(ChangeList, EmptyRunGenericMode) {
  StyleInfo si;
  si.tmpl_name = "通用 Heading 样式";
  const auto L = lines(_render({}, {}, 0, si, "/a/b/out.docx"));
  const std::vector<std::string> want = {
      "# 标题样式套用报告", "", "模式：【通用 Heading 样式】（通用 Heading 样式）", "已写出新文档：out.docx", "",
      "## 逐条修改清单（共 0 条记录、0 处：标题 0 / 正文 0 / 页边距 0）",
      "> 另有 0 处标题经核对已符合学校样式，无需改动。",
      "⚠ 未检测到需要修正的段落（修改清单为空）。",
      "  可能原因：① 论文已符合学校模板格式，确实无需改动；",
      "  ② 未能识别论文的章标题/正文区（标题无编号或写法特殊，已尝试兜底处理）；",
      "  ③ 学校模板画像为空（未提取到明确的格式要求）。",
      "  若确认论文需要修正，请把本报告连同论文文件发给客服定位。", "",
      "| # | 类型 | 修改前 | 修改后 | 内容摘要 | 置信度 |", "|---|------|--------|--------|----------|--------|"};
  EXPECT_EQ(L, want);
}

TEST(ChangeList, TemplateModeRowsSkippedAndManual) {
  StyleInfo si;
  si.template_exact = true;
  si.tmpl_name = "模板.docx";
  si.used_styles = {"a1", "b2"};
  si.already_ok = 3;
  si.comment_count = 5;
  Change p1 = rec("punctuation", 0.9);
  p1.count = 3;
  p1.para_index = 12;
  Change p2 = rec("punctuation", 0.9);
  p2.count = 2;
  Change h = rec("heading", 0.85, 1, "标题1");
  Change m = rec("margin", 1.0);
  Change low = rec("suspected_caption", 0.6);
  const auto L = lines(_render({h, p1, p2, m}, {low}, 2, si, "C:\\x\\y.docx", {{"中", "表格需三线"}}));
  ASSERT_GE(L.size(), 25u);
  EXPECT_EQ(L[2], "模式：【按学校模板真实样式】（模板.docx）");
  EXPECT_EQ(L[3], "已写出新文档：y.docx");
  EXPECT_TRUE(L[4].starts_with("⚠ 提示：所套用的学校标题样式未含 Word 大纲级别（outlineLvl）"));
  EXPECT_EQ(L[5], "套用的模板样式 ID：a1, b2");
  // The kept caption is a row for review, in neither count; a punctuation record counts its marks.
  EXPECT_EQ(L[7], "## 逐条修改清单（共 4 条记录、7 处：标题 1 / 正文 0 / 标点修正 5 / 页边距 1）");
  EXPECT_EQ(L[8], "> 另有 3 处标题经核对已符合学校样式，无需改动。");
  EXPECT_EQ(L[9], "> 另有 1 处疑似题注/来源说明保留原格式、未修改，列于表中供复核，不计入修改数。");
  EXPECT_EQ(L[10], "> 已在文档中添加 5 条 Word 批注，说明每处修改（可在 Word 中「删除所有批注」清理）。");
  EXPECT_EQ(L[14], "| 1 | 一级 | O | N（标题1） | 文本 | 低（建议复核） |");
  EXPECT_EQ(L[15], "| 2 | 标点修正 | O | N | [第12段] 文本 | 高 |");
  EXPECT_EQ(L[16], "| 3 | 标点修正 | O | N | 文本 | 高 |");
  EXPECT_EQ(L[17], "| 4 | 页边距 | O | N | 文本 | 高 |");
  EXPECT_EQ(L[18], "| 5 | 正文 | O | N | 文本 | 低（建议复核） |");
  EXPECT_EQ(L[19], "");
  EXPECT_EQ(L[20], "## 已跳过 2 处目录域/书签残留（脏数据，未套样式）");
  EXPECT_EQ(L[22], "## 待手动处理（本工具暂不自动修正，共 1 项）");
  EXPECT_EQ(L.back(), "- **[中]** 表格需三线");
  si.has_outline = true;
  EXPECT_EQ(lines(_render({}, {}, 0, si, "y.docx"))[3], "已写出新文档：y.docx（Word 现可一键插入目录）");
}

TEST(TypeLabels, Table) {
  for (auto [kind, level, label] : std::vector<std::tuple<std::string, int, std::string>>{
           {"heading", 1, "一级"}, {"heading", 3, "三级"}, {"heading", 4, "标题"}, {"", 0, "正文"},
           {"footnote", 0, "脚注"}, {"table_note", 0, "表/图注"}, {"figure_caption", 0, "题注"},
           {"keywords_note", 0, "正文"}, {"structural", 0, "结构页正文"}, {"numbering", 0, "自动编号转正文"}}) {
    Change c = rec(kind, 1.0, level);
    EXPECT_EQ(_type_label(c), label) << kind << level;
  }
  EXPECT_EQ(conf_label(0.9), "高");
  EXPECT_EQ(conf_label(0.89), "低（建议复核）");
}

// The notes on keyword lines and the appendix are comments: a report row or a count for them would
// claim a change that was never made (a second fix reported 「共修改 2 处」 with both values blank).
TEST(ReportData, NotesAreNoChanges) {
  StyleInfo si;
  si.tmpl_name = "T";
  std::vector<Change> applied = {rec("body", 0.9)};
  for (const char* k : {"keywords_note", "appendix_note"}) {
    Change n = rec(k, 0.9);
    n.old.clear();
    n.new_.clear();
    n.new_name.clear();
    applied.push_back(n);
  }
  const ReportData d = _build_report_data(applied, {}, 0, si);
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0][1], "正文");
  EXPECT_TRUE(d.summary[1].starts_with("共修改 1 处（1 条记录：")) << d.summary[1];
  // The printed change list counts and lists the same.
  const std::string printed = _render(applied, {}, 0, si, "out.docx", {});
  EXPECT_TRUE(text::contains(printed, "共 1 条记录、1 处")) << printed;
  EXPECT_FALSE(text::contains(printed, "| 2 |")) << printed;
}

// A paragraph kept as it was for review (a suspected caption) is a row of both lists and in none of
// their counts: the totals are what changed (hubu's 「共修改 10 处」 held it beside 9 parts).
TEST(ReportData, KeptParagraphIsARowInNoCount) {
  StyleInfo si;
  si.tmpl_name = "T";
  const std::vector<Change> applied = {rec("body", 0.9), rec("structural", 0.9)};
  const Change kept = rec("suspected_caption", 0.6);
  const ReportData d = _build_report_data(applied, {kept}, 0, si);
  ASSERT_EQ(d.rows.size(), 3u);
  EXPECT_EQ(d.rows[2][0], "3");
  EXPECT_EQ(d.summary[1], "共修改 2 处（2 条记录：标题 0 处 / 正文 1 处 / 结构页正文 1 处 / 页边距 0 处）：按「T」批注与样式统一字体、字号、首行缩进、行距与页边距");
  EXPECT_EQ(d.summary[2], "另有 1 处疑似题注/来源说明保留原格式、未修改，列于表中供复核，不计入修改数。");
  const std::string printed = _render(applied, {kept}, 0, si, "out.docx", {});
  EXPECT_TRUE(text::contains(printed, "共 2 条记录、2 处：标题 0 / 正文 1 / 结构页正文 1 / 页边距 0）")) << printed;
  EXPECT_TRUE(text::contains(printed, "| 3 | 正文 | O | N |")) << printed;
  // Nothing but notes: nothing changed.
  const ReportData only = _build_report_data({}, {kept}, 0, si);
  EXPECT_TRUE(only.summary[1].starts_with("共修改 0 处（0 条记录：")) << only.summary[1];
  EXPECT_TRUE(text::contains(_render({}, {kept}, 0, si, "out.docx", {}), "修改清单为空"));
}

// Every record stands in a part of the summary, under the type its row shows: the parts add up to
// the records (a thesis's structural pages and keyword line were left out of them).
TEST(ReportData, PartsAddUpToTheRecords) {
  StyleInfo si;
  si.tmpl_name = "T";
  std::vector<Change> applied = {rec("heading", 0.9, 1), rec("structural_title", 0.9), rec("structural", 0.9),
                                 rec("structural", 0.9), rec("keywords", 0.9), rec("footnote", 0.9), rec("margin", 0.9)};
  ReportData d = _build_report_data(applied, {}, 0, si, {});
  EXPECT_TRUE(d.summary[1].starts_with("共修改 7 处（7 条记录：标题 1 处 / 正文 0 处 / 结构页标题 1 处 / 结构页正文 2 处 / "
                                       "关键词行 1 处 / 脚注 1 处 / 页边距 1 处）"))
      << d.summary[1];
  EXPECT_TRUE(text::contains(_render(applied, {}, 0, si, "out.docx", {}),
                             "共 7 条记录、7 处：标题 1 / 正文 0 / 结构页标题 1 / 结构页正文 2 / 关键词行 1 / 脚注 1 / 页边距 1"));
}

TEST(ReportData, SummaryColumnsAndManualRows) {
  StyleInfo si;
  si.tmpl_name = "通用 Heading 样式";
  ReportData empty = _build_report_data({}, {}, 0, si);
  EXPECT_EQ(empty.summary, (std::vector<std::string>{
                               "修改模式：通用 Heading 样式（通用 Heading 样式）",
                               "共修改 0 处（0 条记录：标题 0 处 / 正文 0 处 / 页边距 0 处）：按「通用 Heading 样式」批注与样式统一字体、字号、首行缩进、行距与页边距",
                               "另有 0 处标题经核对已符合学校样式，无需改动。",
                               "已跳过目录域/书签残留 0 处（脏数据，未改动，不影响正文）"}));
  ASSERT_EQ(empty.columns.size(), 6u);
  int sum = 0;
  for (const auto& c : empty.columns) sum += c.second;
  EXPECT_EQ(sum, 9060);
  EXPECT_EQ(empty.columns[5].first, "置信度");
  EXPECT_TRUE(empty.rows.empty());

  si.template_exact = true;
  si.has_outline = true;
  si.tmpl_name = "T";
  si.used_styles = {"s1"};
  si.comment_count = 2;
  Change p1 = rec("punctuation", 0.9);
  p1.count = 3;
  Change p2 = rec("punctuation", 0.9);
  p2.count = 2;
  Change img = rec("image", 0.9, 0, "N");
  ReportData d = _build_report_data({p1, p2, img}, {}, 1, si, {{"高", "m1"}, {"info", "m2"}});
  EXPECT_EQ(d.summary[1], "套用样式：s1");
  EXPECT_EQ(d.summary[2],
            "共修改 6 处（3 条记录：标题 0 处 / 正文 0 处 / 图片 1 处 / 标点修正 5 处 / 页边距 0 处）：按「T」批注与样式统一字体、字号、首行缩进、行距与页边距"
            "，并归一化图片布局（浮动→内嵌/超宽缩放/居中/去固定行距）"
            "，并自动修正中文半角标点（半角逗号/分号/冒号/问号/感叹号/括号→全角）");
  EXPECT_EQ(d.summary[5], "已在文档中添加 2 条 Word 批注，说明每处修改；可在 Word 中「审阅→删除→删除所有批注」一键清理。");
  EXPECT_EQ(d.summary[6], "✅ 所套样式含 Word 大纲级别，Word 可据此一键生成目录。");
  EXPECT_EQ(d.summary[7], "另有 2 项本工具暂不自动修正（表格三线化、结构页等），已列于表格末尾「待手动处理」行，需对照学校模板手动调整。");
  ASSERT_EQ(d.rows.size(), 5u);
  EXPECT_EQ(d.rows[3], (std::vector<std::string>{"4", "待手动处理", "—", "需对照模板手动处理", "m1", "高"}));
  EXPECT_EQ(d.rows[4][0], "5");
  EXPECT_EQ(d.rows[4][5], "info");
}

}  // namespace
}  // namespace dorvane::headings_fix
