/*
 * Markdown goes through the converter here at two depths. The first tests compare the XML built in
 * memory with a table of expected paragraphs, so a failure points to one kind of line. The next
 * one writes a package to disk twice and checks its members, its page setup and what is left in
 * the folder. The last converts the report of a real check and reads it back with python-docx,
 * then with LibreOffice; it is skipped without the corpus file and stops early without
 * LibreOffice.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "engine/engine.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"

namespace dorvane::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The body's paragraphs as "style|text" ("|text" without a style), read with a plain scan.
std::vector<std::string> paragraphs_of(const std::string& md) {
  const std::string doc = md_document_xml(md);
  std::vector<std::string> out;
  size_t pos = 0;
  // The closing bracket is part of the search text, which keeps the scan from stopping at w:pPr or
  // w:pBdr.
  while ((pos = doc.find("<w:p>", pos)) != std::string::npos) {
    const size_t end = doc.find("</w:p>", pos);
    const std::string p = doc.substr(pos, end - pos);
    std::string style;
    if (size_t s = p.find("w:pStyle w:val=\""); s != std::string::npos) {
      // 16 is the length of the text just found, so s now points at the first character of the
      // style name.
      s += 16;
      style = p.substr(s, p.find('"', s) - s);
    }
    // 26 is the length of this opening tag. Only the first text run is read, so a paragraph split
    // into several runs would come out shortened and fail its comparison.
    const size_t t = p.find("<w:t xml:space=\"preserve\">") + 26;
    out.push_back(style + "|" + p.substr(t, p.find("</w:t>", t) - t));
    pos = end;
  }
  return out;
}

TEST(MdToDocx, LineKinds) {
  struct Case {
    std::string md;
    std::vector<std::string> want;
  };
  // One to three hashes make a heading only when a space follows, and just one space is removed.
  // Lines of white space, the ideographic space included, give no paragraph. "- " is stripped to
  // "-" before the bullet test, so it stays plain text. Paired asterisks and backticks vanish
  // while the lone one in 1*2 stays.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n  \n\u3000\u3000\n\t\n", {}},
      {"### 三级标题", {"Heading3|三级标题"}},
      {"## 二级\n# 一级", {"Heading2|二级", "Heading1|一级"}},
      {"#### 四个井号\n####无空格\n#直接文字", {"|#### 四个井号", "|####无空格", "|#直接文字"}},
      {"- **[严重]** 标题字号不符\n* 星号项\n-紧贴\n- ", {"|• [严重] 标题字号不符", "|• 星号项", "|-紧贴", "|-"}},
      {"a**b**c `code` 1*2", {"|abc code 1*2"}},
      {"\u3000\u3000全角空格在前", {"|全角空格在前"}},
      {"& < > \" '", {"|&amp; &lt; &gt; &quot; '"}},
      {"  ## 缩进的二级", {"Heading2|缩进的二级"}},
      {"##  两个空格", {"Heading2| 两个空格"}},
      {"> 说明行\n>紧贴\n| a | b |", {"Quote|说明行", "Quote|紧贴", "|| a | b |"}},
      {"控制\x01字符\x1f与\uFFFE", {"|控制字符与"}},
  };
  for (const Case& c : cases) EXPECT_EQ(paragraphs_of(c.md), c.want) << c.md;
  // A rule is an empty paragraph with a bottom border, not three dashes.
  EXPECT_THAT(md_document_xml("---"), HasSubstr("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\""));
  EXPECT_THAT(md_document_xml("---"), ::testing::Not(HasSubstr("---")));
  // CR LF and a lone CR must end a line just as LF does.
  EXPECT_EQ(paragraphs_of("# 甲\r\n- 乙\r\n丙\r"), paragraphs_of("# 甲\n- 乙\n丙\n"));
  // A vertical tab and U+2028 also split lines, so neither reaches the XML as a character.
  EXPECT_EQ(paragraphs_of("甲\v乙\u2028丙"), (std::vector<std::string>{"|甲", "|乙", "|丙"}));
}

// Both calls write to the same path, whose name has Chinese characters and a space, so the second
// must replace the first document completely.
TEST(MdToDocx, PackageMembersAndReplacement) {
  const fs::path dir = testing::scratch_dir("md");
  const fs::path out = dir / files::from_utf8("体检报告 1.docx");
  md_to_docx("# 第一份", files::to_utf8(out));
  md_to_docx("# 第二份\n", files::to_utf8(out));
  std::vector<std::string> names;
  for (const auto& e : zip::entries(out)) {
    names.push_back(e.name);
    // 8 is the ZIP method number for deflate; a stored member would show 0.
    EXPECT_EQ(e.method, 8) << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                             "word/styles.xml", "word/_rels/document.xml.rels"}));
  zip::Reader z(out);
  const std::string doc = z.read("word/document.xml");
  EXPECT_THAT(doc, HasSubstr("第二份"));
  EXPECT_THAT(doc, ::testing::Not(HasSubstr("第一份")));
  // Page sizes are in twentieths of a point: 11906 by 16838 is A4, and a margin of 1440 is 72
  // points, or one inch.
  EXPECT_TRUE(doc.ends_with(
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
      "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>"));
  const std::string styles = z.read("word/styles.xml");
  EXPECT_THAT(styles, HasSubstr("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"));
  EXPECT_THAT(styles, HasSubstr("<w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/><w:rPr><w:b/><w:sz w:val=\"26\"/>"));
  for (const std::string& part : {std::string("[Content_Types].xml"), std::string("word/_rels/document.xml.rels")}) {
    EXPECT_TRUE(z.read(part).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<"));
  }
  z.close();
  size_t files_in_dir = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  EXPECT_EQ(files_in_dir, 1u) << "no temporary file left";

  // A missing parent folder is an error for the caller, and the failed call must not create it.
  EXPECT_THROW(md_to_docx("x", files::to_utf8(dir / "no-folder" / "a.docx")), Error);
  EXPECT_FALSE(fs::exists(dir / "no-folder"));
}

// The report's marks as a reader of the report understands them.
TEST(MdToDocx, MarksReadAsWords) {
  // A coloured mark before a bold tag turns the tag into a word in 【】, but a bare [严重] stays as
  // written. Where the level is already spelled out, as in 🔴高危, the mark is just dropped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"- 🔴 **[高]** 标题字号不符", "|• 【高】标题字号不符"},
      {"- 🟢 **[低]** 一级标题字号应为 三号（模板）", "|• 【低】一级标题字号应为 三号（模板）"},
      {"- ℹ️ **[info]** 检测到致谢页", "|• 【说明】检测到致谢页"},
      {"- 严重程度分布：🔴高危 **3** · 🟡中危 **2** · 🟢低危 **1**", "|• 严重程度分布：高危 3 · 中危 2 · 低危 1"},
      {"> ⚠️ 本报告为【通用规范体检】", "Quote|【注意】本报告为【通用规范体检】"},
      {"✅ 无。", "|√ 无。"},
      {"> 📌 结构页", "Quote|【提示】结构页"},
      {"> ℹ️ （一）项", "Quote|【说明】（一）项"},
      {"> ✨ 格式已达标", "Quote|格式已达标"},
      {"- [严重] 不是分级", "|• [严重] 不是分级"},
  };
  for (const auto& [md, want] : cases) EXPECT_EQ(paragraphs_of(md), std::vector<std::string>{want}) << md;
}

// A real check report opens in python-docx and LibreOffice with its headings and bullets.
TEST(MdToDocx, CheckReportOpensInOtherReaders) {
  DORVANE_CORPUS_FILE_OR_SKIP(thesis, "theses/zutxs-2018.docx");
  const fs::path dir = testing::scratch_dir("md-real");
  const std::string report = run_check(files::to_utf8(thesis));
  const fs::path out = dir / "报告.docx";
  md_to_docx(report, files::to_utf8(out));

  const char* script = R"(
import sys, docx
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    print(p.style.name + "\t" + p.text)
)";
  // With -c, Python puts "-c" in sys.argv[0], so the document path arrives as sys.argv[1].
  process::Result r = process::run({"/usr/bin/python3", "-c", script, out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int headings = 0, bullets = 0;
  for (const std::string& line : text::splitlines(r.out)) {
    // python-docx reports the built-in style stored as "heading 2" under the name "Heading 2",
    // hence the capital here.
    if (line.starts_with("Heading 1\t") || line.starts_with("Heading 2\t") || line.starts_with("Heading 3\t")) {
      ++headings;
    }
    if (line.starts_with("Normal\t• ")) ++bullets;
  }
  EXPECT_GT(headings, 2) << r.out;
  EXPECT_GT(bullets, 0) << r.out;
  // Nothing of the Markdown source or the checker's codes is left for the reader.
  for (const char* raw : {"\t>", "sz=", "firstLineChars", "🔴", "🟡", "🟢", "⚠", "✅", "**"}) {
    // The script prints a tab before each text, so "\t>" catches a quote mark left at the start of
    // a paragraph.
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr(raw))) << raw;
  }

  const auto converted = testing::soffice_convert({out}, "txt:Text", dir);
  if (!converted) GTEST_SKIP() << "LibreOffice absent";
  r = *converted;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string txt = files::read_file(dir / "报告.txt");
  EXPECT_THAT(txt, HasSubstr("• "));
  // The report is expected to open with a "# " heading; cutting two characters leaves the title as
  // a reader sees it.
  const std::string first = text::strip(text::splitlines(report).front()).substr(2);
  EXPECT_THAT(txt, HasSubstr(first));
}

}  // namespace
}  // namespace dorvane::engine
