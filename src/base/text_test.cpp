/*
 * Pins down the text helpers with GoogleTest: UTF-8 validity and decoding, code-point offsets and
 * slices, trimming, case, character classes, splitting, number reading and XML escaping. Most
 * tests walk a table of inputs and expected results under SCOPED_TRACE, so a failure names its row
 * and the other rows still run. Where a table could not cover enough, a slower independent route
 * gives the expected answer: the decoder's round trip checks the validator, ICU checks the
 * caseless ranges, and a plain switch over xml_safe's output checks the one-pass escaper. The
 * tests share no state and may run in any order.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cmath>
#include <limits>

#include "base/error.hpp"

namespace dorvane::text {
namespace {

using Strings = std::vector<std::string>;

// The validator's fast paths (sixteen ASCII bytes a step, runs of three-byte forms in place) must
// agree with the decoder wherever a sequence falls relative to the steps, after ASCII or after
// Chinese text.
TEST(TextUtf8, ValidatorAgreesWithDecoderAtEveryAlignment) {
  // A bad byte decodes to U+FFFD and is encoded again as EF BF BD, so damaged text cannot survive
  // the round trip unchanged. A genuine U+FFFD in the input does survive, and so rightly counts as
  // valid.
  auto reference = [](const std::string& s) { return from_u32(to_u32(s)) == s; };
  std::vector<std::string> seqs;
  // Every non-ASCII first byte meets second bytes in steps of three, which keeps the table small
  // yet lands on both sides of the continuation range: 0x7E and 0x81 at its start, 0xBD and 0xC0
  // at its end.
  for (int a = 0x80; a < 0x100; ++a) {
    for (int b = 0; b < 0x100; b += 3) seqs.push_back({char(a), char(b)});
  }
  // The second bytes sit at the edges where validity changes with the lead: E0 needs at least A0
  // (less is overlong), ED at most 9F (more is a surrogate), the others 80 to BF.
  for (int a = 0xE0; a < 0xF0; ++a) {
    for (int b : {0x00, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0}) {
      for (int c : {0x41, 0x80, 0xBF, 0xC0}) seqs.push_back({char(a), char(b), char(c)});
    }
  }
  // The same edges for four bytes: F0 needs a second byte of at least 90, F4 at most 8F (beyond is
  // above U+10FFFF), and F5 can never lead.
  for (int a : {0xF0, 0xF1, 0xF4, 0xF5}) {
    for (int b : {0x80, 0x8F, 0x90, 0xBF}) seqs.push_back({char(a), char(b), char(0x80), char(0x80)});
  }
  std::vector<std::string> leads;
  // Zero to seventeen ASCII bytes move the sequence through each position of a sixteen-byte step
  // and just past it.
  for (size_t k = 0; k <= 17; ++k) leads.push_back(std::string(k, 'a'));
  // One to six Chinese characters put 3 to 18 bytes of three-byte forms in front; the extra "a"
  // shifts that run by one byte.
  for (size_t k = 1; k <= 6; ++k) {
    std::string zh;
    for (size_t j = 0; j < k; ++j) zh += "中";
    leads.push_back(zh);
    leads.push_back("a" + zh);
  }
  for (const std::string& seq : seqs) {
    for (const std::string& lead : leads) {
      // The empty tail leaves an incomplete sequence at the very end of the text, where reading on
      // would overrun. Seventeen letters give more than a full ASCII step after it, and "文字"
      // resumes a three-byte run.
      for (const std::string tail : {"", "x", "abcdefghijklmnopq", "文字"}) {
        const std::string s = lead + seq + tail;
        // ASSERT stops at the first mismatch; with over a million combinations, EXPECT could flood
        // the log. The casts go through unsigned char because a signed char would print as a
        // negative int's hex, such as ffffffe4.
        ASSERT_EQ(valid_utf8(s), reference(s)) << "lead " << lead << " tail " << tail << " bytes " << std::hex
                                               << int(static_cast<unsigned char>(seq[0])) << " "
                                               << int(static_cast<unsigned char>(seq[1]));
      }
    }
  }
}

TEST(TextUtf8, DecodesStrictlyAndReplacesBadBytes) {
  struct Case {
    std::string in;
    bool valid;
    std::u32string cps;
  };
  // Replacement is per byte, not per sequence: the truncated E4 B8 gives two U+FFFD. "a\xff" and
  // "b" are separate literals because b is a hex digit and would be read into the escape.
  const std::vector<Case> cases = {
      {"abc", true, U"abc"},
      {"中文", true, U"中文"},
      {"a😀b", true, U"a😀b"},
      {"", true, U""},
      {"a\xff" "b", false, U"a\uFFFDb"},
      {"\xC0\xAF", false, U"\uFFFD\uFFFD"},          // overlong '/'
      {"\xED\xA0\x80", false, U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE4\xB8", false, U"\uFFFD\uFFFD"},          // truncated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(valid_utf8(c.in), c.valid);
    EXPECT_EQ(to_u32(c.in), c.cps);
    // length() must count bad bytes as the decoder does, one each, or lengths and positions in
    // damaged text would disagree with to_u32.
    EXPECT_EQ(length(c.in), c.cps.size());
  }
  EXPECT_EQ(from_u32(U"中😀x"), "中😀x");
  EXPECT_EQ(from_cp(0x3000), "\u3000");
  EXPECT_EQ(from_cp(0xD800), "\uFFFD");  // a surrogate is no character
}

TEST(TextUtf8, OffsetsCountCodePoints) {
  // The characters take 3, 1, 3 and 4 bytes, so they start at offsets 0, 3, 4 and 7 and the text
  // ends at 11. Indices and offsets beyond the end clamp in both directions.
  const std::string s = "第1章😀";
  EXPECT_EQ(byte_offset(s, 0), 0u);
  EXPECT_EQ(byte_offset(s, 1), 3u);
  EXPECT_EQ(byte_offset(s, 3), 7u);
  EXPECT_EQ(byte_offset(s, 99), s.size());
  EXPECT_EQ(cp_index(s, 7), 3u);
  EXPECT_EQ(cp_index(s, s.size()), 4u);
  EXPECT_EQ(cp_index(s, 1000), 4u);
}

TEST(TextSlice, PythonSemanticsOnCodePoints) {
  struct Case {
    std::string s;
    long start;
    std::optional<long> stop;
    std::string want;
  };
  // With six code points, -3 and -1 become 3 and 5, giving "式检". A start of -100 clamps to 0, and
  // a stop before the start gives an empty text, not an error.
  const std::vector<Case> cases = {
      {"论文格式检查", 0, 2, "论文"},
      {"论文格式检查", -2, std::nullopt, "检查"},
      {"论文格式检查", 1, -1, "文格式检"},
      {"论文格式检查", 2, std::nullopt, "格式检查"},
      {"论文格式检查", 10, std::nullopt, ""},
      {"论文格式检查", -100, 2, "论文"},
      {"论文格式检查", 3, 1, ""},
      {"论文格式检查", 0, 100, "论文格式检查"},
      {"论文格式检查", -3, -1, "式检"},
      {"a😀b", 1, 2, "😀"},
      {"", -1, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s + " " + std::to_string(c.start));
    EXPECT_EQ(slice(c.s, c.start, c.stop), c.want);
  }
}

TEST(TextStrip, UnicodeWhiteSpace) {
  struct Case {
    std::string in, both, left, right;
  };
  const std::vector<Case> cases = {
      {"\u3000\u00a0 标题 \t\n", "标题", "标题 \t\n", "\u3000\u00a0 标题"},
      {"\u2003x\u2028", "x", "x\u2028", "\u2003x"},
      {"\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b"},  // ZWSP is no space
      {"", "", "", ""},
      {" \u3000 ", "", "", ""},
      {"中 文", "中 文", "中 文", "中 文"},
      {"\xff ", "\xff", "\xff ", "\xff"},  // a stray byte is kept, not taken for a space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip(c.in), c.both);
    EXPECT_EQ(lstrip(c.in), c.left);
    EXPECT_EQ(rstrip(c.in), c.right);
    EXPECT_EQ(strip_view(c.in), c.both);
  }
  EXPECT_TRUE(is_space(0x3000));
  EXPECT_TRUE(is_space(0xA0));
  EXPECT_TRUE(is_space(0x85));
  EXPECT_TRUE(is_space(0x1F));  // Python counts the information separators
  EXPECT_FALSE(is_space(0x200B));
  EXPECT_FALSE(is_space(0xFEFF));
}

TEST(TextStrip, GivenCharacters) {
  // The second argument is a set, so its order does not matter, and trimming ends at the first
  // code point outside it.
  EXPECT_EQ(strip_chars("。.，标题。,", "。.，,"), "标题");
  EXPECT_EQ(rstrip_chars("参考文献。；; \t", "。.，,；; \t"), "参考文献");
  EXPECT_EQ(lstrip_chars("（（注", "（"), "注");
  EXPECT_EQ(strip_chars("abc", ""), "abc");
}

TEST(TextCase, FullUnicodeMapping) {
  struct Case {
    std::string in, lo, up;
  };
  // Results may change length, as "straße" does in upper case, so callers can't carry offsets from
  // the input over to the result. Sigma takes its final form by context: the last one in "中文ΣΑΣ中文"
  // follows a letter, and the Chinese after it is caseless.
  const std::vector<Case> cases = {
      {"ABC def", "abc def", "ABC DEF"},
      {"ÀÉÎ àéî", "àéî àéî", "ÀÉÎ ÀÉÎ"},
      {"ΣΑΣ", "σας", "ΣΑΣ"},  // final sigma
      {"İ", "i\u0307", "İ"},  // one code point lowers to two
      {"straße", "straße", "STRASSE"},
      {"ﬁ", "ﬁ", "FI"},
      {"Ｔｉｍｅｓ中文", "ｔｉｍｅｓ中文", "ＴＩＭＥＳ中文"},
      {"第一章 ABC，“引号”——１２", "第一章 abc，“引号”——１２", "第一章 ABC，“引号”——１２"},
      {"中文ΣΑΣ中文", "中文σας中文", "中文ΣΑΣ中文"},  // Greek after caseless text still goes to ICU
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lower(c.in), c.lo);
    EXPECT_EQ(upper(c.in), c.up);
  }
}

// lower() copies the characters of its caseless ranges unchanged instead of asking ICU: every one
// of them must be its own full lowercase mapping. Damaged UTF-8 is still ICU's to replace.
TEST(TextCase, CaselessCharactersLowerToThemselves) {
  // These ranges are written out by hand, so one added to lower() must be added here too. They
  // leave out U+FF21..U+FF3A, the full-width capitals, and the stretch after U+206F, where Roman
  // numerals such as U+2160 do have lower-case forms. All lie in the BMP, so one UChar holds each
  // character.
  const std::pair<char32_t, char32_t> ranges[] = {{0x2000, 0x206F}, {0x3000, 0x30FF}, {0x3400, 0x4DBF},
                                                  {0x4E00, 0x9FFF}, {0xFF00, 0xFF20}, {0xFF3B, 0xFF40},
                                                  {0xFF5B, 0xFFEF}};
  for (const auto& [from, to] : ranges) {
    for (char32_t c = from; c <= to; ++c) {
      const UChar in[1] = {static_cast<UChar>(c)};
      UChar out[8];
      UErrorCode status = U_ZERO_ERROR;
      // The empty locale is ICU's root locale, which keeps the result independent of the machine's
      // default. The buffer has room for a mapping that grows, which the n == 1 check then
      // reports.
      const int32_t n = u_strToLower(out, 8, in, 1, "", &status);
      ASSERT_TRUE(U_SUCCESS(status));
      EXPECT_TRUE(n == 1 && out[0] == in[0]) << std::hex << static_cast<uint32_t>(c);
    }
  }
  EXPECT_EQ(lower("中\xE4\xB8"), "中\uFFFD\uFFFD");  // each stray byte, as before
}

TEST(TextClasses, DigitsAndLetters) {
  struct Case {
    char32_t c;
    std::optional<int> digit;
    bool alpha, alnum;
  };
  // alnum is wider than alpha and digit together: 〇 and ² belong to it though they are neither, so
  // a character that passes is_alnum may still have no digit_value.
  const std::vector<Case> cases = {
      {U'7', 7, false, true},
      {U'５', 5, false, true},   // full-width
      {U'٣', 3, false, true},    // Arabic-Indic
      {U'߅', 5, false, true},    // NKo
      {U'〇', std::nullopt, false, true},  // Nl: numeric, not decimal
      {U'²', std::nullopt, false, true},   // No
      {U'一', std::nullopt, true, true},
      {U'a', std::nullopt, true, true},
      {U'é', std::nullopt, true, true},
      {U'_', std::nullopt, false, false},
      {U'，', std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(digit_value(c.c), c.digit);
    EXPECT_EQ(is_alpha(c.c), c.alpha);
    EXPECT_EQ(is_alnum(c.c), c.alnum);
  }
  EXPECT_TRUE(is_decimal("２０２４"));
  EXPECT_TRUE(is_decimal("12"));
  EXPECT_FALSE(is_decimal(""));
  EXPECT_FALSE(is_decimal("12a"));
  EXPECT_FALSE(is_decimal("²"));
}

TEST(TextClasses, CjkAndWidth) {
  struct Case {
    char32_t c;
    bool ideograph, cjk, wide;
  };
  // The three classes are not interchangeable: ｱ is CJK but narrow, 😀 is wide but not CJK, and the
  // extension A and B characters are CJK without counting as ideographs.
  const std::vector<Case> cases = {
      {U'中', true, true, true},
      {U'㐀', false, true, true},   // extension A
      {U'，', false, true, true},   // full-width comma
      {U'\u3000', false, true, true},
      {U'Ａ', false, true, true},
      {U'ｱ', false, true, false},   // half-width katakana
      {U'𠀀', false, true, true},   // extension B
      {U'😀', false, false, true},
      {U'a', false, false, false},
      {U'“', false, false, false},  // East Asian Width A, not W
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_cjk_ideograph(c.c), c.ideograph);
    EXPECT_EQ(is_cjk(c.c), c.cjk);
    EXPECT_EQ(is_wide(c.c), c.wide);
  }
  EXPECT_TRUE(has_cjk_ideograph("Chapter 一"));
  EXPECT_FALSE(has_cjk_ideograph("，。ａｂ"));
  EXPECT_FALSE(has_cjk_ideograph(""));
}

TEST(TextSplit, PythonSemantics) {
  // An empty text splits into one empty piece here, whereas split_ws gives none; code that takes
  // the first piece must know which it called.
  EXPECT_EQ(split("a,,b", ","), (Strings{"a", "", "b"}));
  EXPECT_EQ(split("", ","), (Strings{""}));
  EXPECT_EQ(split("a--b--", "--"), (Strings{"a", "b", ""}));
  EXPECT_EQ(split("中，文", "，"), (Strings{"中", "文"}));
  EXPECT_THROW(split("abc", ""), Error);

  EXPECT_EQ(split_ws("  a\u3000b \n c  "), (Strings{"a", "b", "c"}));
  EXPECT_EQ(split_ws("宋体\u00a0小四"), (Strings{"宋体", "小四"}));
  EXPECT_EQ(split_ws(""), Strings{});
  EXPECT_EQ(split_ws(" \t "), Strings{});

  struct Case {
    std::string in;
    Strings want;
  };
  // A line end closes a line and opens no new one, so "a\n" gives one piece where split would give
  // two. "\r\n" counts as one end: in "a\r\r\nb" the first \r ends "a" and the pair ends an empty
  // line.
  const std::vector<Case> lines = {
      {"a\nb\r\nc\rd\u2028e\x0c" "f\x1dg\u0085h", {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"", {}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"no end", {"no end"}},
  };
  for (const auto& c : lines) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(splitlines(c.in), c.want);
  }
}

TEST(TextEdit, ReplaceJoinRepeat) {
  EXPECT_EQ(replace_all("aXbX", "X", "--"), "a--b--");
  // Matching runs left to right without overlap: the first two letters become "b" and the third is
  // left over.
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("中文", "", "|"), "|中|文|");
  EXPECT_EQ(replace_all("", "x", "y"), "");
  EXPECT_EQ(join({"a", "b", "c"}, "、"), "a、b、c");
  EXPECT_EQ(join({}, ","), "");
  EXPECT_EQ(repeat("=", 3), "===");
  EXPECT_EQ(repeat("中", 0), "");
  EXPECT_TRUE(starts_with("第一章", "第"));
  EXPECT_TRUE(ends_with("第一章", "章"));
  EXPECT_TRUE(contains("第一章", "一"));
  EXPECT_FALSE(contains("第一章", "二"));
}

TEST(TextNumbers, FoldNumberChars) {
  EXPECT_EQ(fold_number_chars("１２．５－３−"), "12.5-3-");
  EXPECT_EQ(fold_number_chars("第١章 12pt"), "第1章 12pt");
  EXPECT_EQ(fold_number_chars("〇一"), "〇一");
}

TEST(TextNumbers, ToInt) {
  struct Case {
    std::string in;
    std::optional<long long> want;
  };
  // The lowest value has a magnitude one above the highest, so the sign must count in the overflow
  // check: 9223372036854775808 reads only with a minus. White space is trimmed at the ends only,
  // hence "- 5" fails.
  const std::vector<Case> cases = {
      {"42", 42},
      {" -7 ", -7},
      {"+3", 3},
      {"\u3000１２\u3000", 12},
      {"٣٤", 34},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", std::numeric_limits<long long>::max()},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"1.0", std::nullopt},
      {"- 5", std::nullopt},
      {"１２a", std::nullopt},
      {"0x10", std::nullopt},
      {"一", std::nullopt},
      {"²", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_int(c.in), c.want);
  }
}

TEST(TextNumbers, ToFloat) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string in;
    std::optional<double> want;
  };
  // Out-of-range numbers still read: too large gives infinity, too small gives zero, and nullopt
  // is kept for bad notation. "0.000001e-320" is 1e-326, below the smallest double of about
  // 5e-324. The comparison is exact, so "0.01" must give the nearest double.
  const std::vector<Case> cases = {
      {"1.5", 1.5},
      {" 2 ", 2.0},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"+2.5e+1", 25.0},
      {"１.５", 1.5},
      {"\u3000２\u3000", 2.0},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+iNF", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"0.000001e-320", 0.0},
      {"5e-324", 5e-324},
      {"0e99999", 0.0},
      {".", std::nullopt},
      {"", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1.5.2", std::nullopt},
      {"１．５", std::nullopt},  // the full-width point is not a point
      {"12pt", std::nullopt},
      {"0x1p3", std::nullopt},
      {"infinit", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1 000", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_float(c.in), c.want);
  }
  // These stay out of the table because == can't check them: NaN is unequal to itself, and -0
  // equals 0, so only signbit shows that the sign was kept.
  EXPECT_TRUE(std::isnan(to_float(" NaN ").value()));
  EXPECT_TRUE(std::isnan(to_float("-nan").value()));
  EXPECT_TRUE(std::signbit(to_float("-0").value()));
}

TEST(TextXml, DropsForbiddenCharacters) {
  EXPECT_EQ(xml_safe("a\x01" "b\x0b" "c\td\ne\rf"), "abc\td\ne\rf");
  // The explicit length carries the NUL into the string; without it the text would end after "x".
  EXPECT_EQ(xml_safe(std::string("x\0y", 3)), "xy");
  EXPECT_EQ(xml_safe("\uFFFE中\uFFFF文😀"), "中文😀");
  // An encoded surrogate vanishes whole, while a stray byte, as in the next line, turns into
  // U+FFFD and stays.
  EXPECT_EQ(xml_safe("a\xED\xA0\x80" "b"), "ab");  // a lone surrogate
  EXPECT_EQ(xml_safe("a\xff" "b"), "a\uFFFDb");
  EXPECT_EQ(xml_safe("\u0085\uFFFD"), "\u0085\uFFFD");
}

TEST(TextXml, EscapesMarkupAndQuotesOnRequest) {
  EXPECT_EQ(xml_escaped("a&b<c>d\"e'f", true), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(xml_escaped("a&b<c>d\"e'f", false), "a&amp;b&lt;c&gt;d\"e'f");
  EXPECT_EQ(xml_escaped("&amp;\x01中", true), "&amp;amp;中");  // an entity in the text is text
}

// Escaping drops what xml_safe drops, in the same pass: on any bytes it must equal escaping the
// safe text.
TEST(TextXml, EscapingEqualsEscapingTheSafeText) {
  auto reference = [](std::string_view s, bool quotes) {
    std::string out;
    // Going byte by byte is sound because xml_safe's output is UTF-8, in which bytes of multi-byte
    // characters are 0x80 or above and can't be mistaken for markup.
    for (const char c : xml_safe(s)) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += quotes ? "&quot;" : "\""; break;
        case '\'': out += quotes ? "&apos;" : "'"; break;
        default: out += c;
      }
    }
    return out;
  };
  // The pieces mix markup, forbidden characters, broken sequences and near neighbours of U+FFFE.
  // Joined at random, a truncated E4 B8 or C3 ends up before markup, before another lead byte or
  // at the end. The NUL is built by count because a literal would give an empty string.
  const std::string pieces[] = {"a", "&", "<", ">", "\"", "'", "\x01", "\t", "中", "😀", "\xED\xA0\x80",
                                "\xff", "\xE4\xB8", "\uFFFE", "\uFFFF", "\xC3", std::string(1, '\0'), "é", "\xC1\xBF",
                                "\uFFFD", "\uFFBF", "\u0800"};
  // The fixed seed makes every run build the same texts, so the round number in a failure is
  // enough to find the case again.
  uint32_t seed = 12345;
  for (int round = 0; round < 4000; ++round) {
    std::string s;
    // Texts have 0 to 11 pieces, so every twelfth round, starting with the first, checks the empty
    // text.
    const int n = round % 12;
    for (int k = 0; k < n; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The index comes from the high bits, since the low bits of such a generator repeat after
      // short periods.
      s += pieces[(seed >> 16) % std::size(pieces)];
    }
    for (bool quotes : {true, false}) ASSERT_EQ(xml_escaped(s, quotes), reference(s, quotes)) << round;
  }
}

}  // namespace
}  // namespace dorvane::text
