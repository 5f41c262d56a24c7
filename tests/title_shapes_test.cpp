// Small theses whose titles a reader tells by their numbering, their looks and their styles, and
// sentences that only open like titles: each paragraph's level in the fixed copy, read by the
// tests' own reader (support/own_outline.hpp), with the profile and without it; what the check
// says of them before and after the fix.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/docxutils/toc.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/headings_fix/cli.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/own_outline.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::OwnParagraph;
using testing::para;
using testing::style;

const char* const kIndent = R"(<w:ind w:firstLineChars="200"/>)";
const char* const kCentre = R"(<w:jc w:val="center"/>)";
constexpr int kOpen = -1;  // a level the tools may choose (a cover line)

std::string normal_style() {
  return R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:pPr><w:jc w:val="both"/></w:pPr><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)";
}

std::string heading_styles(const std::string& numpr1 = "") {
  return style("Heading1", "heading 1", numpr1 + R"(<w:outlineLvl w:val="0"/>)", "<w:b/><w:sz w:val=\"32\"/>",
               "paragraph", "Normal") +
         style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)", "<w:b/><w:sz w:val=\"28\"/>", "paragraph",
               "Normal") +
         style("Heading3", "heading 3", R"(<w:outlineLvl w:val="2"/>)", "<w:b/><w:sz w:val=\"24\"/>", "paragraph",
               "Normal");
}

Json profile(const std::string& id1 = "Heading1", const std::string& name1 = "heading 1") {
  Json p = Json::parse(R"({"levels": {"1": {"zh_font": "黑体", "sz": 32, "size": "三号", "align": "center"},
                                      "2": {"zh_font": "黑体", "sz": 28, "size": "四号"},
                                      "3": {"zh_font": "黑体", "sz": 24, "size": "小四"},
                                      "body": {"zh_font": "宋体", "sz": 24, "size": "小四", "indent_chars": 2,
                                               "indent_type": "first"}}})");
  p["headingStyles"]["1"] = {{"styleId", id1}, {"name", name1}};
  p["headingStyles"]["2"] = {{"styleId", "Heading2"}, {"name", "heading 2"}};
  p["headingStyles"]["3"] = {{"styleId", "Heading3"}, {"name", "heading 3"}};
  docxutils::normalize_heading_styles(p);
  return p;
}

std::string prose(int k) {
  return para("这是第" + std::to_string(k) + "段正文，内容用于说明研究的过程和方法，并给出必要的解释。", "", kIndent);
}
// A line typed in the body's style with a title's look.
std::string typed(const std::string& text, int sz, bool centred = false) {
  return para(text, "", centred ? kCentre : "", "<w:b/><w:sz w:val=\"" + std::to_string(sz) + "\"/>");
}
std::string front() { return para("某某大学本科毕业论文") + para("摘要", "Heading1") + prose(0); }
const std::vector<int> kFront = {kOpen, 1, 0};

std::vector<int> with_front(std::vector<int> levels) {
  levels.insert(levels.begin(), kFront.begin(), kFront.end());
  return levels;
}

fs::path write(const std::string& name, const std::string& styles, const std::string& body,
               const std::string& numbering = "") {
  testing::DocxBuilder b;
  b.styles(styles).body(body);
  if (!numbering.empty()) b.numbering(numbering);
  return b.write(testing::scratch_dir("title_shapes") / (name + ".docx"));
}

// The fix of `src`, with `p` or the general rules; the copy's path.
fs::path fixed(const fs::path& src, const Json* p, const std::string& tag, headings_fix::FixResult* res = nullptr) {
  const fs::path dst = src.parent_path() / (src.stem().string() + "-" + tag + ".docx");
  std::ostringstream out, err;
  if (p) {
    Json copy = *p;
    headings_fix::FixResult r =
        headings_fix::fix(src, dst, copy, headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
    if (res) *res = std::move(r);
  } else {
    EXPECT_EQ(headings_fix::main({"headings-fix", src.string(), dst.string()}, out, err), 0) << err.str();
  }
  return dst;
}

std::string levels_of(const std::vector<OwnParagraph>& ps) {
  std::string s;
  for (size_t i = 0; i < ps.size(); ++i) s += "  " + std::to_string(i) + ": " + std::to_string(ps[i].level) + " 「" + ps[i].shown() + "」\n";
  return s;
}

// Each paragraph of both copies, and of a second fix of each, has the level `want` gives it.
void expect_copy_levels(const fs::path& src, const Json& p, const std::vector<int>& want) {
  for (const bool with_profile : {true, false}) {
    SCOPED_TRACE(with_profile ? "headings-fix --profile" : "headings-fix");
    const fs::path once = fixed(src, with_profile ? &p : nullptr, with_profile ? "p" : "g");
    const fs::path twice = fixed(once, with_profile ? &p : nullptr, "again");
    for (const fs::path& copy : {once, twice}) {
      SCOPED_TRACE(copy.filename().string());
      const std::vector<OwnParagraph> got = testing::own_outline(copy);
      ASSERT_EQ(got.size(), want.size()) << levels_of(got);
      for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != kOpen) EXPECT_EQ(got[i].level, want[i]) << "paragraph " << i << "\n" << levels_of(got);
    }
  }
}

// The findings of the check of `docx` that name paragraph `i` (by their paragraphs).
std::vector<std::string> findings_on(const fs::path& docx, const Json& p, size_t i) {
  const docxutils::Thesis t = docxutils::load_thesis(docx);
  std::vector<std::string> out;
  for (const format_checker::Issue& issue : format_checker::_diagnose(t, p).all)
    for (pugi::xml_node n : issue.paras)
      if (i < t.paras.size() && n == t.paras[i].elem) out.push_back(issue.msg);
  return out;
}

std::vector<std::string> findings_with(const fs::path& docx, const Json& p, const std::string& needle) {
  std::vector<std::string> out;
  for (const format_checker::Issue& issue : format_checker::_diagnose(docx, p).all)
    if (text::contains(issue.msg, needle)) out.push_back(issue.msg);
  return out;
}

// The paragraphs `want` makes body text are judged by no title's rule, before the fix and in
// the copy with the profile.
void expect_no_title_rule_on_body(const fs::path& src, const Json& p, const std::vector<int>& want) {
  const fs::path copy = fixed(src, &p, "p");
  for (const fs::path& f : {src, copy})
    for (const Json& view : {p, Json()})
      for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != 0) continue;
        for (const std::string& m : findings_on(f, view, i))
          EXPECT_FALSE(text::contains(m, "级标题")) << f.filename() << " paragraph " << i << ": " << m;
      }
}

// 一、 / （一） / 1. typed in the body's style, each level its own look, and the same titles in
// Heading 1–3: the document's nesting gives the levels, and no 「1.」 line is a chapter.
TEST(TitleShapes, ATypedUndergraduateSchemeKeepsItsNesting) {
  struct Case {
    const char* name;
    bool declared;
  };
  for (const Case& c : {Case{"typed", false}, Case{"in Heading 1–3", true}}) {
    SCOPED_TRACE(c.name);
    auto t = [&](const std::string& s, int level) {
      static const int kSz[] = {32, 28, 24};
      return c.declared ? para(s, "Heading" + std::to_string(level)) : typed(s, kSz[level - 1], level == 1);
    };
    const std::string body = front() + t("一、绪论", 1) + prose(1) + t("（一）问题的提出", 2) + prose(2) +
                             t("1. 调查方法", 3) + prose(3) + t("2. 调查结果", 3) + prose(4) + t("（二）研究思路", 2) +
                             prose(5) + t("二、调查与分析", 1) + prose(6) + t("（一）样本", 2) + t("1. 抽样方法", 3) +
                             prose(7) + t("2. 样本构成", 3) + prose(8);
    const std::vector<int> want = with_front({1, 0, 2, 0, 3, 0, 3, 0, 2, 0, 1, 0, 2, 3, 0, 3, 0});
    const fs::path src = write(std::string("scheme-") + (c.declared ? "declared" : "typed"),
                               normal_style() + heading_styles(), body);
    expect_copy_levels(src, profile(), want);
    for (const fs::path& f : {src, fixed(src, nullptr, "g")})
      for (const std::string& m : findings_with(f, profile(), "一级标题"))
        EXPECT_FALSE(text::contains(m, "共 6 处") || text::contains(m, "1. ")) << m;
  }
}

// Sentences that open with or name a section number, and numbered steps among body lines, stay
// body text; the general check counts as text-level titles only the eight real ones.
TEST(TitleShapes, SentencesThatNameASectionStayBody) {
  const std::string body =
      front() + para("第1章 绪论", "Heading1") + para("1.1 研究背景", "Heading2") + prose(1) +
      para("1.2 研究内容", "Heading2") +
      para("1.1 节已经说明，本文的研究背景来自实际工程，这里不再重复，只给出研究内容的概要。", "", kIndent) +
      para("第2章 相关技术", "Heading1") + para("2.1 问题定义", "Heading2") +
      para("2.1 节给出了问题的定义。", "", kIndent) + para("如 2.1 所述，本文的方法分为三个步骤。", "", kIndent) +
      para("2.2 实验步骤", "Heading2") + para("1. 打开软件，进入数据导入界面。", "", kIndent) +
      para("2. 选择需要分析的数据文件并导入。", "", kIndent) + para("3. 点击运行按钮，等待分析完成。", "", kIndent) +
      para("第3章 总结", "Heading1") + prose(2);
  const std::vector<int> want = with_front({1, 2, 0, 2, 0, 1, 2, 0, 0, 2, 0, 0, 0, 1, 0});
  const fs::path src = write("sentences", normal_style() + heading_styles(), body);
  expect_copy_levels(src, profile(), want);
  expect_no_title_rule_on_body(src, profile(), want);
  const format_checker::Diagnosis d = format_checker::_diagnose(src, Json());
  EXPECT_GE(d.stats.heading_builtin, 8);  // the eight titles, 摘要 counted or not
  EXPECT_EQ(d.stats.heading_custom, 0);
  for (const format_checker::Issue& i : d.all) EXPECT_FALSE(text::contains(i.msg, "文本层级标题")) << i.msg;
}

// Titles in Heading 2 that end in 「？」 or 「。」 keep their level in both copies and a second
// fix; the check of the copy neither asks to confirm a demotion nor finds anything to demote.
TEST(TitleShapes, DeclaredTitlesKeepTheirLevelWhateverMarkEndsThem) {
  const std::string body = front() + para("第3章 方法", "Heading1") + para("3.1 总体思路", "Heading2") + prose(1) +
                           para("3.2 为什么要引入路径信息？", "Heading2") + prose(2) + para("第4章 总结", "Heading1") +
                           para("4.1 本文的主要工作，以及不足。", "Heading2") + prose(3) +
                           para("4.2 展望：", "Heading2") + prose(4);
  const std::vector<int> want = with_front({1, 2, 0, 2, 0, 1, 2, 0, 2, 0});
  const fs::path src = write("marks", normal_style() + heading_styles(), body);
  expect_copy_levels(src, profile(), want);
  const Json p = profile();
  const fs::path copy = fixed(src, &p, "p");
  for (const std::string& m : findings_with(copy, p, ""))
    EXPECT_FALSE(text::contains(m, docxutils::DEMOTED_HEADING) || text::contains(m, "读作正文")) << m;
}

// Four chapters of one look (Normal, bold, 小四, justified), numbered 「N.」 – the first by Word's
// 「%1.」 in List Paragraph – over larger 「N.N」 sections: all four are chapters and the sections
// hang under their own.
TEST(TitleShapes, TitlesOfOneLookNumberedInOneFormAreOneLevel) {
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="5"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="5"><w:abstractNumId w:val="5"/></w:num>)";
  const std::string look = R"(<w:b/><w:sz w:val="24"/>)";
  auto chap = [&](const std::string& s, const std::string& st = "", const std::string& ppr = "") {
    return para(s, st, ppr + R"(<w:jc w:val="both"/>)", look);
  };
  auto sec = [&](const std::string& s) { return para(s, "", "", R"(<w:b/><w:sz w:val="28"/>)"); };
  const std::string body =
      front() + chap("绪论", "ListParagraph", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="5"/></w:numPr>)") +
      prose(1) + chap("2.研究方法") + sec("2.1．使用方法") + prose(2) + chap("3.安徽省省内人口迁移的空间规律") +
      sec("3.1迁出地") + prose(3) + sec("3.2迁入地") + prose(4) + chap("4. 影响因素：") + prose(5);
  const std::vector<int> want = with_front({1, 0, 1, 2, 0, 1, 2, 0, 2, 0, 1, 0});
  const fs::path src = write("one-look", normal_style() + heading_styles() +
                                             style("ListParagraph", "List Paragraph", R"(<w:ind w:firstLineChars="200"/>)",
                                                   "", "paragraph", "Normal"),
                             body, numbering);
  ASSERT_EQ(testing::own_outline(src)[3].shown(), "1.\t绪论");
  expect_copy_levels(src, profile(), want);
}

// Heading 1 draws 「第%1章」 from its list; chapter titles typed 「第1章 绪论」 in plain bold
// centred paragraphs: each copy shows 「第1章 绪论」 once, and the typed 「1.1 研究内容1」 (bold 四号)
// is a level-2 title.
TEST(TitleShapes, ANumberTheStyleDrawsIsShownOnceOverATypedOne) {
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="3"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:pStyle w:val="Heading1"/><w:suff w:val="space"/><w:lvlText w:val="第%1章"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="7"><w:abstractNumId w:val="3"/></w:num>)";
  const std::string body = para("某某大学本科毕业论文") + para("摘要", "", kCentre, "<w:b/>") + prose(0) +
                           typed("第1章 绪论", 32, true) + prose(1) + typed("1.1 研究内容1", 28) + prose(2) +
                           typed("第2章 系统设计", 32, true) + prose(3) + typed("2.1 总体结构", 28) + prose(4);
  const std::vector<int> want = {kOpen, kOpen, 0, 1, 0, 2, 0, 1, 0, 2, 0};
  const fs::path src = write("drawn-twice",
                             normal_style() + heading_styles(R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="7"/></w:numPr>)"),
                             body, numbering);
  expect_copy_levels(src, profile(), want);
  for (const bool with_profile : {true, false}) {
    const Json p = profile();
    const std::vector<OwnParagraph> copy = testing::own_outline(fixed(src, with_profile ? &p : nullptr, "shown"));
    for (size_t i : {size_t{3}, size_t{7}}) {
      const std::string typed_text = i == 3 ? "第1章绪论" : "第2章系统设计";
      EXPECT_EQ(testing::without_blanks(copy[i].shown()), typed_text) << (with_profile ? "with" : "without") << " a profile";
    }
  }
}

// Chapters one to seven in Heading 1, the sixth 「6 Conclusions and Future Work」 among titles
// numbered 「N」, 「第N章」 or 「Chapter N」: no chapter is missing.
TEST(TitleShapes, AnEnglishChapterInHeading1CountsInTheSpan) {
  const std::vector<std::string> words = {"绪论", "相关技术", "系统设计", "系统实现", "实验与分析", "", "附加实验"};
  for (const char* form : {"N", "第N章", "Chapter N"}) {
    SCOPED_TRACE(form);
    std::string body = front();
    for (int k = 1; k <= 7; ++k) {
      const std::string n = std::to_string(k);
      const std::string title = k == 6                           ? "6 Conclusions and Future Work"
                                : std::string_view(form) == "N" ? n + " " + words[k - 1]
                                : std::string_view(form) == "第N章" ? "第" + n + "章 " + words[k - 1]
                                                                  : "Chapter " + n + " Part " + n;
      body += para(title, "Heading1") + prose(k);
    }
    const fs::path src = write(std::string("english-chapter-") + std::to_string(std::string_view(form).size()),
                               normal_style() + heading_styles(), body);
    for (const Json& p : {profile(), Json()}) {
      EXPECT_EQ(findings_with(src, p, "缺少第"), std::vector<std::string>{});
      EXPECT_EQ(findings_with(src, p, "不连续"), std::vector<std::string>{});
    }
  }
}

// Paragraphs of the wrong look that open with 「Chapter 1 presents」 or 「参考文献[3]指出」 are
// fixed and checked as the same paragraphs with other first words are.
TEST(TitleShapes, ProseIsJudgedWhateverWordItOpensWith) {
  const std::string wrong = R"(<w:sz w:val="21"/>)";
  auto line = [&](const std::string& s) { return para(s, "", "", wrong); };
  const std::string body =
      para("某某大学本科毕业论文") + para("Abstract", "Heading1") +
      line("This thesis studies the classification of network traffic on large data sets.") +
      line("Chapter 1 presents the background and the aims of this study.") +
      line("Chapter 2 introduces the related techniques and their limits.") + para("第1章 绪论", "Heading1") +
      line("本文的方法在三个数据集上进行了验证，结果表明其效果良好。") +
      line("参考文献[3]指出，该方法在大规模数据下的性能仍有不足。") + para("第2章 方法", "Heading1") + prose(1);
  const fs::path src = write("first-words", normal_style() + heading_styles(), body);
  Json p = profile();
  p["levels"]["en_abstract"] = {{"zh_font", "宋体"}, {"sz", 24}, {"size", "小四"}};
  headings_fix::FixResult res;
  fixed(src, &p, "p", &res);
  std::map<std::string, std::set<std::string>> kinds;  // a record's quote -> its kinds
  for (const headings_fix::Change& c : res.applied) kinds[text::strip(c.text)].insert(c.kind);
  auto kinds_of = [&](const std::string& start) {
    for (const auto& [t, k] : kinds)
      if (text::starts_with(t, text::slice(start, 0, 12))) return k;
    return std::set<std::string>{};
  };
  // (control, probe) by paragraph index: the same region, the same look.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"This thesis studies", "Chapter 1 presents"},
      {"This thesis studies", "Chapter 2 introduces"},
      {"本文的方法在三个数据集上", "参考文献[3]指出"}};
  for (const auto& [control, probe] : pairs) {
    SCOPED_TRACE(probe);
    EXPECT_FALSE(kinds_of(control).empty()) << "the control is fixed";
    EXPECT_EQ(kinds_of(probe), kinds_of(control));
  }
  for (const Json& view : {p, Json()}) {
    SCOPED_TRACE(view.is_null() ? "the general check" : "the check with the profile");
    for (const auto& [control, probe] : {std::pair<size_t, size_t>{2, 3}, {2, 4}, {6, 7}})
      EXPECT_EQ(findings_on(src, view, probe).empty(), findings_on(src, view, control).empty())
          << "paragraphs " << control << " and " << probe;
  }
}

// A sentence that carries its own outline level: what the check tells (made body by the fix or
// not) is what the fix does, and the check of the copy does not tell it again.
TEST(TitleShapes, CheckAndFixAgreeOnASentenceWithAnOutlineLevel) {
  const std::string sentence =
      "本章首先介绍实验的环境与数据，然后给出各组实验的结果，最后对结果进行讨论，并与现有的方法进行比较。";
  const std::string body = front() + para("第1章 绪论", "Heading1") + prose(1) +
                           para(sentence, "", std::string(kIndent) + R"(<w:outlineLvl w:val="1"/>)") + prose(2) +
                           para("第2章 方法", "Heading1") + prose(3);
  const fs::path src = write("own-outline", normal_style() + heading_styles(), body);
  const Json p = profile();
  auto told = [&](const fs::path& f) {
    for (const std::string& m : findings_on(f, p, 5))
      if (text::contains(m, "改为正文")) return true;
    return false;
  };
  const fs::path copy = fixed(src, &p, "p");
  const int level = testing::own_outline(copy)[5].level;
  EXPECT_EQ(told(src), level == 0) << "told " << told(src) << ", the copy's level " << level;
  EXPECT_FALSE(told(copy));
}

// The statistics count what the file holds: titles in the school's 「论文一级标题」 styles (a
// level only by their w:outlineLvl) are no built-in Heading, and no such style is in the file.
TEST(TitleShapes, HeadingStyleCountsAreWhatTheFileHolds) {
  const std::string school = style("LWBT1", "论文一级标题", R"(<w:outlineLvl w:val="0"/>)", "<w:b/><w:sz w:val=\"32\"/>",
                                   "paragraph", "Normal") +
                             style("LWBT2", "论文二级标题", R"(<w:outlineLvl w:val="1"/>)", "<w:b/><w:sz w:val=\"28\"/>",
                                   "paragraph", "Normal");
  const std::string body = para("某某大学本科毕业论文") + para("第1章 绪论", "LWBT1") + para("1.1 研究背景", "LWBT2") +
                           prose(1) + para("第2章 方法", "LWBT1") + para("2.1 总体结构", "LWBT2") + prose(2);
  const fs::path src = write("school-styles", normal_style() + school, body);
  for (const Json& view : {profile("LWBT1", "论文一级标题"), Json()}) {
    const format_checker::Diagnosis d = format_checker::_diagnose(src, view);
    EXPECT_EQ(d.stats.heading_builtin, 0);
    EXPECT_EQ(d.stats.heading_custom, 4);
  }
  expect_copy_levels(src, profile("LWBT1", "论文一级标题"), {kOpen, 1, 2, 0, 1, 2, 0});
}

// Bold chapter lines in the body's style around a chapter whose only line is `only`: all four
// are chapters, in the check and in both copies.
void expect_four_chapters(const std::string& name, const std::string& only) {
  auto chap = [](const std::string& s) { return para(s, "", "", "<w:b/>"); };
  const std::string body = chap("第1章 绪论") + prose(1) + prose(2) + chap("第2章 相关技术") + only +
                           chap("第3章 系统设计") + prose(3) + prose(4) + chap("第4章 实验与分析") + prose(5) +
                           para("参考文献") + para("[1] 作者甲. 书名[M]. 北京: 科学出版社, 2015.") +
                           para("[2] 作者乙. 论文题目[J]. 某学报, 2020, 12(3): 45-50.");
  const fs::path src = write(name, normal_style() + heading_styles(), body);
  ASSERT_EQ(testing::own_outline(src).size(), 13u);
  for (const Json& p : {profile(), Json()}) EXPECT_EQ(findings_with(src, p, "缺少第"), std::vector<std::string>{});
  expect_copy_levels(src, profile(), {1, 0, 0, 1, 0, 1, 0, 0, 1, 0, kOpen, 0, 0});
}

// Chapters whose only line is a short note stay chapters: no contents run is taken around
// them, no 「缺少第2章标题」.
TEST(TitleShapes, AChapterWhoseOnlyLineIsANoteKeepsItsNeighbours) {
  expect_four_chapters("note-chapter", para("注：以上数据均为实测值"));
}

// A bold line of sixty-one columns is no line of a contents list.
TEST(TitleShapes, AChapterWhoseOnlyLineIsTooWideForAContentsLineKeepsItsNeighbours) {
  const std::string wide = "基于多源数据融合的网络流量分类方法在大规模环境中的设计实现与X";
  ASSERT_EQ(text::columns(wide), 61u);
  expect_four_chapters("wide-chapter", para(wide, "", "", "<w:b/>"));
}

// Titles set apart from the body by their size alone, among prose lines of thirty-odd characters
// (the body's look is read from them), and typed titles that ask a question (「为什么…？」): each a
// title at its level; a sentence that says what a section is (「1.1 为…」) stays body.
TEST(TitleShapes, TitlesApartBySizeAloneAndQuestionsAreTitles) {
  auto sized = [](const std::string& s, int sz) { return para(s, "", "", "<w:sz w:val=\"" + std::to_string(sz) + "\"/>"); };
  struct Case {
    const char* name;
    std::string body;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"size", sized("一、绪论", 30) + prose(1) + sized("1. 研究背景", 28) + prose(2) + sized("2. 研究内容", 28) +
                      prose(3) + sized("二、方法", 30) + prose(4) + typed("1. 为什么要引入路径信息？", 28) + prose(5) +
                      typed("2. 为何选用该方法", 28) + prose(6),
       {1, 0, 2, 0, 2, 0, 1, 0, 2, 0, 2, 0}},
      {"dotted", para("第1章 绪论", "Heading1") + prose(1) + typed("1.1 为什么要分组？", 28) + prose(2) +
                     para("1.1 为本章的基础，这里给出实验的设置和数据来源，不再重复说明。", "", kIndent) +
                     typed("1.2 为何选用该方法", 28) + prose(3),
       {1, 0, 2, 0, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = write(std::string("apart-") + c.name,
                               normal_style() + heading_styles(), front() + c.body);
    expect_copy_levels(src, profile(), with_front(c.want));
  }
}

// A section declared in Heading 2 but numbered a level deeper (「1.2.1 数据预处理」) among its
// siblings: the typed 「1.2.1 数据来源」 under it and 「1.3.1 结果讨论」 under 1.3 are level 3, as
// their numbers extend the titles above them. A list's number above (「（1）」 in Heading 3) is no title 1.2 extends.
TEST(TitleShapes, TypedSectionsStandUnderTheTitleTheirNumberExtends) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"deeper-sibling",
       para("第1章 绪论", "Heading1") + para("1.1 研究背景", "Heading2") + prose(1) + para("1.2.1 数据预处理", "Heading2") +
           prose(2) + typed("1.2.1 数据来源", 24) + prose(3) + para("1.3 研究方法", "Heading2") + prose(4) +
           typed("1.3.1 结果讨论", 24) + prose(5) + typed("1.3.2 评价指标", 24) + prose(6),
       {1, 2, 0, 2, 0, 3, 0, 2, 0, 3, 0, 3, 0}},
      {"under-a-list-number",
       typed("1 绪论", 32, true) + prose(1) + typed("1.1 问题的提出", 28) + para("（1）结果讨论", "Heading3") + prose(2) +
           typed("1.2 调查结果", 28) + prose(3) + para("（1）评价指标", "Heading3") + prose(4),
       {1, 0, 2, 3, 0, 2, 0, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = write(c.name, normal_style() + heading_styles(), front() + c.body);
    expect_copy_levels(src, profile(), with_front(c.want));
  }
}

// Chapters typed 「一、」 with 「1.」 sections under them, and back pages in Heading 1 after the
// list (an appendix, the author's publications): a back page declares no chapter, so the typed
// chapters and their sections keep their levels in both copies.
TEST(TitleShapes, BackPagesInHeading1LeaveTypedChaptersTheirLevels) {
  const std::pair<const char*, const char*> kBacks[] = {{"publications", "攻读学位期间发表的论文"},
                                                       {"appendix", "附录A 调查问卷"}};
  for (const auto& [name, back] : kBacks) {
    SCOPED_TRACE(back);
    const std::string body = front() + typed("一、绪论", 32, true) + prose(1) + typed("1. 研究背景", 24) + prose(2) +
                             typed("2. 研究内容", 24) + prose(3) + typed("二、系统设计", 32, true) + prose(4) +
                             typed("1. 总体结构", 24) + prose(5) + para("参考文献", "Heading1") +
                             para("[1] 作者甲. 书名[M]. 北京: 科学出版社, 2015.") + para(back, "Heading1") + prose(6);
    const std::vector<int> want = with_front({1, 0, 2, 0, 2, 0, 1, 0, 2, 0, kOpen, 0, 1, 0});
    const fs::path src = write(std::string("back-page-") + name,
                               normal_style() + heading_styles(), body);
    expect_copy_levels(src, profile(), want);
  }
}

// Appendices after the chapters, typed 「附录A 调查问卷」 in a title's look or declared by the
// paragraph's own outline level, each with a typed 「A.1」 section: both copies give them the
// levels of a chapter and its section, past the body's end, with no reference list between.
TEST(TitleShapes, AppendicesAndTheirSectionsJoinTheOutline) {
  for (const bool declared : {false, true}) {
    SCOPED_TRACE(declared ? "declared" : "typed");
    auto appendix = [&](const std::string& s) {
      return declared ? para(s, "", R"(<w:outlineLvl w:val="0"/>)", "<w:b/>") : typed(s, 32, true);
    };
    const std::string body = front() + para("第1章 绪论", "Heading1") + para("1.1 研究背景", "Heading2") + prose(1) +
                             para("第2章 总结", "Heading1") + prose(2) + appendix("附录A 调查问卷") + prose(3) +
                             typed("A.1 问卷设计", 28) + prose(4) + appendix("附录B 访谈提纲") + prose(5) +
                             typed("B.1 访谈对象", 28) + prose(6) + para("致谢", "Heading1") + prose(7);
    const std::vector<int> want = with_front({1, 2, 0, 1, 0, 1, 0, 2, 0, 1, 0, 2, 0, kOpen, 0});
    const fs::path src = write(std::string("appendix-") + (declared ? "declared" : "typed"),
                               normal_style() + heading_styles(), body);
    expect_copy_levels(src, profile(), want);
  }
}

// 「附录1：」 lines under a page titled 「附录」 are that page's sub-titles: the fix gives them no
// chapter's level.
TEST(TitleShapes, NumberedLinesUnderAnAppendixPageStayItsOwn) {
  const std::string body = front() + para("第1章 绪论", "Heading1") + prose(1) + para("附录", "Heading1") +
                           para("附录1：") + prose(2) + para("附录2：") + prose(3);
  const fs::path src = write("appendix-page", normal_style() + heading_styles(), body);
  expect_copy_levels(src, profile(), with_front({1, 0, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace dorvane
