/*
 * Passes the format_profile entry and the raw arguments to run_document_tool.
 */
#include "core/format_profile/cli.hpp"
#include "tools/tool_main.hpp"

int main(int argc, char** argv) { return dorvane::tools::run_document_tool(dorvane::format_profile::main, argc, argv); }
