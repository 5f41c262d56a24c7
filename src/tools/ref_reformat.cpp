/*
 * Runs ref_reformat::main as a document tool, through a lambda that calls it with exactly the
 * arguments and two streams.
 */
#include "core/ref_reformat/writeback.hpp"
#include "tools/tool_main.hpp"

int main(int argc, char** argv) {
  return dorvane::tools::run_document_tool(
      [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
        return dorvane::ref_reformat::main(args, out, err);
      },
      argc, argv);
}
