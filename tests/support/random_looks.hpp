#pragma once
// Unusual looks laid over a random layout, for the test that a fix keeps every look no requirement
// names: its heading, chapter and body styles take now and then a scale, a raised or lowered
// position, emphasis marks, another language, superscript, kerning, italic, keep-with-next, an
// indent, spacing, a page break, other bold and size, and a list numbering of 「第%1章」 / 「%1.%2」;
// paragraphs take keep-with-next of their own, and runs with Latin letters italic (a Latin word in
// a title, an English journal's name). The package is rewritten in place; its paragraphs and text
// stay, so the layout's record still holds.
#include <string>

#include "support/random_layout.hpp"

namespace dorvane::testing {

// What was laid over the layout, in words for a trace.
std::string add_unusual_looks(const RandomLayout& layout);

}  // namespace dorvane::testing
