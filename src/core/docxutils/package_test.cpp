/*
 * Tests the reading side of the Word layer from package bytes up to the records. Most cases build
 * a document in memory with DocxBuilder, pass it through parse_body to paragraphs(), and compare
 * the records with literal values. The loading cases write real files to a scratch directory
 * instead, because load, load_styles and style_xml take a path and must name it in their errors.
 * The records hold node handles into the parsed tree, so a test keeps the document alive for as
 * long as it reads them. Where a rule also exists as a function of its own, such as _has_image or
 * _para_in_toc, the record is checked against that function too. The last tests take a real thesis
 * and the cost limits.
 */
#include "core/docxutils/package.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/toc.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "base/error.hpp"
#include "base/files.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::DocxBuilder;
using testing::para;
using testing::run;
using testing::scratch_dir;
using testing::style;

// The picture run states a size of its own, 10. A reader that failed to pass over it would give sz
// 10 instead of the 24 of the text run beside it, so the mistake shows up in the comparison.
const char* kDrawingRun =
    R"(<w:r><w:rPr><w:noProof/><w:sz w:val="10"/></w:rPr><w:drawing><wp:inline><wp:extent cx="1" cy="1"/>)"
    R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic/>)"
    R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)";

// A parsed main document part built from body XML; the records point into `doc`.
struct Parsed {
  // Has to live as long as ps: each record's elem is a handle into this tree, not a copy of the
  // node.
  xml::Document doc;
  // Stays empty when no styles XML is given. Tests that call a contents rule directly pass its
  // address again.
  StylesMap styles;
  std::vector<Paragraph> ps;
};

// Wraps the body XML in a complete document part and reads it without touching the disk. With
// styles_xml empty and with_styles true, paragraphs() gets an empty map; with with_styles false it
// gets a null pointer, the case of a caller that has no styles at all.
Parsed parse_body(const std::string& body, const std::string& styles_xml = "", bool with_styles = true) {
  DocxBuilder b;
  b.body(body);
  Parsed r{xml::parse(b.document_xml(), "word/document.xml"), {}, {}};
  if (!styles_xml.empty()) {
    std::string part;
    // A second builder wraps the w:style elements in a full styles part, which is then picked out
    // of its members by name.
    for (const auto& m : DocxBuilder().styles(styles_xml).members()) {
      if (m.name == "word/styles.xml") part = m.data;
    }
    // This tree ends with the block. The map can outlive it because a StyleRecord holds strings
    // and no nodes.
    xml::Document sd = xml::parse(part, "word/styles.xml");
    r.styles = styles_from_xml(sd.root());
  }
  r.ps = paragraphs(r.doc.root(), with_styles ? &r.styles : nullptr);
  return r;
}

// All callers share one directory name, so a test that needs two packages side by side passes two
// different file names.
fs::path write_fixture(const DocxBuilder& b, const std::string& name = "t.docx") {
  return b.write(scratch_dir("package") / name);
}

// Gives the message of a dorvane::Error, or a marker text when f returns normally, so a test that
// searches for a reason fails and prints the marker. An exception of another type is not caught
// here and fails the test by itself.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// A member whose inflated size is over the reader's limit, streamed so the test needs no buffer.
zip_int64_t zeros_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  // The state is the count of bytes still to give. Opening does not set it back, so the source
  // yields its bytes in one pass.
  auto* left = static_cast<zip_uint64_t*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_READ: {
      // The last block may be shorter than the buffer: with 1024 left and a len of 8192, n is
      // 1024. The next call then returns 0, which libzip takes as the end of the data.
      zip_uint64_t n = std::min(len, *left);
      std::memset(data, 0, n);
      *left -= n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      // zip_stat_init marks no field as valid, so the source declares no size up front and libzip
      // learns it by reading to the end.
      zip_stat_init(st);
      return sizeof(*st);
    }
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The variadic list must end with -1. Seeking is not among the commands, which tells libzip
      // that this is a stream to be read forward.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

// Writes a package whose main part inflates to 1024 bytes more than the reader's member limit. The
// data is all zeros, so the compressed file stays small, and a content types part is present so
// that its absence cannot be the reason for the refusal.
fs::path write_bomb(const fs::path& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // libzip keeps just the pointer to this counter and to the bytes of `types`, and reads both in
  // zip_close, so they have to exist until then.
  static zip_uint64_t left;
  // Assigned on each call and not in the declaration: a static initializer runs once, and a second
  // call would find the counter already drained.
  left = zip::kMaxMemberBytes + 1024;
  zip_source_t* src = zip_source_function(za, zeros_source, &left);
  zip_file_add(za, "word/document.xml", src, 0);
  static const char types[] = "<Types/>";
  // The minus 1 leaves the terminating NUL out of the member, which is the 8 bytes of <Types/>.
  // The last argument, 0, tells libzip not to free the static array.
  zip_file_add(za, "[Content_Types].xml", zip_source_buffer(za, types, sizeof types - 1, 0), 0);
  // The archive is written here; the calls above only register the sources.
  zip_close(za);
  return path;
}

// ------------------------------------------------------------------------------------------
// Opening an untrusted package

TEST(Load, ReadsTheMainDocumentPart) {
  // The first paragraph is checked through the whole path: file, ZIP reader, parser and paragraph
  // walk.
  fs::path p = write_fixture(DocxBuilder().body(para("第一章 绪论")));
  Package pkg = load(p);
  EXPECT_STREQ(pkg.root().name(), "w:document");
  pkg.close();
  // The tree outlives the reader.
  ASSERT_EQ(paragraphs(pkg.root()).size(), 1u);
  EXPECT_EQ(paragraphs(pkg.root())[0].text, "第一章 绪论");
}

TEST(Load, BadPackagesGiveAClearChineseErrorNamingTheFile) {
  const fs::path dir = scratch_dir("bad");
  // Each case is a way to make the file and a piece of text that the error must hold. `make` runs
  // inside the loop, under the trace of its own case, and returns the path that the message has to
  // name.
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    const char* reason;
    bool whole_file = false;  // the file itself is unusable, so every reader fails alike
  };
  const Case cases[] = {
      {"missing file", [&] { return dir / "不存在.docx"; }, "文件不存在：", true},
      {"owner lock file",
       [&] {
         // The name and content follow the small owner file Word leaves beside an open document.
         // The hex escape ends at the z, so the literal is one control byte and five letters, the
         // 6 given; with 150 zero bytes the file has 156 bytes and no ZIP signature.
         fs::path p = dir / "~$论文.docx";
         std::ofstream(p, std::ios::binary) << std::string("\x05zhang", 6) << std::string(150, '\0');
         return p;
       },
       "不是 ZIP 压缩包", true},
      {"empty file",
       [&] {
         fs::path p = dir / "empty.docx";
         // Opening the stream already creates the file; nothing is written, so its length is 0.
         std::ofstream(p, std::ios::binary).flush();
         return p;
       },
       "无法读取 Word 文档", true},
      {"folder",
       [&] {
         // A directory can carry the .docx ending too, and must be told apart from a damaged file.
         fs::create_directories(dir / "folder.docx");
         return dir / "folder.docx";
       },
       "文件夹", true},
      {"no document part",
       [&] { return DocxBuilder().omit("word/document.xml").write(dir / "nodoc.docx"); },
       "缺少 word/document.xml"},
      {"invalid UTF-8",
       [&] { return DocxBuilder().body(para("ab\xff\xfe")).write(dir / "utf8.docx"); }, "word/document.xml"},
      {"unparsable XML",
       [&] { return DocxBuilder().document("<w:document><w:body>").write(dir / "xml.docx"); },
       "word/document.xml"},
      {"oversized member", [&] { return write_bomb(dir / "bomb.docx"); }, "word/document.xml"},
      // Word refuses it, and a copy of it would be refused here.
      {"no content types", [&] { return DocxBuilder().omit("[Content_Types].xml").write(dir / "noct.docx"); },
       "缺少 [Content_Types].xml", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is made outside error_of, so a failure while building the fixture is not taken for
    // the error under test.
    fs::path p = c.make();
    std::string msg = error_of([&] { load(p); });
    EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    EXPECT_NE(msg.find(files::to_utf8(p)), std::string::npos) << msg;
    // load_styles, style_xml and comments open the same untrusted file the same way.
    if (c.whole_file) {
      // Cases that lack or damage just the main part are left out here, since these two functions
      // read the styles part. For the rest it is enough that the path is named; the reason was
      // checked through load.
      EXPECT_NE(error_of([&] { load_styles(p); }).find(files::to_utf8(p)), std::string::npos);
      EXPECT_NE(error_of([&] { style_xml(p, "a"); }).find(files::to_utf8(p)), std::string::npos);
    }
  }
}

TEST(Load, BrokenStylesPartIsAnErrorButAMissingOneIsNot) {
  // A package without a styles part is valid: the map comes back empty and the style text is an
  // empty string, with no exception.
  fs::path none = write_fixture(DocxBuilder().body(para("x")), "nostyles.docx");
  EXPECT_TRUE(load_styles(none).empty());
  EXPECT_EQ(style_xml(none, "Normal"), "");

  // Neither element is closed, so the part exists but does not parse. The error must name the part
  // as well as the file, since the package itself opens.
  fs::path bad = write_fixture(DocxBuilder().styles("<?xml version=\"1.0\"?><w:styles><w:style>"), "bad.docx");
  std::string msg = error_of([&] { load_styles(bad); });
  EXPECT_NE(msg.find("word/styles.xml"), std::string::npos) << msg;
  EXPECT_NE(msg.find(files::to_utf8(bad)), std::string::npos) << msg;
}

// A strict package is refused, by its package relationship or its main part's namespace, rather
// than read as a document with no paragraphs.
TEST(Load, StrictPackageIsRefused) {
  // The markup is complete and would give one paragraph and a margin if its namespace were
  // accepted. Only the strict namespace name sets it apart from an ordinary document.
  const std::string doc = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\">"
                          "<w:body><w:p><w:r><w:t>x</w:t></w:r></w:p><w:sectPr><w:pgMar w:top=\"1\"/></w:sectPr>"
                          "</w:body></w:document>";
  const std::string strict_rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  // main_only is strict in its main part alone and keeps the builder's own package relationship;
  // whole has the strict relationship as well. The refusal has to come in both cases, with the
  // same wording.
  DocxBuilder main_only, whole;
  main_only.document(doc);
  whole.document(doc).member("_rels/.rels", strict_rels);
  for (DocxBuilder* b : {&main_only, &whole}) {
    const fs::path path = write_fixture(*b, b == &whole ? "strict.docx" : "strict_main.docx");
    const std::string msg = error_of([&] { load(path); });
    EXPECT_NE(msg.find("「Strict Open XML 文档」格式"), std::string::npos) << msg;
    EXPECT_NE(msg.find(files::to_utf8(path)), std::string::npos) << msg;
  }
  // load_styles has no use for paragraphs, yet it must refuse the strict package too and not
  // return an empty map.
  EXPECT_NE(error_of([&] { load_styles(write_fixture(whole, "strict_styles.docx")); }).find("Strict"), std::string::npos);
}

// ------------------------------------------------------------------------------------------
// Paragraph records

TEST(Paragraphs, TextIsEveryTextElementAndNothingElse) {
  // One paragraph with a sample of what a run can hold. Only w:t counts as text: the deleted words
  // sit in w:delText and the field code in w:instrText, so neither is collected, and the empty w:t
  // adds nothing.
  Parsed r = parse_body(
      "<w:p><w:r><w:t xml:space=\"preserve\"> 第1章 </w:t></w:r><w:r><w:tab/><w:br/><w:sym w:char=\"F0B7\"/>"
      "<w:t/></w:r><w:del><w:r><w:delText>删</w:delText></w:r></w:del>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
      "<w:hyperlink><w:r><w:t>绪论&amp;</w:t></w:r></w:hyperlink></w:p>");
  ASSERT_EQ(r.ps.size(), 1u);
  EXPECT_EQ(r.ps[0].text, " 第1章 绪论&");
  // Two blanks stand before 绪论: one ends the first w:t, the other is the tab. The line break and
  // the symbol add nothing to the shown text.
  EXPECT_EQ(shown_text(r.ps[0]), " 第1章  绪论&");  // the run's tab shows as a blank
}

TEST(Paragraphs, ShownTextKeepsTheMarksTheReaderSees) {
  // w:tab names two things: a tab character inside a run, and a tab stop inside w:tabs of the
  // paragraph properties. Both paragraphs define a stop, so counting every w:tab would put a blank
  // into text that has none.
  Parsed r = parse_body(
      "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"840\"/></w:tabs></w:pPr><w:r><w:t>数据表 4</w:t>"
      "<w:noBreakHyphen/><w:t>1</w:t></w:r></w:p><w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"840\"/></w:tabs></w:pPr>"
      "<w:r><w:t>正文</w:t></w:r></w:p>");
  ASSERT_EQ(r.ps.size(), 2u);
  // The plain text drops the hyphen, so 4‑1 reads as 41. This is why a quote must go through
  // shown_text.
  EXPECT_EQ(r.ps[0].text, "数据表 41");
  EXPECT_EQ(shown_text(r.ps[0]), "数据表 4\u20111");
  // `shown` is set only where it differs from the text, so an absent value means the two are the
  // same.
  EXPECT_FALSE(r.ps[1].shown);  // a tab stop shows nothing
  EXPECT_EQ(shown_text(r.ps[1]), "正文");
}

// A run hidden by its own w:rPr shows nothing in a quote, its hidden tab neither; the text keeps it.
// A mark switched off, a hidden paragraph mark and a run after a hidden one show as written.
TEST(Paragraphs, ShownTextLeavesOutHiddenRuns) {
  struct Case {
    std::string rpr, shown;
  };
  const std::vector<Case> cases = {
      {"<w:vanish/>", "甲丙"},
      {"<w:specVanish/>", "甲丙"},
      {"<w:webHidden/>", "甲丙"},
      {R"(<w:vanish w:val="0"/>)", "甲乙 丙"},
      {R"(<w:vanish w:val="false"/>)", "甲乙 丙"},
      {"<w:spacing w:val=\"20\"/>", "甲乙 丙"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpr);
    // The middle run takes the properties of the case and ends in a tab. When it is hidden, both
    // its letter and its tab go and 甲丙 is left; when it is not, the tab shows as a blank and the
    // result is 甲乙 丙. The paragraph mark is hidden in every case and must not change either
    // result.
    Parsed r = parse_body("<w:p><w:pPr><w:rPr><w:vanish/></w:rPr></w:pPr><w:r><w:t>甲</w:t></w:r><w:r><w:rPr>" + c.rpr +
                          "</w:rPr><w:t>乙</w:t><w:tab/></w:r><w:r><w:t>丙</w:t></w:r></w:p>");
    ASSERT_EQ(r.ps.size(), 1u);
    EXPECT_EQ(r.ps[0].text, "甲乙丙");
    EXPECT_EQ(shown_text(r.ps[0]), c.shown);
  }
}

TEST(Paragraphs, RunPropertiesComeFromTheFirstRunWithoutADrawing) {
  // The run that should be chosen: size 24 and an East Asian font.
  const std::string text_run = run("正文", R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/>)");
  struct Case {
    const char* name;
    std::string body;
    RunProps want;
  };
  // Only eastAsia has a value, but has_fonts is set because the three font keys come as a group;
  // ascii and hAnsi are compared as absent.
  RunProps song;
  song.has_fonts = true;
  song.eastAsia = "宋体";
  song.sz = std::string("24");
  // A run that only begins a field has no text, but it holds no drawing either, so it counts as
  // the first run and its bold is taken.
  RunProps field_run;
  field_run.bold = true;
  RunProps vml;
  vml.sz = std::string("30");
  // The choice stops at the first run that holds no picture, even when that run has no properties:
  // "first run has no rPr" gives an empty map and does not go on to the formatted run behind it.
  // An empty map is also the result when every run is a picture or there is no run.
  const Case cases[] = {
      {"picture then text", "<w:p>" + std::string(kDrawingRun) + text_run + "</w:p>", song},
      {"only pictures", "<w:p>" + std::string(kDrawingRun) + kDrawingRun + "</w:p>", {}},
      {"field begin run first",
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:fldChar w:fldCharType=\"begin\"/></w:r>" + text_run + "</w:p>",
       field_run},
      {"VML picture passed over",
       "<w:p><w:r><w:pict><v:shape/></w:pict></w:r><w:r><w:rPr><w:sz w:val=\"30\"/></w:rPr></w:r></w:p>", vml},
      {"run inside a hyperlink", "<w:p><w:hyperlink r:id=\"rId9\">" + text_run + "</w:hyperlink></w:p>", song},
      {"first run has no rPr", "<w:p>" + run("a") + text_run + "</w:p>", {}},
      {"no runs", "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:p>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed r = parse_body(c.body);
    ASSERT_EQ(r.ps.size(), 1u);
    EXPECT_EQ(r.ps[0].rpr, c.want) << r.ps[0].rpr.to_json().dump();
  }
}

TEST(Paragraphs, TextBoxParagraphsAreRecordedAfterTheirAnchor) {
  // The drawing's run is passed over, so the text box's run gives the outer rpr; the box's text
  // belongs to the anchor paragraph too.
  const std::string body =
      "<w:p><w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
      "<w:p>" + run("框内", "<w:sz w:val=\"18\"/>") + "</w:p>"
      "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>" +
      run("图1") + "</w:p>" + para("后");
  // Document order puts the anchor first, then the paragraph inside its box, then the one that
  // follows, so the box's paragraph is a record of its own.
  Parsed r = parse_body(body);
  ASSERT_EQ(r.ps.size(), 3u);
  EXPECT_EQ(r.ps[0].text, "框内图1");
  // The outer run holds the drawing and is passed over. The next run in document order is the one
  // inside the box, ahead of 图1, so its size of 18 becomes that of the anchor.
  EXPECT_EQ(r.ps[0].rpr.sz, Field<std::string>(std::string("18")));
  EXPECT_EQ(r.ps[1].text, "框内");
  EXPECT_EQ(r.ps[2].text, "后");
  // Confirms that the first record is the anchor itself, a direct child of the body, and not the
  // paragraph in the box.
  EXPECT_EQ(r.ps[0].elem.parent().name(), std::string("w:body"));
}

TEST(Paragraphs, InTableCoversNestedTablesAndNothingAfterThem) {
  // A cell with a paragraph before, inside and after a nested table. The last one is the hard
  // case: leaving the inner table must not end the outer one, so a plain flag cleared at the end
  // of each table would give false for 嵌套后.
  const std::string cell = [] {
    return std::string("<w:tc><w:tcPr/>") + para("单元格") +
           "<w:tbl><w:tblPr/><w:tr><w:tc>" + para("嵌套") + "</w:tc></w:tr></w:tbl>" + para("嵌套后") +
           "</w:tc>";
  }();
  // The empty table at the end opens and closes without content, and the paragraph behind it must
  // not be counted as inside.
  Parsed r = parse_body(para("前") + "<w:tbl><w:tr>" + cell + "</w:tr></w:tbl>" + para("后") +
                        "<w:tbl/>" + para("空表后"));
  ASSERT_EQ(r.ps.size(), 6u);
  const bool want[] = {false, true, true, true, false, false};
  for (size_t i = 0; i < r.ps.size(); ++i) EXPECT_EQ(r.ps[i].in_table, want[i]) << r.ps[i].text;
}

TEST(Paragraphs, PictureFieldAndElementListsAgreeWithTheTree) {
  // The walk's flags stand in for the per-paragraph picture and contents-field tests: they must
  // say what those tests say, for the anchor of a text box as for the box's own paragraph.
  const std::string box_with_picture =
      "<w:p><w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
      "<w:p><w:r><w:pict><v:shape><v:imagedata/></v:shape></w:pict></w:r></w:p>"
      "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
  const std::string toc_simple = "<w:p><w:fldSimple w:instr=\" TOC \\o \"><w:r><w:t>目录</w:t></w:r></w:fldSimple></w:p>";
  // The field code is split over two runs, as TO and C \h. The contents test can only find TOC
  // after joining the pieces, whereas has_field needs no more than one w:instrText.
  const std::string toc_split =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>TO</w:instrText></w:r>"
      "<w:r><w:instrText>C \\h</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
      "<w:r><w:t>第一章</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  const std::string page_field =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  const std::string math = "<w:p><m:oMathPara><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></m:oMathPara></w:p>";
  const std::string object = "<w:p><w:r><w:object><v:shape/></w:object></w:r></w:p>";
  const std::string box_with_math =
      "<w:p><w:r><w:t>式</w:t></w:r><w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx>"
      "<w:txbxContent><w:p><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath></w:p></w:txbxContent></wps:txbx></wps:wsp>"
      "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
  // The order here fixes the indexes below: 0 text, 1 picture, 2 and 3 the box with a picture and
  // its paragraph, 4 and 5 the contents fields, 6 the page field, 7 the table cell, 8 formula, 9
  // object, 10 and 11 the box with a formula and its paragraph.
  const std::string body = para("正文") + "<w:p>" + std::string(kDrawingRun) + "</w:p>" + box_with_picture +
                           toc_simple + toc_split + page_field + "<w:tbl><w:tr><w:tc>" + para("格") +
                           "</w:tc></w:tr></w:tbl>" + math + object + box_with_math;
  DocxBuilder b;
  b.body(body);
  xml::Document d = xml::parse(b.document_xml(), "d");
  ElementLists lists;
  const std::vector<Paragraph> ps = paragraphs(d.root(), nullptr, &lists);
  ASSERT_EQ(ps.size(), 12u);
  // Index 9 is true because the object holds a VML shape. Index 10 is true for its drawing, while
  // the paragraph in that box, 11, holds a formula and no picture.
  const bool image[] = {false, true, true, true, false, false, false, false, false, true, true, false};
  const bool field[] = {false, false, false, false, true, true, true, false, false, false, false, false};
  const bool formula[] = {false, false, false, false, false, false, false, false, true, true, true, true};
  for (size_t i = 0; i < ps.size(); ++i) {
    EXPECT_EQ(ps[i].has_image, image[i]) << i;
    EXPECT_EQ(ps[i].has_image, _has_image(ps[i].elem)) << i;
    EXPECT_EQ(ps[i].has_field, field[i]) << i;
    EXPECT_EQ(ps[i].has_formula, formula[i]) << i;
    // m:oMathPara is not searched for, as the one in this body has an m:oMath inside and is found
    // through it.
    const bool by_tree = !xml::descendants(ps[i].elem, "m:oMath").empty() ||
                         !xml::descendants(ps[i].elem, "w:object").empty();
    EXPECT_EQ(ps[i].has_formula, by_tree) << i;
    // The implication runs one way. Index 6 holds a PAGE field, so has_field is true although it
    // is no contents field.
    if (_para_has_toc_field(ps[i].elem)) {
      EXPECT_TRUE(ps[i].has_field) << i;
    }
  }
  EXPECT_TRUE(_para_has_toc_field(ps[4].elem));
  EXPECT_TRUE(_para_has_toc_field(ps[5].elem));
  // Node handles compare by identity, so the lists must hold the same elements in the same order,
  // runs inside text boxes included.
  EXPECT_EQ(lists.runs, xml::descendants(d.root(), "w:r"));
  EXPECT_EQ(lists.tables, xml::descendants(d.root(), "w:tbl"));
}

TEST(Paragraphs, BoldOnOffValues) {
  struct Case {
    const char* b;
    std::optional<bool> want;
  };
  // Three outcomes are kept apart: switched on, switched off by an explicit value, and not stated.
  // An explicit off must not collapse into absent, since it can override a style that is bold.
  const Case cases[] = {{"<w:b/>", true},
                        {"<w:b w:val=\"1\"/>", true},
                        {"<w:b w:val=\"true\"/>", true},
                        {"<w:b w:val=\"on\"/>", true},
                        {"<w:b w:val=\"0\"/>", false},
                        {"<w:b w:val=\"off\"/>", false},
                        {"<w:b w:val=\"false\"/>", false},
                        {"<w:i/>", std::nullopt}};
  for (const Case& c : cases) {
    Parsed r = parse_body(para("x", "", "", c.b));
    EXPECT_EQ(r.ps[0].rpr.bold, c.want) << c.b;
  }
  // When nothing is stated the bold key is left out of the JSON altogether; it is not written as
  // null.
  EXPECT_FALSE(parse_body(para("x", "", "", "<w:i/>")).ps[0].rpr.to_json().contains("bold"));
}

TEST(Paragraphs, FontKeysComeTogether) {
  // w:rFonts names one font, yet all three keys appear, two of them null. w:sz without a value is
  // likewise present with null, which differs from a missing w:sz.
  Parsed r = parse_body(para("x", "", "", R"(<w:rFonts w:ascii="Arial"/><w:sz/>)"));
  EXPECT_EQ(r.ps[0].rpr.to_json().dump(), R"({"ascii":"Arial","eastAsia":null,"hAnsi":null,"sz":null})");
}

TEST(ParagraphProps, IndentShapesAndSpacingKeys) {
  struct Case {
    const char* ppr;
    const char* want;
  };
  // The indent shapes exclude each other in a fixed order. A non-empty hangingChars wins and keeps
  // only leftChars beside it; failing that, hanging is taken with left, and "0" counts as a value;
  // otherwise the two first-line keys appear, null if not stated, even when w:left is the only
  // attribute. Any w:spacing gives its four keys together, and beforeLines is not recorded. An
  // indent inside the nested w:rPr is ignored.
  const Case cases[] = {
      {R"(<w:ind w:hangingChars="200" w:hanging="420" w:left="420"/>)", R"({"hangingChars":"200"})"},
      {R"(<w:ind w:hangingChars="200" w:leftChars="200" w:hanging="420" w:left="420"/>)",
       R"({"hangingChars":"200","leftChars":"200"})"},
      {R"(<w:ind w:hangingChars="" w:hanging="420" w:left="420" w:leftChars="100"/>)",
       R"({"hanging":"420","left":"420"})"},
      {R"(<w:ind w:hanging="0"/>)", R"({"hanging":"0"})"},
      {R"(<w:ind w:left="420"/>)", R"({"firstLineChars":null,"firstLine":null})"},
      {R"(<w:ind w:firstLineChars="200" w:firstLine="480"/>)", R"({"firstLineChars":"200","firstLine":"480"})"},
      {R"(<w:spacing w:line="360"/>)", R"({"line":"360","before":null,"after":null,"lineRule":null})"},
      {R"(<w:spacing w:before="240" w:after="0" w:lineRule="auto" w:beforeLines="100"/><w:jc/>)",
       R"({"line":null,"before":"240","after":"0","lineRule":"auto","jc":null})"},
      {R"(<w:jc w:val="center"/><w:rPr><w:ind w:left="1"/></w:rPr>)", R"({"jc":"center"})"},
      {"", "{}"},
  };
  for (const Case& c : cases) {
    Parsed r = parse_body("<w:p><w:pPr>" + std::string(c.ppr) + "</w:pPr></w:p>");
    EXPECT_EQ(r.ps[0].pPr.to_json().dump(), c.want) << c.ppr;
  }
  // A null node, as found when the paragraph has no properties, gives an empty map.
  EXPECT_TRUE(_ppr_to_dict(pugi::xml_node()).empty());
  EXPECT_TRUE(_rpr_to_dict(pugi::xml_node()).empty());
}

TEST(Paragraphs, StyleIdOfThePStyle) {
  // The second paragraph names its style without a value, which leaves the style absent but must
  // not stop the alignment from being read. In the fourth, w:pStyle stands inside run properties,
  // where it does not style the paragraph.
  Parsed r = parse_body(para("a", "Heading1") + "<w:p><w:pPr><w:pStyle/><w:jc w:val=\"right\"/></w:pPr></w:p>" +
                        para("c") + "<w:p><w:r><w:rPr><w:pStyle w:val=\"x\"/></w:rPr></w:r></w:p>");
  ASSERT_EQ(r.ps.size(), 4u);
  EXPECT_EQ(r.ps[0].style, "Heading1");
  EXPECT_EQ(r.ps[1].style, std::nullopt);
  EXPECT_EQ(r.ps[1].pPr.jc, Field<std::string>(std::string("right")));
  EXPECT_EQ(r.ps[2].style, std::nullopt);
  EXPECT_EQ(r.ps[3].style, std::nullopt);
}

TEST(Paragraphs, TableOfContentsRule) {
  // Ids and names are set apart on purpose: 21 and a5 say nothing by themselves, and only their
  // names mark them as contents styles. TOCHeading without a blank as a name does not qualify,
  // while TOC Heading does.
  const std::string styles = style("21", "toc 2") + style("a5", "目录") + style("TOCHeading1", "TOC Heading") +
                             style("x1", "TOCHeading") + style("x2", "Table of Contents") +
                             style("Heading1", "heading 1");
  struct Case {
    std::string body;
    bool with_styles, want;
  };
  const std::string toc_field = "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                                "xml:space=\"preserve\"> TOC \\o \"1-3\" \\h \\z \\u </w:instrText></w:r>" +
                                run("第1章 绪论") + "</w:p>";
  // Four ways to qualify are tried, each with near misses. By text, an entry needs a leading
  // number, a long enough leader and a short page number at the end: two dots, five digits or a
  // trailing 页 fail, full-width digits pass. By style id, TOC2 works without a styles map, but 21
  // needs one. By field code, TOC must stand as a whole word in either case, so TOCX fails. By
  // page reference, only a _Toc bookmark counts.
  const Case cases[] = {
      {para("1.3.1 研究方法......12"), false, true},
      {para("第一章 绪论…………1"), false, true},
      {para("第3章 实验\xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6 25 "), false, true},
      {para("  2.1 方法...... 7"), false, true},
      {para("研究方法......12"), false, false},
      {para("1.3.1 研究方法......12 页"), false, false},
      {para("1.3.1 研究方法..12"), false, false},
      {para("1.3.1 研究方法......12345"), false, false},
      {para("１.２ 全角数字......１２"), false, true},
      {para("摘要", "TOC2"), false, true},
      {para("摘要", "toc 3"), false, true},
      {para("摘要", "TOC"), false, true},
      {para("摘要", "21"), true, true},
      {para("摘要", "21"), false, false},
      {para("目录", "a5"), true, true},
      {para("Contents", "TOCHeading1"), true, true},
      {para("Contents", "x1"), true, false},
      {para("Contents", "x2"), true, true},
      {para("第1章 绪论", "Heading1"), true, false},
      {toc_field, false, true},
      // An entry a contents field generated: its page reference points at a _Toc bookmark.
      {"<w:p><w:r><w:instrText> PAGEREF _Toc123 \\h </w:instrText></w:r>" + run("绪论") + "</w:p>", false, true},
      {"<w:p><w:r><w:instrText> PAGEREF _Ref123 \\h </w:instrText></w:r>" + run("绪论") + "</w:p>", false, false},
      {"<w:p><w:fldSimple w:instr=\" TOC \\o \"/>" + run("绪论") + "</w:p>", false, true},
      {"<w:p><w:r><w:instrText> toc \\o </w:instrText></w:r></w:p>", false, true},
      {"<w:p><w:r><w:instrText>TOCX</w:instrText></w:r></w:p>", false, false},
  };
  for (const Case& c : cases) {
    // Without styles a null pointer is passed, not an empty map, so the rules that need no styles
    // are shown to work alone.
    Parsed r = parse_body(c.body, c.with_styles ? styles : "", c.with_styles);
    ASSERT_EQ(r.ps.size(), 1u) << c.body;
    EXPECT_EQ(r.ps[0].in_toc, c.want) << c.body;
    // The record and the rule on its own agree.
    EXPECT_EQ(_para_in_toc(r.ps[0].elem, r.ps[0].text, r.ps[0].style, c.with_styles ? &r.styles : nullptr),
              c.want)
        << c.body;
  }
}

// ------------------------------------------------------------------------------------------
// Styles

TEST(Styles, RecordsDuplicatesAndMissingIds) {
  // Two styles share an id, two have none, one lacks w:name and one has a w:name without a value.
  // The document defaults carry a size of 99 that must not turn into a style.
  const std::string styles =
      style("Normal", "Normal", R"(<w:jc w:val="both"/>)", R"(<w:sz w:val="21"/>)") +
      style("Heading1", "heading 1", "", "<w:b/>", "paragraph", "Normal") + style("Heading1", "第二个", "", "") +
      R"(<w:style w:type="character" w:styleId="NoName"/>)" +
      R"(<w:style w:type="paragraph" w:styleId="NameNoVal"><w:name/></w:style>)" +
      R"(<w:style w:type="paragraph"><w:name w:val="without id"/></w:style>)" +
      R"(<w:style w:type="paragraph"><w:name w:val="without id 2"/></w:style>)" +
      R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="99"/></w:rPr></w:rPrDefault></w:docDefaults>)";
  fs::path p = write_fixture(DocxBuilder().styles(styles), "styles.docx");
  StylesMap m = load_styles(p);
  // Seven w:style elements give four entries: the second Heading1 replaces the first, and the two
  // without an id are kept outside the list.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m.entries()[0].first, "Normal");
  EXPECT_EQ(m.entries()[1].first, "Heading1");  // keeps its first place
  EXPECT_EQ(m.get("Normal")->rPr.sz, Field<std::string>(std::string("21")));
  EXPECT_EQ(m.get("Normal")->pPr.jc, Field<std::string>(std::string("both")));
  EXPECT_EQ(m.get("Heading1")->name, "第二个");
  // The later duplicate replaces the whole record. Its missing basedOn and run properties are
  // absent, not carried over from the first Heading1, which was based on Normal and bold.
  EXPECT_EQ(m.get("Heading1")->basedOn, std::nullopt);
  EXPECT_TRUE(m.get("Heading1")->rPr.empty());
  // With no w:name element the id serves as the name; a w:name without a value leaves the name
  // absent instead.
  EXPECT_EQ(m.get("NoName")->name, "NoName");
  EXPECT_EQ(m.get("NameNoVal")->name, std::nullopt);
  ASSERT_TRUE(m.without_id().has_value());
  EXPECT_EQ(m.without_id()->name, "without id 2");
  // An empty id must not reach the record kept for styles without one.
  EXPECT_EQ(m.get(""), nullptr);

  // style_xml gives the first of the two duplicates.
  std::string first = style_xml(p, "Heading1");
  EXPECT_NE(first.find("heading 1"), std::string::npos) << first;
  EXPECT_EQ(first.find("第二个"), std::string::npos);
  EXPECT_EQ(style_xml(p, "heading1"), "");  // case-sensitive
}

TEST(Styles, StyleXmlIsSelfContained) {
  // w14 is used by an attribute and an element, but w15 appears only as a word in the value of
  // mc:Ignorable. Its declaration is still required, because a prefix listed there has to be
  // bound.
  const std::string styles =
      R"(<w:style w:type="paragraph" w:styleId="H1" w14:paraId="1A" mc:Ignorable="w15"><w:name w:val="标题 1"/>)"
      R"(<w:rPr><w:rFonts w:eastAsia="黑体"/><w14:ligatures w14:val="standard"/></w:rPr></w:style>)";
  fs::path p = write_fixture(DocxBuilder().styles(styles), "sx.docx");
  std::string x = style_xml(p, "H1");
  // Searching backwards from position 0 can only match at the start, so this checks that the text
  // begins with the element.
  EXPECT_EQ(x.rfind("<w:style", 0), 0u) << x;
  EXPECT_EQ(x.find("<?xml"), std::string::npos);
  for (const char* decl : {"xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"",
                           "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"",
                           "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"",
                           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""}) {
    EXPECT_NE(x.find(decl), std::string::npos) << decl << "\n" << x;
  }
  EXPECT_EQ(x.find("xmlns:wp="), std::string::npos) << "only what it uses: " << x;
  EXPECT_NE(x.find("标题 1"), std::string::npos);
  // It parses on its own.
  pugi::xml_document d;
  // pugixml does not check namespaces, so this shows only that the text is well formed. The parse
  // through xml::parse below is the one that reads it as the rest of the code would.
  ASSERT_TRUE(d.load_string(x.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  xml::Document again = xml::parse(x, "style");
  EXPECT_STREQ(again.root().name(), "w:style");
}

// ------------------------------------------------------------------------------------------
// Margins and table borders

TEST(Margins, FirstSectionOnlyAndOnlyPresentKeys) {
  DocxBuilder b;
  // The section in the paragraph properties comes before the body's own, so it is the first. Its
  // missing sides are left out and not filled from the later section.
  b.body("<w:p><w:pPr><w:sectPr><w:pgMar w:top=\"1701\" w:left=\"1417\"/></w:sectPr></w:pPr></w:p>" + para("x"));
  xml::Document d = xml::parse(b.document_xml(), "d");
  EXPECT_EQ(margins(d.root()).to_json().dump(), R"({"top":"1701","left":"1417"})");

  xml::Document full = xml::parse(DocxBuilder().document_xml(), "d");
  EXPECT_EQ(margins(full.root()).to_json().dump(),
            R"({"top":"1440","bottom":"1440","left":"1800","right":"1800","header":"851","footer":"992","gutter":"0"})");

  xml::Document none = xml::parse(DocxBuilder().sect_pr("").document_xml(), "d");
  EXPECT_TRUE(margins(none.root()).empty());
  // A section may state a page size and no margins, which gives the same empty result as no
  // section at all.
  xml::Document no_mar = xml::parse(DocxBuilder().sect_pr("<w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr>").document_xml(), "d");
  EXPECT_TRUE(margins(no_mar.root()).empty());
}

TEST(Margins, BodySectionIsTheLastOutsideAChangeRecord) {
  // The old state stands inside the section that replaced it, so it comes last in document order.
  // Taking simply the last w:sectPr would give 8 instead of 9.
  const std::string change =
      "<w:sectPr><w:pgMar w:top=\"9\"/><w:sectPrChange><w:sectPr><w:pgMar w:top=\"8\"/></w:sectPr>"
      "</w:sectPrChange></w:sectPr>";
  const std::string in_para = "<w:p><w:pPr><w:sectPr><w:pgMar w:top=\"2\"/></w:sectPr></w:pPr></w:p>";
  // The second kind of change record: a former paragraph state that held a section of its own,
  // which must not be chosen even though it is the later one.
  const std::string in_ppr_change =
      "<w:p><w:pPr><w:pPrChange><w:pPr><w:sectPr><w:pgMar w:top=\"7\"/></w:sectPr></w:pPr></w:pPrChange>"
      "</w:pPr></w:p>";
  const struct {
    std::string body, sect, want;
  } cases[] = {
      {in_para + para("x"), "<w:sectPr><w:pgMar w:top=\"1\"/></w:sectPr>", R"({"top":"1"})"},
      {in_para + para("x"), change, R"({"top":"9"})"},  // not the one inside the change record
      {in_para + in_ppr_change, "", R"({"top":"2"})"},   // a paragraph's, when the body has none
      {para("x"), "", "{}"},
  };
  for (const auto& c : cases) {
    // In the first case the two readers part ways: margins() would report the paragraph's 2, while
    // the body's section gives 1.
    xml::Document d = xml::parse(DocxBuilder().body(c.body).sect_pr(c.sect).document_xml(), "d");
    EXPECT_EQ(body_section_margins(d.root()).to_json().dump(), c.want) << c.body << c.sect;
  }
}

TEST(Tables, BordersOfEachTableInDocumentOrder) {
  // Covers every kind of edge value. nil is kept because it is an explicit statement, while none,
  // an empty value and a missing one are all recorded as absent.
  const std::string borders =
      R"(<w:tblPr><w:tblBorders><w:top w:val="nil"/><w:left w:val="none"/><w:bottom w:val="single"/>)"
      R"(<w:right w:val=""/><w:insideH/><w:insideV w:val="double"/></w:tblBorders></w:tblPr>)";
  const std::string all_none =
      R"(<w:tblPr><w:tblBorders><w:top w:val="none"/><w:left w:val="none"/><w:bottom w:val="none"/>)"
      R"(<w:right w:val="none"/></w:tblBorders></w:tblPr>)";
  // Refers to a table style without borders of its own. Only the table's own borders are recorded,
  // so the result is empty.
  const std::string styled = R"(<w:tblPr><w:tblStyle w:val="TableGrid"/></w:tblPr>)";
  // The second table is nested in the first, so document order gives outer, inner, styled. The
  // outer record must hold only its own edges.
  Parsed r = parse_body("<w:tbl>" + borders + "<w:tr><w:tc><w:tbl>" + all_none + "<w:tr><w:tc>" + para("x") +
                        "</w:tc></w:tr></w:tbl>" + para("y") + "</w:tc></w:tr></w:tbl><w:tbl>" + styled + "</w:tbl>");
  std::vector<TableBorders> t = tables(r.doc.root());
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].to_json().dump(), R"({"top":"nil","bottom":"single","insideV":"double"})");
  // The left and right edges are absent, so the double inner vertical line alone decides this.
  EXPECT_TRUE(t[0].has_vertical_lines());
  EXPECT_TRUE(t[1].empty());
  EXPECT_TRUE(t[2].empty());
}

// ------------------------------------------------------------------------------------------
// Fonts

TEST(Fonts, ChineseFontNames) {
  struct Case {
    std::optional<std::string> name;
    bool cjk;
  };
  // Blanks around a name are ignored, the full-width U+3000 included. An empty, blank or absent
  // name is not a Chinese font.
  const Case cases[] = {{std::string("宋体"), true},           {std::string("  SimSun "), true},
                        {std::string("Microsoft JhengHei"), true}, {std::string("STSong"), true},
                        {std::string("Songti SC"), true},      {std::string("微软雅黑 Light"), true},
                        {std::string("\u3000黑体\u3000"), true}, {std::string("Times New Roman"), false},
                        {std::string("Arial"), false},         {std::string(""), false},
                        {std::string("   "), false},           {std::nullopt, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_cjk_font(c.name), c.cjk) << c.name.value_or("<absent>");
  }
  // Pins the number of names in the set, so adding or dropping one has to be repeated here.
  EXPECT_EQ(_CJK_FONT_NAMES.size(), 52u);
  // A Chinese font gives no value, since it cannot serve as the English font. Any other name
  // passes through unchanged, and an empty string stays an empty string and does not become
  // absent.
  EXPECT_EQ(normalize_en_font(std::string("宋体")), std::nullopt);
  EXPECT_EQ(normalize_en_font(std::string("Arial")), "Arial");
  EXPECT_EQ(normalize_en_font(std::string("")), "");
  EXPECT_EQ(normalize_en_font(std::nullopt), std::nullopt);
}

// ------------------------------------------------------------------------------------------
// The usual reading order on a real thesis

TEST(PackageCorpus, TableOfContentsOfARealThesis) {
  DORVANE_CORPUS_FILE_OR_SKIP(p, "theses/swjtu-2023-full.docx");
  Package pkg = load(p);
  StylesMap sm = load_styles(p);
  std::vector<Paragraph> ps = paragraphs(pkg.root(), &sm);
  // The reader is closed before the records are used; they and the margins below need only the
  // tree.
  pkg.close();
  size_t toc = 0, toc_styled = 0;
  for (const Paragraph& rec : ps) {
    toc += rec.in_toc;
    // Picks the entries recognised by style alone. Each of them must also be marked in_toc,
    // whatever its text looks like.
    if (rec.style && is_toc_style_id(rec.style, &sm)) {
      ++toc_styled;
      EXPECT_TRUE(rec.in_toc) << rec.text;
    }
  }
  EXPECT_GE(toc_styled, 60u);
  EXPECT_GE(toc, toc_styled);
  // An upper bound against a rule that is too broad: if ordinary paragraphs were taken for
  // contents entries, the share would pass a quarter.
  EXPECT_LT(toc, ps.size() / 4);
  EXPECT_FALSE(margins(pkg.root()).empty());
}

// Past the bound, the refusal names what was counted in a user's words, the limit in the same
// words, and advice for the kind that costs most; a real thesis is far under it.
TEST(Limits, TheRefusalSaysWhatWasCountedAndFitsTheShape) {
  // Builds the counts of a main part. `paragraphs` means those outside cells and text boxes, and
  // the message adds the three up: 2004 and 600000 in cells are reported as 602004.
  auto main = [](size_t paragraphs, size_t cells, size_t boxes, size_t runs, size_t elements) {
    xml::Counted c;
    c.paragraphs = paragraphs;
    c.in_cells = cells;
    c.in_text_boxes = boxes;
    c.runs = runs;
    c.elements = elements;
    c.sections = 1;
    return c;
  };
  // `says` lists what must appear in the refusal and `never` what must not, so advice meant for
  // another shape of document is caught as well. The averages follow from the counts: 1600000 runs
  // in 400000 paragraphs is 4.0, and 12000000 in 200000 is 60.0.
  const struct {
    std::string name;
    DocumentCounts counts;
    std::vector<std::string> says, never;
  } cases[] = {
      {"prose", {main(400000, 0, 0, 1600000, 7600000)},
       {"有 400000 个段落，", "平均每个段落 4.0 个", "至多约可处理", "个表格和文本框之外的段落", "按章拆分"},
       {"数据表", "表格单元格"}},
      {"a data table framed in a cell", {main(2004, 600000, 0, 600000, 2400000)},
       {"有 602004 个段落（其中 600000 个在表格单元格中）", "个表格单元格中的段落", "数据表"},
       {"122004", "表格外的段落", "按章拆分"}},
      {"text boxes", {main(1000, 0, 600000, 601000, 3000000)},
       {"其中 600000 个在文本框中", "个文本框中的段落", "移入正文"}, {"数据表"}},
      {"a section per paragraph", {[&] {
         // `main` sets a single section, so the count is raised afterwards, to one section for
         // each paragraph.
         xml::Counted c = main(200000, 0, 0, 200000, 1600000);
         c.sections = 200000;
         return c;
       }()},
       {"共 200000 节", "至多约可处理", "分节符"}, {"数据表"}},
      {"fields", {[&] {
         xml::Counted c = main(50000, 0, 0, 50000, 1000000);
         c.fields = 3000000;
         return c;
       }()},
       {"含 3000000 个域", "Ctrl+Shift+F9"}, {"数据表"}},
      {"empty runs by the dozen", {main(200000, 0, 0, 12000000, 12200000)},
       {"平均每个段落 60.0 个", "个格式片段", "清除多余的字符格式"}, {"数据表", "按章拆分"}},
      {"empty elements", {main(4, 0, 0, 4, 30000000)}, {"XML 元素", "另存为"}, {"数据表", "按章拆分"}},
      {"styles and lists", {main(4, 0, 0, 4, 40), 900000, 900000}, {"个样式", "个列表编号实例"}, {"数据表"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked apart from over_cost, which also refuses for too much text; here the cost itself
    // must be past the bound.
    EXPECT_GT(document_cost(c.counts), COST_BOUND);
    const std::optional<OverCost> over = over_cost(c.counts);
    ASSERT_TRUE(over);
    // Both parts are searched as one text, so a case need not say which of them holds a phrase.
    const std::string all = over->counted + "。" + over->advice;
    for (const std::string& w : c.says) EXPECT_NE(all.find(w), std::string::npos) << w << "\n" << all;
    for (const std::string& w : c.never) EXPECT_EQ(all.find(w), std::string::npos) << w << "\n" << all;
    EXPECT_EQ(all.find("文字块"), std::string::npos) << all;
  }
  // A long real thesis: 3 000 paragraphs at six runs each, a few tables, sections and fields.
  xml::Counted thesis = main(2600, 400, 20, 18000, 90000);
  thesis.sections = 6;
  thesis.fields = 300;
  // 300 styles and 40 list instances go with the main part, and the result must be empty, as the
  // document is within both the cost and the text limit.
  EXPECT_FALSE(over_cost({thesis, 300, 40}));
}

}  // namespace
}  // namespace dorvane::docxutils
