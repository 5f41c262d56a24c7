// The reading and its reference lists see the same headings: a list that a chapter ends with ends
// at a chapter's title as the reading places it, and the heading level the lists read is the
// reading's. Each row is a page where the lists' own rule and the reading's differed.
#include <gtest/gtest.h>

#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/structural.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;
using testing::style;

const std::string kStyles = style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)") +
                            style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)") +
                            style("ChapTitle", "章标题");
std::string h1(std::string_view t) { return para(t, "Heading1"); }
const std::string kProse = para("本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字，没有别的用途。");
std::string entry(int n) {
  return para("[" + std::to_string(n) + "] 作者" + std::to_string(n) + ". 题名[J]. 某学报, 2010, 3(2): 1-9.");
}

struct Case {
  const char* what;
  std::string middle;  // paragraphs 2.. after 「第一章 绪论」 and its prose; 致谢 and its text follow
  docxutils::StyleLevels levels;
  std::vector<size_t> lists;    // the headings of the lists, the last one's included
  std::vector<size_t> entries;  // the entries of every list
  size_t at;                    // the paragraph where the rules differed
  std::optional<int> level;     // its heading level
  bool opens;                   // a chapter opens there
};

TEST(HeadingsAgree, AListEndsAtAChapterAsTheReadingPlacesIt) {
  // Body text in a heading style: a body-length passage of several clauses.
  const std::string sentence = "本章通过实验分析得出，方法在三个数据集上都有效，并且在参数变化时仍然稳定，适用于实际的工程场景。";
  const Case cases[] = {
      // The lists took a level-1 style for a chapter; a chapter's list then ended at a sentence.
      {"a sentence in Heading 1 under a chapter's list, no chapter after it",
       h1("参考文献") + entry(1) + entry(2) + h1(sentence) + kProse + h1("参考文献") + entry(3),
       {}, {2, 7}, {3, 4, 8}, 5, 1, false},
      {"the same sentence in the body's style",
       h1("参考文献") + entry(1) + entry(2) + para(sentence) + kProse + h1("参考文献") + entry(3),
       {}, {2, 7}, {3, 4, 8}, 5, std::nullopt, false},
      {"a sentence in a chapter style the profile maps",
       h1("参考文献") + entry(1) + entry(2) + para(sentence, "ChapTitle") + kProse + h1("参考文献") + entry(3),
       {{"ChapTitle", 1}}, {2, 7}, {3, 4, 8}, 5, 1, false},
      {"a sentence in Heading 1 closing a chapter before the next one",
       h1("参考文献") + entry(1) + entry(2) + h1(sentence) + h1("第二章 方法") + kProse + h1("参考文献") + entry(3),
       {}, {2, 8}, {3, 4, 9}, 6, 1, true},
      // Where the chapters wear Heading 1, a typed 「1 实验结果」 is no heading to the reading.
      {"a typed number under a list where the chapters are styled",
       h1("参考文献") + entry(1) + entry(2) + para("1 实验结果") + kProse + h1("参考文献") + entry(3),
       {}, {2, 7}, {3, 4, 8}, 5, std::nullopt, false},
      // A blank line in a heading style opens nothing.
      {"an empty Heading 1 after the chapter's closing line",
       h1("参考文献") + entry(1) + entry(2) + para("以上为本章引用的文献，供读者查阅。") + h1("") + kProse +
           h1("参考文献") + entry(3),
       {}, {2, 8}, {3, 4, 9}, 6, std::nullopt, false},
      // The lists' own 第X章 pattern ended the list at a sentence that names chapters.
      {"a sentence naming chapters between the entries",
       h1("参考文献") + entry(1) + para("第3章，第4章所引文献按出现先后列出。") + entry(2) + entry(3),
       {}, {2}, {3, 5, 6}, 4, std::nullopt, false},
      // 「结论」 in a chapter style opens a part of its own, as the lists have always taken it.
      {"结论 in Heading 1 after a chapter's list",
       h1("参考文献") + entry(1) + entry(2) + h1("结论") + kProse + h1("参考文献") + entry(3),
       {}, {2, 7}, {3, 4, 8}, 5, std::nullopt, true},
  };
  const fs::path dir = testing::scratch_dir("headings_agree");
  int n = 0;
  for (const Case& c : cases) {
    const fs::path src = testing::DocxBuilder()
                             .styles(kStyles)
                             .body(h1("第一章 绪论") + kProse + c.middle + h1("致谢") + para("感谢导师。"))
                             .write(dir / ("case" + std::to_string(n++) + ".docx"));
    const docxutils::Thesis t = docxutils::load_thesis(src);
    docxutils::ReadingView view;
    view.levels = c.levels;
    const docxutils::Reading rd = docxutils::read_thesis(t, view);
    std::vector<size_t> lists;
    for (const docxutils::ReferenceList& l : rd.regions().ref_lists) lists.push_back(l.heading);
    EXPECT_EQ(lists, c.lists) << c.what;
    EXPECT_EQ(rd.ref_entries(), c.entries) << c.what;
    EXPECT_EQ(rd.heading_level(c.at), c.level) << c.what;
    EXPECT_EQ(rd.in_chapters(c.at) && rd.headings().chapter_title(c.at), c.opens) << c.what;
  }
}

// A thesis in English that types its chapter numbers: 「Chapter 1」 opens the first chapter as
// 「第一章」 does, so the cover's own section keeps its margins.
TEST(HeadingsAgree, AnEnglishChapterNumberOpensTheFirstChapter) {
  const std::string cover_break =
      R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
      R"(<w:pgMar w:top="2835" w:right="2835" w:bottom="2835" w:left="2835"/></w:sectPr></w:pPr></w:p>)";
  const fs::path src = testing::DocxBuilder()
                           .body(para("Master Thesis of Some University") + cover_break +
                                 para("Chapter 1 Introduction") +
                                 para("This chapter gives the background of the study and its aims, at length.") +
                                 para("Chapter 2 Methods") + para("This chapter describes the methods used here.") +
                                 para("References") + para("[1] Smith J. Title[J]. Journal, 2019."))
                           .write(testing::scratch_dir("headings_agree") / "english.docx");
  const docxutils::Thesis t = docxutils::load_thesis(src);
  const docxutils::Reading rd = docxutils::read_thesis(t, docxutils::general_view());
  ASSERT_EQ(rd.regions().first_chap, std::optional<size_t>(2));
  EXPECT_FALSE(rd.regions().first_chap_fallback);
  EXPECT_TRUE(rd.headings().chapter_title(2));
  EXPECT_TRUE(rd.headings().chapter_title(4));
  EXPECT_EQ(rd.front_sections().size(), 1u);
  EXPECT_EQ(rd.body_sections().size(), 1u);
}

// A declaration page by one rule: its title in a heading style is a front page's, so the first
// chapter comes after it, and the page is found at the back of the thesis too. The first rows are
// titles only the check's keyword list knew, which neither the first chapter's rule nor the
// check's search beyond the front matter took.
TEST(DeclarationPages, OneRuleForTheFrontPagesTheListsAndTheCheck) {
  const fs::path dir = testing::scratch_dir("headings_agree");
  int n = 0;
  for (const char* title : {"学术诚信责任书", "独创性声明和关于论文使用授权的说明", "版权声明："}) {
    const std::string page = h1(title) + para("作者保证论文内容真实可靠，如有不实，愿承担相应责任。");
    const fs::path front = testing::DocxBuilder()
                               .styles(kStyles)
                               .body(para("某某大学本科毕业论文") + page + h1("第一章 绪论") + kProse +
                                     h1("参考文献") + entry(1))
                               .write(dir / ("front" + std::to_string(n) + ".docx"));
    const docxutils::Thesis t = docxutils::load_thesis(front);
    const docxutils::Reading rd = docxutils::read_thesis(t, docxutils::general_view());
    EXPECT_EQ(rd.regions().first_chap, std::optional<size_t>(3)) << title;
    const fs::path back = testing::DocxBuilder()
                              .styles(kStyles)
                              .body(h1("第一章 绪论") + kProse + h1("参考文献") + entry(1) + page)
                              .write(dir / ("back" + std::to_string(n++) + ".docx"));
    const docxutils::Thesis b = docxutils::load_thesis(back);
    const docxutils::Reading brd = docxutils::read_thesis(b, docxutils::general_view());
    // The page ends the list, and the check finds it.
    EXPECT_EQ(brd.regions().ref_lists.back().end, 4u) << title;
    EXPECT_EQ(format_checker::check_structural_pages(brd, format_checker::Stats{})[2].sev, "info") << title;
  }
}

}  // namespace
}  // namespace dorvane
