/*
 * Builds a Thesis from a package, or from another one's tree, and renews its records after a
 * change. The steps keep one order: format, style records, paragraph records, numbering labels,
 * since each reads what the earlier ones made.
 */
#include "core/docxutils/thesis.hpp"

#include "core/docxutils/numbering_labels.hpp"

namespace dorvane::docxutils {

namespace {

// Without a styles part the map is empty.
StylesMap styles_of(const DocFormat& fmt) {
  return fmt.styles_doc ? styles_from_xml(fmt.styles_doc->root()) : StylesMap();
}

}  // namespace

Thesis load_thesis(const std::filesystem::path& path) {
  Package pkg = load(path);
  DocFormat fmt = load_doc_format(pkg.z, &pkg.doc.counts());
  Thesis t{std::move(pkg.z), std::move(pkg.doc), std::move(fmt), {}, {}, {}};
  // Reads t.fmt because the local fmt has been moved from.
  t.styles = styles_of(t.fmt);
  t.paras = {};  // not beside the new ones
  t.paras = paragraphs(t.root(), &t.styles, &t.lists);
  label_numbered(t.fmt, t.paras);
  return t;
}

Thesis copy_thesis(const Thesis& t, const std::filesystem::path& path) {
  zip::Reader z = open_docx(path);
  DocFormat fmt = load_doc_format(z);
  Thesis c{std::move(z), xml::copy_of(t.doc), std::move(fmt), {}, {}, {}};
  c.styles = styles_of(c.fmt);
  c.paras = paragraphs(c.root(), &c.styles, &c.lists);
  label_numbered(c.fmt, c.paras);
  return c;
}

void reread(Thesis& t, const std::optional<std::string>& styles_xml) {
  if (styles_xml) {
    // Only the styles part is replaced; the theme and numbering documents move over from the old
    // format.
    t.fmt = doc_format(xml::parse(*styles_xml, "word/styles.xml"), std::move(t.fmt.theme_doc), std::move(t.fmt.numbering_doc));
    t.styles = styles_of(t.fmt);
  }
  t.paras = {};  // not beside the new ones
  t.paras = paragraphs(t.root(), &t.styles, &t.lists);
  label_numbered(t.fmt, t.paras);
}

}  // namespace dorvane::docxutils
