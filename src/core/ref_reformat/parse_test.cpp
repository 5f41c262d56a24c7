#include "core/ref_reformat/parse.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/num.hpp"
#include "base/text.hpp"
#include "core/docxutils/regions.hpp"
#include "support/reading.hpp"

namespace dorvane::ref_reformat {
namespace {

using docxutils::Paragraph;

Paragraph rec(std::string text, std::optional<std::string> style = std::nullopt, bool in_table = false,
              bool in_toc = false) {
  Paragraph p;
  p.text = std::move(text);
  p.style = std::move(style);
  p.in_table = in_table;
  p.in_toc = in_toc;
  return p;
}

std::vector<Paragraph> recs(std::initializer_list<std::string> texts) {
  std::vector<Paragraph> out;
  for (const auto& t : texts) out.push_back(rec(t));
  return out;
}

enum class Warn { none, no_year, unsure };

struct RenderCase {
  std::string raw, rendered;
  double conf;
  Warn warn;
  std::vector<std::string> missing;
};

TEST(Reformat, RendersEachKindOfEntry) {
  const RenderCase cases[] = {
      {"张三, 李四. 论文题目[J]. 某学报, 2020, 12(3): 45-50.", "[1] 张三, 李四. 论文题目[J]. 某学报, 2020, 12(3): 45-50.",
       1.0, Warn::none, {}},
      {"王五 ,赵六.  书名 [M] . 北京: 出版社, 2019.", "[1] 王五, 赵六. 书名[M]. 北京: 出版社, 2019.", 1.0, Warn::none, {}},
      {"作者甲. 论文题目[C]//会议论文集. 北京: 出版社, 2018: 1-5.",
       "[1] 作者甲. 论文题目[C]//会议论文集. 北京: 出版社, 2018: 1-5.", 1.0, Warn::none, {}},
      {"作者乙. 书名[M]. 北京: 出版社.", "[1] 作者乙. 书名[M]. 北京: 出版社.", 0.9, Warn::no_year, {PART_YEAR}},
      {"作者丙.题名[J].期刊名,2020(1):1-5.", "[1] 作者丙. 题名[J]. 期刊名, 2020(1): 1-5.", 1.0, Warn::none, {}},
      {"作者辛. 题名[j]. 期刊, 2020.", "[1] 作者辛. 题名[j]. 期刊, 2020.", 0.8, Warn::unsure, {PART_TYPE, PART_SOURCE}},
      {"作者庚. 题名[DB/OL]. 2021.", "[1] 作者庚. 题名[DB/OL]. 2021.", 0.8, Warn::unsure, {PART_TYPE, PART_SOURCE}},
      {"作者癸 et al. a title[J]. 期刊, 2020.", "[1] 作者癸 et al. a title[J]. 期刊, 2020.", 0.9, Warn::unsure,
       {PART_AUTHOR}},
      {"数据见表3.5", "[1] 数据见表3. 5", 0.65, Warn::unsure, {PART_TYPE, PART_SOURCE, PART_YEAR}},
      // Two names that a full stop separates are both authors; the title follows them.
      {"Xiaojie Guo. Tingmei Wang. Sliding wear of polymers[J]. Wear, 2019, 3(2): 1-9.",
       "[1] Xiaojie Guo, Tingmei Wang. Sliding wear of polymers[J]. Wear, 2019, 3(2): 1-9.", 1.0, Warn::none, {}},
      {"张三. 李四. 题名研究[J]. 某刊, 2020.", "[1] 张三, 李四. 题名研究[J]. 某刊, 2020.", 1.0, Warn::none, {}},
      // Initials stay with their name: 「G. R.」 is one author's.
      {"Wright G. R. TCP/IP详解[M]. 北京: 出版社, 2004.", "[1] Wright G. R. TCP/IP详解[M]. 北京: 出版社, 2004.", 1.0,
       Warn::none, {}},
      // Addresses pass byte for byte, in the parsed and the safe rendering alike.
      {"QuestMobile. 2019中国移动互联网报告[EB/OL]. (2019-03-01)[2020-01-05]. https://www.questmobile.com.cn/research/report-new/29.",
       "[1] QuestMobile. 2019中国移动互联网报告[EB/OL]. (2019-03-01)[2020-01-05]. https://www.questmobile.com.cn/research/report-new/29.",
       1.0, Warn::none, {}},
      {"见www.questmobile.com.cn或doi:10.1000/ABC.Def,联系a.b@Mail.com.cn.", "[1] 见www.questmobile.com.cn或doi:10.1000/ABC.Def,联系a.b@Mail.com.cn.",
       0.5, Warn::unsure, {PART_AUTHOR, PART_TYPE, PART_SOURCE, PART_YEAR}},
  };
  std::vector<RefEntry> refs;
  for (const auto& c : cases) refs.push_back({1, c.raw});
  auto results = reformat(refs);
  ASSERT_EQ(results.size(), std::size(cases));
  for (size_t i = 0; i < results.size(); ++i) {
    const auto& c = cases[i];
    const auto& r = results[i];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(r.num, 1);
    EXPECT_EQ(r.old, c.raw);
    EXPECT_EQ(r.new_, c.rendered);
    EXPECT_EQ(num::py_float_repr(r.conf), num::py_float_repr(c.conf));
    EXPECT_EQ(r.missing, c.missing);
    switch (c.warn) {
      case Warn::none: EXPECT_FALSE(r.warn); break;
      case Warn::no_year: EXPECT_EQ(r.warn, WARN_NO_YEAR); break;
      case Warn::unsure: EXPECT_THAT(r.warn.value_or(""), ::testing::StartsWith("此条格式解析不确定（未识别出")); break;
    }
  }
}

// After the type marker each type has the elements GB/T 7714 names, in its order and with its
// separators (「保存地点: 保存单位, 年份」 for a thesis): what is missing is named, never made up, and
// an entry whose elements all stand is written with the standard's separators.
TEST(Reformat, JudgesTheElementsEachTypeAsks) {
  struct Case {
    std::string raw, rendered;
    std::vector<std::string> missing;
    std::string warn;  // empty: sure
  } cases[] = {
      {"于云. 基于深度学习的图像识别[D]. 北京交通大学,2021.", "[1] 于云. 基于深度学习的图像识别[D]. 北京交通大学, 2021.",
       {"保存地点"}, "此条缺保存地点（GB/T 7714 著录为「作者. 题名[D]. 保存地点: 保存单位, 年份.」），请人工核对补全（引擎不编造）"},
      {"胡成. 某系统的设计与实现[D]. 合肥:合肥工业大学,2019.", "[1] 胡成. 某系统的设计与实现[D]. 合肥: 合肥工业大学, 2019.", {}, ""},
      {"马欢. 水循环变化分析[D]. 北京: 清华大学, 2011.", "[1] 马欢. 水循环变化分析[D]. 北京: 清华大学, 2011.", {}, ""},
      {"陈登原. 国史旧闻[M]. 北京:中华书局,2000:29.", "[1] 陈登原. 国史旧闻[M]. 北京: 中华书局, 2000: 29.", {}, ""},
      {"徐光宪. 物质结构[M]. 2版. 北京：科学出版社，2010.", "[1] 徐光宪. 物质结构[M]. 2版. 北京: 科学出版社, 2010.", {}, ""},
      {"赵六. 某书[M]. 科学出版社, 2010.", "[1] 赵六. 某书[M]. 科学出版社, 2010.", {"出版地"},
       "此条缺出版地（GB/T 7714 著录为「主要责任者. 题名[M]. 出版地: 出版者, 出版年.」），请人工核对补全（引擎不编造）"},
      {"张三. 某书[M]. 2019, 北京: 科学出版社.", "[1] 张三. 某书[M]. 2019, 北京: 科学出版社.", {},
       "出版项次序不符（应为「主要责任者. 题名[M]. 出版地: 出版者, 出版年.」），请人工核对"},
      {"李炳穆. 韩国图书馆法[J]. 图书情报工作,2008,56(2):6-12.", "[1] 李炳穆. 韩国图书馆法[J]. 图书情报工作, 2008, 56(2): 6-12.", {}, ""},
      {"KANAMORI H. Shaking without quaking[J]. Science,1998,279(5359):2063.",
       "[1] KANAMORI H. Shaking without quaking[J]. Science, 1998, 279(5359): 2063.", {}, ""},
      {"李勇. 一带一路助推非洲工业化[N]. 人民日报, 2017-05-03(03).", "[1] 李勇. 一带一路助推非洲工业化[N]. 人民日报, 2017-05-03(03).", {}, ""},
      {"李勇. 某文[N]. 人民日报, 2017.", "[1] 李勇. 某文[N]. 人民日报, 2017.", {"出版日期"},
       "此条缺出版日期（GB/T 7714 著录为「作者. 题名[N]. 报纸名, 年-月-日(版次).」），请人工核对补全（引擎不编造）"},
      {"王五. 某网页[EB/OL]. (2019-03-01)[2020-01-05].", "[1] 王五. 某网页[EB/OL]. (2019-03-01)[2020-01-05].", {"获取和访问路径"},
       "此条缺获取和访问路径（GB/T 7714 著录为「主要责任者. 题名[EB/OL]. (更新日期)[引用日期]. 获取和访问路径.」），请人工核对补全（引擎不编造）"},
      // An address is never respaced: the source stays as written.
      {"甲. 乙[J/OL]. 丙,2020,3(1):1-5[2021-03-04]. https://doi.org/10.1000/x.",
       "[1] 甲. 乙[J/OL]. 丙,2020,3(1):1-5[2021-03-04]. https://doi.org/10.1000/x.", {}, ""},
  };
  std::vector<RefEntry> refs;
  for (const Case& c : cases) refs.push_back({1, c.raw});
  const auto results = reformat(refs);
  for (size_t k = 0; k < results.size(); ++k) {
    const Case& c = cases[k];
    const ReformatResult& r = results[k];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(r.new_, c.rendered);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.warn.value_or(""), c.warn);
    EXPECT_EQ(r.conf < 1.0, !c.warn.empty());
  }
}

// GB/T 7714-2015 as written: 「//」 takes no blank, a Latin place may name its state after a comma,
// a contribution is held to its own pattern, and an online entry needs the day it was cited and
// where (a DOI names the work, not the place it was read); the advice names what is missing.
TEST(Reformat, FollowsTheStandardAsWritten) {
  const std::string contribution_m = "析出文献主要责任者. 析出文献题名[M]//专著主要责任者. 专著题名. 出版地: 出版者, 出版年: 析出文献的页码.";
  const std::string journal_ol = "作者. 题名[J/OL]. 刊名, 年, 卷(期): 页码[引用日期]. 获取和访问路径.";
  const std::string resource_ol = "主要责任者. 题名[EB/OL]. (更新日期)[引用日期]. 获取和访问路径.";
  auto lacks = [](const std::string& what, const std::string& form) {
    return "此条缺" + what + "（GB/T 7714 著录为「" + form + "」），请人工核对补全（引擎不编造）";
  };
  struct Case {
    std::string raw, rendered;
    std::vector<std::string> missing;
    std::string warn;  // empty: sure
  } cases[] = {
      {"Bertsekas D P. Dynamic programming and optimal control[M]. Belmont, MA: Athena scientific, 1997.",
       "[1] Bertsekas D P. Dynamic programming and optimal control[M]. Belmont, MA: Athena scientific, 1997.", {}, ""},
      {"Smith J. Network flows[M]. New York ,NY:Springer,2010.", "[1] Smith J. Network flows[M]. New York, NY: Springer, 2010.",
       {}, ""},
      {"张三. 论文题目[C]//王五. 会议论文集. 北京: 出版社, 2018: 1-5.",
       "[1] 张三. 论文题目[C]//王五. 会议论文集. 北京: 出版社, 2018: 1-5.", {}, ""},
      {"李四. 章节题名[M]// 钱七. 书名. 北京: 科学出版社, 2010: 20-30.",
       "[1] 李四. 章节题名[M]//钱七. 书名. 北京: 科学出版社, 2010: 20-30.", {}, ""},
      {"孙八. 章节题名[M]//钱七. 书名. 2010, 北京: 科学出版社: 20-30.",
       "[1] 孙八. 章节题名[M]//钱七. 书名. 2010, 北京: 科学出版社: 20-30.", {},
       "出版项次序不符（应为「" + contribution_m + "」），请人工核对"},
      {"孙九. 论文题目[C]//某会议论文集. 出版社, 2018: 1-5.", "[1] 孙九. 论文题目[C]//某会议论文集. 出版社, 2018: 1-5.",
       {"出版地"},
       lacks("出版地", "析出文献主要责任者. 析出文献题名[C]//论文集主要责任者. 论文集题名. 出版地: 出版者, 出版年: 析出文献的页码.")},
      {"周九. 电子期刊论文[J/OL]. 某学报, 2020, 12(3): 45-50.", "[1] 周九. 电子期刊论文[J/OL]. 某学报, 2020, 12(3): 45-50.",
       {PART_CITED, PART_PATH}, lacks("引用日期、获取和访问路径", journal_ol)},
      {"吴十. 电子期刊论文[J/OL]. 某学报, 2020, 12(3): 45-50. DOI:10.1000/xyz123.",
       "[1] 吴十. 电子期刊论文[J/OL]. 某学报, 2020, 12(3): 45-50. DOI:10.1000/xyz123.", {PART_CITED, PART_PATH},
       lacks("引用日期、获取和访问路径", journal_ol)},
      {"某机构. 某网页[EB/OL]. https://www.example.com/a.", "[1] 某机构. 某网页[EB/OL]. https://www.example.com/a.",
       {PART_CITED}, lacks("引用日期", resource_ol)},
      {"某机构. 某网页[EB/OL]. (2019-03-01). https://www.example.com/b.",
       "[1] 某机构. 某网页[EB/OL]. (2019-03-01). https://www.example.com/b.", {PART_CITED}, lacks("引用日期", resource_ol)},
  };
  std::vector<RefEntry> refs;
  for (const Case& c : cases) refs.push_back({1, c.raw});
  const auto results = reformat(refs);
  for (size_t k = 0; k < results.size(); ++k) {
    const Case& c = cases[k];
    const ReformatResult& r = results[k];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(r.new_, c.rendered);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.warn.value_or(""), c.warn);
    EXPECT_EQ(r.conf < 1.0, !c.warn.empty());
  }
}

// ✅ only for an entry holding every element GB/T 7714-2015 asks of its type: a contribution its
// host's place and publisher (a subtitle's colon is not them), a journal 「刊名, 年」, names parted by
// 「, 」. A stop typed for the standard's comma is named and put right where nothing else can be
// meant; the separators of what was recognised are the standard's even when something is missing.
TEST(Reformat, SureOnlyWithEveryElementOfItsType) {
  const std::string contribution_m = "析出文献主要责任者. 析出文献题名[M]//专著主要责任者. 专著题名. 出版地: 出版者, 出版年: 析出文献的页码.";
  const std::string contribution_c = "析出文献主要责任者. 析出文献题名[C]//论文集主要责任者. 论文集题名. 出版地: 出版者, 出版年: 析出文献的页码.";
  const std::string journal = "作者. 题名[J]. 刊名, 年, 卷(期): 页码.";
  auto lacks = [](const std::string& what, const std::string& form) {
    return "此条缺" + what + "（GB/T 7714 著录为「" + form + "」），请人工核对补全（引擎不编造）";
  };
  const std::string comma_put = "，已将「.」改为「, 」，请人工核对", comma_added = "，已补上「, 」，请人工核对";
  struct Case {
    std::string raw, rendered;  // rendered empty: the text stays as written
    std::vector<std::string> missing;
    std::string warn;  // empty: sure
  } cases[] = {
      // [M]// and [C]//: the host's publication.
      {"Smith J. Shortest paths in graphs[M]//Edsger Wybe Dijkstra: his life, work, and legacy. 2022: 287-290.", "",
       {"出版地", "出版者"}, lacks("出版地、出版者", contribution_m)},
      {"张三. 某文[M]//李四. 某书: 副题. 2020: 1-5.", "", {"出版地", "出版者"}, lacks("出版地、出版者", contribution_m)},
      {"张三. 某文[M]//李四. 某书: 副题. 北京:科学出版社,2020:1-5.",
       "[1] 张三. 某文[M]//李四. 某书: 副题. 北京: 科学出版社, 2020: 1-5.", {}, ""},
      {"张三. 某文[M]//李四. 某书. 北京: 科学出版社. 2020: 1-5.", "[1] 张三. 某文[M]//李四. 某书. 北京: 科学出版社, 2020: 1-5.",
       {}, "出版者与出版年之间应为「, 」" + comma_put},
      {"李四. 章节[M]//钱七. 书名. 北京: 科学出版社: 20-30.", "", {PART_YEAR}, WARN_NO_YEAR},
      {"Smith J, Doe K. Deep learning[C]//Proceedings of CVPR. IEEE,2016: 770-778.",
       "[1] Smith J, Doe K. Deep learning[C]//Proceedings of CVPR. IEEE, 2016: 770-778.", {"出版地"},
       lacks("出版地", contribution_c)},
      // [J]: 刊名, 年.
      {"Li X, Wang Y. Network design[J]. Networks and Spatial Economics. 2009, 9: 575-593.",
       "[1] Li X, Wang Y. Network design[J]. Networks and Spatial Economics, 2009, 9: 575-593.", {},
       "刊名后应为「, 年」（GB/T 7714 著录为「" + journal + "」）" + comma_put},
      {"KANAMORI H. Shaking without quaking[J]. Science 1998, 279(5359): 2063.", "", {},
       "刊名后应为「, 年」（GB/T 7714 著录为「" + journal + "」），请人工核对"},
      // A year run into other text is no 「, 年」.
      {"作者甲. 题名[J]. 某学报,2020标记,12(3):45-50.", "[1] 作者甲. 题名[J]. 某学报,2020标记,12(3):45-50.", {},
       "刊名后应为「, 年」（GB/T 7714 著录为「" + journal + "」），请人工核对"},
      {"张三，李四、王五;赵六. 题名[J]. 某刊,2020,3(1):1-5.", "[1] 张三, 李四, 王五, 赵六. 题名[J]. 某刊, 2020, 3(1): 1-5.", {}, ""},
      // [M], [D], [R], [S]: 出版地: 出版者, 出版年 (a thesis: 保存地点: 保存单位, 年份).
      {"明日科技. Java从入门到精通[M]. 北京:清华大学出版社.2016.", "[1] 明日科技. Java从入门到精通[M]. 北京: 清华大学出版社, 2016.",
       {}, "出版者与出版年之间应为「, 」" + comma_put},
      {"安徽省统计局. 安徽统计年鉴[M]. 北京：中国统计出版社.", "[1] 安徽省统计局. 安徽统计年鉴[M]. 北京: 中国统计出版社.", {PART_YEAR},
       WARN_NO_YEAR},
      {"刘某. 某论文[D]. 武汉大学. 2010.", "[1] 刘某. 某论文[D]. 武汉大学, 2010.", {"保存地点"},
       lacks("保存地点", "作者. 题名[D]. 保存地点: 保存单位, 年份.") + "；保存单位与年份之间应为「, 」" + comma_put},
      {"周某. 某书[M]. 北京: 科学出版社 2010.", "[1] 周某. 某书[M]. 北京: 科学出版社, 2010.", {}, "出版者与出版年之间应为「, 」" + comma_added},
      {"World Health Organization. Factors regulating the immune response[R]. Geneva: WHO, 1970.", "", {}, ""},
      {"CALMS R B. Infrared spectroscopic studies on solid oxygen[D]. Berkeley: Univ. of California, 1965.", "", {}, ""},
      {"Microvison. 机器视觉引发的变革[R]. [S.l.]: [s.n.] , 2016-5-19.", "[1] Microvison. 机器视觉引发的变革[R]. [S.l.]: [s.n.], 2016-5-19.",
       {}, ""},
      {"某委员会. 某报告[R]. 2019.", "", {"出版地", "出版者"}, lacks("出版地、出版者", "主要责任者. 题名[R]. 出版地: 出版者, 出版年.")},
      {"国家标准化管理委员会. 参考文献著录规则: GB/T 7714-2015[S]. 北京: 中国标准出版社, 2015.", "", {}, ""},
      {"某委员会. 某标准: GB/T 1-2020[S]. 2020.", "", {"出版地", "出版者"},
       lacks("出版地、出版者", "主要责任者. 题名[S]. 出版地: 出版者, 出版年.")},
      // [P]: the day it was announced; [N]: the day it came out; [EB/OL]: cited when and where.
      {"孙八. 一种装置: CN1234567A[P]. 2006.", "", {"公告日期或公开日期"},
       lacks("公告日期或公开日期", "专利申请者或所有者. 专利题名: 专利号[P]. 公告日期或公开日期.")},
      {"孙九. 一种装置: CN1234567A[P]. 2006-12-13.", "", {}, ""},
      {"李勇. 某文[N]. 人民日报, 2017-05-03(03).", "", {}, ""},
      {"某机构. 某网页[EB/OL]. (2019-03-01)[2020-01-05]. https://www.example.com/a.", "", {}, ""},
      // [Z]: no element beyond an entry's own.
      {"某人. 某资料[Z]. 2018.", "", {}, ""},
  };
  std::vector<RefEntry> refs;
  for (const Case& c : cases) refs.push_back({1, c.raw});
  const auto results = reformat(refs);
  for (size_t k = 0; k < results.size(); ++k) {
    const Case& c = cases[k];
    const ReformatResult& r = results[k];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(r.new_, c.rendered.empty() ? "[1] " + c.raw : c.rendered);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.warn.value_or(""), c.warn);
    EXPECT_EQ(r.conf < 1.0, !c.warn.empty());
  }
}

TEST(Reformat, NumberIsWrittenInAsciiWithoutLeadingZeros) {
  auto refs = extract_refs(testing::ReadRecords(recs({"参考文献", "[01] 甲. 乙[J]. 丙, 2020.", "[１２] 丁. 戊[M]. 己, 2019."})));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].num, 1);
  EXPECT_EQ(refs[1].num, 12);
  auto results = reformat(refs);
  EXPECT_EQ(results[0].new_, "[1] 甲. 乙[J]. 丙, 2020.");
  EXPECT_EQ(results[1].new_, "[12] 丁. 戊[M]. 己, 2019.");
}

TEST(Reformat, EntryEndingWithItsMarkerGetsNoDanglingSeparator) {
  auto r = reformat({{3, "作者丁. 某书[M]"}});
  EXPECT_EQ(r[0].new_, "[3] 作者丁. 某书[M].");
  EXPECT_EQ(r[0].warn, "此条未识别出出处、出版年份，已按识别出的部分排版，请人工核对（引擎不编造年份）");
}

TEST(Reformat, EmptyEntryIsSafelyNormalised) {
  auto r = reformat({{2, ""}});
  EXPECT_EQ(r[0].new_, "[2] ");
  EXPECT_EQ(r[0].conf, 0.5);
  EXPECT_FALSE(r[0].rewrites);
  EXPECT_EQ(r[0].warn, "此条格式解析不确定（未识别出作者、题名、文献类型标识、出处、出版年份），文字未改动，请人工核对");
}

struct ConfCase {
  std::string raw;
  double conf;
};

TEST(ParseRef, ConfidenceFollowsWhatWasFound) {
  const ConfCase cases[] = {
      {"随便写点什么", 0.5},                 // nothing
      {"作者. 题名", 0.65},                  // author and title only
      {"题名 2019", 0.65},                   // year only
      {"作者. 题名, 2019", 0.8},             // year, author and title
      {"[J]. 某刊", 0.65},                   // marker only (no head)
      {"题名[J]. 某刊", 0.75},               // marker and title only
      {"作者. 题名[J]. 某刊", 1.0},          // marker, author, title, no year
      {"[J]. 某刊, 2020", 0.8},              // marker and year
      {"题名[J]. 某刊, 2020", 0.9},          // marker, year and title
      {"作者. 题名[J]. 某刊, 2020", 1.0},    // everything
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(num::py_float_repr(parse_ref(c.raw).second), num::py_float_repr(c.conf));
  }
}

TEST(ParseRef, FieldsOfAProceedingsEntry) {
  auto [f, conf] = parse_ref("作者甲, 作者乙 . 论文题目[C] //会议论文集. 北京: 出版社, 2018: 1-5.");
  EXPECT_EQ(f.author, "作者甲, 作者乙");
  EXPECT_EQ(f.title, "论文题目");
  EXPECT_EQ(f.type, "C");
  EXPECT_EQ(f.joiner, "//");
  EXPECT_EQ(f.source, "会议论文集. 北京: 出版社, 2018: 1-5.");
  EXPECT_EQ(f.year, "2018");
  EXPECT_EQ(conf, 1.0);
}

TEST(ParseRef, MarkerCodesAndYears) {
  EXPECT_EQ(parse_ref("甲. 乙[EB/OL]. http://x, 2021").first.type, "EB/OL");
  EXPECT_EQ(parse_ref("甲. 乙[J/OL]. 丙, 2021").first.type, "J/OL");
  EXPECT_EQ(parse_ref("甲. 乙[DB/OL]. 2021").first.type, "");
  EXPECT_EQ(parse_ref("甲. 乙[m]. 2021").first.type, "");
  // Not bounded by digits; and a year only before the marker is not seen.
  EXPECT_EQ(parse_ref("甲. 乙[J]. 丙, 12019").first.year, "2019");
  EXPECT_EQ(parse_ref("甲. 乙[J]. 丙: 1998-2005").first.year, "1998");
  EXPECT_EQ(parse_ref("甲 2015. 乙[J]. 丙").first.year, "");
  // Nor is one inside an address of any kind.
  for (const char* address : {"arXiv:2001.12345", "10.1016/j.trc.2019.01.002", "https://a.org/2019/x", "www.a2019.org",
                              "a2019@b.org", "abs/2001.12345"})
    EXPECT_EQ(parse_ref(std::string("甲. 乙[J]. 见 ") + address).first.year, "") << address;
  // Line feeds and odd spaces are white space.
  auto [f, conf] = parse_ref("甲\n.\u3000乙[J].\u00a0丙,\t2020");
  EXPECT_EQ(f.author, "甲");
  EXPECT_EQ(f.title, "乙");
  EXPECT_EQ(f.source, ". 丙, 2020");
}

TEST(Clean, NormalisesSpacingAndStrayStops) {
  EXPECT_EQ(_clean(""), "");
  EXPECT_EQ(_clean("  a \n b\u3000\u3000c  "), "a b c");
  EXPECT_EQ(_clean("北京:. 出版社,。2019 ;.. 页"), "北京: 出版社,2019 ; 页");
  EXPECT_EQ(_clean("结尾."), "结尾.");
  // Whatever mark the author typed between names, GB/T 7714's 「, 」 parts them.
  EXPECT_EQ(_clean_author("张三 , 李四,王五 ;  赵六"), "张三, 李四, 王五, 赵六");
  EXPECT_EQ(_clean_author(" 甲 ， 乙、丙；丁 "), "甲, 乙, 丙, 丁");
}

TEST(FallbackNormalize, SpacesAfterStopsBeforeLettersAndDigits) {
  EXPECT_EQ(_fallback_normalize(" Smith J.Title.2019 "), "Smith J. Title. 2019");
  EXPECT_EQ(_fallback_normalize("见表3.5。A"), "见表3. 5。 A");
  EXPECT_EQ(_fallback_normalize("甲. 乙"), "甲. 乙");
}

TEST(ExtractRefs, CollectsNumberedEntriesWithContinuations) {
  auto located = locate_refs(testing::ReadRecords(recs({"正文", "参考文献", "说明文字", "[1] 甲. 乙[J]. 丙,", "  续行 文字, 2020.  ", "",
                                   "[02]  丁. 戊[M]. 己, 2019."})));
  ASSERT_EQ(located.size(), 2u);
  EXPECT_EQ(located[0].entry, (RefEntry{1, "甲. 乙[J]. 丙, 续行 文字, 2020.", false, true, {}, {"续行 文字, 2020."}}));
  EXPECT_EQ(located[0].para, 3u);
  EXPECT_EQ(located[0].continuation, std::vector<size_t>{4});
  EXPECT_EQ(located[1].entry, (RefEntry{2, "丁. 戊[M]. 己, 2019."}));
  EXPECT_TRUE(located[1].continuation.empty());
}

TEST(ExtractRefs, JoinsLinesBrokenInsideAWordWithoutASpace) {
  const std::pair<std::string, std::string> cases[][2] = {
      {{"[1] 安徽省统计局. 年鉴[M]. 北京：中国统", "计出版社。"}, {"", "安徽省统计局. 年鉴[M]. 北京：中国统计出版社。"}},
      {{"[1] Fan C C. Migration in China，1985-", "2000[J]. Eurasian Geography"},
       {"", "Fan C C. Migration in China，1985-2000[J]. Eurasian Geography"}},
      {{"[1] Ali Z. Applications within the Context of Software", "Frameworks[D]. Ohio State University,2011"},
       {"", "Ali Z. Applications within the Context of Software Frameworks[D]. Ohio State University,2011"}},
      {{"[1] 李刚. 疯狂Android", "讲义[M]. 北京:出版社,2015"}, {"", "李刚. 疯狂Android讲义[M]. 北京:出版社,2015"}},
      {{"[1] 朱传耿. 空间结构[J].", "人文地理，2002(1)."}, {"", "朱传耿. 空间结构[J]. 人文地理，2002(1)."}},
      // Inside a bracket, and before a mark, no blank: the cited date stays 「[2021-03-01]」.
      {{"[1] 甲.网页[EB/OL].(2020-01-05)[", "2021-03-01].http://www.example.com/a.html."},
       {"", "甲.网页[EB/OL].(2020-01-05)[2021-03-01].http://www.example.com/a.html."}},
      {{"[1] 甲. 网页[EB/OL]. (2020-01-05)[2021-03-01", "]. http://www.example.com/a.html."},
       {"", "甲. 网页[EB/OL]. (2020-01-05)[2021-03-01]. http://www.example.com/a.html."}},
      // A date broken before its month's dash is one token.
      {{"[1] 甲.网页[EB/OL].(2020-01-05)[2021", "-03-01].http://www.example.com/a.html."},
       {"", "甲.网页[EB/OL].(2020-01-05)[2021-03-01].http://www.example.com/a.html."}},
      {{"[1] Smith J. Paths[J]. Networks, 2009, 9(2)", ": 575-593."}, {"", "Smith J. Paths[J]. Networks, 2009, 9(2): 575-593."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0].first);
    auto refs = extract_refs(testing::ReadRecords(recs({"参考文献", c[0].first, c[0].second})));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].raw, c[1].second);
  }
}

TEST(ExtractRefs, NothingWithoutHeadingOrNumberedEntry) {
  EXPECT_TRUE(extract_refs(testing::ReadRecords(recs({"[1] 甲. 乙[J]. 丙, 2020."}))).empty());
  EXPECT_TRUE(extract_refs(testing::ReadRecords(recs({"参考文献", "Smith J. Title[J]. 2020.", "致谢"}))).empty());
  EXPECT_TRUE(extract_refs(testing::ReadRecords({})).empty());
}

TEST(ExtractRefs, StopsAtTheNextStructuralPage) {
  struct Case {
    std::string text;
    bool stops;
  };
  const Case cases[] = {
      {"致 谢", true},
      {"1 结论", true},
      {"一、结论", true},  // a list's number opens a title only where it runs on: 五、 with no 一、 above does not
      {"结论与展望部分", true},
      {"附录A 调查问卷", true},
      {"作者简介", true},
      {"攻读硕士学位期间发表的论文", true},
      {"第五章 结论", true},  // a new chapter
      {"6 结论与展望", true},  // a chapter's title by its number, as the reading finds it
      {"一、研究展望", true},
      {"结论结论结论结论结论结论结论结论结论结论结论结论结", true},  // a title line, however long
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto refs = extract_refs(testing::ReadRecords(recs({"参考文献", "[1] 甲. 乙[J]. 丙, 2020.", c.text, "[2] 丁. 戊[M]. 己, 2019."})));
    ASSERT_EQ(refs.size(), c.stops ? 1u : 2u);
    // A short line that is no title is a wrapped part of the entry.
    EXPECT_EQ(refs[0].raw, c.stops ? "甲. 乙[J]. 丙, 2020." : "甲. 乙[J]. 丙, 2020. " + c.text);
  }
}

TEST(ExtractRefs, EndsAtAChapterHeadingNotAtEntriesLabelsOrTables) {
  std::vector<Paragraph> base = recs({"参考文献", "[1] 甲. 乙[J]. 丙, 2020."});
  // (line after [1], entries then seen up to and with [3]): a level-1 heading that is no entry ends
  // the list; a typed entry in a heading style is an entry, a lower heading a group label, and a
  // table among the entries is passed over, as checker and fixer take them.
  const std::pair<Paragraph, size_t> cases[] = {
      {rec("外文资料原文", "标题1"), 1}, {rec("外文资料原文", "Heading1"), 1}, {rec("外文资料原文", "标题 1"), 1},
      {rec("[2] x", "标题1"), 3},       {rec("外文资料", "标题 2"), 2},     {rec("表中文字", {}, true), 2}};
  for (const auto& [mid, n] : cases) {
    auto paras = base;
    paras.push_back(mid);
    paras.push_back(rec("[3] 丁. 戊[M]. 己, 2019."));
    EXPECT_EQ(extract_refs(testing::ReadRecords(paras)).size(), n) << mid.text << " " << mid.style.value_or("table");
  }
}

TEST(ExtractRefs, ContentsLinesDoNotOpenOrCloseTheList) {
  // A field-built contents page: its lines are in_toc.
  std::vector<Paragraph> paras = {rec("目录", "TOCHeading"),   rec("1 绪论1", "TOC1", false, true),
                                  rec("参考文献26", "TOC1", false, true), rec("致谢27", "TOC1", false, true),
                                  rec("1 绪论"),                rec("参考文献", "1"),
                                  rec("[1] 甲. 乙[J]. 丙, 2020."), rec("1.1 研究背景 3", "TOC2", false, true),
                                  rec("[2] 丁. 戊[M]. 己, 2019."), rec("致谢", "1")};
  auto refs = extract_refs(testing::ReadRecords(paras));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].raw, "甲. 乙[J]. 丙, 2020.");
  // A typed contents line that no rule recognises starts a section with nothing in it; the list
  // under the real heading is still found.
  refs = extract_refs(testing::ReadRecords(recs({"参考文献……26", "致谢……27", "第一章 绪论", "参考文献", "[1] 甲. 乙[J]. 丙, 2020.", "致谢"})));
  ASSERT_EQ(refs.size(), 1u);
  // Residue of a TC field is no heading either.
  refs = extract_refs(testing::ReadRecords(recs({"参考文献 TC \"参考文献\" \\l 1", "正文", "[1] 不是. 文献[J]. 甲, 2020."})));
  EXPECT_TRUE(refs.empty());
}

TEST(ExtractRefs, NumberedReferenceHeading) {
  for (std::string heading : {"7.参考文献：", "第五章 参考文献", "8 References", "六、参考文献", "（七）参考文献"}) {
    SCOPED_TRACE(heading);
    EXPECT_TRUE(docxutils::is_reference_heading_line(heading));
    auto refs = extract_refs(testing::ReadRecords(recs({heading, "  [1] 俞路. 题[J]. 学报。", "8.致谢"})));
    EXPECT_EQ(refs.size(), 1u);
  }
  EXPECT_FALSE(docxutils::is_reference_heading_line("7.参考文献------5"));
  EXPECT_FALSE(docxutils::is_reference_heading_line("1 参考文献的作用"));
  EXPECT_FALSE(docxutils::is_reference_heading_line("7."));
}

TEST(ExtractRefs, GroupLabelsAreNotContinuationText) {
  auto located = locate_refs(testing::ReadRecords(recs({"参考文献", "中文文献", "[1] 甲. 乙[J]. 丙, 2020.", "英文文献：",
                                   "[2] Smith J. Title[J]. Journal,", "2019, 3(2): 1-5.", "（一）专著",
                                   "[3] 丁. 戊[M]. 己, 2019.", "作者简介", "张三，男，1990年生。"})));
  ASSERT_EQ(located.size(), 3u);
  EXPECT_EQ(located[0].entry.raw, "甲. 乙[J]. 丙, 2020.");
  EXPECT_TRUE(located[0].continuation.empty());
  EXPECT_EQ(located[1].entry.raw, "Smith J. Title[J]. Journal, 2019, 3(2): 1-5.");
  EXPECT_EQ(located[1].continuation, std::vector<size_t>{5});
  EXPECT_EQ(located[2].entry.raw, "丁. 戊[M]. 己, 2019.");
  EXPECT_TRUE(located[2].continuation.empty());
  EXPECT_EQ(located[2].para, 7u);
}

// Wrapped entries merge unless the short line is a group label by its form.
TEST(ExtractRefs, WrappedLinesMergeAndGroupLabelsDoNot) {
  struct Case {
    std::vector<std::string> lines;  // after the heading
    std::vector<std::string> raws;
  };
  const Case cases[] = {
      {{"[1] 王五. 书名[M]. 北京: 高等教育", "出版社, 2019."}, {"王五. 书名[M]. 北京: 高等教育出版社, 2019."}},
      {{"[1] 王五. 书名[M]. 北京: 高等教育", "出版社"}, {"王五. 书名[M]. 北京: 高等教育出版社"}},
      {{"[1] Gamma E. Design Patterns[M]. Boston: Addison-Wesley", "Professional, 1994."},
       {"Gamma E. Design Patterns[M]. Boston: Addison-Wesley Professional, 1994."}},
      {{"[1] 王五. 书名[M]. 北京: 出版社, 2019: 1-", "出版社"}, {"王五. 书名[M]. 北京: 出版社, 2019: 1-出版社"}},
      // An entry that ends in its year and a stop is whole: the lines after it are none of it.
      {{"[1] 甲. 乙[J]. 丙, 2020.", "续行 文字", "二十五个字符的一行续行文字二十五个字符的一行续"}, {"甲. 乙[J]. 丙, 2020."}},
      // Broken after a hyphen, the entry takes the next line; whole by its parts then, no more.
      {{"[1] 甲. 乙[J]. 丙, 2020: 3-", "续行 文字", "二十五个字符的一行续行文字二十五个字符的一行续"},
       {"甲. 乙[J]. 丙, 2020: 3-续行 文字"}},
      {{"[1] 甲. 乙[J]. 丙, 2020.", "英文文献", "[2] Smith J. T[J]. J, 2019."}, {"甲. 乙[J]. 丙, 2020.", "Smith J. T[J]. J, 2019."}},
      {{"[1] 甲. 乙[J]. 丙, 2020.", "期刊：", "[2] 丁. 戊[J]. 己, 2019."}, {"甲. 乙[J]. 丙, 2020.", "丁. 戊[J]. 己, 2019."}},
      {{"[1] 甲. 乙[J]. 丙, 2020.", "（二）专著", "[2] 丁. 戊[M]. 己, 2019."}, {"甲. 乙[J]. 丙, 2020.", "丁. 戊[M]. 己, 2019."}},
      // A label word behind a group number is a label, though the reading takes the line for a
      // chapter's title by its number.
      {{"[1] 甲. 乙[J]. 丙, 2020.", "二、英文文献", "[2] Smith J. T[J]. J, 2019."}, {"甲. 乙[J]. 丙, 2020.", "Smith J. T[J]. J, 2019."}},
      {{"[1] 甲. 乙[J]. 丙, 2020.", "【学位论文】", "[2] 丁. 戊[D]. 己, 2019."}, {"甲. 乙[J]. 丙, 2020.", "丁. 戊[D]. 己, 2019."}},
      // A line with a type mark of its own is another entry, under a blank line or not; a note
      // is none.
      {{"[1] 甲. 乙[J]. 丙, 2020.", "", "张三 2021. 题名. 刊 [J], 37: 62."}, {"甲. 乙[J]. 丙, 2020."}},
      {{"[1] 甲. 乙[J]. 丙, 2020.", "张三 2021. 题名. 刊 [J], 37: 62."}, {"甲. 乙[J]. 丙, 2020."}},
      {{"[1] 甲. 乙[J]. 丙, 2020.", "注：以上为示例。"}, {"甲. 乙[J]. 丙, 2020."}},
      // The English half under its own heading belongs to the same list.
      {{"[1] 甲. 乙[J]. 丙, 2020.", "References", "[2] Smith J. T[J]. J, 2019."}, {"甲. 乙[J]. 丙, 2020.", "Smith J. T[J]. J, 2019."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0] + " / " + c.lines[1]);
    std::vector<Paragraph> paras = {rec("参考文献")};
    for (const auto& l : c.lines) paras.push_back(rec(l));
    std::vector<std::string> raws;
    for (const auto& r : extract_refs(testing::ReadRecords(paras))) raws.push_back(r.raw);
    EXPECT_EQ(raws, c.raws);
  }
  EXPECT_TRUE(docxutils::is_reference_group_label("中文文献"));
  EXPECT_TRUE(docxutils::is_reference_group_label("1. 英文文献"));
  EXPECT_FALSE(docxutils::is_reference_group_label("出版社"));
  EXPECT_FALSE(docxutils::is_reference_group_label("Professional"));
}

// A line joins the entry above it only where it reads as the rest of it; any other line between two
// entries is left as it is, and the entry after it is still one.
TEST(ExtractRefs, ALineJoinsOnlyAsTheRestOfItsEntry) {
  struct Case {
    Paragraph line;
    bool joins;
  };
  const Case cases[] = {
      {rec("出版社, 2019."), true},
      {rec("计出版社。"), true},            // a short tail ends with the Chinese stop
      {rec("12(3): 45-50."), true},         // pages read as a number, not as a heading
      {rec("Professional Press"), true},
      {rec("本文的研究还有不足之处，今后将继续改进。"), false},  // a sentence of prose
      {rec("这一部分总结了全文的工作并展望今后的方向。"), false},
      {rec("第一句话。第二句话。第三句"), false},
      {rec("2.1 研究方法"), false},         // a heading by its words
      {rec("［2］ 丁. 戊[M]. 己, 2019."), false},  // an entry number of another form
      {rec("图1 实验结果"), false},          // a caption
      {rec("出版社, 2019.", "BodyText"), false},  // another paragraph style than the entry's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.text);
    std::vector<Paragraph> paras = {rec("参考文献"), rec("[1] 甲. 乙[J]. 丙,"), c.line, rec("[2] 丁. 戊[M]. 己, 2019.")};
    const auto located = locate_refs(testing::ReadRecords(paras));
    ASSERT_EQ(located.size(), 2u);
    const RefEntry& e = located[0].entry;
    EXPECT_EQ(e.joined, c.joins ? std::vector<std::string>{c.line.text} : std::vector<std::string>{});
    EXPECT_EQ(located[0].continuation, c.joins ? std::vector<size_t>{2} : std::vector<size_t>{});
    EXPECT_EQ(e.list_end, std::nullopt);
    EXPECT_EQ(e.raw, c.joins ? "甲. 乙[J]. 丙, " + c.line.text : "甲. 乙[J]. 丙,");
  }
}

// Inside the list 「Chapter 」 and 「TC 」 are text of entries, not contents lines.
TEST(ExtractRefs, ChapterAndTcLinesStayInTheirEntries) {
  auto refs = extract_refs(testing::ReadRecords(recs({"参考文献", "[1] Smith J. Learning[M]//Brown K. Methods,", "Chapter 5. Boston: MIT Press, 2019: 1-20.",
                                 "[2] Li X. Detection[J]. IEEE", "TC on Pattern Analysis, 2018, 40(3): 1-9."})));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].raw, "Smith J. Learning[M]//Brown K. Methods, Chapter 5. Boston: MIT Press, 2019: 1-20.");
  EXPECT_EQ(refs[1].raw, "Li X. Detection[J]. IEEE TC on Pattern Analysis, 2018, 40(3): 1-9.");
  auto results = reformat(refs);
  EXPECT_FALSE(results[0].warn);
  EXPECT_FALSE(results[1].warn);
}

// A line left apart under an entry that lacks parts is named in the entry's hint, never under a
// whole one (with or without its final stop).
TEST(ExtractRefs, LineLeftApartUnderAnIncompleteEntryIsNamed) {
  struct Case {
    std::string entry;
    bool named;
  };
  const Case cases[] = {
      {"[1] 作者甲. 书名[M]. 北京: 科学出版社", true},
      {"[1] 作者甲. 论文题目[J]. 某学报", true},
      {"[1] 作者甲. 书名[M]. 北京: 科学出版社, 2015", false},
      {"[1] 作者甲. 论文题目[J]. 某学报, 2020, 12(3): 45-50.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto refs = extract_refs(testing::ReadRecords(recs({"参考文献", c.entry, "Available online", "[2] 乙. 丙[M]. 北京: 丁, 2019."})));
    ASSERT_EQ(refs.size(), 2u);
    const auto results = reformat(refs);
    EXPECT_EQ(results[0].warn && text::contains(*results[0].warn, "「Available online」未并入本条"), c.named);
    EXPECT_FALSE(results[1].warn);
  }
}

// Paragraphs that Word numbers open entries of their own; their text has no typed number. A
// bullet shows no number and opens none.
TEST(ExtractRefs, WordNumberedParagraphsAreEntries) {
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/><w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum>)"
      R"(<w:abstractNum w:abstractNumId="2"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/></w:lvl></w:abstractNum>)"
      R"(<w:abstractNum w:abstractNumId="3"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="2"/></w:num>)"
      R"(<w:num w:numId="3"><w:abstractNumId w:val="3"/></w:num>)";
  auto num = [](int id) {
    return R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val=")" + std::to_string(id) + R"("/></w:numPr>)";
  };
  using testing::para;
  const testing::ReadThesis rt(testing::DocxBuilder()
                                   .numbering(numbering)
                                   .body(para("参考文献") + para("普通图书", "", num(3)) +
                                         para("甲. 乙[M]. 北京: 丙, 2012.", "", num(1)) + para("丁. 戊[M]. 北京:", "", num(1)) +
                                         para("己, 2019.") + para("期刊") + para("庚. 辛[J]. 壬, 2020.", "", num(1)) +
                                         para("癸. 子[M]. 北京: 丑, 2018.", "", num(2)) + para("顺序编码制", "", num(3)) +
                                         para("说明文字") + para("致谢")));
  auto located = locate_refs(rt);
  ASSERT_EQ(located.size(), 3u);
  EXPECT_EQ(located[0].entry, (RefEntry{1, "甲. 乙[M]. 北京: 丙, 2012.", true, false}));
  EXPECT_EQ(located[1].entry, (RefEntry{2, "丁. 戊[M]. 北京: 己, 2019.", true, true, {}, {"己, 2019."}}));
  EXPECT_EQ(located[1].continuation, std::vector<size_t>{4});
  EXPECT_EQ(located[2].entry.num, 3);
  // A bullet opens no entry, and an item of another list is none; the list ends at the text after it.
  EXPECT_TRUE(located[2].continuation.empty());
  EXPECT_EQ(located[2].entry.list_end, std::optional<std::string>("说明文字"));
  auto results = reformat({located[0].entry});
  EXPECT_EQ(results[0].new_, "甲. 乙[M]. 北京: 丙, 2012.");
  EXPECT_TRUE(results[0].auto_numbered);
  EXPECT_FALSE(results[0].rewrites);
}

}  // namespace
}  // namespace dorvane::ref_reformat
