// The batch run of the desktop program over the corpus theses repeated to 30: the check batch, and
// the delivery batch with both deliveries and every report and workbook, through the engine as the
// window runs it. Counters: milliseconds per thesis. Pin it to two processors to compare with the
// goal (30 theses under 10 s): taskset -c 0,1 build/bench/batch_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_common.hpp"
#include "gui/batch.hpp"

namespace fs = std::filesystem;
using namespace dorvane;

namespace {

std::vector<fs::path> thirty_theses() {
  std::vector<fs::path> found;
  std::error_code ec;
  if (fs::is_directory(bench::corpus() / "theses", ec)) {
    for (const auto& e : fs::directory_iterator(bench::corpus() / "theses")) {
      if (e.path().extension() == ".docx") found.push_back(e.path());
    }
  }
  std::sort(found.begin(), found.end());
  if (found.empty()) found.push_back(bench::largest_thesis());
  std::vector<fs::path> out;
  for (std::size_t i = 0; out.size() < 30; ++i) out.push_back(found[i % found.size()]);
  return out;
}

void BM_floor(benchmark::State& st) {
  for (auto _ : st) bench::parse_floor(bench::largest_thesis());
}

void BM_batch(benchmark::State& st, const std::string& mode) {
  const gui::FlowEngine e = gui::engine_flows();
  const std::vector<fs::path> theses = thirty_theses();
  double ms = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    gui::BatchRequest r;
    r.theses = theses;
    r.out_dir = files::make_temp_dir("zuk_batch_");
    r.mode = mode;
    r.fix_mode = "both";
    engine::ConvJob job;
    const gui::BatchOutcome o = gui::run_batch(e, r, job, {});
    gui::write_batch_workbooks(r, o, [](const std::string&) {});
    engine::cleanup_conv_dirs(job);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    st.PauseTiming();
    files::remove_tree(r.out_dir);
    st.ResumeTiming();
  }
  st.counters["theses"] = static_cast<double>(theses.size());
  st.counters["ms_per_thesis"] = ms / static_cast<double>(st.iterations()) / static_cast<double>(theses.size());
}

}  // namespace

BENCHMARK(BM_floor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_batch, check, std::string("check"))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_batch, fix_both, std::string("fix"))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
