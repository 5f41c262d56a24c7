#pragma once
// Document records written as JSON objects in tests: {"top": "1440", ...}; unknown keys fail.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace dorvane::testing
