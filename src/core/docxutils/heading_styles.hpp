#pragma once
// The template's heading styles in a thesis: profiles edited by hand or written by older versions
// may hold a bare style id text under a level of `headingStyles` (readers expect an anchor record
// there), and a template style id is resolved against the thesis's own styles.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

// Wraps every text value of profile["headingStyles"] as {"styleId": text}, in place, keeping the
// key order; other values and other profiles are left as they are. Returns `profile` itself.
Json& normalize_heading_styles(Json& profile);

// The id the document gives the template's heading style `target` (named `name` in the template):
// the wanted id when it is empty; the document's style of the same name (trimmed, lower-cased);
// without a name, the wanted id when it is defined; else the first style, in styles-part order,
// whose name is "heading N", "标题 N", "headingN", "标题N" or "N级标题" (N the level cut to a whole
// number) and is no TOC style; else the wanted id when the document does not define it, and when
// the document uses that id for another style, the first free id "<target>-1", "<target>-2", ….
std::optional<std::string> _resolve_heading_style(const std::optional<std::string>& target,
                                                  const StylesMap* styles_map,
                                                  const Json& lvl, std::string_view name = {});

}  // namespace dorvane::docxutils
