// The fixer reads a profile value of the wrong type as a missing one, as the checker does.
#include <gtest/gtest.h>

#include <sstream>

#include "base/zip.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::para;

struct FixRun {
  std::string document;
  size_t applied = 0;
};

FixRun fix_with(const std::filesystem::path& src, const std::string& name, Json profile) {
  const auto dst = src.parent_path() / (name + ".docx");
  std::ostringstream err;
  const FixResult res = fix(src, dst, profile, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  zip::Reader z(dst);
  return {z.read("word/document.xml"), res.applied.size()};
}

TEST(FixProfileValues, AWrongTypeReadsAsMissing) {
  const auto src = testing::DocxBuilder()
                       .body(para("第一章 绪论", "Heading1") +
                             para("本文研究一个问题，正文段落足够长，足够长足够长。", "",
                                  R"(<w:ind w:firstLineChars="0"/>)", R"(<w:sz w:val="20"/>)") +
                             para("参考文献") + para("[1] 张三. 题目"))
                       .write(testing::scratch_dir("fix_profile_values") / "in.docx");
  const Json styles = {{"1", "Heading1"}};
  const FixRun missing = fix_with(src, "missing", {{"headingStyles", styles}, {"levels", {{"other", {{"sz", 24}}}}}});
  struct Case {
    const char* label;
    Json levels;
  };
  const std::vector<Case> cases = {
      {"numbers", {{"other", {{"sz", 24}}}, {"body", 5}, {"1", 3}, {"reference", 1}}},
      {"texts", {{"other", {{"sz", 24}}}, {"body", "宋体"}, {"1", "黑体"}, {"reference_heading", "x"}}},
      {"lists", {{"other", {{"sz", 24}}}, {"body", Json::array({1})}, {"1", Json::array()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const FixRun r = fix_with(src, c.label, {{"headingStyles", styles}, {"levels", c.levels}});
    EXPECT_EQ(r.document, missing.document);
    EXPECT_EQ(r.applied, missing.applied);
  }
  // The body without a requirement gets the generic one, whatever stood in the profile's place.
  EXPECT_NE(missing.document.find("w:firstLineChars=\"200\""), std::string::npos) << missing.document;
}

}  // namespace
}  // namespace dorvane::headings_fix
