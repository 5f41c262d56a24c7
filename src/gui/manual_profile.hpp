#pragma once
// The manual format form as data: its rows and choice lists, the form values its entries give,
// their fingerprint, the profile built from them and the remembered form in the settings folder.
// Plain functions; tested without a display.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace dorvane::gui {

// One row of the form; a section row has only its label (its title).
struct FormRow {
  std::string label;
  std::optional<std::string> key, kind, hint;
  bool is_section() const { return !key.has_value(); }
};

std::vector<FormRow> _build_manual_form();
// The 70 rows (11 sections, 59 fields), made once.
const std::vector<FormRow>& _MANUAL_FORM();

extern const std::array<std::string_view, 5> _MANUAL_ZH_FONTS;
extern const std::array<std::string_view, 3> _MANUAL_EN_FONTS;
extern const std::array<std::string_view, 16> _MANUAL_SIZES;
extern const std::array<std::string_view, 4> _MANUAL_ALIGNS;
extern const std::array<std::string_view, 6> _MANUAL_LINE_TYPES;

// The value variable's type tag of a row kind: "bool", "combo_edit", "combo" or "text".
std::string manual_type_tag(const std::string& kind);

// One control of the form when the user confirms: its key, type tag and state.
struct ManualEntry {
  std::string key, tag;
  std::string text;     // text controls
  bool ticked = false;  // "bool" controls
};
// The form values: trimmed non-empty texts and true for ticked boxes, in form order; with the
// GB/T 7714 box ticked no "ref_t_" / "ref_i_" key.
Json manual_form_values(const std::vector<ManualEntry>& entries);

// The first 10 hexadecimal digits of the SHA-1 of the values (without "_remember") written as
// compact JSON with sorted keys: the same entries always name the same file.
std::string manual_values_fingerprint(const Json& values);
// "zuk_manual_profile_<fingerprint>.json" in the per-user temporary root.
std::filesystem::path manual_profile_file(const Json& values);
// "zuk_manual_profile_autoload.json" there: the profile of the form restored at start.
std::filesystem::path manual_autoload_profile_file();

// A form number: a number already or decimal text (any script's digits), finite and not negative;
// nothing otherwise.
std::optional<double> _m_num(const Json* v);
// Size text -> (half-points, the text itself); a size name or a number of points, Word's range.
std::optional<std::pair<long long, std::string>> _m_sz(const Json* v);
// Display name -> alignment code.
std::optional<std::string> _m_align(const Json* v);
// Line type and value -> (line_rule, line_val); both or nothing. A multiple (多倍行距) is stored in
// 240ths of a line; a multiple outside 0.5–3 and a height below 6 points give nothing.
std::optional<std::pair<std::string, Json>> _m_line(const Json* type, const Json* value);

// The manual profile of the form values. Never throws for values the form gives.
Json _build_manual_profile(const Json& values);

// The remembered form: {"values": …, "remember": true} on one line, written atomically (creating
// the folder). Throws dorvane::Error on failure.
void write_manual_config(const std::filesystem::path& file, const Json& values);
// The parsed file, or nothing when it is missing, not a regular file, unreadable or not JSON.
std::optional<Json> read_manual_config(const std::filesystem::path& file);
// Removes the file when it is a regular file; never throws.
void delete_manual_config(const std::filesystem::path& file) noexcept;

}  // namespace dorvane::gui
