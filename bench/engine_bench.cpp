// The engine's check report and fix of the largest corpus thesis, in process, against the same run of
// the executables as child processes (BM_engine_X beside BM_exe_X), and the LibreOffice conversion of
// each corpus legacy file (BM_soffice_<name>), and a batch's conversion of 1 and 10 copies of the
// smallest corpus legacy file, by one call for all (BM_convert_batched/N) beside one call per file
// (BM_convert_per_file/N, what a batch did before). Run through bench/run, which prints the ratios.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "bench_common.hpp"
#include "engine/engine.hpp"

namespace fs = std::filesystem;
using namespace dorvane;

namespace {

using dorvane::bench::corpus;
using dorvane::bench::largest_thesis;

struct Inputs {
  fs::path dir, thesis;
  std::string t, fixed;
  Inputs() : dir(files::make_temp_dir("zuk_bench_")), thesis(largest_thesis()) {
    t = files::to_utf8(thesis);
    fixed = files::to_utf8(dir / "fixed.docx");
  }
  ~Inputs() { files::remove_tree(dir); }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

std::string exe(const char* name) { return (fs::path(DORVANE_BINARY_DIR) / name).string(); }

void run_child(benchmark::State& st, const std::vector<std::string>& argv) {
  process::Result r = process::run(argv);
  if (r.exit_code != 0) st.SkipWithError(("child failed: " + r.err).c_str());
  benchmark::DoNotOptimize(r.out.data());
}

void BM_floor(benchmark::State& st) {
  for (auto _ : st) bench::parse_floor(inputs().thesis);
}

void BM_engine_check(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(engine::run_check(inputs().t).data());
}
void BM_exe_check(benchmark::State& st) {
  for (auto _ : st) run_child(st, {exe("format-checker"), inputs().t});
}

// The fix with its change report and workbook, as the desktop program asks for it.
void BM_engine_fix(benchmark::State& st) {
  engine::FixOptions o;
  o.report_docx = files::to_utf8(inputs().dir / "report.docx");
  o.xlsx_path = files::to_utf8(inputs().dir / "details.xlsx");
  for (auto _ : st) benchmark::DoNotOptimize(engine::run_fix_headings(inputs().t, inputs().fixed, o).data());
}
void BM_exe_fix(benchmark::State& st) {
  for (auto _ : st) {
    run_child(st, {exe("headings-fix"), inputs().t, inputs().fixed, "--report",
                   files::to_utf8(inputs().dir / "report.docx"), "--xlsx",
                   files::to_utf8(inputs().dir / "details.xlsx")});
  }
}

void BM_soffice(benchmark::State& st, const fs::path& doc) {
  for (auto _ : st) {
    engine::ConvJob job;
    engine::Normalized n = engine::normalize_input(files::to_utf8(doc), job);
    benchmark::DoNotOptimize(n.docx_path.data());
    engine::cleanup_conv_dirs(job);
  }
}

// N copies of `doc` under names of their own, in a folder that lives as long as the program.
std::vector<std::string> copies(const fs::path& doc, int n) {
  static const fs::path dir = files::make_temp_dir("zuk_bench_conv_");
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const fs::path p = dir / ("论文" + std::to_string(i + 1) + doc.extension().string());
    std::error_code ec;
    if (!fs::exists(p)) fs::copy_file(doc, p, ec);
    out.push_back(files::to_utf8(p));
  }
  return out;
}

void BM_convert_batched(benchmark::State& st, const fs::path& doc) {
  const std::vector<std::string> paths = copies(doc, static_cast<int>(st.range(0)));
  for (auto _ : st) {
    engine::ConvJob job;
    for (const engine::NormalizedInput& n : engine::normalize_inputs(paths, job)) {
      if (!n.normalized) st.SkipWithError(n.error.c_str());
    }
    engine::cleanup_conv_dirs(job);
  }
}

void BM_convert_per_file(benchmark::State& st, const fs::path& doc) {
  const std::vector<std::string> paths = copies(doc, static_cast<int>(st.range(0)));
  for (auto _ : st) {
    engine::ConvJob job;
    for (const std::string& p : paths) benchmark::DoNotOptimize(engine::normalize_input(p, job).docx_path.data());
    engine::cleanup_conv_dirs(job);
  }
}

}  // namespace

BENCHMARK(BM_floor)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_check)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_exe_check)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_fix)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_exe_fix)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::error_code ec;
  if (engine::find_soffice() && fs::is_directory(corpus() / "legacy", ec)) {
    fs::path smallest;
    for (const auto& e : fs::directory_iterator(corpus() / "legacy")) {
      const std::string ext = e.path().extension().string();
      if (ext != ".doc" && ext != ".wps") continue;
      // Each conversion starts a fresh LibreOffice with a profile of its own: seconds, so a few runs.
      benchmark::RegisterBenchmark(("BM_soffice_" + e.path().filename().string()).c_str(), BM_soffice, e.path())
          ->Iterations(2)
          ->Unit(benchmark::kMillisecond);
      if (smallest.empty() || e.file_size() < fs::file_size(smallest)) smallest = e.path();
    }
    if (!smallest.empty()) {
      for (auto [name, fn] : {std::pair{"BM_convert_batched", &BM_convert_batched},
                              std::pair{"BM_convert_per_file", &BM_convert_per_file}}) {
        benchmark::RegisterBenchmark(name, fn, smallest)->Arg(1)->Arg(10)->Iterations(1)->UseRealTime()->Unit(
            benchmark::kMillisecond);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
