// What the tools write, as other readers and the tools themselves meet it: LibreOffice shows every
// paragraph of a commented copy, a copy no tool would read back is not written, and a package the
// tools cannot read truthfully is refused by each of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/soffice.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::run_tool;
using testing::para;

std::string member_of(const fs::path& docx, const std::string& name) {
  zip::Reader z(docx, zip::Limits{UINT64_MAX, UINT64_MAX});
  return z.read_if_exists(name).value_or("");
}

std::string sdt(const std::string& inner) {
  return "<w:sdt><w:sdtPr><w:id w:val=\"7\"/></w:sdtPr><w:sdtContent>" + inner + "</w:sdtContent></w:sdt>";
}

// A chapter title and a reference entry, each the first paragraph of a block content control, in
// the copies of every tool that comments: LibreOffice loses the text before a comment reference in
// such a paragraph, so a student who opens and saves the copy there would lose the paragraph.
TEST(CommentedCopies, LibreOfficeShowsTheParagraphThatOpensAContentControl) {
  const fs::path dir = testing::scratch_dir("copies_sdt");
  const fs::path in =
      testing::DocxBuilder()
          .body(para("第1章 绪论", "Heading1") + para("本章介绍研究背景，这是一段正文。"))
          // In 宋体, which the fix changes to a heading's 黑体: a record, so a comment, on the title.
          .body(sdt(para("第2章 系统设计", "Heading1", "", R"(<w:rFonts w:eastAsia="宋体"/>)") +
                    para("本章给出系统的设计，这是一段正文。")))
          .body(para("参考文献", "Heading1"))
          .body(sdt(para("[1] 作者甲,作者乙.论文题目一[J].某学报,2020,12(3):45-50.") +
                    para("[2] 作者丙. 书名二[M]. 北京: 科学出版社, 2015.")))
          .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
          .write(dir / "in.docx");
  const std::string src = files::to_utf8(in);
  auto out = [&](const char* name) { return files::to_utf8(dir / name); };
  const std::vector<std::vector<std::string>> runs = {{"headings-fix", src, out("fixed.docx")},
                                                      {"headings-fix", src, out("annotated.docx"), "--no-modify"},
                                                      {"ref-reformat", src, "-o", out("refs.docx")}};
  std::vector<fs::path> copies;
  for (const auto& r : runs) {
    const process::Result res = run_tool(r[0], {r.begin() + 1, r.end()});
    ASSERT_EQ(res.exit_code, 0) << r[0] << res.out << res.err;
    copies.push_back(r[0] == "ref-reformat" ? dir / "refs.docx" : fs::path(r[2]));
  }
  // Each copy comments the first paragraph of a control, else it would not show the case.
  for (const fs::path& c : copies) {
    const xml::Document doc = xml::parse(member_of(c, "word/document.xml"), "word/document.xml");
    bool commented = false;
    for (pugi::xml_node content : xml::descendants(doc.root(), "w:sdtContent"))
      commented = commented || xml::first_descendant(content.child("w:p"), "w:commentReference");
    EXPECT_TRUE(commented) << c.filename() << " has no comment on a control's first paragraph";
  }

  const fs::path txt = testing::scratch_dir("copies_sdt_txt");
  if (!testing::soffice_convert(copies, "txt:Text (encoded):UTF8", txt)) GTEST_SKIP() << "LibreOffice absent";
  for (const fs::path& c : copies) {
    std::vector<std::string> lines;
    for (const std::string& l : text::splitlines(files::read_file(txt / (c.stem().string() + ".txt"))))
      if (std::string t = text::strip(l); !t.empty()) lines.push_back(text::starts_with(t, "[1]") ? text::slice(t, 0, 7) : t);
    EXPECT_THAT(lines, ::testing::Contains("第2章 系统设计")) << c.filename();
    EXPECT_THAT(lines, ::testing::Contains("[1] 作者甲")) << c.filename();
    EXPECT_THAT(lines, ::testing::Contains("本章给出系统的设计，这是一段正文。")) << c.filename();
  }
}

// A copy the fixer would write past the caps the tools read under (every paragraph given its look
// and a comment) is not written, and the fixer says why; nothing of it is left in the folder.
TEST(LargeCopy, NotWrittenWhenNoToolWouldReadItBack) {
  std::string body_line;
  for (int i = 0; i < 30; ++i) body_line += "本章介绍研究背景。";
  // Bookmarks the fixer keeps as they are, long names of bytes without tags or text; elements of no
  // namespace, tags without bytes.
  auto bookmarks = [](int n, size_t name_length) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += "<w:bookmarkStart w:id=\"" + std::to_string(i) + "\" w:name=\"b" + std::string(name_length, 'x') +
             "\"/><w:bookmarkEnd w:id=\"" + std::to_string(i) + "\"/>";
    return out;
  };
  // Elements of twenty attributes each: the tags and attributes reach their cap long before the
  // elements reach theirs.
  auto attributed = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += "<x";
      for (int a = 0; a < 20; ++a) out += " a" + std::to_string(a) + "=\"\"";
      out += "/>";
    }
    return out;
  };
  struct Case {
    const char* name;
    int paragraphs;
    std::string inside;  // in each paragraph before its text
    uint64_t padding;    // a part of white space the fixer copies as it is
    const char* says;
  };
  const Case cases[] = {
      // About 4.7 KB a paragraph before and 450 bytes more once fixed: the main part passes 96 MiB.
      {"a main part past 96 MiB once fixed", 20000, bookmarks(1, 3800), 0, "副本中的部件 word/document.xml 解压后将有"},
      // The parts near 128 MiB in all before; the comments take them past it.
      {"parts past 128 MiB in all once fixed", 200, "", 1, "副本的 XML 部件解压后共有"},
      // 783 tags and attributes a paragraph before, about 45 more once fixed and commented: past 8
      // million.
      {"tags and attributes past 8 million once fixed", 10000, attributed(37), 0, "个标签与属性，超过本程序读取文档时的上限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testing::scratch_dir("large_copy");
    std::string body = para("第1章 绪论", "Heading1");
    for (int i = 0; i < c.paragraphs; ++i)
      body += "<w:p>" + c.inside + "<w:r><w:t>" + body_line + "</w:t></w:r></w:p>";
    testing::DocxBuilder b;
    b.body(body).styles(testing::style("Heading1", "heading 1", "", "<w:b/>"));
    if (c.padding) {
      uint64_t parts = 0;
      for (const auto& m : b.members())
        if (text::ends_with(m.name, ".xml") || text::ends_with(m.name, ".rels")) parts += m.data.size();
      const uint64_t half = (zip::kMaxTotalBytes - parts - (16u << 10)) / 2;
      for (const char* name : {"customXml/item1.xml", "customXml/item2.xml"})
        b.member(name, "<?xml version=\"1.0\"?><pad>" + std::string(half - 32, ' ') + "</pad>");
    }
    const fs::path in = b.write(dir / "in.docx");
    const fs::path copy = dir / "fixed.docx";
    const process::Result r = run_tool("headings-fix", {files::to_utf8(in), files::to_utf8(copy)});
    EXPECT_NE(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_THAT(r.err, HasSubstr("本程序将无法再读取这份副本，因此未写出"));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"in.docx"});
  }
}

// A thesis at the bound, a third of its paragraphs in text boxes (Word writes each twice), is read,
// and the copy the fixer makes of it is read by the checker and the fixer in turn; a paragraph
// more is refused by every reader with what was counted.
TEST(LargeCopy, AThesisAtTheBoundIsFixedAndItsCopyReadBack) {
  const fs::path dir = testing::scratch_dir("cap_copy");
  const std::string box_para = "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:inline>"
                               "<wp:extent cx=\"900000\" cy=\"300000\"/><wp:docPr id=\"1\" name=\"t\"/><a:graphic>"
                               "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
                               "<wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>框</w:t></w:r></w:p></w:txbxContent></wps:txbx>"
                               "<wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></mc:Choice>"
                               "<mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>框</w:t></w:r></w:p>"
                               "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
  xml::Counted one;
  one.paragraphs = one.elements = 1;
  const uint64_t each = docxutils::document_cost({one});
  const size_t boxes = static_cast<size_t>(docxutils::COST_BOUND / each / 6);
  auto write = [&](const std::string& body, const fs::path& path) {
    testing::DocxBuilder b;
    b.body(body).styles(testing::style("Heading1", "heading 1", "", "<w:b/>"));
    return b.write(path);
  };
  std::string body = para("第1章 绪论", "Heading1") + para("本章介绍研究背景，这是一段正文。");
  for (size_t i = 0; i < boxes; ++i) body += box_para;
  // Filled up to the bound with empty paragraphs, from what the boxes come to as the tools count it.
  const fs::path probe = write(body, dir / "probe.docx");
  const zip::Reader z = docxutils::open_docx(probe);
  const xml::Counted counted = docxutils::read_part(z, "word/document.xml", "w:p")->counts();
  const xml::Counted styles = docxutils::read_part(z, "word/styles.xml", "w:style")->counts();
  const uint64_t cost = docxutils::document_cost({counted, styles.named, 0, styles.elements});
  const size_t fill = static_cast<size_t>((docxutils::COST_BOUND - cost) / each);
  const size_t paragraphs = counted.named + fill;
  std::string filler;
  for (size_t i = 0; i < fill; ++i) filler += "<w:p/>";
  const fs::path at_cap = write(body + filler, dir / "at_cap.docx"), over = write(body + filler + "<w:p/>", dir / "over.docx");
  const std::string copy = files::to_utf8(dir / "fixed.docx");
  const process::Result fixed = run_tool("headings-fix", {files::to_utf8(at_cap), copy});
  ASSERT_EQ(fixed.exit_code, 0) << fixed.out << fixed.err;
  const process::Result checked = run_tool("format-checker", {copy});
  EXPECT_LE(checked.exit_code, 1) << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("论文格式校验报告"));
  const process::Result again = run_tool("headings-fix", {copy, files::to_utf8(dir / "again.docx")});
  EXPECT_EQ(again.exit_code, 0) << again.err;

  for (const char* tool : {"format-checker", "headings-fix"}) {
    std::vector<std::string> args = {files::to_utf8(over)};
    if (std::string(tool) == "headings-fix") args.push_back(files::to_utf8(dir / "o.docx"));
    const process::Result r = run_tool(tool, args);
    EXPECT_NE(r.exit_code, 0) << tool;
    EXPECT_THAT(r.err, HasSubstr("有 " + std::to_string(paragraphs + 1) + " 个段落（其中 " + std::to_string(2 * boxes) +
                                 " 个在文本框中）")) << tool;
    EXPECT_THAT(r.err, HasSubstr("至多约可处理")) << tool;
    EXPECT_THAT(r.err, HasSubstr("拆分")) << tool;
  }
}

// A strict package names everything in other namespaces: read as a transitional one it has no
// paragraphs, and what the tools write into it is markup it does not take. Every tool refuses it.
TEST(StrictPackage, RefusedByEveryTool) {
  const fs::path dir = testing::scratch_dir("strict");
  const std::string strict_w = "http://purl.oclc.org/ooxml/wordprocessingml/main";
  const fs::path in =
      testing::DocxBuilder()
          .document("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\"" + strict_w +
                    "\"><w:body><w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>第1章 绪论</w:t></w:r></w:p>"
                    "<w:p><w:r><w:t>本章介绍研究背景，这是一段正文。</w:t></w:r></w:p><w:sectPr/></w:body></w:document>")
          .member("_rels/.rels",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                  "Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\" "
                  "Target=\"word/document.xml\"/></Relationships>")
          .write(dir / "strict.docx");
  const std::string src = files::to_utf8(in);
  const fs::path profile = dir / "p.json";
  files::atomic_write(profile, R"({"levels": {"body": {"zh_font": "宋体", "sz": 24}}})");
  auto out = [&](const char* name) { return files::to_utf8(dir / name); };
  const std::vector<std::vector<std::string>> runs = {
      {"format-profile", src, "-o", out("p2.json")},
      {"format-check", src, files::to_utf8(profile), "-o", out("r.md")},
      {"format-checker", src},
      {"format-checker", src, "--profile", files::to_utf8(profile)},
      {"headings-fix", src, out("fixed.docx"), "--profile", files::to_utf8(profile)},
      {"headings-fix", src, out("notes.docx"), "--no-modify"},
      {"ref-reformat", src, "-o", out("refs.docx")},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(text::join(r, " "));
    const process::Result res = run_tool(r[0], {r.begin() + 1, r.end()});
    EXPECT_NE(res.exit_code, 0) << res.out;
    EXPECT_THAT(res.out + res.err, HasSubstr("「Strict Open XML 文档」格式"));
    EXPECT_THAT(res.out, Not(HasSubstr("段落 0")));
  }
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"strict.docx", "p.json"}));
}

}  // namespace
}  // namespace dorvane
