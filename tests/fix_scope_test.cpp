// The check promises as auto-fixable only what the fix changes: a thesis whose references miss a
// number and a year is fixed, and the re-check still finds both, listed for the author to handle.
#include <gtest/gtest.h>

#include <sstream>

#include "core/docxutils/fix_scope.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/issues.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

using testing::para;

std::vector<std::string> with(const std::vector<format_checker::Issue>& v, bool content) {
  std::vector<std::string> out;
  for (const auto& i : v)
    if (docxutils::fix_cannot_change(i.msg) == content) out.push_back(i.msg);
  return out;
}

TEST(FixScope, ContentFindingsSurviveTheFixAndAreNeverPromised) {
  const auto dir = testing::scratch_dir("fix_scope");
  const auto src = testing::DocxBuilder()
                       .body(para("第1章 绪论") + para("本章介绍研究背景，内容足够长，用于正文段落。") + para("参考文献") +
                             para("[1] 张三. 论文写作[M]. 北京: 出版社, 2020.") + para("[3] 李四. 格式规范[J]. 学报."))
                       .write(dir / "in.docx");
  const Json profile = Json::parse(R"({"levels": {"body": {"sz": 24}}})");
  auto content_of = [&](const std::filesystem::path& p) {
    const auto split = format_checker::_split_issues(format_checker::_diagnose(p, profile).all);
    EXPECT_TRUE(with(split.auto_fixable, true).empty()) << ::testing::PrintToString(with(split.auto_fixable, true));
    return with(split.manual, true);
  };
  const auto before = content_of(src);
  ASSERT_EQ(before.size(), 2u) << ::testing::PrintToString(before);

  Json p = profile;
  std::ostringstream err;
  headings_fix::fix(src, dir / "out.docx", p,
                    headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  // The fixer's own behaviour: the gap and the missing year are still there, and still manual.
  EXPECT_EQ(content_of(dir / "out.docx"), before);
}

}  // namespace
}  // namespace dorvane
