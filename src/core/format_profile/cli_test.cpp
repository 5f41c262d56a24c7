#include "core/format_profile/cli.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "core/format_profile/extract.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_profile {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int rc = -1;
  std::string out, err;
};

Outcome run(std::vector<std::string> args) {
  args.insert(args.begin(), "format-profile");
  std::ostringstream out, err;
  Outcome r;
  r.rc = main(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

struct CliTest : ::testing::Test {
  fs::path dir = testing::scratch_dir("cli");
  fs::path tpl = testing::DocxBuilder()
                     .styles(testing::style("Heading1", "heading 1", "", R"(<w:sz w:val="32"/>)"))
                     .body(testing::para("第1章 绪论", "Heading1"))
                     .write(dir / "模板 a.docx");
  std::string expected_json() const { return json::dumps(extract(tpl), 2, false, false); }
};

TEST_F(CliTest, PrintsTheProfile) {
  Outcome r = run({tpl.string()});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, expected_json() + "\n");
  EXPECT_EQ(r.out.rfind("{\n  \"source\": \"模板 a.docx\",\n  \"headings\": {\n", 0), 0u) << r.out;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no file written
}

TEST_F(CliTest, WritesWithDashO) {
  const fs::path out = dir / "out.json";
  Outcome r = run({tpl.string(), "-o", out.string()});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "已写出格式画像 -> " + out.string() + "\n");
  EXPECT_EQ(files::read_file(out), expected_json());  // no final line break in the file
  // An existing file is replaced.
  files::atomic_write(out, "{}");
  Outcome again = run({tpl.string(), "-o", out.string()});
  EXPECT_EQ(again.rc, 0);
  EXPECT_EQ(files::read_file(out), expected_json());
}

TEST_F(CliTest, UsageAndMissingValues) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {tpl.string(), "-o"}, {"-o"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "用法: format-profile 模板.docx [-o profile.json]\n");
  }
  // An empty -o value is an error naming the option, not a silent switch to printing.
  std::ostringstream o, e;
  try {
    main({"format-profile", tpl.string(), "-o", ""}, o, e);
    ADD_FAILURE() << "no error";
  } catch (const Error& err) {
    EXPECT_TRUE(std::string(err.what()).starts_with("选项 -o 的值不能为空")) << err.what();
  }
  EXPECT_EQ(o.str(), "");
}

TEST_F(CliTest, OptionsMayPrecedeTheTemplate) {
  const fs::path out = dir / "first.json";
  Outcome r = run({"-o", out.string(), tpl.string()});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(files::read_file(out), expected_json());
}

TEST_F(CliTest, RefusesToOverwriteTheTemplate) {
  const std::string before = files::read_file(tpl);
  std::ostringstream o, e;
  try {
    main({"format-profile", tpl.string(), "-o", (dir / "." / tpl.filename()).string()}, o, e);
    FAIL() << "no error";
  } catch (const Error& err) {
    EXPECT_TRUE(std::string(err.what()).starts_with("输出文件不能与输入文件相同")) << err.what();
  }
  EXPECT_EQ(o.str(), "");
  EXPECT_EQ(files::read_file(tpl), before);
}

TEST_F(CliTest, FailedExtractionWritesNothing) {
  const fs::path bad = dir / "bad.docx";
  files::atomic_write(bad, "not a zip");
  const fs::path out = dir / "p.json";
  std::ostringstream o, e;
  EXPECT_THROW(main({"format-profile", bad.string(), "-o", out.string()}, o, e), Error);
  EXPECT_EQ(o.str(), "");
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace dorvane::format_profile
