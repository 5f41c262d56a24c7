/*
 * Checks how many digits are read from an entry's leading number, then which tier that count
 * selects and which hanging keys the resulting spec carries.
 */
#include "core/docxutils/ref_entry.hpp"

#include <gtest/gtest.h>

#include "support/fragment.hpp"

namespace dorvane::docxutils {
namespace {

using testutil::J;

TEST(RefTiers, DigitsAndChosenTier) {
  EXPECT_EQ(_ref_number_digits(std::string("[1] 张三. 论文题目")), 1);
  EXPECT_EQ(_ref_number_digits(std::string("（12）王五")), 2);
  EXPECT_EQ(_ref_number_digits(std::string("100. Smith J.")), 3);
  // Five digits still count as four, the most the pattern takes.
  EXPECT_EQ(_ref_number_digits(std::string("12345 年鉴")), 4);
  EXPECT_EQ(_ref_number_digits(std::string("Smith J. Title")), std::nullopt);
  const Json base = J(R"({"hanging_cm":1,"hanging_tiers":[{"digits":1,"cm":0.6},{"digits":2,"cm":0.74}]})");
  EXPECT_EQ(_ref_entry_spec_for_text(std::string("[5] a"), base)["hanging_cm"], 0.6);
  EXPECT_EQ(_ref_entry_spec_for_text(std::string("[15] a"), base)["hanging_cm"], 0.74);
  // No tier names three digits, so the last one applies; the entry without a number below gets the
  // first.
  EXPECT_EQ(_ref_entry_spec_for_text(std::string("[150] a"), base)["hanging_cm"], 0.74);
  EXPECT_EQ(_ref_entry_spec_for_text(std::string("Smith"), base)["hanging_cm"], 0.6);
  EXPECT_FALSE(_ref_entry_spec_for_text(std::string("[5] a"), base).contains("hanging_chars"));
  // Where a tier gives both units, chars is taken and no hanging_cm is written.
  const Json both = J(R"({"hanging_tiers":[{"digits":1,"cm":0.74,"chars":2}]})");
  auto r = _ref_entry_spec_for_text(std::string("[1] a"), both);
  EXPECT_EQ(r["hanging_chars"], 2);
  EXPECT_FALSE(r.contains("hanging_cm"));
  const Json plain = J(R"({"hanging_cm":0.5})");
  // Without tiers the spec comes back with its own hanging_cm untouched.
  EXPECT_EQ(_ref_entry_spec_for_text(std::string("[1] a"), plain), plain);
}

}  // namespace
}  // namespace dorvane::docxutils
