#include "core/format_profile/dual_specs.hpp"

#include <gtest/gtest.h>

#include "support/docx_fixture.hpp"

namespace dorvane::format_profile {
namespace {

using testing::para;
using testing::style;

const char* const kBlue = R"(<w:color w:val="0000FF"/>)";

const std::string kStyles =
    style("T", "结构标题", R"(<w:jc w:val="center"/>)", R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/>)") +
    style("B", "论文正文", R"(<w:ind w:firstLineChars="200"/>)", R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/>)") +
    style("R", "参考条目", R"(<w:ind w:hanging="420"/>)", R"(<w:sz w:val="21"/>)") +
    style("1", "heading 1", "", R"(<w:sz w:val="30"/>)") +
    style("S", "无编号标题2", R"(<w:outlineLvl w:val="1"/>)", R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="28"/>)");

const char* const kTitle = R"({"zh_font": "黑体", "sz": 32, "align": "center"})";
const char* const kBody = R"({"zh_font": "宋体", "sz": 24, "indent_type": "first", "indent_chars": 2})";

xml::Document styles_part() {
  return xml::parse(std::string("<w:styles ") + testing::kWordNamespaces + ">" + kStyles + "</w:styles>", "styles");
}

struct Fixture {
  xml::Document doc;
  docxutils::StylesMap styles;
  // The styles as the reading sees them: their outline levels declare headings.
  docxutils::DocFormat fmt = docxutils::doc_format(styles_part(), std::nullopt);
  explicit Fixture(const std::string& body)
      : doc(xml::parse(std::string("<w:document ") + testing::kWordNamespaces + "><w:body>" + body +
                           "</w:body></w:document>",
                       "document")) {
    styles = docxutils::styles_from_xml(styles_part().root());
  }
  std::string run(Json cats = Json::object()) {
    const std::vector<docxutils::Paragraph> records = docxutils::paragraphs(doc.root(), &styles);
    _extract_structural_dual_specs(docxutils::read_records(records, fmt, styles, docxutils::general_view()), cats);
    return json::dumps(cats, std::nullopt, false, false);
  }
};

std::string j(std::initializer_list<std::pair<const char*, const char*>> kv) {
  std::string s = "{";
  for (auto [k, v] : kv) s += (s.size() > 1 ? ", \"" : "\"") + std::string(k) + "\": " + v;
  return s + "}";
}

TEST(DualSpecs, TitleAndTextOfAStructuralPage) {
  Fixture f(para("摘  要", "T") + para("") + para("本文研究……", "B"));
  EXPECT_EQ(f.run(), j({{"abstract_title", kTitle}, {"abstract", kBody}}));
}

TEST(DualSpecs, CommentsKeepPrecedenceEmptyEntriesAreFilled) {
  Fixture f(para("摘要", "T") + para("本文研究……", "B"));
  EXPECT_EQ(f.run(Json{{"abstract", {{"zh_font", "楷体"}}}}),
            j({{"abstract", R"({"zh_font": "楷体"})"}, {"abstract_title", kTitle}}));
  EXPECT_EQ(f.run(Json{{"abstract", Json::object()}}), j({{"abstract", kBody}, {"abstract_title", kTitle}}));
}

TEST(DualSpecs, HintParagraphsAreNeverSamples) {
  Fixture f(para("致谢", "T") + para("注意：致谢部分同样参与查重。", "", "", std::string("<w:b/>") + kBlue) +
            para("感谢导师。", "B"));
  EXPECT_EQ(f.run(), j({{"ack_title", kTitle}, {"ack", kBody}}));
  // Nor is the next part's title (a list of the parts names them one under the other).
  Fixture g(para("致谢", "T") + para("攻读学位期间发表的学术论文目录", "", R"(<w:ind w:firstLineChars="0"/>)") +
            para("感谢导师。", "B"));
  EXPECT_EQ(g.run(), j({{"ack_title", kTitle}, {"ack", kBody}}));
  // Before the reference list, 「致谢」 is a line of such a list: the title after the list counts.
  Fixture h(para("致谢") + para("样式说明", "", "", "<w:b/>") + para("参考文献", "T") + para("[1] 张三.", "B") +
            para("致谢", "T") + para("感谢导师。", "B"));
  EXPECT_EQ(h.run(), j({{"reference_heading", kTitle}, {"reference", kBody}, {"ack_title", kTitle}, {"ack", kBody}}));
  // So is 「附录」 there: the pages are the reading's, and its appendix page follows the list.
  Fixture a(para("附录", "B") + para("样式说明", "", "", "<w:b/>") + para("参考文献", "T") + para("[1] 张三.", "B") +
            para("附录", "T") + para("附录正文。", "B"));
  EXPECT_EQ(a.run(),
            j({{"reference_heading", kTitle}, {"reference", kBody}, {"appendix_title", kTitle}, {"appendix", kBody}}));
}

// A page's sub-heading, declared by its style's outline level, is no sample of the page's text.
TEST(DualSpecs, ADeclaredSubHeadingIsNoSampleOfItsPage) {
  Fixture f(para("附录A  博士期间工作成果", "T") + para("期刊论文", "S") + para("[1] 期刊论文一", "B"));
  EXPECT_EQ(f.run(), j({{"appendix_title", kTitle}, {"appendix", kBody}}));
}

// Acknowledgements between the last chapter and the reference list are that page's samples, as
// checker and fixer read a thesis's.
TEST(DualSpecs, AcknowledgementsThatEndTheBody) {
  Fixture f(para("第1章 绪论", "1") + para("本章介绍研究背景。", "B") + para("致谢", "T") + para("感谢导师。", "B") +
            para("参考文献", "T") + para("[1] 张三. 论文[J]. 2020.", "R"));
  const std::string got = f.run();
  EXPECT_NE(got.find(std::string("\"ack_title\": ") + kTitle), std::string::npos) << got;
  EXPECT_NE(got.find(std::string("\"ack\": ") + kBody), std::string::npos) << got;
}

TEST(DualSpecs, TheReferenceHeadingIsTheOneTheCheckTakes) {
  const char* const entry = R"({"sz": 21, "indent_type": "hanging", "hanging_cm": 0.7407407407407407})";
  // The contents line 「参考文献」 wears the contents style's indent; the heading itself is the sample.
  Fixture f(para("参考文献", "TOC1", R"(<w:ind w:firstLine="480"/>)") + para("参考文献", "T") +
            para("[1] 张三. 论文[J]. 2020.", "R"));
  EXPECT_EQ(f.run(), j({{"reference_heading", kTitle}, {"reference", entry}}));
  // A section of the body about references is not the reference heading.
  Fixture g(para("参考文献", "1") + para("论文的参考文献按国家标准著录。", "B") + para("参考文献", "T") +
            para("[1] 张三. 论文[J]. 2020.", "R"));
  EXPECT_EQ(g.run(), j({{"reference_heading", kTitle}, {"reference", entry}}));
}

TEST(DualSpecs, ReferenceHeadingAndFirstBracketedEntry) {
  Fixture f(para("参考文献", "T") + para("按 GB/T 7714 著录", "", "", kBlue) + para("[1] 张三. 论文[J]. 2020.", "R") +
            para("[2] 李四. 专著[M]. 2019.", "B"));
  EXPECT_EQ(f.run(), j({{"reference_heading", kTitle},
                        {"reference", R"({"sz": 21, "indent_type": "hanging", "hanging_cm": 0.7407407407407407})"}}));
  // An entry numbered 1. is an entry of the list, not a heading that ends it: the first bracketed
  // entry after it is the sample.
  Fixture g(para("参考文献", "T") + para("1. 张三. 论文[J]. 2020.", "R") + para("[2] 李四.", "R"));
  EXPECT_EQ(g.run(), j({{"reference_heading", kTitle},
                        {"reference", R"({"sz": 21, "indent_type": "hanging", "hanging_cm": 0.7407407407407407})"}}));
  // A long paragraph that opens with the keyword is no reference heading (nor a structural title).
  Fixture h(para("参考文献的著录格式请严格按照学校的有关规定执行并核对", "T") + para("[1] 张三.", "R"));
  EXPECT_EQ(h.run(), "{}");
}

TEST(DualSpecs, ReferenceHeadingIsTheReferenceSectionsOwn) {
  // The contents line is no reference heading, nor is a chapter's section of that name in prose; a
  // list a chapter ends with is a reference list, and the first list gives the samples.
  const std::string contents = para("参考文献 16", "TOC1", "", R"(<w:sz w:val="21"/>)");
  const std::string back_list = para("第2章 方法", "1") + para("参考文献", "T") + para("[1] 张三. 论文[J]. 2020.", "R");
  const char* const hanging = R"({"sz": 21, "indent_type": "hanging", "hanging_cm": 0.7407407407407407})";
  struct Case {
    const char* what;
    std::string chapter_one;
    std::string want;
  };
  const Case cases[] = {
      {"a section about references",
       para("参考文献", "1") + para("本节回顾相关文献。已有研究表明，这一方法有效。", "B"),
       j({{"reference_heading", kTitle}, {"reference", hanging}})},
      {"the chapter's own list", para("参考文献", "1") + para("[1] 甲. 书[M]. 2001.", "B"),
       j({{"reference_heading", R"({"sz": 30})"}, {"reference", kBody}})},
  };
  for (const Case& c : cases) {
    Fixture f(contents + para("第1章 绪论", "1") + c.chapter_one + back_list);
    EXPECT_EQ(f.run(), c.want) << c.what;
  }
}

TEST(DualSpecs, ReferenceSampleIsAnEntryOfTheReferenceList) {
  // The reference list ends at the back matter: the publication list after 致谢 is another list.
  Fixture f(para("参考文献", "T") + para("[1] 张三. 论文[J]. 2020.", "R") + para("致谢", "T") + para("感谢导师。", "B"));
  EXPECT_EQ(json::dumps(Json::parse(f.run())["reference"], std::nullopt),
            R"({"sz": 21, "indent_type": "hanging", "hanging_cm": 0.7407407407407407})");
  Fixture g(para("参考文献", "T") + para("张三. 论文[J]. 2020.", "R") + para("致谢", "T") + para("感谢导师。", "B") +
            para("攻读硕士学位期间发表的学术论文", "T") + para("[1] 本人. 论文[J]. 2021.", "B"));
  EXPECT_FALSE(Json::parse(g.run()).contains("reference"));
}

TEST(DualSpecs, TextScanPassesOverHeadingsAndTitles) {
  // The unformatted 致谢 title gives no ack_title, but its text sample is the same paragraph.
  Fixture f(para("摘要", "T") + para("第1章 绪论", "1") + para("致谢") + para("本章介绍研究背景。", "B"));
  EXPECT_EQ(f.run(), j({{"abstract_title", kTitle}, {"abstract", kBody}, {"ack", kBody}}));
}

TEST(DualSpecs, KeywordsAfterTheEnglishAbstractAreEnglish) {
  Fixture f(para("ABSTRACT", "T") + para("This thesis ...", "B") + para("Key words", "T") + para("thesis", "B"));
  EXPECT_EQ(f.run(), j({{"en_abstract_title", kTitle}, {"en_abstract", kBody}, {"en_keywords_title", kTitle},
                        {"en_keywords", kBody}}));
  Fixture g(para("Key words", "T") + para("论文", "B"));
  EXPECT_EQ(g.run(), j({{"keywords_title", kTitle}, {"keywords", kBody}}));
}

TEST(DualSpecs, FirstNonEmptyOccurrenceWins) {
  // The first title has no formatting at all, so the second one fills the title category; a third
  // title of another format changes nothing.
  Fixture f(para("摘要") + para("正文一", "B") + para("摘 要", "T") + para("摘要", "", "", "<w:sz w:val=\"44\"/>"));
  EXPECT_EQ(f.run(), j({{"abstract", kBody}, {"abstract_title", kTitle}}));
}

// A contents line names a title in the contents' look, and the centred title block under an
// abstract's title (major, author and adviser) is not the abstract's text.
TEST(DualSpecs, ContentsLinesAndTitleBlocksAreNoSamples) {
  const std::string toc = R"(<w:p><w:pPr><w:pStyle w:val="TOC1"/></w:pPr><w:hyperlink w:anchor="_Toc1"><w:r><w:t>参考文献</w:t></w:r>)"
                          R"(<w:r><w:tab/></w:r><w:r><w:t>9</w:t></w:r></w:hyperlink></w:p>)";
  // The body's section about references is not the reference heading either.
  Fixture f(toc + para("参考文献", "1") + para("本节说明参考文献的写法。", "B") + para("参考文献", "T") +
            para("[1] 张三. 论文[J]. 2020.", "R"));
  EXPECT_EQ(f.run(), j({{"reference_heading", kTitle},
                        {"reference", R"({"sz": 21, "indent_type": "hanging", "hanging_cm": 0.7407407407407407})"}}));
  const std::string centred = R"(<w:jc w:val="center"/>)";
  Fixture g(para("ABSTRACT", "T") + para("Software Engineering", "", centred, R"(<w:sz w:val="28"/>)") +
            para("Student: ZHANG Bo    Adviser: ZHAO Hui", "", centred, R"(<w:sz w:val="28"/>)") +
            para("This thesis studies ...", "B"));
  EXPECT_EQ(g.run(), j({{"en_abstract_title", kTitle}, {"en_abstract", kBody}}));
}

TEST(DualSpecs, EmptyRootChangesNothing) {
  auto empty = xml::parse(std::string("<w:document ") + testing::kWordNamespaces + "/>", "document");
  Json cats = Json{{"body", {{"sz", 24}}}};
  const docxutils::DocFormat fmt;
  const docxutils::StylesMap styles;
  const std::vector<docxutils::Paragraph> none = docxutils::paragraphs(empty.root(), &styles);
  _extract_structural_dual_specs(docxutils::read_records(none, fmt, styles, docxutils::general_view()), cats);
  EXPECT_EQ(json::dumps(cats, std::nullopt), R"({"body": {"sz": 24}})");
}

}  // namespace
}  // namespace dorvane::format_profile
