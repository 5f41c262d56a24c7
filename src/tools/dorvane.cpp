#include "base/cli.hpp"
#include "gui/start.hpp"
#include "tools/tool_main.hpp"

int main(int argc, char** argv) {
  return dorvane::tools::run_tool(
      [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
        // The window takes no options; its arguments are read nowhere else.
        if (dorvane::cli::parse(args, {"dorvane", {}, {}}).help) {
          out << "用法: dorvane\n  打开 Dorvane 导师版的桌面窗口（需要图形显示）。\n";
          return 0;
        }
        return dorvane::gui::main(args, out, err);
      },
      argc, argv);
}
