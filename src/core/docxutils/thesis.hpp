#pragma once
// A thesis read once per run: the package, its main part, its style and theme parts and the
// paragraph records. Every step of a run (statistics, checks, the fixer and the diagnosis of its
// copy) reads these instead of the file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

struct Thesis {
  zip::Reader z;              // open for the parts read on demand (numbering, footnotes, comments)
  xml::Document doc;          // word/document.xml
  DocFormat fmt;              // word/styles.xml and the theme, parsed once
  StylesMap styles;           // the style records of fmt's styles part
  std::vector<Paragraph> paras;  // records of doc's paragraphs, read with `styles`
  ElementLists lists;            // gathered by the same walk
  pugi::xml_node root() const { return doc.root(); }
};

// Opening errors as load() gives them.
Thesis load_thesis(const std::filesystem::path& path);

// A thesis of its own with a copy of `t`'s tree, for a run that changes it while `t` stays as it
// was loaded: the main part is neither inflated nor parsed again. `path` is the package `t` was
// loaded from, for the parts read on demand.
Thesis copy_thesis(const Thesis& t, const std::filesystem::path& path);

// After the tree has changed: the records read anew, and with `styles_xml` (a whole new styles
// part) the styles too. Throws dorvane::Error when that part does not parse.
void reread(Thesis& t, const std::optional<std::string>& styles_xml = std::nullopt);

}  // namespace dorvane::docxutils
