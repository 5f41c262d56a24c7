// Every program's answer to --help, -h, --version and an option it does not know; the document
// tools' answer to an option given twice, a file too many, an empty value, "--" and -o in JSON mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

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


// ---- repeated options, extra files, "--" ----------------------------------------------------

namespace fs = std::filesystem;

process::Result run_in(const fs::path& dir, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {testing::tool_path(name).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  process::Options opts;
  opts.timeout = std::chrono::milliseconds(300000);  // a hang guard
  opts.cwd = dir;
  return process::run(argv, opts);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A thesis with a heading, a body paragraph and a reference list, named `name` in `dir`.
fs::path thesis_named(const fs::path& dir, const std::string& name) {
  return testing::DocxBuilder()
      .body(testing::para("第1章 绪论", "Heading1"))
      .body(testing::para("正文,这是一段正文."))
      .body(testing::para("参考文献", "Heading1"))
      .body(testing::para("[1] 张三.论文题名[J].期刊名,2020,1(2):3-4."))
      .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
      .write(dir / name);
}

struct Folder {
  fs::path dir;
  std::set<std::string> before;
};

// The thesis 论文.docx and its profile 画像.json, in a folder of their own.
Folder thesis_and_profile(const std::string& label) {
  Folder f{testing::scratch_dir("cmdline-" + label), {}};
  thesis_named(f.dir, "论文.docx");
  const process::Result p = run_in(f.dir, "format-profile", {"论文.docx", "-o", "画像.json"});
  EXPECT_EQ(p.exit_code, 0) << p.err;
  f.before = names_in(f.dir);
  return f;
}

TEST(CommandLine, ARepeatedValueOrAFileTooManyIsNamedAndNothingIsWritten) {
  const Folder f = thesis_and_profile("refused");
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string message;  // without the hint to --help
  };
  const std::vector<Case> cases = {
      {"format-checker", {"论文.docx", "-o", "a.md", "-o", "b.md"}, "选项 -o 只能给出一次"},
      {"format-checker", {"论文.docx", "--profile", "画像.json", "--profile", "/nonexistent.json"},
       "选项 --profile 只能给出一次"},
      {"format-checker", {"论文.docx", "--json", "-o", "j.md", "-o", "k.md"}, "选项 -o 只能给出一次"},
      {"format-profile", {"论文.docx", "-o", "a.json", "-o", "b.json"}, "选项 -o 只能给出一次"},
      {"format-check", {"论文.docx", "画像.json", "-o", "a.md", "-o", "a.md"}, "选项 -o 只能给出一次"},
      {"headings-fix", {"论文.docx", "出.docx", "--report", "r.docx", "--report", "s.docx"}, "选项 --report 只能给出一次"},
      {"headings-fix", {"论文.docx", "出.docx", "--xlsx", "x.xlsx", "--xlsx", "y.xlsx"}, "选项 --xlsx 只能给出一次"},
      {"headings-fix", {"论文.docx", "出.docx", "--author", "甲", "--author", "乙"}, "选项 --author 只能给出一次"},
      {"headings-fix", {"论文.docx", "出.docx", "--profile", "画像.json", "--profile", "画像.json"},
       "选项 --profile 只能给出一次"},
      {"ref-reformat", {"论文.docx", "-o", "a.docx", "-o", "b.docx"}, "选项 -o 只能给出一次"},
      {"ref-reformat", {"论文.docx", "rr.docx"}, "多余的参数：rr.docx"},
      {"format-checker", {"论文.docx", "其他.docx"}, "多余的参数：其他.docx"},
      {"format-checker", {"论文.docx", "--", "-x.docx"}, "多余的参数：-x.docx"},
      {"format-profile", {"论文.docx", "out.json"}, "多余的参数：out.json"},
      {"format-check", {"论文.docx", "画像.json", "r.md"}, "多余的参数：r.md"},
      {"headings-fix", {"论文.docx", "出.docx", "报告.docx"}, "多余的参数：报告.docx"},
      // An empty value is never read as "not given": nothing goes silently to standard output or unwritten.
      {"format-profile", {"论文.docx", "-o", ""}, "选项 -o 的值不能为空"},
      {"format-checker", {"论文.docx", "-o", ""}, "选项 -o 的值不能为空"},
      {"format-checker", {"论文.docx", "--profile", ""}, "选项 --profile 的值不能为空"},
      {"format-check", {"论文.docx", "画像.json", "-o", ""}, "选项 -o 的值不能为空"},
      {"headings-fix", {"论文.docx", "出.docx", "--report", ""}, "选项 --report 的值不能为空"},
      {"headings-fix", {"论文.docx", "出.docx", "--xlsx", ""}, "选项 --xlsx 的值不能为空"},
      {"headings-fix", {"论文.docx", "出.docx", "--author", ""}, "选项 --author 的值不能为空"},
      {"ref-reformat", {"论文.docx", "-o", ""}, "选项 -o 的值不能为空"},
      {"format-checker", {"论文.docx", ""}, "多余的参数：\"\"（空参数）"},
      {"headings-fix", {"论文.docx", "出.docx", ""}, "多余的参数：\"\"（空参数）"},
      {"headings-fix", {"论文.docx", ""}, "文件参数不能为空（给出的是 \"\"）"},
      {"format-check", {"", "画像.json"}, "文件参数不能为空（给出的是 \"\"）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + text::join(c.args, " "));
    const process::Result r = run_in(f.dir, c.tool, c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "错误：" + c.message + "（可用 " + c.tool + " --help 查看用法）\n");
    EXPECT_EQ(names_in(f.dir), f.before);
  }
}

TEST(CommandLine, AfterTwoHyphensAFileMayStartWithOne) {
  const Folder f = thesis_and_profile("dashdash");
  thesis_named(f.dir, "-x.docx");
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string printed;  // the start of standard output
    std::string written;  // the file the run writes, "" for none
  };
  const std::vector<Case> cases = {
      {"format-checker", {"--", "-x.docx"}, "# 论文格式校验报告：-x.docx\n", ""},
      {"format-checker", {"--profile", "画像.json", "--", "-x.docx"}, "# 论文格式校验报告：-x.docx\n", ""},
      {"format-profile", {"-o", "-p.json", "--", "-x.docx"}, "已写出格式画像 -> -p.json\n", "-p.json"},
      {"format-check", {"-o", "-r.md", "--", "-x.docx", "画像.json"}, "# 格式诊断报告（对照学校模板）\n\n论文：-x.docx\n",
       "-r.md"},
      {"headings-fix", {"--", "-x.docx", "-y.docx"}, "# 标题样式套用报告\n", "-y.docx"},
      {"ref-reformat", {"-o", "-z.docx", "--", "-x.docx"}, "# 参考文献重排报告（GB/T 7714）\n", "-z.docx"},
      // The version is an option too: after "--" it is a file's name.
      {"format-checker", {"--", "--version"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + text::join(c.args, " "));
    const process::Result r = run_in(f.dir, c.tool, c.args);
    if (c.printed.empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_THAT(r.err, ::testing::HasSubstr("文件不存在：--version"));
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.printed)) << r.out;
    if (!c.written.empty()) {
      EXPECT_TRUE(fs::is_regular_file(f.dir / c.written));
      fs::remove(f.dir / c.written);
    }
  }
}

// A calling script reads the JSON from standard output: with -o too it is printed, no file is
// written, and standard error says why.
TEST(CommandLine, JsonWithAnOutputFilePrintsTheJsonAndWritesNoFile) {
  const Folder f = thesis_and_profile("json-o");
  const process::Result printed = run_in(f.dir, "format-checker", {"论文.docx", "--profile", "画像.json", "--json"});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_TRUE(json::loads(printed.out).is_object());
  EXPECT_EQ(printed.err, "");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"论文.docx", "--profile", "画像.json", "--json", "-o", "j.md"},
                                               {"-o", "j.md", "--json", "论文.docx", "--profile", "画像.json"}}) {
    SCOPED_TRACE(text::join(args, " "));
    const process::Result r = run_in(f.dir, "format-checker", args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, printed.out);
    EXPECT_EQ(r.err, "提示：--json 不与 -o 同用：JSON 打印到标准输出，不写入 j.md\n");
    EXPECT_EQ(names_in(f.dir), f.before);
  }
  // -o without its file is an error in JSON mode too.
  const process::Result bare = run_in(f.dir, "format-checker", {"论文.docx", "--json", "-o"});
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_EQ(bare.out, "");
  EXPECT_THAT(bare.err, ::testing::HasSubstr("选项 -o 后缺少文件路径"));
  EXPECT_EQ(names_in(f.dir), f.before);
}

}  // namespace
}  // namespace dorvane
