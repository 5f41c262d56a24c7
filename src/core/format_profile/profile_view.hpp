#pragma once
// The format profile as the tools read it: the file, read the same way by every command line, and
// one lookup for each value that more than one tool asks for. Lookups take any Json: a profile that
// is null or not an object, or a value of the wrong type, reads as a profile without that value.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/regions.hpp"

namespace dorvane::format_profile {

// A profile file as given on a command line. A UTF-8 BOM is skipped. A missing or unreadable file,
// text that is not UTF-8, an empty file, text that is not JSON and JSON that is not an object
// throw dorvane::Error with a Chinese message naming the file.
Json read_profile_file(const std::filesystem::path& path);

// The member `key` of `obj` when it is an object, else an empty object.
const Json& map_at(const Json& obj, std::string_view key);
// The member `key` of `obj` when it is a text, else "".
std::string text_at(const Json& obj, std::string_view key);

// The element dict the template's levels give `key` ("1", "body", "reference", ...): a non-empty
// object, else an empty one.
const Json& level_requirement(const Json& profile, std::string_view key);
// levels[key] as above, else what the template's comments say of the category `cat_key`
// (the commented categories, "h1" for level 1), else an empty object.
const Json& level_requirement(const Json& profile, std::string_view key, std::string_view cat_key);

// The template's heading style for a level: the headingStyles record (styleId, name, ...) when it
// is an object, else an empty object. Bare style ids are records once
// docxutils::normalize_heading_styles has run.
const Json& heading_style(const Json& profile, int level);

// The non-empty styleId texts of every headingStyles record (run normalize_heading_styles first)
// and, with the thesis's styles, the style each of levels 1 to 3 resolves to there: the ids the
// check, the fix and the fix's promise all take as heading styles.
std::set<std::string> heading_style_ids(const Json& profile, const docxutils::StylesMap* styles = nullptr);

// The levels the template's heading styles give the thesis's styles: a style the thesis defines
// under the template's name for level 1 to 3 is that level (a template may keep its chapters in
// 「heading 6」). Checker and fixer read heading levels through it.
docxutils::StyleLevels mapped_style_levels(const Json& profile, const docxutils::StylesMap* styles);

// The view a thesis is read with under `profile` (normalize_heading_styles run first): its heading
// map and heading style ids; the general rules' view for an empty profile.
docxutils::ReadingView reading_view(const Json& profile, const docxutils::StylesMap& styles);

// A heading's requirement when no template says anything about it.
extern const Json _GENERIC_HEADING;

}  // namespace dorvane::format_profile
