// Every tool over the hostile documents of tests/data/hostile (and the zip bombs, made at test
// time): a clear Chinese error or a sound result, never a crash, a hang or a memory blow-up.
// The time each pair takes is bounded in the Release run of bench/hostile.py; here a hang guard only,
// since the sanitizer build on a busy machine says nothing about the program's speed.
#include <gtest/gtest.h>
#include <utility>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

constexpr auto kHangGuard = std::chrono::seconds(120);
// 1 GiB is the program's bound, measured in Release by bench/hostile.py. Under the sanitizers the
// shadow memory, redzones and the freed-memory quarantine come on top (about twice as much on the
// largest inputs), so this build's guard only catches a blow-up.
#if defined(__SANITIZE_ADDRESS__)
#define DORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORVANE_ASAN 1
#endif
#endif
#ifdef DORVANE_ASAN
constexpr long kMemoryLimitKiB = 2L << 20;
#else
constexpr long kMemoryLimitKiB = 1L << 20;
#endif

const fs::path& hostile_dir() {
  static const fs::path d = testing::source_dir() / "tests" / "data" / "hostile";
  return d;
}

const std::vector<std::string> kBig = {"zip_bomb.docx", "zip_bomb_lying.docx", "zip_bomb_total.docx"};

std::vector<std::string> hostile_names() {
  std::vector<std::string> names = kBig;
  for (const auto& e : fs::directory_iterator(hostile_dir())) {
    if (e.path().extension() == ".docx") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin() + static_cast<long>(kBig.size()), names.end());
  return names;
}

long children_maxrss_kib() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_maxrss;
}

// The largest part of ASan's footprint is its shadow map, which the kernel counts only as far as
// touched, so the children's peak resident size is a fair measure under the sanitizers as well.
struct Outcome {
  process::Result r;
  double seconds = 0;
  long maxrss_kib = 0;  // of this child when it set a new peak, else 0
};

Outcome run_tool(const std::vector<std::string>& args) {
  process::Options opts;
  opts.timeout = kHangGuard;
  const long before = children_maxrss_kib();
  const auto t0 = std::chrono::steady_clock::now();
  Outcome o;
  o.r = process::run(args, opts);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long after = children_maxrss_kib();
  o.maxrss_kib = after > before ? after : 0;
  return o;
}

bool has_cjk(const std::string& s) {
  // Any three-byte UTF-8 sequence in U+4E00..U+9FFF (lead bytes E4..E9).
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xE4 && c <= 0xE9) return true;
  }
  return false;
}

void expect_sound(const std::string& what, const Outcome& o) {
  SCOPED_TRACE(what);
  std::printf("%-26s %6.2f s %8ld KiB exit %d\n", what.c_str(), o.seconds, o.maxrss_kib, o.r.exit_code);
  EXPECT_FALSE(o.r.timed_out) << "still running after the hang guard, " << o.seconds << " s";
  EXPECT_EQ(o.r.signal, 0) << o.r.err;
  EXPECT_LT(o.maxrss_kib, kMemoryLimitKiB) << "peak resident size " << o.maxrss_kib << " KiB";
  for (const char* bad : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called"}) {
    EXPECT_EQ(o.r.err.find(bad), std::string::npos) << o.r.err;
  }
  EXPECT_TRUE(o.r.exit_code == 0 || o.r.exit_code == 1) << o.r.exit_code << "\n" << o.r.err;
  if (o.r.exit_code != 0) {
    EXPECT_TRUE(has_cjk(o.r.err)) << "no Chinese message: " << o.r.err;
  }
}

// A written copy must open again.
void expect_opens(const fs::path& out) {
  if (!fs::exists(out)) return;
  EXPECT_NO_THROW(docxutils::load(out)) << out;
}

class Hostile : public ::testing::TestWithParam<std::string> {
 protected:
  static fs::path profile_path() {
    static const fs::path p = [] {
      const fs::path dir = testing::scratch_dir("hostile-profile");
      const fs::path tpl = testing::DocxBuilder()
                               .body(testing::para("第1章 绪论", "Heading1"))
                               .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
                               .write(dir / "模板.docx");
      const fs::path json = dir / "profile.json";
      process::Result r = process::run({files::to_utf8(testing::tool_path("format-profile")),
                                        files::to_utf8(tpl), "-o", files::to_utf8(json)});
      if (r.exit_code != 0 || !fs::exists(json)) ADD_FAILURE() << "format-profile: " << r.err;
      return json;
    }();
    return p;
  }

  fs::path input() {
    const std::string& name = GetParam();
    if (std::find(kBig.begin(), kBig.end(), name) == kBig.end()) return hostile_dir() / name;
    const fs::path dir = testing::scratch_dir("hostile-big");
    process::Options opts;
    opts.timeout = std::chrono::seconds(120);
    process::Result r = process::run({"/usr/bin/python3", files::to_utf8(hostile_dir() / "make_hostile.py"),
                                      "--big", files::to_utf8(dir), name},
                                     opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return dir / name;
  }
};

TEST_P(Hostile, EveryToolAnswersSoundly) {
  const fs::path in = input();
  ASSERT_TRUE(fs::exists(in)) << in;
  const std::string src = files::to_utf8(in);
  const fs::path out_dir = testing::scratch_dir("hostile-out");
  auto tool = [](const char* name) { return files::to_utf8(testing::tool_path(name)); };

  expect_sound("format-profile",
               run_tool({tool("format-profile"), src, "-o", files::to_utf8(out_dir / "p.json")}));
  expect_sound("format-check", run_tool({tool("format-check"), src, files::to_utf8(profile_path()), "-o",
                                         files::to_utf8(out_dir / "r.md")}));
  const fs::path ref_out = out_dir / "refs.docx";
  expect_sound("ref-reformat", run_tool({tool("ref-reformat"), src, "-o", files::to_utf8(ref_out)}));
  expect_opens(ref_out);

  // Tools that are not built yet in this tree are skipped, not failed.
  if (fs::exists(testing::tool_path("format-checker"))) {
    expect_sound("format-checker", run_tool({tool("format-checker"), src, "--json"}));
    expect_sound("format-checker --profile",
                 run_tool({tool("format-checker"), src, "--profile", files::to_utf8(profile_path()), "-o",
                           files::to_utf8(out_dir / "c.md")}));
  }
  if (fs::exists(testing::tool_path("headings-fix"))) {
    const fs::path fixed = out_dir / "fixed.docx";
    expect_sound("headings-fix", run_tool({tool("headings-fix"), src, files::to_utf8(fixed), "--profile",
                                           files::to_utf8(profile_path())}));
    expect_opens(fixed);
  }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = info.param.substr(0, info.param.size() - 5);  // without ".docx"
  for (char& c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(Documents, Hostile, ::testing::ValuesIn(hostile_names()), test_name);

}  // namespace
}  // namespace dorvane
