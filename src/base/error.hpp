#pragma once
// The one error type of the program: a Chinese message for the user, with the reason of the
// library that failed folded in where there is one.
#include <stdexcept>
#include <string>

namespace dorvane {

struct Error : std::runtime_error {
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A missing package member is a distinct condition callers may treat as "no such part".
struct MissingMember : Error {
  explicit MissingMember(const std::string& message) : Error(message) {}
};

}  // namespace dorvane
