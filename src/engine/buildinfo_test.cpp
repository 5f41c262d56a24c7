#include "engine/buildinfo.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "support/corpus.hpp"

namespace dorvane::buildinfo {
namespace {

TEST(BuildInfo, OneVersionEverywhere) {
  // The web host reports the file; the program reports the constant. They must not drift apart.
  std::string file = files::read_file(testing::source_dir() / "VERSION");
  EXPECT_EQ(text::strip(file), APP_VERSION);
  EXPECT_EQ(APP_VERSION, "1.1.50");
}

TEST(BuildInfo, PackageFolderIsTheEngineSourceFolder) {
  std::filesystem::path p = package_dir();
  EXPECT_TRUE(p.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(p / "buildinfo.hpp"));
  EXPECT_EQ(std::filesystem::canonical(p / ".." / ".."), std::filesystem::canonical(testing::source_dir()));
}

}  // namespace
}  // namespace dorvane::buildinfo
