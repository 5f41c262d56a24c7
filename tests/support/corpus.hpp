#pragma once
// Where the real documents are: DORVANE_CORPUS, else ../shared/corpus beside the project.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace dorvane::testing {

std::optional<std::filesystem::path> corpus_dir();
// corpus_dir() / rel when that file exists.
std::optional<std::filesystem::path> corpus_file(const std::string& rel);
// Files below corpus_dir() / subdir (recursively, sorted by path) whose extension is one of
// `extensions` (lower-case, with the dot, for example ".docx"); empty when the corpus is absent.
std::vector<std::filesystem::path> corpus_files(const std::vector<std::string>& extensions,
                                                const std::string& subdir = "");
std::filesystem::path source_dir();
std::filesystem::path binary_dir();
// The built executable of a tool (for end-to-end tests).
std::filesystem::path tool_path(const std::string& name);
// Runs a built tool with a hang guard far above any tool's time.
process::Result run_tool(const std::string& name, const std::vector<std::string>& args,
                         const std::optional<std::filesystem::path>& cwd = std::nullopt);
// A fresh folder for one test, removed at exit of the test program.
std::filesystem::path scratch_dir(const std::string& name);

}  // namespace dorvane::testing

// Skips the current test with a message when the corpus file is absent.
#define DORVANE_CORPUS_FILE_OR_SKIP(var, rel)                                           \
  auto var##_opt = ::dorvane::testing::corpus_file(rel);                                \
  if (!var##_opt) GTEST_SKIP() << "corpus file absent (set DORVANE_CORPUS): " << (rel); \
  const std::filesystem::path var = *var##_opt

// Skips the current test with a message when the corpus folder is absent.
#define DORVANE_CORPUS_DIR_OR_SKIP(var)                                              \
  auto var##_opt = ::dorvane::testing::corpus_dir();                                 \
  if (!var##_opt) GTEST_SKIP() << "corpus folder absent (set DORVANE_CORPUS)";       \
  const std::filesystem::path var = *var##_opt
