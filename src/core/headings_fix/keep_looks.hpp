#pragma once
// The one rule for looks through a fix: the copy shows every property the thesis showed on a
// paragraph or a run (every child of w:pPr and w:rPr as the style chain gives it, the fonts of the
// East Asian and Latin slots, the list numbering a style brings) unless a requirement in use names
// it. Only the writers that apply a requirement name properties (name_looks); whatever else a new
// style, or the school's definition of a style, would change is written back as the paragraph's
// or run's own formatting after the passes, and the records describe the copy as it then is.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/nodes.hpp"
#include "core/headings_fix/context.hpp"

namespace dorvane::headings_fix {

// What a requirement can name, one bit each.
enum NamedLook : unsigned {
  kNamedStyle = 1u << 0,  // the paragraph style, with the outline level it gives
  kNamedJc = 1u << 1,
  kNamedIndFirst = 1u << 2,  // first-line or hanging indent
  kNamedIndLeft = 1u << 3,
  kNamedIndRight = 1u << 4,
  kNamedBefore = 1u << 5,
  kNamedAfter = 1u << 6,
  kNamedLine = 1u << 7,
  kNamedPageBreak = 1u << 8,
  kNamedNumbering = 1u << 9,
  kNamedZhFont = 1u << 10,
  kNamedEnFont = 1u << 11,
  kNamedBold = 1u << 12,
  kNamedSize = 1u << 13,
};

// The properties the requirements applied to each paragraph name (its runs' included).
struct NamedLooks {
  docxutils::NodeMap<unsigned> by_para;
};

// Notes that a writer applied to `p` a requirement naming `bits`; nothing without a register.
void name_looks(const FixContext& ctx, pugi::xml_node p, unsigned bits);

struct LookCache;  // what each style chain shows, read once per chain
struct ChainLook;  // what a run or a paragraph shows below its own properties

// The looks of the paragraphs as read before the first pass: per paragraph and text run the
// properties it set itself and the chain it showed the others from.
struct ShownRun {
  pugi::xml_node run;
  const ChainLook* below = nullptr;  // held by the LookCache
  std::vector<unsigned> own;  // the properties its own w:rPr set, sorted
  std::string east_asia_own, ascii_own;  // its own w:rFonts attributes of each slot
};

struct ShownPara {
  pugi::xml_node p;
  const ChainLook* below = nullptr;
  std::vector<unsigned> own;
  bool own_numbering = false;  // its own w:pPr holds a w:numPr
  std::vector<ShownRun> runs;  // its text runs
};

struct ShownLooks {
  ShownLooks();
  ~ShownLooks();
  ShownLooks(ShownLooks&&) noexcept;
  ShownLooks& operator=(ShownLooks&&) noexcept;
  std::vector<ShownPara> paras;
  std::unique_ptr<LookCache> cache;  // the thesis's chains, and the names of the properties
};

// The looks of `paras` as the thesis shows them, read with its own format.
ShownLooks read_shown(const docxutils::DocFormat& f, const std::vector<pugi::xml_node>& paras);

// Writes back, as direct formatting, each look of `before` that the copy (read with `copy_fmt`)
// shows otherwise, unless `named` holds it for the paragraph or a pass wrote that property on the
// paragraph or run itself. A run a pass made (a cut at a label) takes the looks of the run before
// it. Returns the paragraphs whose numbering, brought by a style the fix gave them or the school's
// definition of their style, it switched off (w:numId 0), each with that style's id.
std::vector<std::pair<pugi::xml_node, std::string>> keep_shown(const ShownLooks& before,
                                                                const docxutils::DocFormat& copy_fmt,
                                                                const NamedLooks* named);

}  // namespace dorvane::headings_fix
