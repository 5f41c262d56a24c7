#pragma once
// The labels that automatic list numbering shows ("1.", "(a)", "一、", "•"), rendered from the
// numbering part the way the word processor counts, so that numbering can be turned into literal
// text without losing what the reader saw. Only what can be rendered exactly is rendered: any
// definition, format or counter state this model does not know gives no label.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/zip.hpp"

namespace dorvane::docxutils {

struct NumLevelDef {
  bool defined = false;
  std::string fmt = "decimal";      // w:numFmt
  bool custom_fmt = false;          // w:numFmt/@w:format or w:lvlPicBulletId: not rendered
  std::string lvl_text;             // w:lvlText
  long long start = 0;              // w:start (0 when absent)
  std::optional<long long> restart; // w:lvlRestart
  bool is_lgl = false;
  std::string suff = "tab";         // w:suff: tab, space or nothing
  bool symbol_font = false;         // the label's font is a symbol font (Symbol, Wingdings, ...)
};

struct NumberingDefs {
  std::map<std::string, std::string> num_abstract;  // numId -> abstractNumId
  std::map<std::string, std::map<int, long long>> start_override;  // numId -> level -> start
  std::set<std::string> num_level_override;  // numIds whose lvlOverride redefines a level
  std::map<std::string, std::array<NumLevelDef, 9>> abstract_levels;
  std::set<std::string> linked_abstracts;  // abstracts with w:numStyleLink / w:styleLink
  std::set<std::string> style_abstracts;   // abstracts that some paragraph style numbers with
};

// From the numbering part and the styles part (either may be empty).
NumberingDefs _parse_numbering(pugi::xml_node numbering_root, pugi::xml_node styles_root);

// One numbered paragraph: its direct numId and level.
struct NumMember {
  std::string num_id;
  int ilvl = 0;
};

// The label text of one level value in a format ("3" decimal, "C" upperLetter, "iii" lowerRoman,
// "三" chineseCounting); nullopt for a format or value that is not rendered.
std::optional<std::string> _format_counter(const std::string& fmt, long long value);

// The labels (label text plus its suffix: "\t", " " or "") of a sequence of paragraphs of one
// list in document order; nullopt where a label cannot be rendered exactly. `skip` marks members
// that no longer count (their numbering removed).
std::vector<std::optional<std::string>> _list_labels(const NumberingDefs& defs,
                                                     const std::vector<NumMember>& members,
                                                     const std::vector<bool>& skip);

struct DocFormat;
struct Paragraph;
// The labels Word's numbering shows, by record index, without their suffix (「[6]」, 「3.」, 「•」):
// every paragraph of a list counts, those before the reference list too. Only labels that render
// exactly are given.
std::map<size_t, std::string> shown_list_labels(const DocFormat& fmt, const std::vector<Paragraph>& paras);
// Sets each record's `label`: what its list numbering (its own or its style's, list_numbering)
// shows, counted over every paragraph of the same list in document order.
void label_numbered(const DocFormat& fmt, std::vector<Paragraph>& paras);

}  // namespace dorvane::docxutils
