#pragma once
// The run property writer: fonts (w:rFonts), bold (w:b) and size (w:sz, w:szCs) of a paragraph's
// runs from an element dict. Every other run property (character style, colour, underline, ...)
// survives; a dimension the element dict sets is written as direct formatting, one it does not set is
// kept as the run has it. Runs that hold a picture or a comment reference are not touched.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "base/regex.hpp"
#include "core/docxutils/effective.hpp"
#include "core/headings_fix/context.hpp"

namespace dorvane::headings_fix {

// The w:rPr children this writer owns.
extern const std::set<std::string, std::less<>> _MANAGED_RPR;
// One character of CJK punctuation, CJK ideographs (with extension A) or full-width forms.
const re::Regex& _CJK_TEXT_RE();

// What an element dict asks of a run, exactly as _set_run_rpr writes it (the needs-fix tests use the same).
// A font slot the requirement does not name keeps the run's own value: a requirement of 黑体 says
// nothing of the Latin font, and one of Times New Roman nothing of the Chinese font.
struct RunReq {
  bool touches = false;           // some of zh_font, en_font, bold, sz is set: runs are rewritten
  bool fonts = false;             // a w:rFonts is written
  std::optional<std::string> zh;  // its w:eastAsia
  // Its w:ascii, w:hAnsi, w:cs (_eff_en), only where en_font is named, and only on runs whose
  // text shows the Latin font (docxutils::run_shows_latin_font).
  std::optional<std::string> en;
  bool bold = false;              // a w:b is written
  bool bold_named = false;        // bold is named (true or false): w:b on, or explicitly off
  std::optional<long long> sz;    // w:sz / w:szCs, only for a size that reads as a positive number
};
RunReq _run_req(const Json& spec);

// The Latin font an element dict demands: en_font unless missing or a Chinese font, else DEFAULT_EN_FONT.
std::string _eff_en(const Json& spec);
// True exactly where _CJK_TEXT_RE().search(s) finds a match, without the regex.
bool _has_cjk_cp(std::string_view s);
bool _run_has_cjk_text(pugi::xml_node run);  // w:t text only, not deleted text or field codes
bool _run_has_image(pugi::xml_node run);     // a w:drawing or w:pict at any depth
// Position of a w:rPr child's local name in docxutils::_RPR_SEQ (core/docxutils/schema.hpp), or the length of the table when not listed.
size_t _rpr_order(std::string_view tag_local);
// Moves `child` into `rpr` before the first child that comes later in docxutils::_RPR_SEQ (or to the end);
// returns the node at its new place.
pugi::xml_node _insert_rpr_child(pugi::xml_node rpr, pugi::xml_node child);

// The paragraph's own runs in document order (docxutils::own_runs).
inline std::vector<pugi::xml_node> _para_runs(pugi::xml_node p) { return docxutils::own_runs(p); }

// Rewrites one run's properties in place (no mode check: callers go through _format_runs).
void _set_run_rpr(pugi::xml_node run, const Json& spec);
// The same from the requirement already read (_run_req of the level's entry), for callers that
// format many runs.
void _set_run_rpr(pugi::xml_node run, const RunReq& req);
// The paragraph's own runs (_para_runs), except runs with a direct w:commentReference.
// Does nothing in annotate-only mode. With the document's formatting `fmt`, a dimension a run
// already shows as required (inheritance followed, the font by docxutils::same_font) keeps the
// run's own value: rewriting it would change nothing a reader sees but the spelling.
void _format_runs(const FixContext& ctx, pugi::xml_node p, const Json& spec, const docxutils::DocFormat* fmt);
void _format_runs(const FixContext& ctx, pugi::xml_node p, const RunReq& req, const docxutils::DocFormat* fmt);
// The same over `runs`, the w:r elements below paragraph `p` as listed before any of them is
// written (_para_runs(p)).
void _format_runs(const FixContext& ctx, const RunReq& req, const std::vector<pugi::xml_node>& runs,
                  const docxutils::DocFormat* fmt, pugi::xml_node p);
// `req` less what run `r` of `p` already shows.
RunReq _unmet_run_req(const RunReq& req, const docxutils::DocFormat& fmt, pugi::xml_node p, pugi::xml_node r);

}  // namespace dorvane::headings_fix
