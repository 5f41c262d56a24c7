/*
 * Runs the format_check entry as a document tool, returning its status.
 */
#include "core/format_check/format_check.hpp"
#include "tools/tool_main.hpp"

int main(int argc, char** argv) {
  return dorvane::tools::run_document_tool(dorvane::format_check::main, argc, argv);
}
