#include "core/headings_fix/cli.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/error.hpp"
#include "base/files.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

namespace fs = std::filesystem;
using testing::para;

fs::path small_thesis(const fs::path& dir) {
  return testing::DocxBuilder()
      .body(para("第一章 绪论", "Heading1"))
      .body(para("本文研究了某问题。"))
      .write(dir / "论文.docx");
}

// A profile file that is no profile stops the run before anything is written. An array, a null or
// a number once ran the generic mode as if no profile had been given.
TEST(HeadingsFixCli, ProfileFilesThatAreNoProfile) {
  const fs::path dir = testing::scratch_dir("hf_cli_profile");
  const fs::path thesis = small_thesis(dir);
  const fs::path out = dir / "出.docx", rep = dir / "报告.docx";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1, 2]", "格式画像文件的内容不是 JSON 对象："},
      {"null", "格式画像文件的内容不是 JSON 对象："},
      {"3", "格式画像文件的内容不是 JSON 对象："},
      {"{\"source\": \"\xE9\"}", "格式画像文件不是 UTF-8 文本："},
      {" \n", "格式画像文件是空的："},
      {"{\"source\": ", "无法读取格式画像文件 "},
  };
  const fs::path p = dir / "画像.json";
  for (const auto& [content, want] : cases) {
    SCOPED_TRACE(content);
    files::atomic_write(p, content);
    std::ostringstream o, e;
    try {
      main({"headings-fix", files::to_utf8(thesis), files::to_utf8(out), "--profile", files::to_utf8(p), "--report",
            files::to_utf8(rep)},
           o, e);
      ADD_FAILURE() << "no error";
    } catch (const Error& err) {
      EXPECT_NE(std::string(err.what()).find(want + files::to_utf8(p)), std::string::npos) << err.what();
    }
    EXPECT_EQ(o.str(), "");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(rep));
  }
  std::ostringstream o, e;
  EXPECT_THROW(main({"headings-fix", files::to_utf8(thesis), files::to_utf8(out), "--profile",
                     files::to_utf8(dir / "无.json")},
                    o, e),
               Error);
  EXPECT_FALSE(fs::exists(out));
}

TEST(HeadingsFixCli, ProfileWithBomIsRead) {
  const fs::path dir = testing::scratch_dir("hf_cli_bom");
  const fs::path thesis = small_thesis(dir);
  const fs::path p = dir / "画像.json";
  files::atomic_write(p, "\xEF\xBB\xBF{\"source\": \"D:/模板/学校模板.docx\", \"headingStyles\": {\"1\": \"Heading1\"}}");
  std::ostringstream o, e;
  const fs::path out = dir / "出.docx";
  EXPECT_EQ(main({"headings-fix", files::to_utf8(thesis), files::to_utf8(out), "--profile", files::to_utf8(p)}, o, e),
            0)
      << e.str();
  EXPECT_TRUE(fs::exists(out));
  EXPECT_NE(o.str().find("学校模板.docx"), std::string::npos) << o.str();
}

}  // namespace
}  // namespace dorvane::headings_fix
