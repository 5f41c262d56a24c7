// The desktop program started where no display is available.
#include <gtest/gtest.h>

#include "base/process.hpp"
#include "support/corpus.hpp"

namespace dorvane::gui {
namespace {

TEST(DorvaneProgram, WithoutADisplayExplainsTheMissingToolkitAndEndsWithStatusOne) {
  process::Options opts;
  opts.timeout = std::chrono::seconds(120);
  opts.extra_env["DISPLAY"] = "";
  const auto r = process::run({testing::tool_path("dorvane").string()}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "无法启动：当前环境缺少 Tk 图形库。\n\n"
            "请使用官方安装包重新安装运行环境（勾选 tcl/tk 组件），\n"
            "或下载本软件官方发布的 Windows / macOS / Linux 版本。\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace dorvane::gui
