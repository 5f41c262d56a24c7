/*
 * Runs the format_checker entry with document-tool heap settings and error reporting.
 */
#include "core/format_checker/cli.hpp"
#include "tools/tool_main.hpp"

int main(int argc, char** argv) {
  return dorvane::tools::run_document_tool(dorvane::format_checker::main, argc, argv);
}
