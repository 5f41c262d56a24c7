#pragma once
// The paragraph property writer: alignment (w:jc), indentation (w:ind), spacing and line spacing
// (w:spacing), page break before and, for headings, the paragraph style, from an element dict.
// Direct formatting only; every other paragraph property stays.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/headings_fix/context.hpp"
#include "core/docxutils/schema.hpp"
#include "core/docxutils/values.hpp"

namespace dorvane::docxutils {
struct Reading;
}

namespace dorvane::headings_fix {

// The indent a requirement asks for, with the writer's precedence: a hanging indent in centimetres wins
// over one in characters, either wins over a first-line indent and over "no indent". Negative or
// unwritable values are no requirement.
struct IndentReq {
  // continuation_*: the broken-off rest of an entry whose hanging indent is `value` lines up under
  // the entry's text (w:left resp. w:leftChars = value, no first-line indent).
  enum class Kind { keep, none, hanging_twips, hanging_chars, first_line, continuation_twips, continuation_chars };
  Kind kind = Kind::keep;
  long long value = 0;       // w:left = w:hanging, w:leftChars = w:hangingChars, w:firstLineChars
  long long first_line = 0;  // w:firstLine of the first-line form
};

// What a requirement asks of a paragraph's w:pPr, exactly as _set_para_format writes it (the needs-fix
// tests use the same).
struct ParaReq {
  std::optional<std::string> jc;
  IndentReq ind;
  std::optional<long long> before, after;  // twips
  std::optional<long long> before_lines, after_lines;  // hundredths of a line (w:beforeLines)
  std::optional<docxutils::LineSpacing> line;
  bool page_break_before = false;
};
ParaReq _para_req(const Json& spec);

// Writes the requirement's paragraph properties into p (and the style when style_val is given). Direct
// w:jc and w:spacing are always rewritten from the requirement; the old w:ind is replaced when it
// names an indent or no indent, or a style is set. A page break before is written only where no
// page starts anyway (after a page break or a section break, empty paragraphs between). A value the
// paragraph already shows as asked, by `rd`'s format and sections, is kept. Does nothing in
// annotate-only mode.
void _set_para_format(const FixContext& ctx, const docxutils::Reading& rd, pugi::xml_node p, const Json& spec,
                      const std::optional<std::string>& style_val = std::nullopt);
// The same from the requirement already read (_para_req of the level's entry).
void _set_para_format(const FixContext& ctx, const docxutils::Reading& rd, pugi::xml_node p, const ParaReq& req,
                      const std::optional<std::string>& style_val = std::nullopt);

// A page starts at p whatever p says: a page break or a section break (not a continuous one) comes
// before it with only empty paragraphs between, or p's first run breaks the page.
bool _page_starts_at(pugi::xml_node p);

// Sets a w:ind to no indent at all: left and first line zero, in characters and in twips.
void _write_zero_indent(pugi::xml_node ind);

// The first w:pPr of p, created as its first child when missing.
pugi::xml_node _ensure_ppr(pugi::xml_node p);

// Sets the paragraph's w:pStyle (creating w:pPr and w:pStyle as first children when missing).
// Does nothing in annotate-only mode.
void _set_style(const FixContext& ctx, pugi::xml_node p, const std::string& style_val);

}  // namespace dorvane::headings_fix
