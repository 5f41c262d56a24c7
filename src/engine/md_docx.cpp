// Markdown check report -> a small .docx of five parts, written without a document library.
#include <tuple>

#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/reqparse.hpp"
#include "engine/engine.hpp"

namespace dorvane::engine {

namespace {

// Each of the five parts starts with this declaration, and the document and style parts share the
// namespace below.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Escapes in one pass, so the "&" of an entity just written is not escaped again: "a<b&c" gives
// "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters match no case and pass through whole.
std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The report's severity marks in words a reader knows. The coloured marks are emoji that Word's
// Chinese fonts have no glyph for. Values arrive in words: the checker writes them so.
std::string readable(std::string s) {
  // Anchored at the start, after an optional bullet, so a "[高]" in the middle of a sentence stays
  // as it is. "• 🔴 [高] 页边距" becomes "• 【高】页边距", with the mark and the space after the bracket
  // gone.
  static const re::Regex sev(
      R"(^(\u2022 )?(?:(?:[\x{1F534}\x{1F7E1}\x{1F7E2}]|\u2139\uFE0F?) ?)?\[(高|中|低|info)\] ?)");
  s = sev.sub([](const re::Match& m) { return m.group(1) + "【" + (m.group(2) == "info" ? "说明" : m.group(2)) + "】"; },
              s);
  // The order matters. A form with a trailing space stands before the bare one, or the space would
  // be left behind. The lone U+FE0F comes last, because removing it earlier would keep the warning
  // sign's entries from matching.
  static const std::pair<std::string_view, std::string_view> marks[] = {
      {"\U0001F534", ""}, {"\U0001F7E1", ""}, {"\U0001F7E2", ""}, {"\u26A0\uFE0F ", "【注意】"},
      {"\u26A0\uFE0F", "【注意】"}, {"\u2705 ", "√ "}, {"\u2705", "√"}, {"\U0001F4CC ", "【提示】"},
      {"\U0001F4A1 ", "【提示】"}, {"\u2139\uFE0F ", "【说明】"}, {"\u2728 ", ""}, {"\uFE0F", ""},
  };
  // Runs after the severity pattern: deleting a coloured mark first would leave a space before
  // "[高]", and the anchored pattern would no longer match.
  for (const auto& [from, to] : marks) s = text::replace_all(s, from, to);
  return s;
}

// Turns one non-blank line into one paragraph. Indentation is stripped first, so nested items come
// out at one level. A heading needs the space after its signs: "## 结论" is Heading2, while "##结论"
// stays plain text.
std::string paragraph(const std::string& line) {
  const std::string s = text::strip(line);
  std::string style, run_text;
  if (s.starts_with("### ")) {
    style = "Heading3", run_text = s.substr(4);
  } else if (s.starts_with("## ")) {
    style = "Heading2", run_text = s.substr(3);
  } else if (s.starts_with("# ")) {
    style = "Heading1", run_text = s.substr(2);
  } else if (s.starts_with(">")) {
    style = "Quote", run_text = text::strip(s.substr(1));
  } else if (s.find_first_not_of("-*_") == std::string::npos && s.size() >= 3) {
    // A rule between parts: a line drawn under an empty paragraph.
    return "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/></w:pBdr>"
           "</w:pPr></w:p>";
  } else {
    run_text = s;
  }
  run_text = text::replace_all(text::replace_all(run_text, "**", ""), "`", "");
  // The item mark is read from s, while the text is cut from run_text, where the emphasis is
  // already gone: "- **页边距**：错误" becomes "• 页边距：错误". Both marks are two bytes long, hence
  // substr(2).
  if (style.empty() && (s.starts_with("- ") || s.starts_with("* "))) {
    run_text = "• " + (run_text.size() >= 2 ? run_text.substr(2) : "");
  }
  // Comes after the bullet is set, because the severity pattern expects "• " and not "- ".
  // Escaping follows last, so the replacements work on plain text.
  run_text = readable(run_text);
  std::string p = "<w:p>";
  if (!style.empty()) p += "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
  p += "<w:r><w:t xml:space=\"preserve\">" + escape(run_text) + "</w:t></w:r></w:p>";
  return p;
}

// The style ids must match the names paragraph() writes. Sizes are in half-points: 21 is 10.5 pt,
// and the headings' 32, 26 and 22 are 16, 13 and 11 pt.
std::string styles_xml() {
  std::string s(kDecl);
  s += "<w:styles xmlns:w=\"" + std::string(kW) + "\">";
  s += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
       "<w:rPr><w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"宋体\"/><w:sz w:val=\"21\"/></w:rPr></w:style>";
  for (auto [id, name, size] : {std::tuple{"Heading1", "heading 1", "32"}, std::tuple{"Heading2", "heading 2", "26"},
                                std::tuple{"Heading3", "heading 3", "22"}}) {
    s += std::string("<w:style w:type=\"paragraph\" w:styleId=\"") + id + "\"><w:name w:val=\"" + name +
         "\"/><w:basedOn w:val=\"Normal\"/><w:rPr><w:b/><w:sz w:val=\"" + size + "\"/></w:rPr></w:style>";
  }
  // Quoted notes of the report: indented, in a muted colour.
  s += "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/>"
       "<w:pPr><w:ind w:left=\"420\" w:right=\"420\"/></w:pPr><w:rPr><w:color w:val=\"595959\"/></w:rPr></w:style>";
  s += "</w:styles>";
  return s;
}

}  // namespace

// Each non-blank line becomes a paragraph of its own, so lines that Markdown would join stay
// apart. Empty input still gives a valid document with an empty page.
std::string md_document_xml(std::string_view md_text) {
  std::string body;
  for (const std::string& raw : text::splitlines(md_text)) {
    // Characters XML 1.0 forbids (a control character in a file name, say) would make the package
    // unreadable; they are dropped, bad UTF-8 becomes U+FFFD.
    const std::string line = text::xml_safe(raw);
    // Checked after the clean-up, so a line of nothing but forbidden characters is skipped too.
    if (text::rstrip_view(line).empty()) continue;
    body += paragraph(line);
  }
  std::string doc(kDecl);
  // Measures are in twentieths of a point: 11906 by 16838 is A4, and 1440 is a margin of one inch.
  // The section properties must be the last element of the body.
  doc += "<w:document xmlns:w=\"" + std::string(kW) + "\"><w:body>" + body +
         "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
         "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>"
         "</w:body></w:document>";
  return doc;
}

// Builds the package around the document text. Word finds the parts by following relationships,
// from the package root to the document and from there to the styles, so a renamed part needs its
// target and its content type changed as well.
void md_to_docx(std::string_view md_text, const std::string& out_docx) {
  const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string office_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The two overrides are needed because the default for "xml" names only generic XML, which would
  // not mark the main document or the styles for what they are.
  std::string types(kDecl);
  types +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "</Types>";
  std::string rels = std::string(kDecl) + "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"rId1\" Type=\"" +
                     office_rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
  // The target is relative to the folder of document.xml, so "styles.xml" means word/styles.xml.
  // Without this entry the headings and quotes would lose their formatting.
  std::string doc_rels = std::string(kDecl) + "<Relationships xmlns=\"" + rels_ns +
                         "\"><Relationship Id=\"rId2\" Type=\"" + office_rel +
                         "styles\" Target=\"styles.xml\"/></Relationships>";
  // A temporary file beside the destination renamed over it: the old report stays until the new
  // one is complete, instead of being deleted first.
  zip::write_new(files::from_utf8(out_docx), {{"[Content_Types].xml", types},
                                              {"_rels/.rels", rels},
                                              {"word/document.xml", md_document_xml(md_text)},
                                              {"word/styles.xml", styles_xml()},
                                              {"word/_rels/document.xml.rels", doc_rels}});
}

}  // namespace dorvane::engine
