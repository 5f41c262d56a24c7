#include "core/docxutils/heading_styles.hpp"

#include <gtest/gtest.h>

#include "support/records.hpp"

namespace dorvane::docxutils {
namespace {

using testing::styles;

TEST(NormalizeHeadingStyles, WrapsBareIdsInPlaceKeepingOrder) {
  Json profile = Json::parse(
      R"({"spec":{},"headingStyles":{"2":"Heading2","1":{"styleId":"Heading1","name":"heading 1"},
          "3":"","4":7,"5":[1],"6":null},"levels":{}})");
  Json& record = profile["headingStyles"]["1"];
  const Json* record_addr = &record;
  Json& result = normalize_heading_styles(profile);
  EXPECT_EQ(&result, &profile);
  EXPECT_EQ(&profile["headingStyles"]["1"], record_addr);
  EXPECT_EQ(profile.dump(),
            Json::parse(R"({"spec":{},"headingStyles":{"2":{"styleId":"Heading2"},
                "1":{"styleId":"Heading1","name":"heading 1"},"3":{"styleId":""},"4":7,"5":[1],
                "6":null},"levels":{}})")
                .dump());
}

TEST(NormalizeHeadingStyles, OtherShapesComeBackUnchanged) {
  for (const char* text : {R"({"a":1})", R"({"headingStyles":["Heading1"]})",
                           R"({"headingStyles":"Heading1"})", R"(["Heading1"])", R"("Heading1")",
                           R"({"headingStyles":{"1":{"styleId":"H"}}})"}) {
    Json profile = Json::parse(text);
    const std::string before = profile.dump();
    EXPECT_EQ(&normalize_heading_styles(profile), &profile);
    EXPECT_EQ(profile.dump(), before) << text;
  }
}

TEST(ResolveHeadingStyle, WantedIdOrTheFirstStyleNamedForTheLevel) {
  const auto m = styles({{"t2", "toc 2"}, {"a1", "2级标题"}, {"b2", "Heading 2"}, {"c3", " Heading 1 "},
                         {"d4", "heading 2 char"}, {"e5", "二级标题"}, {"f6", "标题3"}});
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(2)), "a1");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(2.0)), "a1");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(2.7)), "a1");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json("2")), "a1");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(1)), "c3");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(3)), "f6");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(4)), "X");
  EXPECT_EQ(_resolve_heading_style(std::string("t2"), &m, Json(2)), "t2");  // defined: kept
  EXPECT_EQ(_resolve_heading_style(std::string(""), &m, Json(2)), "");
  EXPECT_EQ(_resolve_heading_style(std::nullopt, &m, Json(2)), std::nullopt);
  EXPECT_EQ(_resolve_heading_style(std::string("X"), nullptr, Json(2)), "X");
  const auto toc_named = styles({{"z", "toc heading 2"}, {"y", "目录2级标题"}});
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &toc_named, Json(2)), "X");
}

// With the template style's name: the thesis's style of that name wins over the same id, and an id
// the thesis uses for another style is never taken.
TEST(ResolveHeadingStyle, TemplateStyleByNameNeverOverAnotherStyle) {
  const auto m = styles({{"1", "heading 1"}, {"2", "heading 2"}, {"3", "heading 3"}, {"4", "heading 4"},
                         {"4-1", "x"}, {"k", "论文三级标题"}});
  struct Case {
    const char* target;
    const char* name;
    int lvl;
    const char* want;
  } cases[] = {
      {"4", "heading 3", 3, "3"},        // the thesis's heading 3, not its heading 4 of the template's id
      {"3", " Heading 2 ", 2, "2"},      // names compared trimmed and lower-cased
      {"k", "论文三级标题", 3, "k"},      // same id, same name
      {"9", "heading 3", 3, "3"},        // the name finds the style whatever id the template used
      {"4", "自定义三级", 3, "3"},        // no style of that name: the level's name
      {"4", "自定义五级", 5, "4-2"},      // nothing for the level and id 4 taken: a free id
      {"z", "自定义五级", 5, "z"},        // a free id is the template's own
  };
  for (const Case& c : cases)
    EXPECT_EQ(_resolve_heading_style(std::string(c.target), &m, Json(c.lvl), c.name), c.want) << c.target << " " << c.name;
}

}  // namespace
}  // namespace dorvane::docxutils
