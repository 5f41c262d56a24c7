#pragma once
// Document records for tests, written as JSON objects ({"top": "1440", ...}; unknown keys fail) or
// as pairs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::testing {

inline docxutils::PageMargins page_margins(const Json& j) {
  docxutils::PageMargins m;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    std::optional<std::string>* f = k == "top" ? &m.top : k == "bottom" ? &m.bottom : k == "left" ? &m.left
                                  : k == "right" ? &m.right : k == "header" ? &m.header : k == "footer" ? &m.footer
                                  : k == "gutter" ? &m.gutter : nullptr;
    EXPECT_TRUE(f) << k;
    if (f) *f = it.value().get<std::string>();
  }
  return m;
}

inline docxutils::TableBorders table_borders(const Json& j) {
  docxutils::TableBorders b;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    std::optional<std::string>* f = k == "top" ? &b.top : k == "left" ? &b.left : k == "bottom" ? &b.bottom
                                  : k == "right" ? &b.right : k == "insideH" ? &b.insideH : k == "insideV" ? &b.insideV
                                  : nullptr;
    EXPECT_TRUE(f) << k;
    if (f) *f = it.value().get<std::string>();
  }
  return b;
}

// A styles map of (id, name) pairs; a null name leaves the record without one.
inline docxutils::StylesMap styles(std::initializer_list<std::pair<const char*, const char*>> items) {
  docxutils::StylesMap m;
  for (const auto& [id, name] : items) {
    docxutils::StyleRecord r;
    if (name) r.name = name;
    m.put(std::string(id), r);
  }
  return m;
}

}  // namespace dorvane::testing
