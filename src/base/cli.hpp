#pragma once
// A program's command line: its options, the values some of them take, and the operands (the
// files) between them, in any order. Anything else that starts with '-' is an error naming it,
// never a file name; after "--" every argument is an operand, so a file named "-x.docx" can be
// given. An option that takes a value may be given once, and a program takes no more operands
// than it reads: a second value or an extra file is an error naming it, never silently dropped.
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::cli {

constexpr size_t ANY_NUMBER = std::numeric_limits<size_t>::max();

struct Spec {
  std::string program;               // the name the error message tells the user to ask --help of
  std::vector<std::string> flags;    // options on their own ("--json")
  std::vector<std::string> valued;   // options that take the next argument as their value ("-o")
  size_t max_operands = ANY_NUMBER;  // the files the program reads; one more is an error
};

struct Args {
  bool help = false;                  // --help or -h was given (not as the value of an option)
  std::vector<std::string> operands;  // the other arguments, in order
  std::vector<std::string> flags;     // the flags given
  std::vector<std::pair<std::string, std::string>> values;  // each valued option with its value, in order
  std::string missing_value;          // the valued option that ended the line without its value

  bool has(std::string_view flag) const;
  // The value of `opt`; nullopt when it was not given.
  std::optional<std::string> value(std::string_view opt) const;
};

// argv[0] is the program and is not read. Throws dorvane::Error for an unknown option, a valued
// option given twice, an operand past the program's `max_operands`, an option whose value is
// empty or an empty operand (in that order of precedence), unless help was asked for: then the
// usage is the answer.
Args parse(const std::vector<std::string>& argv, const Spec& spec);

}  // namespace dorvane::cli
