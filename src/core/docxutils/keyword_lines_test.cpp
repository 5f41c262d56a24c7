#include "core/docxutils/keyword_lines.hpp"

#include <gtest/gtest.h>

#include "base/xml.hpp"
#include "support/fragment.hpp"

namespace dorvane::docxutils {
namespace {

std::string texts(const std::vector<pugi::xml_node>& runs) {
  std::string out;
  for (pugi::xml_node r : runs) {
    out += "[";
    for (pugi::xml_node t : xml::children(r, "w:t")) out += t.text().get();
    out += "]";
  }
  return out;
}

// Where the label ends decides which runs show it; a cut leaves each run on one side only, with
// the text and the properties it had.
TEST(KeywordRuns, LabelAndWordsSideBySide) {
  const std::string b = R"(<w:rPr><w:b/></w:rPr>)";
  struct Case {
    const char* name;
    std::string runs;
    const char* label_before;  // label runs before the cut
    const char* words_before;
    const char* label_after;   // and after it
    const char* words_after;
  } cases[] = {
      {"one run", "<w:r>" + b + "<w:t>关键词：资源嗅探；流量</w:t></w:r>", "[关键词：资源嗅探；流量]", "[关键词：资源嗅探；流量]",
       "[关键词：]", "[资源嗅探；流量]"},
      {"label in runs of its own", "<w:r><w:t>【关键</w:t></w:r><w:r><w:t>词】：</w:t></w:r><w:r><w:t>资源</w:t></w:r>",
       "[【关键][词】：]", "[资源]", "[【关键][词】：]", "[资源]"},
      {"cut inside a second w:t", "<w:r><w:t>Key </w:t><w:t>words: sniffing</w:t></w:r>", "[Key words: sniffing]",
       "[Key words: sniffing]", "[Key words: ]", "[sniffing]"},
      {"no label", "<w:r><w:t>资源嗅探</w:t></w:r>", "", "[资源嗅探]", "", "[资源嗅探]"},
  };
  for (const Case& c : cases) {
    testutil::Fragment f = testutil::frag("<w:p>" + c.runs + "</w:p>");
    KeywordRuns kr = keyword_runs(f.node);
    EXPECT_EQ(texts(kr.label), c.label_before) << c.name;
    EXPECT_EQ(texts(kr.words), c.words_before) << c.name;
    const bool cut = split_at_keyword_label(f.node);
    EXPECT_EQ(cut, std::string(c.label_before) == c.words_before && *c.label_before) << c.name;
    kr = keyword_runs(f.node);
    EXPECT_EQ(texts(kr.label), c.label_after) << c.name;
    EXPECT_EQ(texts(kr.words), c.words_after) << c.name;
    // Both halves of the bold run stay bold.
    if (std::string(c.name) == "one run")
      for (pugi::xml_node r : xml::children(f.node, "w:r")) EXPECT_TRUE(xml::child(xml::child(r, "w:rPr"), "w:b")) << c.name;
  }
}

// The label keeps what it says of itself and takes the line's font of its own script and size where
// it is silent.
TEST(KeywordLabel, RequirementOverTheLine) {
  const Json line = Json::parse(R"({"zh_font":"楷体","en_font":"Times New Roman","size":"五号","sz":21,"bold":true,"align":"both"})");
  const struct {
    const char* label;
    bool latin;
    const char* want;
  } cases[] = {
      {R"({"bold":true})", false, R"({"bold":true,"zh_font":"楷体","size":"五号","sz":21})"},
      {R"({"bold":true})", true, R"({"bold":true,"en_font":"Times New Roman","size":"五号","sz":21})"},
      {R"({"zh_font":"黑体","size":"小四","sz":24})", false, R"({"zh_font":"黑体","size":"小四","sz":24})"},
      {"{}", false, "{}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(label_requirement_over_line(Json::parse(c.label), line, c.latin).dump(), Json::parse(c.want).dump()) << c.label;
}

}  // namespace
}  // namespace dorvane::docxutils
