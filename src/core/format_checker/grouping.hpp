#pragma once
// Folds findings that repeat over many paragraphs into one line with a count and a few excerpts,
// so that one deviation running through the whole thesis reads as one finding.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/format_checker/checks.hpp"

namespace dorvane::format_checker {

class _IssueGroup {
 public:
  struct Entry {
    std::string sev;
    long long count = 0;
    std::vector<std::string> samples;
    std::vector<pugi::xml_node> paras;
  };

  explicit _IssueGroup(size_t max_examples = 3, size_t group_limit = 40)
      : max_examples(max_examples), group_limit(group_limit) {}

  // The key is the whole message without per-paragraph detail; equal keys fold together and keep
  // the most severe severity. An empty sample means none.
  void add(const std::string& sev, const std::string& key, const std::string& sample = {}, pugi::xml_node para = {});
  // One issue per key in first-added order up to group_limit, then one "低" line counting the rest.
  std::vector<Issue> issues() const;

  std::unordered_map<std::string, Entry> groups;
  std::vector<std::string> order;
  size_t max_examples;
  size_t group_limit;
};

// White space runs folded to one space and trimmed; longer than n code points: the first n-1 and "…".
std::string _abbrev(std::string_view text, size_t n = 14);

}  // namespace dorvane::format_checker
