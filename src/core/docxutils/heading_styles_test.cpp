#include "core/docxutils/heading_styles.hpp"

#include <gtest/gtest.h>

namespace dorvane::docxutils {
namespace {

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

}  // namespace
}  // namespace dorvane::docxutils
