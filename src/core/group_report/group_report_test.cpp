#include <gtest/gtest.h>

#include "core/group_report/group_report.hpp"

namespace dorvane::group_report {
namespace {

TEST(ExtractIssues, Lines) {
  EXPECT_TRUE(extract_issues_from_markdown("").empty());
  const std::string md =
      "# 标题\n- 🔴 **[高]** 正文字号应为小四  \n- ℹ️ **[info]** 检测到声明页（原创性声明/版权授权书）。\r\n"
      "- 🔴 **[高]**\n- **[严重]** x\n- **[INFO]** y\n普通行";
  EXPECT_EQ(extract_issues_from_markdown(md),
            (std::vector<std::string>{"正文字号应为小四"}));
}

TEST(ClassifyIssue, FirstRowWins) {
  EXPECT_EQ(classify_issue("检测到声明页（原创性声明/版权授权书）。"), "声明页");
  EXPECT_EQ(classify_issue("正文行距应为 1.5 倍"), "其他");
  EXPECT_EQ(classify_issue("参考文献字体应为宋体"), "参考文献格式");
  EXPECT_EQ(classify_issue("字体与字号不符"), "字体规范");
  EXPECT_EQ(_CLASSIFY.size(), 22u);
}

TEST(Aggregate, RowsSharesAndSummary) {
  auto a = aggregate({});
  EXPECT_EQ(a.summary, (std::vector<std::string>{"本组 0 篇均未检出明显共性问题，可放心。"}));
  EXPECT_TRUE(a.rows.empty());
  EXPECT_EQ(a.columns.size(), 4u);
  EXPECT_EQ(a.columns[3], (Column{"涉及论文", 4200}));

  a = aggregate({{"b.docx", {"页边距", "页边距", "字体规范"}}, {"A.docx", {"摘要"}}, {"a.docx", {"摘要"}}}, 8);
  ASSERT_EQ(a.rows.size(), 3u);
  EXPECT_EQ(a.rows[0], (std::vector<std::string>{"摘要", "2", "25%", "A.docx、a.docx"}));
  EXPECT_EQ(a.rows[1], (std::vector<std::string>{"页边距", "1", "12%", "b.docx"}));
  EXPECT_EQ(a.rows[2][0], "字体规范");
  EXPECT_EQ(a.summary[0], "本组共 8 篇，最突出的共性问题（前 3）：摘要 2篇(25%)；页边距 1篇(12%)；字体规范 1篇(12%)。");
  EXPECT_EQ(a.summary[1], "说明：类别按 checker 固定措辞自动归类，仅供导师把握全组共性、组会汇报参考。");

  struct Share {
    int n, total;
    const char* want;
  };
  for (const Share& s : std::vector<Share>{{3, 8, "38%"}, {5, 8, "62%"}, {1, 3, "33%"}, {2, 3, "67%"}, {1, 0, "0%"}}) {
    std::vector<std::pair<std::string, std::vector<std::string>>> pc;
    for (int i = 0; i < s.n; ++i) pc.push_back({"p" + std::to_string(i), {"页边距"}});
    EXPECT_EQ(aggregate(pc, s.total).rows[0][2], s.want) << s.n << "/" << s.total;
  }
  a = aggregate({{"x", {"页边距"}}}, 0);
  EXPECT_EQ(a.summary[0], "本组共 0 篇，最突出的共性问题（前 3）：页边距 1篇(0%)。");
}

}  // namespace
}  // namespace dorvane::group_report
