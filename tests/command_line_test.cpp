// Every program's answer to --help, -h, --version and an option it does not know.
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "support/corpus.hpp"

namespace dorvane {
namespace {

process::Result run_program(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {testing::tool_path(name).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  process::Options opts;
  opts.timeout = std::chrono::milliseconds(60000);
  opts.cwd = testing::scratch_dir("cmdline-" + name);
  // The window's help and errors come before any display is opened.
  opts.extra_env["DISPLAY"] = "";
  return process::run(argv, opts);
}

TEST(CommandLine, HelpVersionAndUnknownOptions) {
  const std::string version = text::strip(files::read_file(testing::source_dir() / "VERSION"));
  const std::string thesis = (testing::source_dir() / "samples/示例论文.docx").string();
  // Each program with the start of its usage.
  const std::vector<std::pair<std::string, std::string>> programs = {
      {"format-profile", "用法: format-profile 模板.docx"},
      {"format-checker", "\n文档格式自动校验脚本"},
      {"format-check", "用法: format-check 客户论文.docx profile.json"},
      {"headings-fix", "用法: headings-fix 输入.docx 输出.docx"},
      {"ref-reformat", "用法: ref-reformat 输入.docx"},
      {"dorvane", "用法: dorvane\n"},
      {"dorvane-web", "用法: dorvane-web [--no-browser]\n"},
  };
  for (const auto& [name, usage] : programs) {
    SCOPED_TRACE(name);
    const process::Result help = run_program(name, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with(usage)) << help.out;
    EXPECT_EQ(help.err, "");
    const process::Result h = run_program(name, {"-h"});
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(h.out, help.out);

    for (const std::vector<std::string>& line : {std::vector<std::string>{"--version"}, {thesis, "--version"}}) {
      const process::Result v = run_program(name, line);
      EXPECT_EQ(v.exit_code, 0);
      EXPECT_EQ(v.out, name + " " + version + "\n");
      EXPECT_EQ(v.err, "");
    }

    // Named as an option, before or after a file, and never opened as one.
    for (const std::vector<std::string>& line : {std::vector<std::string>{"--bogus"}, {"--bogus", thesis, "o.docx"},
                                                 {thesis, "o.docx", "-x"}}) {
      const process::Result bad = run_program(name, line);
      const std::string opt = line[0] == thesis ? "-x" : "--bogus";
      EXPECT_EQ(bad.exit_code, 1);
      EXPECT_EQ(bad.out, "");
      EXPECT_EQ(bad.err, "错误：未知选项：" + opt + "（可用 " + name + " --help 查看用法）\n");
    }
  }
}

}  // namespace
}  // namespace dorvane
