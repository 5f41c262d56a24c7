#include "core/docxutils/writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::DocxBuilder;
using testing::Method;
using testing::para;
using testing::scratch_dir;

std::vector<std::string> names_of(const fs::path& p) {
  std::vector<std::string> out;
  for (const zip::EntryInfo& e : zip::entries(p)) out.push_back(e.name);
  return out;
}

std::string member(const fs::path& p, std::string_view name) { return zip::Reader(p).read(name); }

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

DocxBuilder mixed_source() {
  DocxBuilder b;
  b.body(para("第1章 绪论")).styles(testing::style("Normal", "Normal"));
  b.member("word/media/image1.png", std::string("\x89PNG\r\n\x1a\n....", 12), Method::store);
  b.member("customXml/item1.xml", "<a/>");
  return b;
}

TEST(WriteDocx, EmptyMapCopiesEveryMemberUnderItsOwnRecord) {
  for (Method method : {Method::deflate, Method::store}) {
    SCOPED_TRACE(method == Method::store ? "stored source" : "deflated source");
    const fs::path dir = scratch_dir("writer");
    const fs::path src = mixed_source().method(method).write(dir / "src.docx");
    const fs::path dst = dir / "dst.docx";
    write_docx_files(src, dst, PartMap());

    std::vector<zip::EntryInfo> a = zip::entries(src), b = zip::entries(dst);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(a[i].name);
      EXPECT_EQ(a[i].name, b[i].name);
      EXPECT_EQ(a[i].method, b[i].method);
      EXPECT_EQ(a[i].dos_time, b[i].dos_time);
      EXPECT_EQ(a[i].dos_date, b[i].dos_date);
      EXPECT_EQ(a[i].external_attributes, b[i].external_attributes);
      EXPECT_EQ(a[i].crc, b[i].crc);
      EXPECT_TRUE(zip::raw_compressed(src, a[i].name) == zip::raw_compressed(dst, b[i].name)) << "compressed bytes differ";
    }
  }
}

TEST(WriteDocx, ReplacedMembersKeepPlaceAndMethodNewOnesFollowInMapOrder) {
  for (Method method : {Method::deflate, Method::store}) {
    SCOPED_TRACE(method == Method::store ? "stored source" : "deflated source");
    const fs::path dir = scratch_dir("writer");
    const fs::path src = mixed_source().method(method).write(dir / "src.docx");
    const fs::path dst = dir / "out.docx";

    PartMap m;
    m.set("word/b.xml", "<b/>");
    m.set("word/document.xml", "old");
    m.set("[Content_Types].xml", "<Types/>");
    m.set("word/a.xml", "<a/>");
    m.set("word/document.xml", "<w:document>新</w:document>");  // replaces the text, keeps the place
    write_docx_files(src, dst, m);

    std::vector<std::string> want = names_of(src);
    for (const char* added : {"word/b.xml", "word/a.xml"}) want.push_back(added);
    EXPECT_EQ(names_of(dst), want);

    EXPECT_EQ(member(dst, "word/document.xml"), "<w:document>新</w:document>");
    EXPECT_EQ(member(dst, "[Content_Types].xml"), "<Types/>");

    std::vector<zip::EntryInfo> a = zip::entries(src), b = zip::entries(dst);
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(a[i].name);
      EXPECT_EQ(a[i].method, b[i].method);
      EXPECT_EQ(a[i].dos_time, b[i].dos_time);
      EXPECT_EQ(a[i].dos_date, b[i].dos_date);
      bool replaced = a[i].name == "word/document.xml" || a[i].name == "[Content_Types].xml";
      if (!replaced) {
        EXPECT_TRUE(zip::raw_compressed(src, a[i].name) == zip::raw_compressed(dst, a[i].name)) << "compressed bytes differ";
      }
    }
    for (size_t i = a.size(); i < b.size(); ++i) EXPECT_EQ(b[i].method, 8) << b[i].name;
  }
}

TEST(WriteDocx, RefusesTheSourceAsDestination) {
  const fs::path dir = scratch_dir("writer");
  const fs::path src = mixed_source().write(dir / "论文.docx");
  const std::string before = files::read_file(src);
  fs::create_hard_link(src, dir / "link.docx");
  for (const fs::path& dst : {src, dir / "." / "论文.docx", dir / "link.docx"}) {
    SCOPED_TRACE(dst.string());
    std::string msg = error_of([&] { write_docx(src, dst, "<x/>"); });
    EXPECT_NE(msg.find("输出文件不能与输入文件相同"), std::string::npos) << msg;
    EXPECT_EQ(files::read_file(src), before);
  }
}

TEST(WriteDocx, AFailureLeavesNoDestinationBehind) {
  const fs::path dir = scratch_dir("writer");
  const fs::path good = mixed_source().write(dir / "good.docx");
  const fs::path not_zip = dir / "not.docx";
  files::atomic_write(not_zip, "this is not a zip");

  struct Case {
    const char* name;
    fs::path src, dst;
  };
  const Case cases[] = {
      {"source not a ZIP", not_zip, dir / "out1.docx"},
      {"source missing", dir / "missing.docx", dir / "out2.docx"},
      {"destination folder missing", good, dir / "no-such-folder" / "out3.docx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(write_docx_files(c.src, c.dst, PartMap()), Error);
    EXPECT_FALSE(fs::exists(c.dst));
  }
  // No temporary file is left in the folder either.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"good.docx", "not.docx"}));

  // An earlier output at the destination survives a failed run untouched.
  const fs::path earlier = dir / "earlier.docx";
  files::atomic_write(earlier, "earlier");
  EXPECT_THROW(write_docx_files(not_zip, earlier, PartMap()), Error);
  EXPECT_EQ(files::read_file(earlier), "earlier");
}

// A main part that costs more than the tools take (the passes write numbers out as runs) is not
// written: no tool would read it back. One at the bound is.
TEST(WriteDocx, NoCopyOfAMainPartPastTheBound) {
  const fs::path dir = scratch_dir("writer_cap");
  const fs::path src = DocxBuilder().body(para("正文")).write(dir / "in.docx");
  xml::Counted one, root;
  one.paragraphs = one.elements = 1;
  root.elements = 3;  // w:document, w:body and the last paragraph's run
  root.runs = 1;
  const uint64_t each = document_cost({one});
  const size_t n = static_cast<size_t>((COST_BOUND - document_cost({root})) / each);
  xml::Counted run;
  run.runs = run.elements = 1;
  // Enough runs more to pass the bound from wherever under it the paragraphs leave the count.
  const size_t past = 1 + static_cast<size_t>(each / document_cost({run})) + 1;
  for (const size_t runs : {size_t(1), past}) {
    SCOPED_TRACE(runs);
    std::string body;
    for (size_t i = 1; i < n; ++i) body += "<w:p/>";
    body += "<w:p>";
    for (size_t i = 0; i < runs; ++i) body += "<w:r/>";
    body += "</w:p>";
    const xml::Document doc = xml::parse(
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
            "</w:body></w:document>",
        "word/document.xml");
    PartMap parts;
    parts.set_tree("word/document.xml", doc.root());
    const fs::path out = dir / "out.docx";
    if (runs == 1) {
      write_docx_files(src, out, parts);
      EXPECT_TRUE(fs::exists(out));
      fs::remove(out);
      continue;
    }
    try {
      write_docx_files(src, out, parts);
      ADD_FAILURE() << "written past the bound";
    } catch (const Error& e) {
      EXPECT_THAT(std::string(e.what()), ::testing::HasSubstr("副本的 word/document.xml 有 " + std::to_string(n) + " 个段落"));
      EXPECT_THAT(std::string(e.what()), ::testing::HasSubstr("本程序将无法再读取这份副本，因此未写出"));
    }
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(ToDocXml, DeclarationThenTheTreeWithCharactersAsThemselves) {
  xml::Document d = xml::parse(
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r>)"
      R"(<w:t>中文 &amp; &lt;tag&gt; "q" 'a'</w:t></w:r></w:p></w:body></w:document>)",
      "d");
  std::string out = to_doc_xml(d);
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  ASSERT_EQ(out.substr(0, decl.size()), decl);
  EXPECT_EQ(out.substr(decl.size(), 12), "<w:document ");
  EXPECT_NE(out.find("中文 &amp; &lt;tag&gt;"), std::string::npos) << out;
  EXPECT_EQ(out.find("&#"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '>');
}

TEST(ToDocXml, KeepsTheRootDeclarationsAndNeverInventsPrefixes) {
  // Word documents declare namespaces that only mc:Ignorable names; another producer may use
  // the default namespace or odd prefixes for w.
  struct Case {
    const char* name;
    std::string xml;
  };
  const Case cases[] = {
      {"Word's own", DocxBuilder().body(para("x")).document_xml()},
      {"default namespace",
       R"(<?xml version="1.0"?><document xmlns="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
       R"(xmlns:x14="http://schemas.microsoft.com/office/word/2010/wordml" )"
       R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x14">)"
       R"(<body><p><r><t>x</t></r></p></body></document>)"},
      {"odd prefix",
       R"(<?xml version="1.0"?><ns0:document xmlns:ns0="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
       R"(<ns0:body><ns0:p><ns0:r><ns0:t>x</ns0:t></ns0:r></ns0:p></ns0:body></ns0:document>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch_dir("ns");
    const fs::path src = DocxBuilder().document(c.xml).write(dir / "src.docx");
    Package pkg = load(src);
    pugi::xml_node body = xml::child(pkg.root(), "w:body");
    xml::insert_child_at(body, "w:p", 0).append_child("w:r").append_child("w:t").text().set("新");
    std::string out = to_doc_xml(pkg.root());
    EXPECT_EQ(out.find("ns0"), std::string::npos) << out;
    EXPECT_NE(out.find("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""),
              std::string::npos)
        << out;

    // Every prefix that mc:Ignorable names is declared on the written root.
    pugi::xml_document raw;
    ASSERT_TRUE(raw.load_string(out.c_str()));
    pugi::xml_node root = raw.document_element();
    EXPECT_STREQ(root.name(), "w:document");
    if (pugi::xml_attribute ign = root.attribute("mc:Ignorable")) {
      for (const std::string& prefix : text::split_ws(ign.value())) {
        EXPECT_TRUE(root.attribute(("xmlns:" + prefix).c_str())) << prefix << "\n" << out.substr(0, 2000);
      }
    }

    // The written package reads back.
    write_docx(src, dir / "out.docx", out);
    Package again = load(dir / "out.docx");
    std::vector<Paragraph> ps = paragraphs(again.root());
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].text, "新");
    EXPECT_EQ(ps[1].text, "x");
  }
}

TEST(PartMapTest, InsertionOrderAndReplacement) {
  PartMap m;
  EXPECT_TRUE(m.empty());
  m.set("b", "1");
  m.set("a", "2");
  m.set("b", "3");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.items()[0], (std::pair<std::string, std::string>{"b", "3"}));
  EXPECT_EQ(m.items()[1].first, "a");
  EXPECT_EQ(*m.get("a"), "2");
  EXPECT_EQ(m.get("B"), nullptr);
}

}  // namespace
}  // namespace dorvane::docxutils
