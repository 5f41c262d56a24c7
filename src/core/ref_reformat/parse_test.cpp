#include "core/ref_reformat/parse.hpp"

#include <gtest/gtest.h>

#include "base/num.hpp"
#include "core/docxutils/regions.hpp"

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
};

TEST(Reformat, RendersEachKindOfEntry) {
  const RenderCase cases[] = {
      {"张三, 李四. 论文题目[J]. 某学报, 2020, 12(3): 45-50.", "[1] 张三, 李四. 论文题目[J]. 某学报, 2020, 12(3): 45-50.",
       1.0, Warn::none},
      {"王五 ,赵六.  书名 [M] . 北京: 出版社, 2019.", "[1] 王五,赵六. 书名[M]. 北京: 出版社, 2019.", 1.0, Warn::none},
      {"作者甲. 论文题目[C]//会议论文集. 北京: 出版社, 2018: 1-5.",
       "[1] 作者甲. 论文题目[C]// 会议论文集. 北京: 出版社, 2018: 1-5.", 1.0, Warn::none},
      {"作者乙. 书名[M]. 北京: 出版社.", "[1] 作者乙. 书名[M]. 北京: 出版社.", 1.0, Warn::no_year},
      {"作者丙.题名[J].期刊名,2020(1):1-5.", "[1] 作者丙. 题名[J]. 期刊名,2020(1):1-5.", 1.0, Warn::none},
      {"作者辛. 题名[j]. 期刊, 2020.", "[1] 作者辛. 题名[j]. 期刊, 2020.", 0.8, Warn::unsure},
      {"作者庚. 题名[DB/OL]. 2021.", "[1] 作者庚. 题名[DB/OL]. 2021.", 0.8, Warn::unsure},
      {"作者癸 et al. a title[J]. 期刊, 2020.", "[1] 作者癸 et al. a title[J]. 期刊, 2020.", 0.9, Warn::unsure},
      {"数据见表3.5", "[1] 数据见表3. 5", 0.65, Warn::unsure},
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
    switch (c.warn) {
      case Warn::none: EXPECT_FALSE(r.warn); break;
      case Warn::no_year: EXPECT_EQ(r.warn, WARN_NO_YEAR); break;
      case Warn::unsure: EXPECT_EQ(r.warn, WARN_UNSURE); break;
    }
  }
}

TEST(Reformat, NumberIsWrittenInAsciiWithoutLeadingZeros) {
  auto refs = extract_refs(recs({"参考文献", "[01] 甲. 乙[J]. 丙, 2020.", "[１２] 丁. 戊[M]. 己, 2019."}));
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
  EXPECT_EQ(r[0].warn, WARN_NO_YEAR);
}

TEST(Reformat, EmptyEntryIsSafelyNormalised) {
  auto r = reformat({{2, ""}});
  EXPECT_EQ(r[0].new_, "[2] ");
  EXPECT_EQ(r[0].conf, 0.5);
  EXPECT_EQ(r[0].warn, WARN_UNSURE);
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
  EXPECT_EQ(_clean_author("张三 , 李四,王五 ;  赵六"), "张三, 李四,王五; 赵六");
  EXPECT_EQ(_clean_author(" 甲 ， 乙 "), "甲， 乙");
}

TEST(FallbackNormalize, SpacesAfterStopsBeforeLettersAndDigits) {
  EXPECT_EQ(_fallback_normalize(" Smith J.Title.2019 "), "Smith J. Title. 2019");
  EXPECT_EQ(_fallback_normalize("见表3.5。A"), "见表3. 5。 A");
  EXPECT_EQ(_fallback_normalize("甲. 乙"), "甲. 乙");
}

TEST(ExtractRefs, CollectsNumberedEntriesWithContinuations) {
  auto located = locate_refs(recs({"正文", "参考文献", "说明文字", "[1] 甲. 乙[J]. 丙,", "  续行 文字, 2020.  ", "",
                                   "[02]  丁. 戊[M]. 己, 2019."}));
  ASSERT_EQ(located.size(), 2u);
  EXPECT_EQ(located[0].entry, (RefEntry{1, "甲. 乙[J]. 丙, 续行 文字, 2020."}));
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0].first);
    auto refs = extract_refs(recs({"参考文献", c[0].first, c[0].second}));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].raw, c[1].second);
  }
}

TEST(ExtractRefs, NothingWithoutHeadingOrNumberedEntry) {
  EXPECT_TRUE(extract_refs(recs({"[1] 甲. 乙[J]. 丙, 2020."})).empty());
  EXPECT_TRUE(extract_refs(recs({"参考文献", "Smith J. Title[J]. 2020.", "致谢"})).empty());
  EXPECT_TRUE(extract_refs({}).empty());
}

TEST(ExtractRefs, StopsAtTheNextStructuralPage) {
  struct Case {
    std::string text;
    bool stops;
  };
  const Case cases[] = {
      {"致 谢", true},
      {"1 结论", true},
      {"五、结论", true},
      {"结论与展望部分", true},
      {"References", true},
      {"附录A 调查问卷", true},
      {"第五章 结论", false},
      {"结论结论结论结论结论结论结论结论结论结论结论结论结", false},  // 25 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto refs = extract_refs(recs({"参考文献", "[1] 甲. 乙[J]. 丙, 2020.", c.text, "[2] 丁. 戊[M]. 己, 2019."}));
    ASSERT_EQ(refs.size(), c.stops ? 1u : 2u);
    EXPECT_EQ(refs[0].raw, "甲. 乙[J]. 丙, 2020.");  // and a short title is no continuation text
  }
}

TEST(ExtractRefs, StopsAtTablesAndHeadingStyles) {
  std::vector<Paragraph> base = recs({"参考文献", "[1] 甲. 乙[J]. 丙, 2020."});
  for (auto stop : {rec("[2] x", "标题1"), rec("[2] x", "标题 2"), rec("[2] x", "Heading1"), rec("[2] x", {}, true)}) {
    auto paras = base;
    paras.push_back(stop);
    paras.push_back(rec("[3] 丁. 戊[M]. 己, 2019."));
    EXPECT_EQ(extract_refs(paras).size(), 1u) << stop.style.value_or("table");
  }
  // Style "1" is a heading only by its name.
  docxutils::StylesMap styles;
  docxutils::StyleRecord heading;
  heading.name = "heading 1";
  styles.put(std::string("1"), heading);
  auto paras = base;
  paras.push_back(rec("攻读硕士学位期间取得的研究成果", "1"));
  paras.push_back(rec("[1] 本人. 论文[J]. 刊, 2021."));
  EXPECT_EQ(extract_refs(paras, &styles).size(), 1u);
  EXPECT_EQ(extract_refs(paras).size(), 2u);
}

TEST(ExtractRefs, ContentsLinesDoNotOpenOrCloseTheList) {
  // A field-built contents page: its lines are in_toc.
  std::vector<Paragraph> paras = {rec("目录", "TOCHeading"),   rec("1 绪论1", "TOC1", false, true),
                                  rec("参考文献26", "TOC1", false, true), rec("致谢27", "TOC1", false, true),
                                  rec("1 绪论"),                rec("参考文献", "1"),
                                  rec("[1] 甲. 乙[J]. 丙, 2020."), rec("1.1 研究背景 3", "TOC2", false, true),
                                  rec("[2] 丁. 戊[M]. 己, 2019."), rec("致谢", "1")};
  auto refs = extract_refs(paras);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].raw, "甲. 乙[J]. 丙, 2020.");
  // A typed contents line that no rule recognises starts a section with nothing in it; the list
  // under the real heading is still found.
  refs = extract_refs(recs({"参考文献……26", "致谢……27", "第一章 绪论", "参考文献", "[1] 甲. 乙[J]. 丙, 2020.", "致谢"}));
  ASSERT_EQ(refs.size(), 1u);
  // Residue of a TC field is no heading either.
  refs = extract_refs(recs({"参考文献 TC \"参考文献\" \\l 1", "正文", "[1] 不是. 文献[J]. 甲, 2020."}));
  EXPECT_TRUE(refs.empty());
}

TEST(ExtractRefs, NumberedReferenceHeading) {
  for (std::string heading : {"7.参考文献：", "第五章 参考文献", "8 References", "六、参考文献", "（七）参考文献"}) {
    SCOPED_TRACE(heading);
    EXPECT_TRUE(docxutils::is_reference_heading_line(heading));
    auto refs = extract_refs(recs({heading, "  [1] 俞路. 题[J]. 学报。", "8.致谢"}));
    EXPECT_EQ(refs.size(), 1u);
  }
  EXPECT_FALSE(docxutils::is_reference_heading_line("7.参考文献------5"));
  EXPECT_FALSE(docxutils::is_reference_heading_line("1 参考文献的作用"));
  EXPECT_FALSE(docxutils::is_reference_heading_line("7."));
}

TEST(ExtractRefs, GroupLabelsAreNotContinuationText) {
  auto located = locate_refs(recs({"参考文献", "中文文献", "[1] 甲. 乙[J]. 丙, 2020.", "英文文献：",
                                   "[2] Smith J. Title[J]. Journal,", "2019, 3(2): 1-5.", "（一）专著",
                                   "[3] 丁. 戊[M]. 己, 2019.", "作者简介", "张三，男，1990年生。"}));
  ASSERT_EQ(located.size(), 3u);
  EXPECT_EQ(located[0].entry.raw, "甲. 乙[J]. 丙, 2020.");
  EXPECT_TRUE(located[0].continuation.empty());
  EXPECT_EQ(located[1].entry.raw, "Smith J. Title[J]. Journal, 2019, 3(2): 1-5.");
  EXPECT_EQ(located[1].continuation, std::vector<size_t>{5});
  EXPECT_EQ(located[2].entry.raw, "丁. 戊[M]. 己, 2019.");
  EXPECT_TRUE(located[2].continuation.empty());
  EXPECT_EQ(located[2].para, 7u);
}

}  // namespace
}  // namespace dorvane::ref_reformat
