/*
 * Pins down the JSON text layer: exact output for given arguments, reading with order and
 * non-finite numbers kept, error messages, the depth limit, and the lenient readers. Most tests
 * are tables of cases run in one loop, with a trace that names the failing row. Small builder
 * functions supply the values that need nesting or a particular key order. Expected texts are
 * written out by hand as literals, so a change in spacing or escaping shows up as a plain string
 * difference.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.hpp"

namespace dorvane::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Holds both 1 and 2.0 so that a writer which drops the difference between integer and float
// fails.
Json sample() {
  Json d = Json::object();
  d["a"] = 1;
  d["b"] = Json::array({1, 2.0, "x"});
  d["c"] = nullptr;
  d["d"] = true;
  return d;
}

// The insertion order b, a, 中, Z differs from the sorted order Z, a, b, 中, so each setting of
// sort_keys has its own expected text.
Json keys_out_of_order() {
  Json d = Json::object();
  d["b"] = 1;
  d["a"] = 2;
  d["中"] = 3;
  d["Z"] = 4;
  return d;
}

// Mixes nested objects, an array, multi-byte text and an empty array at the end, which must stay
// on its line when indented.
Json profile_like() {
  Json d = Json::object();
  d["name"] = "正文";
  d["spec"] = Json::object();
  d["spec"]["sz"] = 24;
  d["spec"]["line"] = 1.5;
  d["spec"]["fonts"] = Json::array({"宋体", "Times New Roman"});
  d["empty"] = Json::array();
  return d;
}

// Built from the inside out because each assignment stores a copy; a change to inner after it was
// put in the array would not show in d.
Json nested() {
  Json inner = Json::object();
  inner["c"] = Json::array();
  Json b = Json::object();
  b["b"] = Json::array({1, inner});
  Json d = Json::object();
  d["a"] = b;
  return d;
}

// Every expected text below is what Python 3's json.dumps writes for the same value and arguments.
TEST(JsonDumps, ByteForByteAsPython) {
  // One call of dumps: the value, its three arguments and the exact text wanted. The name serves
  // only as the trace label.
  struct Case {
    const char* name;
    Json value;
    std::optional<int> indent;
    bool sort_keys;
    bool ensure_ascii;
    std::string want;
  };
  // The integer row takes both ends of the 64-bit ranges, so the unsigned and signed branches are
  // both used. The NUL row passes its length, since a C string would stop after the a.
  const std::vector<Case> cases = {
      {"one line", sample(), std::nullopt, false, true,
       R"({"a": 1, "b": [1, 2.0, "x"], "c": null, "d": true})"},
      {"indent 2", sample(), 2, false, true,
       "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2.0,\n    \"x\"\n  ],\n  \"c\": null,\n  \"d\": true\n}"},
      {"indent 2 nested", profile_like(), 2, false, false,
       "{\n  \"name\": \"正文\",\n  \"spec\": {\n    \"sz\": 24,\n    \"line\": 1.5,\n    \"fonts\": [\n"
       "      \"宋体\",\n      \"Times New Roman\"\n    ]\n  },\n  \"empty\": []\n}"},
      {"indent 1", nested(), 1, false, true,
       "{\n \"a\": {\n  \"b\": [\n   1,\n   {\n    \"c\": []\n   }\n  ]\n }\n}"},
      {"indent 0", Json::array({1, Json::array({2})}), 0, false, true, "[\n1,\n[\n2\n]\n]"},
      {"empty containers", Json::object({{"a", Json::array()}, {"b", Json::object()}}), 2, false,
       true, "{\n  \"a\": [],\n  \"b\": {}\n}"},
      {"empty list", Json::array(), 2, false, true, "[]"},
      {"empty object", Json::object(), 4, false, true, "{}"},
      {"insertion order", keys_out_of_order(), std::nullopt, false, false,
       R"({"b": 1, "a": 2, "中": 3, "Z": 4})"},
      {"sorted, ascii", keys_out_of_order(), std::nullopt, true, true,
       R"({"Z": 4, "a": 2, "b": 1, "\u4e2d": 3})"},
      {"sorted, raw", keys_out_of_order(), std::nullopt, true, false,
       R"({"Z": 4, "a": 2, "b": 1, "中": 3})"},
      {"ascii escapes", "中文😀é", std::nullopt, false, true, R"("\u4e2d\u6587\ud83d\ude00\u00e9")"},
      {"raw non-ascii", "中文😀é", std::nullopt, false, false, "\"中文😀é\""},
      {"controls, ascii", "a\"b\\c\n\r\t\b\f\x01\x1f/\x7f", std::nullopt, false, true,
       R"("a\"b\\c\n\r\t\b\f\u0001\u001f/\u007f")"},
      {"controls, raw", "a\"b\\c\n\r\t\b\f\x01\x1f/\x7f", std::nullopt, false, false,
       "\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f/\x7f\""},
      {"nul", std::string("a\0b", 3), std::nullopt, false, true, R"("a\u0000b")"},
      {"floats", Json::array({0.1, 1e-05, 1e16, -0.0, 2.54, 3.0}), std::nullopt, false, true,
       "[0.1, 1e-05, 1e+16, -0.0, 2.54, 3.0]"},
      {"non-finite", Json::array({std::nan(""), kInf, -kInf}), std::nullopt, false, true,
       "[NaN, Infinity, -Infinity]"},
      {"ints", Json::array({-5, 18446744073709551615ULL, 9223372036854775807LL,
                            std::numeric_limits<long long>::min()}),
       std::nullopt, false, true,
       "[-5, 18446744073709551615, 9223372036854775807, -9223372036854775808]"},
      {"null", nullptr, std::nullopt, false, true, "null"},
      {"bad utf-8 becomes U+FFFD", "a\xff", std::nullopt, false, true, R"("a\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumps(c.value, c.indent, c.sort_keys, c.ensure_ascii), c.want);
  }
}

TEST(JsonLoads, KeepsOrderAndRoundTrips) {
  // The keys z, a, m are not in alphabetical order, so an object type that sorts its keys would
  // fail the text comparison below.
  const Json v = loads(R"({"z": 1, "a": [true, null, 2.5, "中"], "m": {"k": -3}})");
  EXPECT_EQ(dumps(v), R"({"z": 1, "a": [true, null, 2.5, "\u4e2d"], "m": {"k": -3}})");
  EXPECT_TRUE(v["a"][0].is_boolean());
  // -3 must stay an integer; as a float it would be written back as -3.0.
  EXPECT_TRUE(v["m"]["k"].is_number_integer());

  const Json p = profile_like();
  // Checks two opposite layouts, indented with raw characters and then one line with escapes. Both
  // must read back to the same value.
  EXPECT_EQ(loads(dumps(p, 2, false, false)), p);
  EXPECT_EQ(loads(dumps(p)), p);
  // Duplicate keys: the last value wins at the first key's place, as in Python.
  EXPECT_EQ(dumps(loads(R"({"a": 1, "b": 2, "a": 3})")), R"({"a": 3, "b": 2})");
}

TEST(JsonLoads, ReadsThePythonNonFiniteNumbers) {
  // The string holds the same words as the numbers, to show that text inside quotes is left alone.
  const Json v = loads(R"({"n": NaN, "i": [Infinity, -Infinity], "s": "NaN Infinity"})");
  // NaN is not equal to itself, so it needs isnan where the infinities can be compared.
  EXPECT_TRUE(std::isnan(v["n"].get<double>()));
  EXPECT_EQ(v["i"][0].get<double>(), kInf);
  EXPECT_EQ(v["i"][1].get<double>(), -kInf);
  EXPECT_EQ(v["s"], "NaN Infinity");
  EXPECT_EQ(dumps(v), R"({"n": NaN, "i": [Infinity, -Infinity], "s": "NaN Infinity"})");
  // The marker makes the key a valid string for the parser, so this is refused only afterwards,
  // when unmark meets it as a key.
  EXPECT_THROW(loads(R"({NaN: 1})"), Error);
  // Only the first three letters are swapped, which leaves a stray a after the marker for the
  // parser to reject.
  EXPECT_THROW(loads("[NaNa]"), Error);
}

TEST(JsonLoads, BadTextThrowsChineseError) {
  // The rows fail at different stages. The 100000 brackets are stopped by the depth scan before
  // parsing, while the others reach the parser.
  const std::vector<std::string> bad = {
      "", "{", R"({"a": })", "[1,]", "tru", R"({"a": 1} x)", "\"\xff\"", R"("\ud800")",
      std::string(100000, '['),
  };
  for (const auto& text : bad) {
    // Cuts the label short, so a failure on the long bracket row does not print 100000 characters.
    SCOPED_TRACE(text.substr(0, 20));
    try {
      loads(text, "格式配置");
      // Reached only when loads returns normally, which is the failure here.
      FAIL() << "parsed";
    } catch (const Error& e) {
      // rfind with position 0 can match only at the very start, so this tests the prefix and
      // leaves the parser's own wording free.
      EXPECT_EQ(std::string(e.what()).rfind("无法读取格式配置：", 0), 0u) << e.what();
    }
  }
}

TEST(JsonDumps, RefusesRunawayNesting) {
  // Each turn wraps the value in one more array, giving 5001 levels, well past the limit of 1000.
  Json deep = Json::array();
  for (int i = 0; i < 5000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));  // moves, so building it does not recurse
    deep = std::move(outer);
  }
  EXPECT_THROW(dumps(deep), Error);
}

TEST(JsonRead, NumbersAndTextThatReadAsNumbers) {
  struct Case {
    Json v;
    std::optional<double> want;
  };
  // Text counts only when all of it is a number: spaces around it and full-width digits pass, but
  // 2字符 is refused although it starts with a digit.
  const std::vector<Case> cases = {
      {2, 2.0},
      {2.5, 2.5},
      {3000000000ULL, 3e9},
      {"2", 2.0},
      {" 2 ", 2.0},
      {"２", 2.0},
      {"0.5", 0.5},
      {"-1e2", -100.0},
      {"2字符", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    // Uses the library's own dump for the label, so the trace does not depend on the writer in
    // this module.
    SCOPED_TRACE(c.v.dump());
    EXPECT_EQ(as_number(c.v), c.want);
  }

  Json obj = Json::object();
  obj["sz"] = "12";
  obj["name"] = "正文";
  obj["none"] = nullptr;
  obj["bold"] = false;
  EXPECT_EQ(number_at(obj, "sz"), 12.0);
  EXPECT_EQ(number_at(obj, "name"), std::nullopt);
  EXPECT_EQ(number_at(obj, "missing"), std::nullopt);
  // An array has no keys, and asking it for one gives nullopt instead of an exception.
  EXPECT_EQ(number_at(Json::array(), "sz"), std::nullopt);
  EXPECT_EQ(string_at(obj, "name"), "正文");
  EXPECT_EQ(string_at(obj, "bold"), std::nullopt);
  EXPECT_EQ(string_at(obj, "missing"), std::nullopt);
  // The value is null, yet the key exists.
  EXPECT_TRUE(has(obj, "none"));
  EXPECT_FALSE(has(obj, "missing"));
  // A string equal to the key is still not an object, so it has no keys.
  EXPECT_FALSE(has(Json("none"), "none"));
}

TEST(JsonRead, PythonTruthiness) {
  struct Case {
    Json v;
    bool want;
  };
  // Covers zero in signed, unsigned and float form, since each is a separate branch. The texts "0"
  // and "False" are true because only the length of a string matters.
  const std::vector<Case> cases = {
      {nullptr, false},          {false, false},          {true, true},
      {0, false},                {0ULL, false},           {0.0, false},
      {-0.0, false},             {1, true},               {-1, true},
      {0.1, true},               {std::nan(""), true},    {"", false},
      {"0", true},               {"False", true},         {Json::array(), false},
      {Json::array({0}), true},  {Json::object(), false}, {Json::object({{"a", nullptr}}), true},
  };
  for (const auto& c : cases) {
    // The library writes NaN as null, so the NaN row carries the same label as the null row.
    SCOPED_TRACE(c.v.dump());
    EXPECT_EQ(truthy(c.v), c.want);
  }
}

}  // namespace
}  // namespace dorvane::json
