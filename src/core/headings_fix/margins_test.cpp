#include "core/headings_fix/margins.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/xml.hpp"
#include "support/fragment.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::frag;
using testutil::J;

Json page(const char* page_json) { return J(std::string(R"({"spec":{"page":)") + page_json + "}}"); }

std::string body(const std::string& pgmar) {
  return R"(<w:document><w:body><w:p><w:pPr><w:sectPr><w:pgMar w:top="100" w:left="100"/></w:sectPr></w:pPr></w:p>)"
         "<w:sectPr><w:pgSz w:w=\"11906\"/>" +
         pgmar + R"(<w:cols w:space="425"/></w:sectPr></w:body></w:document>)";
}

TEST(FixSectMargins, NothingToDo) {
  const std::string doc = body(R"(<w:pgMar w:top="1440"/>)");
  for (const Json& prof : {Json(), J("{}"), J(R"({"spec":{}})"), J(R"({"spec":{"page":null}})"), page("{}")}) {
    auto f = frag(doc);
    const MarginResult r = _fix_margins_of(docxutils::body_sect_pr(f.node), prof);
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(r.sides.empty());
    EXPECT_EQ(f.str(), doc);
  }
  auto none = frag("<w:document><w:body><w:p/></w:body></w:document>");
  EXPECT_FALSE(_fix_margins_of(docxutils::body_sect_pr(none.node), page(R"({"top_cm":2.5})")).changed);
  EXPECT_EQ(none.str(), "<w:document><w:body><w:p/></w:body></w:document>");
}

TEST(FixSectMargins, ExactTwipsComparison) {
  auto same = frag(body(R"(<w:pgMar w:top="1417"/>)"));
  EXPECT_FALSE(_fix_margins_of(docxutils::body_sect_pr(same.node), page(R"({"top_cm":2.5})")).changed);
  auto off = frag(body(R"(<w:pgMar w:top="1418"/>)"));
  const MarginResult r = _fix_margins_of(docxutils::body_sect_pr(off.node), page(R"({"top_cm":2.5})"));
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.sides, (std::vector<MarginChange>{{"上", "2.501 厘米", "2.5 厘米"}}));
  EXPECT_EQ(off.str(), body(R"(<w:pgMar w:top="1417"/>)"));
}

TEST(FixSectMargins, OnlyTheBodySectionChangesInSideOrder) {
  auto f = frag(body(R"(<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851"/>)"));
  const MarginResult r =
      _fix_margins_of(docxutils::body_sect_pr(f.node), page(R"({"right_cm":"2.8","left_cm":3,"bottom_cm":2.5,"top_cm":2.5,"header_cm":1})"));
  EXPECT_EQ(r.sides, (std::vector<MarginChange>{{"上", "2.54 厘米", "2.5 厘米"},
                                                {"下", "2.54 厘米", "2.5 厘米"},
                                                {"左", "3.17 厘米", "3 厘米"},
                                                {"右", "3.17 厘米", "2.8 厘米"}}));
  EXPECT_EQ(f.str(), body(R"(<w:pgMar w:top="1417" w:right="1587" w:bottom="1417" w:left="1701" w:header="851"/>)"));
}

TEST(FixSectMargins, AbsentAttributeAndUnusableValues) {
  auto f = frag(body(R"(<w:pgMar w:top="1440"/>)"));
  const MarginResult r = _fix_margins_of(
      docxutils::body_sect_pr(f.node), page(R"({"top_cm":"2.8cm","bottom_cm":"","left_cm":-1,"right_cm":2.5})"));
  EXPECT_EQ(r.sides, (std::vector<MarginChange>{{"右", "（默认）", "2.5 厘米"}}));
  EXPECT_EQ(f.str(), body(R"(<w:pgMar w:top="1440" w:right="1417"/>)"));

  auto zero = frag(body(R"(<w:pgMar w:top="1440"/>)"));
  EXPECT_EQ(_fix_margins_of(docxutils::body_sect_pr(zero.node), page(R"({"top_cm":0})")).sides,
            (std::vector<MarginChange>{{"上", "2.54 厘米", "0 厘米"}}));
  EXPECT_EQ(zero.str(), body(R"(<w:pgMar w:top="0"/>)"));
}

TEST(FixSectMargins, MissingPgMarIsCreatedAfterPgSzOnlyWhenWritten) {
  auto f = frag(body(""));
  EXPECT_FALSE(_fix_margins_of(docxutils::body_sect_pr(f.node), page(R"({"header_cm":1.5})")).changed);
  EXPECT_EQ(f.str(), body(""));
  EXPECT_TRUE(_fix_margins_of(docxutils::body_sect_pr(f.node), page(R"({"left_cm":3})")).changed);
  EXPECT_EQ(f.str(), body(R"(<w:pgMar w:left="1701"/>)"));
}

TEST(FixSectMargins, UnreadableCurrentValueChangesNothing) {
  const std::string doc = body(R"(<w:pgMar w:top="1440" w:bottom="1440.5"/>)");
  auto f = frag(doc);
  EXPECT_THROW(_fix_margins_of(docxutils::body_sect_pr(f.node), page(R"({"top_cm":2.5,"bottom_cm":2.5})")), Error);
  EXPECT_EQ(f.str(), doc);  // top was not written either
}

TEST(FixSectMargins, TrackedOldSectionPropertiesAreNotTheBody) {
  const std::string doc =
      R"(<w:document><w:body><w:sectPr><w:pgMar w:top="1440"/><w:sectPrChange w:id="1"><w:sectPr><w:pgMar w:top="1000"/></w:sectPr></w:sectPrChange></w:sectPr></w:body></w:document>)";
  auto f = frag(doc);
  EXPECT_TRUE(_fix_margins_of(docxutils::body_sect_pr(f.node), page(R"({"top_cm":2.5})")).changed);
  EXPECT_EQ(f.str(),
            R"(<w:document><w:body><w:sectPr><w:pgMar w:top="1417"/><w:sectPrChange w:id="1"><w:sectPr><w:pgMar w:top="1000"/></w:sectPr></w:sectPrChange></w:sectPr></w:body></w:document>)");
}

// A landscape section takes each margin on the paper edge a portrait page has it on (its top lies
// on the paper's left, the binding edge) and keeps its size and orientation; the record names the
// section's own side and the paper's.
TEST(FixSectMargins, LandscapeTakesThePapersEdges) {
  const char* doc =
      R"(<w:sectPr><w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>)"
      R"(<w:pgMar w:top="1800" w:right="1440" w:bottom="1800" w:left="1440" w:header="851"/></w:sectPr>)";
  auto f = frag(doc);
  const MarginResult r =
      _fix_margins_of(f.node, page(R"({"top_cm":2.5,"bottom_cm":2.0,"left_cm":3.0,"right_cm":2.2})"));
  EXPECT_EQ(r.sides, (std::vector<MarginChange>{{"上", "3.17 厘米", "3 厘米", "左"},
                                                {"下", "3.17 厘米", "2.2 厘米", "右"},
                                                {"左", "2.54 厘米", "2 厘米", "下"},
                                                {"右", "2.54 厘米", "2.5 厘米", "上"}}));
  EXPECT_EQ(f.str(), R"(<w:sectPr><w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>)"
                     R"(<w:pgMar w:top="1701" w:right="1417" w:bottom="1247" w:left="1134" w:header="851"/></w:sectPr>)");
}

// Every body section is set; a side that does not read is left alone in its own section only, and
// its message names that section.
TEST(FixSectMargins, EverySectionOneUnreadableSideStaysAlone) {
  auto f = frag(
      R"(<w:body><w:p><w:pPr><w:sectPr><w:pgMar w:top="1440" w:left="1800"/></w:sectPr></w:pPr></w:p>)"
      R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="16838" w:h="11906"/><w:pgMar w:top="1800" w:right="1440"/></w:sectPr></w:pPr></w:p>)"
      R"(<w:sectPr><w:pgMar w:top="1440" w:left="18cm"/></w:sectPr></w:body>)");
  std::vector<docxutils::BodySection> sections;
  size_t n = 0;
  for (pugi::xml_node s : xml::descendants(f.node, "w:sectPr"))
    sections.push_back({s, ++n, docxutils::is_landscape(s), n == 2 ? "表 1" : ""});
  std::vector<std::string> skipped;
  const std::vector<SectionMargins> done = _fix_sect_margins(sections, page(R"({"top_cm":2.5,"left_cm":3})"), skipped);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[1].section.number, 2u);
  EXPECT_EQ(done[1].result.sides, (std::vector<MarginChange>{{"上", "3.17 厘米", "3 厘米", "左"}, {"右", "2.54 厘米", "2.5 厘米", "上"}}));
  EXPECT_EQ(done[2].result.sides, (std::vector<MarginChange>{{"上", "2.54 厘米", "2.5 厘米"}}));
  EXPECT_EQ(skipped, (std::vector<std::string>{"第 3 节左边距：文档中的现有值「18cm」不是整数缇值，未作修改"}));
  EXPECT_EQ(xml::attr(xml::child(sections[0].sect_pr, "w:pgMar"), "w:left"), "1701");
  EXPECT_EQ(xml::attr(xml::child(sections[1].sect_pr, "w:pgMar"), "w:top"), "1701");
  EXPECT_EQ(xml::attr(xml::child(sections[1].sect_pr, "w:pgMar"), "w:right"), "1417");
  EXPECT_EQ(xml::attr(xml::child(sections[2].sect_pr, "w:pgMar"), "w:left"), "18cm");
  EXPECT_EQ(xml::attr(xml::child(sections[2].sect_pr, "w:pgMar"), "w:top"), "1417");
}

// The section the margins go to, against the rule written out: the last w:sectPr in document
// order that no w:sectPrChange or w:pPrChange holds.
TEST(BodySect, LastSectionOutsideChangeRecords) {
  const char* cases[] = {
      R"(<w:document><w:body><w:p/><w:sectPr w:rsidR="1"/></w:body></w:document>)",
      R"(<w:document><w:body><w:p><w:pPr><w:sectPr w:rsidR="1"/></w:pPr></w:p><w:p/></w:body></w:document>)",
      R"(<w:document><w:body><w:p><w:pPr><w:sectPr w:rsidR="1"/></w:pPr></w:p><w:sectPr w:rsidR="2"><w:sectPrChange><w:sectPr w:rsidR="3"/></w:sectPrChange></w:sectPr></w:body></w:document>)",
      R"(<w:document><w:body><w:p><w:pPr><w:sectPr w:rsidR="1"/><w:pPrChange><w:pPr><w:sectPr w:rsidR="2"/></w:pPr></w:pPrChange></w:pPr></w:p></w:body></w:document>)",
      R"(<w:document><w:body><w:sectPrChange><w:sectPr w:rsidR="1"/></w:sectPrChange></w:body></w:document>)",
      R"(<w:document><w:body><w:tbl><w:tr><w:tc><w:p><w:pPr><w:sectPr w:rsidR="1"/></w:pPr></w:p></w:tc></w:tr></w:tbl>text</w:body></w:document>)",
      R"(<w:document><w:body><w:sectPr w:rsidR="1"><w:sectPr w:rsidR="2"/></w:sectPr></w:body></w:document>)",
      R"(<w:document><w:body/></w:document>)",
      R"(<w:document/>)",
  };
  for (const char* doc : cases) {
    auto f = frag(doc);
    pugi::xml_node want;
    for (pugi::xml_node s : xml::descendants(f.node, "w:sectPr")) {
      bool in_change = false;
      for (pugi::xml_node a = s.parent(); a; a = a.parent()) {
        const std::string_view n = a.name();
        if (n == "w:sectPrChange" || n == "w:pPrChange") in_change = true;
      }
      if (!in_change) want = s;
    }
    EXPECT_EQ(docxutils::body_sect_pr(f.node), want) << doc;
  }
}

}  // namespace
}  // namespace dorvane::headings_fix
