#include "core/format_profile/profile_view.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/files.hpp"
#include "support/corpus.hpp"

namespace dorvane::format_profile {
namespace {

namespace fs = std::filesystem;

// Every way a profile file can be handed over: the message names the file and says what is wrong.
TEST(ReadProfileFile, Cases) {
  const fs::path dir = testing::scratch_dir("profile_view") / "画像 目录";
  fs::create_directories(dir);
  struct Case {
    const char* label;
    std::optional<std::string> text;  // nullopt: no file
    std::string error;                // "" when the file reads
    Json want;
  };
  const std::vector<Case> cases = {
      {"good", R"({"source": "模板.docx", "levels": {}})", "", Json{{"source", "模板.docx"}, {"levels", Json::object()}}},
      {"empty object", "{}", "", Json::object()},
      {"bom", "\xEF\xBB\xBF{\"source\": \"t\"}", "", Json{{"source", "t"}}},
      {"latin-1 bytes", "{\"source\": \"\xE9\"}", "格式画像文件不是 UTF-8 文本：", {}},
      {"array", "[1, 2]", "格式画像文件的内容不是 JSON 对象：", {}},
      {"null", "null", "格式画像文件的内容不是 JSON 对象：", {}},
      {"number", "3", "格式画像文件的内容不是 JSON 对象：", {}},
      {"text", "\"画像\"", "格式画像文件的内容不是 JSON 对象：", {}},
      {"empty file", "", "格式画像文件是空的：", {}},
      {"blank file", "\xEF\xBB\xBF \n\t", "格式画像文件是空的：", {}},
      {"truncated", "{\"source\": \"黑", "无法读取格式画像文件", {}},
      {"missing file", std::nullopt, "文件不存在：", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path p = dir / ("画像" + std::to_string(n++) + ".json");
    if (c.text) files::atomic_write(p, *c.text);
    if (c.error.empty()) {
      EXPECT_EQ(read_profile_file(p), c.want);
      continue;
    }
    try {
      read_profile_file(p);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(c.error), std::string::npos) << msg;
      EXPECT_NE(msg.find(files::to_utf8(p)), std::string::npos) << msg;
    }
  }
}

TEST(ReadProfileFile, AFolderIsNoProfile) {
  const fs::path dir = testing::scratch_dir("profile_view_dir");
  EXPECT_THROW(read_profile_file(dir), Error);
}

TEST(ProfileView, LevelRequirement) {
  const Json body = {{"zh_font", "宋体"}};
  const Json cat = {{"zh_font", "仿宋"}};
  struct Case {
    const char* label;
    Json profile;
    Json want_levels_only;  // level_requirement(profile, "body")
    Json want_with_cat;     // level_requirement(profile, "body", "c")
  };
  const std::vector<Case> cases = {
      {"levels", {{"levels", {{"body", body}}}, {"spec", {{"cats", {{"c", cat}}}}}}, body, body},
      {"empty level falls to the category", {{"levels", {{"body", Json::object()}}}, {"spec", {{"cats", {{"c", cat}}}}}},
       Json::object(), cat},
      {"null level falls to the category", {{"levels", {{"body", nullptr}}}, {"spec", {{"cats", {{"c", cat}}}}}},
       Json::object(), cat},
      {"a level that is no object is none", {{"levels", {{"body", "宋体"}}}, {"spec", {{"cats", {{"c", cat}}}}}},
       Json::object(), cat},
      {"a category that is no object is none", {{"spec", {{"cats", {{"c", Json::array({1})}}}}}}, Json::object(),
       Json::object()},
      {"levels not an object", {{"levels", Json::array({body})}}, Json::object(), Json::object()},
      {"spec not an object", {{"spec", "x"}}, Json::object(), Json::object()},
      {"no profile", Json(), Json::object(), Json::object()},
      {"profile not an object", Json::array({1}), Json::object(), Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(level_requirement(c.profile, "body"), c.want_levels_only);
    EXPECT_EQ(level_requirement(c.profile, "body", "c"), c.want_with_cat);
  }
}

TEST(ProfileView, HeadingStyleAndReaders) {
  const Json profile = {{"source", "模板.docx"},
                        {"count", 3},
                        {"headingStyles", {{"1", {{"styleId", "H1"}, {"name", "标题 1"}}}, {"2", "H2"}}}};
  EXPECT_EQ(heading_style(profile, 1), (Json{{"styleId", "H1"}, {"name", "标题 1"}}));
  EXPECT_EQ(heading_style(profile, 2), Json::object());  // a bare id is a record only once normalised
  EXPECT_EQ(heading_style(profile, 3), Json::object());
  EXPECT_EQ(heading_style(Json(), 1), Json::object());

  EXPECT_EQ(text_at(profile, "source"), "模板.docx");
  EXPECT_EQ(text_at(profile, "count"), "");
  EXPECT_EQ(text_at(profile, "missing"), "");
  EXPECT_EQ(text_at(Json("source"), "source"), "");
  EXPECT_EQ(map_at(profile, "headingStyles").size(), 2u);
  EXPECT_EQ(map_at(profile, "source"), Json::object());
  EXPECT_EQ(map_at(Json(), "x"), Json::object());
  EXPECT_EQ(_GENERIC_HEADING, (Json{{"zh_font", "黑体"}, {"en_font", "Times New Roman"}}));
}

}  // namespace
}  // namespace dorvane::format_profile
