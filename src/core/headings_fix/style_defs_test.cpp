#include "core/headings_fix/style_defs.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/error.hpp"
#include "base/xml.hpp"
#include "core/docxutils/thesis.hpp"
#include "support/fragment.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::J;

const std::string kW = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

std::string def(const std::string& id, const std::string& inner) {
  return R"(<w:style )" + kW + R"( w:type="paragraph" w:styleId=")" + id + R"(">)" + inner + "</w:style>";
}

TEST(StyleMapFromProfile, LevelsWithAStyleId) {
  EXPECT_EQ(_style_map_from_profile(J(R"({"headingStyles":{"1":{"styleId":"H1"},"2":{"styleId":""},"3":{"name":"x"}}})")),
            (std::map<int, std::string>{{1, "H1"}}));
  EXPECT_TRUE(_style_map_from_profile(J(R"({"headingStyles":null})")).empty());
  EXPECT_TRUE(_style_map_from_profile(J(R"({})")).empty());
  EXPECT_TRUE(_style_map_from_profile(Json()).empty());
  EXPECT_EQ(_style_map_from_profile(J(R"({"headingStyles":{"2":"B","02":{"styleId":"C"}}})")),
            (std::map<int, std::string>{{2, "C"}}));
  EXPECT_THROW(_style_map_from_profile(J(R"({"headingStyles":{"一":{"styleId":"H1"}}})")), Error);
}

TEST(InjectOutline, OneOutlineLevelCountedFromZero) {
  const std::pair<int, const char*> levels[] = {{1, "0"}, {3, "2"}, {9, "8"}, {0, "9"}};
  for (const auto& [lvl, val] : levels) {
    EXPECT_EQ(inject_outline(def("H", R"(<w:name w:val="heading 1"/><w:pPr><w:jc w:val="center"/></w:pPr>)"), lvl),
              def("H", std::string(R"(<w:name w:val="heading 1"/><w:pPr><w:jc w:val="center"/><w:outlineLvl w:val=")") + val +
                           R"("/></w:pPr>)"))
        << lvl;
  }
  // An old outline level is replaced; the new one goes to its schema place, before w:divId.
  EXPECT_EQ(inject_outline(def("H", R"(<w:pPr><w:outlineLvl w:val="3"/><w:ind w:left="0"/><w:divId w:val="7"/></w:pPr>)"), 1),
            def("H", R"(<w:pPr><w:ind w:left="0"/><w:outlineLvl w:val="0"/><w:divId w:val="7"/></w:pPr>)"));
  EXPECT_EQ(inject_outline(def("H", R"(<w:name w:val="n"/><w:rPr><w:b/></w:rPr>)"), 2),
            def("H", R"(<w:name w:val="n"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/></w:rPr>)"));
  EXPECT_EQ(inject_outline(def("H", R"(<w:name w:val="n"/>)"), 2),
            def("H", R"(<w:name w:val="n"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr>)"));
  EXPECT_THROW(inject_outline("<w:style", 1), Error);
  EXPECT_THROW(inject_outline(def("H", ""), 10), Error);
  EXPECT_THROW(inject_outline(def("H", ""), -1), Error);
}

// A style without an indent of its own would show its base style's first-line indent.
TEST(ZeroIndent, ReplacesItsIndOrMakesOne) {
  const std::string zero = R"(<w:ind w:leftChars="0" w:left="0" w:firstLineChars="0" w:firstLine="0"/>)";
  EXPECT_EQ(_zero_indent_in_style_xml(def("H", R"(<w:pPr><w:ind w:left="1"/><w:jc w:val="left"/><w:ind w:left="2"/></w:pPr>)")),
            def("H", "<w:pPr>" + zero + R"(<w:jc w:val="left"/></w:pPr>)"));
  EXPECT_EQ(_zero_indent_in_style_xml(def("H", R"(<w:rPr><w:b/></w:rPr>)")),
            def("H", "<w:pPr>" + zero + R"(</w:pPr><w:rPr><w:b/></w:rPr>)"));
  EXPECT_THROW(_zero_indent_in_style_xml("nope"), Error);
}

TEST(StyleXmlToHspec, WhatTheDefinitionStates) {
  struct Case {
    std::string inner;
    std::optional<Json> want;
  };
  const Case cases[] = {
      {R"(<w:rPr><w:rFonts w:ascii="Arial" w:eastAsia="黑体"/><w:b/><w:sz w:val="32"/></w:rPr><w:pPr><w:jc w:val="center"/></w:pPr>)",
       J(R"({"zh_font":"黑体","en_font":"Arial","sz":32,"bold":true,"align":"center"})")},
      {R"(<w:rPr><w:b w:val="0"/></w:rPr>)", std::nullopt},
      {R"(<w:rPr><w:b w:val="False"/></w:rPr>)", J(R"({"bold":true})")},
      {R"(<w:rPr><w:sz w:val="10.5"/></w:rPr>)", std::nullopt},
      {R"(<w:rPr><w:sz w:val=" 24 "/></w:rPr>)", J(R"({"sz":24})")},
      {R"(<w:pPr><w:jc w:val="start"/></w:pPr>)", J(R"({"align":"both"})")},
      {R"(<w:rPr><w:rFonts w:asciiTheme="minorHAnsi" w:eastAsiaTheme="minorEastAsia"/></w:rPr>)", std::nullopt},
      // The Latin candidate is chosen before the Chinese-font test.
      {R"(<w:rPr><w:rFonts w:ascii="宋体" w:hAnsi="Arial"/></w:rPr>)", std::nullopt},
      {R"(<w:rPr><w:rFonts w:hAnsi="Arial"/></w:rPr>)", J(R"({"en_font":"Arial"})")},
      {R"(<w:name w:val="x"/>)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(_style_xml_to_hspec(def("H", c.inner)), c.want) << c.inner;
  EXPECT_EQ(_style_xml_to_hspec(std::nullopt), std::nullopt);
  EXPECT_EQ(_style_xml_to_hspec(std::string()), std::nullopt);
  EXPECT_EQ(_style_xml_to_hspec(std::string("<w:style><oops")), std::nullopt);
}

class InjectStyleDefs : public ::testing::Test {
 protected:
  std::filesystem::path docx(const std::string& styles_inner) {
    static int n = 0;
    return testing::DocxBuilder()
        .body(testing::para("x"))
        .styles(styles_inner)
        .write(testing::scratch_dir("inject_style_defs") / ("s" + std::to_string(n++) + ".docx"));
  }
  static std::string inner_of(const std::string& part) {
    const size_t b = part.find('>', part.find("<w:styles")) + 1;
    return part.substr(b, part.rfind("</w:styles>") - b);
  }
  // The styles part as the driver hands it over: parsed once with the thesis.
  static std::string inject(const std::filesystem::path& src, const Json& need, std::ostream& err) {
    const docxutils::Thesis t = docxutils::load_thesis(src);
    return _inject_style_defs(t.fmt.styles_doc ? t.fmt.styles_doc->root() : pugi::xml_node(), need, err);
  }
  static std::string strip_ns(std::string s) {
    // The injected definition keeps its own namespace declaration.
    const std::string decl = " " + kW;
    for (size_t i; (i = s.find(decl)) != std::string::npos;) s.erase(i, decl.size());
    return s;
  }
};

TEST_F(InjectStyleDefs, ReplacesAndAppendsInOrder) {
  const std::string defaults = "<w:docDefaults><w:rPrDefault/></w:docDefaults><w:latentStyles w:defLockedState=\"0\"/>";
  const auto src = docx(defaults + testing::style("H1", "heading 1") + testing::style("Normal", "Normal") +
                        testing::style("H1", "heading 1 again"));
  Json need = Json::object();
  need["New"] = def("New", R"(<w:name w:val="new"/>)");
  need["H1"] = def("H1", R"(<w:name w:val="mine"/>)");
  std::ostringstream err;
  const std::string part = inject(src, need, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(part.rfind(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n", 0), 0u);
  EXPECT_EQ(strip_ns(inner_of(part)),
            defaults + testing::style("Normal", "Normal") + testing::style("H1", "heading 1 again") +
                R"(<w:style w:type="paragraph" w:styleId="New"><w:name w:val="new"/></w:style>)"
                R"(<w:style w:type="paragraph" w:styleId="H1"><w:name w:val="mine"/></w:style>)");
  xml::parse(part, "styles");  // well-formed
}

TEST_F(InjectStyleDefs, BadDefinitionsAreSkippedWithATag) {
  const auto src = docx(testing::style("H1", "heading 1") + testing::style("H2", "heading 2") + testing::style("H3", "heading 3"));
  Json need = Json::object();
  need["H1"] = "<w:style " + kW + " w:styleId=\"H1\"><w:name";   // does not parse
  need["H2"] = def("Other", R"(<w:name w:val="x"/>)");             // another id
  need["H3"] = "<w:p " + kW + "/>";                                // not a style
  need["H4"] = def("H4", R"(<w:name w:val="ok"/>)");
  std::ostringstream err;
  const std::string part = inject(src, need, err);
  const std::string e = err.str();
  size_t tags = 0;
  for (size_t i = 0; (i = e.find("[样式定义注入跳过] ", i)) != std::string::npos; ++i) ++tags;
  EXPECT_EQ(tags, 3u) << e;
  EXPECT_NE(e.find("H2"), std::string::npos);
  EXPECT_EQ(strip_ns(inner_of(part)), testing::style("H1", "heading 1") + testing::style("H2", "heading 2") +
                                          testing::style("H3", "heading 3") +
                                          R"(<w:style w:type="paragraph" w:styleId="H4"><w:name w:val="ok"/></w:style>)");
}

TEST_F(InjectStyleDefs, PackageWithoutStylesPartFails) {
  const auto src = testing::DocxBuilder().body(testing::para("x")).write(testing::scratch_dir("inject_style_defs") / "nostyles.docx");
  std::ostringstream err;
  EXPECT_THROW(inject(src, J(R"({"H":"x"})"), err), Error);
}

}  // namespace
}  // namespace dorvane::headings_fix
