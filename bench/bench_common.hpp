#pragma once
// What the benchmark programs share: the thesis they measure and the floor they are measured against.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/xml.hpp"
#include "base/zip.hpp"

namespace dorvane::bench {

// DORVANE_CORPUS, else ../shared/corpus beside the project.
inline std::filesystem::path corpus() {
  if (const char* env = std::getenv("DORVANE_CORPUS"); env && *env) return env;
  return std::filesystem::path(DORVANE_SOURCE_DIR).parent_path() / "shared/corpus";
}

// DORVANE_BENCH_THESIS, else the largest corpus thesis, else the bundled sample.
inline std::filesystem::path largest_thesis() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("DORVANE_BENCH_THESIS"); env && *env) return env;
  fs::path best = fs::path(DORVANE_SOURCE_DIR) / "samples/示例论文.docx";
  uintmax_t best_size = 0;
  std::error_code ec;
  if (fs::is_directory(corpus() / "theses", ec)) {
    for (const auto& e : fs::directory_iterator(corpus() / "theses")) {
      if (e.path().extension() == ".docx" && e.file_size() > best_size) {
        best_size = e.file_size();
        best = e.path();
      }
    }
  }
  return best;
}

// The floor: inflating word/document.xml with our ZIP reader and parsing it with pugixml.
inline void parse_floor(const std::filesystem::path& docx) {
  zip::Reader z(docx);
  std::string data = z.read("word/document.xml");
  pugi::xml_document doc;
  auto r = doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  benchmark::DoNotOptimize(r);
}

}  // namespace dorvane::bench
