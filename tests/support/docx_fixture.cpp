/*
 * Makes Word documents for tests from XML fragments. The free functions return strings for runs,
 * paragraphs, styles and comments, and DocxBuilder stores such strings until write() packs them
 * into a zip with libzip. The setters only record values and return the builder, so calls can be
 * chained; the work happens in members(), which write() calls to settle the final list of parts.
 * An optional part that was set is entered in the content types, the document relationships and
 * the package alike, and one that was not set appears in none of them.
 */
#include "support/docx_fixture.hpp"

#include <zip.h>

#include "base/text.hpp"

#include <algorithm>
#include <stdexcept>

namespace dorvane::testing {

namespace fs = std::filesystem;

// For the Hans script the major font is 黑体 and the minor one 宋体. members() adds no theme of its
// own, so a test that wants this one passes it through member() and links it with doc_rel().
const char* const kChineseTheme =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements><a:fontScheme>)"
    R"(<a:majorFont><a:latin typeface="Cambria"/><a:ea typeface=""/><a:font script="Hans" typeface="黑体"/></a:majorFont>)"
    R"(<a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:font script="Hans" typeface="宋体"/></a:minorFont>)"
    R"(</a:fontScheme></a:themeElements></a:theme>)";

// A fragment without a root element, meant to be wrapped by styles(). Sizes are in half-points, so
// 21 is 10.5 pt, and style "a" is the default for paragraphs that name no style.
const char* const kChineseStyles =
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" )"
    R"(w:eastAsiaTheme="minorEastAsia"/><w:sz w:val="21"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr/></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:pPr><w:jc w:val="both"/></w:pPr></w:style>)";

// Declared on the root of each wrapped part, so fragments can use these prefixes without declaring
// them. The prefixes listed in mc:Ignorable must stay declared here, or the markup is invalid.
const char* const kWordNamespaces =
    R"(xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:o="urn:schemas-microsoft-com:office:office" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" )"
    R"(xmlns:v="urn:schemas-microsoft-com:vml" )"
    R"(xmlns:wp14="http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:w10="urn:schemas-microsoft-com:office:word" )"
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" )"
    R"(xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml" )"
    R"(xmlns:wpg="http://schemas.microsoft.com/office/word/2010/wordprocessingGroup" )"
    R"(xmlns:wpi="http://schemas.microsoft.com/office/word/2010/wordprocessingInk" )"
    R"(xmlns:wne="http://schemas.microsoft.com/office/word/2006/wordml" )"
    R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" )"
    R"(mc:Ignorable="w14 w15 wp14")";

namespace {

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Prefix for the short rel_type of an optional part: "styles" becomes ".../relationships/styles".
// Types given to doc_rel() are written whole, without it.
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// An A4 page in twentieths of a point: 11906 by 16838 is 210 by 297 mm, and the 1440 margins are
// one inch.
constexpr const char* kDefaultSectPr =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/>)"
    R"(<w:cols w:space="425"/><w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr>)";

// Text that starts with "<?xml" is taken as a complete part and returned unchanged; anything else
// is wrapped in the root element. The test is on the first five characters, so a blank before the
// declaration would get the whole part wrapped a second time.
std::string wrap_part(std::string_view xml, std::string_view root) {
  if (xml.substr(0, 5) == "<?xml") return std::string(xml);
  std::string s = kDecl;
  s += "<" + std::string(root) + " " + kWordNamespaces + ">";
  s += xml;
  s += "</" + std::string(root) + ">";
  return s;
}

// All that is needed to register one part, so that its zip entry, content type and relationship
// agree.
struct OptionalPart {
  const char* member;
  // The same path as member but with a leading slash, as content type overrides require.
  const char* part_name;
  const char* content_type;
  // The four parts below take rId1 to rId4, so an id passed to doc_rel() must differ from those of
  // the parts in use.
  const char* rel_id;
  const char* rel_type;
  // Relative to the word folder, where the document part lies.
  const char* target;
};

// Word's member order for the optional parts.
const OptionalPart kFootnotes{"word/footnotes.xml", "/word/footnotes.xml",
                              "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml",
                              "rId3", "footnotes", "footnotes.xml"};
const OptionalPart kComments{"word/comments.xml", "/word/comments.xml",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml",
                             "rId4", "comments", "comments.xml"};
const OptionalPart kNumbering{"word/numbering.xml", "/word/numbering.xml",
                              "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml",
                              "rId2", "numbering", "numbering.xml"};
const OptionalPart kStyles{"word/styles.xml", "/word/styles.xml",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml", "rId1",
                           "styles", "styles.xml"};

}  // namespace

// Expects raw text: "a<b" becomes "a&lt;b", but an already escaped "&lt;" turns into "&amp;lt;".
// Apostrophes stay as they are, so attribute values must be put in double quotes. UTF-8 passes
// through, since bytes of multi-byte characters are never equal to these ASCII ones.
std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The text is escaped but rpr_xml goes in as it is, so it must be well-formed XML.
std::string run(std::string_view text, std::string_view rpr_xml) {
  std::string s = "<w:r>";
  if (!rpr_xml.empty()) s += "<w:rPr>" + std::string(rpr_xml) + "</w:rPr>";
  // Without xml:space="preserve", the blank at the end of a run such as "第一章 " could be dropped by
  // a reader.
  s += "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r>";
  return s;
}

// rpr_xml formats the single text run, not the paragraph mark. With neither style nor ppr_xml
// there is no w:pPr at all.
std::string para(std::string_view text, std::string_view style, std::string_view ppr_xml,
                 std::string_view rpr_xml) {
  std::string s = "<w:p>";
  if (!style.empty() || !ppr_xml.empty()) {
    s += "<w:pPr>";
    // The schema wants w:pStyle first in w:pPr, so the caller's properties follow it.
    if (!style.empty()) s += "<w:pStyle w:val=\"" + xml_escape(style) + "\"/>";
    s += ppr_xml;
    s += "</w:pPr>";
  }
  s += run(text, rpr_xml);
  s += "</w:p>";
  return s;
}

// Children follow the schema's order: name, basedOn, pPr, rPr. The two property fragments are
// inserted unescaped, while the names and ids are escaped.
std::string style(std::string_view id, std::string_view name, std::string_view ppr_xml,
                  std::string_view rpr_xml, std::string_view type, std::string_view based_on) {
  std::string s = "<w:style w:type=\"" + xml_escape(type) + "\" w:styleId=\"" + xml_escape(id) + "\">";
  s += "<w:name w:val=\"" + xml_escape(name) + "\"/>";
  if (!based_on.empty()) s += "<w:basedOn w:val=\"" + xml_escape(based_on) + "\"/>";
  if (!ppr_xml.empty()) s += "<w:pPr>" + std::string(ppr_xml) + "</w:pPr>";
  if (!rpr_xml.empty()) s += "<w:rPr>" + std::string(rpr_xml) + "</w:rPr>";
  s += "</w:style>";
  return s;
}

// Each string becomes a paragraph with one run. The fixed time stamp keeps the output the same
// from run to run.
std::string comment(std::string_view id, std::string_view author,
                    std::initializer_list<std::string_view> paragraphs) {
  std::string initials = text::slice(author, 0, 2);
  std::string s = "<w:comment w:id=\"" + xml_escape(id) + "\" w:author=\"" + xml_escape(author) +
                  "\" w:date=\"2024-05-01T08:00:00Z\" w:initials=\"" + xml_escape(initials) + "\">";
  for (std::string_view p : paragraphs) s += "<w:p>" + run(p) + "</w:p>";
  s += "</w:comment>";
  return s;
}

// Repeated calls append, whereas sect_pr(), document() and the part setters replace what was
// there.
DocxBuilder& DocxBuilder::body(std::string_view xml) {
  body_ += xml;
  return *this;
}
// An empty string still counts as set and leaves the document without section properties instead
// of with the default ones.
DocxBuilder& DocxBuilder::sect_pr(std::string xml) {
  sect_pr_ = std::move(xml);
  return *this;
}
// Takes over the whole document part: document_xml() then ignores body() and sect_pr().
DocxBuilder& DocxBuilder::document(std::string xml) {
  document_ = std::move(xml);
  return *this;
}
DocxBuilder& DocxBuilder::styles(std::string_view xml) {
  styles_ = wrap_part(xml, "w:styles");
  return *this;
}
DocxBuilder& DocxBuilder::comments(std::string_view xml) {
  comments_ = wrap_part(xml, "w:comments");
  return *this;
}
DocxBuilder& DocxBuilder::numbering(std::string_view xml) {
  numbering_ = wrap_part(xml, "w:numbering");
  return *this;
}
DocxBuilder& DocxBuilder::footnotes(std::string_view xml) {
  footnotes_ = wrap_part(xml, "w:footnotes");
  return *this;
}
// Without a method of its own the member takes the builder's, looked up in members(), so a later
// call to method() still affects it.
DocxBuilder& DocxBuilder::member(std::string name, std::string data, std::optional<Method> method) {
  extra_.push_back({std::move(name), std::move(data), method});
  return *this;
}
// Removes only the zip entry with exactly this name. Content types and relationships that mention
// it stay, which gives a package with a dangling reference.
DocxBuilder& DocxBuilder::omit(std::string name) {
  omit_.push_back(std::move(name));
  return *this;
}
// Adds just the link; the target part itself has to come from member().
DocxBuilder& DocxBuilder::doc_rel(std::string id, std::string type, std::string target) {
  rels_.push_back({std::move(id), std::move(type), std::move(target)});
  return *this;
}
DocxBuilder& DocxBuilder::method(Method m) {
  method_ = m;
  return *this;
}

std::string DocxBuilder::document_xml() const {
  if (document_) return *document_;
  std::string s = kDecl;
  s += "<w:document ";
  s += kWordNamespaces;
  s += "><w:body>";
  s += body_;
  s += sect_pr_ ? *sect_pr_ : std::string(kDefaultSectPr);
  s += "</w:body></w:document>";
  return s;
}

// Builds the standard parts first, then applies the extras and last the omissions. That order lets
// a test override any generated part, even the content types, and lets omit() win over member()
// for the same name.
std::vector<DocxBuilder::Member> DocxBuilder::members() const {
  // This order is used for the content types, the relationships and the zip entries alike.
  const std::pair<const OptionalPart*, const std::optional<std::string>*> optional_parts[] = {
      {&kFootnotes, &footnotes_}, {&kComments, &comments_}, {&kNumbering, &numbering_}, {&kStyles, &styles_}};

  std::string ct = kDecl;
  ct += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
  // Extra png and jpeg images are typed by these defaults. An extra .xml part only gets
  // application/xml, so a test that needs a specific type replaces [Content_Types].xml.
  ct += R"(<Default Extension="png" ContentType="image/png"/>)";
  ct += R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)";
  ct += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
  ct += R"(<Default Extension="xml" ContentType="application/xml"/>)";
  ct += R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)";
  for (const auto& [part, text] : optional_parts) {
    if (*text) ct += std::string("<Override PartName=\"") + part->part_name + "\" ContentType=\"" + part->content_type + "\"/>";
  }
  ct += R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)";
  ct += R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)";
  ct += "</Types>";

  // Relationship ids count per .rels file, so rId1 to rId3 here do not clash with those of the
  // document.
  std::string pkg_rels = kDecl;
  pkg_rels += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  pkg_rels += R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)";
  pkg_rels += R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)";
  pkg_rels += R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)";
  pkg_rels += "</Relationships>";

  std::string doc_rels = kDecl;
  doc_rels += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const auto& [part, text] : optional_parts) {
    if (*text) {
      doc_rels += std::string("<Relationship Id=\"") + part->rel_id + "\" Type=\"" + kRelNs + part->rel_type +
                  "\" Target=\"" + part->target + "\"/>";
    }
  }
  for (const Rel& r : rels_) {
    // These values come from the test, so they are escaped, unlike the constants above.
    doc_rels += "<Relationship Id=\"" + xml_escape(r.id) + "\" Type=\"" + xml_escape(r.type) + "\" Target=\"" +
                xml_escape(r.target) + "\"/>";
  }
  doc_rels += "</Relationships>";

  // Fixed author and times, so that the same calls give the same bytes here.
  std::string core = kDecl;
  core += R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
          R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
          R"(xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
          R"(<dc:title></dc:title><dc:creator>test</dc:creator><cp:revision>1</cp:revision>)"
          R"(<dcterms:created xsi:type="dcterms:W3CDTF">2024-05-01T08:00:00Z</dcterms:created>)"
          R"(<dcterms:modified xsi:type="dcterms:W3CDTF">2024-05-01T08:00:00Z</dcterms:modified>)"
          R"(</cp:coreProperties>)";
  std::string app = kDecl;
  app += R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" )"
         R"(xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
         R"(<Template>Normal.dotm</Template><Pages>1</Pages><Application>Microsoft Office Word</Application>)"
         R"(</Properties>)";

  std::vector<Member> out;
  out.push_back({"[Content_Types].xml", ct, method_});
  out.push_back({"_rels/.rels", pkg_rels, method_});
  out.push_back({"word/document.xml", document_xml(), method_});
  out.push_back({"word/_rels/document.xml.rels", doc_rels, method_});
  for (const auto& [part, text] : optional_parts) {
    if (*text) out.push_back({part->member, **text, method_});
  }
  out.push_back({"docProps/core.xml", core, method_});
  out.push_back({"docProps/app.xml", app, method_});

  for (const Extra& m : extra_) {
    Method method = m.method.value_or(method_);
    // Earlier extras are already in out, so of two with the same name the later one wins. A
    // replaced part keeps its place: a member named "word/document.xml" stays third.
    auto it = std::find_if(out.begin(), out.end(), [&](const Member& o) { return o.name == m.name; });
    if (it != out.end()) {
      it->data = m.data;
      it->method = method;
    } else {
      out.push_back({m.name, m.data, method});
    }
  }
  out.erase(std::remove_if(out.begin(), out.end(),
                           [&](const Member& m) {
                             return std::find(omit_.begin(), omit_.end(), m.name) != omit_.end();
                           }),
            out.end());
  return out;
}

// Throws when any step fails, otherwise returns the path so that the call can be used as a value.
// libzip only queues the entries in the loop, and zip_close() writes the file.
fs::path DocxBuilder::write(const fs::path& path) const {
  const std::vector<Member> ms = members();  // must outlive zip_close: the sources point into it
  int err = 0;
  // An existing archive at this path is emptied first, so no old entries survive.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("fixture: cannot create " + path.string());
  auto fail = [&](const std::string& what) {
    // The message is copied before zip_discard(), because zip_strerror() returns text owned by the
    // archive.
    std::string msg = "fixture: " + what + ": " + zip_strerror(za);
    zip_discard(za);
    throw std::runtime_error(msg);
  };
  for (const Member& m : ms) {
    // The final 0 tells libzip not to free the data, which belongs to ms.
    zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    if (!src) fail("source " + m.name);
    zip_int64_t idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // Once added, a source belongs to the archive; only after a failed add must it be freed
      // here.
      zip_source_free(src);
      fail("add " + m.name);
    }
    zip_int32_t cm = m.method == Method::store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // The 0 selects the default compression level.
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), cm, 0) != 0) fail("method " + m.name);
    // A fixed time keeps fixtures byte-stable (2024-05-01 08:00 local).
    if (zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), 1714550400, 0) != 0) fail("mtime " + m.name);
  }
  // A failed zip_close() leaves the archive open, so fail() can still read its error and discard
  // it.
  if (zip_close(za) != 0) fail("close");
  return path;
}

}  // namespace dorvane::testing
