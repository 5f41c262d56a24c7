#pragma once
// UTF-8 text by code points. Every length, position and slice the program talks about counts code
// points; std::string::size() is bytes and is only for bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::text {

bool valid_utf8(std::string_view s);
// s itself when valid, else a copy in which every byte that is no UTF-8 became U+FFFD.
std::string to_valid_utf8(std::string_view s);
// Invalid sequences decode as U+FFFD each byte; inputs are validated at the package edge.
std::u32string to_u32(std::string_view s);
std::string from_u32(std::u32string_view s);
std::string from_cp(char32_t cp);
void append_cp(std::string& out, char32_t cp);
// Decodes the code point at byte offset `pos`, advances `pos`; U+FFFD for a bad sequence.
char32_t next_cp(std::string_view s, size_t& pos);

size_t length(std::string_view s);
// Python slice semantics on code points: negative indices count from the end, out of range clamps.
std::string slice(std::string_view s, long start, std::optional<long> stop = std::nullopt);
// Byte offset of code-point index `cp_index` (clamped to the end).
size_t byte_offset(std::string_view s, size_t cp_index);
// Code-point index of byte offset `byte_pos`.
size_t cp_index(std::string_view s, size_t byte_pos);

// Unicode White_Space (U+3000, U+00A0 and the line/paragraph separators included), plus the
// information separators U+001C..U+001F, which Python's str.isspace also counts.
bool is_space(char32_t c);
std::string strip(std::string_view s);
// Every Unicode white-space character removed, wherever it stands.
std::string remove_space(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// The same without a copy: views into `s`.
std::string_view strip_view(std::string_view s);
std::string_view lstrip_view(std::string_view s);
std::string_view rstrip_view(std::string_view s);
// Strip any of the code points in `chars` (Python str.strip(chars)).
std::string strip_chars(std::string_view s, std::string_view chars);
std::string rstrip_chars(std::string_view s, std::string_view chars);
std::string lstrip_chars(std::string_view s, std::string_view chars);

std::string lower(std::string_view s);  // full Unicode lower-case mapping
std::string upper(std::string_view s);

// Decimal digit value of any Unicode Nd code point (０-９, Arabic-Indic, ...), else nullopt.
std::optional<int> digit_value(char32_t c);
bool is_decimal(std::string_view s);  // Python str.isdecimal(): non-empty, all Nd
bool is_alpha(char32_t c);
bool is_alnum(char32_t c);

// CJK Unified Ideographs U+4E00..U+9FFF (the range the program's rules call "an ideograph").
bool is_cjk_ideograph(char32_t c);
// Any ideograph or CJK punctuation/full-width form: U+2E80..U+9FFF, U+F900..U+FAFF, U+FF00..U+FFEF,
// U+3000..U+303F, extension planes.
bool is_cjk(char32_t c);
bool has_cjk_ideograph(std::string_view s);
// East Asian Width W or F.
bool is_wide(char32_t c);
// The width a reader sees, in columns of half a Chinese character: a wide character (is_wide)
// takes two, a Latin letter, digit or blank one.
size_t columns(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);
// Python str.replace: an empty `from` inserts `to` between all code points and at both ends.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// Python str.split(sep): exact separator, keeps empty pieces; an empty separator throws Error.
std::vector<std::string> split(std::string_view s, std::string_view sep);
// Python str.split(): runs of white space (is_space), no empty pieces.
std::vector<std::string> split_ws(std::string_view s);
// Python str.splitlines() (\n \r \r\n \v \f \x1c-\x1e \x85 U+2028 U+2029), without the line ends.
std::vector<std::string> splitlines(std::string_view s);
// Repeat a text n times.
std::string repeat(std::string_view s, size_t n);

// Full-width digits, full-width point "．" and minus "－"/"−" folded to ASCII; other Nd digits too.
std::string fold_number_chars(std::string_view s);
// Python int(text): trimmed, optional sign, decimal digits of any script; nullopt on anything else
// and on overflow of int64.
std::optional<long long> to_int(std::string_view s);
// Python float(text) for plain decimal notation (sign, digits, point, exponent, inf/nan); digits of
// any script. nullopt when it does not read.
std::optional<double> to_float(std::string_view s);

// Drops the characters XML 1.0 forbids (controls but tab/LF/CR, lone surrogates, U+FFFE/U+FFFF).
std::string xml_safe(std::string_view s);
// xml_safe's text with & < > (and with `quotes`, " and ') written as entities, in one pass.
std::string xml_escaped(std::string_view s, bool quotes);
void append_xml_escaped(std::string& out, std::string_view s, bool quotes);  // the same, appended

}  // namespace dorvane::text
