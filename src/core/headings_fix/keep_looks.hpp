#pragma once
// The looks no requirement names, kept through a fix: a paragraph the fix gives another style (or
// whose style the school's definition replaces) keeps the colour, italic, underline, borders,
// keep-with-next … and the fonts of the slots no requirement wrote that it showed before, written
// as its own formatting where the new style would change them.
#include <optional>
#include <string>
#include <vector>

#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"

namespace dorvane::headings_fix {

// One property as read before the first pass: what the paragraph or run set itself, what it
// showed, and the style, list or defaults element it showed it from (empty where nothing or its
// own properties set it; those elements outlive the passes, the tree's do not). Only properties
// set or shown are held: most runs show none of them.
struct ShownProp {
  unsigned char k = 0;  // its index in docxutils::kShownRunProps or kShownParaProps
  std::string own, shown;
  pugi::xml_node from;
};

struct ShownRun {
  pugi::xml_node run;
  std::vector<ShownProp> props;
  std::optional<std::string> east_asia, ascii;  // the fonts shown, themes resolved
  std::string east_asia_own, ascii_own;         // the run's own w:rFonts attributes for each slot
};

struct ShownPara {
  pugi::xml_node p;
  std::vector<ShownProp> props;
  std::vector<ShownRun> runs;  // its text runs
};

// The looks of `paras` as the thesis shows them, read with its own format.
std::vector<ShownPara> read_shown(const docxutils::DocFormat& f, const std::vector<pugi::xml_node>& paras);

// Writes back, as direct formatting, each look of `before` that the copy (read with `copy_fmt`)
// shows otherwise, unless a pass wrote that property on the paragraph or run itself (a requirement
// named it). A run a pass made (a cut at a label) takes the looks of the run before it.
void keep_shown(const std::vector<ShownPara>& before, const docxutils::DocFormat& copy_fmt);

}  // namespace dorvane::headings_fix
