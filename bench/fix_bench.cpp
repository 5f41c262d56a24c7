// A whole fix run and a whole check report of the largest corpus thesis, against the floor of inflating and parsing its main
// part. Run through bench/run, which prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "base/files.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/format_checker/cli.hpp"
#include "core/headings_fix/fix.hpp"

namespace fs = std::filesystem;
using namespace dorvane;

namespace {

fs::path largest_thesis() {
  if (const char* env = std::getenv("DORVANE_BENCH_THESIS"); env && *env) return env;
  fs::path dir = fs::path(DORVANE_SOURCE_DIR).parent_path() / "shared/corpus/theses";
  fs::path best = fs::path(DORVANE_SOURCE_DIR) / "samples/示例论文.docx";
  uintmax_t best_size = 0;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".docx" && e.file_size() > best_size) {
        best_size = e.file_size();
        best = e.path();
      }
    }
  }
  return best;
}

struct Inputs {
  fs::path dir, thesis;
  Inputs() : dir(files::make_temp_dir("zuk_bench_")), thesis(largest_thesis()) {}
  ~Inputs() { files::remove_tree(dir); }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

void BM_floor(benchmark::State& st) {
  for (auto _ : st) {
    zip::Reader z(inputs().thesis);
    std::string data = z.read("word/document.xml");
    pugi::xml_document doc;
    auto r = doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                             pugi::encoding_utf8);
    benchmark::DoNotOptimize(r);
  }
}

void BM_fix(benchmark::State& st) {
  const fs::path dst = inputs().dir / "fixed.docx";
  for (auto _ : st) {
    Json profile;
    std::ostringstream err;
    headings_fix::FixContext fx;
    auto res = headings_fix::fix(inputs().thesis, dst, profile, true, fx, err);
    benchmark::DoNotOptimize(res.applied.data());
  }
}

// The check report with the general rules, as format-checker prints it.
void BM_check(benchmark::State& st) {
  const std::vector<std::string> args{"format-checker", files::to_utf8(inputs().thesis)};
  for (auto _ : st) {
    std::ostringstream out, err;
    int rc = format_checker::main(args, out, err);
    benchmark::DoNotOptimize(rc);
  }
}

}  // namespace

BENCHMARK(BM_check)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fix)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
