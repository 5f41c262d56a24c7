#pragma once
// The fixer's one entry: read the thesis once, set up regions, styles and requirements, run every
// pass over the one tree, comment the changes and write the copy.
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "base/json.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/headings_fix/context.hpp"
#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

inline constexpr const char* VERSION = "1.3.5";
extern const std::map<int, std::string> STYLE_FOR;
extern const std::map<int, StyleDisp> DISP_GENERIC;
extern const Json _GENERIC_BODY;

// `profile` (null or an empty object for the general rules) is normalised in place. fx.modify false
// is annotate-only mode; fx.author is the comment author (empty: the default). The tags of skipped
// optional steps go to `err`. Throws dorvane::Error for unreadable input, dst equal to src, or
// comments that did not reach the output.
FixResult fix(const std::filesystem::path& src, const std::filesystem::path& dst, Json& profile,
              bool add_comments, const FixContext& fx, std::ostream& err);
// Same, with author given separately (empty optional: the default author).
FixResult fix(const std::filesystem::path& src, const std::filesystem::path& dst, Json& profile,
              bool add_comments, const std::optional<std::string>& author, const FixContext& fx,
              std::ostream& err);

}  // namespace dorvane::headings_fix
