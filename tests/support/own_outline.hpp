#pragma once
// The outline of a .docx as Word shows it, read by the tests' own parse of the package (libzip and
// pugixml, none of the program's reading): each paragraph of the main part in document order (a
// text box's paragraphs after the one that holds it), its outline level (the paragraph's own
// w:outlineLvl, else the nearest in its style chain, a built-in 「heading n」 else; 0 for body
// text), the label Word's list numbering draws on it (the paragraph's w:numPr, else its style
// chain's; numId 0 switches it off; lvlText with decimal, chineseCounting and letter counters,
// start and startOverride, deeper levels restarting) and the text a reader sees: the label, its
// suffix and the text of the paragraph's visible runs.
#include <filesystem>
#include <string>
#include <vector>

namespace dorvane::testing {

struct OwnParagraph {
  int level = 0;
  std::string style;      // the style id in force
  std::string label;      // what the numbering draws, its suffix included
  std::string text;       // the visible runs' text
  std::string shown() const { return label + text; }
};

std::vector<OwnParagraph> own_outline(const std::filesystem::path& docx);

// Text without its blanks: two readers may space a label differently.
std::string without_blanks(const std::string& s);

}  // namespace dorvane::testing
