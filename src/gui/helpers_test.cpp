#include "gui/helpers.hpp"

#include <gtest/gtest.h>

namespace dorvane::gui {
namespace {

TEST(WheelSteps, NotchesRoundHalfEvenAndSignFollowsScrollDirection) {
  const std::pair<std::optional<long>, int> cases[] = {
      {-120, 2}, {120, -2}, {40, -2}, {-40, 2}, {180, -4}, {300, -4}, {-360, 6}, {0, 0}, {std::nullopt, 0},
  };
  for (const auto& [delta, steps] : cases) EXPECT_EQ(_wheel_steps(delta), steps) << delta.value_or(-999999);
}

TEST(BtnDisplayWidth, WideCharactersCountTwoWithAFloorOfSix) {
  EXPECT_EQ(_btn_display_width("上一步"), 8);
  EXPECT_EQ(_btn_display_width("保存结果"), 10);
  EXPECT_EQ(_btn_display_width("OK"), 6);
  EXPECT_EQ(_btn_display_width("Word 文档"), 11);
  EXPECT_EQ(_btn_display_width("（", 0), 6);
  EXPECT_EQ(_btn_display_width("（（（（", 0), 8);   // full-width bracket counts 2
  EXPECT_EQ(_btn_display_width("①①①①①①①", 0), 7);  // circled digits count 1
  EXPECT_EQ(_btn_display_width("保存结果", 0), 8);
  EXPECT_EQ(_btn_display_width("𠀀𠀀𠀀", 0), 6);  // a supplementary-plane ideograph counts 2
}

TEST(FrozenExe, OnlyAPackagedExeCounts) {
  EXPECT_TRUE(is_frozen_exe_name("Dorvane.EXE"));
  EXPECT_TRUE(is_frozen_exe_name("dorvane.exe"));
  EXPECT_FALSE(is_frozen_exe_name("python.exe"));
  EXPECT_FALSE(is_frozen_exe_name("pythonw.exe"));
  EXPECT_FALSE(is_frozen_exe_name("dorvane"));
  EXPECT_FALSE(is_frozen_exe_name(""));
  EXPECT_FALSE(_is_frozen_exe());  // this test program
}

TEST(FontScale, ClampedHalfEvenWithAFloorOfNine) {
  EXPECT_EQ(clamp_scale(0.5), 0.8);
  EXPECT_EQ(clamp_scale(2.0), 1.0);
  EXPECT_EQ(clamp_scale(0.9), 0.9);
  EXPECT_EQ(scaled_font_size(10, 0.8), 9);   // 8 is below the floor
  EXPECT_EQ(scaled_font_size(12, 0.8), 10);  // 9.6
  EXPECT_EQ(scaled_font_size(20, 0.8), 16);
  EXPECT_EQ(scaled_font_size(12, 0.875), 10);  // 10.5 goes to the even neighbour
  EXPECT_EQ(scaled_font_size(13, 0.9), 12);    // 11.7
  EXPECT_EQ(scaled_font_size(20, 1.0), 20);
}

TEST(Geo, ScalesWithTheFontsButNeverBelowTheFloor) {
  EXPECT_EQ(_geo(620, 620, 1.0), "620x620");
  EXPECT_EQ(_geo(620, 620, 0.8), "496x496");
  EXPECT_EQ(_geo(960, 780, 0.8), "768x624");
  EXPECT_EQ(_geo(400, 300, 1.0), "420x380");
  EXPECT_EQ(_geo(400, 300, 0.8), "420x380");
  EXPECT_EQ(_geo(999, 999, 0.85), "849x849");  // 849.15 is cut, not rounded
}

TEST(ResolveFont, FallbacksByOperatingSystem) {
  const std::set<std::string> linux_fonts{"Noto Serif CJK SC", "Noto Sans CJK SC", "DejaVu Sans"};
  EXPECT_EQ(_resolve("KaiTi", linux_fonts, "Linux"), "Noto Serif CJK SC");
  EXPECT_EQ(_resolve("Microsoft YaHei", linux_fonts, "Linux"), "Noto Sans CJK SC");
  EXPECT_EQ(_resolve("KaiTi", {"KaiTi"}, "Linux"), "KaiTi");
  EXPECT_EQ(_resolve("KaiTi", {"STKaiti"}, "Darwin"), "STKaiti");
  EXPECT_EQ(_resolve("Microsoft YaHei", {"PingFang SC"}, "Darwin"), "PingFang SC");
  // No fallback installed, or no fallback entry for the system: the name stays.
  EXPECT_EQ(_resolve("KaiTi", {"DejaVu Sans"}, "Linux"), "KaiTi");
  EXPECT_EQ(_resolve("Microsoft YaHei", linux_fonts, "Windows"), "Microsoft YaHei");
}

}  // namespace
}  // namespace dorvane::gui
