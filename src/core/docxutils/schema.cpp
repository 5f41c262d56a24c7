/*
 * Holds the child orders as constant tables, one per parent element, in which a name's position is
 * its whole meaning. The entries are qualified names with the "w:" prefix, held as views of string
 * literals, so the tables own no text. They are filled during static initialisation, so an
 * initialiser of a static object in another source file must not read them.
 */
#include "core/docxutils/schema.hpp"

namespace dorvane::docxutils {

// A new w:jc, for example, belongs after w:ind and before w:outlineLvl, whichever of them are
// present.
const std::vector<std::string_view> _PPR_SEQ = {
    "w:pStyle",       "w:keepNext",       "w:keepLines",       "w:pageBreakBefore",
    "w:framePr",      "w:widowControl",   "w:numPr",           "w:suppressLineNumbers",
    "w:pBdr",         "w:shd",            "w:tabs",            "w:suppressAutoHyphens",
    "w:kinsoku",      "w:wordWrap",       "w:overflowPunct",   "w:topLinePunct",
    "w:autoSpaceDE",  "w:autoSpaceDN",    "w:bidi",            "w:adjustRightInd",
    "w:snapToGrid",   "w:spacing",        "w:ind",             "w:contextualSpacing",
    "w:mirrorIndents", "w:suppressOverlap", "w:jc",            "w:textDirection",
    "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl",   "w:divId",
    "w:cnfStyle",     "w:rPr",            "w:sectPr",          "w:pPrChange"};

// Names shared with _PPR_SEQ stand elsewhere here: w:spacing follows w:color, not w:snapToGrid, so
// one table cannot serve for the other.
const std::vector<std::string_view> _RPR_SEQ = {
    "w:rStyle",   "w:rFonts",    "w:b",          "w:bCs",      "w:i",        "w:iCs",
    "w:caps",     "w:smallCaps", "w:strike",     "w:dstrike",  "w:outline",  "w:shadow",
    "w:emboss",   "w:imprint",   "w:noProof",    "w:snapToGrid", "w:vanish", "w:webHidden",
    "w:color",    "w:spacing",   "w:w",          "w:kern",     "w:position", "w:sz",
    "w:szCs",     "w:highlight", "w:u",          "w:effect",   "w:bdr",      "w:shd",
    "w:fitText",  "w:vertAlign", "w:rtl",        "w:cs",       "w:em",       "w:lang",
    "w:eastAsianLayout", "w:specVanish", "w:oMath", "w:rPrChange"};

// Header and footer references may occur several times in one w:sectPr; each name still has a
// single entry.
const std::vector<std::string_view> SECTPR_SEQ = {
    "w:headerReference", "w:footerReference", "w:footnotePr", "w:endnotePr", "w:type",
    "w:pgSz",            "w:pgMar",           "w:paperSrc",   "w:pgBorders", "w:lnNumType",
    "w:pgNumType",       "w:cols",            "w:formProt",   "w:vAlign",    "w:noEndnote",
    "w:titlePg",         "w:textDirection",   "w:bidi",       "w:rtlGutter", "w:docGrid",
    "w:printerSettings", "w:sectPrChange"};

// w:pPr comes before w:rPr here, while inside w:pPr the w:rPr is itself a late child.
const std::vector<std::string_view> STYLE_SEQ = {
    "w:name",      "w:aliases",   "w:basedOn",        "w:next",          "w:link",
    "w:autoRedefine", "w:hidden", "w:uiPriority",     "w:semiHidden",    "w:unhideWhenUsed",
    "w:qFormat",   "w:locked",    "w:personal",       "w:personalCompose", "w:personalReply",
    "w:rsid",      "w:pPr",       "w:rPr",            "w:tblPr",         "w:trPr",
    "w:tcPr",      "w:tblStylePr"};

}  // namespace dorvane::docxutils
