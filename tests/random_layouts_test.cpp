// Every tool on seeded random thesis layouts (tests/support/random_layout): the reference rewrite
// keeps every paragraph outside its entries byte for byte and in order, and changes an entry's
// text only where its report says, and calls sure only an entry that holds every element GB/T 7714
// asks of its type; the fix, with and without a profile, changes no paragraph's
// text beyond prose punctuation and keeps every element; check and fix take the same paragraphs
// for entries; every rest the generator wrote is joined into its own entry and nothing else is;
// no copy shows hidden text; the fixed copy reads its rests as before, lined up under their
// entries, and gives each Word-numbered entry its tier's hanging indent; no quote (report, record,
// finding) shows hidden text; every list the generator wrote is found, by the rewrite and by the
// reading with and without the profile, and a thesis without one is said to have none.
// DORVANE_LAYOUT_SEEDS sets the number of seeds (default 300), DORVANE_LAYOUT_FIRST the first;
// DORVANE_LAYOUT_KEEP names a folder that keeps every passing document. A failing seed prints the
// document it made and where it wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/ref_entry.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/template_checks.hpp"
#include "core/format_checker/checks.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/cli.hpp"
#include "core/headings_fix/fix.hpp"
#include "core/ref_reformat/writeback.hpp"
#include "support/corpus.hpp"
#include "support/random_layout.hpp"
#include "support/random_layout_refs.hpp"
#include "support/random_layout_structure.hpp"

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

// Some paragraph of the copy shows text the thesis hides.
bool shows_hidden_text(const fs::path& docx) {
  docxutils::Package pkg = docxutils::load(docx);
  for (pugi::xml_node p : xml::descendants(pkg.root(), "w:p")) {
    std::string shown;
    for (pugi::xml_node r : xml::children(p, "w:r"))
      if (!r.child("w:rPr").child("w:vanish"))
        for (pugi::xml_node t : xml::children(r, "w:t")) shown += xml::node_text(t);
    if (text::contains(shown, testing::layout_refs::kHiddenNote)) return true;
  }
  return false;
}

// A quote shows the start of the hidden piece the generator puts after 「H」: a quote of an
// entry holding it showed what a reader never sees. Quotes are cut short, so its first character
// is enough.
bool quotes_hidden_text(std::string_view s) {
  return text::contains(s, "H" + text::slice(testing::layout_refs::kHiddenNote, 0, 2));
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

// What an entry lacks of the elements GB/T 7714-2015 asks of its type, read from its text alone:
// names parted by 「, 」; a journal's 「刊名, 年」; the 「出版地: 出版者, 出版年」 of a book, thesis,
// report, standard or proceedings, and of a contribution's host after the host's title; the date
// of a newspaper or patent; the citation date and address of an online entry. Empty: nothing.
std::string lacks_of_its_type(const std::string& entry) {
  static const re::Regex parts(R"(^(?:\[\d+\] )?(.+?)\. .+?\[([A-Z]+)((?:/[A-Z]+)*)\](//)?(.*)$)");
  static const re::Regex bad_names(R"([，、;；]|,(?! ))");
  static const re::Regex journal(R"(^\. [^,]+, (?:19|20)\d{2}(?!\d))");
  static const re::Regex publication(R"((?:^|\. )[^.:]+: [^.:,]+, (?:19|20)\d{2}(?!\d))");
  static const re::Regex hosted(R"(^[^.]+\. .*?[^.:]+: [^.:,]+, (?:19|20)\d{2}(?!\d))");
  static const re::Regex date(R"((?:19|20)\d{2}-\d{1,2}-\d{1,2})");
  static const re::Regex cited(R"(\[(?:19|20)\d{2}-\d{1,2}-\d{1,2}\])");
  static const re::Regex address(R"(https?://|www\.)");
  static const re::Regex year(R"((?:19|20)\d{2})");
  const auto m = parts.match(entry);
  if (!m) return "作者、题名或文献类型标识";
  std::vector<std::string> lacks;
  if (bad_names.search(m->group(1))) lacks.push_back("作者间的「, 」");
  const std::string type = m->group(2), source = m->group(5);
  const bool online = type == "EB" || text::contains(m->group(3), "/OL"), contribution = m->matched(4);
  if (type == "J" && !journal.search(source)) lacks.push_back("刊名, 年");
  if (std::string("MCDRSG").find(type) != std::string::npos && type.size() == 1 &&
      !(contribution ? hosted.search(source) : publication.search(source)))
    lacks.push_back("出版地: 出版者, 出版年");
  if ((type == "N" || type == "P") && !date.search(source)) lacks.push_back("日期");
  if (online && !(cited.search(source) && address.search(source))) lacks.push_back("引用日期和获取和访问路径");
  if (!online && !year.search(source)) lacks.push_back("出版年");
  return text::join(lacks, "、");
}

void check_ref_reformat(const testing::RandomLayout& l, const fs::path& dir) {
  const fs::path dst = dir / "refs.docx";
  std::ostringstream out, err;
  ASSERT_EQ(ref_reformat::main({"ref-reformat", l.path.string(), "-o", dst.string()}, out, err), 0) << err.str();
  if (l.lists.empty()) {
    EXPECT_EQ(out.str(), ref_reformat::NO_REFS + "\n") << "a thesis without a reference list";
    EXPECT_FALSE(fs::exists(dst));
    return;
  }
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
    // Every list is found, also where the rewrite cannot tell the chapters it ends (a style only
    // the profile names).
    for (size_t i = 0; i < l.roles.size(); ++i)
      if (l.roles[i] == 'e') EXPECT_TRUE(firsts.count(i)) << "entry paragraph " << i << " not found";
    // Every rest the generator wrote is joined into its own entry, and no other paragraph is.
    std::map<size_t, size_t> joined_into;
    for (const auto& loc : rd.located)
      for (size_t c : loc.continuation) {
        joined_into[c] = loc.para;
        EXPECT_EQ(l.entry_of[c], l.entry_of[loc.para]) << "paragraph " << c << " joined into another entry";
      }
    for (size_t i = 0; i < l.roles.size(); ++i)
      if (l.roles[i] == 'r') {
        EXPECT_TRUE(joined_into.count(i)) << "rest paragraph " << i << " not joined";
      }
    std::vector<ref_reformat::RefEntry> refs;
    for (const auto& loc : rd.located) refs.push_back(loc.entry);
    const std::vector<ref_reformat::ReformatResult> results = ref_reformat::reformat(refs);
    for (size_t k = 0; k < results.size(); ++k) {
      // A sure entry holds every element of its type, as the standard names them.
      if (!results[k].warn) EXPECT_EQ(lacks_of_its_type(results[k].new_), "") << "✅ for 「" << results[k].new_ << "」";
      if (!results[k].rewrites) continue;
      rewritten[rd.located[k].para] = results[k].new_;
      for (size_t c : rd.located[k].continuation) joined.insert(c);
      // A join the report does not name is a lost paragraph.
      for (const std::string& j : results[k].joined) reported.push_back(j);
    }
  }
  EXPECT_FALSE(quotes_hidden_text(out.str())) << out.str();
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
  EXPECT_FALSE(shows_hidden_text(dst));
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
    EXPECT_FALSE(shows_hidden_text(dst));
  }
}

// The check judges as entries the paragraphs the fix formats as entries.
void check_entries_agree(const testing::RandomLayout& l, const headings_fix::FixResult& fixed) {
  Json profile = l.profile;
  docxutils::normalize_heading_styles(profile);
  const docxutils::Thesis t = docxutils::load_thesis(l.path);
  const docxutils::Reading rd = docxutils::read_thesis(t, format_profile::reading_view(profile, t.styles));
  // A change quotes the start of its paragraph as a reader sees it.
  auto key = [](std::string_view t) { return words_of(text::slice(text::strip(t), 0, 30)); };
  std::multiset<std::string> checked, formatted;
  for (size_t i : rd.ref_entries()) {
    EXPECT_NE(l.roles[i], 'o') << "paragraph " << i << " judged as an entry: 「" << t.paras[i].text << "」";
    if (!t.paras[i].in_table) checked.insert(key(docxutils::shown_text(t.paras[i])));
  }
  // The reading marks as an entry's rest exactly the rests the generator wrote, each with its entry:
  // the mark check, fix and rewrite read.
  for (size_t i = 0; i < t.paras.size(); ++i) {
    EXPECT_EQ(rd.role(i) == docxutils::Role::rest, l.roles[i] == 'r') << "paragraph " << i << ": 「" << t.paras[i].text << "」";
    if (const auto owner = rd.rest_of(i)) {
      EXPECT_EQ(l.entry_of[*owner], l.entry_of[i]) << "paragraph " << i;
    }
  }
  std::set<std::string> headings;
  for (const docxutils::ReferenceList& list : rd.regions().ref_lists) headings.insert(key(t.paras[list.heading].text));
  // Without a requirement of its own the list's heading takes the entries' look: it is no entry.
  for (const headings_fix::Change& c : fixed.applied) {
    if (c.kind == "reference" && !headings.count(key(c.text))) formatted.insert(key(c.text));
    EXPECT_FALSE(quotes_hidden_text(c.text)) << "a record quotes hidden text: 「" << c.text << "」";
  }
  EXPECT_EQ(formatted, checked);
}

// The fixed copy, read again, still holds every rest as its own entry's, lined up under the
// entry's text (the entry's left indent, no first-line or hanging indent of its own); every entry
// Word numbers, by its paragraph's numbering or its style's, has the hanging indent of the tier
// of the number it shows; and the check of the copy asks no entry line for another indent.
void check_fixed_entries(const testing::RandomLayout& l, const fs::path& dir) {
  Json profile = l.profile;
  docxutils::normalize_heading_styles(profile);
  const fs::path copy = dir / "fixed-profile.docx";
  const docxutils::Thesis t = docxutils::load_thesis(copy);
  ASSERT_EQ(t.paras.size(), l.roles.size());
  const docxutils::Reading rd = docxutils::read_thesis(t, format_profile::reading_view(profile, t.styles));
  auto left = [&](const docxutils::Paragraph& p) {
    const std::optional<long long> chars = docxutils::effective_ind_attr(t.fmt, p.elem, "w:leftChars");
    if (chars && *chars != 0) return *chars * docxutils::char_twips(t.fmt, p.elem) / 100;
    return docxutils::effective_ind_attr(t.fmt, p.elem, "w:left").value_or(0);
  };
  for (size_t i = 0; i < l.roles.size(); ++i) {
    if (l.roles[i] != 'r') continue;
    const std::optional<size_t> owner = rd.rest_of(i);
    EXPECT_TRUE(owner) << "rest " << i << " in the copy: 「" << t.paras[i].text << "」";
    if (!owner) continue;
    EXPECT_EQ(l.entry_of[*owner], l.entry_of[i]) << "rest " << i << " in the copy";
    const docxutils::Paragraph& e = t.paras[*owner];
    if (docxutils::effective_first_line(t.fmt, e.elem) >= 0) continue;
    EXPECT_EQ(docxutils::effective_first_line(t.fmt, t.paras[i].elem), 0) << "rest " << i << " hangs: 「" << t.paras[i].text << "」";
    EXPECT_NEAR(left(t.paras[i]), left(e), 10) << "rest " << i << " not under its entry's text";
  }
  const Json& ref = profile["levels"]["reference"];
  if (ref.contains("hanging_tiers"))
    for (const auto& [i, shown] : l.word_numbers) {
      const docxutils::Paragraph& p = t.paras[i];
      if (p.in_table || p.has_image) continue;
      Json tier;
      for (const Json& x : ref["hanging_tiers"])
        if (x["digits"] == static_cast<int>(std::to_string(shown).size())) tier = {{"hanging_cm", x["cm"]}};
      const std::optional<docxutils::HangingReq> want = docxutils::hanging_requirement(tier);
      ASSERT_TRUE(want);
      EXPECT_TRUE(docxutils::hanging_indent_meets(t.fmt, p.elem, false, want->value, 0))
          << "entry " << i << " shown as [" << shown << "] without its tier's hanging indent: 「" << p.text << "」";
    }
  for (const format_checker::Issue& issue : format_checker::_diagnose(copy, profile).all) {
    if (text::contains(issue.msg, "悬挂缩进应为") || text::contains(issue.msg, "续行应与条目文字对齐"))
      ADD_FAILURE() << "the fixed copy's check: " << issue.msg;
    EXPECT_FALSE(quotes_hidden_text(issue.msg)) << "a finding quotes hidden text: " << issue.msg;
  }
}

// Every back page's lines are judged by its own kind's rule or the page is named as not compared,
// and text boxes' lines are named where their kind has a rule; no back page's line takes 致谢's
// look or the body's, in the check or in the fix.
void check_back_pages(const testing::RandomLayout& l, const headings_fix::FixResult& fixed) {
  Json profile = l.profile;
  docxutils::normalize_heading_styles(profile);
  const docxutils::Thesis t = docxutils::load_thesis(l.path);
  const format_checker::Diagnosis d = format_checker::_diagnose(t, profile);
  const std::string coverage = format_checker::coverage_line(profile, &d.compared);
  const std::string compared = coverage.substr(0, coverage.find("；"));
  std::map<pugi::xml_node, std::string> other;  // a line of a page that is no 致谢 -> its page
  for (const testing::RandomLayout::BackPage& page : l.back_pages) {
    if (page.kind == "ack") {
      EXPECT_TRUE(text::contains(compared, "致谢正文（")) << "致谢 not compared: " << coverage;
      continue;
    }
    for (size_t i : page.lines) other[t.paras[i].elem] = page.title;
    if (page.kind == "appendix" && profile["levels"].contains("appendix_title"))
      EXPECT_TRUE(text::contains(compared, "附录标题（")) << coverage;
    EXPECT_TRUE(text::contains(coverage, "「" + page.title + "」页")) << page.title << " not named: " << coverage;
  }
  for (const format_checker::Issue& i : d.all) {
    if (!text::contains(i.msg, "致谢") && !text::starts_with(i.msg, "正文")) continue;
    for (pugi::xml_node p : i.paras)
      if (auto it = other.find(p); it != other.end())
        ADD_FAILURE() << "a line of 「" << it->second << "」 judged as 致谢 or body text: " << i.msg;
  }
  for (const testing::RandomLayout::BoxLine& b : l.text_boxes)
    if (!b.kind.empty() && (b.kind == "正文" || profile["levels"].contains("figure")))
      EXPECT_TRUE(text::contains(coverage, "文本框中的" + b.kind)) << coverage;
  std::set<std::string> other_text;
  for (const auto& [p, page] : other) other_text.insert(text::strip(docxutils::para_text(p)));
  for (const testing::RandomLayout::BoxLine& b : l.text_boxes) other_text.insert(text::strip(t.paras[b.at].text));
  for (const headings_fix::Change& c : fixed.applied)
    if ((c.kind == "structural" || c.kind == "body") && other_text.count(text::strip(c.text)))
      ADD_FAILURE() << "given " << c.kind << "'s look: 「" << c.text << "」";
}

// The reading's headings are the record's, under the profile and without it; no check finding
// misses a chapter that is there, or judges a recorded sentence by a heading's rule; and each
// fixed copy (check_fix wrote them) gives every heading its level and no body line a heading's.
void check_structure(const testing::RandomLayout& l, const fs::path& dir) {
  Json profile = l.profile;
  docxutils::normalize_heading_styles(profile);
  ASSERT_EQ(l.kinds.size(), l.roles.size()) << "the generator's count of paragraphs";
  auto known = [&](size_t i, bool with_profile) {
    return l.kinds[i] == testing::kHeading || (with_profile && l.kinds[i] == testing::kMapped);
  };
  auto body = [&](size_t i) { return l.kinds[i] == testing::kBody || l.kinds[i] == testing::kSentence; };
  {
    const docxutils::Thesis t = docxutils::load_thesis(l.path);
    ASSERT_EQ(t.paras.size(), l.kinds.size());
    for (bool with_profile : {true, false}) {
      SCOPED_TRACE(with_profile ? "read with the profile" : "read without a profile");
      const docxutils::Reading rd = docxutils::read_thesis(
          t, with_profile ? format_profile::reading_view(profile, t.styles) : docxutils::general_view());
      // Every list the generator wrote is one of the reading's, under its own heading.
      std::set<size_t> headings;
      for (const docxutils::ReferenceList& list : rd.regions().ref_lists) headings.insert(list.heading);
      for (size_t h : l.lists) EXPECT_TRUE(headings.count(h)) << "the list under paragraph " << h << " not found";
      for (size_t i = 0; i < l.kinds.size(); ++i) {
        const std::string& text = t.paras[i].text;
        if (known(i, with_profile)) {
          EXPECT_EQ(rd.heading(i), l.levels[i]) << "heading " << i << ": 「" << text << "」";
          if (l.levels[i] == 1) EXPECT_TRUE(rd.headings().chapter_title(i)) << "chapter " << i << ": 「" << text << "」";
        } else if (body(i)) {
          EXPECT_EQ(rd.heading(i), std::nullopt) << "body line " << i << " read as a heading: 「" << text << "」";
          EXPECT_FALSE(rd.headings().chapter_title(i)) << "body line " << i << " opens a chapter: 「" << text << "」";
        }
      }
    }
  }
  // The chapters the check finds missing, and what it says of a recorded sentence by a heading's
  // rule (a finding on a level's heading quotes the paragraph's start).
  auto findings = [&](const fs::path& p) {
    std::vector<std::string> out;
    const docxutils::Thesis t = docxutils::load_thesis(p);
    std::vector<std::string> quotes;
    for (size_t i = 0; i < l.kinds.size() && i < t.paras.size(); ++i)
      if (l.kinds[i] == testing::kSentence) quotes.push_back(text::slice(text::strip(t.paras[i].text), 0, 12));
    for (const auto& issue : format_checker::_diagnose(p, profile).all) {
      if (text::contains(issue.msg, "缺少第") || text::contains(issue.msg, "章节编号疑似不连续")) out.push_back(issue.msg);
      if (text::contains(issue.msg, "级标题"))
        for (const std::string& q : quotes)
          if (text::contains(issue.msg, "「" + q)) out.push_back(issue.msg);
    }
    return out;
  };
  EXPECT_EQ(findings(l.path), std::vector<std::string>{});
  for (const char* copy : {"fixed-profile.docx", "fixed.docx"}) {
    SCOPED_TRACE(copy);
    const bool with_profile = std::string_view(copy) == "fixed-profile.docx";
    const docxutils::Thesis t = docxutils::load_thesis(dir / copy);
    ASSERT_EQ(t.paras.size(), l.kinds.size());
    for (size_t i = 0; i < l.kinds.size(); ++i) {
      const std::optional<int> ol = docxutils::outline_level(t.fmt, t.paras[i].elem);
      if (known(i, with_profile) && l.kinds[i] == testing::kHeading)
        EXPECT_EQ(ol, l.levels[i]) << "heading " << i << " in the copy: 「" << t.paras[i].text << "」";
      else if (body(i))
        EXPECT_EQ(ol, std::nullopt) << "body line " << i << " in a heading's style: 「" << t.paras[i].text << "」";
    }
    if (with_profile) EXPECT_EQ(findings(dir / copy), std::vector<std::string>{});
  }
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
    {
      SCOPED_TRACE("entries of the fixed copy");
      check_fixed_entries(l, dir);
    }
    {
      SCOPED_TRACE("back pages and text boxes");
      check_back_pages(l, fixed);
    }
    {
      SCOPED_TRACE("structure");
      check_structure(l, dir);
    }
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
