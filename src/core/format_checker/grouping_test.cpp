/*
 * Pins down the exact wording, order and limits of grouped findings, the shortening of excerpts,
 * and the splitting and sorting of issues. Expected strings are compared character by character,
 * so a change to punctuation or spacing in a message fails here. Groups are built afresh in each
 * block with the default limits of 3 excerpts and 40 keys.
 */
#include <gtest/gtest.h>

#include "core/format_checker/grouping.hpp"
#include "core/format_checker/issues.hpp"

namespace dorvane::format_checker {
namespace {

const std::string K = "一级标题字号应为 小三（sz=30，模板）";

TEST(IssueGroup, MessagesByCountAndSamples) {
  {
    _IssueGroup g;
    EXPECT_TRUE(g.issues().empty());
    g.add("低", K, "第一章 绪论");
    EXPECT_EQ(g.issues(), (std::vector<Issue>{{"低", K + "（第一章 绪论）"}}));
  }
  {
    _IssueGroup g;
    g.add("低", K);
    EXPECT_EQ(g.issues(), (std::vector<Issue>{{"低", K}}));
    g.add("低", K);
    EXPECT_EQ(g.issues(), (std::vector<Issue>{{"低", K + "：共 2 处"}}));
  }
  {
    _IssueGroup g;
    // The second "a" and the empty string count as occurrences but leave no excerpt, so five adds
    // show three samples.
    for (const char* s : {"a", "a", "b", "", "c"}) g.add("低", K, s);
    EXPECT_EQ(g.issues()[0].msg, K + "：共 5 处等 （例如 「a」、「b」、「c」）");
    EXPECT_EQ(g.issues(), g.issues());
  }
  {
    _IssueGroup g;
    // Count equals the number of excerpts here, so "等" must be absent and only the space remains.
    for (const char* s : {"a", "b", "c"}) g.add("低", K, s);
    EXPECT_EQ(g.issues()[0].msg, K + "：共 3 处 （例如 「a」、「b」、「c」）");
  }
  {
    _IssueGroup g;
    for (int i = 0; i < 60; ++i) g.add("低", K, "第" + std::to_string(i) + "章");
    EXPECT_EQ(g.issues()[0].msg, K + "：共 60 处等 （例如 「第0章」、「第1章」、「第2章」）");
  }
}

TEST(IssueGroup, MostSevereWins) {
  struct Case {
    std::vector<std::string> sevs;
    std::string want;
  };
  // The last case shows that an unknown severity does not displace "info", as it does not rank
  // above it.
  for (const Case& c : std::vector<Case>{{{"低", "中"}, "中"}, {{"中", "低"}, "中"}, {{"info", "严重"}, "info"}}) {
    _IssueGroup g;
    for (const auto& s : c.sevs) g.add(s, K);
    EXPECT_EQ(g.issues()[0].sev, c.want);
  }
}

TEST(IssueGroup, OverflowLine) {
  _IssueGroup g;
  // Exactly 40 keys fill the limit without an extra line; k40 is the 41st and triggers it.
  for (int i = 0; i < 40; ++i) g.add("低", "k" + std::to_string(i));
  EXPECT_EQ(g.issues().size(), 40u);
  g.add("高", "k40");
  const auto v = g.issues();
  ASSERT_EQ(v.size(), 41u);
  EXPECT_EQ(v.back(), (Issue{"低", "另有 1 类未逐条列出（多为同类重复），修正后复检即可确认是否清零。"}));
  EXPECT_EQ(v[39].msg, "k39");
}

TEST(Abbrev, Cases) {
  EXPECT_EQ(_abbrev("  第一章\n\u3000绪论  "), "第一章 绪论");
  // Twenty characters exceed the default 14, so 13 are kept and the ellipsis takes the last place.
  EXPECT_EQ(_abbrev("一二三四五六七八九十一二三四五六七八九十"), "一二三四五六七八九十一二三…");
  EXPECT_EQ(_abbrev("一二三四五六七八九十一二三四"), "一二三四五六七八九十一二三四");
  EXPECT_EQ(_abbrev(""), "");
  // A space counts where it joins two words, and the cut falls on it as on any character.
  EXPECT_EQ(_abbrev("一二三四五六七八九十一二 三"), "一二三四五六七八九十一二 三");
  // Thirteen characters, one folded space and 四 make 15, so the cut drops both the space and 四.
  EXPECT_EQ(_abbrev("一二三四五六七八九十一二三 \t 四"), "一二三四五六七八九十一二三…");
  EXPECT_EQ(_abbrev("一二三四五六七八九十一二三四 "), "一二三四五六七八九十一二三四");
}

TEST(SplitIssues, ManualKeywords) {
  const std::vector<Issue> in = {{"中", "原创性声明缺失"}, {"低", "目录页码"}, {"info", "附录格式"},
                                 {"中", "表格存在竖线，不符合三线表"}, {"高", "示例「封面」"}};
  const SplitIssues s = _split_issues(in);
  // One fixable and four manual findings account for the five inputs.
  EXPECT_EQ(s.auto_fixable, (std::vector<Issue>{{"低", "目录页码"}}));
  EXPECT_EQ(s.manual.size(), 4u);
  EXPECT_EQ(s.manual[0].msg, "原创性声明缺失");
  EXPECT_TRUE(_split_issues({}).manual.empty());
}

TEST(SortIssues, StableBySeverityUnknownWithInfo) {
  // Equal ranks keep their input order: m1 stays before m2, and the unknown "严重" stays between i1
  // and i2.
  std::vector<Issue> v = {{"info", "i1"}, {"严重", "x"}, {"低", "l"}, {"中", "m1"}, {"高", "h"}, {"中", "m2"}, {"info", "i2"}};
  sort_issues(v);
  std::vector<std::string> msgs;
  for (const auto& i : v) msgs.push_back(i.msg);
  EXPECT_EQ(msgs, (std::vector<std::string>{"h", "m1", "m2", "l", "i1", "x", "i2"}));
  EXPECT_EQ(sev_icon("严重"), "");
  EXPECT_EQ(sev_icon("info"), "ℹ️");
}

}  // namespace
}  // namespace dorvane::format_checker
