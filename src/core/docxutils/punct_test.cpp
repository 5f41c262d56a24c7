#include "core/docxutils/punct.hpp"

#include <gtest/gtest.h>

#include "base/xml.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {
namespace {

struct PunctCase {
  const char* text;
  const char* expected;
  const char* counts;  // JSON, keys in the order of their first replacement
};

TEST(ReplacePunctInText, OnlyAfterChineseAndAroundChinese) {
  const PunctCase cases[] = {
      {"中文,English", "中文，English", R"({"comma":1})"},
      {"Hello, world", "Hello, world", "{}"},
      {"1,000元", "1,000元", "{}"},
      {"网址:https://example.org/a", "网址：https://example.org/a", R"({"colon":1})"},
      {"是吗?好!", "是吗？好！", R"({"question":1,"exclaim":1})"},
      {"甲;乙:丙", "甲；乙：丙", R"({"semicolon":1,"colon":1})"},
      {"中 ,", "中 ,", "{}"},
      {"中,,", "中，,", R"({"comma":1})"},
      {"，,", "，,", "{}"},  // a full-width mark is no CJK character
      {"A(中文)", "A（中文）", R"({"parenthesis":2})"},
      {"中(English)", "中(English)", "{}"},
      {"(中(a)b)", "（中(a)b）", R"({"parenthesis":2})"},
      {"(a(中)b)", "（a（中）b）", R"({"parenthesis":4})"},
      {"中文)", "中文)", "{}"},
      {"(a)(b中)(", "(a)（b中）(", R"({"parenthesis":2})"},
      {"见(表1),如下", "见（表1）,如下", R"({"parenthesis":2})"},  // a bracket is no CJK character
      {"(表1)中,", "（表1）中，", R"({"parenthesis":2,"comma":1})"},
      {"㐀,", "㐀，", R"({"comma":1})"},     // extension A counts
      {"あ,한,", "あ,한,", "{}"},            // kana and hangul do not
      {"", "", "{}"},
  };
  for (const auto& c : cases) {
    auto [out, counts] = replace_punct_in_text(c.text);
    EXPECT_EQ(out, c.expected) << c.text;
    EXPECT_EQ(counts.dump(), Json::parse(c.counts).dump()) << c.text;
  }
}

TEST(IsCjk, FirstCharacterOnly) {
  EXPECT_TRUE(_is_cjk("中a"));
  EXPECT_FALSE(_is_cjk("a中"));
  EXPECT_FALSE(_is_cjk(""));
  EXPECT_FALSE(_is_cjk("\u3000"));
}

constexpr const char* kDoc =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
    R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>中文</w:t></w:r><w:r><w:t xml:space="preserve">,后面 </w:t></w:r>)"
    R"(<w:hyperlink><w:r><w:t>链接,文字(中)</w:t></w:r></w:hyperlink>)"
    R"(<w:r><w:instrText>目录,\o</w:instrText><w:delText>删除,内容</w:delText></w:r>)"
    R"(<w:r><w:t>再来,一次?</w:t></w:r><w:r><w:t/></w:r></w:p></w:body></w:document>)";

TEST(ReplacePunctInParagraph, EachTextNodeOnItsOwn) {
  xml::Document doc = xml::parse(kDoc, "document.xml");
  pugi::xml_node p = xml::first_descendant(doc.root(), "w:p");
  // The preview promises what the rewrite then does, and writes nothing.
  const std::string untouched = xml::serialize_node(p);
  const PunctPreview preview = preview_punct_in_paragraph(p);
  EXPECT_EQ(xml::serialize_node(p), untouched);
  EXPECT_EQ(preview.before, "中文,后面 链接,文字(中)再来,一次?");
  Json total = replace_punct_in_paragraph(p);
  EXPECT_EQ(total, preview.counts);
  EXPECT_EQ(total.dump(), R"({"comma":2,"parenthesis":2,"question":1})");
  EXPECT_EQ(preview.after, para_text(p));
  auto texts = xml::descendants(p, "w:t");
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(xml::node_text(texts[0]), "中文");
  EXPECT_EQ(xml::node_text(texts[1]), ",后面 ");  // the comma opens its node: no context across runs
  EXPECT_EQ(xml::node_text(texts[2]), "链接，文字（中）");
  EXPECT_EQ(xml::node_text(texts[3]), "再来，一次？");
  EXPECT_EQ(xml::node_text(texts[4]), "");
  EXPECT_EQ(xml::node_text(xml::first_descendant(p, "w:instrText")), "目录,\\o");
  EXPECT_EQ(xml::node_text(xml::first_descendant(p, "w:delText")), "删除,内容");
  EXPECT_EQ(xml::attr(texts[1], "xml:space"), "preserve");
  EXPECT_TRUE(xml::first_descendant(p, "w:b"));
}

TEST(ReplacePunctInParagraph, UnchangedParagraphStaysByteForByte) {
  xml::Document doc = xml::parse(
      R"(<w:p xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:r><w:t>Hello, world</w:t></w:r></w:p>)",
      "p.xml");
  const std::string before = xml::serialize_node(doc.root());
  EXPECT_TRUE(replace_punct_in_paragraph(doc.root()).empty());
  EXPECT_EQ(xml::serialize_node(doc.root()), before);
}

TEST(PunctSummary, FixedOrderAndTotal) {
  const Json counts = Json::parse(R"({"semicolon":1,"comma":3})");
  EXPECT_EQ(punct_counts_summary(counts), "半角逗号→全角逗号 ×3；半角分号→全角分号 ×1");
  EXPECT_EQ(punct_total(counts), 4);
  EXPECT_EQ(punct_counts_summary(Json::object()), "");
  EXPECT_EQ(punct_total(Json::object()), 0);
  EXPECT_EQ(punct_total(Json()), 0);
  EXPECT_EQ(punct_counts_summary(Json::parse(R"({"parenthesis":2,"exclaim":1})")),
            "半角感叹号→全角感叹号 ×1；半角括号→全角括号 ×2");
}

}  // namespace
}  // namespace dorvane::docxutils
