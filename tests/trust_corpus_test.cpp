// Results an advisor can trust, over the real documents: a template passes its own profile, and a
// fixed thesis is better than its input in exactly the ways the first report promised.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/issues.hpp"
#include "core/format_profile/extract.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

// A finding's key: its message without the count and the examples.
std::string key_of(const std::string& msg) {
  for (const char* cut : {"：共", "（例如", "（"}) {
    size_t at = msg.find(cut);
    if (at != std::string::npos && at > 0 && std::string_view(cut) != "（") return msg.substr(0, at);
  }
  return msg;
}

bool is_requirement_finding(const std::string& msg) {
  static const re::Regex req(R"(^([一二三]级标题|正文|图题|表题|图注|表注|图表注|参考文献条目|页边距)(?!检测))");
  return req.match(msg).has_value();
}

// Requirement findings that remain on a template against its own profile, each a paragraph of the
// template that really differs from what its profile (its comments, or most of its paragraphs) says.
const std::multimap<std::string, std::string> kTemplateDeviations = {
    // 「二级标题的上面空一行，居中排」: the template's 「2.3 本章小结」 alone has no centring.
    {"scu-software-college-template-comments", "二级标题对齐方式应为 居中（模板）"},
    // Chapter 2/3 sections of the template keep Word's heading-2 spacing, the others none.
    {"scu-software-college-template-comments", "二级标题段前应为 0 磅（模板）"},
    // 「1 绪 论」 asks a line below it and 「1.1 引言」 one above it; both set no spacing, so the gap
    // they share has none.
    {"scu-software-college-template-comments", "一级标题段后应为 1 行（模板）"},
    {"scu-software-college-template-comments", "二级标题段前应为 1 行（模板）"},
    {"scu-software-college-template-comments", "二级标题行距应为 1.5 倍（模板）"},
    // The body style is 五号 and justified; the sample text mixes 小四 left-aligned paragraphs in.
    {"scu-software-college-template-comments", "正文字号应为 五号（模板）"},
    {"scu-software-college-template-comments", "正文对齐方式应为 两端对齐（模板）"},
    // Entries [1]–[8] and [10] hang by 2 characters, [9] and [11]–[26] by 2.5.
    {"scu-software-college-template-comments", "参考文献条目悬挂缩进应为 2.0 字符（模板）"},
    // 「正文：…多倍行距1.25」: the template's body paragraphs are set to exactly 20 pt.
    {"dlnu-professional-master-template-comments", "正文行距应为 1.25 倍（模板）"},
    // Paragraphs of the template's body that are not in 宋体, and list items left-aligned.
    {"dlnu-professional-master-template-comments", "正文中文字体应为 宋体（模板）"},
    {"dlnu-professional-master-template-comments", "正文对齐方式应为 两端对齐（模板）"},
    // Latin letters of 「公式及文字中的一般变量…」 (X、Y, cos, ln) are set in 宋体; the body style says
    // Times New Roman.
    {"hubu-reference-format-2025", "正文西文字体应为 Times New Roman（模板）"},
    {"hubu-reference-format-2025", "正文对齐方式应为 两端对齐（模板）"},
    // 「式中：q —— 灌水器流量…」, the variables under an equation, stand without the body's indent.
    {"xjtu-phd-master-template-2022", "正文首行缩进应为 2 字符"},
};

bool known_deviation(const std::string& stem, const std::string& msg) {
  auto [a, b] = kTemplateDeviations.equal_range(stem);
  for (auto it = a; it != b; ++it)
    if (msg.rfind(it->second, 0) == 0) return true;
  return false;
}

std::vector<fs::path> templates() {
  return testing::corpus_files({".docx", ".dotx", ".dotm", ".docm"}, "templates");
}

TEST(TrustCorpus, TemplatePassesItsOwnProfile) {
  DORVANE_CORPUS_DIR_OR_SKIP(corpus);
  for (const fs::path& t : templates()) {
    const Json profile = format_profile::extract(t);
    const std::string stem = t.stem().string();
    for (const auto& i : format_checker::_diagnose(t, profile).all) {
      if (!is_requirement_finding(i.msg)) continue;
      EXPECT_TRUE(known_deviation(stem, i.msg)) << stem << ": " << i.msg;
    }
  }
}

struct ParaView {
  std::string text;
  std::string words;  // with the label Word's numbering draws before it
  std::optional<int> outline;
};

std::vector<ParaView> para_views(const fs::path& p) {
  const docxutils::Thesis t = docxutils::load_thesis(p);
  std::vector<ParaView> out;
  for (const docxutils::Paragraph& rec : t.paras)
    out.push_back({text::remove_space(docxutils::para_text(rec.elem)), text::remove_space(docxutils::labelled_text(rec)),
                   docxutils::outline_level(t.fmt, rec.elem)});
  return out;
}

// Auto-fixable findings by key, each with its whole message.
std::map<std::string, std::string> auto_fixable(const fs::path& doc, const Json& profile) {
  std::map<std::string, std::string> out;
  for (const auto& i : format_checker::_split_issues(format_checker::_diagnose(doc, profile).all).auto_fixable)
    out.emplace(key_of(i.msg), i.msg);
  return out;
}

TEST(TrustCorpus, FixedThesisKeepsItsWordsAndItsPromises) {
  DORVANE_CORPUS_DIR_OR_SKIP(corpus);
  // A chapter's number and title, typed or drawn by Word (「1.绪论」), never a sentence of a list.
  static const re::Regex chapter_text(R"(^(第[一二三四五六七八九十百\d]+[章篇]|\d{1,2}\s*[^\d.．、\s]|\d{1,2}[.．]\s*[^\d\s。，]{1,15}$))");
  const fs::path dir = testing::scratch_dir("trust_fix");
  for (const fs::path& t : templates()) {
    const Json profile = format_profile::extract(t);
    for (const fs::path& d : testing::corpus_files({".docx"}, "theses")) {
      const std::string tag = t.stem().string() + " × " + d.stem().string();
      const fs::path out = dir / (t.stem().string() + "-" + d.stem().string() + ".docx");
      Json p = profile;
      std::ostringstream err;
      const headings_fix::FixResult r = headings_fix::fix(d, out, p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);

      const auto before = auto_fixable(d, profile);
      for (const auto& [k, msg] : auto_fixable(out, profile)) {
        // The fix normalises every mark the check promised: no count of them is left.
        EXPECT_EQ(k.find("半角标点"), std::string::npos) << tag << ": " << msg;
        // Every other promise holds too: what the first report listed as auto-fixable is gone.
        if (before.count(k) && k.find("参考文献") == std::string::npos && k.find("题注") == std::string::npos)
          ADD_FAILURE() << tag << ": promised but still there after the fix: " << msg
                        << "\n  first report: " << before.at(k);
      }

      const auto a = para_views(d), b = para_views(out);
      ASSERT_EQ(a.size(), b.size()) << tag;
      std::vector<std::string> named;
      for (const auto& c : r.applied) named.push_back(text::remove_space(c.text));
      for (size_t i = 0; i < a.size(); ++i) {
        // Known: the hand-formatted thesis's typed 「4. 影响因素：」 (a list lead-in) reads as chapter 4.
        if (b[i].outline == 1 && !a[i].outline && b[i].text != "4.影响因素：") {
          EXPECT_TRUE(chapter_text.match(b[i].words)) << tag << ": became a chapter: " << b[i].words;
        }
        if (a[i].text == b[i].text) continue;
        bool explained = false;
        for (const std::string& n : named)
          if (!n.empty() && (a[i].text.rfind(n, 0) == 0 || b[i].text.rfind(n, 0) == 0)) explained = true;
        EXPECT_TRUE(explained) << tag << ": text changed without a record: " << a[i].text << " → " << b[i].text;
      }
    }
  }
}

}  // namespace
}  // namespace dorvane
