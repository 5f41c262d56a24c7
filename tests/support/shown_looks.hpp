#pragma once
// What a reader sees of each paragraph of a .docx, read from the package's XML by a walk of its own
// (libzip and pugixml, none of the program's readers): every child of w:pPr and w:rPr through the
// document defaults, the style chain (basedOn), the list level and the element's own, with Word's
// rules for on/off values, for the attributes of w:ind, w:spacing, w:lang and w:rFonts (each taken
// from the nearest element that sets it) and for the numbering (numId 0 is none). Values that show
// nothing (baseline, scale 100 %, no emphasis, automatic colour …) read as "".
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dorvane::testing {

struct ShownParaLook {
  std::string text;
  // "p/<name>" for a paragraph property ("p/w:keepNext", "p/w:ind/first", "p/numbering"), and
  // "r/<name>" for a run property, whose value is the sequence of what the paragraph's text runs
  // show in order, neighbours alike folded ("[on][]"). The East Asian font is read on runs with
  // Chinese text only, the Latin fonts on runs with letters or digits only.
  std::map<std::string, std::string> props;
};

// Every w:p of word/document.xml in document order.
std::vector<ShownParaLook> shown_looks(const std::filesystem::path& docx);

// Two values of `key` look the same: equal, or an indent in characters and one in twips that come
// to the same at the paragraph's size.
bool same_shown(const std::string& key, const std::string& a, const std::string& b);

// The record dimension (as headings_fix::LookEntry::key names it) under which a change of `key`
// is reported, or "" for a property no record names.
std::string record_dimension(const std::string& key);

}  // namespace dorvane::testing
