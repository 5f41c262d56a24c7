// Every tool on seeded random thesis layouts (tests/support/random_layout): the reference rewrite
// keeps every paragraph outside its entries byte for byte and in order, and changes an entry's
// text only where its report says; the fix, with and without a profile, changes no paragraph's
// text beyond prose punctuation and keeps every element; check and fix take the same paragraphs
// for entries. DORVANE_LAYOUT_SEEDS sets the number of seeds (default 300), DORVANE_LAYOUT_FIRST
// the first; DORVANE_LAYOUT_KEEP names a folder that keeps every passing document. A failing seed
// prints the document it made and where it wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/checks.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/cli.hpp"
#include "core/headings_fix/fix.hpp"
#include "core/ref_reformat/writeback.hpp"
#include "support/corpus.hpp"
#include "support/random_layout.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

std::vector<std::string> texts_of(const fs::path& docx) {
  const docxutils::Thesis t = docxutils::load_thesis(docx);
  std::vector<std::string> out;
  for (const docxutils::Paragraph& p : t.paras) out.push_back(p.text);
  return out;
}

// The elements no tool may drop, add or part from their paragraph, counted in the main part.
std::map<std::string, size_t> elements_of(const fs::path& docx) {
  static const char* const kNames[] = {"w:bookmarkStart", "w:bookmarkEnd", "w:fldSimple", "w:fldChar", "w:instrText",
                                       "w:sdt", "w:sectPr", "w:tbl", "w:tr", "w:tc", "w:hyperlink", "w:sym",
                                       "w:noBreakHyphen", "w:softHyphen", "w:ruby", "w:rt", "w:footnoteReference",
                                       "m:oMath", "w:br", "w:tab", "w:p"};
  docxutils::Package pkg = docxutils::load(docx);
  std::map<std::string, size_t> out;
  for (const char* n : kNames) {
    size_t k = 0;
    for (pugi::xml_node e : xml::descendants(pkg.root(), n))
      if (std::string_view(n) != "w:tab" || std::string_view(e.parent().name()) == "w:r") ++k;
    out[n] = k;
  }
  return out;
}

std::string show(const std::map<std::string, size_t>& m) {
  std::string s;
  for (const auto& [k, v] : m) s += k + "=" + std::to_string(v) + " ";
  return s;
}

// The letters, digits and ideographs of a text, without its punctuation and spaces: what a
// punctuation pass never changes.
std::string words_of(std::string_view t) {
  std::string out;
  for (size_t pos = 0; pos < t.size();) {
    const char32_t c = text::next_cp(t, pos);
    if (text::is_alnum(c) || text::is_cjk_ideograph(c)) text::append_cp(out, c);
  }
  return out;
}

// The paragraph list of a layout, for a failing seed.
std::string describe(const testing::RandomLayout& l) {
  std::ostringstream s;
  s << "seed " << l.seed << " (" << l.shapes << ") written to " << l.path.string() << "\n";
  const std::vector<std::string> t = texts_of(l.path);
  for (size_t i = 0; i < t.size(); ++i) s << "  " << i << ": 「" << t[i] << "」\n";
  return s.str();
}

// An entry's text with the blanks after its typed number left out: the rewrite keeps a tab or
// a run of its own there.
std::string number_blank_free(std::string_view t) {
  std::string s = text::strip(t);
  if (const size_t close = s.find(']'); s.starts_with("[") && close != std::string::npos) {
    size_t k = close + 1;
    while (k < s.size() && s[k] == ' ') ++k;
    s = s.substr(0, close + 1) + s.substr(k);
  }
  return s;
}

void check_ref_reformat(const testing::RandomLayout& l, const fs::path& dir) {
  const fs::path dst = dir / "refs.docx";
  std::ostringstream out, err;
  ASSERT_EQ(ref_reformat::main({"ref-reformat", l.path.string(), "-o", dst.string()}, out, err), 0) << err.str();
  if (out.str() == ref_reformat::NO_REFS + "\n") {
    ADD_FAILURE() << "no reference list found";
    return;
  }
  // The entries and their results as the tool took them.
  std::map<size_t, std::string> rewritten;  // entry paragraph -> its new text
  std::set<size_t> joined;
  std::vector<std::string> reported;
  {
    ref_reformat::RefReading rd = ref_reformat::read_refs(l.path);
    ASSERT_EQ(rd.paras.size(), l.roles.size()) << "the generator's count of paragraphs";
    // Every entry the generator wrote is one, and only an entry's rest is taken into it.
    std::set<size_t> firsts;
    for (const auto& loc : rd.located) {
      firsts.insert(loc.para);
      EXPECT_EQ(l.roles[loc.para], 'e') << "paragraph " << loc.para << " taken for an entry";
      for (size_t c : loc.continuation) EXPECT_EQ(l.roles[c], 'r') << "paragraph " << c << " joined into an entry";
    }
    // Without a profile the rewrite cannot tell chapters in a style of the school's own: a list
    // such a chapter ends with is the body's to it, and stays as it is.
    const size_t from = l.mapped && l.two_lists ? l.roles.rfind("o", l.roles.find_last_of("e")) : 0;
    for (size_t i = from; i < l.roles.size(); ++i)
      if (l.roles[i] == 'e') EXPECT_TRUE(firsts.count(i)) << "entry paragraph " << i << " not found";
    std::vector<ref_reformat::RefEntry> refs;
    for (const auto& loc : rd.located) refs.push_back(loc.entry);
    const std::vector<ref_reformat::ReformatResult> results = ref_reformat::reformat(refs);
    for (size_t k = 0; k < results.size(); ++k) {
      if (!results[k].rewrites) continue;
      rewritten[rd.located[k].para] = results[k].new_;
      for (size_t c : rd.located[k].continuation) joined.insert(c);
      // A join the report does not name is a lost paragraph.
      for (const std::string& j : results[k].joined) reported.push_back(j);
    }
  }
  size_t named = 0;
  for (size_t at = 0; (at = out.str().find("   并入：「", at)) != std::string::npos; ++at) ++named;
  EXPECT_EQ(named, joined.size()) << out.str();
  EXPECT_EQ(reported.size(), joined.size());

  const std::vector<std::string> before = texts_of(l.path), after = texts_of(dst);
  ASSERT_EQ(after.size() + joined.size(), before.size()) << out.str();
  size_t o = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (joined.count(i)) continue;
    if (auto it = rewritten.find(i); it != rewritten.end())
      EXPECT_EQ(number_blank_free(after[o]), number_blank_free(it->second)) << "entry paragraph " << i;
    else
      EXPECT_EQ(after[o], before[i]) << "paragraph " << i << " is no rewritten entry";
    ++o;
  }
  std::map<std::string, size_t> want = elements_of(l.path), have = elements_of(dst);
  want["w:p"] -= joined.size();
  EXPECT_EQ(show(have), show(want));
}

// Runs the fix and checks its text and elements; `res` takes its changes with the profile.
void check_fix(const testing::RandomLayout& l, const fs::path& dir, headings_fix::FixResult& res) {
  const std::vector<std::string> before = texts_of(l.path);
  const std::map<std::string, size_t> elements = elements_of(l.path);
  for (bool with_profile : {true, false}) {
    SCOPED_TRACE(with_profile ? "headings-fix --profile" : "headings-fix");
    const fs::path dst = dir / (with_profile ? "fixed-profile.docx" : "fixed.docx");
    std::ostringstream err;
    if (with_profile) {
      Json profile = l.profile;
      docxutils::normalize_heading_styles(profile);
      res = headings_fix::fix(l.path, dst, profile,
                              headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
    } else {
      std::ostringstream out;
      ASSERT_EQ(headings_fix::main({"headings-fix", l.path.string(), dst.string()}, out, err), 0) << err.str();
    }
    const std::vector<std::string> after = texts_of(dst);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(words_of(after[i]), words_of(before[i])) << "paragraph " << i << ": 「" << after[i] << "」";
    EXPECT_EQ(show(elements_of(dst)), show(elements));
  }
}

// The check judges as entries the paragraphs the fix formats as entries.
void check_entries_agree(const testing::RandomLayout& l, const headings_fix::FixResult& fixed) {
  Json profile = l.profile;
  docxutils::normalize_heading_styles(profile);
  const docxutils::Thesis t = docxutils::load_thesis(l.path);
  const docxutils::Reading rd = docxutils::read_thesis(t, format_profile::reading_view(profile, t.styles));
  // A change quotes the start of its paragraph.
  auto key = [](std::string_view t) { return words_of(text::slice(text::strip(t), 0, 30)); };
  std::multiset<std::string> checked, formatted;
  for (size_t i : rd.ref_entries()) {
    EXPECT_NE(l.roles[i], 'o') << "paragraph " << i << " judged as an entry: 「" << t.paras[i].text << "」";
    if (!t.paras[i].in_table) checked.insert(key(t.paras[i].text));
  }
  std::set<std::string> headings;
  for (const docxutils::ReferenceList& list : rd.regions().ref_lists) headings.insert(key(t.paras[list.heading].text));
  // Without a requirement of its own the list's heading takes the entries' look: it is no entry.
  for (const headings_fix::Change& c : fixed.applied)
    if (c.kind == "reference" && !headings.count(key(c.text))) formatted.insert(key(c.text));
  EXPECT_EQ(formatted, checked);
}

// The year finding counts exactly the entries written without a year, of every entry written,
// whether the list is typed or numbered by Word. A rest the lists leave apart may hold its
// entry's year: an entry broken off counts either way.
void check_year_finding(const testing::RandomLayout& l) {
  Json profile = l.profile;
  docxutils::normalize_heading_styles(profile);
  const docxutils::Thesis t = docxutils::load_thesis(l.path);
  const docxutils::Reading rd = docxutils::read_thesis(t, format_profile::reading_view(profile, t.styles));
  const auto entries = std::count(l.roles.begin(), l.roles.end(), 'e');
  const auto broken = std::count(l.roles.begin(), l.roles.end(), 'r');
  long long without = 0, of = 0;
  for (const format_checker::Issue& i : format_checker::check_references(rd))
    if (text::contains(i.msg, "未检测到出版年")) ASSERT_EQ(std::sscanf(i.msg.c_str(), "有 %lld/%lld", &without, &of), 2) << i.msg;
  EXPECT_GE(without, l.entries_without_year) << "entries without a year";
  EXPECT_LE(without, l.entries_without_year + broken) << "entries without a year";
  if (without > 0) EXPECT_EQ(of, entries) << "entries";
}

TEST(RandomLayouts, NoToolLosesJoinsOrHidesText) {
  const std::uint64_t first = env_number("DORVANE_LAYOUT_FIRST", 1);
  const std::uint64_t seeds = env_number("DORVANE_LAYOUT_SEEDS", 300);
  const fs::path root = testing::scratch_dir("random-layouts");
  size_t failed = 0;
  for (std::uint64_t seed = first; seed < first + seeds && failed < 5; ++seed) {
    const fs::path dir = root / std::to_string(seed);
    fs::create_directories(dir);
    const testing::RandomLayout l = testing::random_layout(seed, dir);
    const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    {
      SCOPED_TRACE("ref-reformat");
      check_ref_reformat(l, dir);
    }
    headings_fix::FixResult fixed;
    {
      SCOPED_TRACE("headings-fix");
      check_fix(l, dir, fixed);
    }
    check_entries_agree(l, fixed);
    check_year_finding(l);
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before) {
      ++failed;
      // Keep the files of a failing seed where the message says.
      const fs::path kept = fs::temp_directory_path() / ("dorvane-layout-" + std::to_string(seed));
      fs::remove_all(kept);
      fs::copy(dir, kept, fs::copy_options::recursive);
      testing::RandomLayout shown = l;
      shown.path = kept / l.path.filename();
      ADD_FAILURE() << describe(shown);
    } else if (const char* keep = std::getenv("DORVANE_LAYOUT_KEEP"); keep && *keep) {
      // Every document with its paragraphs' roles, for runs of other programs on them.
      const fs::path to = fs::path(keep) / std::to_string(seed);
      fs::create_directories(to);
      fs::copy_file(l.path, to / "thesis.docx", fs::copy_options::overwrite_existing);
      files::atomic_write(to / "roles.txt", l.roles + "\n");
      files::atomic_write(to / "profile.json", l.profile.dump());
      fs::remove_all(dir);
    } else {
      fs::remove_all(dir);
    }
  }
}

}  // namespace
}  // namespace dorvane
