#pragma once
// Document-wide figures of a thesis under check, gathered once and shared by every check and by the
// report, so that a finding and the report's numbers always rest on the same count.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/zip.hpp"
#include "core/docxutils/reference_list.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/reqparse.hpp"
#include "core/docxutils/sections.hpp"

namespace dorvane::format_checker {

// The checker addresses WordprocessingML elements by this tag prefix.
inline const std::string W = docxutils::WR;

// Counts per text that remember the order in which keys were first counted; most_common breaks
// ties by that order.
class Counter {
 public:
  void add(std::string_view key, long long n = 1);
  long long count(std::string_view key) const;  // 0 when never counted
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // In first-counted order.
  const std::vector<std::pair<std::string, long long>>& entries() const { return entries_; }
  // The n highest counts, highest first, equal counts in first-counted order.
  std::vector<std::pair<std::string, long long>> most_common(size_t n) const;
  Json to_json() const;  // object in first-counted order

 private:
  std::vector<std::pair<std::string, long long>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

struct Stats {
  Counter font_c;       // East Asian font set directly on a run -> runs
  Counter sz_c;         // size (half-points text) set directly on a run -> runs
  Counter firstline_c;  // first-line indent in hundredths of a character, or "None" -> paragraphs outside a TOC
  long long heading_builtin = 0;    // paragraphs with text in Word's own heading styles
  long long heading_custom = 0;     // in another style at an outline level, or titles typed in the body's
  long long heading_outline = 0;    // paragraphs with text at an outline level: what Word's contents lists
  long long heading_text_only = 0;  // the reading's titles at no outline level: no contents lists them
  long long body_total = 0;
  long long body_no_indent = 0;
  docxutils::PageMargins margins;
  std::vector<docxutils::TableBorders> tables;
  long long media = 0;
  long long para_count = 0;

  // The record with its eleven keys in order (font_c ... para_count).
  Json to_json() const;
};

// The document layer's conversion serves the checker too: on the chapter-number texts the checker
// gives it (ASCII digits and 一..十) both read alike; a digit string beyond int range reads as 0,
// so an absurd 第99999999999章 cannot make the chapter check enumerate billions of numbers.
using docxutils::cn2int;

// `lists`, when given, are those of the reading's tree (gathered with its records). Body text ends
// where the reading's body ends. The titles counted are the reading's (Reading::heading); the
// paragraphs at an outline level are counted by docxutils::outline_level (without styles by the
// style id alone), whatever their text.
Stats collect_stats(const zip::Reader& z, const docxutils::Reading& reading,
                    const docxutils::ElementLists* lists = nullptr);

}  // namespace dorvane::format_checker
