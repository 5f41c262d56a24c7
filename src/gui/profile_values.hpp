#pragma once
// Values of a format profile as the window shows and corrects them: key paths into the profile,
// Chinese font-size names, the text of one confirmation row, the summary lines, the confirmation
// form's rows and the edit list they give, and the profile file names. Plain functions without
// state; tested without a display.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace dorvane::gui {

// A sequence of map keys from the profile's root (the profile keys `spec`, `page`, `top_cm`).
using KeyPath = std::vector<std::string>;
// Corrections of the confirmation dialog in row order: (key path, text).
using EditList = std::vector<std::pair<KeyPath, std::string>>;

inline constexpr double _TWIPS_PER_CM = 567.0;

struct SizeName {
  std::string_view name;
  double pt;
};
// The 16 Chinese size names, largest first; also the order containment is tested in.
extern const std::array<SizeName, 16> _CN_SIZE_PT;

// Alignment code -> display name, in display order (center, left, right, both).
extern const std::array<std::pair<std::string_view, std::string_view>, 4> ALIGN_DISPLAY;
// Display name -> code.
const std::map<std::string, std::string>& ALIGN_CODE();

// The path without the extension of its last component ("/" and "\" both separate); a leading
// dot alone is no extension (".docx" stays, "a..docx" gives "a.").
std::string _base_no_ext(const std::string& path);

// The value at the path, or nullptr when some step is not a map or lacks the key.
const Json* _deep_get(const Json& m, const KeyPath& path);
// Sets the value at the path, replacing every non-map on the way by a new map. `path` is not empty.
void _deep_set(Json& m, const KeyPath& path, Json value);

// A size typed as a finite number of points or as a Chinese size name (小四, 四号字); nothing
// otherwise (小七 has no size).
std::optional<double> _cn_size_to_pt(std::string_view text);

// The text a stored value is shown as: text unchanged, integers in decimal, other numbers in
// their shortest form with a point (2.0), anything else as compact JSON.
std::string text_form(const Json& v);

// The value a row shows and the summary states: the first candidate that holds one other than
// nothing or "", and where it was found.
const Json* _profile_value(const Json& profile, const std::vector<KeyPath>& candidates, KeyPath* found = nullptr);
// The text of a confirmation row: the first candidate that holds a value other than nothing or
// "", converted by its kind (half-points to points, root twips margins to centimetres, the legacy
// body line in twentieths of a point); "" when none holds one.
std::string _field_value(const Json& profile, const std::vector<KeyPath>& candidates);

// The "学校模板要求" lines of a profile (at most 13; the fallback line when nothing was found).
std::vector<std::string> _profile_summary(const Json& profile);

// ---- the confirmation form ----

struct EditField {
  std::string label;
  std::vector<KeyPath> candidates;  // the first is where corrections are written
  std::string kind;                 // "text", "align", "ref" or "line" (line spacing: a type and a value)
};
// The 26 rows of the confirmation form in display order.
const std::vector<EditField>& EDIT_FIELDS();
// Keys whose values must be numbers.
const std::set<std::string>& _NUM_FIELDS();
// The four margin key paths of the form and their twips keys in the commented page record.
const std::map<KeyPath, std::string>& _MARGIN_TWIPS();

// One form row as it stands when the user confirms.
struct ConfirmEntry {
  std::vector<KeyPath> candidates;
  std::string kind;     // "text", "align", "ref" or "line"
  std::string initial;  // the text shown when the form was built
  std::string current;  // the text now
  // "line" rows: the line type (one of LINE_TYPES) shown first and now.
  std::string type_initial = {}, type_current = {};
};
// The corrections the rows give, in row order. Unchanged, emptied and "ref" rows give none; a
// size row gives whole half-points, a numeric row its trimmed text (with a companion
// indent_type/line_rule pair); entries that are no usable value are dropped.
EditList _confirm_edit_list(const std::vector<ConfirmEntry>& entries);

// ---- line spacing ----
// The line types the forms offer for a value: a multiple of single spacing, or a height in points.
inline constexpr std::string_view LINE_MULTIPLE = "多倍行距(倍)", LINE_EXACT = "固定值(磅)", LINE_AT_LEAST = "最小值(磅)";
inline constexpr std::array<std::string_view, 3> LINE_TYPES{LINE_MULTIPLE, LINE_EXACT, LINE_AT_LEAST};
// The unit a line type's value is in: "倍" or "磅".
std::string line_unit(std::string_view type);
// A line value in storage form: a multiple in 240ths of a line with rule "auto", points with
// "exact" or "atLeast". Nothing for text that is no finite number or a type that is none of these.
std::optional<std::pair<std::string, Json>> line_stored(std::string_view type, std::string_view value);
// How a profile's line spacing shows: its type and its value in that type's unit ("多倍行距(倍)",
// "1.25" for line_rule "auto" with 300); the candidates are the line_val paths of a row, the rule
// is read beside the value found. No value: LINE_EXACT and "".
struct LineShown {
  std::string type, value;
};
LineShown line_shown(const Json& profile, const std::vector<KeyPath>& candidates);
// The FormNumber kind of a line value of the type: "line_multiple", "line_points", "" when the type
// takes no value (单倍行距 and the like).
std::string line_number_kind(std::string_view type);

// Writes the corrections into the profile; a corrected margin also gets its twips copy in
// the commented page record (top, bottom, left, right). `profile` is an object.
void apply_profile_edits(Json& profile, const EditList& edits);

// A number a profile form accepts for a length (margins, spacing, indents, line values): finite and
// not negative.
std::optional<double> length_value(std::string_view text);
// A font size in points the forms accept: finite, above 0 and within Word's limit of 1638 points.
bool usable_size_pt(double pt);

// ---- values no school asks for ----

// One number of a form as the user left it: the field's name as the form shows it, what it holds
// ("size" in points or a size name, "margin_v" / "margin_h" in centimetres for top and bottom /
// left and right, "spacing" in points) and its text ("" when empty).
struct FormNumber {
  std::string field, kind, text;
};
// The FormNumber kind of a profile key ("sz", "top_cm", "line_val") or a manual form key
// ("1_size", "page_top", "body_line_val", "2_before"); "" for keys that hold no such number.
std::string number_kind(const std::string& key);
// A4, the page the forms' numbers are judged on.
inline constexpr double A4_WIDTH_CM = 21.0, A4_HEIGHT_CM = 29.7;
// One message per refused value, naming its field: a size outside 5–72 points, margins whose pair
// leaves less than half the page for text (an empty margin counts as the general rules' 2.5 cm),
// spacing over a page, a line multiple outside 0.5–3 ("line_multiple"), a line height in points
// below 6 or over a page ("line_points"), and text that is no number where a number is asked for.
std::vector<std::string> absurd_values(const std::vector<FormNumber>& values);

// ---- file names ----

// The first 10 lower-case hexadecimal digits of the SHA-1 of the UTF-8 text.
std::string sha1_prefix10(std::string_view text);
// "zuk_profile_<sha1 prefix of the path as given>.json" in the per-user temporary root.
std::filesystem::path template_profile_file(const std::string& template_path);

}  // namespace dorvane::gui
