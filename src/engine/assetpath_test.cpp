#include "engine/assetpath.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/corpus.hpp"

namespace dorvane::assetpath {
namespace {

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// A delivered layout: pkg/ is the package folder, app/ holds the executable.
struct Layout {
  fs::path root = fs::canonical(testing::scratch_dir("assets"));
  fs::path pkg = root / "tree" / "pkg";
  fs::path app = root / "app";
  Origin origin() const { return {pkg, {(app / "dorvane").string(), (app / "dorvane").string()}, app}; }
};

TEST(AssetPath, CandidatesInProbingOrderWithoutRepeats) {
  Layout l;
  // Argument 0 and the executable in app/, app/ also the current folder: one base, three candidates.
  std::vector<std::string> expected = {
      (l.pkg / "assets" / "icon.png").string(),
      (l.root / "tree" / "assets" / "icon.png").string(),
      (l.app / "assets" / "icon.png").string(),
      (l.app / "zuk_app" / "assets" / "icon.png").string(),
      (l.app / "icon.png").string(),
  };
  EXPECT_EQ(candidates("icon.png", l.origin()), expected);  // none of them exists

  // A second base (the current folder elsewhere) adds its three after the first.
  Origin o = l.origin();
  o.cwd = l.root / "work" / "." / "sub" / "..";
  std::vector<std::string> c = candidates("icon.png", o);
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[5], (l.root / "work" / "assets" / "icon.png").string());
  EXPECT_EQ(c[7], (l.root / "work" / "icon.png").string());
}

TEST(AssetPath, RuntimeBases) {
  Layout l;
  Origin o;
  o.raw = {"", (l.app / "dorvane").string(), (l.app / "DORVANE").string(), (l.root / "App" / "x").string()};
  o.cwd = std::nullopt;
  // Empty entries are dropped; repeats are equal texts, so a folder spelt in other letter case stays.
  EXPECT_EQ(_runtime_bases(o), (std::vector<fs::path>{l.app, l.root / "App"}));

  // A relative argument 0 is taken from the current folder of the process.
  o.raw = {"bin/tool"};
  o.cwd = l.root;
  EXPECT_EQ(_runtime_bases(o), (std::vector<fs::path>{fs::current_path() / "bin", l.root}));

  // This test program: its own folder, then the current folder when that differs.
  std::vector<fs::path> mine = _runtime_bases();
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.front(), fs::read_symlink("/proc/self/exe").parent_path());
  EXPECT_NE(std::find(mine.begin(), mine.end(), fs::current_path()), mine.end());
}

TEST(AssetPath, FindsTheFirstRegularFile) {
  Layout l;
  Origin o = l.origin();
  EXPECT_EQ(find_asset("icon.png", o), std::nullopt);

  // A folder named like the asset does not count; the search goes on.
  fs::create_directories(l.pkg / "assets" / "icon.png");
  touch(l.app / "zuk_app" / "assets" / "icon.png");
  touch(l.app / "icon.png");
  EXPECT_EQ(find_asset("icon.png", o), (l.app / "zuk_app" / "assets" / "icon.png").string());

  touch(l.root / "tree" / "assets" / "icon.png");
  EXPECT_EQ(find_asset("icon.png", o), (l.root / "tree" / "assets" / "icon.png").string());
}

TEST(AssetPath, MissingAssets) {
  Layout l;
  Origin o = l.origin();
  EXPECT_EQ(missing_assets(o).size(), REQUIRED_ASSETS.size());
  for (std::string_view name : REQUIRED_ASSETS) {
    if (name != "icon.icns") touch(l.pkg / "assets" / std::string(name));
  }
  EXPECT_EQ(missing_assets(o), std::vector<std::string>{"icon.icns"});
  touch(l.app / "icon.icns");  // beside the executable counts as delivered
  EXPECT_TRUE(missing_assets(o).empty());
}

TEST(AssetPath, PackageAssetFolder) {
  EXPECT_EQ(fs::path(_asset_dir()).filename(), "assets");
  EXPECT_TRUE(fs::path(_asset_dir()).is_absolute());
  EXPECT_EQ(candidates("icon.png").front(), (fs::path(_asset_dir()) / "icon.png").lexically_normal().string());
}

}  // namespace
}  // namespace dorvane::assetpath
