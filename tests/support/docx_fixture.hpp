#pragma once
// Small .docx packages for tests, built from XML snippets and written with libzip directly (not
// with the program's own writer, so the reader is never checked only against itself).
//
//   auto path = DocxBuilder()
//                   .body(para("第1章 绪论", "Heading1"))
//                   .body(para("正文", "", R"(<w:ind w:firstLineChars="200"/>)", R"(<w:sz w:val="24"/>)"))
//                   .styles(style("Heading1", "heading 1", "", "<w:b/>"))
//                   .comments(comment("0", "学校", {"黑体", "三号"}))
//                   .write(scratch_dir("x") / "a.docx");
//
// The package has the members Word writes, in Word's order: [Content_Types].xml, _rels/.rels,
// word/document.xml, word/_rels/document.xml.rels, then word/footnotes.xml, word/comments.xml,
// word/numbering.xml, word/styles.xml when given, docProps/core.xml, docProps/app.xml, and last
// the extra members in call order. Content-type overrides and document relationships (styles
// rId1, numbering rId2, footnotes rId3, comments rId4) are written for the parts that are present.
// Every part root declares the namespaces Word declares (w, r, wp, a, pic, mc, w14, w15, ...),
// with mc:Ignorable="w14 w15 wp14".
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvane::testing {

// The namespace declarations (and mc:Ignorable) of a Word part root, as attribute text.
extern const char* const kWordNamespaces;

// A theme part as Word writes it for a Chinese document: body text in Calibri and 宋体, headings in
// Cambria and 黑体 (the empty a:ea slot filled by the font of the script Hans).
extern const char* const kChineseTheme;
// The start of such a document's styles part: w:docDefaults (Times New Roman for Latin text, the
// theme's Chinese body font, 五号; no paragraph properties) and the default paragraph style Normal
// (id "a", justified). Further styles are appended.
extern const char* const kChineseStyles;

// XML-escapes text for element content and attribute values.
std::string xml_escape(std::string_view s);

// <w:p> with an optional style id, extra w:pPr children (ppr_xml, after the w:pStyle) and one run
// holding `text` (with w:rPr children rpr_xml). An empty text still gives the run; no pPr is
// written when style and ppr_xml are both empty.
std::string para(std::string_view text, std::string_view style = {}, std::string_view ppr_xml = {},
                 std::string_view rpr_xml = {});
// One <w:r> with optional w:rPr children and a preserved-space <w:t>.
std::string run(std::string_view text, std::string_view rpr_xml = {});
// A <w:style w:type=... w:styleId=id> with w:name, optional w:basedOn, w:pPr and w:rPr children.
std::string style(std::string_view id, std::string_view name, std::string_view ppr_xml = {},
                  std::string_view rpr_xml = {}, std::string_view type = "paragraph",
                  std::string_view based_on = {});
// A <w:comment> with one paragraph per item of `paragraphs` (author and initials as given; a fixed
// date).
std::string comment(std::string_view id, std::string_view author,
                    std::initializer_list<std::string_view> paragraphs);

enum class Method { deflate, store };

class DocxBuilder {
 public:
  // Appends XML inside w:body, before the final w:sectPr; calls accumulate in order.
  DocxBuilder& body(std::string_view xml);
  // The body's final w:sectPr (default: A4, Word's default margins); "" writes none.
  DocxBuilder& sect_pr(std::string xml);
  // The whole text of word/document.xml, taken as is (body() and sect_pr() are then ignored).
  DocxBuilder& document(std::string xml);
  // Optional parts. Text that starts with "<?xml" is the whole part; anything else is the content
  // of the root (w:styles, w:comments, w:numbering, w:footnotes), which the builder writes.
  DocxBuilder& styles(std::string_view xml);
  DocxBuilder& comments(std::string_view xml);
  DocxBuilder& numbering(std::string_view xml);
  DocxBuilder& footnotes(std::string_view xml);
  // A further member; a name of a standard member replaces that member's data in place.
  DocxBuilder& member(std::string name, std::string data, std::optional<Method> method = {});
  // Leaves out a standard member (for example "word/document.xml" or "[Content_Types].xml").
  DocxBuilder& omit(std::string name);
  // A further relationship of the main document part (for images, headers, ...).
  DocxBuilder& doc_rel(std::string id, std::string type, std::string target);
  // Compression of every member without its own method (default deflate).
  DocxBuilder& method(Method m);

  std::string document_xml() const;
  // (name, data, method) in write order.
  struct Member {
    std::string name, data;
    Method method;
  };
  std::vector<Member> members() const;
  // Writes the package (replacing an existing file) and returns `path`. Throws std::runtime_error.
  std::filesystem::path write(const std::filesystem::path& path) const;

 private:
  std::string body_;
  std::optional<std::string> sect_pr_;
  std::optional<std::string> document_;
  std::optional<std::string> styles_, comments_, numbering_, footnotes_;
  struct Extra {
    std::string name, data;
    std::optional<Method> method;
  };
  std::vector<Extra> extra_;
  std::vector<std::string> omit_;
  struct Rel {
    std::string id, type, target;
  };
  std::vector<Rel> rels_;
  Method method_ = Method::deflate;
};

}  // namespace dorvane::testing
