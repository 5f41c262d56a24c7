/*
 * Finds the test documents, runs the built tools and hands out temporary folders. The corpus
 * lookups all start from corpus_dir() and report an absent corpus as an empty result, which lets a
 * test skip itself. Tools are started from the binary folder, and the scratch folders share one
 * root that lives until the program exits.
 */
#include "support/corpus.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <system_error>

namespace dorvane::testing {

namespace fs = std::filesystem;

std::optional<fs::path> corpus_dir() {
  // A variable that is set but names no folder gives nullopt; the shared folder is tried only when
  // it is unset or empty.
  if (const char* env = std::getenv("DORVANE_CORPUS"); env && *env) {
    if (fs::is_directory(env)) return fs::path(env);
    return std::nullopt;
  }
  fs::path p = fs::path(DORVANE_SOURCE_DIR).parent_path() / "shared" / "corpus";
  std::error_code ec;
  if (fs::is_directory(p, ec)) return p;
  return std::nullopt;
}

std::optional<fs::path> corpus_file(const std::string& rel) {
  auto dir = corpus_dir();
  if (!dir) return std::nullopt;
  fs::path p = *dir / rel;
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  return p;
}

std::vector<fs::path> corpus_files(const std::vector<std::string>& extensions, const std::string& subdir) {
  std::vector<fs::path> out;
  auto dir = corpus_dir();
  if (!dir) return out;
  std::error_code ec;
  fs::path base = subdir.empty() ? *dir : *dir / subdir;
  if (!fs::is_directory(base, ec)) return out;
  // An error while walking ends the loop and keeps the files found so far.
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    // Lower-casing lets "A.DOCX" match ".docx"; the unsigned char parameter matters because
    // tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

fs::path source_dir() { return DORVANE_SOURCE_DIR; }
fs::path binary_dir() { return DORVANE_BINARY_DIR; }
fs::path tool_path(const std::string& name) { return binary_dir() / name; }

process::Result run_tool(const std::string& name, const std::vector<std::string>& args,
                         const std::optional<fs::path>& cwd) {
  std::vector<std::string> argv = {tool_path(name).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  process::Options opts;
  opts.timeout = std::chrono::minutes(10);
  opts.cwd = cwd;
  return process::run(argv, opts);
}

namespace {
struct ScratchRoot {
  fs::path root;
  ScratchRoot() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("dorvane-test-" + std::to_string(rd()));
    fs::create_directories(root);
  }
  ~ScratchRoot() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
}  // namespace

fs::path scratch_dir(const std::string& name) {
  // Made on the first call; the counter gives two calls with the same name different folders.
  static ScratchRoot root;
  static int counter = 0;
  fs::path p = root.root / (name + "-" + std::to_string(++counter));
  fs::create_directories(p);
  return p;
}

}  // namespace dorvane::testing
