/*
 * Pins the edges of the layout arithmetic, namely the wrap threshold and the rounding of halves,
 * and the filled help text, all by direct calls without a window.
 */
#include "update_check/info_layout.hpp"

#include <gtest/gtest.h>

namespace dorvane::update_check {
namespace {

TEST(InfoLayout, WrapFollowsTheWidthAboveTheThreshold) {
  // About pads 44, Help 40: the wrap length changes only above 80.
  EXPECT_EQ(_auto_wrap_length(168, 44), std::nullopt);
  // 169 − 2·44 = 81 is the first width above the threshold; 168 leaves exactly 80, which is not
  // enough.
  EXPECT_EQ(_auto_wrap_length(169, 44), 81);
  EXPECT_EQ(_auto_wrap_length(160, 40), std::nullopt);
  EXPECT_EQ(_auto_wrap_length(161, 40), 81);
  EXPECT_EQ(_auto_wrap_length(1, 44), std::nullopt);
  EXPECT_EQ(_auto_wrap_length(565, 44), 477);
  EXPECT_EQ(_auto_wrap_length(565, 44, 20), 457);
}

TEST(InfoLayout, QrFactorRoundsHalfToEven) {
  struct Case {
    int width, target, factor;
  };
  // 225 / 150 = 1.5 and 375 / 150 = 2.5 both give 2.
  for (Case c : {Case{225, 150, 2}, Case{375, 150, 2}, Case{60, 150, 1}, Case{450, 150, 3}, Case{195, 130, 2},
                 Case{325, 130, 2}, Case{0, 150, 1}}) {
    EXPECT_EQ(qr_subsample_factor(c.width, c.target), c.factor) << c.width << "/" << c.target;
  }
}

TEST(InfoLayout, HelpHintNamesTheAccount) {
  OnlineSettings s;
  s.WECHAT_NAME = "某号";
  EXPECT_EQ(HELP_HINT(s), "\n\n遇到问题？看帮助或关注公众号【某号】留言。");
}

}  // namespace
}  // namespace dorvane::update_check
