// Every tool over the hostile documents of tests/data/hostile (and the zip bombs, made at test
// time): a clear Chinese error or a sound result, never a crash, a hang or a memory blow-up; the
// input untouched, nothing left behind by a failed run, outputs that other people's readers accept.
// Each tool runs once per document and every promise is checked on that one run: under the
// sanitizers the largest documents take minutes.
// The time each pair takes is bounded in the Release run of bench/hostile.py; here a hang guard only,
// since the sanitizer build on a busy machine says nothing about the program's speed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A hang guard only. The largest documents take a tool about 10 s in Release, four times that under
// the sanitizers and twice that again on a busy two-processor machine.
constexpr auto kHangGuard = std::chrono::seconds(600);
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

// The nesting, heading and declaration cases come at n, 2n and 4n, so that their printed times show
// the growth.
const std::vector<std::string> kBig = {"zip_bomb.docx",           "zip_bomb_lying.docx",     "zip_bomb_total.docx",
                                       "part_over_cap.docx",      "parts_over_total.docx",   "text_over_cap.docx",
                                       "markup_over_cap.docx",    "styles_over_cap.docx",    "numbering_under_caps.docx",
                                       "numbering_over_cap.docx", "nested_tables_5000.docx",
                                       "nested_tables_10000.docx", "nested_tables_20000.docx", "nested_controls_5000.docx",
                                       "nested_controls_10000.docx", "nested_controls_20000.docx",
                                       "many_headings_2000.docx", "many_headings_4000.docx", "many_headings_8000.docx",
                                       "many_declarations_12500.docx", "many_declarations_25000.docx",
                                       "many_declarations_50000.docx", "empty_runs_over_cost.docx",
                                       "sections_over_cost.docx", "alternate_over_cost.docx", "fields_over_cost.docx",
                                       "chains_lists_over_cost.docx", "elements_over_cost.docx",
                                       "style_elements_over_cost.docx"};

std::vector<std::string> hostile_names() {
  std::vector<std::string> names = kBig;
  for (const auto& e : fs::directory_iterator(hostile_dir())) {
    if (e.path().extension() == ".docx") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin() + static_cast<long>(kBig.size()), names.end());
  return names;
}

std::string tool(const char* name) { return files::to_utf8(testing::tool_path(name)); }

process::Result run(const std::vector<std::string>& args) {
  process::Options o;
  o.timeout = kHangGuard;
  return process::run(args, o);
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

Outcome run_measured(const std::vector<std::string>& args) {
  const long before = children_maxrss_kib();
  const auto t0 = std::chrono::steady_clock::now();
  Outcome o;
  o.r = run(args);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long after = children_maxrss_kib();
  o.maxrss_kib = after > before ? after : 0;
  return o;
}

bool has_cjk(const std::string& s) {
  // Any three-byte UTF-8 sequence in U+4E00..U+9FFF (lead bytes E4..E9).
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0xE4 && c <= 0xE9) return true;
  }
  return false;
}

void expect_clean_streams(const process::Result& r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_TRUE(text::valid_utf8(r.out)) << "standard output is not UTF-8";
  EXPECT_TRUE(text::valid_utf8(r.err)) << "standard error is not UTF-8";
  for (const char* bad : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called"})
    EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
  // A library's own words may follow in brackets, never stand as the message.
  std::string unbracketed = r.err;
  for (size_t a; (a = unbracketed.find("（")) != std::string::npos;) {
    const size_t b = unbracketed.rfind("）");
    if (b == std::string::npos || b < a) break;
    unbracketed.erase(a, b + std::string("）").size() - a);
  }
  for (const char* bad : {"json.exception", "filesystem error", "Permission denied", "Is a directory",
                          "not supported", "No password"})
    EXPECT_EQ(unbracketed.find(bad), std::string::npos) << r.err;
  if (r.exit_code != 0) {
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has_cjk(r.err)) << "no Chinese message: " << r.err;
  }
}

std::set<std::string> folder_names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Independent readers: every XML member through expat with namespaces (which refuses what is not
// well-formed, duplicate attributes and unbound prefixes included), then python-docx (when the source
// opens in it) or openpyxl. One process judges all of a document's outputs, the source read once.
const char* const kCheckScript = R"PY(
import sys, zipfile, xml.parsers.expat
source, outputs = sys.argv[1], sys.argv[2:]
failed = []
source_opens = None
for path, kind in zip(outputs[::2], outputs[1::2]):
    try:
        with zipfile.ZipFile(path) as z:
            names = z.namelist()
            assert len(names) == len(set(n.lower() for n in names)), 'duplicate member names'
            bad = z.testzip()
            assert bad is None, 'bad member ' + bad
            for n in names:
                if n.endswith('.xml') or n.endswith('.rels'):
                    xml.parsers.expat.ParserCreate(namespace_separator=' ').Parse(z.read(n), True)
        if kind == 'docx':
            import docx
            if source_opens is None:
                try:
                    docx.Document(source)
                    source_opens = True
                except Exception:
                    source_opens = False  # a dangling reference of the input itself is carried over, not ours to judge
            if source_opens:
                docx.Document(path)
        else:
            import openpyxl
            openpyxl.load_workbook(path)
    except Exception as e:
        failed.append('%s: %r' % (path, e))
if failed:
    sys.exit('\n'.join(failed))
)PY";

void expect_readable(const std::vector<std::pair<fs::path, const char*>>& outputs, const fs::path& source) {
  if (outputs.empty()) return;
  static const fs::path script = [] {
    const fs::path s = testing::scratch_dir("hostile-script") / "check.py";
    files::atomic_write(s, kCheckScript);
    return s;
  }();
  std::vector<std::string> args = {"/usr/bin/python3", files::to_utf8(script), files::to_utf8(source)};
  for (const auto& [path, kind] : outputs) {
    args.push_back(files::to_utf8(path));
    args.push_back(kind);
  }
  process::Result r = run(args);
  EXPECT_EQ(r.exit_code, 0) << "outputs that do not open in an independent reader:\n" << r.err;
}

fs::path profile_path() {
  static const fs::path p = [] {
    const fs::path dir = testing::scratch_dir("hostile-profile");
    const fs::path tpl = testing::DocxBuilder()
                             .body(testing::para("第1章 绪论", "Heading1"))
                             .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
                             .write(dir / "模板.docx");
    const fs::path json = dir / "profile.json";
    process::Result r = run({tool("format-profile"), files::to_utf8(tpl), "-o", files::to_utf8(json)});
    if (r.exit_code != 0) ADD_FAILURE() << r.err;
    return json;
  }();
  return p;
}

fs::path thesis_in(const fs::path& dir) {
  return testing::DocxBuilder()
      .body(testing::para("第1章 绪论", "Heading1"))
      .body(testing::para("正文,这是一段正文."))
      .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
      .write(dir / "论文.docx");
}

// ---- every hostile document through every tool ---------------------------------------------

// The zip bombs are made at test time: they would weigh hundreds of megabytes in the repository.
fs::path hostile_input(const std::string& name, const fs::path& dir) {
  if (std::find(kBig.begin(), kBig.end(), name) == kBig.end()) {
    fs::copy_file(hostile_dir() / name, dir / name);
  } else {
    process::Result r = run({"/usr/bin/python3", files::to_utf8(hostile_dir() / "make_hostile.py"), "--big",
                             files::to_utf8(dir), name});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  return dir / name;
}

class Hostile : public ::testing::TestWithParam<std::string> {};

TEST_P(Hostile, EveryToolAnswersSoundly) {
  const fs::path dir = testing::scratch_dir("hostile");
  const fs::path in = hostile_input(GetParam(), dir);
  ASSERT_TRUE(fs::exists(in)) << in;
  const std::string before = files::read_file(in);
  const std::string src = files::to_utf8(in);
  struct Run {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, const char*>> outputs;  // file name, kind ("docx", "xlsx", "text")
  };
  const std::string p = files::to_utf8(profile_path());
  auto o = [&](const char* name) { return files::to_utf8(dir / name); };
  const std::vector<Run> runs = {
      {"format-profile", {tool("format-profile"), src, "-o", o("p.json")}, {{"p.json", "text"}}},
      {"format-check", {tool("format-check"), src, p, "-o", o("r.md")}, {{"r.md", "text"}}},
      {"format-checker --json", {tool("format-checker"), src, "--json"}, {}},
      {"format-checker --profile", {tool("format-checker"), src, "--profile", p, "-o", o("c.md")}, {{"c.md", "text"}}},
      {"headings-fix",
       {tool("headings-fix"), src, o("fixed.docx"), "--profile", p, "--report", o("rep.docx"), "--xlsx",
        o("rep.xlsx")},
       {{"fixed.docx", "docx"}, {"rep.docx", "docx"}, {"rep.xlsx", "xlsx"}}},
      {"headings-fix --no-modify", {tool("headings-fix"), src, o("notes.docx"), "--no-modify"}, {{"notes.docx", "docx"}}},
      {"ref-reformat", {tool("ref-reformat"), src, "-o", o("refs.docx")}, {{"refs.docx", "docx"}}},
  };
  // Outputs move aside so that a later failed run is judged on a folder of its own.
  const fs::path kept = testing::scratch_dir("hostile-kept");
  std::vector<std::pair<fs::path, const char*>> to_read;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.label);
    const Outcome res = run_measured(r.args);
    std::printf("%-26s %6.2f s %8ld KiB exit %d\n", r.label, res.seconds, res.maxrss_kib, res.r.exit_code);
    expect_clean_streams(res.r);
    EXPECT_LT(res.maxrss_kib, kMemoryLimitKiB) << "peak resident size " << res.maxrss_kib << " KiB";
    EXPECT_EQ(files::read_file(in), before) << "the input changed";
    if (res.r.exit_code != 0) {
      EXPECT_EQ(folder_names(dir), std::set<std::string>{GetParam()}) << "a failed run left files";
    } else {
      for (const auto& [name, kind] : r.outputs) {
        const fs::path out = dir / name;
        if (std::string(kind) == "text") {
          if (fs::exists(out)) EXPECT_TRUE(text::valid_utf8(files::read_file(out)));
        } else if (fs::exists(out) || std::string(r.label) != "ref-reformat") {
          // ref-reformat writes no copy when there is no reference list.
          ASSERT_TRUE(fs::exists(out)) << out;
          // Opened and its main part parsed; not docxutils::load, whose paragraph cap is for theses
          // (a report of thousands of headings has more paragraphs than that).
          if (std::string(kind) == "docx") EXPECT_NO_THROW(docxutils::read_part(docxutils::open_docx(out), "word/document.xml")) << out;
          fs::rename(out, kept / name);
          to_read.emplace_back(kept / name, kind);
        }
      }
    }
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path() != in) fs::remove(e.path());
  }
  expect_readable(to_read, in);
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = info.param.substr(0, info.param.size() - 5);  // without ".docx"
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Documents, Hostile, ::testing::ValuesIn(hostile_names()), test_name);

// ---- output paths against inputs and each other --------------------------------------------

TEST(OutputPaths, AnOutputNamingAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  const fs::path dir = testing::scratch_dir("output-clash");
  const fs::path t = thesis_in(dir);
  const fs::path pr = dir / "画像.json";
  fs::copy_file(profile_path(), pr);
  const fs::path link = dir / "别名.docx";
  fs::create_hard_link(t, link);
  const std::string T = files::to_utf8(t), P = files::to_utf8(pr);
  const std::string dotted = files::to_utf8(dir / "." / t.filename());
  const std::string out = files::to_utf8(dir / "出.docx"), rep = files::to_utf8(dir / "报告.docx");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* message;
  };
  const char* same_in = "输出文件不能与输入文件相同";
  const char* same_out = "两个输出不能写到同一个文件";
  const std::vector<Case> cases = {
      {"report over the thesis", {tool("headings-fix"), T, out, "--report", T}, same_in},
      {"workbook over the thesis", {tool("headings-fix"), T, out, "--xlsx", dotted}, same_in},
      {"copy over a hard link of the thesis", {tool("headings-fix"), T, files::to_utf8(link)}, same_in},
      {"copy over the profile", {tool("headings-fix"), T, P, "--profile", P}, same_in},
      {"report over the profile", {tool("headings-fix"), T, out, "--profile", P, "--report", P}, same_in},
      {"report over the copy", {tool("headings-fix"), T, out, "--report", out}, same_out},
      {"report and workbook on one file", {tool("headings-fix"), T, out, "--report", rep, "--xlsx", rep}, same_out},
      {"check report over the profile", {tool("format-checker"), T, "--profile", P, "-o", P}, same_in},
      {"simple check over the profile", {tool("format-check"), T, P, "-o", P}, same_in},
      {"profile over the template", {tool("format-profile"), T, "-o", dotted}, same_in},
      {"reference copy over the thesis", {tool("ref-reformat"), T, "-o", files::to_utf8(link)}, same_in},
  };
  const std::string t_before = files::read_file(t), p_before = files::read_file(pr);
  const std::set<std::string> names_before = folder_names(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const process::Result r = run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    expect_clean_streams(r);
    EXPECT_EQ(files::read_file(t), t_before);
    EXPECT_EQ(files::read_file(pr), p_before);
    EXPECT_EQ(folder_names(dir), names_before);
  }
}

TEST(OutputPaths, AFailingLaterOutputTakesTheEarlierOnesWithIt) {
  const fs::path dir = testing::scratch_dir("output-partial");
  const fs::path t = thesis_in(dir);
  const fs::path folder = dir / "是文件夹";
  fs::create_directory(folder);
  for (const char* opt : {"--report", "--xlsx"}) {
    SCOPED_TRACE(opt);
    const process::Result r =
        run({tool("headings-fix"), files::to_utf8(t), files::to_utf8(dir / "出.docx"), opt, files::to_utf8(folder)});
    EXPECT_EQ(r.exit_code, 1);
    expect_clean_streams(r);
    EXPECT_EQ(folder_names(dir), (std::set<std::string>{"论文.docx", "是文件夹"}));
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// ---- outputs that are not regular files, and outputs that cannot be written ------------------

// A thesis with a reference list, so that every tool has something to write.
fs::path thesis_with_refs(const fs::path& dir) {
  return testing::DocxBuilder()
      .body(testing::para("第1章 绪论", "Heading1"))
      .body(testing::para("正文,这是一段正文."))
      .body(testing::para("参考文献", "Heading1"))
      .body(testing::para("[1] 张三.论文题名[J].期刊名,2020,1(2):3-4."))
      .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
      .write(dir / "论文.docx");
}

// `args` run with their standard streams in files and a temporary root of their own, while
// everything written into `fifo` (when given) is read; the result and what the pipe got.
std::pair<process::Result, std::string> run_reading(std::vector<std::string> args, const fs::path& streams,
                                                    const fs::path& tmpdir, const fs::path& fifo) {
  const int fd = fifo.empty() ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  args.insert(args.begin(), {"/bin/sh", "-c", R"(exec "$@" >"$0.out" 2>"$0.err")", files::to_utf8(streams)});
  process::Options opts;
  opts.extra_env["TMPDIR"] = files::to_utf8(tmpdir);
  process::Child child = process::spawn(args, opts);
  std::string got;
  auto drain = [&] {
    char buf[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  };
  const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
  std::optional<process::Result> r;
  while (!(r = child.poll())) {
    drain();
    if (std::chrono::steady_clock::now() > give_up) r = child.stop(std::chrono::seconds(1));
    if (r) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  drain();
  if (fd >= 0) ::close(fd);
  process::Result res = *r;
  res.out = files::read_file(streams.string() + ".out");
  res.err = files::read_file(streams.string() + ".err");
  return {res, got};
}

// Every output of every tool, "@" standing for it.
struct OutputCase {
  const char* label;
  std::vector<std::string> args;
  std::string starts;  // what the output begins with
  const char* kind;    // "docx" or "xlsx" for a package; nullptr for text
  bool writes_copy;    // the copy (`copy`) is written beside
};

std::vector<OutputCase> output_cases(const fs::path& thesis, const fs::path& copy) {
  const std::string T = files::to_utf8(thesis), P = files::to_utf8(profile_path()), O = files::to_utf8(copy);
  const std::string pk("PK\x03\x04", 4);
  return {
      {"format-profile", {tool("format-profile"), T, "-o", "@"}, "{", nullptr, false},
      {"format-checker", {tool("format-checker"), T, "-o", "@"}, "# 论文格式校验报告", nullptr, false},
      {"format-checker --profile", {tool("format-checker"), T, "--profile", P, "-o", "@"}, "# 论文格式校验报告", nullptr,
       false},
      {"format-check", {tool("format-check"), T, P, "-o", "@"}, "# 格式诊断报告", nullptr, false},
      {"headings-fix copy", {tool("headings-fix"), T, "@", "--profile", P}, pk, "docx", false},
      {"headings-fix report", {tool("headings-fix"), T, O, "--report", "@"}, pk, "docx", true},
      {"headings-fix workbook", {tool("headings-fix"), T, O, "--xlsx", "@"}, pk, "xlsx", true},
      {"ref-reformat", {tool("ref-reformat"), T, "-o", "@"}, pk, "docx", false},
  };
}

// `format-checker t.docx -o /dev/null` as root used to turn the device into a regular file, and a
// reader on a FIFO got nothing: every output of every tool is written into such a node, or into
// what a link to one names, and the node stays. Nodes are made here, never in /dev.
TEST(OutputNodes, ADeviceOrAPipeIsWrittenIntoNeverReplaced) {
  const fs::path dir = testing::scratch_dir("output-nodes");
  const fs::path work = dir / "work", tmpdir = dir / "tmp", streams = dir / "streams";
  fs::create_directories(work);
  fs::create_directories(tmpdir);
  fs::create_directories(streams);
  const fs::path t = thesis_with_refs(work);
  const fs::path fifo = work / "管道", link = work / "链接", dev = work / "nul", lonely = work / "无人读";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  fs::create_symlink(fifo, link);
  const bool have_dev = ::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // the null device's numbers
  const std::vector<OutputCase> cases = output_cases(t, work / "出.docx");
  std::vector<std::pair<fs::path, const char*>> to_read;
  std::vector<std::pair<const char*, fs::path>> nodes = {{"a FIFO", fifo}, {"a link to a FIFO", link}};
  if (have_dev) nodes.emplace_back("a character device", dev);
  const std::string input = files::read_file(t);
  const std::set<std::string> names = folder_names(work);
  for (const OutputCase& c : cases) {
    for (const auto& [kind, node] : nodes) {
      SCOPED_TRACE(std::string(c.label) + " into " + kind);
      std::vector<std::string> args = c.args;
      std::replace(args.begin(), args.end(), std::string("@"), files::to_utf8(node));
      const auto [r, got] = run_reading(args, streams / "s", tmpdir, node == dev ? fs::path() : fifo);
      expect_clean_streams(r);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      if (node != dev) EXPECT_TRUE(got.starts_with(c.starts)) << got.substr(0, 100);
      if (node != dev && c.kind) {
        // Whole, not cut short: judged by the independent readers at the end.
        const fs::path copy = dir / (std::to_string(to_read.size()) + "." + c.kind);
        files::atomic_write(copy, got);
        to_read.emplace_back(copy, c.kind);
      }
      if (c.writes_copy) fs::remove(work / "出.docx");
      EXPECT_EQ(folder_names(work), names);
      EXPECT_TRUE(fs::is_fifo(fifo) && fs::is_symlink(link));
      if (have_dev) EXPECT_TRUE(fs::is_character_file(dev));
      EXPECT_EQ(files::read_file(t), input);
      const fs::path root = tmpdir / ("dorvane-" + std::to_string(::getuid()));
      EXPECT_TRUE(!fs::exists(root) || fs::is_empty(root)) << "a temporary file was left";
    }
    // A pipe that nobody reads is an error at once, not a wait, and nothing is left.
    SCOPED_TRACE(std::string(c.label) + " into a pipe nobody reads");
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("@"), files::to_utf8(lonely));
    const auto [r, got] = run_reading(args, streams / "s", tmpdir, fs::path());
    expect_clean_streams(r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("无法写入 " + files::to_utf8(lonely) + "：管道没有读取的一方"));
    EXPECT_EQ(folder_names(work), names);
    EXPECT_TRUE(fs::is_fifo(lonely));
  }
  expect_readable(to_read, t);
  if (!have_dev) GTEST_SKIP() << "no device node could be made (not root): its cases were left out";
}

// An output named through links (a chain of two, one relative) is written to the file the last
// one names, as a shell's redirection writes it; the links stay links and nothing is left beside
// either. /proc/self/fd/1, and a link to it, is the standard output, here a file: the output
// reaches it, beside what the tool prints there.
TEST(OutputNodes, ALinkIsFollowedToTheFileItNames) {
  const fs::path dir = testing::scratch_dir("output-links");
  const fs::path work = dir / "work", elsewhere = dir / "目标", tmpdir = dir / "tmp", streams = dir / "streams";
  for (const fs::path& d : {work, elsewhere, tmpdir, streams}) fs::create_directories(d);
  const fs::path t = thesis_with_refs(work);
  const fs::path target = elsewhere / "结果", near = work / "近", far = work / "远", out = work / "标准输出";
  fs::create_symlink("../目标/结果", near);
  fs::create_symlink(near, far);
  fs::create_symlink("/proc/self/fd/1", out);
  std::vector<std::pair<fs::path, const char*>> to_read;
  const std::string input = files::read_file(t);
  for (const OutputCase& c : output_cases(t, work / "出.docx")) {
    for (const fs::path& node : {far, fs::path("/proc/self/fd/1"), out}) {
      SCOPED_TRACE(std::string(c.label) + " through " + files::to_utf8(node));
      files::atomic_write(target, "old");
      const std::set<std::string> names = folder_names(work);
      std::vector<std::string> args = c.args;
      std::replace(args.begin(), args.end(), std::string("@"), files::to_utf8(node));
      auto [r, got] = run_reading(args, streams / "s", tmpdir, fs::path());
      if (c.kind && node != far) r.out.clear();  // a package on the standard output is no text; looked at below
      const std::string out_text = files::read_file(streams.string() + "/s.out");
      expect_clean_streams(r);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      if (node == far) {
        const std::string written = files::read_file(target);
        EXPECT_TRUE(written.starts_with(c.starts)) << written.substr(0, 100);
        if (c.kind) {
          const fs::path copy = dir / (std::to_string(to_read.size()) + "." + c.kind);
          fs::copy_file(target, copy);
          to_read.emplace_back(copy, c.kind);
        }
      } else {
        // After what the tool printed there before (ref-reformat its report).
        EXPECT_NE(out_text.find(c.starts), std::string::npos) << out_text.substr(0, 100);
        EXPECT_EQ(files::read_file(target), "old");
      }
      if (c.writes_copy) fs::remove(work / "出.docx");
      EXPECT_EQ(folder_names(work), names);
      EXPECT_EQ(folder_names(elsewhere), std::set<std::string>{"结果"});
      EXPECT_TRUE(fs::is_symlink(near) && fs::is_symlink(far) && fs::is_symlink(out));
      EXPECT_EQ(files::read_file(t), input);
    }
  }
  expect_readable(to_read, t);
}

// An output that cannot be written is named as the user gave it, never by the hidden temporary
// file beside it ("/proc/.o.docx.tmp-2f4a…").
TEST(OutputNodes, AnOutputThatCannotBeWrittenIsNamedAsGiven) {
  const fs::path dir = testing::scratch_dir("output-unwritable");
  const fs::path t = thesis_with_refs(dir);
  const std::string T = files::to_utf8(t), P = files::to_utf8(profile_path()), O = files::to_utf8(dir / "出.docx");
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const std::vector<Case> cases = {
      {{tool("headings-fix"), T, "/proc/o.docx"}, "/proc/o.docx"},
      {{tool("headings-fix"), T, "/proc/o.docx", "--profile", P}, "/proc/o.docx"},
      {{tool("headings-fix"), T, "/proc/o.docx", "--no-modify"}, "/proc/o.docx"},
      {{tool("headings-fix"), T, O, "--report", "/proc/r.docx"}, "/proc/r.docx"},
      {{tool("headings-fix"), T, O, "--xlsx", "/proc/x.xlsx"}, "/proc/x.xlsx"},
      {{tool("ref-reformat"), T, "-o", "/proc/r.docx"}, "/proc/r.docx"},
      {{tool("format-checker"), T, "-o", "/proc/c.md"}, "/proc/c.md"},
      {{tool("format-check"), T, P, "-o", "/proc/c.md"}, "/proc/c.md"},
      {{tool("format-profile"), T, "-o", "/proc/p.json"}, "/proc/p.json"},
  };
  const std::set<std::string> names = folder_names(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(text::join(c.args, " "));
    const process::Result r = run(c.args);
    expect_clean_streams(r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("无法写入"));
    EXPECT_THAT(r.err, HasSubstr(c.named + "："));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr(".tmp-")));
    EXPECT_EQ(folder_names(dir), names);
  }
}

// ---- a run killed inside its write, a protected output ---------------------------------------

// The hidden names in `dir`: what a writer makes beside an output.
std::set<std::string> hidden_names(const fs::path& dir) {
  std::set<std::string> out;
  for (const std::string& n : folder_names(dir))
    if (n[0] == '.') out.insert(n);
  return out;
}

struct Kill {
  bool stopped = false;                 // at the named point of the write
  bool ended_first = false;             // the run ended before either
  std::set<std::string> hidden_at_kill;  // in the output's folder
};

// Starts the tool stopped at `point` of its write (DORVANE_TEST_STOP_IN_WRITE) and kills it there
// with SIGKILL, which no handler sees. A build without that stop is killed as soon as a hidden
// file shows beside the output: the moment inside its write the stop stands for; with named
// temporaries, which show for a moment as they are made, only the stop is waited for.
Kill kill_inside_write(const std::vector<std::string>& args, const std::string& point, const fs::path& dir,
                       bool watch_folder = true) {
  Kill k;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DORVANE_TEST_STOP_IN_WRITE", point.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
  int status = 0;
  while (std::chrono::steady_clock::now() < give_up) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (w == pid && WIFSTOPPED(status)) {
      k.stopped = true;
      break;
    }
    if (w == pid) {
      k.ended_first = true;
      return k;
    }
    if (watch_folder && !hidden_names(dir).empty()) break;
  }
  k.hidden_at_kill = hidden_names(dir);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return k;
}

// A thesis, an output folder beside it and every tool's command line that writes into that folder,
// each with the outputs it writes.
struct WritingRuns {
  fs::path out;
  std::string T, P;
  struct Command {
    std::vector<std::string> args;
    std::vector<const char*> outputs;
    bool staged = false;  // the outputs are held until all are written, then put in place together
  };
  std::vector<Command> commands;
  explicit WritingRuns(const char* name) {
    const fs::path dir = testing::scratch_dir(name);
    T = files::to_utf8(thesis_with_refs(dir));
    P = files::to_utf8(profile_path());
    out = dir / "出";
    fs::create_directory(out);
    const auto at = [&](const char* n) { return files::to_utf8(out / n); };
    commands = {
        {{tool("headings-fix"), T, at("o.docx"), "--profile", P, "--report", at("r.docx"), "--xlsx", at("x.xlsx")},
         {"o.docx", "r.docx", "x.xlsx"},
         true},
        {{tool("headings-fix"), T, at("o.docx"), "--no-modify"}, {"o.docx"}, true},
        {{tool("ref-reformat"), T, "-o", at("o.docx")}, {"o.docx"}},
        {{tool("format-checker"), T, "-o", at("c.md")}, {"c.md"}},
        {{tool("format-check"), T, P, "-o", at("c.md")}, {"c.md"}},
        {{tool("format-profile"), T, "-o", at("p.json")}, {"p.json"}},
    };
  }
};

// SIGKILL inside the write of each output: at the write itself and, for a run whose outputs wait
// for each other, once a whole copy waits for the run's other outputs, nothing is named beside
// the output; just before a finished temporary is renamed over the old output, at most one
// temporary per output is left, named so that the next run of that output recognises it (its
// process is gone). The old output stays whole, and after the next run the folder holds the
// outputs alone. The same where the file system has no nameless files (FAT sticks, many network
// mounts: the writers are asked for named temporaries), with one more moment: just after a
// temporary is created, before it is unlinked, whose name the next run knows too.
TEST(KilledRuns, TheNextRunLeavesNoCopyOfTheThesisBesideTheOutput) {
  const WritingRuns w("killed-runs");
  for (const bool named : {false, true}) {
    struct NamedTemporaries {
      explicit NamedTemporaries(bool on) {
        if (on) ::setenv("DORVANE_TEST_NAMED_TEMPORARY", "1", 1);
      }
      ~NamedTemporaries() { ::unsetenv("DORVANE_TEST_NAMED_TEMPORARY"); }
    } stand_in(named);
    for (const auto& c : w.commands) {
      std::vector<const char*> points = {"write", "rename"};
      if (c.staged) points.push_back("staged");
      if (named) points.push_back("named");
      for (const char* point : points) {
        SCOPED_TRACE(text::join(c.args, " ") + " killed at " + point + (named ? ", named temporaries" : ""));
        std::set<std::string> names;
        for (const char* o : c.outputs) {
          files::atomic_write(w.out / o, "old");
          names.insert(o);
        }
        const Kill k = kill_inside_write(c.args, point, w.out, !named);
        ASSERT_FALSE(k.ended_first) << "the run ended without stopping inside its write";
        // A temporary left at the rename carries the host and the process that made it.
        // At the rename the temporary shows as the stop comes: killed at either.
        if (named) ASSERT_TRUE(k.stopped);
        if (std::string(point) != "rename" && std::string(point) != "named") {
          ASSERT_TRUE(k.stopped) << "killed before the stop, when something showed beside the output";
          EXPECT_EQ(k.hidden_at_kill, std::set<std::string>{}) << "a copy with a name before its rename";
        }
        const std::string temporary = R"(\..*\.tmp-)" + files::host_tag() + R"(-[0-9]+-[0-9a-f]{12})";
        for (const std::string& n : k.hidden_at_kill) EXPECT_THAT(n, ::testing::MatchesRegex(temporary));
        EXPECT_LE(k.hidden_at_kill.size(), c.outputs.size()) << "more than one temporary for one output";
        for (const char* o : c.outputs) EXPECT_EQ(files::read_file(w.out / o), "old") << o;
        const process::Result r = run(c.args);
        expect_clean_streams(r);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(folder_names(w.out), names) << "left beside the outputs after the next run";
        for (const auto& n : folder_names(w.out)) fs::remove(w.out / n);
      }
    }
  }
}

// SIGKILL at random moments of every writing tool's run: nothing is left beside the outputs,
// neither a half-written copy nor a whole one waiting for the run's other outputs. A kill between
// the two calls that put a finished copy in place (its link to a temporary name, the rename over
// the old output) leaves that temporary, named for its host and process, and the next run of the
// tool removes it; nothing else may show.
TEST(KilledRuns, AKillAtAnyMomentLeavesNothingBesideTheOutputs) {
  const WritingRuns w("killed-at-random");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (const auto& c : w.commands) {
    SCOPED_TRACE(text::join(c.args, " "));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run(c.args).exit_code, 0);
    const auto whole = std::chrono::steady_clock::now() - t0;
    for (int k = 0; k < 8; ++k) {
      for (const char* o : c.outputs) files::atomic_write(w.out / o, "old");
      const auto at = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                      std::uniform_real_distribution<double>(0, 1)(rng);
      process::Child child = process::spawn(c.args);
      const int pid = child.pid();
      std::this_thread::sleep_for(at);
      ::kill(pid, SIGKILL);
      while (!child.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::set<std::string> left = hidden_names(w.out);
      const std::string killed = "killed " + std::to_string(at.count()) + " µs into a run of " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
      EXPECT_LE(left.size(), 1u) << killed;
      const std::string temporary =
          R"(\..*\.tmp-)" + files::host_tag() + "-" + std::to_string(pid) + R"(-[0-9a-f]{12})";
      for (const std::string& n : left) EXPECT_THAT(n, ::testing::MatchesRegex(temporary)) << killed;
      for (const char* o : c.outputs) EXPECT_FALSE(files::read_file(w.out / o).empty()) << o;
      if (!left.empty()) {
        ASSERT_EQ(run(c.args).exit_code, 0);
        EXPECT_EQ(hidden_names(w.out), std::set<std::string>{}) << "left after the next run; " << killed;
      }
    }
  }
}

// The window's run folders of a window that was killed (SIGKILL: nothing of its own removed them)
// go at the next start of the window, whether or not it then finds a display: only those of the
// window's own patterns whose process on this host is gone.
TEST(KilledWindow, TheNextStartRemovesTheRunFoldersOfDeadRuns) {
  const fs::path tmp = testing::scratch_dir("window-start");
  const fs::path root = tmp / ("dorvane-" + std::to_string(::getuid()));
  fs::create_directory(root);
  ::chmod(root.c_str(), 0700);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string host = files::host_tag(), dead = std::to_string(gone), live = std::to_string(::getpid());
  const auto name = [](const std::string& prefix, const std::string& h, const std::string& pid) {
    return prefix + h + "-" + pid + "-Ab12Cd";
  };
  const std::vector<std::string> removed = {name("zuk_batch_", host, dead), name("zuk_fix_", host, dead),
                                            name("zuk_conv_", host, dead)};
  const std::vector<std::string> kept = {name("zuk_batch_", host, live),       // a window still running
                                         name("zuk_batch_", "其他主机", dead),  // another host's
                                         name("zuk_batch_", host + "x", dead),
                                         name("zuk_other_", host, dead),        // not the window's
                                         "zuk_batch_Ab12Cd",                    // names that carry no process
                                         name("zuk_fix_", host, dead) + "x"};
  for (const std::string& n : removed) {
    fs::create_directories(root / n / "子");
    files::atomic_write(root / n / "论文_已修正.docx", "a copy of a thesis");
    files::atomic_write(root / n / "子" / "报告.docx", "a report");
  }
  for (const std::string& n : kept) fs::create_directory(root / n);
  files::atomic_write(root / name("zuk_batch_", host, dead + "0"), "a file, not a folder");
  process::Options o;
  o.timeout = kHangGuard;
  o.extra_env = {{"TMPDIR", files::to_utf8(tmp)}, {"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", ""}};
  const process::Result r = process::run({tool("dorvane")}, o);
  EXPECT_FALSE(r.timed_out);
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert(name("zuk_batch_", host, dead + "0"));
  EXPECT_EQ(folder_names(root), expected) << r.err;
}

// An existing output the user protected (mode 0444 in a folder they may write) is refused by every
// tool with a message that names it, and nothing is written: not the copy, not its reports.
TEST(ProtectedOutputs, AreRefusedNamedAndLeftAlone) {
  const WritingRuns w("protected-outputs");
  for (const auto& c : w.commands) {
    for (const char* protected_one : c.outputs) {
      SCOPED_TRACE(text::join(c.args, " ") + " with " + protected_one + " protected");
      const fs::path p = w.out / protected_one;
      files::atomic_write(p, "protected");
      ::chmod(p.c_str(), 0444);
      const process::Result r = run(c.args);
      expect_clean_streams(r);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_THAT(r.err, HasSubstr("无法写入 " + files::to_utf8(p) + "：文件是只读的"));
      EXPECT_EQ(files::read_file(p), "protected");
      EXPECT_EQ(folder_names(w.out), std::set<std::string>{protected_one}) << "written beside the protected output";
      ::chmod(p.c_str(), 0644);
      fs::remove(p);
    }
  }
}

// ---- inputs that are not regular files, names and profiles that are not UTF-8 ----------------

TEST(Inputs, AFifoIsRefusedNotWaitedOn) {
  const fs::path dir = testing::scratch_dir("fifo");
  const fs::path fifo = dir / "管道";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path t = thesis_in(dir);
  const std::string F = files::to_utf8(fifo), T = files::to_utf8(t), P = files::to_utf8(profile_path());
  const std::vector<std::vector<std::string>> cases = {
      {tool("format-profile"), F},
      {tool("format-checker"), F},
      {tool("format-checker"), T, "--profile", F},
      {tool("format-check"), T, F},
      {tool("format-check"), F, P},
      {tool("headings-fix"), F, files::to_utf8(dir / "出.docx")},
      {tool("headings-fix"), T, files::to_utf8(dir / "出.docx"), "--profile", F},
      {tool("ref-reformat"), F},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args.back() : ""));
    const process::Result r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("不是普通文件"));
    expect_clean_streams(r);
    EXPECT_FALSE(fs::exists(dir / "出.docx"));
  }
}

TEST(Inputs, AFileNameThatIsNotUtf8StaysValidUtf8OnTheStreams) {
  const fs::path dir = testing::scratch_dir("bad-name");
  const fs::path odd = dir / fs::path(std::string("论文\xff\xfe.docx"));
  fs::copy_file(thesis_in(dir), odd);
  const std::string O = odd.string();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {tool("format-checker"), O},
           {tool("format-check"), O, files::to_utf8(profile_path())},
           {tool("headings-fix"), O, (dir / fs::path(std::string("出\xff.docx"))).string()},
           {tool("format-checker"), (dir / fs::path(std::string("无\xff.docx"))).string()}}) {
    SCOPED_TRACE(args[0]);
    expect_clean_streams(run(args));
  }
  // The report file names the thesis too, in valid UTF-8.
  const fs::path md = dir / "报告.md";
  ASSERT_EQ(run({tool("format-check"), O, files::to_utf8(profile_path()), "-o", files::to_utf8(md)}).exit_code, 0);
  const std::string report = files::read_file(md);
  EXPECT_TRUE(text::valid_utf8(report));
  EXPECT_THAT(report, HasSubstr("论文：论文"));
}

TEST(Inputs, ABrokenProfileGetsAChineseMessageInValidUtf8) {
  const fs::path dir = testing::scratch_dir("bad-profile");
  const fs::path t = thesis_in(dir);
  const std::vector<std::pair<const char*, std::string>> profiles = {
      {"lone surrogate escape", R"({"headingStyles": {"1": {"font": "\udc00"}}})"},
      {"raw bytes", "{\"headingStyles\": {\"1\": {\"font\": \"\xff\xfe\"}}}"},
      {"number out of range", R"({"comment_count": 1e999999})"},
      {"truncated", "{\"headingStyles\": {\"1\": {\"font\": \"黑"},
  };
  for (const auto& [label, text] : profiles) {
    SCOPED_TRACE(label);
    const fs::path p = dir / "画像.json";
    files::atomic_write(p, text);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {tool("format-checker"), files::to_utf8(t), "--profile", files::to_utf8(p)},
             {tool("format-check"), files::to_utf8(t), files::to_utf8(p)},
             {tool("headings-fix"), files::to_utf8(t), files::to_utf8(dir / "出.docx"), "--profile", files::to_utf8(p)}}) {
      const process::Result r = run(args);
      EXPECT_EQ(r.exit_code, 1) << args[0];
      expect_clean_streams(r);
      EXPECT_FALSE(fs::exists(dir / "出.docx"));
    }
  }
}

// ---- the package as Word reads it ----------------------------------------------------------

TEST(Package, CommentsGoWhereTheDocumentsRelationshipPoints) {
  const fs::path dir = testing::scratch_dir("comments-elsewhere");
  const fs::path out = dir / "出.docx";
  const process::Result r = run({tool("headings-fix"), files::to_utf8(hostile_dir() / "comments_elsewhere.docx"),
                                 files::to_utf8(out), "--profile", files::to_utf8(profile_path())});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const char* script = R"PY(
import sys, zipfile, re
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
assert 'word/comments.xml' not in names, names
doc = z.read('word/document.xml').decode()
notes = z.read('word/notes/remarks.xml').decode()
refs = set(re.findall(r'<w:commentReference w:id="(\d+)"', doc))
ids = set(re.findall(r'<w:comment w:id="(\d+)"', notes))
assert len(refs) > 1 and refs <= ids, (refs, ids)
ct = z.read('[Content_Types].xml').decode()
assert ct.count('/word/notes/remarks.xml') == 1 and '/word/comments.xml' not in ct, ct
)PY";
  process::Result check = run({"/usr/bin/python3", "-c", script, files::to_utf8(out)});
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

TEST(Package, NewCommentIdsStayInWordsRange) {
  const fs::path dir = testing::scratch_dir("comment-id-max");
  for (const char* which : {"headings-fix"}) {
    SCOPED_TRACE(which);
    const fs::path out = dir / (std::string(which) + ".docx");
    const std::string in = files::to_utf8(hostile_dir() / "comment_id_max.docx");
    const process::Result r = std::string(which) == "headings-fix"
                                  ? run({tool(which), in, files::to_utf8(out)})
                                  : run({tool(which), in, "-o", files::to_utf8(out)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_clean_streams(r);
    const char* script = R"PY(
import sys, zipfile, re
ids = re.findall(r'<w:comment w:id="(-?\d+)"', zipfile.ZipFile(sys.argv[1]).read('word/comments.xml').decode())
new = [int(i) for i in ids if i not in ('9223372036854775807', '2147483647')]
assert new and len(set(ids)) == len(ids) and all(0 <= i < 2**31 for i in new), ids
)PY";
    process::Result check = run({"/usr/bin/python3", "-c", script, files::to_utf8(out)});
    EXPECT_EQ(check.exit_code, 0) << check.err;
  }
}



// ---- a run killed halfway ------------------------------------------------------------------

// SIGTERM, SIGINT, SIGHUP (a closed terminal) or SIGQUIT at any moment of a fix: the folder holds
// the thesis alone or the thesis with all three outputs, never a temporary file or some of the outputs.
TEST(Signals, AKilledFixLeavesAllItsOutputsOrNone) {
  const fs::path dir = testing::scratch_dir("killed");
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default dumps a core; the children inherit this
  testing::DocxBuilder b;
  b.styles(testing::style("Heading1", "heading 1", "", "<w:b/>"));
  for (int i = 0; i < 4000; ++i) {
    if (i % 200 == 0) b.body(testing::para("第" + std::to_string(i / 200 + 1) + "章 绪论", "Heading1"));
    b.body(testing::para("正文,这是论文的一段正文,用来让修正花些时间." + std::to_string(i)));
  }
  const fs::path in = b.write(dir / "论文.docx");
  const std::vector<std::string> args = {tool("headings-fix"), files::to_utf8(in), files::to_utf8(dir / "出.docx"),
                                         "--profile", files::to_utf8(profile_path()), "--report",
                                         files::to_utf8(dir / "报告.docx"), "--xlsx", files::to_utf8(dir / "明细.xlsx")};
  const std::set<std::string> none = {"论文.docx"}, all = {"论文.docx", "出.docx", "报告.docx", "明细.xlsx"};
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run(args).exit_code, 0);
  const auto whole = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(folder_names(dir), all);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  for (int k = 1; k <= 8; ++k) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path() != in) fs::remove(e.path());
    const int sig = signals[k % 4];
    SCOPED_TRACE("signal " + std::to_string(sig) + " at " + std::to_string(k) + "/8 of a run");
    process::Child child = process::spawn(args);
    std::this_thread::sleep_for(whole * k / 8);
    ::kill(child.pid(), sig);
    std::optional<process::Result> r;
    while (!(r = child.poll())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::set<std::string> left = folder_names(dir);
    EXPECT_TRUE(left == none || left == all) << ::testing::PrintToString(left);
    if (r->exit_code != 0 || r->signal != 0) {
      EXPECT_EQ(r->signal, sig);
    }
  }
}

// Packages read as Word, LibreOffice and Python's zipfile read them: the checker and the fixer take
// one decision on each, a refusal names why, and an accepted copy is what the others show.
TEST(Package, CheckerAndFixerAgreeWithTheOtherReaders) {
  const fs::path dir = testing::scratch_dir("third-round");
  struct Case {
    const char* file;
    const char* refusal;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"unicode_path_shadow.docx", "与其 Unicode 路径字段中的名称 word/document.xml 不一致"},
      {"concatenated.docx", "压缩包前面还有其他数据"},
      {"zip64_size_wraps.docx", "部件 word/styles.xml 的数据超出了压缩包"},
      {"size_lies_one_byte.docx", "解压后的大小与目录记录不符"},
      {"zip64_field_damaged.docx", "压缩包结构不一致"},
      {"local_name_differs.docx", "部件 word/document.xml 的本地记录与目录记录不一致"},
      {"no_content_types.docx", "缺少 [Content_Types].xml"},
      {"main_part_elsewhere.docx", nullptr},
      {"gbk_comment.docx", nullptr},
      {"symlink_member.docx", nullptr},
  };
  const std::string p = files::to_utf8(profile_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = files::to_utf8(hostile_dir() / c.file);
    const fs::path out = dir / "出.docx";
    const process::Result check = run({tool("format-checker"), in, "--json"});
    const process::Result fix = run({tool("headings-fix"), in, files::to_utf8(out), "--profile", p});
    expect_clean_streams(check);
    expect_clean_streams(fix);
    if (c.refusal) {
      EXPECT_EQ(check.exit_code, 1);
      EXPECT_EQ(fix.exit_code, 1);
      EXPECT_THAT(check.err, HasSubstr(c.refusal));
      EXPECT_THAT(fix.err, HasSubstr(c.refusal));
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(check.exit_code, 0) << check.err;
    ASSERT_EQ(fix.exit_code, 0) << fix.err;
    // The copy opens in python-docx with the thesis's paragraphs, its own checker takes it, and
    // every member is a plain file or folder.
    const char* script = R"PY(
import sys, zipfile, stat, docx
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    mode = i.external_attr >> 16
    assert mode == 0 or stat.S_ISREG(mode) or stat.S_ISDIR(mode), (i.filename, oct(mode))
assert len(docx.Document(sys.argv[1]).paragraphs) > 40
)PY";
    const process::Result read = run({"/usr/bin/python3", "-c", script, files::to_utf8(out)});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(run({tool("format-checker"), files::to_utf8(out), "--json"}).exit_code, 0);
    fs::remove(out);
  }
}

// ---- fourth round: the container ----------------------------------------------------------

// An end record hidden in the archive comment, parts past the caps and a part with a DOCTYPE are
// refused by every tool, at once, naming why; a numbering part that every tool reads, under both
// caps, is no bomb however often it is read; a main part spelled in another case is one part with
// its relationships, and the copies hold one member per name that their own checker takes. No
// error names a temporary file.
TEST(Container, HiddenEndRecordsCasesOfPartNamesAndCaps) {
  const fs::path dir = testing::scratch_dir("fourth-round");
  struct Case {
    const char* file;
    const char* refusal;  // nullptr: accepted
    bool copies_looked_at = false;  // accepted: the copies are read again, member by member
  };
  const std::vector<Case> cases = {
      {"end_record_in_comment.docx", "压缩包的注释里藏着另一条目录结束记录"},
      {"part_over_cap.docx", "文件中的部件 word/document.xml 过大"},
      {"text_over_cap.docx", "word/document.xml 中的文字（含空白）共有 33 MiB，超过本程序可处理的上限 32 MiB"},
      {"markup_over_cap.docx", "个标签与属性，超过本程序可处理的上限 8000000 个"},
      {"styles_over_cap.docx", "word/styles.xml 有 20001 个样式，超过本程序可处理的上限 20000 个"},
      // Under every cap on bytes and tags, past the bound by what they hold, each named for it.
      {"empty_runs_over_cost.docx", "平均每个段落 60.0 个）。处理它们所需的时间与内存约为本程序上限的"},
      {"sections_over_cost.docx", "共 100001 节。"},
      {"alternate_over_cost.docx", "有 200004 个段落，"},
      {"fields_over_cost.docx", "含 360000 个域。"},
      {"chains_lists_over_cost.docx", "word/styles.xml 有 9990 个样式；word/numbering.xml 有 50000 个列表编号实例"},
      {"elements_over_cost.docx", "个 XML 元素"},
      {"style_elements_over_cost.docx", "个 XML 元素"},
      {"parts_over_total.docx", "解压后的总大小超过上限"},
      {"numbering_over_cap.docx", "文件中的部件 word/numbering.xml 过大"},
      {"entity_nested.docx", "word/document.xml 含有文档类型声明"},
      {"numbering_under_caps.docx", nullptr},
      {"main_part_case.docx", nullptr, true},
  };
  const std::string p = files::to_utf8(profile_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path in = hostile_input(c.file, dir);
    const std::string src = files::to_utf8(in);
    const fs::path fixed = dir / "出.docx", refs = dir / "文献.docx";
    const std::vector<std::vector<std::string>> runs = {
        {tool("format-checker"), src, "--profile", p},
        {tool("format-check"), src, p},
        {tool("format-profile"), src},
        {tool("headings-fix"), src, files::to_utf8(fixed), "--profile", p},
        {tool("ref-reformat"), src, "-o", files::to_utf8(refs)},
    };
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0]);
      const process::Result r = run(args);
      expect_clean_streams(r);
      EXPECT_EQ(r.err.find(".tmp-"), std::string::npos) << r.err;
      if (c.refusal) {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_THAT(r.err, HasSubstr(c.refusal));
      } else {
        EXPECT_EQ(r.exit_code, 0) << r.err;
      }
    }
    if (c.refusal) {
      EXPECT_EQ(folder_names(dir), std::set<std::string>{c.file});
    } else if (c.copies_looked_at) {
      for (const fs::path& out : {fixed, refs}) {
        SCOPED_TRACE(files::to_utf8(out.filename()));
        const char* script = R"PY(
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
low = [n.lower() for n in names]
assert len(low) == len(set(low)), names
assert 'word/comments.xml' in low and low.count('word/_rels/document.xml.rels') == 1, names
)PY";
        const process::Result check = run({"/usr/bin/python3", "-c", script, files::to_utf8(out)});
        EXPECT_EQ(check.exit_code, 0) << check.err;
        const process::Result again = run({tool("format-checker"), files::to_utf8(out), "--json"});
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_THAT(again.out, HasSubstr("\"para_count\": 44"));
      }
    }
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
  }
}

// ---- a reader that leaves early, file names that are not UTF-8 -----------------------------

// Long enough that each tool has more to print than a pipe holds: 600 section headings without a
// heading style (a finding each in format-check), 1 200 body paragraphs and 1 000 references.
fs::path long_thesis(const fs::path& dir) {
  testing::DocxBuilder b;
  b.styles(testing::style("Heading1", "heading 1", "", "<w:b/>"));
  for (int c = 1; c <= 20; ++c) {
    const std::string ch = std::to_string(c);
    b.body(testing::para("第" + ch + "章 绪论", "Heading1"));
    for (int s = 1; s <= 30; ++s) {
      b.body(testing::para(ch + "." + std::to_string(s) + " 研究背景与意义"));
      for (int k = 0; k < 2; ++k) b.body(testing::para("正文,这是论文的一段正文,用来让修正花些时间." + ch));
    }
  }
  b.body(testing::para("参考文献", "Heading1"));
  for (int r = 1; r <= 1000; ++r)
    b.body(testing::para("[" + std::to_string(r) + "] 张三,李四.论文题名第" + std::to_string(r) + "篇[J].期刊名,2020,1(2):3-4."));
  return b.write(dir / "长论文.docx");
}

// `tool … | head -c 10`: the reader leaves after ten bytes. The run still puts every output in
// place, leaves no temporary file, and says on standard error that what it printed was cut short.
TEST(ClosedOutput, AReaderThatLeavesEarlyCostsOnlyThePrintedText) {
  const fs::path dir = testing::scratch_dir("closed-pipe");
  const fs::path in = long_thesis(dir);
  const std::string I = files::to_utf8(in), P = files::to_utf8(profile_path());
  auto o = [&](const char* name) { return files::to_utf8(dir / name); };
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"headings-fix",
       {tool("headings-fix"), I, o("出.docx"), "--profile", P, "--report", o("报告.docx"), "--xlsx", o("明细.xlsx")},
       {"出.docx", "报告.docx", "明细.xlsx"}},
      {"ref-reformat", {tool("ref-reformat"), I, "-o", o("文献.docx")}, {"文献.docx"}},
      {"format-check", {tool("format-check"), I, P, "-o", o("诊断.md")}, {"诊断.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"/bin/bash", "-c", R"("$@" | head -c 10 >/dev/null; exit "${PIPESTATUS[0]}")",
                                     "pipe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const process::Result r = run(args);
    expect_clean_streams(r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("错误：无法写出到标准输出：读取的一方已关闭（Broken pipe）\n"));
    std::set<std::string> expected = {in.filename().string()};
    expected.insert(c.outputs.begin(), c.outputs.end());
    EXPECT_EQ(folder_names(dir), expected);
    for (const std::string& name : c.outputs) {
      if (name.ends_with(".docx")) EXPECT_NO_THROW(docxutils::load(dir / name)) << name;
      if (fs::exists(dir / name)) fs::remove(dir / name);
    }
  }
}

// A thesis or template name that is not UTF-8 reaches the written report, JSON and profile as
// valid UTF-8 (each byte that is no UTF-8 a U+FFFD), as it reaches the streams; the profile that
// names such a template is one the other tools read.
TEST(Inputs, AFileNameThatIsNotUtf8IsWrittenInValidUtf8) {
  const fs::path dir = testing::scratch_dir("bad-name-files");
  const fs::path odd = dir / fs::path(std::string("论文\xff.docx"));
  fs::copy_file(thesis_in(dir), odd);
  const std::string O = odd.string(), shown = "论文\uFFFD.docx";
  auto o = [&](const char* name) { return files::to_utf8(dir / name); };
  struct Case {
    std::vector<std::string> args;
    const char* written;   // nullptr: printed
    std::string expected;  // in the written file
  };
  const std::vector<Case> cases = {
      {{tool("format-checker"), O, "-o", o("c.md")}, "c.md", "# 论文格式校验报告：" + shown + "\n"},
      {{tool("format-checker"), O, "--json"}, nullptr, "\"file\": \"" + files::to_utf8(dir) + "/" + shown + "\""},
      {{tool("format-check"), O, files::to_utf8(profile_path()), "-o", o("r.md")}, "r.md", "论文：" + shown + "\n"},
      {{tool("format-profile"), O, "-o", o("p.json")}, "p.json", "\"source\": \"" + shown + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written ? c.written : "standard output");
    const process::Result r = run(c.args);
    expect_clean_streams(r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = c.written ? files::read_file(dir / c.written) : r.out;
    EXPECT_TRUE(text::valid_utf8(text));
    EXPECT_THAT(text, HasSubstr(c.expected));
  }
  const process::Result with_profile = run({tool("format-checker"), O, "--profile", o("p.json")});
  expect_clean_streams(with_profile);
  EXPECT_EQ(with_profile.exit_code, 0) << with_profile.err;
  EXPECT_THAT(with_profile.out, HasSubstr("（模板 `" + shown + "` 共提取批注"));
}

}  // namespace
}  // namespace dorvane
