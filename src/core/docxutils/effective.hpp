#pragma once
// What a paragraph's text is really formatted as: every property is looked up run → character
// style chain → paragraph style chain (basedOn followed) → w:docDefaults, with theme fonts
// resolved through the theme part; a numbered paragraph's list level (its indent and spacing)
// sits next to the properties that number it. The checker compares these values and the fixer judges its
// need to write by them, so a finding and a fix always talk about the same value.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/xml.hpp"
#include "base/zip.hpp"

namespace dorvane::docxutils {

struct Paragraph;
class SectionIndex;

struct ThemeFonts {
  std::optional<std::string> major_latin, minor_latin, major_ea, minor_ea;
};

// The style, theme and numbering parts of one package. Owns the parsed parts, so it can outlive
// the reader.
// A style of the styles part with what every run's and paragraph's formatting asks of it, read
// once per part: its property elements and the style it is based on, so a chain is followed
// without looking ids up. `chain` is how many styles walk_style_chain visits from it (a loop or
// kMaxStyleChain ends the walk), found for all styles at once in time linear in their number.
// What a chain of w:rPr elements (nearest first) says of the run formatting effective_run reads,
// each as the nearest that sets it: none where none does.
struct RunBits {
  std::optional<std::string> east_asia, ascii;
  std::optional<long long> sz;
  bool has_sz = false, has_bold = false, bold = false;
  bool complete() const { return east_asia && ascii && has_sz && has_bold; }
};

struct StyleEntry {
  pugi::xml_node style, ppr, rpr;  // the w:style and its w:pPr, w:rPr (empty where it has none)
  RunBits run_bits;                // its chain's w:rPr elements, read once for every run it formats
  int based_on = -1;               // index of the style it is based on; -1 for none or a missing one
  unsigned char chain = 0;
  // Its own say on the heading level: 0 none, -1 body text (an outline level of 9), 1..9 a level.
  signed char own_level = 0;
  bool decides_level = false;  // an outline level or Word's heading name settles it here
  bool named_apart = false;    // a code, quotation or caption style by its name
};

struct DocFormat {
  std::optional<xml::Document> styles_doc, theme_doc, numbering_doc;
  std::unordered_map<std::string, pugi::xml_node> nums, abstract_nums;  // numId -> w:num; abstractNumId -> w:abstractNum
  std::unordered_map<std::string, pugi::xml_node> style_nodes;  // id -> w:style; a later id wins
  std::vector<StyleEntry> style_entries;
  std::unordered_map<std::string, int> style_index;  // id -> its entry, for every id of style_nodes
  size_t longest_style_id = 0;  // a longer reference names no style and is not looked up
  std::optional<std::string> default_para_style;
  pugi::xml_node rpr_default, ppr_default;
  RunBits default_bits;  // what rpr_default says, read once
  ThemeFonts theme;
  bool has_styles() const { return styles_doc.has_value(); }
};

// The one walk of a style's basedOn chain, nearest first, over the style part's elements and over
// style records alike: `visit(id)` takes the style of that id and returns the id it is based on,
// none where the id names no style or the style is based on none. A loop and an absurd chain
// (kMaxStyleChain styles) end it.
inline constexpr size_t kMaxStyleChain = 64;
template <class Visit>
void walk_style_chain(std::optional<std::string_view> sid, Visit&& visit) {
  std::vector<std::string_view> seen;  // views into the styles and the caller's id
  while (sid && !sid->empty() && seen.size() < kMaxStyleChain &&
         std::find(seen.begin(), seen.end(), *sid) == seen.end()) {
    seen.push_back(*sid);
    sid = visit(*sid);
  }
}

// The w:pPr elements that format p, nearest first: its own, its style chain's, the defaults'; the
// list level that numbers it (numbering_level_ppr) right after the properties that set the
// numbering (the paragraph's own numPr, else the style's), so the paragraph's own indent wins
// over its list's and the list's over the style's.
std::vector<pugi::xml_node> ppr_chain(const DocFormat& f, pugi::xml_node p);

// The id of the default paragraph style of a styles part: the first paragraph style with an id
// whose w:default is on ("1", "true", "on"). nullopt for an empty node.
std::optional<std::string> default_paragraph_style(pugi::xml_node styles_root);

// Reads word/styles.xml, word/theme/theme1.xml and word/numbering.xml when present; any of them
// over the caps, damaged or not XML throws dorvane::Error. With the counts of the package's main
// part, a thesis that costs more than the tools' bound with its styles and lists is refused too
// (refuse_over_cost), before any of them is read further.
DocFormat load_doc_format(const zip::Reader& z, const xml::Counted* main = nullptr);
// From parts already parsed (any may be absent); they are taken over.
DocFormat doc_format(std::optional<xml::Document> styles, std::optional<xml::Document> theme,
                     std::optional<xml::Document> numbering = std::nullopt);

struct RunFormat {
  std::optional<std::string> eastAsia, ascii;
  std::optional<long long> sz;  // half-points; Word's 10 pt (20) when a styles part sets none
  bool bold = false;
};

// The first run of `p` that carries visible text (none: empty node).
pugi::xml_node first_text_run(pugi::xml_node p);

// Word's character unit (firstLineChars="200" is two): the width of one character of text set in
// `half_points`, in twips. A size nothing sets reads as 五号, the size of Word's Chinese Normal.
inline constexpr long long kUnsetHalfPoints = 21;
long long char_twips(std::optional<long long> half_points);
// The width of one character of the paragraph's text: its first text run's shown size.
long long char_twips(const DocFormat& f, pugi::xml_node p);
// A run of blanks alone (the spaces a student typed for an indent) shows no glyph: neither its
// size nor its bold is seen. Every check, record and writer that reads a run's size or bold asks.
bool shows_no_glyph(pugi::xml_node run);
// The paragraph's own runs in document order: every w:r below it at any depth except those of a
// text box it anchors (another story, with paragraphs of its own).
std::vector<pugi::xml_node> own_runs(pugi::xml_node p);
// The runs that show the paragraph's text: its own runs that hold w:t text, without a comment
// reference or a picture (the fix leaves those runs alone).
std::vector<pugi::xml_node> text_runs(pugi::xml_node p);
// A paragraph's size and bold as a reader sees them, one rule for checker and fixer: every text
// run shows the size (half-points) / shows bold. A run whose size nothing sets, a run of blanks
// alone, and a paragraph without text, meet it.
bool shows_size(const DocFormat& f, pugi::xml_node p, double half_points);
bool shows_bold(const DocFormat& f, pugi::xml_node p);
// The formatting of run `r` of paragraph `p`; an empty `r` gives the paragraph style's own values.
RunFormat effective_run(const DocFormat& f, pugi::xml_node p, pugi::xml_node r);
// effective_run(f, p, r).sz alone.
std::optional<long long> effective_size(const DocFormat& f, pugi::xml_node p, pugi::xml_node r);

// A paragraph's text runs (text_runs) with the formatting each shows (effective_run), read once
// where several checks judge the same paragraph.
struct RunLook {
  pugi::xml_node run;
  RunFormat fmt;
};
std::vector<RunLook> text_run_looks(const DocFormat& f, pugi::xml_node p);
// shows_size and shows_bold over looks already read.
bool shows_size(const std::vector<RunLook>& looks, double half_points);
bool shows_bold(const std::vector<RunLook>& looks);

// Alignment as w:jc spells it ("left" when nothing sets it; "start"/"end" read as left/right).
std::string effective_jc(const DocFormat& f, pugi::xml_node p);
// The w:jc value as set nearest, spelt as the document spells it; none when nothing sets it.
std::optional<std::string> effective_jc_raw(const DocFormat& f, pugi::xml_node p);
// The answers above and below from a paragraph's ppr_chain already read, for a caller that asks
// several of them of one paragraph.
std::string effective_jc(const std::vector<pugi::xml_node>& chain);
std::optional<std::string> effective_jc_raw(const std::vector<pugi::xml_node>& chain);
std::pair<std::string, std::string> effective_line(const std::vector<pugi::xml_node>& chain);
long long effective_spacing(const std::vector<pugi::xml_node>& chain, const char* side);
std::optional<long long> effective_spacing_set(const std::vector<pugi::xml_node>& chain, const char* side);
std::optional<long long> effective_spacing_lines(const std::vector<pugi::xml_node>& chain, const char* side);
std::optional<std::pair<std::string, std::string>> effective_line_set(const std::vector<pugi::xml_node>& chain);
long long effective_first_line(const DocFormat& f, pugi::xml_node p, const std::vector<pugi::xml_node>& chain);
// `unit`: the paragraph's char_twips where the caller has it.
long long effective_first_line(const DocFormat& f, pugi::xml_node p, const std::vector<pugi::xml_node>& chain,
                               std::optional<long long> unit);
// Spacing before/after in twips (0 when nothing sets it).
long long effective_spacing(const DocFormat& f, pugi::xml_node p, const char* side);
// The same, none when nothing sets it.
std::optional<long long> effective_spacing_set(const DocFormat& f, pugi::xml_node p, const char* side);
// Spacing before/after in hundredths of a line (w:beforeLines, w:afterLines) as set nearest; none
// when nothing sets it or the nearest is zero. Where it is set, Word uses it instead of the twips,
// also twips nearer than it; a zero hands the side back to the twips (Word writes one to set
// points over a style's lines).
std::optional<long long> effective_spacing_lines(const DocFormat& f, pugi::xml_node p, const char* side);

// Twips of the line that spacing in lines counts (w:beforeLines="100" is one): the line pitch of
// the document grid of p's section where that grid lays out lines (type lines or linesAndChars),
// else 12 pt. Word converts between the two units by it: its 段前1行 beside a 15.6 pt grid is
// w:before="312". `sections`, the reading's, finds p's section; a null one walks to it (a tree
// without a reading).
long long line_unit_twips(pugi::xml_node p, const SectionIndex* sections);
// Spacing before/after as laid out, in twips: spacing in lines where set, counted in
// line_unit_twips, else the twips.
long long shown_spacing(const DocFormat& f, pugi::xml_node p, const char* side, const SectionIndex* sections);

// What counts as meeting a requirement, one rule for checker and fixer: alignments are compared
// as laid out ("start" is "left", "end" is "right"); spacing in points within a point; spacing in
// lines within a tenth of a line, a paragraph that states its spacing in twips measured in
// line_unit_twips; line spacing exactly.
std::string canonical_jc(std::string_view jc);
bool jc_meets(std::string_view have, std::string_view want);
constexpr long long kSpacingToleranceTwips = 20;
constexpr long long kSpacingToleranceHundredths = 10;
bool spacing_twips_meet(long long have_twips, long long want_twips);
bool align_meets(const DocFormat& f, pugi::xml_node p, std::string_view want);
// A requirement on a side is met by the paragraph's own spacing there, or by the gap it shares
// with the paragraph of text right beside it: the larger of the two spacings toward each other, as
// Word lays them out (contextualSpacing between paragraphs of one style drops its side). Two
// requirements that meet at one gap are met by that gap, never by each other's absence.
// Spacing on `side` (shown_spacing) against a requirement in twips.
bool spacing_pt_meet(const DocFormat& f, pugi::xml_node p, const char* side, long long want_twips,
                     const SectionIndex* sections);
// Spacing on `side` against a requirement in lines (「段前0.5行」 is 0.5). One line is met, too, by
// spacing of less than a line beside an empty paragraph on that side (the blank line the
// requirement asks for: 1 行 added there would make the gap two).
bool spacing_lines_meet(const DocFormat& f, pugi::xml_node p, const char* side, double want_lines,
                        const SectionIndex* sections);
// The same for spacing already read: in lines where `lines` is set, else `twips`.
bool spacing_lines_meet(std::optional<long long> lines, long long twips, long long unit_twips, double want_lines);

// The first-line indent in twips as Word shows it, a hanging indent negative: each attribute as set
// nearest (paragraph, style chain, defaults), characters (set to other than zero) before twips.
long long effective_first_line(const DocFormat& f, pugi::xml_node p);
// Whether that indent is `want_chars` characters of the paragraph's text, within a fifth of one
// (firstLineChars 200 or 220 both make two): checker and fixer judge a first-line indent by this.
bool first_line_meets(const DocFormat& f, pugi::xml_node p, double want_chars);

// No indent shows: the paragraph's own w:ind states zero for every length it names and, for each
// length it leaves out, its list level, the style chain and the document defaults give none.
bool shows_no_indent(pugi::xml_node p, const DocFormat& fmt);

// Line spacing (w:line, w:lineRule) as set nearest; single ("240", "auto") when nothing sets it.
std::pair<std::string, std::string> effective_line(const DocFormat& f, pugi::xml_node p);
// The same, none when nothing sets it.
std::optional<std::pair<std::string, std::string>> effective_line_set(const DocFormat& f, pugi::xml_node p);
// Whether p's line spacing is `value` with rule `rule` ("auto", "exact", "atLeast"): checker and
// fixer judge line spacing by this.
bool line_meets(const DocFormat& f, pugi::xml_node p, long long value, std::string_view rule);
// The same for a w:line and w:lineRule already read.
bool line_meets(std::string_view line, std::string_view line_rule, long long value, std::string_view rule);

// The paragraph style id a paragraph uses (its w:pStyle, else the default paragraph style).
std::optional<std::string> para_style_id(const DocFormat& f, pugi::xml_node p);
// The list numbering (numId, ilvl) Word gives a paragraph: its own w:numPr, else its style chain's,
// each part taken from the nearest that sets it. numId 0 switches numbering off: none.
std::optional<std::pair<std::string, std::string>> list_numbering(const DocFormat& f, pugi::xml_node p);
// The w:pPr of the list level that numbers p (the num's level override, else its abstract
// definition's level, a style-linked definition followed); empty when none.
pugi::xml_node numbering_level_ppr(const DocFormat& f, pugi::xml_node p);
// The same for a list and level already read.
pugi::xml_node numbering_level_ppr(const DocFormat& f, std::string_view num, std::string_view level);
// The w:ind attribute `name` as p shows it (the nearest of ppr_chain that sets it); none when none.
std::optional<long long> effective_ind_attr(const DocFormat& f, pugi::xml_node p, const char* name);
// An item of a Word-numbered list (own numbering or its style's). Its indent and alignment are the
// list's, not the body's: neither body findings nor body formatting apply to it.
bool is_list_item(const DocFormat& f, pugi::xml_node p);
// An item whose list level shows a number (no bullet, not "none"): in a reference list, the one
// rule for a Word-numbered paragraph that opens an entry of its own.
bool shows_list_number(const DocFormat& f, pugi::xml_node p);
// A paragraph's own w:ind meets a hanging indent of `value` within half a point (10 twips, resp. a
// tenth of a character): in twips, w:hanging and
// w:left (or w:start); with `chars`, in hundredths of a character, w:hangingChars and w:leftChars,
// or a w:left equal to the w:hanging beside it (the twips Word writes for the same characters on
// the document's character grid), or, without w:hangingChars, twips that make as many characters
// of `char_twips` (the text's size; 0 when unknown). Checker and fixer judge entries by this rule.
bool hanging_indent_meets(pugi::xml_node ind, bool chars, long long value, long long char_twips);
// The same for the indent p shows: each w:ind attribute taken from the nearest of ppr_chain.
bool hanging_indent_meets(const DocFormat& f, pugi::xml_node p, bool chars, long long value, long long char_twips);
// p lines up under the text of an entry whose hanging indent `value` asks (the same units): the
// left indent p shows is that value, within the same half point, and it shows no first-line or
// hanging indent of its own. Checker and fixer judge an entry's broken-off rest by this rule.
bool continuation_indent_meets(const DocFormat& f, pugi::xml_node p, bool chars, long long value, long long char_twips);
// The one rule for a heading style: the level 1..9 that paragraph style `sid` gives, by the outline
// level its chain sets, else Word's built-in heading name in its chain ("heading N"), else, in a
// document without a styles part, its id ("Heading2", "标题2"); nullopt for any other style
// (outline level 9, a contents style, 图表标题, a style the styles part lacks).
std::optional<int> heading_style_level(const DocFormat& f, std::string_view sid);
bool is_heading_style(const DocFormat& f, std::string_view sid);
// Style `sid` is one of Word's own heading styles or based on one: a style of its chain is named
// 「heading N」 (without a styles part, by its id alone).
bool is_builtin_heading_style(const DocFormat& f, std::string_view sid);
// The id part of the rule alone, for records read without the styles part.
std::optional<int> heading_style_id_level(std::string_view sid);
// Heading level 1..9 that the paragraph's own w:outlineLvl, else its style by the rule above,
// gives it; nullopt for body text (outline level 9 or none).
std::optional<int> outline_level(const DocFormat& f, pugi::xml_node p);

// Some paragraph of `paras` (not a structural title) has outline level 1.
bool has_styled_chapters(const DocFormat& f, const std::vector<pugi::xml_node>& paras);

// A line that is not body prose even where it sits among the body: a signature or date line of the
// declaration pages, program code (a monospace font, a code style, or code-shaped text), a block
// quotation in a quotation style, an equation's symbol explanation (「式中：…」), an equation
// typed with its number, a markup or call line of code, an
// equation or an equation-number line (a paragraph with a formula and little text beside it; one
// whose sentence holds inline math is prose), a block quotation in a quotation style of its own,
// a line in a caption style (a caption, or the template's instruction set in that style).
// Neither body findings nor body formatting apply to it.
bool is_non_prose_line(const DocFormat& f, pugi::xml_node p, std::string_view text);
// The same for a paragraph's record, whose walk already knows whether it holds a formula.
bool is_non_prose_line(const DocFormat& f, const Paragraph& rec, std::string_view text);

// Two font attributes name the same font: each may list alternates ("黑体;SimHei"), and the Chinese
// and Latin spellings of the common Chinese fonts name one font each (楷体_GB2312 is 楷体, 仿宋_GB2312
// is 仿宋: the fonts Word installs under those names are the same typefaces).
bool same_font(std::string_view a, std::string_view b);

// Text that shows a run's Latin font: an ASCII letter or digit. Chinese text and punctuation show
// the East Asian font only, so a Latin font on such a run is nothing a reader sees; checker and
// fixer judge and write the Latin font only where it shows.
bool shows_latin_font(std::string_view text);
// The same for a run's w:t text (deleted text and field codes are not shown).
bool run_shows_latin_font(pugi::xml_node run);

// The look a paragraph and its runs show beside what a format requirement names: colour, italic,
// underline, strike, caps, small caps, character spacing, highlight, shading and borders of a run;
// keep-with-next, keep-lines, widow control, borders and shading of a paragraph. Each is the
// element set nearest (run → character style → paragraph style chain → defaults; paragraph → list
// level → style chain → defaults), as Word takes it whole.
inline constexpr const char* kShownRunProps[] = {"w:color", "w:i",       "w:u",       "w:strike",
                                                 "w:dstrike", "w:caps",  "w:smallCaps", "w:spacing",
                                                 "w:highlight", "w:shd", "w:bdr"};
inline constexpr const char* kShownParaProps[] = {"w:keepNext", "w:keepLines", "w:widowControl", "w:pBdr", "w:shd"};
// The w:rPr elements that format run `r` of `p`, nearest first.
std::vector<pugi::xml_node> run_rpr_chain(const DocFormat& f, pugi::xml_node p, pugi::xml_node r);
// The font one w:rFonts sets for the East Asian slot (or the Latin one), its theme resolved; none
// where it sets none. effective_run takes each slot from the nearest w:rFonts that sets it.
std::optional<std::string> rfonts_slot(const DocFormat& f, pugi::xml_node rfonts, bool east_asia);
// The nearest element named `name` in `chain` (an rpr or ppr chain); empty where none sets it.
pugi::xml_node nearest_prop(const std::vector<pugi::xml_node>& chain, const char* name);
// What a reader sees of such an element, in words equal exactly where the look is the same: an
// on/off property "on" or ""; another its attributes and sides ("w:val=single w:color=FF0000");
// an absent one and one that shows nothing (automatic colour, no underline, no highlight, zero
// spacing, clear shading, nil borders) "".
std::string shown_prop(pugi::xml_node e);

// The font colour of run `r` of paragraph `p` as set nearest (w:color's w:val as written: "FF0000",
// "auto"); none where nothing sets it.
std::optional<std::string> effective_color(const DocFormat& f, pugi::xml_node p, pugi::xml_node r);

}  // namespace dorvane::docxutils
