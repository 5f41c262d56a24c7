#pragma once
// Child orders of the WordprocessingML elements the tools write into, as the schema gives them.
// Word rejects a part whose children stand out of order, so every writer inserts through
// xml::insert_in_order with one of these tables.
#include <string_view>
#include <vector>

namespace dorvane::docxutils {

// w:pPr: CT_PPrBase, then w:rPr, w:sectPr, w:pPrChange.
extern const std::vector<std::string_view> _PPR_SEQ;
// w:rPr: CT_RPr, w:rPrChange last.
extern const std::vector<std::string_view> _RPR_SEQ;
extern const std::vector<std::string_view> SECTPR_SEQ;   // w:sectPr (CT_SectPr)
extern const std::vector<std::string_view> STYLE_SEQ;    // w:style (CT_Style)

}  // namespace dorvane::docxutils
