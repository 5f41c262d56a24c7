// Profile extraction of the largest corpus template against the floor of inflating and parsing its
// main part. Run through bench/run, which prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/format_profile/extract.hpp"

namespace fs = std::filesystem;
using namespace dorvane;

namespace {

// DORVANE_BENCH_TEMPLATE, else the largest template of the corpus, else the bundled sample.
const fs::path& template_path() {
  static const fs::path p = [] {
    if (const char* env = std::getenv("DORVANE_BENCH_TEMPLATE"); env && *env) return fs::path(env);
    fs::path dir = fs::path(DORVANE_SOURCE_DIR).parent_path() / "shared/corpus/templates";
    fs::path best;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
      uintmax_t best_size = 0;
      for (const auto& e : fs::directory_iterator(dir)) {
        const auto ext = e.path().extension();
        if (ext != ".docx" && ext != ".dotx" && ext != ".dotm" && ext != ".docm") continue;
        if (e.file_size() > best_size) {
          best_size = e.file_size();
          best = e.path();
        }
      }
    }
    if (best.empty()) best = fs::path(DORVANE_SOURCE_DIR) / "samples/示例模板.docx";
    return best;
  }();
  return p;
}

void BM_floor(benchmark::State& st) {
  for (auto _ : st) {
    zip::Reader z(template_path());
    std::string data = z.read("word/document.xml");
    pugi::xml_document doc;
    auto r = doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                             pugi::encoding_utf8);
    benchmark::DoNotOptimize(r);
  }
  st.SetLabel(template_path().filename().string());
}

void BM_extract(benchmark::State& st) {
  for (auto _ : st) {
    Json p = format_profile::extract(template_path());
    benchmark::DoNotOptimize(p);
  }
  st.SetLabel(template_path().filename().string());
}

}  // namespace

BENCHMARK(BM_floor)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extract)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
