/*
 * Exercises comment handling for .docx packages with Google Test: reading comment records and
 * their anchor texts, registering word/comments.xml in the package, and marking a paragraph with a
 * new comment. Package tests write a file to a scratch directory and open it again, while marker
 * tests parse a bare document and an empty comments root. The last test shows the order a caller
 * follows: ensure_comments_part fills the PartMap and returns the comments root, max_comment_id
 * plus one gives the next id, add_comment_marker edits both trees, and only then are both
 * serialised into the map and the package written.
 */
#include "core/docxutils/comments.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::comment;
using testing::DocxBuilder;
using testing::para;
using testing::scratch_dir;

// An opening tag only: it does not parse by itself, and rels_with supplies the closing tag.
const char* kRelsHead = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
const char* kStylesRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";

fs::path write_fixture(const DocxBuilder& b, const std::string& name = "c.docx") {
  return b.write(scratch_dir("comments") / name);
}

// Skips text and other non-element children and keeps document order, so comparing the result with
// a list checks the order of the children as well as their presence.
std::vector<std::string> child_names(pugi::xml_node n) {
  std::vector<std::string> out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) out.push_back(c.name());
  }
  return out;
}

// Names come in stored order, so a comparison also pins the order in which the attributes were
// written.
std::vector<std::string> attr_names(pugi::xml_node n) {
  std::vector<std::string> out;
  for (pugi::xml_attribute a : n.attributes()) out.push_back(a.name());
  return out;
}

std::string rels_with(const std::string& inner) {
  return std::string("<?xml version=\"1.0\"?>") + kRelsHead + inner + "</Relationships>";
}

// The arguments are pasted in unescaped, so they must already be valid inside an attribute value.
// The default target serves entries whose target does not matter to the test.
std::string rel(const std::string& id, const std::string& type, const std::string& target = "x.xml") {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

// ------------------------------------------------------------------------------------------
// Reading

TEST(Comments, ListOfIdAuthorAndJoinedTrimmedText) {
  // Comment 0 has two runs, which join without a separator. Comment 1 has ideographic and no-break
  // spaces outside, which are trimmed, and two plain spaces inside, which stay. Comment x has no
  // author and holds deleted text, which is left out; its tab and break come after the kept text,
  // where trimming would remove them anyway. The last comment has no id.
  const std::string part = comment("0", "学校", {"黑体", "三号"}) +
                           comment("1", "学校", {"\u3000 楷体  四号\u00a0\u3000"}) +
                           R"(<w:comment w:id="x"><w:p><w:r><w:t>无作者</w:t><w:tab/><w:br/>)"
                           R"(<w:delText>删</w:delText><w:t/></w:r></w:p></w:comment>)"
                           R"(<w:comment w:author=""><w:p><w:r><w:t>无编号</w:t></w:r></w:p></w:comment>)"
                           R"(<w:p><w:r><w:t>not a comment</w:t></w:r></w:p>)";
  std::vector<CommentRec> cs = comments(write_fixture(DocxBuilder().comments(part)));
  // Four, not five: the stray w:p directly under the root is no comment. The assertion stops the
  // test here on a wrong count, before the indexing below.
  ASSERT_EQ(cs.size(), 4u);
  EXPECT_EQ(cs[0].id, "0");
  EXPECT_EQ(cs[0].author, "学校");
  EXPECT_EQ(cs[0].text, "黑体三号");
  EXPECT_EQ(cs[1].text, "楷体  四号");
  EXPECT_EQ(cs[2].id, "x");
  EXPECT_EQ(cs[2].author, "");
  EXPECT_EQ(cs[2].text, "无作者");
  // A missing id stays distinct from an empty one, whereas the missing author of comment x reads
  // as an empty string.
  EXPECT_EQ(cs[3].id, std::nullopt);
  EXPECT_EQ(cs[3].text, "无编号");
}

// The paragraph a comment's range starts in, else the one its reference stands in; never a
// contents line, and nothing for a comment the body does not hold.
TEST(Comments, AnchorsAreTheParagraphsTheCommentsStandOn) {
  // Comment 0 starts in the first paragraph but ends and is referenced in the second, so the start
  // decides. Comment 1 has only a reference. Comment 2 stands wholly in a TOC1 paragraph, a
  // contents line.
  const std::string body =
      R"(<w:p><w:commentRangeStart w:id="0"/><w:r><w:t>摘  要</w:t></w:r></w:p>)"
      R"(<w:p><w:r><w:t> 摘要正文。</w:t></w:r><w:commentRangeEnd w:id="0"/><w:r><w:commentReference w:id="0"/></w:r>)"
      R"(<w:r><w:commentReference w:id="1"/></w:r></w:p>)"
      R"(<w:p><w:pPr><w:pStyle w:val="TOC1"/></w:pPr><w:commentRangeStart w:id="2"/><w:r><w:t>摘要</w:t></w:r>)"
      R"(<w:r><w:tab/><w:t>I</w:t></w:r><w:r><w:commentReference w:id="2"/></w:r></w:p>)";
  xml::Document doc =
      xml::parse(std::string("<w:document ") + testing::kWordNamespaces + "><w:body>" + body + "</w:body></w:document>", "doc");
  // The parsed comments document is a temporary that is gone after this statement, so the records
  // may keep nothing that points into its tree. Comment 3 has no marker in the body, and the fifth
  // comment has no id to match one by.
  std::vector<CommentRec> cs = comments_from_xml(
      xml::parse(std::string("<w:comments ") + testing::kWordNamespaces + ">" + comment("0", "a", {"x"}) +
                     comment("1", "a", {"x"}) + comment("2", "a", {"x"}) + comment("3", "a", {"x"}) +
                     R"(<w:comment><w:p><w:r><w:t>x</w:t></w:r></w:p></w:comment></w:comments>)",
                 "comments")
          .root());
  ASSERT_EQ(cs.size(), 5u);
  for (const CommentRec& c : cs) EXPECT_EQ(c.anchor_text, std::nullopt);  // read without the document
  read_comment_anchors(cs, doc.root(), nullptr);
  EXPECT_EQ(cs[0].anchor_text, "摘  要");
  // The leading space of the paragraph is trimmed, while the double space inside the anchor text
  // above is kept.
  EXPECT_EQ(cs[1].anchor_text, "摘要正文。");
  EXPECT_EQ(cs[2].anchor_text, std::nullopt);
  EXPECT_EQ(cs[3].anchor_text, std::nullopt);
  EXPECT_EQ(cs[4].anchor_text, std::nullopt);
}

TEST(Comments, PackageWithoutCommentsPart) {
  fs::path p = write_fixture(DocxBuilder().body(para("x")));
  EXPECT_TRUE(comments(p).empty());
  zip::Reader z(p);
  // With -1 for a package without comments, a caller that adds one to the result starts numbering
  // at 0.
  EXPECT_EQ(max_comment_id(z), -1);
  EXPECT_FALSE(_read_zip_xml(z, "word/comments.xml").has_value());
  // Here a missing part yields a new empty root, where _read_zip_xml reports it as absent.
  xml::Document root = _ensure_comments_xml(z);
  EXPECT_STREQ(root.root().name(), "w:comments");
  EXPECT_TRUE(child_names(root.root()).empty());
}

TEST(Comments, BrokenCommentsPartNamesTheFile) {
  // Neither w:comment nor w:comments is closed, so the part cannot be parsed.
  fs::path p = write_fixture(DocxBuilder().comments("<?xml version=\"1.0\"?><w:comments><w:comment>"), "bad.docx");
  // The message itself is under test, which is why the exception is caught by hand. It has to name
  // both the package path and the part inside it; FAIL covers the case where nothing is thrown.
  try {
    comments(p);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(files::to_utf8(p)), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("word/comments.xml"), std::string::npos) << e.what();
  }
}

TEST(Comments, LargestIntegerId) {
  struct Case {
    std::vector<std::string> ids;
    long long want;
  };
  // Ids compare as numbers: 10 beats 3, although as text "3" sorts after "10". An id that is no
  // integer, such as x, is passed over; -5 lies below the floor of -1, so the answer stays -1; a
  // leading plus is accepted, so +12 gives 12.
  const Case cases[] = {{{"3", "x", "10", " 7 "}, 10}, {{"x", "y"}, -1}, {{"-5"}, -1}, {{"+12", "4"}, 12},
                        {{"1.5", "2"}, 2},            {{}, -1}};
  for (const Case& c : cases) {
    std::string part;
    for (const std::string& id : c.ids) part += comment(id, "a", {"t"});
    // Added to each case, the empty one included, so a comment without an id must neither fail the
    // scan nor change the maximum.
    part += R"(<w:comment><w:p/></w:comment>)";  // no id at all
    zip::Reader z(write_fixture(DocxBuilder().comments(part)));
    EXPECT_EQ(max_comment_id(z), c.want) << testing::xml_escape(text::join(c.ids, ","));
  }
}

// ------------------------------------------------------------------------------------------
// Registering the part

TEST(CommentsPart, RelationshipIdIsTheSmallestFreeRIdOrTheExistingOne) {
  // `want` is the id returned, nullopt where the relationship exists but carries no Id; `added` is
  // how many elements the call may append.
  struct Case {
    const char* name;
    std::string rels;
    std::optional<std::string> want;
    size_t added;
  };
  // With rId1, rId2 and rId4 taken, the gap rId3 is used. Only the exact form blocks a number:
  // rid1 and rId01 both leave rId1 free. An existing relationship of the comments type is found by
  // its Type and never duplicated, even when it has no Id to return.
  const Case cases[] = {
      {"gap", rels_with(rel("rId1", kStylesRelType) + rel("rId2", "t") + rel("rId4", "t")), "rId3", 1},
      {"other id forms never block", rels_with(rel("R5f3", "t") + rel("rid1", "t") + rel("rId01", "t")), "rId1", 1},
      {"existing comments relationship", rels_with(rel("rId1", "t") + rel("rId9", COMMENTS_REL, "comments.xml")),
       "rId9", 0},
      {"comments relationship without Id",
       rels_with(rel("rId1", "t") + "<Relationship Type=\"" + COMMENTS_REL + "\" Target=\"comments.xml\"/>"),
       std::nullopt, 0},
      {"empty", rels_with(""), "rId1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xml::Document d = xml::parse(c.rels, "rels");
    size_t before = child_names(d.root()).size();
    EXPECT_EQ(_ensure_doc_rels_comments(d.root()), c.want);
    ASSERT_EQ(child_names(d.root()).size(), before + c.added);
    // Only after an addition is the last child the new entry. The dereference of c.want belongs
    // inside this branch too, since want is empty in one of the cases that add nothing.
    if (c.added) {
      pugi::xml_node last = d.root().last_child();
      EXPECT_EQ(attr_names(last), (std::vector<std::string>{"Id", "Type", "Target"}));
      EXPECT_STREQ(last.attribute("Id").value(), c.want->c_str());
      EXPECT_EQ(last.attribute("Type").value(), COMMENTS_REL);
      EXPECT_STREQ(last.attribute("Target").value(), "comments.xml");
    }
  }
}

TEST(CommentsPart, ContentTypeOverrideAddedOnce) {
  const std::string head = R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
  // The override already present names /Word/comments.xml with a capital W. It does not count as
  // the entry for /word/comments.xml, so a new one is expected beside it.
  xml::Document d = xml::parse(head + R"(<Default Extension="xml" ContentType="application/xml"/>)"
                                      R"(<Override PartName="/Word/comments.xml" ContentType="x"/></Types>)",
                               "ct");
  _ensure_content_types_comments(d.root());
  pugi::xml_node last = d.root().last_child();
  EXPECT_STREQ(last.name(), "Override");
  EXPECT_EQ(attr_names(last), (std::vector<std::string>{"PartName", "ContentType"}));
  EXPECT_STREQ(last.attribute("PartName").value(), "/word/comments.xml");
  EXPECT_EQ(last.attribute("ContentType").value(), COMMENTS_CT);
  _ensure_content_types_comments(d.root());
  // Three children are the Default, the override with the capital W and the one added by the first
  // call; the second call found that one and added nothing.
  EXPECT_EQ(child_names(d.root()).size(), 3u);
}

TEST(CommentsPart, EnsureStoresContentTypesAndRelationships) {
  fs::path p = write_fixture(DocxBuilder().body(para("x")).styles(testing::style("Normal", "Normal")));
  zip::Reader z(p);
  PartMap m;
  xml::Document croot = ensure_comments_part(z, m);
  // Only the two registering parts are stored. The comments root is returned instead, and the
  // caller has to serialise it into the map after adding comments.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.items()[0].first, "[Content_Types].xml");
  EXPECT_EQ(m.items()[1].first, "word/_rels/document.xml.rels");
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  for (const auto& [name, text] : m.items()) EXPECT_EQ(text.rfind(decl, 0), 0u) << name;
  // Package parts keep their own namespace as the default one.
  EXPECT_NE(m.items()[0].second.find("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\""),
            std::string::npos)
      << m.items()[0].second;
  EXPECT_NE(m.items()[0].second.find("PartName=\"/word/comments.xml\""), std::string::npos);
  EXPECT_NE(m.items()[1].second.find("Target=\"comments.xml\""), std::string::npos) << m.items()[1].second;
  EXPECT_NE(m.items()[1].second.find("Id=\"rId2\""), std::string::npos) << "rId1 is the styles part";

  // The new comments root declares what its content uses.
  std::string part = to_doc_xml(croot);
  EXPECT_NE(part.find("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""),
            std::string::npos)
      << part;
  // Parsed again with plain pugixml, so the checks below see the declarations as they stand in the
  // serialised text.
  pugi::xml_document raw;
  ASSERT_TRUE(raw.load_string(part.c_str()));
  // Each prefix listed in mc:Ignorable must be bound to a namespace, or the part breaks the markup
  // compatibility rules. Without the attribute there is nothing to check.
  if (pugi::xml_attribute ign = raw.document_element().attribute("mc:Ignorable")) {
    for (const std::string& prefix : text::split_ws(ign.value())) {
      EXPECT_TRUE(raw.document_element().attribute(("xmlns:" + prefix).c_str())) << prefix;
    }
  }

  // Calling again (the part is now declared in the map's texts) adds nothing further.
  ensure_comments_part(z, m);
  // Splitting on a text that occurs n times gives n + 1 pieces, so two pieces mean exactly one
  // occurrence after both calls.
  EXPECT_EQ(text::split(*m.get("[Content_Types].xml"), "/word/comments.xml").size(), 2u);
  EXPECT_EQ(text::split(*m.get("word/_rels/document.xml.rels"), "comments.xml").size(), 2u);
}

TEST(CommentsPart, EarlierReplacementsInTheMapAreBuiltUpon) {
  // The source holds comment 5, and the map entries set below hold other content for the same
  // parts, so each check can tell which of the two was read.
  fs::path p = write_fixture(DocxBuilder()
                                 .body(para("x"))
                                 .comments(comment("5", "源", {"源批注"}))
                                 .styles(testing::style("Normal", "Normal")));
  zip::Reader z(p);
  PartMap m;
  // An earlier step of the run added a part of its own and rewrote the comments.
  m.set("[Content_Types].xml",
        R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Override PartName="/word/extra.xml" ContentType="application/xml"/></Types>)");
  // This text replaces the source's relationships entirely. Only rId7 is taken in it, so the
  // comments relationship gets rId1.
  m.set("word/_rels/document.xml.rels", rels_with(rel("rId7", "urn:extra", "extra.xml")));
  m.set("word/comments.xml", std::string("<?xml version=\"1.0\"?><w:comments ") + testing::kWordNamespaces +
                                 ">" + comment("2", "早先", {"留下的"}) + "</w:comments>");
  xml::Document croot = ensure_comments_part(z, m);

  EXPECT_NE(m.get("[Content_Types].xml")->find("/word/extra.xml"), std::string::npos);
  EXPECT_NE(m.get("[Content_Types].xml")->find("/word/comments.xml"), std::string::npos);
  EXPECT_NE(m.get("word/_rels/document.xml.rels")->find("rId7"), std::string::npos);
  EXPECT_NE(m.get("word/_rels/document.xml.rels")->find("Id=\"rId1\""), std::string::npos);
  std::vector<CommentRec> cs = comments_from_xml(croot.root());
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].text, "留下的");
  // max_comment_id reads the package and not the map: the tree just built holds only comment 2,
  // yet the answer is 5.
  EXPECT_EQ(max_comment_id(z), 5) << "the id still comes from the source";

  // An unusable comments entry gives way to the source's part.
  m.set("word/comments.xml", "<w:comments><broken");
  xml::Document from_source = ensure_comments_part(z, m);
  cs = comments_from_xml(from_source.root());
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].text, "源批注");
}

TEST(CommentsPart, FailureLeavesTheMapAsItWas) {
  // The relationships part is cut off inside its first tag, while the content types remain
  // readable.
  fs::path p = write_fixture(DocxBuilder().body(para("x")).member("word/_rels/document.xml.rels", "<Relationships"),
                             "badrels.docx");
  zip::Reader z(p);
  PartMap m;
  m.set("word/document.xml", "doc");
  EXPECT_THROW(ensure_comments_part(z, m), Error);
  // One entry means that nothing was stored before the failure, not even the content types, which
  // could be read. A caller that catches the error still has its earlier replacements unchanged.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.items()[0].first, "word/document.xml");
}

TEST(CommentsPart, MissingPackagePartsStartFromNewRoots) {
  fs::path p = write_fixture(
      DocxBuilder().body(para("x")).omit("[Content_Types].xml").omit("word/_rels/document.xml.rels"), "bare.docx");
  zip::Reader z(p);
  PartMap m;
  ensure_comments_part(z, m);
  xml::Document ct = xml::parse(*m.get("[Content_Types].xml"), "ct");
  EXPECT_STREQ(ct.root().name(), "Types");
  // A newly made content types root gets the override alone, with no Default entries.
  EXPECT_EQ(child_names(ct.root()), std::vector<std::string>{"Override"});
  EXPECT_STREQ(ct.root().attribute("xmlns").value(), CT_NS.c_str());
  xml::Document rels = xml::parse(*m.get("word/_rels/document.xml.rels"), "rels");
  EXPECT_EQ(child_names(rels.root()), std::vector<std::string>{"Relationship"});
  EXPECT_STREQ(rels.root().attribute("xmlns").value(), REL_NS.c_str());
}

// ------------------------------------------------------------------------------------------
// Anchoring

struct Tree {
  // These documents own the nodes that the tests hold handles to, so a Tree has to outlive every
  // node taken from it.
  xml::Document doc;
  xml::Document croot;
  // Counts only direct w:p children of the body and throws when i is out of range. A paragraph
  // inside a table or a content control is not reachable this way.
  pugi::xml_node p(size_t i) const { return xml::children(xml::child(doc.root(), "w:body"), "w:p").at(i); }
};

Tree tree_of(const std::string& body) {
  return {xml::parse(DocxBuilder().body(body).document_xml(), "d"),
          xml::parse(std::string("<w:comments ") + testing::kWordNamespaces + "/>", "c")};
}

TEST(CommentMarker, RangeAroundTheParagraphAndReferenceRunLast) {
  // Heading1 gives the first paragraph a w:pPr and the second has none. The range start must
  // follow the properties, which come first in a paragraph, or else be the first child itself.
  Tree t = tree_of(para("有样式", "Heading1") + para("无样式"));
  add_comment_marker(t.p(0), 7, "改了", t.croot.root(), "导师", "DS");
  // Author and initials are left out here, which brings in the defaults checked further down.
  add_comment_marker(t.p(1), 8, "也改了", t.croot.root());
  EXPECT_EQ(child_names(t.p(0)),
            (std::vector<std::string>{"w:pPr", "w:commentRangeStart", "w:r", "w:commentRangeEnd", "w:r"}));
  EXPECT_EQ(child_names(t.p(1)), (std::vector<std::string>{"w:commentRangeStart", "w:r", "w:commentRangeEnd", "w:r"}));

  pugi::xml_node ref = t.p(0).last_child();
  EXPECT_EQ(child_names(ref), (std::vector<std::string>{"w:rPr", "w:commentReference"}));
  EXPECT_STREQ(ref.child("w:rPr").child("w:rStyle").attribute("w:val").value(), "CommentReference");
  EXPECT_STREQ(ref.child("w:commentReference").attribute("w:id").value(), "7");
  EXPECT_STREQ(t.p(0).child("w:commentRangeStart").attribute("w:id").value(), "7");
  EXPECT_STREQ(t.p(0).child("w:commentRangeEnd").attribute("w:id").value(), "7");

  std::vector<pugi::xml_node> cs = xml::children(t.croot.root(), "w:comment");
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(attr_names(cs[0]), (std::vector<std::string>{"w:id", "w:author", "w:date", "w:initials"}));
  EXPECT_STREQ(cs[0].attribute("w:author").value(), "导师");
  EXPECT_STREQ(cs[0].attribute("w:initials").value(), "DS");
  EXPECT_STREQ(cs[1].attribute("w:id").value(), "8");
  EXPECT_STREQ(cs[1].attribute("w:author").value(), "Dorvane");
  EXPECT_STREQ(cs[1].attribute("w:initials").value(), "DRVN");
  // One paragraph, one run, one text; no properties, no annotation-reference run.
  EXPECT_EQ(child_names(cs[0]), std::vector<std::string>{"w:p"});
  EXPECT_EQ(child_names(cs[0].child("w:p")), std::vector<std::string>{"w:r"});
  EXPECT_EQ(child_names(cs[0].child("w:p").child("w:r")), std::vector<std::string>{"w:t"});
}

TEST(CommentMarker, SecondCommentEnclosesTheFirst) {
  // The new start goes straight after w:pPr, ahead of the earlier start, while the new end and
  // reference run go last. Comment 2 therefore encloses comment 1 together with its reference run.
  Tree t = tree_of(para("两条", "Heading1"));
  add_comment_marker(t.p(0), 1, "一", t.croot.root());
  add_comment_marker(t.p(0), 2, "二", t.croot.root());
  std::vector<std::string> seq;
  for (pugi::xml_node c = t.p(0).first_child(); c; c = c.next_sibling()) {
    std::string s = c.name();
    // Range markers are labelled with their id and reference runs with "#ref" and theirs, so one
    // list shows both the order and the owner of each marker.
    if (pugi::xml_attribute id = c.attribute("w:id")) s += "#" + std::string(id.value());
    if (pugi::xml_node ref = c.child("w:commentReference")) s += "#ref" + std::string(ref.attribute("w:id").value());
    seq.push_back(s);
  }
  EXPECT_EQ(seq, (std::vector<std::string>{"w:pPr", "w:commentRangeStart#2", "w:commentRangeStart#1", "w:r",
                                           "w:commentRangeEnd#1", "w:r#ref1", "w:commentRangeEnd#2", "w:r#ref2"}));
}

// LibreOffice loses the text (and the comment) before a comment reference in the paragraph that
// opens a block content control: there the reference run comes first and the range follows it.
// Everywhere else the reference follows the range's end.
TEST(CommentMarker, ReferenceFirstWhereAParagraphOpensAContentControl) {
  // The style is what gives this paragraph a w:pPr. The plain para("x") has none, and the search
  // for the paragraph under test relies on that.
  const std::string first = para("第2章 系统设计", "Heading1");
  auto sdt = [](const std::string& inner) { return "<w:sdt><w:sdtPr><w:id w:val=\"5\"/></w:sdtPr><w:sdtContent>" + inner + "</w:sdtContent></w:sdt>"; };
  auto cell = [](const std::string& inner) {
    return "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:trPr/><w:tc><w:tcPr/>" + inner +
           "</w:tc></w:tr></w:tbl>";
  };
  const std::vector<std::string> ref_first = {"w:pPr", "w:r", "w:commentRangeStart", "w:r", "w:commentRangeEnd"};
  const std::vector<std::string> ref_last = {"w:pPr", "w:commentRangeStart", "w:r", "w:commentRangeEnd", "w:r"};
  // What counts is whether the paragraph is the first block of a control, reached directly,
  // through a nested control or through the first cell of a table. A bookmark before it is no
  // block and changes nothing; a paragraph before it makes the reference go last again.
  const struct {
    const char* name;
    std::string body;
    bool first;
  } cases[] = {
      {"first in a control", sdt(first + para("x")), true},
      {"first in a control after a bookmark", sdt("<w:bookmarkStart w:id=\"1\" w:name=\"a\"/>" + first), true},
      {"first in a nested control", sdt(sdt(first)), true},
      {"first cell of a table that opens a control", sdt(cell(first)), true},
      {"a control in a table cell", cell(sdt(first)), true},
      {"second in a control", sdt(para("x") + first), false},
      {"first cell after a paragraph in a control", sdt(para("x") + cell(first)), false},
      {"a body paragraph", first, false},
      {"a table cell", cell(first), false},
  };
  for (const auto& c : cases) {
    Tree t = tree_of(c.body);
    // The first w:pPr in the document belongs to the paragraph under test, however deeply the case
    // nests it.
    pugi::xml_node p = xml::first_descendant(t.doc.root(), "w:pPr").parent();
    add_comment_marker(p, 3, "改了", t.croot.root());
    EXPECT_EQ(child_names(p), c.first ? ref_first : ref_last) << c.name;
    // The paragraph has two runs, its text and the reference. The reference is the first of them
    // in the one layout and the last child in the other.
    pugi::xml_node ref = c.first ? p.child("w:r") : p.last_child();
    EXPECT_STREQ(ref.child("w:commentReference").attribute("w:id").value(), "3") << c.name;
  }
}

TEST(CommentMarker, TextAndAuthorAreKeptButMadeXmlSafe) {
  Tree t = tree_of(para("x"));
  // XML 1.0 does not allow the control characters 0x01, 0x02, 0x03, 0x0B and 0x1F, so they are
  // dropped from text, author and initials alike. The line feed is allowed and stays, as do the
  // spaces at both ends.
  add_comment_marker(t.p(0), 3, "  前后空格\n第二行\x01\x0b\x1f结束  ", t.croot.root(), "导\x02师", "D\x03");
  pugi::xml_node c = t.croot.root().child("w:comment");
  pugi::xml_node wt = c.child("w:p").child("w:r").child("w:t");
  // Without xml:space="preserve", Word drops the spaces at the ends of a w:t.
  EXPECT_STREQ(wt.attribute("xml:space").value(), "preserve");
  EXPECT_EQ(xml::node_text(wt), "  前后空格\n第二行结束  ");
  EXPECT_STREQ(c.attribute("w:author").value(), "导师");
  EXPECT_STREQ(c.attribute("w:initials").value(), "D");
  // And the serialised part parses again.
  std::string part = to_doc_xml(t.croot);
  EXPECT_NO_THROW(xml::parse(part, "word/comments.xml"));
}

TEST(CommentMarker, DatesAreUtcWithZ) {
  // 20517 whole days are 1772668800 seconds, and the remaining 22029 are 06:07:09. The single
  // digits show that each field is padded with zeros.
  EXPECT_EQ(utc_date_text(1772690829), "2026-03-05T06:07:09Z");
  EXPECT_EQ(utc_date_text(0), "1970-01-01T00:00:00Z");

  Tree t = tree_of(para("x"));
  // The clock may tick while the comment is being added, so the stamp may match the second read
  // before the call or the one read after it.
  const std::time_t before = std::time(nullptr);
  add_comment_marker(t.p(0), 1, "t", t.croot.root());
  const std::time_t after = std::time(nullptr);
  std::string date = t.croot.root().child("w:comment").attribute("w:date").value();
  ASSERT_TRUE(re::fullmatch(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)", date)) << date;
  EXPECT_TRUE(date == utc_date_text(before) || date == utc_date_text(after)) << date;
}

TEST(CommentMarker, TreeWithoutTheWNamespaceGetsItDeclared) {
  // A strict-namespace document keeps its own prefix renamed away from w.
  xml::Document doc = xml::parse(
      R"(<x:document xmlns:x="http://purl.oclc.org/ooxml/wordprocessingml/main"><x:body><x:p/></x:body></x:document>)",
      "d");
  xml::Document croot = xml::make("w:comments", {{"w", W}});
  // The paragraph x:p, whose ancestors bind only the prefix x.
  pugi::xml_node p = doc.root().first_child().first_child();
  add_comment_marker(p, 1, "t", croot.root());
  pugi::xml_document raw;
  std::string out = to_doc_xml(doc);
  ASSERT_TRUE(raw.load_string(out.c_str())) << out;
  // The lookup starts at the first marker inserted into the paragraph, in the reparsed text. What
  // matters is that w resolves there, not which element carries the declaration.
  EXPECT_EQ(xml::lookup_namespace(raw.document_element().first_child().first_child().first_child(), "w"), W)
      << out;
}

// ------------------------------------------------------------------------------------------
// The whole annotating road on a fixture

TEST(CommentsRoad, CommentsOfOtherAuthorsSurviveAndIdsFollowOn) {
  const fs::path dir = scratch_dir("road");
  fs::path src = DocxBuilder()
                     .body(para("第1章 绪论", "Heading1") + para("正文"))
                     .styles(testing::style("Heading1", "heading 1"))
                     .comments(comment("4", "别的导师", {"请补充"}))
                     .write(dir / "src.docx");
  Package pkg = load(src);
  PartMap m;
  xml::Document croot = ensure_comments_part(pkg.z, m);
  // The source's highest id is 4, so the new comment gets 5 and cannot clash with the other
  // author's.
  long long next = max_comment_id(pkg.z) + 1;
  std::vector<Paragraph> ps = paragraphs(pkg.root());
  // The elem handle points into the tree of pkg, so marking it changes what pkg.root() serialises.
  // Both serialisations below therefore have to come after this call.
  add_comment_marker(ps[1].elem, next, "首行缩进 2 字符", croot.root(), "Dorvane·导师版", "Do");
  m.set("word/document.xml", to_doc_xml(pkg.root()));
  // ensure_comments_part did not store this part. Without this line the document would refer to a
  // comment that the written package does not hold.
  m.set("word/comments.xml", to_doc_xml(croot));
  write_docx_files(src, dir / "out.docx", m);
  pkg.close();

  std::vector<CommentRec> cs = comments(dir / "out.docx");
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].author, "别的导师");
  EXPECT_EQ(cs[1].id, "5");
  EXPECT_EQ(cs[1].text, "首行缩进 2 字符");
  Package out = load(dir / "out.docx");
  std::vector<Paragraph> after = paragraphs(out.root());
  ASSERT_EQ(after.size(), 2u);
  // The range markers and the reference run add nothing to the paragraph's text.
  EXPECT_EQ(after[1].text, "正文");
  EXPECT_STREQ(xml::first_descendant(after[1].elem, "w:commentReference").attribute("w:id").value(), "5");
}

}  // namespace
}  // namespace dorvane::docxutils
