/*
 * Wraps the headings_fix entry in the shared document-tool process handling.
 */
#include "core/headings_fix/cli.hpp"
#include "tools/tool_main.hpp"

int main(int argc, char** argv) {
  return dorvane::tools::run_document_tool(dorvane::headings_fix::main, argc, argv);
}
