// A whole fix run and a whole check report of the largest corpus thesis, against the floor of inflating and parsing its main
// part. Run through bench/run, which prints the ratio.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "base/files.hpp"
#include "bench_common.hpp"
#include "core/format_checker/cli.hpp"
#include "core/headings_fix/fix.hpp"

namespace fs = std::filesystem;
using namespace dorvane;

namespace {

using dorvane::bench::largest_thesis;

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
  for (auto _ : st) bench::parse_floor(inputs().thesis);
}

void BM_fix(benchmark::State& st) {
  const fs::path dst = inputs().dir / "fixed.docx";
  for (auto _ : st) {
    Json profile;
    std::ostringstream err;
    headings_fix::FixContext fx;
    auto res = headings_fix::fix(inputs().thesis, dst, profile, fx, err);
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
