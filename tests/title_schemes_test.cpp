// Seeded random layouts with title schemes (tests/support/random_layout_schemes.hpp), read back by
// the tests' own outline reader (support/own_outline.hpp), never by the program's reading: each
// paragraph of the fixed copy, with the profile and without it, has the level the record gives it
// (a level the document declares stays where the record leaves it open); every title shows its
// text once (no label drawn over a typed number, no typed number lost); a second fix moves no
// level; no appendix line is judged or fixed as body text; the check's title rules judge only
// titles, it misses no chapter, and its section-gap finding names exactly the holes the generator
// left. DORVANE_LAYOUT_SEEDS sets the number of seeds (default 120), DORVANE_LAYOUT_FIRST the
// first; DORVANE_LAYOUT_HISTOGRAM=1 prints how often each shape came up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/headings_fix/cli.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/own_outline.hpp"
#include "support/random_layout.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::OwnParagraph;
using testing::without_blanks;

constexpr std::uint64_t kDefaultSeeds = 120;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

testing::RandomLayout layout(std::uint64_t seed, const fs::path& dir) {
  return testing::random_layout(seed, dir, {.title_schemes = true});
}

Json profile_of(const testing::RandomLayout& l) {
  Json p = l.profile;
  docxutils::normalize_heading_styles(p);
  return p;
}

// The fix of `src` into `dst`, with the layout's profile (its records) or the general rules.
headings_fix::FixResult fix(const fs::path& src, const fs::path& dst, const Json* profile) {
  std::ostringstream out, err;
  if (profile) {
    Json p = *profile;
    return headings_fix::fix(src, dst, p, headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""},
                             err);
  }
  EXPECT_EQ(headings_fix::main({"headings-fix", src.string(), dst.string()}, out, err), 0) << err.str();
  return {};
}

std::string describe(const testing::RandomLayout& l, const std::vector<OwnParagraph>& src,
                     const std::vector<OwnParagraph>& copy) {
  std::ostringstream s;
  s << "seed " << l.seed << ": " << l.scheme << "\n  (" << l.shapes << ")\n  written to " << l.path.string()
    << "\n  paragraph: record / source / copy 「shown in the copy」\n";
  for (size_t i = 0; i < src.size(); ++i)
    s << "  " << i << ": " << (i < l.outline.size() ? l.outline[i] : -9) << " / " << src[i].level << " / "
      << (i < copy.size() ? std::to_string(copy[i].level) : "?") << " 「" << (i < copy.size() ? copy[i].shown() : "")
      << "」\n";
  return s.str();
}

// Every paragraph has the record's level; where the record leaves it open, the level the source
// declares stays.
void expect_levels(const testing::RandomLayout& l, const std::vector<OwnParagraph>& src,
                   const std::vector<OwnParagraph>& copy) {
  ASSERT_EQ(copy.size(), l.outline.size());
  for (size_t i = 0; i < copy.size(); ++i) {
    if (l.outline[i] >= 0)
      EXPECT_EQ(copy[i].level, l.outline[i]) << "paragraph " << i << ": 「" << copy[i].shown() << "」";
    else if (src[i].level > 0)
      EXPECT_EQ(copy[i].level, src[i].level) << "declared paragraph " << i << ": 「" << copy[i].shown() << "」";
  }
}

// Each title shows its number and words once, and keeps the words it was typed with.
void expect_shown_once(const testing::RandomLayout& l, const std::vector<OwnParagraph>& src,
                       const std::vector<OwnParagraph>& copy) {
  for (const testing::RandomLayout::Title& t : l.titles) {
    EXPECT_EQ(without_blanks(copy[t.at].shown()), without_blanks(t.shown)) << "title " << t.at;
    EXPECT_EQ(without_blanks(copy[t.at].text), without_blanks(src[t.at].text)) << "title " << t.at << "'s text";
  }
}

// The check of `docx`: a finding by a title's rule names only paragraphs the record does not make
// body text; no chapter is missing; the section-gap finding names the holes in `gaps` exactly.
void expect_findings(const testing::RandomLayout& l, const fs::path& docx, const Json& profile, bool gaps) {
  const docxutils::Thesis t = docxutils::load_thesis(docx);
  ASSERT_EQ(t.paras.size(), l.outline.size());
  std::map<pugi::xml_node, size_t> index;
  for (size_t i = 0; i < t.paras.size(); ++i) index[t.paras[i].elem] = i;
  std::set<std::string> holes;
  for (const format_checker::Issue& issue : format_checker::_diagnose(t, profile).all) {
    if (text::contains(issue.msg, "缺少第") || text::contains(issue.msg, "章节编号疑似不连续"))
      ADD_FAILURE() << "the check: " << issue.msg;
    if (text::contains(issue.msg, "编号疑似跳号")) {
      const size_t from = issue.msg.find("未见 "), to = issue.msg.find("（", from);
      if (from != std::string::npos && to != std::string::npos)
        for (const std::string& h : text::split(issue.msg.substr(from + 7, to - from - 7), "、")) holes.insert(h);
    }
    // An appendix's text is no body text.
    if (text::starts_with(issue.msg, "正文"))
      for (pugi::xml_node p : issue.paras)
        if (auto it = index.find(p);
            it != index.end() && std::count(l.appendix_lines.begin(), l.appendix_lines.end(), it->second))
          ADD_FAILURE() << "appendix line " << it->second << " judged as body text: " << issue.msg;
    if (!text::contains(issue.msg, "级标题")) continue;
    for (pugi::xml_node p : issue.paras)
      if (auto it = index.find(p); it != index.end() && l.outline[it->second] == 0)
        ADD_FAILURE() << "body paragraph " << it->second << " 「" << t.paras[it->second].text
                      << "」 judged by a title's rule: " << issue.msg;
  }
  if (gaps) EXPECT_EQ(holes, std::set<std::string>(l.gaps.begin(), l.gaps.end()));
}

TEST(TitleSchemes, TheGeneratorsRecordIsWhatTheDocumentShows) {
  // The record and the tests' own reader agree on every source: the count of paragraphs, the
  // level of every declared title, and each title's shown text. Over the default seeds every
  // form comes up at every level it can take, and every declaration and shape at least once.
  const std::uint64_t first = env_number("DORVANE_LAYOUT_FIRST", 1);
  const std::uint64_t seeds = env_number("DORVANE_LAYOUT_SEEDS", kDefaultSeeds);
  const fs::path root = testing::scratch_dir("title-schemes-record");
  std::map<std::string, int> histogram;
  for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
    const testing::RandomLayout l = layout(seed, root);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + l.scheme);
    const std::vector<OwnParagraph> src = testing::own_outline(l.path);
    ASSERT_EQ(src.size(), l.outline.size());
    ASSERT_EQ(docxutils::load_thesis(l.path).paras.size(), l.outline.size());
    for (const testing::RandomLayout::Title& t : l.titles) {
      EXPECT_EQ(without_blanks(src[t.at].shown()), without_blanks(t.shown)) << "title " << t.at;
      EXPECT_EQ(src[t.at].level, t.declared ? t.level : 0) << "title " << t.at << " 「" << t.shown << "」";
    }
    for (const std::string& s : text::split(l.shapes, " ")) ++histogram[s];
    // The width boundary, measured here: a title of exactly sixty columns.
    for (const testing::RandomLayout::Title& t : l.titles)
      if (text::columns(text::strip(src[t.at].text)) == 60) ++histogram["measured-title-60"];
    fs::remove(l.path);
  }
  if (const char* h = std::getenv("DORVANE_LAYOUT_HISTOGRAM"); h && *h)
    for (const auto& [s, n] : histogram) std::cout << n << "\t" << s << "\n";
  if (first != 1 || seeds < kDefaultSeeds) return;
  for (const char* s :
       {"L1=第N章", "L1=ChapterN", "L1=N", "L1=一、", "L1=（一）", "L1=N.", "L2=N.N", "L2=一、", "L2=（一）", "L2=N.",
        "L2=（N）", "L3=N.N.N", "L3=一、", "L3=（一）", "L3=N.", "L3=（N）", "L1-heading", "L1-school-style",
        "L1-school-based-style", "L1-paragraph-outline", "L1-style-numbered", "L1-style-numbered-typed", "L1-typed",
        "L1-typed-under-numbered-style", "L2-heading", "L2-school-style", "L2-paragraph-outline", "L2-style-numbered",
        "L2-typed", "L2-style-numbered-typed", "L2-typed-under-numbered-style", "L3-typed", "L3-heading", "depth-2", "depth-3", "note-only-chapter", "wide-line-only-chapter", "title-exactly-60",
        "bold-line-61-columns", "sibling-written-shallower", "sibling-written-deeper", "sibling-gap", "numbered-steps",
        "section-reference-sentences", "cites-sentence", "appendix-first", "appendix-after-list", "no-reference-list",
        "abstract-chapter-sentences", "title-？", "title-。", "title-：", "第一章", "measured-title-60"})
    EXPECT_GT(histogram[s], 0) << s << " never came up";
}

TEST(TitleSchemes, TheFixedCopyReadsBackTheRecordedOutline) {
  const std::uint64_t first = env_number("DORVANE_LAYOUT_FIRST", 1);
  const std::uint64_t seeds = env_number("DORVANE_LAYOUT_SEEDS", kDefaultSeeds);
  const fs::path root = testing::scratch_dir("title-schemes");
  size_t failed = 0;
  std::map<std::string, size_t> failing;  // invariant -> seeds that broke it
  for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
    const fs::path dir = root / std::to_string(seed);
    fs::create_directories(dir);
    const testing::RandomLayout l = layout(seed, dir);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + l.scheme);
    const Json profile = profile_of(l);
    const std::vector<OwnParagraph> src = testing::own_outline(l.path);
    const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    std::vector<OwnParagraph> shown_copy;
    auto part = [&](const std::string& name, const std::function<void()>& f) {
      const int at = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      SCOPED_TRACE(name);
      f();
      if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != at) ++failing[name];
    };
    part("the check of the source", [&] {
      expect_findings(l, l.path, profile, true);
      expect_findings(l, l.path, Json(), false);
    });
    for (bool with_profile : {true, false}) {
      const std::string mode = with_profile ? "headings-fix --profile" : "headings-fix";
      const fs::path once = dir / (with_profile ? "fixed-profile.docx" : "fixed.docx");
      const fs::path twice = dir / (with_profile ? "fixed-profile-2.docx" : "fixed-2.docx");
      const headings_fix::FixResult res = fix(l.path, once, with_profile ? &profile : nullptr);
      const std::vector<OwnParagraph> copy = testing::own_outline(once);
      if (with_profile) shown_copy = copy;
      part(mode + ": levels", [&] { expect_levels(l, src, copy); });
      part(mode + ": shown once", [&] { expect_shown_once(l, src, copy); });
      part(mode + ": an appendix keeps its look", [&] {
        std::set<std::string> appendix;
        for (size_t i : l.appendix_lines) appendix.insert(text::strip(src[i].text));
        for (const headings_fix::Change& c : res.applied)
          if (c.kind == "body" && appendix.count(text::strip(c.text))) ADD_FAILURE() << "given the body's look: 「" << c.text << "」";
      });
      part(mode + ": the check of the copy", [&] { expect_findings(l, once, with_profile ? profile : Json(), with_profile); });
      fix(once, twice, with_profile ? &profile : nullptr);
      part(mode + ": a second fix", [&] {
        const std::vector<OwnParagraph> again = testing::own_outline(twice);
        ASSERT_EQ(again.size(), copy.size());
        for (size_t i = 0; i < copy.size(); ++i)
          EXPECT_EQ(again[i].level, copy[i].level) << "paragraph " << i << " moved: 「" << copy[i].shown() << "」";
      });
    }
    // Every seed runs, for the counts below; the first five failing ones are shown and kept.
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before &&
        ++failed <= 5) {
      const fs::path kept = fs::temp_directory_path() / ("dorvane-scheme-" + std::to_string(seed));
      fs::remove_all(kept);
      fs::copy(dir, kept, fs::copy_options::recursive);
      ADD_FAILURE() << describe(l, src, shown_copy) << "  kept in " << kept.string();
    }
    fs::remove_all(dir);
  }
  for (const auto& [name, n] : failing) std::cout << "[ broken   ] " << name << ": " << n << " seeds\n";
  if (failed) std::cout << "[ broken   ] " << failed << " of " << seeds << " seeds\n";
}

}  // namespace
}  // namespace dorvane
