#pragma once
// The process edge of a document tool: arguments in, the tool's entry with the standard streams,
// and any error that escapes becomes its Chinese message on standard error and status 1.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace dorvane::tools {

template <class Entry>
int run_tool(Entry entry, int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  try {
    int rc = entry(args, std::cout, std::cerr);
    std::cout.flush();
    return rc;
  } catch (const std::bad_alloc&) {
    std::cerr << "错误：内存不足，文件可能已损坏或过大。\n";
  } catch (const std::exception& e) {
    std::cerr << "错误：" << e.what() << "\n";
  }
  return 1;
}

}  // namespace dorvane::tools
