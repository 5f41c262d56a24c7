#pragma once
// Profiles edited by hand or written by older versions may hold a bare style id text under a level
// of `headingStyles`; readers expect an anchor record there.
#include "base/json.hpp"

namespace dorvane::docxutils {

// Wraps every text value of profile["headingStyles"] as {"styleId": text}, in place, keeping the
// key order; other values and other profiles are left as they are. Returns `profile` itself.
Json& normalize_heading_styles(Json& profile);

}  // namespace dorvane::docxutils
