/*
 * Checks how a command line is split into options, operands and a help request, and the exact
 * wording of the errors. The tests push tables of lines through parse_line, which puts a program
 * name in front and calls parse with kSpec. Accepted lines are judged by the returned Args,
 * refused ones by the whole text of the caught Error. The tests share only constants, so their
 * order does not matter.
 */
#include "base/cli.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace dorvane::cli {
namespace {

using Strings = std::vector<std::string>;

// One flag, two options that take a value, and room for two operands: a third is reported as the
// extra one.
const Spec kSpec{"tool", {"--json"}, {"-o", "--profile"}, 2};

// Takes its own copy, so the insertion leaves the caller's table row as it was. An empty line
// reaches parse as {"tool"} and must still give no operands.
Args parse_line(Strings line) {
  line.insert(line.begin(), "tool");
  return parse(line, kSpec);
}

TEST(Cli, OperandsAndOptionsInAnyOrder) {
  struct Case {
    Strings line;
    Strings operands;
    bool json;
    // Unset means the option was not given a value, which differs from any string, an empty one
    // included.
    std::optional<std::string> o, profile;
    // An option that ends the line without its value is reported in the result, not thrown.
    std::string missing;
  };
  const std::vector<Case> cases = {
      {{"a.docx"}, {"a.docx"}, false, {}, {}, ""},
      {{"--json", "a.docx", "b.json"}, {"a.docx", "b.json"}, true, {}, {}, ""},
      {{"-o", "r.md", "a.docx"}, {"a.docx"}, false, "r.md", {}, ""},
      // A value is taken whatever it looks like.
      {{"a.docx", "-o", "-r.md", "--profile", "--json"}, {"a.docx"}, false, "-r.md", "--json", ""},
      {{"a.docx", "-o", "--"}, {"a.docx"}, false, "--", {}, ""},
      // After "--" every argument is a file, an option's name too.
      {{"-o", "r.md", "--", "-x.docx", "--json"}, {"-x.docx", "--json"}, false, "r.md", {}, ""},
      {{"--", "--help"}, {"--help"}, false, {}, {}, ""},
      {{"--json", "--json", "a.docx"}, {"a.docx"}, true, {}, {}, ""},
      {{"a.docx", "--profile"}, {"a.docx"}, false, {}, {}, "--profile"},
      {{}, {}, false, {}, {}, ""},
  };
  for (const Case& c : cases) {
    const Args a = parse_line(c.line);
    EXPECT_EQ(a.operands, c.operands) << c.line.size();
    EXPECT_EQ(a.has("--json"), c.json);
    EXPECT_EQ(a.value("-o"), c.o);
    EXPECT_EQ(a.value("--profile"), c.profile);
    EXPECT_EQ(a.missing_value, c.missing);
    EXPECT_FALSE(a.help);
  }
}

TEST(Cli, ARepeatedValueOrAnExtraFileIsAnErrorNamingIt) {
  struct Case {
    Strings line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"a.docx", "-o", "r.md", "-o", "x.md"}, "选项 -o 只能给出一次"},
      {{"--profile", "p.json", "a.docx", "--profile", "/nonexistent.json"}, "选项 --profile 只能给出一次"},
      {{"a.docx", "-o", "r.md", "-o"}, "选项 -o 只能给出一次"},
      {{"a.docx", "b.json", "c.docx"}, "多余的参数：c.docx"},
      {{"a.docx", "b.json", "--", "-c.docx", "d.docx"}, "多余的参数：-c.docx"},
      // An unknown option is named first, a repeated one before an extra file.
      {{"a.docx", "b.json", "c.docx", "-o", "1", "-o", "2", "--bogus"}, "未知选项：--bogus"},
      {{"a.docx", "b.json", "c.docx", "-o", "1", "-o", "2"}, "选项 -o 只能给出一次"},
      // Empty is never taken for absent, and is named as empty.
      {{"a.docx", "-o", ""}, "选项 -o 的值不能为空"},
      {{"a.docx", "--profile", "", "-o", "r.md"}, "选项 --profile 的值不能为空"},
      {{"a.docx", "b.json", ""}, "多余的参数：\"\"（空参数）"},
      {{"", "b.json"}, "文件参数不能为空（给出的是 \"\"）"},
      {{"a.docx", "--", ""}, "文件参数不能为空（给出的是 \"\"）"},
      {{"a.docx", "", "-o", ""}, "选项 -o 的值不能为空"},
  };
  for (const Case& c : cases) {
    try {
      parse_line(c.line);
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      // The hint is the same for every row, so the table holds only the part that differs.
      EXPECT_EQ(std::string(e.what()), c.message + "（可用 tool --help 查看用法）");
    }
    // Help is the answer whatever else the line holds.
    Strings with_help = c.line;
    // Placed first because at the end it could lose its meaning: after a trailing "-o" it would be
    // that option's value, and after "--" a file.
    with_help.insert(with_help.begin(), "--help");
    EXPECT_TRUE(parse_line(with_help).help);
  }
}

TEST(Cli, UnknownOptionsAreErrorsUnlessHelpIsAsked) {
  for (const Strings& line : std::vector<Strings>{{"--help"}, {"-h"}, {"a.docx", "--bogus", "--help"}, {"-h", "-x"}})
    EXPECT_TRUE(parse_line(line).help) << line[0];
  // The value of an option is never the help request.
  EXPECT_FALSE(parse_line({"a.docx", "-o", "--help"}).help);
  // A lone "-" is refused like any unknown option, and "--json=1" shows that a name must match
  // whole. The loop variable is a std::string because the message below is joined with +, which
  // two character pointers do not allow.
  for (const std::string bad : {"--bogus", "-x", "-", "--json=1", "--version"}) {
    try {
      parse_line({"a.docx", bad});
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "未知选项：" + bad + "（可用 tool --help 查看用法）");
    }
  }
}

}  // namespace
}  // namespace dorvane::cli
