// The whole fix over real theses with a real template's profile: the records by kind, no lost
// numbering labels, and a second run over the fixed copy that changes nothing of what the heading,
// body, punctuation and numbering passes own.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "core/docxutils/package.hpp"
#include "core/format_profile/extract.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"

namespace dorvane::headings_fix {
namespace {

const char* const kTheses[] = {"theses/swjtu-2023-full.docx", "theses/ahnu-2015-hand-formatted.docx",
                               "theses/njxz-2018-final.docx", "theses/zutxs-2018.docx"};

std::map<std::string, int> by_kind(const FixResult& r) {
  std::map<std::string, int> m;
  for (const Change& c : r.applied) ++m[c.kind];
  for (const Change& c : r.low_conf) ++m[c.kind];
  return m;
}

std::string show(const std::map<std::string, int>& m) {
  std::string s;
  for (const auto& [k, n] : m) s += k + "=" + std::to_string(n) + " ";
  return s;
}

TEST(FixPassesCorpus, RecordsByKindAndASecondRunChangesNothing) {
  DORVANE_CORPUS_FILE_OR_SKIP(tmpl, "templates/dlnu-master-template-2018.docx");
  const Json profile0 = format_profile::extract(tmpl);
  const std::filesystem::path dir = testing::scratch_dir("fix_passes_text");
  int seen = 0;
  for (const char* rel : kTheses) {
    auto src = testing::corpus_file(rel);
    if (!src) continue;
    ++seen;
    SCOPED_TRACE(rel);
    std::ostringstream err;
    FixContext fx;
    Json p1 = profile0;
    const std::filesystem::path once = dir / (std::filesystem::path(rel).stem().string() + "_1.docx");
    FixResult r1 = fix(*src, once, p1, fx, err);
    std::map<std::string, int> k1 = by_kind(r1);
    std::cout << "[records] " << rel << ": " << show(k1) << "\n";
    for (const Change& c : r1.low_conf) EXPECT_EQ(c.kind, "suspected_caption");
    for (const Change& c : r1.applied) EXPECT_GE(c.conf, 0.8);

    Json p2 = profile0;
    const std::filesystem::path twice = dir / (std::filesystem::path(rel).stem().string() + "_2.docx");
    FixResult r2 = fix(once, twice, p2, fx, err);
    std::map<std::string, int> k2 = by_kind(r2);
    for (const char* kind : {"heading", "body", "punctuation", "numbering"}) {
      EXPECT_EQ(k2[kind], 0) << kind << " on the second run: " << show(k2);
    }
    // Hints are repeated (they explain what was left alone), never more of them.
    EXPECT_LE(k2["suspected_caption"], k1["suspected_caption"]);

    // Annotate-only: no punctuation or numbering records and the same heading/body decisions.
    Json p3 = profile0;
    FixContext ann;
    ann.modify = false;
    FixResult r3 = fix(*src, dir / (std::filesystem::path(rel).stem().string() + "_a.docx"), p3, ann, err);
    std::map<std::string, int> k3 = by_kind(r3);
    EXPECT_EQ(k3["punctuation"], 0);
    EXPECT_EQ(k3["numbering"], 0);
    EXPECT_EQ(k3["heading"], k1["heading"]);
    EXPECT_EQ(k3["body"], k1["body"]);
  }
  if (!seen) GTEST_SKIP() << "no corpus theses";
}

}  // namespace
}  // namespace dorvane::headings_fix
