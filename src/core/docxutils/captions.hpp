#pragma once
// Captions and notes of tables and figures found by their place in the body and confirmed by their
// text; the body flow and the picture test that the checker and the fixer share.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/xml.hpp"
#include "core/docxutils/nodes.hpp"

namespace dorvane::docxutils {

struct Paragraph;

inline constexpr const char* _CAP_TABLE_RE =
    R"((?:^|[\s（(])(?:续\s*)?(?:表\s*\d|Table\s+\d|Tab\.?\s*\d))";
inline constexpr const char* _CAP_FIGURE_RE = R"((?:^|[\s（(])(?:图\s*\d|Figure\s+\d|Fig\.?\s*\d))";
inline constexpr const char* _EN_TBL_START_RE = R"(^\s*(?:Tab\.?|Table)\b)";
inline constexpr const char* _EN_FIG_START_RE = R"(^\s*(?:Fig\.?|Figure)\b)";
extern const std::vector<std::string> _NOTE_KEYWORDS;
// A figure caption or note found by its place is longer than this (in code points) only when it
// is a sentence of the body that opens with 「图4…」: the caption pass leaves it alone.
inline constexpr size_t FIGURE_CAPTION_MAX = 60;
extern const std::vector<std::string> _CONT_TABLE_STARTS;  // 续表, 续 表

// Caption targets: paragraph -> (category key, change kind).
using CaptionTargets = std::unordered_map<pugi::xml_node, std::pair<std::string, std::string>, NodeHash>;

// One item of the body flow: "p", "tbl" or "other", and the element.
struct FlowItem {
  std::string kind;
  pugi::xml_node el;
};

// The direct children of w:body in order; empty without a body.
std::vector<FlowItem> _body_flow(pugi::xml_node root);
// Drawings, VML pictures, shapes and embedded objects count.
bool _has_image(pugi::xml_node p);
// A paragraph with a picture that the body format leaves alone: one without text (the picture
// pass owns it), or any under an exact body line height, which would clip the picture.
bool _picture_kept_from_body(pugi::xml_node p, const Json& body_spec);
// The same from the paragraph's record (of the tree as it stands).
bool _picture_kept_from_body(const Paragraph& rec, const Json& body_spec);
// Computed on the tree as it stands; the last assignment of a paragraph wins. `records`, when
// given, are the records of that tree and lend their text.
CaptionTargets _caption_targets(pugi::xml_node root, const std::vector<Paragraph>* records = nullptr);

bool _is_table_caption_text(const std::optional<std::string>& text);
bool _is_figure_caption_text(const std::optional<std::string>& text);
bool _is_table_caption_text(const std::string& text);
bool _is_figure_caption_text(const std::string& text);
// (category key, change kind) of the line after a table (is_table) or after a figure caption.
std::optional<std::pair<std::string, std::string>> _classify_after_caption(
    const std::optional<std::string>& text, bool is_table);

}  // namespace dorvane::docxutils
