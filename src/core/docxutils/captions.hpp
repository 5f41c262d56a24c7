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
// Longer than a caption: over FIGURE_CAPTION_MAX with Chinese text; a line in Latin letters alone
// (「Fig. 1.1  The trend of …」, the English half of a caption) may take three times as many.
bool caption_too_long(std::string_view text);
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
// Text of the paragraph's own, outside the text boxes it anchors.
bool has_own_text(pugi::xml_node p);
// A paragraph with a picture that the body format leaves alone: one without text of its own (the
// picture pass owns it; a text box's lines are no text of the anchor), or any under an exact body
// line height, which would clip the picture.
bool _picture_kept_from_body(pugi::xml_node p, const Json& body_spec);
// The same from the paragraph's record (of the tree as it stands).
bool _picture_kept_from_body(const Paragraph& rec, const Json& body_spec);
// Computed on the tree as it stands; the last assignment of a paragraph wins. `records` are the
// records of that tree and lend their text. `looked_at`, when given, is set to the number of
// body items the neighbour searches looked at.
CaptionTargets _caption_targets(pugi::xml_node root, const std::vector<Paragraph>& records,
                                size_t* looked_at = nullptr);

// A caption line by its own words: it opens with its label (「表1.1  表名」, 「续表2-1」,
// 「Fig. 1.2  Figure name」, 「图 四1…」 where a field writes the chapter number in Chinese) and is
// no sentence: short, not closed by 「。」. A body sentence that opens with 「图3给出了……。」 is none.
bool is_caption_line(std::string_view text);
// 「(a) 分图1」: the label of one picture of a figure made of several.
bool is_sub_figure_label(std::string_view text);
// A note or source line by its opening words (「注：」, 「资料来源：」, 「图片来源：」).
bool opens_note(std::string_view text);

// What a paragraph of the body is among captions and notes, as checker and fixer both take it:
// `key` is the requirement ("table", "figure", "table_note", "figure_note", "note"); by_place
// when its place below or above an object found it (those the caption pass formats), else a Word
// caption field (SEQ), a sub-figure label or a note's opening words found it. A figure caption
// or note found by place but longer than FIGURE_CAPTION_MAX is a sentence of the body.
struct CaptionKind {
  std::string key;
  bool by_place = false;
};
std::optional<CaptionKind> caption_kind(pugi::xml_node p, std::string_view stripped_text, const CaptionTargets& targets,
                                        bool may_hold_field = true);

// Paragraphs of a text box are drawing content, never body text.
bool in_text_box(pugi::xml_node p);

bool _is_table_caption_text(const std::optional<std::string>& text);
bool _is_figure_caption_text(const std::optional<std::string>& text);
bool _is_table_caption_text(const std::string& text);
bool _is_figure_caption_text(const std::string& text);
// (category key, change kind) of the line after a table (is_table) or after a figure caption.
std::optional<std::pair<std::string, std::string>> _classify_after_caption(
    const std::optional<std::string>& text, bool is_table);

}  // namespace dorvane::docxutils
