// Reading and writing a thesis package against the floor of inflating and parsing its main part.
// Run through bench/run, which prints the ratios.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "base/files.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"
#include "bench_common.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/writer.hpp"

namespace fs = std::filesystem;
using namespace dorvane;

namespace {

fs::path base_thesis() {
  if (const char* env = std::getenv("DORVANE_BENCH_THESIS"); env && *env) return env;
  fs::path corpus = fs::path(DORVANE_SOURCE_DIR).parent_path() / "shared/corpus/theses/swjtu-2023-full.docx";
  if (fs::exists(corpus)) return corpus;
  return fs::path(DORVANE_SOURCE_DIR) / "samples/示例论文.docx";
}

// The same thesis with its body repeated ten times (the final section break once, at the end).
fs::path make_tenfold(const fs::path& src, const fs::path& dir) {
  zip::Reader z(src);
  std::string xml_text = z.read("word/document.xml");
  size_t body_open = xml_text.find("<w:body>");
  size_t sect = xml_text.rfind("<w:sectPr");
  size_t body_close = xml_text.rfind("</w:body>");
  if (body_open == std::string::npos || body_close == std::string::npos) return src;
  body_open += 8;
  if (sect == std::string::npos || sect < body_open) sect = body_close;
  std::string inner = xml_text.substr(body_open, sect - body_open);
  std::string out = xml_text.substr(0, body_open);
  for (int i = 0; i < 10; ++i) out += inner;
  out += xml_text.substr(sect);
  fs::path dst = dir / "tenfold.docx";
  zip::copy_with_replacements(z, dst, {{"word/document.xml", out}});
  return dst;
}

struct Inputs {
  fs::path dir, one, ten;
  Inputs() {
    dir = files::make_temp_dir("zuk_bench_");
    one = base_thesis();
    ten = make_tenfold(one, dir);
  }
  ~Inputs() { files::remove_tree(dir); }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

const fs::path& pick(int which) { return which == 0 ? inputs().one : inputs().ten; }

void BM_floor(benchmark::State& st) {
  const fs::path& p = pick(static_cast<int>(st.range(0)));
  for (auto _ : st) bench::parse_floor(p);
}

void BM_read(benchmark::State& st) {
  const fs::path& p = pick(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto pkg = docxutils::load(p);
    auto styles = docxutils::load_styles(p);
    auto paras = docxutils::paragraphs(pkg.root(), &styles);
    benchmark::DoNotOptimize(paras.data());
    pkg.close();
  }
}

void BM_roundtrip(benchmark::State& st) {
  const fs::path& p = pick(static_cast<int>(st.range(0)));
  fs::path dst = inputs().dir / ("rt" + std::to_string(st.range(0)) + ".docx");
  for (auto _ : st) {
    auto pkg = docxutils::load(p);
    docxutils::PartMap parts;
    parts.set("word/document.xml", docxutils::to_doc_xml(pkg.doc));
    docxutils::write_docx_files(p, dst, parts);
    pkg.close();
  }
}

}  // namespace

// Argument 0: the thesis; 1: the same thesis ten times over.
BENCHMARK(BM_floor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_roundtrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
