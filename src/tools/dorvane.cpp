#include "gui/start.hpp"
#include "tools/tool_main.hpp"

int main(int argc, char** argv) { return dorvane::tools::run_tool(dorvane::gui::main, argc, argv); }
