#pragma once
// Names and comments of ZIP entries: which encoding their bytes are in, and how they compare.
// Internal to the container code (src/base/zip_*.cpp).
#include <string>
#include <string_view>

namespace dorvane::zip::detail {

// A name or comment without the UTF-8 flag is taken as UTF-8 when its bytes are, else as CP437
// (what other tools of the DOS heritage write), and shown converted.
enum class Enc { kAscii, kUtf8, kCp437 };

Enc guess_encoding(std::string_view s);
std::string cp437_to_utf8(std::string_view s);

// Names travel as C strings through every interface a package was ever read with: a NUL ends them.
std::string up_to_nul(std::string_view s);

// ASCII case folding: part names of a package are equal regardless of ASCII case.
std::string fold_name(std::string_view n);

}  // namespace dorvane::zip::detail
