#include "core/format_profile/heading_style_map.hpp"

#include <gtest/gtest.h>

#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_profile {
namespace {

using testing::para;
using testing::style;

struct Parsed {
  xml::Document doc;
  docxutils::DocFormat fmt;
  docxutils::StylesMap styles;
  Parsed(const std::string& body, const std::string& styles_xml)
      : doc(xml::parse(std::string("<w:document ") + testing::kWordNamespaces + "><w:body>" + body +
                           "</w:body></w:document>",
                       "document")),
        fmt(docxutils::doc_format(
            xml::parse(std::string("<w:styles ") + testing::kWordNamespaces + ">" + styles_xml + "</w:styles>", "styles"),
            std::nullopt)),
        styles(docxutils::styles_from_xml(fmt.styles_doc->root())) {}
  Json map() const { return _heading_style_map(styles, doc.root(), fmt); }
  // level -> styleId, for compact expectations.
  std::string ids() const {
    std::string s;
    Json m = map();
    for (auto it = m.begin(); it != m.end(); ++it) s += it.key() + "=" + it.value()["styleId"].get<std::string>() + " ";
    return s;
  }
};

TEST(HeadingStyleMap, TocEntriesNeverOutvoteTheHeadings) {
  std::string body;
  for (int i = 1; i <= 6; ++i) body += para("第" + std::to_string(i) + "章 标题", "11");  // TOC style by name
  for (int i = 1; i <= 6; ++i) body += para("第" + std::to_string(i) + "章 绪论", "TOC1");
  body += para("1 绪论1", "1");  // residue of a TOC field
  body += para("1 绪论2", "1");
  body += para("第1章 绪论", "1") + para("第2章 方法", "1") + para("第3章 结论", "1");
  Parsed p(body, style("1", "heading 1", "", R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/>)") +
                     style("11", "toc 1") + style("TOC1", "目录 1"));
  EXPECT_EQ(p.ids(), "1=1 ");
  Json rec = p.map()["1"];
  EXPECT_EQ(rec["level"], 1);
  EXPECT_EQ(rec["name"], "heading 1");
  EXPECT_EQ(rec["font"], "黑体");
  EXPECT_EQ(rec["size"], "32");
  const std::string x = rec["xml"].get<std::string>();
  EXPECT_EQ(x.rfind("<w:style", 0), 0u) << x;
  EXPECT_NE(x.find(R"(w:styleId="1")"), std::string::npos);
  EXPECT_NE(x.find("xmlns:w="), std::string::npos);
}

TEST(HeadingStyleMap, TiesGoToTheFirstCounted) {
  Parsed p(para("1.1 甲", "A") + para("1.2 乙", "B") + para("1.3 丙", "B") + para("1.4 丁", "A"),
           style("A", "heading 2") + style("B", "标题 2"));
  EXPECT_EQ(p.ids(), "2=A ");
}

TEST(HeadingStyleMap, BodyStyleDominatesNoEntry) {
  const std::string styles = style("Normal", "Normal") + style("Heading1", "heading 1");
  Parsed normal(para("第1章 a", "Normal") + para("第2章 b", "Normal") + para("第3章 c", "Normal") +
                    para("第4章 d", "Heading1") + para("第5章 e", "Heading1"),
                styles);
  EXPECT_EQ(normal.ids(), "");
  // Headings without a style reference are not counted at all.
  Parsed unstyled(para("第1章 a") + para("第2章 b") + para("第3章 c") + para("第4章 d", "Heading1") +
                      para("第5章 e", "Heading1") + "<w:p><w:pPr><w:pStyle/></w:pPr><w:r><w:t>第6章</w:t></w:r></w:p>",
                  styles);
  EXPECT_EQ(unstyled.ids(), "1=Heading1 ");
}

TEST(HeadingStyleMap, LevelsAboveThreeTocNamesAndTables) {
  Parsed p(para("1.2.3.4 细节", "Heading1") + para("第1章 a", "P") + para("1.1.1 小节", "H3") +
               "<w:tbl><w:tr><w:tc>" + para("1.1 表内节", "H2") + "</w:tc></w:tr></w:tbl>",
           style("Heading1", "heading 1") + style("P", "Protocol Heading") + style("H2", "heading 2"));
  // Level 4 never counts; "Protocol" contains "toc"; a style missing from the styles part is no
  // heading style; a heading in a table cell counts.
  EXPECT_EQ(p.ids(), "2=H2 ");
  Json rec = p.map()["2"];
  EXPECT_EQ(rec["font"], "");
  EXPECT_EQ(rec["size"], "");
}

TEST(HeadingStyleMap, MissingStandardStyleAndPathVariant) {
  namespace fs = std::filesystem;
  const fs::path docx = testing::DocxBuilder()
                            .body(para("第1章 绪论", "Heading1") + para("1.1 背景", "Heading2"))
                            .styles(style("Heading2", "heading 2", "", R"(<w:sz w:val="28"/>)"))
                            .write(testing::scratch_dir("hsm") / "t.docx");
  auto pkg = docxutils::load(docx);
  auto styles = docxutils::load_styles(docx);
  Json m = _heading_style_map(docx, styles, pkg.root());
  pkg.close();
  // Heading1 has no definition: Word shows those paragraphs in the default style, and no level-1
  // anchor names a style the template does not have.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_FALSE(m.contains("1"));
  EXPECT_EQ(m["2"]["size"], "28");
  EXPECT_NE(m["2"]["xml"].get<std::string>().find(R"(w:styleId="Heading2")"), std::string::npos);
}

}  // namespace
}  // namespace dorvane::format_profile
