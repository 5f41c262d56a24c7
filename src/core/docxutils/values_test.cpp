/*
 * Pins down how values from JSON, typed as numbers or as free text, turn into numbers, alignment
 * codes, line spacing and twips, and when they count as unreadable. Most tests run a table of
 * inputs and print the failing one. An expected nullopt means the reader must refuse the value,
 * which the tables keep apart from a valid 0.
 */
#include "core/docxutils/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fragment.hpp"

namespace dorvane::docxutils {
namespace {

using testutil::J;

TEST(Num, ReadsNumbersTextWithUnitsAndFallsBack) {
  struct Case {
    Json v;
    std::optional<double> want;
  };
  // Units may stand before or after the number, and a point may lack digits on one side but not on
  // both. The boolean and the one-element array show that a value is not coerced into a number.
  const Case cases[] = {
      {Json(2), 2},
      {Json(24.0), 24.0},
      {Json(-2), -2},
      {Json("2字符"), 2},
      {Json("20磅"), 20},
      {Json("1.5倍"), 1.5},
      {Json("2.0字符"), 2},
      {Json("5."), 5},
      {Json(".5"), 0.5},
      {Json("-2"), -2},
      {Json("段前 0.5 行"), 0.5},
      {Json("小四"), std::nullopt},
      {Json(""), std::nullopt},
      {Json(), std::nullopt},
      {Json("-"), std::nullopt},
      {Json("."), std::nullopt},
      {Json(true), std::nullopt},
      {Json::array({1}), std::nullopt},
      // Full-width digits, the full-width point and the minus signs read as their ASCII forms.
      {Json("１．５"), 1.5},
      {Json("２字符"), 2},
      {Json("−2"), -2},
      {Json("－2"), -2},
      // Anything between the digits makes the text unreadable: no number is made up from pieces.
      {Json("1e5"), std::nullopt},
      {Json("1.2.3"), std::nullopt},
      {Json("2-3"), std::nullopt},
      {Json("1 000"), std::nullopt},
      {Json("20磅-25磅"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.dump());
    EXPECT_EQ(_num_opt(c.v), c.want);
    // _num must give the fallback exactly where _num_opt gives nothing; 7 is no row's expected
    // value, so a fallback cannot pass for a parsed number.
    EXPECT_EQ(_num(c.v, 7), c.want.value_or(7));
  }
  // With no default passed, unreadable text becomes 0.
  EXPECT_EQ(_num(Json("abc")), 0);
}

// A non-finite value is refused whether it arrives as a number or arises from parsing: the text of
// 400 nines is well formed but too large for a double.
TEST(Num, NonFiniteNeverReads) {
  EXPECT_EQ(_num_opt(Json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
  EXPECT_EQ(_num_opt(Json(std::numeric_limits<double>::infinity())), std::nullopt);
  EXPECT_EQ(_num_opt(Json(std::string(400, '9'))), std::nullopt);  // overflows a double
  EXPECT_EQ(_num(Json(std::string(400, '9')), 3), 3);
}

// Six significant digits as with "%g", so 1234567 loses its last digit and turns to exponent form.
// The last row has no value and formats the given default instead.
TEST(NumStr, FormatsLikePercentG) {
  EXPECT_EQ(_num_str(Json("2字符")), "2");
  EXPECT_EQ(_num_str(Json("abc")), "0");
  EXPECT_EQ(_num_str(Json(10.5), "磅"), "10.5磅");
  EXPECT_EQ(_num_str(Json(24)), "24");
  EXPECT_EQ(_num_str(Json(1234567)), "1.23457e+06");
  EXPECT_EQ(_num_str(Json(0.00001)), "1e-05");
  EXPECT_EQ(_num_str(Json(), "", 3), "3");
}

// The word must match whole: another case, a leading blank or a longer phrase such as 「居中对齐」 falls
// to "both", as do null and numbers.
TEST(Align, ExactLookupElseBoth) {
  const std::pair<Json, const char*> cases[] = {
      {Json("center"), "center"}, {Json("居中"), "center"}, {Json("both"), "both"},
      {Json("两端"), "both"},     {Json("justify"), "both"}, {Json("left"), "left"},
      {Json("左"), "left"},       {Json("right"), "right"}, {Json("右"), "right"},
      {Json("Center"), "both"},   {Json("居中对齐"), "both"}, {Json(" center"), "both"},
      {Json(), "both"},           {Json(1), "both"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(_align(v), want) << v.dump();
}

TEST(Line, RulesValuesAndNoRequirement) {
  struct Case {
    const char* spec;
    std::optional<LineSpacing> want;
  };
  // The expected value is in the unit of the resulting rule: "exact" 20 points becomes 400
  // twentieths, while "auto" 360 stays 360. Fractions go before scaling, so exact 20.5 gives 400
  // and exact 0.5 gives 0, which is no requirement. A missing or null rule makes a bare 22 exact
  // points (440), but an empty, unknown or differently cased rule gives nothing.
  const Case cases[] = {
      {R"({"line_rule":"single","line_val":240})", LineSpacing{"auto", 240}},
      {R"({"line_rule":"single","line_val":300})", LineSpacing{"auto", 240}},
      {R"({"line_rule":"single"})", std::nullopt},
      {R"({"line_rule":"exact","line_val":"20"})", LineSpacing{"exact", 400}},
      {R"({"line_rule":"exact","line_val":20.5})", LineSpacing{"exact", 400}},
      {R"({"line_rule":"exact","line_val":"20磅"})", LineSpacing{"exact", 400}},
      {R"({"line_rule":"atLeast","line_val":12})", LineSpacing{"atLeast", 240}},
      {R"({"line_rule":"auto","line_val":360})", LineSpacing{"auto", 360}},
      {R"({"line_rule":"auto","line_val":360.9})", LineSpacing{"auto", 360}},
      {R"({"line_rule":"auto"})", std::nullopt},
      {R"({"line_rule":"auto","line_val":null})", std::nullopt},
      {R"({"line_rule":"auto","line_val":"多倍"})", std::nullopt},
      {R"({"line_val":22})", LineSpacing{"exact", 440}},
      {R"({"line_rule":null,"line_val":22})", LineSpacing{"exact", 440}},
      {R"({"line_val":0})", std::nullopt},
      {R"({"line_rule":"multiple","line_val":360})", std::nullopt},
      {R"({"line_rule":"","line_val":360})", std::nullopt},
      {R"({"line_rule":"Exact","line_val":20})", std::nullopt},
      {R"({})", std::nullopt},
      // A line height that is not positive is no requirement: exact 0 would hide the text.
      {R"({"line_rule":"exact","line_val":0})", std::nullopt},
      {R"({"line_rule":"exact","line_val":0.5})", std::nullopt},
      {R"({"line_rule":"atLeast","line_val":-12})", std::nullopt},
      {R"({"line_rule":"auto","line_val":-240})", std::nullopt},
      {R"({"line_rule":"single","line_val":0})", std::nullopt},
      {R"({"line_val":-3})", std::nullopt},
      {R"({"line_rule":"exact","line_val":1e300})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(_line(J(c.spec)), c.want) << c.spec;
  // A null spec, not just an empty object, must be accepted.
  EXPECT_EQ(_line(Json()), std::nullopt);
}

TEST(CmToTwips, RoundsHalfEvenAndRejectsWhatDoesNotRead) {
  // Worked by cm × 1440 / 2.54: 1 cm is 566.9 and gives 567, 0.12 cm is 68.03 and gives 68.
  // Negative lengths and 0 are valid results here, unlike in line spacing. Text may have blanks
  // around it but no unit, so "2.5cm" is refused although _num_opt would read it; "nan" and "inf"
  // are refused too, and 1e300 is finite but too large for the attribute.
  const std::pair<Json, std::optional<long long>> cases[] = {
      {Json(2.5), 1417},    {Json(3), 1701},        {Json(2.54), 1440},   {Json(1), 567},
      {Json(0.12), 68},     {Json("2.0"), 1134},    {Json(" 2.5 "), 1417}, {Json("-1"), -567},
      {Json(0), 0},         {Json("2.5cm"), std::nullopt}, {Json(""), std::nullopt},
      {Json("abc"), std::nullopt}, {Json(), std::nullopt}, {Json("nan"), std::nullopt},
      {Json("inf"), std::nullopt}, {Json(1e300), std::nullopt}, {Json(true), std::nullopt},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(_cm_to_twips(v), want) << v.dump();
}

TEST(SpecKeys, PresentAndSet) {
  // One key for each kind of empty value, plus "0" and 2. Presence fails just for null and a
  // missing key, while being set fails for all the empty kinds; "e" is set because "0" is
  // non-empty text, unlike the number 0 under "a".
  const Json s = J(R"({"a":0,"b":false,"c":"","d":null,"e":"0","f":[],"g":{},"h":2})");
  EXPECT_TRUE(_present(s, "a"));
  EXPECT_TRUE(_present(s, "b"));
  EXPECT_TRUE(_present(s, "c"));
  EXPECT_FALSE(_present(s, "d"));
  EXPECT_FALSE(_present(s, "zz"));
  for (const char* k : {"a", "b", "c", "d", "f", "g", "zz"}) EXPECT_FALSE(_is_set(s, k)) << k;
  EXPECT_TRUE(_is_set(s, "e"));
  EXPECT_TRUE(_is_set(s, "h"));
  // A spec that is not an object has no keys set, and asking must not throw.
  EXPECT_FALSE(_is_set(Json(), "a"));
}

}  // namespace
}  // namespace dorvane::docxutils
