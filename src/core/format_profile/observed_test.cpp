// The profile describes what the template shows: the body style its paragraphs use, and heading
// values its own headings consistently show where the style definition says otherwise.
#include <gtest/gtest.h>

#include "core/format_profile/extract.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_profile {
namespace {

using testing::para;
using testing::style;

TEST(ObservedProfile, BodyStyleInUseAndHeadingsAsShown) {
  const std::string h = R"(<w:spacing w:before="0" w:after="0"/>)";
  const std::string hr = R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/>)";
  const std::string body = "正文段落的内容，按模板的正文样式排版，足够长足够长。";
  auto path =
      testing::DocxBuilder()
          .body(para("第一章 绪论", "Heading1", h, hr) + para(body) + para(body) + para("第二章 方法", "Heading1", h, hr) +
                para(body))
          .styles(std::string(R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>)"
                              R"(<w:pPr><w:ind w:firstLineChars="200"/></w:pPr><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)") +
                  style("Heading1", "heading 1", R"(<w:spacing w:before="340" w:after="330"/><w:outlineLvl w:val="0"/>)",
                        R"(<w:b/><w:sz w:val="44"/>)", "paragraph", "Normal") +
                  style("NormalWeb", "Normal (Web)", R"(<w:spacing w:before="100" w:after="100"/>)",
                        R"(<w:sz w:val="18"/>)"))
          .write(testing::scratch_dir("observed_profile") / "t.docx");
  const Json pr = extract(path);
  // "Normal (Web)" is defined later but used by no paragraph: the body is Normal.
  EXPECT_EQ(pr["body"]["styleId"], "Normal");
  EXPECT_EQ(pr["levels"]["body"]["sz"], 24);
  EXPECT_FALSE(pr["levels"]["body"].contains("before_pt")) << pr["levels"]["body"].dump();
  // Both chapters show 三号 where the style says 二号; the style's 17/16 pt they take off, which
  // leaves the spacing to no one: no requirement, neither the style's points nor a zero.
  const Json& l1 = pr["levels"]["1"];
  EXPECT_EQ(l1["sz"], 32) << l1.dump();
  EXPECT_FALSE(l1.contains("before_pt")) << l1.dump();
  EXPECT_FALSE(l1.contains("after_pt")) << l1.dump();
}

// A heading style that names Arial while the template's headings show their numbers in 宋体 asks
// no Latin font; one whose headings show Times New Roman asks that.
TEST(ObservedProfile, TheLatinFontTheHeadingsShow) {
  for (const char* shown : {"宋体", "Times New Roman"}) {
    const std::string hr = std::string(R"(<w:rFonts w:ascii=")") + shown + R"(" w:hAnsi=")" + shown + R"(" w:eastAsia="宋体"/>)";
    auto path = testing::DocxBuilder()
                    .body(para("第一章 绪论", "Heading1") + para("1.1 背景", "Heading2", "", hr) + para("正文内容。") +
                          para("1.2 方法", "Heading2", "", hr))
                    .styles(style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)") +
                            style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)",
                                  R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="黑体"/><w:b/>)"))
                    .write(testing::scratch_dir("observed_profile") / "latin.docx");
    const Json l2 = extract(path)["levels"]["2"];
    if (std::string(shown) == "宋体")
      EXPECT_FALSE(l2.contains("en_font")) << l2.dump();
    else
      EXPECT_EQ(l2["en_font"], shown) << l2.dump();
  }
}


// The body's look is sampled from its body prose as the reading finds it: sentences that open by
// naming a section (「1.1 节已经说明…」) are body text, whatever number their words start with.
TEST(ObservedProfile, SentencesThatNameASectionAreBodyText) {
  const std::string prose = R"(<w:sz w:val="24"/>)";
  const std::string sentence1 = "1.1 节已经说明，本文的研究背景来自实际工程，这里不再重复，只给出研究内容的概要。";
  const std::string sentence2 = "2.1 节给出了问题的定义，本节在此基础上说明求解的方法，并给出算法的复杂度分析。";
  auto path = testing::DocxBuilder()
                  .body(para("第1章 绪论", "Heading1") + para(sentence1, "", "", prose) + para(sentence2, "", "", prose) +
                        para("第2章 方法", "Heading1") + para(sentence2, "", "", prose) + para(sentence1, "", "", prose))
                  .styles(std::string(R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>)"
                                      R"(<w:rPr><w:sz w:val="21"/></w:rPr></w:style>)") +
                          style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:sz w:val="32"/>)"))
                  .write(testing::scratch_dir("observed_profile") / "sentences.docx");
  const Json pr = extract(path);
  EXPECT_EQ(pr["levels"]["body"]["sz"], 24) << pr["levels"]["body"].dump();
}

}  // namespace
}  // namespace dorvane::format_profile
