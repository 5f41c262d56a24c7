// A template checked and fixed against its own profile: its headings are its levels, whatever
// styles carry them, and a style none of them uses defines no level.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/template_checks.hpp"
#include "core/format_profile/extract.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

using testing::para;
using testing::style;

std::string heading_style(const char* id, const char* name, int outline, int sz) {
  return style(id, name, R"(<w:outlineLvl w:val=")" + std::to_string(outline) + R"("/>)",
               R"(<w:rFonts w:eastAsia="黑体"/><w:b/><w:sz w:val=")" + std::to_string(sz) + R"("/>)", "paragraph", "a");
}

// Chapters in heading 6 at 小三, sections in heading 5, sub-sections in heading 1, and the unused
// styles 标题1–3 that many Chinese templates carry.
std::filesystem::path inverted_template(const std::filesystem::path& dir) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:rPr><w:sz w:val="21"/></w:rPr></w:style>)" +
      heading_style("6", "heading 6", 5, 30) + heading_style("5", "heading 5", 4, 28) + heading_style("1", "heading 1", 0, 24) +
      style("a1", "标题1", "", R"(<w:sz w:val="32"/>)", "paragraph", "a") +
      style("a2", "标题2", "", R"(<w:sz w:val="30"/>)", "paragraph", "a") +
      style("a3", "标题3", "", R"(<w:sz w:val="28"/>)", "paragraph", "a");
  const std::string body_rpr = R"(<w:sz w:val="24"/>)";
  const std::string body_ppr = R"(<w:ind w:firstLineChars="200"/>)";
  std::string body;
  for (const char* chapter : {"第一章 绪论", "第二章 相关技术介绍"}) {
    const std::string n = text::starts_with(chapter, "第一") ? "1" : "2";
    body += para(chapter, "6") + para(n + ".1 研究背景与意义", "5") + para(n + ".1.1 XXX", "1") +
            para("XXX", "", body_ppr, body_rpr) + para("本节介绍课题的研究背景与意义，内容足够长，是正文段落。", "", body_ppr, body_rpr) +
            para(n + ".1.2 XXX", "1") + para("XXX", "", body_ppr, body_rpr);
  }
  return testing::DocxBuilder().body(body).styles(styles).write(dir / "template.docx");
}

TEST(TemplateSelfFix, HeadingsKeepTheirLevelsWhateverStylesCarryThem) {
  const auto dir = testing::scratch_dir("self_fix_inverted");
  const auto tmpl = inverted_template(dir);
  const Json profile = format_profile::extract(tmpl);

  // The levels are the styles the headings use, with the look those headings show.
  const Json& hs = profile["headingStyles"];
  EXPECT_EQ(hs["1"].value("styleId", ""), "6") << hs.dump();
  EXPECT_EQ(hs["2"].value("styleId", ""), "5") << hs.dump();
  EXPECT_EQ(hs["3"].value("styleId", ""), "1") << hs.dump();
  const Json& levels = profile["levels"];
  EXPECT_EQ(levels["1"].value("sz", 0), 30) << levels.dump();
  EXPECT_EQ(levels["2"].value("sz", 0), 28) << levels.dump();
  EXPECT_EQ(levels["3"].value("sz", 0), 24) << levels.dump();
  for (const char* k : {"1", "2", "3"})
    EXPECT_NE(profile["headings"].value(k, Json::object()).value("styleId", ""), std::string("a") + k) << profile["headings"].dump();
  // The body is what the template's body paragraphs show (小四), not Normal's 五号.
  EXPECT_EQ(levels["body"].value("sz", 0), 24) << levels.dump();

  // Its own check finds nothing in its headings or its body.
  std::vector<std::string> findings;
  for (const auto& i : format_checker::_diagnose(tmpl, profile).all)
    if (text::contains(i.msg, "级标题") || text::starts_with(i.msg, "正文")) findings.push_back(i.msg);
  EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);

  // Fixed against it, every paragraph keeps its outline level.
  std::ostringstream err;
  docxutils::Thesis th = docxutils::load_thesis(tmpl);
  std::vector<std::optional<int>> before;
  for (pugi::xml_node p : xml::descendants(th.root(), "w:p")) before.push_back(docxutils::outline_level(th.fmt, p));
  Json p = profile;
  headings_fix::fix(th, tmpl, dir / "fixed.docx", p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""},
                    err);
  const docxutils::Thesis out = docxutils::load_thesis(dir / "fixed.docx");
  std::vector<std::optional<int>> after;
  for (pugi::xml_node q : xml::descendants(out.root(), "w:p")) after.push_back(docxutils::outline_level(out.fmt, q));
  EXPECT_EQ(before, after);
}

// A comment that names no part, placed on the abstract's title, is that title's requirement: the
// profile holds it, the check compares it and says so, and the fix brings the title to it. The
// same words placed on body text are nobody's.
TEST(TemplateSelfFix, ACommentOnAPagesTitleIsThatTitlesRequirement) {
  const auto dir = testing::scratch_dir("self_fix_title_comment");
  const std::string req = "黑体，三号，居中对齐，首行无缩进，多倍行距1.25";
  const std::string title_rpr = R"(<w:rPr><w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/></w:rPr>)";
  const std::string body_ppr = R"(<w:ind w:firstLineChars="200"/>)";
  const std::string body_rpr = R"(<w:sz w:val="24"/>)";
  const auto tmpl =
      testing::DocxBuilder()
          .styles(R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/>)"
                  R"(<w:rPr><w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/></w:rPr></w:style>)")
          // Single-spaced, against the comment's 1.25.
          .body(R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:commentRangeStart w:id="0"/><w:r>)" + title_rpr +
                R"(<w:t xml:space="preserve">摘  要</w:t></w:r><w:commentRangeEnd w:id="0"/>)"
                R"(<w:r><w:commentReference w:id="0"/></w:r></w:p>)" +
                R"(<w:p><w:pPr><w:ind w:firstLineChars="200"/></w:pPr><w:r><w:rPr><w:sz w:val="24"/></w:rPr>)"
                R"(<w:t>本文研究了格式检查的方法，内容足够长，是摘要的正文段落。</w:t></w:r>)"
                R"(<w:r><w:commentReference w:id="1"/></w:r></w:p>)" +
                para("第一章 绪论", "", R"(<w:jc w:val="center"/>)", R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/>)") +
                para("本章介绍课题的研究背景与意义，内容足够长，是正文段落。", "", body_ppr, body_rpr))
          .comments(testing::comment("0", "学校", {req}) + testing::comment("1", "学校", {req}))
          .write(dir / "template.docx");
  const Json profile = format_profile::extract(tmpl);
  EXPECT_EQ(profile["levels"]["abstract_title"].dump(),
            Json::parse(R"({"zh_font":"黑体","size":"三号","sz":32,"align":"center","indent_chars":0,"indent_type":"none",
                            "line_rule":"auto","line_val":300})")
                .dump());
  // The comment on the abstract's text gives the text nothing: its sample's own look stands.
  EXPECT_EQ(profile["levels"]["abstract"].value("sz", 0), 24) << profile["levels"].dump();
  EXPECT_FALSE(profile["levels"]["abstract"].contains("line_rule")) << profile["levels"].dump();

  // Compared in the dimensions the comment states; no longer called unstated.
  const std::string cov = format_checker::coverage_line(profile);
  EXPECT_TRUE(text::contains(cov, "、摘要标题（中文字体、字号、对齐、行距、缩进）")) << cov;
  const size_t open = cov.find("模板未写明要求");
  ASSERT_NE(open, std::string::npos) << cov;
  EXPECT_TRUE(text::contains(cov.substr(open), "摘要标题（西文字体、加粗、段前、段后）")) << cov;

  auto title_findings = [&](const std::filesystem::path& doc) {
    std::vector<std::string> out;
    for (const auto& i : format_checker::_diagnose(doc, profile).all)
      if (text::starts_with(i.msg, "摘要标题")) out.push_back(i.msg);
    return out;
  };
  EXPECT_EQ(title_findings(tmpl), std::vector<std::string>{"摘要标题行距应为 1.25 倍（模板）（摘 要）"});
  std::ostringstream err;
  docxutils::Thesis th = docxutils::load_thesis(tmpl);
  Json p = profile;
  headings_fix::fix(th, tmpl, dir / "fixed.docx", p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""},
                    err);
  EXPECT_TRUE(title_findings(dir / "fixed.docx").empty()) << ::testing::PrintToString(title_findings(dir / "fixed.docx"));
}

// Each finding whose message starts with one of `starts`, as 「message up to （模板）: paragraph」, one
// per paragraph it names.
std::vector<std::string> findings_starting(const std::filesystem::path& doc, const Json& profile,
                                           std::initializer_list<const char*> starts) {
  std::vector<std::string> out;
  // The findings point into the thesis: it must outlive them.
  const docxutils::Thesis th = docxutils::load_thesis(doc);
  for (const auto& i : format_checker::_diagnose(th, profile).all)
    for (const char* s : starts)
      if (text::starts_with(i.msg, s))
        for (pugi::xml_node p : i.paras) out.push_back(i.msg.substr(0, i.msg.find("（模板）")) + ": " + text::strip(docxutils::para_text(p)));
  std::sort(out.begin(), out.end());
  return out;
}

std::filesystem::path fix_against(const std::filesystem::path& doc, const Json& profile, const std::filesystem::path& out) {
  std::ostringstream err;
  docxutils::Thesis th = docxutils::load_thesis(doc);
  Json p = profile;
  headings_fix::fix(th, doc, out, p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  return out;
}

// A commented paragraph: the comment's range over the paragraph's one run.
std::string commented(const std::string& id, const std::string& text, const std::string& style_id) {
  return R"(<w:p><w:pPr><w:pStyle w:val=")" + style_id + R"("/></w:pPr><w:commentRangeStart w:id=")" + id +
         R"("/><w:r><w:t xml:space="preserve">)" + text + R"(</w:t></w:r><w:commentRangeEnd w:id=")" + id +
         R"("/><w:r><w:commentReference w:id=")" + id + R"("/></w:r></w:p>)";
}

const std::string kHeadingStyles =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)" +
    style("1", "heading 1", R"(<w:jc w:val="center"/><w:outlineLvl w:val="0"/>)",
          R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="30"/>)", "paragraph", "a") +
    style("2", "heading 2", R"(<w:jc w:val="center"/><w:outlineLvl w:val="1"/>)",
          R"(<w:rFonts w:eastAsia="宋体"/><w:b/><w:sz w:val="28"/>)", "paragraph", "a");

// 「标题与标题之间不空行」: a chapter title set right above its first section's title takes no gap
// below it, and the section title none above it, in the check and in the fix; a title beside body
// text still takes its line.
TEST(TemplateSelfFix, HeadingsSetTogetherTakeNoGapWhereTheTemplateSaysSo) {
  const auto dir = testing::scratch_dir("self_fix_heading_pairs");
  const std::string body_ppr = R"(<w:ind w:firstLineChars="200"/>)";
  auto make = [&](const std::string& first_comment, const std::string& name) {
    return testing::DocxBuilder()
        .styles(kHeadingStyles)
        .body(commented("0", "1 绪 论", "1") + commented("1", "1.1 引言", "2") +
              para("本章介绍课题的研究背景与意义，内容足够长，是正文段落。", "", body_ppr) + para("2 相关技术", "1") +
              para("本章介绍相关技术，内容足够长，是正文段落。", "", body_ppr) + para("2.1 概述", "2") +
              para("本节概述相关技术，内容足够长，是正文段落。", "", body_ppr))
        .comments(testing::comment("0", "学校", {first_comment}) +
                  testing::comment("1", "学校", {"二级标题：4号宋体加粗，标题与上文之间空一行，居中。"}))
        .write(dir / name);
  };
  const auto exempt = make("一级标题：小3号 黑体。标题与标题之间不空行。标题与上下文字之间空一行，居中。", "exempt.docx");
  const auto plain = make("一级标题：小3号 黑体。标题与上下文字之间空一行，居中。", "plain.docx");
  const Json profile = format_profile::extract(exempt);
  EXPECT_EQ(profile["spec"].value("adjacent_headings_no_gap", false), true) << profile["spec"].dump();
  const Json plain_profile = format_profile::extract(plain);
  EXPECT_FALSE(plain_profile["spec"].contains("adjacent_headings_no_gap"));

  // Where nothing exempts the pair, the gap they share is short (the shared-gap rule).
  const auto gaps = {"一级标题段", "二级标题段"};
  EXPECT_EQ(findings_starting(plain, plain_profile, gaps),
            (std::vector<std::string>{"一级标题段前应为 1 行: 1 绪 论", "一级标题段前应为 1 行: 2 相关技术",
                                      "一级标题段后应为 1 行: 1 绪 论", "一级标题段后应为 1 行: 2 相关技术",
                                      "二级标题段前应为 1 行: 1.1 引言", "二级标题段前应为 1 行: 2.1 概述"}));
  // Exempt: 「1 绪 论」 above 「1.1 引言」 meets its requirement as it stands; 「2 相关技术」 above body
  // text does not, nor does 「2.1 概述」 under body text.
  EXPECT_EQ(findings_starting(exempt, profile, gaps),
            (std::vector<std::string>{"一级标题段前应为 1 行: 1 绪 论", "一级标题段前应为 1 行: 2 相关技术",
                                      "一级标题段后应为 1 行: 2 相关技术", "二级标题段前应为 1 行: 2.1 概述"}));

  // The fix leaves the pair as it is and gives the others their line.
  const auto fixed = fix_against(exempt, profile, dir / "fixed.docx");
  const docxutils::Thesis out = docxutils::load_thesis(fixed);
  std::map<std::string, std::string> after_lines, before_lines;
  for (pugi::xml_node p : xml::descendants(out.root(), "w:p")) {
    const pugi::xml_node sp = xml::child(xml::child(p, "w:pPr"), "w:spacing");
    after_lines[text::strip(docxutils::para_text(p))] = xml::attr(sp, "w:afterLines").value_or("");
    before_lines[text::strip(docxutils::para_text(p))] = xml::attr(sp, "w:beforeLines").value_or("");
  }
  EXPECT_EQ(after_lines["1 绪 论"], "");
  EXPECT_EQ(before_lines["1.1 引言"], "");
  EXPECT_EQ(after_lines["2 相关技术"], "100");
  EXPECT_EQ(before_lines["2.1 概述"], "100");
  EXPECT_TRUE(findings_starting(fixed, profile, gaps).empty()) << ::testing::PrintToString(findings_starting(fixed, profile, gaps));
}

// A sentence set in a heading style is body text to the check and the fix (the fix demotes it), so
// it frees no heading beside it from its gap: the copy's own check finds the gap the fix wrote.
TEST(TemplateSelfFix, ASentenceInAHeadingStyleFreesNoGap) {
  const auto dir = testing::scratch_dir("self_fix_heading_sentence");
  const std::string body_ppr = R"(<w:ind w:firstLineChars="200"/>)";
  const auto src = testing::DocxBuilder()
                       .styles(kHeadingStyles)
                       .body(commented("0", "1 绪 论", "1") + para("本章介绍了研究方法，给出实验的设计与数据的来源，因此我们认为结论成立，并在后文讨论它的适用范围。", "2") +
                             commented("1", "1.1 引言", "2") +
                             para("本章介绍课题的研究背景与意义，内容足够长，是正文段落。", "", body_ppr))
                       .comments(testing::comment("0", "学校", {"一级标题：小3号 黑体。标题与标题之间不空行。标题与上下文字之间空一行，居中。"}) +
                                 testing::comment("1", "学校", {"二级标题：4号宋体加粗，标题与上文之间空一行，居中。"}))
                       .write(dir / "sentence.docx");
  const Json profile = format_profile::extract(src);
  ASSERT_EQ(profile["spec"].value("adjacent_headings_no_gap", false), true) << profile["spec"].dump();
  const auto gaps = {"二级标题段"};
  EXPECT_EQ(findings_starting(src, profile, gaps), (std::vector<std::string>{"二级标题段前应为 1 行: 1.1 引言"}));
  const auto fixed = fix_against(src, profile, dir / "fixed.docx");
  EXPECT_TRUE(findings_starting(fixed, profile, gaps).empty()) << ::testing::PrintToString(findings_starting(fixed, profile, gaps));
}

// Sub-titles under an appendix page's title are set by the template in a look of their own: the
// page title's rule is not theirs, in the check or in the fix.
TEST(TemplateSelfFix, AppendixSubTitlesAreNotJudgedByThePageTitlesRule) {
  const auto dir = testing::scratch_dir("self_fix_appendix_subtitles");
  const std::string body_ppr = R"(<w:ind w:firstLineChars="200"/>)";
  const std::string sub_ppr = R"(<w:jc w:val="both"/>)", sub_rpr = R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="28"/>)";
  const auto tmpl =
      testing::DocxBuilder()
          .styles(kHeadingStyles)
          .body(para("第1章 绪论", "1") + para("本章介绍课题的研究背景与意义，内容足够长，是正文段落。", "", body_ppr) +
                para("参考文献", "1") + para("[1] 马欢. 水循环变化分析[D]. 北京: 清华大学, 2011.") +
                R"(<w:p><w:pPr><w:jc w:val="center"/><w:spacing w:before="240" w:after="240"/></w:pPr><w:commentRangeStart w:id="0"/>)"
                R"(<w:r><w:rPr><w:sz w:val="30"/></w:rPr><w:t>附录：翻译文献</w:t></w:r><w:commentRangeEnd w:id="0"/>)"
                R"(<w:r><w:commentReference w:id="0"/></w:r></w:p>)" +
                para("附录1：翻译文献原文", "", sub_ppr, sub_rpr) + para("Original text of the translated paper, long enough.", "", body_ppr) +
                para("附录2：翻译文献译文", "", sub_ppr, sub_rpr) + para("翻译文献的译文，内容足够长，是附录的正文段落。", "", body_ppr))
          .comments(testing::comment("0", "学校", {"小三，居中，段前12磅，段后12磅"}))
          .write(dir / "template.docx");
  const Json profile = format_profile::extract(tmpl);
  ASSERT_EQ(profile["levels"]["appendix_title"].value("align", ""), "center") << profile["levels"].dump();
  EXPECT_TRUE(findings_starting(tmpl, profile, {"附录标题"}).empty())
      << ::testing::PrintToString(findings_starting(tmpl, profile, {"附录标题"}));
  const auto fixed = fix_against(tmpl, profile, dir / "fixed.docx");
  const docxutils::Thesis out = docxutils::load_thesis(fixed);
  for (pugi::xml_node p : xml::descendants(out.root(), "w:p")) {
    const std::string t = text::strip(docxutils::para_text(p));
    if (text::starts_with(t, "附录1") || text::starts_with(t, "附录2"))
      EXPECT_EQ(xml::attr(xml::child(xml::child(p, "w:pPr"), "w:jc"), "w:val").value_or(""), "both") << t;
  }
}

// An appendix title is found by the text its numbering shows (「附录 %1」 over an empty paragraph) and
// by a style the template names for it, as by its words.
TEST(TemplateSelfFix, AppendixPagesFoundByNumberingAndStyle) {
  const auto dir = testing::scratch_dir("appendix_by_form");
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="upperLetter"/>)"
      R"(<w:suff w:val="space"/><w:lvlText w:val="附录 %1"/><w:lvlJc w:val="left"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="5"><w:abstractNumId w:val="0"/></w:num>)";
  const std::string styles = kHeadingStyles +
                             style("app", "附录标题 1", R"(<w:numPr><w:numId w:val="5"/></w:numPr><w:outlineLvl w:val="0"/>)", "",
                                   "paragraph", "a") +
                             style("named", "Appendix Title", "", "", "paragraph", "a");
  const std::string chapter = para("第1章 绪论", "1") + para("本章介绍课题的研究背景与意义，内容足够长，是正文段落。");
  auto appendix_found = [&](const std::string& extra, const std::string& numbering_xml, const char* name) {
    testing::DocxBuilder b;
    b.styles(styles).body(chapter + extra);
    if (!numbering_xml.empty()) b.numbering(numbering_xml);
    const auto doc = b.write(dir / name);
    return format_checker::_diagnose(doc, Json::object()).structural.back().sev == "info";
  };
  EXPECT_TRUE(appendix_found(R"(<w:p><w:pPr><w:pStyle w:val="app"/></w:pPr></w:p>)" + para("附录的正文。"), numbering, "numbered.docx"));
  EXPECT_TRUE(appendix_found(para("博士期间工作成果", "named") + para("附录的正文。"), "", "named.docx"));
  EXPECT_TRUE(appendix_found(para("附录A  博士期间工作成果") + para("附录的正文。"), "", "words.docx"));
  EXPECT_FALSE(appendix_found(para("第2章 结论") + para("全文总结。"), "", "none.docx"));
}

// The comments' 「A4纸」 is compared with every body section's paper, and a body style based on
// 「heading 1」 that keeps its colour is named where the profile states the body's fonts. Neither is
// the fix's to change (it sets margins and fonts, and keeps every colour): the re-check names them
// still, as items for the student.
TEST(TemplateSelfFix, PaperSizeAndAHeadingsColourOnTheBody) {
  const auto dir = testing::scratch_dir("paper_and_colour");
  const Json profile = Json::parse(R"({"levels": {"body": {"zh_font": "宋体", "en_font": "Times New Roman", "size": "小四", "sz": 24}},
                                      "spec": {"page": {"paper": "A4"}, "cats": {}}, "comment_count": 1})");
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)" +
      style("1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:b/><w:color w:val="365F91" w:themeColor="accent1"/><w:sz w:val="28"/>)",
            "paragraph", "a") +
      style("body", "论文正文", R"(<w:ind w:firstLineChars="200"/><w:outlineLvl w:val="9"/>)", R"(<w:b w:val="0"/><w:sz w:val="24"/>)",
            "paragraph", "1");
  auto make = [&](const char* name, const char* pg_sz, bool blue) {
    const char* st = blue ? "body" : "";
    return testing::DocxBuilder()
        .styles(styles)
        .body(para("第1章 绪论", "1") + para("本章介绍课题的研究背景与意义，内容足够长，是正文段落。", st, "", R"(<w:rFonts w:eastAsia="宋体" w:ascii="Times New Roman" w:hAnsi="Times New Roman"/>)") +
              para("本节概述相关技术，内容足够长，是正文段落。", st, "", R"(<w:rFonts w:eastAsia="宋体" w:ascii="Times New Roman" w:hAnsi="Times New Roman"/>)"))
        .sect_pr(std::string(R"(<w:sectPr><w:pgSz )") + pg_sz +
                 R"(/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)")
        .write(dir / name);
  };
  auto named = [&](const std::filesystem::path& doc) {
    std::vector<std::string> out;
    for (const auto& i : format_checker::_diagnose(doc, profile).all)
      if (text::starts_with(i.msg, "纸张") || text::starts_with(i.msg, "正文文字颜色"))
        out.push_back(std::string(i.manual ? "manual " : "") + i.msg.substr(0, i.msg.find("，")));
    return out;
  };
  const auto b5 = make("b5.docx", R"(w:w="10319" w:h="14571")", true);
  const std::vector<std::string> want = {"manual 纸张大小应为 A4（批注要求）", "manual 正文文字颜色为 365F91（继承自标题样式「heading 1」"};
  EXPECT_EQ(named(b5), want);
  const auto fixed = fix_against(b5, profile, dir / "fixed.docx");
  EXPECT_EQ(named(fixed), want);
  // A4 in either orientation, and plain body text, are nothing to name.
  EXPECT_TRUE(named(make("a4.docx", R"(w:w="11906" w:h="16838")", false)).empty());
  EXPECT_TRUE(named(make("a4_landscape.docx", R"(w:w="16838" w:h="11906" w:orient="landscape")", false)).empty());
  EXPECT_TRUE(text::contains(format_checker::coverage_line(profile), "纸张大小")) << format_checker::coverage_line(profile);
}

// A finding by what it says, without its counts and examples: the message up to its first 「：」,
// 「，」, 「；」 or a bracket that opens an example or an explanation.
std::string finding_key(const std::string& msg) {
  size_t end = msg.size();
  for (const char* stop : {"：", "，", "；", "（例如", "（非标准", "（GB/T", "（若", "（部分", "（结构页"})
    end = std::min(end, msg.find(stop));
  return msg.substr(0, end);
}

std::vector<std::string> finding_keys(const format_checker::Diagnosis& d) {
  std::vector<std::string> out;
  for (const auto* list : {&d.all, &d.structural})
    for (const auto& i : *list)
      if (i.sev != "info") out.push_back(finding_key(i.msg));
  std::sort(out.begin(), out.end());
  return out;
}

// Each corpus template checked and fixed against its own profile: what its check names are the
// template's own inconsistencies (a heading pair its comments exempt, an appendix or keyword line it
// has, are none), and what its re-check names are the items the fix leaves to the student.
TEST(TemplateSelfFix, CorpusTemplatesAgainstTheirOwnProfiles) {
  DORVANE_CORPUS_DIR_OR_SKIP(corpus);
  const std::string tables = "共 1 个表格含左右边线或竖线";
  struct Row {
    const char* file;
    std::vector<std::string> check, recheck;
  } rows[] = {
      {"templates/buaa-master-phd-template.docm", {}, {}},
      {"templates/bupt-master-template.dotx",
       {"中文文字旁另有 19 处半角标点", tables},
       {"中文文字旁另有 19 处半角标点", tables}},
      // Its cover and front matter are set on other margins than its chapters: named, never changed.
      {"templates/dlnu-master-template-2018.docx",
       {"中文文字旁另有 3 处半角标点", tables, "未检测到「附录」页", "第 1 节（自「硕 士 学 位 论 文」起）在第一章之前（封面/前置部分）",
        "第 2 节（自「独创性声明」起）在第一章之前（封面/前置部分）", "第 3 节（自「Abstract」起）在第一章之前（封面/前置部分）",
        "第 4 节在第一章之前（封面/前置部分）", "第 5 节（自「目 录」起）在第一章之前（封面/前置部分）",
        "第 6 节（自「主要符号对照表」起）在第一章之前（封面/前置部分）"},
       {"中文文字旁另有 3 处半角标点", tables, "未检测到「附录」页", "第 1 节（自「硕 士 学 位 论 文」起）在第一章之前（封面/前置部分）",
        "第 2 节（自「独创性声明」起）在第一章之前（封面/前置部分）", "第 3 节（自「Abstract」起）在第一章之前（封面/前置部分）",
        "第 4 节在第一章之前（封面/前置部分）", "第 5 节（自「目 录」起）在第一章之前（封面/前置部分）",
        "第 6 节（自「主要符号对照表」起）在第一章之前（封面/前置部分）"}},
      {"templates/dlnu-professional-master-template-comments.docx",
       {"摘要标题行距应为 1.25 倍（模板）（摘 要）", "正文中文字体应为 宋体（模板）", "正文对齐方式应为 两端对齐（模板）",
        "正文行距应为 1.25 倍（模板）", "英文摘要标题字号应为 三号（模板）（ABSTRACT）", "英文摘要标题行距应为 1.25 倍（模板）（ABSTRACT）"},
       {}},
      {"templates/hubu-reference-format-2025.docx",
       {"共 2 个表格含左右边线或竖线", "正文对齐方式应为 两端对齐（模板）", "正文西文字体应为 Times New Roman（模板）（公式及文字中的一般变量（或…）",
        "致谢正文首行缩进应为 2 字符（模板）（“致谢”用三号黑体加粗居中…）", "英文摘要标题应无缩进（模板）（ABSTRACT）",
        "英文摘要正文首行缩进应为 2 字符（模板）（Your abstract…）"},
       {"共 2 个表格含左右边线或竖线"}},
      {"templates/pku-phd-template.docx", {"中文文字旁另有 3 处半角标点"}, {"中文文字旁另有 3 处半角标点"}},
      {"templates/scu-software-college-template-comments.docx",
       {"中文文字旁另有 1 处半角标点", "二级标题对齐方式应为 居中（模板）（2.3 本章小结）", "二级标题行距应为 1.5 倍（模板）",
        "共 3 个表格含左右边线或竖线", "参考文献条目悬挂缩进应为 2.0 字符（模板）", "图片段落有首行缩进", "有 11/26 条参考文献未检测到出版年",
        "正文对齐方式应为 两端对齐（模板）", "致谢正文首行缩进应为 2 字符（模板）"},
       {"中文文字旁另有 1 处半角标点", "共 3 个表格含左右边线或竖线", "有 11/26 条参考文献未检测到出版年"}},
      // Its instructions under 参考文献 open with a line Word numbers 「1.」 (「顺序编码制」), which the
      // list reads as an entry, and one without a year.
      {"templates/xjtu-phd-master-template-2022.dotm",
       {"中文文字旁另有 8 处半角标点", tables, "图片段落未居中（其下", "图片段落有首行缩进（其下", "封面区域可能缺少",
        "有 1/1 条参考文献未检测到出版年"},
       {"中文文字旁另有 8 处半角标点", tables, "封面区域可能缺少", "有 1/1 条参考文献未检测到出版年"}},
  };
  const auto dir = testing::scratch_dir("corpus_self_check");
  for (Row& row : rows) {
    const std::filesystem::path tmpl = corpus / row.file;
    if (!std::filesystem::exists(tmpl)) {
      ADD_FAILURE() << "corpus template absent: " << row.file;
      continue;
    }
    SCOPED_TRACE(row.file);
    const Json profile = format_profile::extract(tmpl);
    std::sort(row.check.begin(), row.check.end());
    std::sort(row.recheck.begin(), row.recheck.end());
    EXPECT_EQ(finding_keys(format_checker::_diagnose(tmpl, profile)), row.check);
    const auto fixed = fix_against(tmpl, profile, dir / (tmpl.stem().string() + ".docx"));
    EXPECT_EQ(finding_keys(format_checker::_diagnose(fixed, profile)), row.recheck);
  }
}

}  // namespace
}  // namespace dorvane
