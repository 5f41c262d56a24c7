// The heading and body findings the check lists as auto-fixable, against the fixed copy: a thesis
// whose style ids are the template's ids for other styles, a fourth-level heading the template has
// no style for, and body text that holds a picture.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/issues.hpp"
#include "core/headings_fix/comments_fix.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_checker {
namespace {

using testing::para;
using testing::style;

std::string key_of(const std::string& msg) {
  for (const char* cut : {"：共", "（例如"})
    if (size_t at = msg.find(cut); at != std::string::npos) return msg.substr(0, at);
  return msg;
}

// Heading and body findings, by key without the examples.
std::set<std::string> requirement_keys(const std::vector<Issue>& v) {
  static const re::Regex req(R"(^([一二三]级标题|正文))");
  std::set<std::string> out;
  for (const Issue& i : v)
    if (req.match(i.msg)) out.insert(key_of(i.msg));
  return out;
}

std::string template_def(const std::string& id, const std::string& name, int outline, int sz) {
  return "<w:style xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w:type=\"paragraph\" "
         "w:styleId=\"" + id + "\"><w:name w:val=\"" + name + "\"/><w:basedOn w:val=\"1\"/><w:next w:val=\"1\"/>"
         "<w:pPr><w:keepNext/><w:outlineLvl w:val=\"" + std::to_string(outline) + "\"/></w:pPr><w:rPr><w:b/>"
         "<w:sz w:val=\"" + std::to_string(sz) + "\"/></w:rPr></w:style>";
}

// The template's heading styles are 2/3/4 based on its body style 1; the thesis has 1..4 as its
// own heading 1..4 and 「a」 as its body style.
Json profile_with_body(const Json& body) {
  Json p = Json::object();
  const char* names[] = {"heading 1", "heading 2", "heading 3"};
  for (int lvl = 1; lvl <= 3; ++lvl) {
    const std::string id = std::to_string(lvl + 1);
    p["headingStyles"][std::to_string(lvl)] = {{"level", lvl},
                                               {"styleId", id},
                                               {"name", names[lvl - 1]},
                                               {"xml", template_def(id, names[lvl - 1], lvl - 1, 44)}};
  }
  p["levels"]["1"] = {{"sz", 32}, {"bold", true}};
  p["levels"]["2"] = {{"sz", 28}, {"bold", true}};
  p["levels"]["3"] = {{"sz", 24}, {"bold", true}, {"after_pt", 0}};
  p["levels"]["body"] = body;
  return p;
}

std::string xml_of_style(const std::string& styles, const std::string& id) {
  const std::string open = "w:styleId=\"" + id + "\"";
  size_t at = styles.find(open);
  if (at == std::string::npos) return {};
  return styles.substr(at, styles.find("</w:style>", at) - at);
}

std::string para_with(const std::string& doc, const std::string& needle) {
  size_t at = doc.find(needle);
  if (at == std::string::npos) return {};
  size_t start = doc.rfind("<w:p>", at), start2 = doc.rfind("<w:p ", at);
  if (start == std::string::npos || (start2 != std::string::npos && start2 > start)) start = start2;
  return doc.substr(start, doc.find("</w:p>", at) - start);
}

std::filesystem::path thesis(const std::string& name) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:rPr><w:sz w:val="21"/></w:rPr></w:style>)" +
      style("1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:sz w:val="36"/>)", "paragraph", "a") +
      style("2", "heading 2", R"(<w:outlineLvl w:val="1"/>)", R"(<w:sz w:val="32"/>)", "paragraph", "a") +
      style("3", "heading 3", R"(<w:outlineLvl w:val="2"/>)", R"(<w:sz w:val="30"/>)", "paragraph", "a") +
      style("4", "heading 4", R"(<w:outlineLvl w:val="3"/>)", R"(<w:sz w:val="28"/>)", "paragraph", "a");
  const std::string pictured =
      "<w:p><w:r><w:t>主界面是用户看到的第一个界面，也是用户点击最多的界面，下图是它的样子。</w:t></w:r>"
      "<w:r><w:pict/></w:r></w:p>";
  return testing::DocxBuilder()
      .styles(styles)
      .body(para("第1章 绪论", "1") + para("1.1 研究背景", "2") + para("1.1.1 研究目的", "3") +
            para("独热编码（One-Hot Encoding）", "4") + para("独热编码是最简单的文本表示方法，这里是一段正文。") +
            pictured + para("第2章 方法", "1") + para("这一章的正文同样足够长，用来让正文的规则生效。"))
      .write(testing::scratch_dir("fix_promise") / (name + ".docx"));
}

TEST(FixPromise, HeadingAndBodyFindingsAreGoneAfterTheFix) {
  const auto src = thesis("in");
  const auto dst = src.parent_path() / "out.docx";
  const Json profile = profile_with_body({{"sz", 24}, {"line_rule", "auto"}, {"line_val", 360}});

  const SplitIssues first = _split_issues(_diagnose(src, profile).all);
  const std::set<std::string> promised = requirement_keys(first.auto_fixable);
  for (const char* k : {"一级标题字号应为", "三级标题字号应为", "正文字号应为", "正文行距应为"}) {
    bool seen = false;
    for (const std::string& p : promised) seen |= p.rfind(k, 0) == 0;
    EXPECT_TRUE(seen) << k;
  }
  // The thesis's own heading 1..3 are the template's styles by name, whatever their ids.
  for (const Issue& i : _diagnose(src, profile).all) EXPECT_FALSE(text::contains(i.msg, "未使用学校指定样式")) << i.msg;

  Json p = profile;
  std::ostringstream err;
  headings_fix::fix(src, dst, p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  for (const std::string& k : requirement_keys(_split_issues(_diagnose(dst, profile).all).auto_fixable))
    EXPECT_FALSE(promised.count(k)) << "still there after the fix: " << k;

  zip::Reader z(dst);
  const std::string styles = z.read_if_exists("word/styles.xml").value_or("");
  const std::string doc = z.read_if_exists("word/document.xml").value_or("");
  // The template's heading 3 replaced the thesis's heading 3, not its heading 4 of the same id, and
  // is based on the thesis's body style, not on the thesis's heading 1 that has the template's id.
  const std::string h3 = xml_of_style(styles, "3"), h4 = xml_of_style(styles, "4"), h1 = xml_of_style(styles, "1");
  EXPECT_NE(h3.find("heading 3"), std::string::npos) << h3;
  EXPECT_NE(h3.find("<w:basedOn w:val=\"a\"/>"), std::string::npos) << h3;
  EXPECT_NE(h3.find("<w:next w:val=\"a\"/>"), std::string::npos) << h3;
  EXPECT_NE(h4.find("heading 4"), std::string::npos) << h4;
  EXPECT_NE(h4.find("<w:outlineLvl w:val=\"3\"/>"), std::string::npos) << h4;
  EXPECT_EQ(h1.find("<w:basedOn w:val=\"1\"/>"), std::string::npos) << h1;
  // The fourth-level heading keeps its own style and its level.
  EXPECT_NE(para_with(doc, "独热编码（").find("<w:pStyle w:val=\"4\"/>"), std::string::npos) << para_with(doc, "独热编码（");
  // Body text beside a picture gets the body format; the picture's run is left alone.
  const std::string pictured = para_with(doc, "主界面是用户");
  EXPECT_NE(pictured.find("<w:sz w:val=\"24\"/>"), std::string::npos) << pictured;
  EXPECT_NE(pictured.find("w:line=\"360\""), std::string::npos) << pictured;
  EXPECT_NE(pictured.find("<w:r><w:pict/></w:r>"), std::string::npos) << pictured;
}

TEST(FixPromise, ExactBodyLineLeavesPictureParagraphsToTheStudent) {
  // An exact line height would clip the picture: the fix leaves that paragraph, and the check does
  // not promise it.
  const auto src = thesis("exact");
  const auto dst = src.parent_path() / "exact-out.docx";
  const Json profile = profile_with_body({{"sz", 24}, {"line_rule", "exact"}, {"line_val", 20}});
  auto pictured_examples = [&](const std::filesystem::path& f) {
    long long n = 0;
    for (const Issue& i : _diagnose(f, profile).all)
      if (text::starts_with(i.msg, "正文") && text::contains(i.msg, "主界面是用户")) ++n;
    return n;
  };
  EXPECT_EQ(pictured_examples(src), 0);
  Json p = profile;
  std::ostringstream err;
  headings_fix::fix(src, dst, p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  const std::string doc = zip::Reader(dst).read_if_exists("word/document.xml").value_or("");
  EXPECT_EQ(para_with(doc, "主界面是用户").find("w:lineRule"), std::string::npos) << para_with(doc, "主界面是用户");
  EXPECT_NE(para_with(doc, "这一章的正文").find("w:lineRule=\"exact\""), std::string::npos);
}

// The pages under their own titles and the picture paragraphs: the check names what the fix then
// changes there, and the lines it passes over (an abstract's title block) stay as they were.
TEST(FixPromise, FrontAndBackPagesAndPicturesAreFoundAsTheFixFormatsThem) {
  const std::string centred = R"(<w:jc w:val="center"/>)";
  const std::string block = para("基于格式检查的研究", "", centred);
  // The template's word to the author, in red on the page it describes: no text of the page.
  const std::string instruction = para("“致谢”用三号黑体加粗居中，两字之间空4个半角空格。", "", R"(<w:ind w:firstLine="319"/>)",
                                       R"(<w:color w:val="FF0000"/>)");
  const std::string picture =
      R"(<w:p><w:pPr><w:spacing w:line="300" w:lineRule="exact"/><w:ind w:firstLineChars="200"/><w:jc w:val="left"/></w:pPr>)"
      R"(<w:r><w:pict/></w:r></w:p>)";
  const auto src = testing::DocxBuilder()
                       .body(para("摘  要", "", centred) + block +
                             para("本文研究学位论文的格式检查，这一段是摘要的正文，足够长。") +
                             para("关键词：格式；论文") +
                             para("ABSTRACT", "", R"(<w:ind w:firstLine="198"/>)" + centred) +
                             para("This thesis studies the format of theses, and this is its abstract.", "",
                                  R"(<w:ind w:firstLineChars="200"/>)") +
                             para("第1章 绪论", "", centred) +
                             para("正文的第一段，这里是一段足够长的正文，用来让正文的规则生效。", "",
                                  R"(<w:ind w:firstLineChars="200"/>)") +
                             picture + para("图1-1 主界面", "", centred) + para("参考文献", "", centred) +
                             para("[1] 张三. 论文格式[M]. 北京: 科学出版社, 2020.") + para("致  谢", "", centred) +
                             para("感谢导师的指导，这一段是致谢的正文。", "", R"(<w:ind w:firstLine="210"/>)") + instruction)
                       .write(testing::scratch_dir("fix_promise_pages") / "in.docx");
  const auto dst = src.parent_path() / "out.docx";
  Json profile = Json::object();
  profile["levels"]["abstract"] = {{"indent_type", "first"}, {"indent_chars", 2}};
  profile["levels"]["en_abstract_title"] = {{"align", "center"}, {"indent_type", "first"}, {"indent_chars", 0}};
  profile["levels"]["ack"] = {{"indent_type", "first"}, {"indent_chars", 2}};

  auto keys = [&](const std::filesystem::path& f) {
    std::set<std::string> out;
    for (const Issue& i : _diagnose(f, profile).all)
      for (const char* k : {"摘要正文", "英文摘要标题", "致谢正文", "图片段落"})
        if (text::starts_with(i.msg, k)) out.insert(key_of(i.msg));
    return out;
  };
  EXPECT_EQ(keys(src), (std::set<std::string>{"摘要正文首行缩进应为 2 字符（模板）（本文研究学位论文的格式检查…）",
                                              "英文摘要标题应无缩进（模板）（ABSTRACT）",
                                              "致谢正文首行缩进应为 2 字符（模板）（感谢导师的指导，这一段是致…）",
                                              "图片段落未居中（其下：图1-1 主界面）", "图片段落有首行缩进（其下：图1-1 主界面）",
                                              "图片段落为固定行距，图片只显示一行高（应为单倍行距）（其下：图1-1 主界面）"}));
  Json p = profile;
  std::ostringstream err;
  headings_fix::fix(src, dst, p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  EXPECT_TRUE(keys(dst).empty()) << ::testing::PrintToString(keys(dst));
  const std::string doc = zip::Reader(dst).read_if_exists("word/document.xml").value_or("");
  EXPECT_EQ(para_with(doc, "基于格式检查的研究"), para_with(block, "基于格式检查的研究"));
  EXPECT_EQ(para_with(doc, "两字之间空4个半角空格"), para_with(instruction, "两字之间空4个半角空格"));
}

// A reference list Word numbers: the entries' style is List Paragraph (left 720), their list level
// gives them a hanging indent of 420 (two characters of 五号), their text is 楷体 where 宋体 is
// asked. Checker, fixer, records and comments read the list's indent: the entries meet the hanging
// indent, their records and comments name the font alone, and the copy checks clean.
TEST(FixPromise, WordNumberedEntriesShowTheirListsIndent) {
  const std::string styles =
      R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:eastAsia="宋体"/><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>)"
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)" +
      style("1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", "", "paragraph", "a") +
      style("lp", "List Paragraph", R"(<w:ind w:left="720"/>)", "", "paragraph", "a");
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:lvlText w:val="[%1]"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
  const std::string numbered = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  const std::string kai = R"(<w:rFonts w:eastAsia="楷体"/>)";
  const auto src = testing::DocxBuilder()
                       .styles(styles)
                       .numbering(numbering)
                       .body(para("第1章 绪论", "1") + para("这是正文，内容足够长，用来让正文的规则生效。") + para("参考文献", "1") +
                             para("张三. 论文格式研究[J]. 学报, 2020, 1(2): 3-4.", "lp", numbered, kai) +
                             para("李四. 排版规范研究[M]. 北京: 出版社, 2021.", "lp", numbered, kai))
                       .write(testing::scratch_dir("fix_promise") / "numbered-refs.docx");
  const auto dst = src.parent_path() / "numbered-refs-out.docx", again = src.parent_path() / "numbered-refs-again.docx";
  Json profile = Json::object();
  profile["levels"]["reference"] = {{"zh_font", "宋体"}, {"sz", 21}, {"size", "五号"}, {"hanging_chars", 2}};
  profile["levels"]["reference_heading"] = {{"align", "center"}};

  auto findings = [&](const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (const Issue& i : _diagnose(path, profile).all)
      if (text::contains(i.msg, "参考文献")) out.push_back(i.msg);
    return out;
  };
  const std::vector<std::string> before = findings(src);
  for (const std::string& m : before) EXPECT_FALSE(text::contains(m, "悬挂缩进")) << m;
  EXPECT_FALSE(before.empty());

  for (bool modify : {true, false}) {
    Json p = profile;
    std::ostringstream err;
    const headings_fix::FixResult r = headings_fix::fix(
        src, modify ? dst : again, p, headings_fix::FixContext{.modify = modify, .add_comments = true, .author = ""}, err);
    size_t entries = 0;
    for (const headings_fix::Change& c : r.applied) {
      if (c.kind != "reference") continue;
      ++entries;
      EXPECT_EQ(c.old, "字体 楷体") << modify;
      EXPECT_EQ(c.new_, "字体 宋体") << modify;
      const std::string comment = headings_fix::_comment_text_for_change(c);
      EXPECT_FALSE(text::contains(comment, "缩进")) << comment;
    }
    EXPECT_EQ(entries, 2u) << modify;
  }
  // The copy keeps the list's indent: the fix wrote none of its own.
  const std::string doc = zip::Reader(dst).read("word/document.xml");
  EXPECT_FALSE(text::contains(para_with(doc, "张三"), "w:ind")) << para_with(doc, "张三");
  EXPECT_TRUE(findings(dst).empty()) << ::testing::PrintToString(findings(dst));
  Json p = profile;
  std::ostringstream err;
  const headings_fix::FixResult second =
      headings_fix::fix(dst, again, p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  for (const headings_fix::Change& c : second.applied)
    ADD_FAILURE() << c.kind << " 「" << c.text << "」 " << c.old << " → " << c.new_;
}

// The template's headings are based on its body style 「a」; in the thesis 「a」 is the numbered
// reference-list style. The copy's headings are based on the thesis's body style instead: they
// show no list number and no list indent, and a second fix leaves them as they are.
TEST(FixPromise, HeadingsAreNotBasedOnAListStyleOfTheTemplatesBodyId) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="a0"><w:name w:val="Normal"/><w:rPr><w:sz w:val="21"/></w:rPr></w:style>)" +
      style("a", "参考文献", R"(<w:numPr><w:numId w:val="1"/></w:numPr><w:ind w:left="420" w:hanging="420"/>)", "", "paragraph", "a0") +
      style("1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:sz w:val="36"/>)", "paragraph", "a0") +
      style("2", "heading 2", R"(<w:outlineLvl w:val="1"/>)", R"(<w:sz w:val="32"/>)", "paragraph", "a0");
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:lvlText w:val="[%1]"/><w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
  const auto src = testing::DocxBuilder()
                       .styles(styles)
                       .numbering(numbering)
                       .body(para("第1章 绪论", "1") + para("1.1 研究背景", "2") + para("这是正文，内容足够长，用来让正文的规则生效。") +
                             para("参考文献", "1") + para("张三. 论文格式研究[J]. 学报, 2020, 1(2): 3-4.", "a"))
                       .write(testing::scratch_dir("fix_promise") / "list-id.docx");
  Json profile = Json::object();
  const char* names[] = {"heading 1", "heading 2"};
  for (int lvl = 1; lvl <= 2; ++lvl) {
    const std::string id = std::to_string(lvl);
    const std::string def = "<w:style xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                            "w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + names[lvl - 1] +
                            "\"/><w:basedOn w:val=\"a\"/><w:next w:val=\"a\"/><w:pPr><w:outlineLvl w:val=\"" +
                            std::to_string(lvl - 1) + "\"/></w:pPr><w:rPr><w:sz w:val=\"28\"/></w:rPr></w:style>";
    profile["headingStyles"][id] = {{"level", lvl}, {"styleId", id}, {"name", names[lvl - 1]}, {"xml", def}};
    profile["levels"][id] = {{"sz", 28}};
  }
  const auto dst = src.parent_path() / "list-id-out.docx", again = src.parent_path() / "list-id-again.docx";
  for (const auto& [from, to] : {std::pair{src, dst}, std::pair{dst, again}}) {
    Json p = profile;
    std::ostringstream err;
    headings_fix::fix(from, to, p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  }
  const std::string copy_styles = zip::Reader(dst).read("word/styles.xml");
  for (const char* id : {"1", "2"}) {
    const std::string def = xml_of_style(copy_styles, id);
    EXPECT_TRUE(text::contains(def, R"(<w:basedOn w:val="a0"/>)")) << def;
    EXPECT_TRUE(text::contains(def, R"(<w:next w:val="a0"/>)")) << def;
  }
  const docxutils::Thesis t = docxutils::load_thesis(dst);
  for (pugi::xml_node p : xml::descendants(t.root(), "w:p"))
    if (docxutils::outline_level(t.fmt, p))
      EXPECT_FALSE(docxutils::list_numbering(t.fmt, p)) << docxutils::para_text(p);
  EXPECT_EQ(zip::Reader(dst).read("word/document.xml"), zip::Reader(again).read("word/document.xml"));
}

}  // namespace
}  // namespace dorvane::format_checker
