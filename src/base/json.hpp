#pragma once
// JSON data is nlohmann::ordered_json (insertion order, missing key vs null). dumps() writes text
// byte for byte as Python's json.dumps does with the same arguments.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

using Json = nlohmann::ordered_json;

namespace json {

// indent nullopt: one line, separators ", " and ": ". indent n: newline + n spaces per level,
// separators "," and ": ", empty containers as [] and {}. Floats as Python repr (2.0, 2.54),
// NaN/Infinity as Python writes them; ensure_ascii escapes non-ASCII as \uXXXX (surrogate pairs).
std::string dumps(const Json& v, std::optional<int> indent = std::nullopt, bool sort_keys = false,
                  bool ensure_ascii = true);
// Throws dorvane::Error with a Chinese message naming `what` and the parser's reason. Reads
// NaN, Infinity and -Infinity as Python's json does; refuses nesting deeper than 1000 levels
// (dumps too), as Python's recursion limit would.
Json loads(std::string_view text, std::string_view what = "JSON");

// Readers of values that may arrive as numbers or as numeric text ("2", "0.5", "２"); nullopt when
// absent, null, boolean or not numeric.
std::optional<double> as_number(const Json& v);
std::optional<double> number_at(const Json& obj, std::string_view key);
// The text of a string value, nullopt otherwise.
std::optional<std::string> string_at(const Json& obj, std::string_view key);
bool has(const Json& obj, std::string_view key);
// Python truthiness of a value: null, false, 0, "", [] and {} are false.
bool truthy(const Json& v);

}  // namespace json
}  // namespace dorvane
