// Small theses run through check, fix and the check of the fixed copy: what the reports say of a
// paragraph is true of it, and the copy leaves the check nothing it could fix.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/issues.hpp"
#include "core/format_checker/template_checks.hpp"
#include "core/format_profile/extract.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;

const char* const kStyles =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)";
const char* const kSmall = R"(<w:sz w:val="21"/>)";

std::vector<std::string> findings_on(const format_checker::Diagnosis& d, const std::string& excerpt, bool auto_only) {
  const format_checker::SplitIssues s = format_checker::_split_issues(d.all);
  std::vector<std::string> out;
  for (const auto* v : {&s.auto_fixable, &s.manual}) {
    if (auto_only && v == &s.manual) continue;
    for (const format_checker::Issue& i : *v)
      if (excerpt.empty() || text::contains(i.msg, excerpt)) out.push_back(i.msg);
  }
  return out;
}


struct Ran {
  format_checker::Diagnosis before, after;
  headings_fix::FixResult fixed;
  std::string doc;  // the copy's document part
  Json profile;
};

Ran check_fix_recheck(const std::string& name, const std::string& body, Json profile,
                      const std::string& styles = kStyles) {
  const fs::path src = testing::DocxBuilder().body(body).styles(styles).write(testing::scratch_dir(name) / "in.docx");
  const fs::path dst = src.parent_path() / "out.docx";
  Ran r;
  r.profile = profile;
  r.before = format_checker::_diagnose(src, profile);
  std::ostringstream err;
  r.fixed = headings_fix::fix(src, dst, profile, headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
  r.after = format_checker::_diagnose(dst, profile);
  r.doc = zip::Reader(dst).read_if_exists("word/document.xml").value_or("");
  return r;
}

// The paragraph's XML from its start tag up to position `at` inside it.
std::string opening_of(const std::string& doc, size_t at) {
  size_t open = 0;
  for (const char* tag : {"<w:p>", "<w:p "})
    if (size_t k = doc.rfind(tag, at); k != std::string::npos) open = std::max(open, k);
  return doc.substr(open, at - open);
}

std::string coverage_of(const Ran& r) { return format_checker::coverage_line(r.profile, &r.before.compared); }

// A long sentence in a figure's caption place that begins with the figure's name is body text to
// the check; the fix formats it as body too, so the copy's check finds nothing left to fix.
TEST(ReportTruth, SentenceBelowAFigureIsBodyToCheckAndFix) {
  const std::string sentence =
      "图1展示了系统的总体结构，各模块之间通过消息队列通信，数据先经过清洗再进入分析流程，最后由展示层统一呈现给用户查看和导出。";
  const std::string body = para("第一章 绪论", "Heading1") + para("本章介绍研究背景，这是足够长的一段正文。") +
                           R"(<w:p><w:r><w:drawing><wp:inline/></w:drawing></w:r></w:p>)" + para(sentence, "", "", kSmall);
  const Ran r = check_fix_recheck("truth_fig_sentence", body, Json::parse(R"({"levels": {"body": {"sz": 24}}})"));
  EXPECT_FALSE(findings_on(r.before, "图1展示了", true).empty());
  EXPECT_EQ(findings_on(r.after, "", true), std::vector<std::string>{});
}

// A thesis written in English: its chapters in a heading style are judged and fixed by their
// level, as a Chinese thesis's are.
TEST(ReportTruth, EnglishChapterHeadings) {
  const std::string h1 = R"(<w:sz w:val="28"/>)";
  const std::string body = para("Chapter 1 Introduction", "Heading1", "", h1) +
                           para("This chapter introduces the problem studied in this thesis at some length.") +
                           para("CHAPTER 2 METHOD", "Heading1", "", h1) +
                           para("This chapter describes the method used throughout the experiments.");
  const Ran r = check_fix_recheck("truth_english", body,
                                  Json::parse(R"({"levels": {"1": {"sz": 32, "align": "center"}, "body": {"sz": 24}}})"));
  const std::vector<std::string> size = findings_on(r.before, "一级标题字号应为 三号", true);
  ASSERT_EQ(size.size(), 1u);
  for (const char* t : {"Chapter 1", "CHAPTER 2"}) EXPECT_TRUE(text::contains(size[0], t)) << size[0];
  EXPECT_EQ(findings_on(r.after, "", true), std::vector<std::string>{});
  EXPECT_NE(coverage_of(r).find("已比对：一级标题（字号、对齐）"), std::string::npos) << coverage_of(r);
}

// A paragraph in the caption style is a caption or its instruction, never body text: neither
// judged nor formatted as body, English captions (「Table 3.1」, 「Fig. 2」) included.
TEST(ReportTruth, CaptionStyleIsNoBody) {
  const std::string cap = "cap";
  const std::string body =
      para("第一章 绪论", "Heading1") + para("本章介绍研究背景，这是足够长的一段正文内容。") +
      "<w:tbl><w:tr><w:tc>" + para("格") + "</w:tc></w:tr></w:tbl>" +
      para("Table 3.1 Template of the Table（Times New Roman 5号）", cap) +
      para("（表格需制成三线表格式，表中文字用五号字）", cap) + para("Fig. 2 The flow of data", cap) +
      para("Figure 2.1 System overview", cap);
  const std::string styles = std::string(kStyles) +
                             R"(<w:style w:type="paragraph" w:styleId="cap"><w:name w:val="图表标题"/><w:basedOn w:val="Normal"/>)"
                             R"(<w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:sz w:val="21"/></w:rPr></w:style>)";
  const Ran r = check_fix_recheck("truth_caption_style", body, Json::parse(R"({"levels": {"body": {"sz": 24, "align": "both"}}})"), styles);
  for (const char* t : {"Table 3.1", "（表格需制成", "Fig. 2", "Figure 2.1"}) {
    for (const std::string& f : findings_on(r.before, t, false)) EXPECT_FALSE(text::starts_with(f, "正文")) << f;
    const size_t at = r.doc.find(t);
    ASSERT_NE(at, std::string::npos) << t;
    const std::string p = opening_of(r.doc, at);
    EXPECT_FALSE(text::contains(p, R"(w:val="24")")) << t << ": " << p;
    EXPECT_FALSE(text::contains(p, R"(w:jc w:val="both")")) << t << ": " << p;
  }
}

// A line of space above a heading, asked in lines or in words: an empty paragraph above is that
// line, as 段前 1 行 is; a heading with neither is told and given the line.
TEST(ReportTruth, ABlankLineAboveIsTheLineAsked) {
  for (const char* asked : {"二级标题：宋体，四号，加粗，段前1行，居中。", "二级标题：宋体，四号，加粗，标题与上文之间空一行，居中。"}) {
    SCOPED_TRACE(asked);
    const fs::path dir = testing::scratch_dir("truth_blank_line");
    const std::string h2_rpr = R"(<w:rPr><w:rFonts w:eastAsia="宋体"/><w:b/><w:sz w:val="28"/></w:rPr>)";
    const fs::path tmpl =
        testing::DocxBuilder()
            .styles(kStyles)
            .body(para("第一章 绪论", "Heading1") + para("本章介绍研究背景，这是足够长的一段正文内容。") +
                  "<w:p/>" + R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:commentRangeStart w:id="0"/><w:r>)" + h2_rpr +
                  R"(<w:t>1.1 研究背景</w:t></w:r><w:commentRangeEnd w:id="0"/><w:r><w:commentReference w:id="0"/></w:r></w:p>)" +
                  para("本节介绍研究背景，这也是足够长的一段正文内容。"))
            .comments(testing::comment("0", "学校", {asked}))
            .write(dir / "template.docx");
    Json profile = format_profile::extract(tmpl);
    ASSERT_EQ(format_profile::level_requirement(profile, "2").value("before_lines", 0), 1) << profile["levels"].dump();

    const std::string h2 = R"(<w:b/><w:sz w:val="28"/>)";
    struct Case {
      const char* name;
      std::string above, ppr;
      bool finding;
    } cases[] = {
        {"empty paragraph", "<w:p/>", R"(<w:jc w:val="center"/>)", false},
        // The blank line is there; 1 行 over its own 13 pt would make the gap two lines.
        {"empty paragraph and 13 pt", "<w:p/>", R"(<w:spacing w:before="260"/><w:jc w:val="center"/>)", false},
        {"one line before", "", R"(<w:spacing w:beforeLines="100" w:before="312"/><w:jc w:val="center"/>)", false},
        {"neither", "", R"(<w:jc w:val="center"/>)", true},
        {"a line of text above", "", R"(<w:spacing w:before="0"/><w:jc w:val="center"/>)", true},
    };
    for (const Case& c : cases) {
      const std::string body = para("第一章 绪论", "Heading1") + para("本章介绍研究背景，这是足够长的一段正文内容。") + c.above +
                               para("1.1 研究背景", "", c.ppr, std::string(R"(<w:rFonts w:eastAsia="宋体"/>)") + h2) +
                               para("本节介绍研究背景，这也是足够长的一段正文内容。");
      const Ran r = check_fix_recheck(std::string("truth_blank_") + (c.finding ? "f" : "n"), body, profile);
      EXPECT_EQ(!findings_on(r.before, "二级标题段前", true).empty(), c.finding) << c.name;
      EXPECT_EQ(findings_on(r.after, "二级标题段前", false), std::vector<std::string>{}) << c.name;
      // Met as it was: the empty line above is not doubled with spacing.
      if (!c.finding) {
        const std::string p = opening_of(r.doc, r.doc.find("1.1 研究背景"));
        EXPECT_EQ(text::contains(p, "w:beforeLines=\"100\""), c.above.empty()) << c.name << ": " << p;
      }
    }
  }
}

// Acknowledgements between the chapters and the reference list are that page, not body text: told
// and formatted by their own requirement, and the coverage line finds them.
TEST(ReportTruth, AcknowledgementsBeforeTheReferenceList) {
  const std::string small = R"(<w:sz w:val="18"/>)";
  const std::string body = para("第一章 绪论", "Heading1") + para("本章介绍研究背景，这是足够长的一段正文内容。") +
                           para("致谢", "Heading1") + para("感谢导师的悉心指导，也感谢同学们在学习和生活上的帮助。", "", "", small) +
                           para("参考文献") + para("[1] 张三. 论文题目[J]. 期刊, 2020, 1(2): 3-4.");
  const Ran r = check_fix_recheck("truth_ack_first", body,
                                  Json::parse(R"({"levels": {"body": {"sz": 24}, "ack": {"sz": 21}}})"));
  const std::vector<std::string> ack = findings_on(r.before, "致谢正文字号应为 五号", true);
  ASSERT_EQ(ack.size(), 1u) << text::join(findings_on(r.before, "", false), "\n");
  EXPECT_TRUE(text::contains(ack[0], "感谢导师")) << ack[0];
  for (const std::string& f : findings_on(r.before, "正文字号应为 小四", false)) EXPECT_FALSE(text::contains(f, "感谢导师")) << f;
  EXPECT_EQ(findings_on(r.after, "", true), std::vector<std::string>{});
  EXPECT_FALSE(text::contains(coverage_of(r), "未找到该类段落：致谢正文")) << coverage_of(r);
  EXPECT_TRUE(text::contains(opening_of(r.doc, r.doc.find("感谢导师")), R"(w:val="21")")) << opening_of(r.doc, r.doc.find("感谢导师"));
}

// A keyword line is one whichever colon follows its label (「Key Words：」 as a Chinese input method
// types it); in the body a sentence that describes keywords is prose, not a keyword line.
TEST(ReportTruth, KeywordLinesByTheirLabelAndTheirShape) {
  const std::string big = R"(<w:sz w:val="28"/>)", small = R"(<w:sz w:val="18"/>)";
  const std::string sentence = "关键词：论文摘要部分的关键词，包括中文关键词和英文关键词。";
  const std::string body = para("Key Words：machine learning; vision", "", "", big) + para("第一章 绪论", "Heading1") +
                           para("本章介绍研究背景，这是足够长的一段正文内容。") + para(sentence, "", "", small);
  const Ran r = check_fix_recheck("truth_keyword_shapes", body,
                                  Json::parse(R"({"levels": {"body": {"sz": 24}, "en_keywords": {"sz": 21}}})"));
  const std::vector<std::string> en = findings_on(r.before, "英文关键词行字号应为 五号", true);
  ASSERT_EQ(en.size(), 1u) << text::join(findings_on(r.before, "", false), "\n");
  EXPECT_TRUE(text::contains(en[0], "Key Words")) << en[0];
  const std::vector<std::string> prose = findings_on(r.before, "正文字号应为 小四", true);
  ASSERT_EQ(prose.size(), 1u);
  EXPECT_TRUE(text::contains(prose[0], "关键词：论文摘要")) << prose[0];
  EXPECT_EQ(findings_on(r.after, "", true), std::vector<std::string>{});
  const std::string p = opening_of(r.doc, r.doc.find("论文摘要部分"));
  EXPECT_TRUE(text::contains(p, R"(w:val="24")")) << p;
}

// A keyword line's label and its words, each by its own requirement: the template's comment that
// names the label in quotes asks the label's look; the check tells each side, the fix writes each
// (cutting a run that holds both at the label's end), and the copy's check finds nothing left.
TEST(ReportTruth, KeywordLabelsAndWords) {
  const fs::path dir = testing::scratch_dir("truth_keywords");
  auto commented = [](const char* id, const std::string& text) {
    return std::string(R"(<w:p><w:commentRangeStart w:id=")") + id + R"("/><w:r><w:t xml:space="preserve">)" + text +
           R"(</w:t></w:r><w:commentRangeEnd w:id=")" + id + R"("/><w:r><w:commentReference w:id=")" + id + R"("/></w:r></w:p>)";
  };
  const fs::path tmpl =
      testing::DocxBuilder()
          .styles(kStyles)
          .body(para("摘要") + para("本文研究资源嗅探，这是足够长的一段摘要正文内容。") + commented("0", "关键词：资源嗅探；流量") +
                para("Abstract") + para("This thesis studies resource sniffing at some length.") +
                commented("1", "Keywords: sniffing; traffic") + para("第一章 绪论", "Heading1") +
                para("本章介绍研究背景，这是足够长的一段正文内容。"))
          .comments(testing::comment("0", "学校", {"关键词：宋体小四，两端对齐，“关键词：”黑体小四号"}) +
                    testing::comment("1", "学校", {"英文关键词：“Keywords:”Times New Roman，小四，加粗；关键词内容为Times New Roman，小四"}))
          .write(dir / "template.docx");
  const Json profile = format_profile::extract(tmpl);
  const std::string levels = profile.value("levels", Json::object()).dump();
  auto lv = [&](const char* k) -> const Json& { return format_profile::level_requirement(profile, k); };
  EXPECT_EQ(lv("keywords").value("zh_font", ""), "宋体") << levels;
  EXPECT_EQ(lv("keywords").value("align", ""), "both") << levels;
  EXPECT_EQ(lv("keywords_label").value("zh_font", ""), "黑体") << levels;
  EXPECT_EQ(lv("keywords_label").value("sz", 0), 24) << levels;
  EXPECT_EQ(lv("en_keywords_label").value("bold", false), true) << levels;
  EXPECT_FALSE(lv("en_keywords").value("bold", false)) << levels;
  EXPECT_EQ(lv("en_keywords").value("en_font", ""), "Times New Roman") << levels;

  auto run = [](const std::string& text, const std::string& rpr) {
    return "<w:r><w:rPr>" + rpr + R"(</w:rPr><w:t xml:space="preserve">)" + text + "</w:t></w:r>";
  };
  const std::string kai5 = R"(<w:rFonts w:eastAsia="楷体"/><w:sz w:val="21"/>)";
  const std::string hei3 = R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="30"/>)";
  const std::string song4 = R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/>)";
  const std::string tnr4 = R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体"/><w:sz w:val="24"/>)";
  const std::string song_latin3 = R"(<w:rFonts w:ascii="宋体" w:hAnsi="宋体" w:eastAsia="宋体"/><w:sz w:val="30"/>)";
  const std::string both = R"(<w:pPr><w:jc w:val="both"/></w:pPr>)";
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> findings;  // every auto-fixable finding on the line, in order
  } cases[] = {
      {"one run, label and words",
       "<w:p>" + run("【关键词】：资源嗅探；流量分析", kai5) + "</w:p>",
       {"关键词标签中文字体应为 黑体", "关键词标签字号应为 小四", "关键词行中文字体应为 宋体", "关键词行字号应为 小四",
        "关键词行对齐方式应为"}},
      {"label too large", "<w:p>" + both + run("关键词：", hei3) + run("资源嗅探；流量分析", song4) + "</w:p>",
       {"关键词标签字号应为 小四"}},
      {"as asked", "<w:p>" + both + run("关键词：", R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="24"/>)") + run("资源嗅探；流量分析", song4) + "</w:p>",
       {}},
      {"English label plain", "<w:p>" + run("Keywords:", song_latin3) + run(" sniffing; traffic", tnr4) + "</w:p>",
       {"英文关键词标签西文字体应为 Times New Roman", "英文关键词标签字号应为 小四", "英文关键词标签应加粗"}},
      {"English label in brackets", "<w:p>" + run("【Keywords】:", song_latin3) + run(" sniffing; traffic", tnr4) + "</w:p>",
       {"英文关键词标签西文字体应为 Times New Roman", "英文关键词标签字号应为 小四", "英文关键词标签应加粗"}},
      // Only the colon wants bold: the paragraph shows 「部分加粗」 before and after, the record
      // still names the change.
      {"English label half bold",
       "<w:p>" + run("Keywords", tnr4 + "<w:b/>") + run(":", tnr4) + run("sniffing; traffic", tnr4) + "</w:p>",
       {"英文关键词标签应加粗"}},
  };
  for (const Case& c : cases) {
    const std::string body = para("摘要") + para("本文研究资源嗅探，这是足够长的一段摘要正文内容。") + c.line +
                             para("第一章 绪论", "Heading1") + para("本章介绍研究背景，这是足够长的一段正文内容。");
    const Ran r = check_fix_recheck("truth_kw", body, profile);
    const char* excerpt = c.name[0] == 'E' ? "Keywords" : "关键词";
    const std::vector<std::string> got = findings_on(r.before, excerpt, true);
    ASSERT_EQ(got.size(), c.findings.size()) << c.name << ": " << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(text::starts_with(got[i], c.findings[i])) << c.name << ": " << got[i];
    EXPECT_EQ(findings_on(r.after, "", true), std::vector<std::string>{}) << c.name;
    const std::string cov = coverage_of(r);
    if (c.name[0] == 'E') {
      EXPECT_TRUE(text::contains(cov, "英文关键词标签（西文字体、字号、加粗）")) << cov;
      EXPECT_TRUE(text::contains(cov, "英文关键词行（西文字体、字号）")) << cov;
    } else {
      EXPECT_TRUE(text::contains(cov, "关键词标签（中文字体、字号）")) << cov;
      EXPECT_TRUE(text::contains(cov, "关键词行（中文字体、字号、对齐）")) << cov;
    }
    const size_t unread = cov.find("有要求但本工具未比对");
    EXPECT_FALSE(unread != std::string::npos && text::contains(cov.substr(unread), "关键词")) << c.name << ": " << cov;
    // A change gets its record; a line left alone none.
    size_t records = 0;
    for (const headings_fix::Change& ch : r.fixed.applied) {
      if (ch.kind != "keywords") continue;
      ++records;
      EXPECT_TRUE(text::contains(ch.new_, "标签「") || c.findings.front().find("标签") == std::string::npos)
          << c.name << ": " << ch.new_;
      EXPECT_FALSE(text::starts_with(ch.new_, "—")) << c.name << ": " << ch.new_;
    }
    EXPECT_EQ(records, c.findings.empty() ? 0u : 1u) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
