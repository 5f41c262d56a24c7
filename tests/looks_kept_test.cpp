// A fixed copy keeps every look no requirement names, judged by a reader of the tests' own
// (support/shown_looks.hpp) over every property of the XML: a property changes only where a
// record of its paragraph names that dimension. On small theses, property by property, with and
// without a requirement naming it; on the real theses; on seeded random layouts whose styles carry
// unusual looks (support/random_looks.hpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_profile/extract.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"
#include "support/random_layout.hpp"
#include "support/random_looks.hpp"
#include "support/shown_looks.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;
using testing::style;

// The dimensions each paragraph's records name, by its index in the copy's tree; a numbering
// record names the numbering.
std::map<size_t, std::set<std::string>> named_dims(const docxutils::Thesis& t, const headings_fix::FixResult& r) {
  std::map<pugi::xml_node, size_t, bool (*)(const pugi::xml_node&, const pugi::xml_node&)> pos(
      [](const pugi::xml_node& a, const pugi::xml_node& b) { return a.internal_object() < b.internal_object(); });
  size_t i = 0;
  for (pugi::xml_node p : xml::descendants(t.root(), "w:p")) pos.emplace(p, i++);
  std::map<size_t, std::set<std::string>> out;
  for (const auto* list : {&r.applied, &r.low_conf})
    for (const headings_fix::Change& c : *list)
      if (auto it = pos.find(c._para); c._para && it != pos.end()) {
        for (const headings_fix::LookEntry& e : c.entries) out[it->second].insert(e.key);
        if (c.kind == "numbering") out[it->second].insert("numbering");
      }
  return out;
}

// A property as read: a run property no run shows reads as the runs' sequence of nothing, "".
std::string value_of(const testing::ShownParaLook& l, const std::string& key) {
  auto x = l.props.find(key);
  return x == l.props.end() || x->second.find_first_not_of("[]") == std::string::npos ? std::string() : x->second;
}

struct Fixed {
  std::vector<testing::ShownParaLook> before, after;
  std::map<size_t, std::set<std::string>> named;
  headings_fix::FixResult result;
};

Fixed fix_and_read(const fs::path& src, const fs::path& dst, Json profile) {
  Fixed f;
  f.before = testing::shown_looks(src);
  docxutils::Thesis copy = docxutils::load_thesis(src);
  std::ostringstream err;
  if (profile.is_object()) docxutils::normalize_heading_styles(profile);
  f.result = headings_fix::fix(copy, src, dst, profile,
                               headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
  f.after = testing::shown_looks(dst);
  f.named = named_dims(copy, f.result);
  return f;
}

// Fixes `src` into `dst` and compares each paragraph's looks; every property found changed with no
// record naming it is counted in `changed` under its name.
void check_looks_kept(const fs::path& src, const fs::path& dst, const Json& profile, std::map<std::string, size_t>& changed) {
  const Fixed f = fix_and_read(src, dst, profile);
  ASSERT_EQ(f.after.size(), f.before.size());
  for (size_t i = 0; i < f.before.size(); ++i) {
    const auto it = f.named.find(i);
    std::set<std::string> keys;
    for (const auto* side : {&f.before[i].props, &f.after[i].props})
      for (const auto& [k, v] : *side) keys.insert(k);
    for (const std::string& k : keys) {
      const std::string was = value_of(f.before[i], k), now = value_of(f.after[i], k);
      if (testing::same_shown(k, was, now)) continue;
      const std::string dim = k == "p/numbering" ? "numbering" : testing::record_dimension(k);
      if (!dim.empty() && it != f.named.end() && it->second.count(dim)) continue;
      if (changed[k]++ < 3)
        ADD_FAILURE() << "paragraph " << i << " 「" << f.before[i].text.substr(0, 60) << "」: " << k << " " << was << " → "
                      << now << (dim.empty() ? " (no requirement names it)" : " (no record names " + dim + ")");
    }
  }
}

std::string tally(const std::map<std::string, size_t>& changed) {
  std::string s;
  for (const auto& [k, n] : changed) s += k + " " + std::to_string(n) + "; ";
  return s;
}

// ---- property by property ----------------------------------------------------------------------

constexpr const char* kProse = "本文研究论文格式的自动检查方法，并给出修改的依据，实验表明该方法有效可行。";

// A thesis whose sections stand in its own 「小节标题」 (level 2 by its outline level, bold 四号),
// and whose Heading2, the style the profile gives level 2, carries `rpr` / `ppr`. Heading 1
// carries the same, for the chapter titles typed in the body style that the fix promotes.
fs::path thesis_with_heading2(const fs::path& dir, const std::string& rpr, const std::string& ppr) {
  // Bold and size unless the case sets its own: one element of a name to a style.
  auto heading = [&](const char* sz) {
    return (rpr.find("<w:b ") == std::string::npos ? std::string("<w:b/>") : std::string()) + rpr +
           (rpr.find("<w:sz ") == std::string::npos ? std::string(R"(<w:sz w:val=")") + sz + R"("/>)" : std::string());
  };
  const std::string styles =
      R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体"/>)"
      R"(<w:sz w:val="24"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/></w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>)" +
      style("Normal", "Normal", R"(<w:jc w:val="both"/>)") .insert(std::string(R"(<w:style w:type="paragraph")").size(), R"( w:default="1")") +
      style("Heading1", "heading 1", ppr + R"(<w:outlineLvl w:val="0"/>)", heading("32"), "paragraph", "Normal") +
      style("Heading2", "heading 2", ppr + R"(<w:outlineLvl w:val="1"/>)", heading("28"), "paragraph", "Normal") +
      style("MyH2", "小节标题", R"(<w:outlineLvl w:val="1"/>)", R"(<w:b/><w:sz w:val="28"/>)", "paragraph", "Normal");
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="第%1章"/></w:lvl>)"
      R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="7"><w:abstractNumId w:val="0"/></w:num>)";
  const std::string ind = R"(<w:ind w:firstLineChars="200" w:firstLine="480"/>)";
  return testing::DocxBuilder()
      .body(para("第1章 绪论", "Heading1") + para(kProse, "", ind) + para("1.1 研究背景", "MyH2") + para(kProse, "", ind) +
            para("1.2 研究内容", "MyH2") + para(kProse, "", ind) + para("第2章 方法", "Heading1") + para(kProse, "", ind) +
            para("2.1 问题定义", "MyH2") + para(kProse, "", ind))
      .styles(styles)
      .numbering(numbering)
      .write(dir / "thesis.docx");
}

Json heading2_profile(const Json& level2) {
  Json p = Json::object();
  p["levels"]["1"] = {{"zh_font", "黑体"}, {"sz", 32}, {"size", "三号"}};
  p["levels"]["2"] = {{"zh_font", "黑体"}, {"sz", 28}, {"size", "四号"}};
  for (auto it = level2.begin(); it != level2.end(); ++it) p["levels"]["2"][it.key()] = it.value();
  p["headingStyles"]["1"] = {{"styleId", "Heading1"}, {"name", "heading 1"}};
  p["headingStyles"]["2"] = {{"styleId", "Heading2"}, {"name", "heading 2"}};
  return p;
}

// The sections (1.1, 1.2, 2.1) move from 小节标题 to Heading2, which brings the case's look: what no
// requirement names reads as before, what one names reads as it asks.
TEST(LooksKept, AStyleGivenBringsOnlyWhatTheRequirementNames) {
  const struct Case {
    const char* name;
    std::string rpr, ppr;
    const char* key;      // the reader's property
    Json requirement;     // of level 2, beyond 黑体 四号
    const char* want;     // what the sections show after: nullptr for "as before"
  } cases[] = {
      {"scale", R"(<w:w w:val="150"/>)", "", "r/w:w", Json::object(), nullptr},
      {"position", R"(<w:position w:val="-4"/>)", "", "r/w:position", Json::object(), nullptr},
      {"kerning", R"(<w:kern w:val="2"/>)", "", "r/w:kern", Json::object(), nullptr},
      {"emphasis", R"(<w:em w:val="comma"/>)", "", "r/w:em", Json::object(), nullptr},
      {"language", R"(<w:lang w:eastAsia="ja-JP"/>)", "", "r/w:lang@eastAsia", Json::object(), nullptr},
      {"superscript", R"(<w:vertAlign w:val="superscript"/>)", "", "r/w:vertAlign", Json::object(), nullptr},
      {"italic", R"(<w:i/>)", "", "r/w:i", Json::object(), nullptr},
      {"complex italic", R"(<w:iCs/>)", "", "r/w:iCs", Json::object(), nullptr},
      {"combined characters", R"(<w:eastAsianLayout w:id="1" w:combine="1"/>)", "", "r/w:eastAsianLayout", Json::object(), nullptr},
      {"bold unnamed", R"(<w:b w:val="0"/>)", "", "r/w:b", Json::object(), nullptr},
      {"bold named", R"(<w:b w:val="0"/>)", "", "r/w:b", Json{{"bold", true}}, "[on]"},
      {"bold named off", "", "", "r/w:b", Json{{"bold", false}}, ""},
      {"size unnamed", "", "", "r/w:sz", Json{{"sz", nullptr}, {"size", nullptr}}, nullptr},
      {"size named", R"(<w:sz w:val="36"/>)", "", "r/w:sz", Json{{"sz", 30}, {"size", "小三"}}, "[val=30]"},
      // The style meets the requirement where the thesis's look did not: nothing is written, and
      // the size named stays the style's.
      {"size named, met by the style", R"(<w:sz w:val="30"/>)", "", "r/w:sz", Json{{"sz", 30}, {"size", "小三"}}, "[val=30]"},
      {"keep with next", "", R"(<w:keepNext/>)", "p/w:keepNext", Json::object(), nullptr},
      {"keep lines", "", R"(<w:keepLines/>)", "p/w:keepLines", Json::object(), nullptr},
      {"widow control off", "", R"(<w:widowControl w:val="0"/>)", "p/w:widowControl", Json::object(), nullptr},
      {"numbering", "", R"(<w:numPr><w:ilvl w:val="1"/><w:numId w:val="7"/></w:numPr>)", "p/numbering", Json::object(), nullptr},
      {"alignment unnamed", "", R"(<w:jc w:val="center"/>)", "p/w:jc", Json::object(), nullptr},
      {"alignment named", "", R"(<w:jc w:val="center"/>)", "p/w:jc", Json{{"align", "right"}}, "val=right"},
      {"indent unnamed", "", R"(<w:ind w:left="840"/>)", "p/w:ind/left", Json::object(), nullptr},
      {"indent named", "", R"(<w:ind w:left="840" w:firstLine="480"/>)", "p/w:ind/first", Json{{"indent_type", "none"}}, ""},
      {"spacing unnamed", "", R"(<w:spacing w:before="480" w:after="240"/>)", "p/w:spacing/before", Json::object(), nullptr},
      {"spacing named", "", R"(<w:spacing w:before="480"/>)", "p/w:spacing/before", Json{{"before_pt", 12}}, "240"},
      {"line spacing unnamed", "", R"(<w:spacing w:line="480" w:lineRule="auto"/>)", "p/w:spacing/line", Json::object(), nullptr},
      {"page break unnamed", "", R"(<w:pageBreakBefore/>)", "p/w:pageBreakBefore", Json::object(), nullptr},
  };
  const fs::path root = testing::scratch_dir("looks-kept-cases");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / c.name;
    fs::create_directories(dir);
    const fs::path src = thesis_with_heading2(dir, c.rpr, c.ppr);
    Json level2 = c.requirement;
    const Json profile = heading2_profile(level2);
    const Fixed f = fix_and_read(src, dir / "fixed.docx", profile);
    ASSERT_EQ(f.after.size(), f.before.size());
    int sections = 0;
    for (size_t i = 0; i < f.before.size(); ++i) {
      if (f.before[i].text.rfind("1.", 0) != 0 && f.before[i].text.rfind("2.", 0) != 0) continue;
      ++sections;
      SCOPED_TRACE(f.before[i].text);
      if (c.want) EXPECT_EQ(value_of(f.after[i], c.key), c.want);
      else EXPECT_EQ(value_of(f.after[i], c.key), value_of(f.before[i], c.key));
    }
    EXPECT_EQ(sections, 3);
    // Whatever the case, nothing else changes unrecorded.
    std::map<std::string, size_t> changed;
    check_looks_kept(src, dir / "fixed-again.docx", profile, changed);
    EXPECT_TRUE(changed.empty()) << tally(changed);
  }
}

// Titles typed in the body style are promoted to the thesis's own Heading 1 and 2, which carry
// scale 150 %, a raised position, emphasis dots, Japanese and superscript: the titles keep the look
// they had, and a numbering the style draws is switched off where the text already shows it.
TEST(LooksKept, TitlesPromotedToTheThesissOwnHeadingsKeepTheirLook) {
  const fs::path dir = testing::scratch_dir("looks-kept-promoted");
  const std::string look = R"(<w:w w:val="150"/><w:position w:val="6"/><w:em w:val="dot"/><w:lang w:eastAsia="ja-JP"/>)"
                           R"(<w:vertAlign w:val="superscript"/>)";
  const std::string rpr1 = R"(<w:b/><w:sz w:val="32"/>)", rpr2 = R"(<w:b/><w:sz w:val="28"/>)";
  const std::string styles =
      style("Normal", "Normal", R"(<w:jc w:val="both"/>)").insert(std::string(R"(<w:style w:type="paragraph")").size(), R"( w:default="1")") +
      style("Heading1", "heading 1", R"(<w:keepNext/><w:numPr><w:numId w:val="7"/></w:numPr><w:outlineLvl w:val="0"/>)", rpr1 + look, "paragraph", "Normal") +
      style("Heading2", "heading 2", R"(<w:keepNext/><w:outlineLvl w:val="1"/>)", rpr2 + look, "paragraph", "Normal");
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:pStyle w:val="Heading1"/>)"
      R"(<w:lvlText w:val="第%1章"/></w:lvl></w:abstractNum><w:num w:numId="7"><w:abstractNumId w:val="0"/></w:num>)";
  const std::string ind = R"(<w:ind w:firstLineChars="200" w:firstLine="480"/>)", centre = R"(<w:jc w:val="center"/>)";
  const fs::path src = testing::DocxBuilder()
                           .body(para("第1章 绪论", "", centre, rpr1) + para(kProse, "", ind) + para("1.1 研究背景", "", "", rpr2) +
                                 para(kProse, "", ind) + para("1.2 研究内容", "", "", rpr2) + para(kProse, "", ind) +
                                 para("第2章 方法", "", centre, rpr1) + para(kProse, "", ind) + para("2.1 问题定义", "", "", rpr2) +
                                 para(kProse, "", ind))
                           .styles(styles)
                           .numbering(numbering)
                           .write(dir / "thesis.docx");
  for (const Json& profile : {Json(), heading2_profile(Json::object())}) {
    SCOPED_TRACE(profile.is_null() ? "general rules" : "profile");
    const Fixed f = fix_and_read(src, dir / "fixed.docx", profile);
    ASSERT_EQ(f.after.size(), f.before.size());
    size_t promoted = 0;
    for (size_t i = 0; i < f.after.size(); ++i) {
      const auto& a = f.after[i].props;
      if (a.count("p/w:outlineLvl") && !a.at("p/w:outlineLvl").empty()) ++promoted;
      EXPECT_EQ(f.after[i].text, f.before[i].text);  // a typed number is never removed
      EXPECT_EQ(a.at("p/numbering"), "") << f.after[i].text;
    }
    EXPECT_EQ(promoted, 5u);
    // The record of each chapter title says its style's numbering is off there.
    size_t noted = 0;
    for (const headings_fix::Change& c : f.result.applied)
      if (c.note && c.note->find("自动编号") != std::string::npos) ++noted;
    EXPECT_EQ(noted, 2u);
    std::map<std::string, size_t> changed;
    check_looks_kept(src, dir / "fixed-again.docx", profile, changed);
    EXPECT_TRUE(changed.empty()) << tally(changed);
  }
}

// ---- the real theses and the random layouts ------------------------------------------------------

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

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// DORVANE_LAYOUT_FIRST and DORVANE_LAYOUT_SEEDS choose the seeds (from 1, 60 of them).
TEST(LooksKept, RandomLayoutsKeepWhatNoRequirementNames) {
  const std::uint64_t first = env_number("DORVANE_LAYOUT_FIRST", 1), seeds = env_number("DORVANE_LAYOUT_SEEDS", 60);
  const fs::path root = testing::scratch_dir("looks-kept-layouts");
  std::map<std::string, size_t> changed;
  for (std::uint64_t seed = first; seed < first + seeds && changed.size() < 5; ++seed) {
    const fs::path dir = root / std::to_string(seed);
    fs::create_directories(dir);
    const testing::RandomLayout l = testing::random_layout(seed, dir);
    const std::string looks = testing::add_unusual_looks(l);
    for (const Json& profile : {Json(), l.profile}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (profile.is_null() ? "" : " --profile") + " looks: " + looks);
      check_looks_kept(l.path, dir / "fixed.docx", profile, changed);
    }
  }
  if (!changed.empty()) std::cerr << "changed: " << tally(changed) << "\n";
}

}  // namespace
}  // namespace dorvane
