#pragma once
// Regular expressions with Python `re` semantics over UTF-8 text, on PCRE2 (UTF + UCP, JIT).
// Patterns are written exactly as the rules give them; `\Z` is read as Python reads it (very end),
// `\uXXXX` / `\UXXXXXXXX` name code points and `{,n}` means `{0,n}`. `.` stops only at "\n".
// A subject that is not valid UTF-8 never matches, and a match that would backtrack without end
// gives up as "no match".
// Positions in Match are byte offsets into the subject; use text::cp_index for code points.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::re {

enum Flag : unsigned {
  NONE = 0,
  IGNORECASE = 1u << 0,
  MULTILINE = 1u << 1,
  DOTALL = 1u << 2,
  VERBOSE = 1u << 3,
};

class Match {
 public:
  // Group 0 is the whole match. A group that did not take part reads as "" from group() and
  // as nullopt from opt_group(); a group the pattern lacks throws dorvane::Error.
  std::string group(int i = 0) const;
  std::string group(std::string_view name) const;
  std::optional<std::string> opt_group(int i) const;
  std::optional<std::string> opt_group(std::string_view name) const;
  bool matched(int i) const;
  size_t start(int i = 0) const;  // bytes; npos when the group did not take part
  size_t end(int i = 0) const;
  size_t group_count() const;  // number of capturing groups (without group 0)
  std::string_view subject() const { return subject_; }

 private:
  friend class Regex;
  std::string_view subject_;
  std::vector<size_t> ovector_;  // pairs
  const class Regex* re_ = nullptr;
};

// Immutable once built: one Regex may be used from several threads at once.
class Regex {
 public:
  // Throws dorvane::Error for a pattern that does not compile (a programming error).
  explicit Regex(std::string_view pattern, unsigned flags = NONE);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  std::optional<Match> search(std::string_view s, size_t pos = 0) const;  // anywhere
  std::optional<Match> match(std::string_view s, size_t pos = 0) const;   // at pos
  std::optional<Match> fullmatch(std::string_view s) const;               // the whole text
  std::vector<Match> finditer(std::string_view s) const;  // leftmost, non-overlapping
  std::vector<std::string> findall(std::string_view s) const;  // group 1 when there is one, else 0
  // Python re.sub template: \1 .. \99, \g<n>, \g<name>, \n \t ... escapes, \\ ; count 0 = all.
  // A template naming a group the pattern lacks throws dorvane::Error.
  std::string sub(std::string_view repl, std::string_view s, size_t count = 0) const;
  std::string sub(const std::function<std::string(const Match&)>& repl, std::string_view s,
                  size_t count = 0) const;
  // Python re.split: captured groups are included in the result (a group that did not take part
  // as ""); maxsplit 0 = all.
  std::vector<std::string> split(std::string_view s, size_t maxsplit = 0) const;
  int group_index(std::string_view name) const;  // -1 when absent
  size_t group_count() const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Impl;
  enum class Anchor { none, start, both };
  // One attempt at byte `pos`; `md` is the caller's pcre2_match_data (one per call, so a Regex is
  // shared across threads and callbacks may re-enter it).
  std::optional<Match> exec(std::string_view s, size_t pos, Anchor anchor, unsigned options,
                            void* md) const;
  template <class Fn>
  void each_match(std::string_view s, size_t count, Fn&& fn) const;
  std::string pattern_;
  std::unique_ptr<Impl> impl_;
  size_t groups_ = 0;
};

// Convenience one-shots; they compile each call, so keep them out of loops (use a static Regex).
bool search(std::string_view pattern, std::string_view s, unsigned flags = NONE);
bool match(std::string_view pattern, std::string_view s, unsigned flags = NONE);
bool fullmatch(std::string_view pattern, std::string_view s, unsigned flags = NONE);

}  // namespace dorvane::re
