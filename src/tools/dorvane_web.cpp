/*
 * Runs the server entry through run_tool, without the document tools' heap tuning.
 */
#include "engine/api_server.hpp"
#include "tools/tool_main.hpp"

int main(int argc, char** argv) {
  return dorvane::tools::run_tool(dorvane::api_server::main, argc, argv);
}
