// A fixed copy keeps every look no requirement names: on the real theses and on seeded random
// layouts, with and without a profile, each paragraph's and run's colour, italic, underline,
// strike, caps, small caps, character spacing, highlight, shading, borders, keep-with-next,
// keep-lines and widow control read the same in input and copy; a font that changed has a record
// naming it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_profile/extract.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/random_layout.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

// One paragraph's looks: each property's value, over the runs the sequence of values shown by
// the text runs in order (neighbours alike folded into one).
struct Looks {
  std::map<std::string, std::string> props;
  std::vector<std::string> zh, en;  // the font each text run shows, on its Chinese text / letters and digits
};

void fold(std::string& seq, const std::string& v, std::string& last, bool& first) {
  if (first || v != last) seq += "[" + v + "]";
  last = v;
  first = false;
}

void fold_font(std::vector<std::string>& seq, const std::optional<std::string>& f) {
  const std::string v = f ? f->substr(0, f->find(';')) : "-";
  if (seq.empty() || !docxutils::same_font(seq.back(), v)) seq.push_back(v);
}

Looks looks_of(const docxutils::DocFormat& f, pugi::xml_node p) {
  Looks l;
  const std::vector<pugi::xml_node> pprs = docxutils::ppr_chain(f, p);
  for (const char* name : docxutils::kShownParaProps)
    l.props[std::string("p/") + name] = docxutils::shown_prop(docxutils::nearest_prop(pprs, name));
  std::map<std::string, std::pair<std::string, bool>> last;
  for (pugi::xml_node r : docxutils::text_runs(p)) {
    if (docxutils::shows_no_glyph(r)) continue;
    const std::vector<pugi::xml_node> chain = docxutils::run_rpr_chain(f, p, r);
    for (const char* name : docxutils::kShownRunProps) {
      const std::string key = std::string("r/") + name;
      auto& [prev, fresh] = last.try_emplace(key, std::string(), true).first->second;
      fold(l.props[key], docxutils::shown_prop(docxutils::nearest_prop(chain, name)), prev, fresh);
    }
    const docxutils::RunFormat rf = docxutils::effective_run(f, p, r);
    std::string t;
    for (pugi::xml_node x : xml::children(r, "w:t")) t += xml::node_text(x);
    if (text::has_cjk_ideograph(t)) fold_font(l.zh, rf.eastAsia);
    if (docxutils::run_shows_latin_font(r)) fold_font(l.en, rf.ascii);
  }
  return l;
}

std::vector<Looks> looks_of(const docxutils::Thesis& t) {
  std::vector<Looks> out;
  for (pugi::xml_node p : xml::descendants(t.root(), "w:p")) out.push_back(looks_of(t.fmt, p));
  return out;
}

// The dimensions each paragraph's records name, by its index in the copy's tree.
std::map<size_t, std::set<std::string>> named_dims(const docxutils::Thesis& t, const headings_fix::FixResult& r) {
  std::map<pugi::xml_node, size_t, bool (*)(const pugi::xml_node&, const pugi::xml_node&)> pos(
      [](const pugi::xml_node& a, const pugi::xml_node& b) { return a.internal_object() < b.internal_object(); });
  size_t i = 0;
  for (pugi::xml_node p : xml::descendants(t.root(), "w:p")) pos.emplace(p, i++);
  std::map<size_t, std::set<std::string>> out;
  for (const auto* list : {&r.applied, &r.low_conf})
    for (const headings_fix::Change& c : *list)
      if (auto it = pos.find(c._para); c._para && it != pos.end())
        for (const headings_fix::LookEntry& e : c.entries) out[it->second].insert(e.key);
  return out;
}

// Fixes `src` into `dst` and compares each paragraph's looks; every property found changed is
// counted in `changed` under its name.
void check_looks_kept(const fs::path& src, const fs::path& dst, Json profile, std::map<std::string, size_t>& changed) {
  const std::vector<Looks> before = looks_of(docxutils::load_thesis(src));
  docxutils::Thesis copy = docxutils::load_thesis(src);
  std::ostringstream err;
  if (profile.is_object()) docxutils::normalize_heading_styles(profile);
  const headings_fix::FixResult res = headings_fix::fix(
      copy, src, dst, profile, headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
  const std::vector<Looks> after = looks_of(docxutils::load_thesis(dst));
  ASSERT_EQ(after.size(), before.size());
  const auto named = named_dims(copy, res);
  auto note = [&](const std::string& key, size_t i, const std::string& was, const std::string& now) {
    if (changed[key]++ < 3) ADD_FAILURE() << "paragraph " << i << ": " << key << " " << was << " → " << now;
  };
  for (size_t i = 0; i < before.size(); ++i) {
    for (const auto& [key, v] : before[i].props)
      if (after[i].props.at(key) != v) note(key, i, v, after[i].props.at(key));
    const auto it = named.find(i);
    auto says = [&](const char* dim) { return it != named.end() && it->second.count(dim); };
    auto fonts = [](const std::vector<std::string>& v) { return text::join(v, "、"); };
    if (fonts(before[i].zh) != fonts(after[i].zh) && !says("zh_font"))
      note("zh_font (no record)", i, fonts(before[i].zh), fonts(after[i].zh));
    if (fonts(before[i].en) != fonts(after[i].en) && !says("en_font"))
      note("en_font (no record)", i, fonts(before[i].en), fonts(after[i].en));
  }
}

std::string tally(const std::map<std::string, size_t>& changed) {
  std::string s;
  for (const auto& [k, n] : changed) s += k + " " + std::to_string(n) + "; ";
  return s;
}

TEST(LooksKept, CorpusThesesKeepWhatNoRequirementNames) {
  const std::vector<fs::path> theses = testing::corpus_files({".docx"}, "theses");
  if (theses.empty()) GTEST_SKIP() << "corpus folder absent (set DORVANE_CORPUS)";
  // A school's profile whose heading styles go into the copy, and none (the general rules).
  Json school;
  for (const fs::path& t : testing::corpus_files({".docx", ".dotx", ".dotm", ".docm"}, "templates")) {
    school = format_profile::extract(t);
    if (!format_profile::map_at(school, "headingStyles").empty()) break;
  }
  const fs::path dir = testing::scratch_dir("looks-kept-corpus");
  std::map<std::string, size_t> changed;
  for (const fs::path& t : theses)
    for (const Json& profile : {Json(), school}) {
      SCOPED_TRACE(t.filename().string() + (profile.is_null() ? "" : " --profile"));
      check_looks_kept(t, dir / ("fixed-" + t.filename().string()), profile, changed);
    }
  if (!changed.empty()) std::cerr << "changed: " << tally(changed) << "\n";
}

TEST(LooksKept, RandomLayoutsKeepWhatNoRequirementNames) {
  const char* env = std::getenv("DORVANE_LAYOUT_SEEDS");
  const std::uint64_t seeds = env && *env ? std::strtoull(env, nullptr, 10) : 60;
  const fs::path root = testing::scratch_dir("looks-kept-layouts");
  std::map<std::string, size_t> changed;
  for (std::uint64_t seed = 1; seed <= seeds && changed.size() < 5; ++seed) {
    const fs::path dir = root / std::to_string(seed);
    fs::create_directories(dir);
    const testing::RandomLayout l = testing::random_layout(seed, dir);
    for (const Json& profile : {Json(), l.profile}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (profile.is_null() ? "" : " --profile"));
      check_looks_kept(l.path, dir / "fixed.docx", profile, changed);
    }
  }
  if (!changed.empty()) std::cerr << "changed: " << tally(changed) << "\n";
}

}  // namespace
}  // namespace dorvane
