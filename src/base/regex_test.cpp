#include "base/regex.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/error.hpp"
#include "base/text.hpp"

namespace dorvane::re {
namespace {

using Strings = std::vector<std::string>;
using Spans = std::vector<std::pair<size_t, size_t>>;

Spans spans(const std::vector<Match>& ms) {
  Spans out;
  for (const auto& m : ms) out.emplace_back(m.start(), m.end());
  return out;
}

// The first match found anywhere, nullopt when there is none.
std::optional<std::string> first(std::string_view pattern, std::string_view s, unsigned flags = NONE) {
  auto m = Regex(pattern, flags).search(s);
  if (!m) return std::nullopt;
  return m->group();
}

TEST(Regex, UnicodeClassesAndPythonSyntax) {
  struct Case {
    const char* pattern;
    unsigned flags;
    std::string subject;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {R"(\d+)", NONE, "第１２章", "１２"},
      {R"(\d+)", NONE, "٣٤ and 5", "٣٤"},
      {R"(\s+)", NONE, "标题\u3000正文", "\u3000"},
      {R"(\s)", NONE, "a\u00a0b", "\u00a0"},
      {R"(\w+)", NONE, "，中文abc５，", "中文abc５"},
      {R"(\bword\b)", NONE, "中文word", std::nullopt},  // ideographs are word characters
      {R"(\bword\b)", NONE, "中文 word。", "word"},
      {R"(^(\d{1,3})(?=[\s、：:（(\t]|\.(?!\d)))", NONE, "１２、绪论", "１２"},
      {R"(^(\d{1,3})(?=[\s、：:（(\t]|\.(?!\d)))", NONE, "2019年", std::nullopt},
      {R"((?<=第)\d+(?=章))", NONE, "见第3章", "3"},
      {R"((?<![A-Za-z])pt)", NONE, "apt", std::nullopt},
      {R"((?<![A-Za-z])pt)", NONE, "apt 12pt", "pt"},
      {R"((?<![A-Za-z])pt)", NONE, "pt", "pt"},
      {R"([\u4e00-\u9fff]+)", NONE, "abc中文def", "中文"},
      {R"(\U0001F600)", NONE, "x😀", "😀"},
      {R"(abc\Z)", NONE, "abc\n", std::nullopt},  // \Z is the very end
      {R"(abc$)", NONE, "abc\n", "abc"},         // $ may stop before a final line feed
      {R"(abc\Z)", NONE, "xabc", "abc"},
      {R"(a\\Z)", NONE, "a\\Z", "a\\Z"},  // an escaped backslash, then a literal Z
      {R"(^a{,2}$)", NONE, "aa", "aa"},
      {R"(^a{,2}$)", NONE, "aaa", std::nullopt},
      {R"(x{2,}?)", NONE, "xxxx", "xx"},
      {R"([]a]+)", NONE, "b]a]", "]a]"},
      {R"(abc)", IGNORECASE, "xABCx", "ABC"},
      {R"(é)", IGNORECASE, "É", "É"},
      {R"((?i)times new roman)", NONE, "Times New Roman", "Times New Roman"},
      {R"(References)", NONE, "references", std::nullopt},
      {R"(^b)", NONE, "a\nb", std::nullopt},
      {R"(^b)", MULTILINE, "a\nb", "b"},
      {R"(a.b)", NONE, "a\nb", std::nullopt},
      {R"(a.b)", NONE, "a\rb", "a\rb"},  // only the line feed ends a line
      {R"(a.b)", DOTALL, "a\nb", "a\nb"},
      {"a # a comment [ with a bracket\n b", VERBOSE, "ab", "ab"},
      {R"((?P<c>\w)(?P=c))", NONE, "xaay", "aa"},
      {R"((?:参考文献|References)?\s*(?:内容|正文)\s*[：:])", NONE, "参考文献 内容：x", "参考文献 内容："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
    EXPECT_EQ(first(c.pattern, c.subject, c.flags), c.want);
  }
}

TEST(Regex, SearchMatchFullmatch) {
  const Regex digit(R"(\d)");
  EXPECT_FALSE(digit.match("a1"));
  EXPECT_EQ(digit.search("a1")->group(), "1");
  EXPECT_EQ(digit.match("a1", 1)->group(), "1");
  EXPECT_FALSE(digit.search("a1", 5));

  const Regex alt("a|ab");
  EXPECT_TRUE(alt.fullmatch("ab"));  // fullmatch backtracks into the longer branch
  EXPECT_EQ(alt.match("ab")->group(), "a");
  EXPECT_FALSE(alt.fullmatch("abc"));
  EXPECT_FALSE(Regex(R"(\d+)").fullmatch("12\n"));

  // ^ holds only at the real start, not at a later search position.
  EXPECT_FALSE(Regex("^b").search("ab", 1));
  EXPECT_TRUE(Regex("(?<=a)b").match("ab", 1));

  EXPECT_TRUE(search(R"(\d)", "x9"));
  EXPECT_FALSE(match(R"(\d)", "x9"));
  EXPECT_TRUE(fullmatch(R"(\d+)", "２０２４"));
  EXPECT_TRUE(fullmatch("A", "a", IGNORECASE));
}

TEST(Regex, GroupsAndByteOffsets) {
  const Regex re(R"((?P<num>\d+)(?P<unit>pt|磅)?)");
  EXPECT_EQ(re.group_count(), 2u);
  EXPECT_EQ(re.group_index("unit"), 2);
  EXPECT_EQ(re.group_index("none"), -1);

  auto m = re.search("字号 12磅");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("num"), "12");
  EXPECT_EQ(m->group(2), "磅");
  EXPECT_EQ(m->start(), 7u);  // bytes: 字号 and a space
  EXPECT_EQ(text::cp_index(m->subject(), m->start()), 3u);
  EXPECT_EQ(m->end(), m->subject().size());

  auto bare = re.search("12");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->matched(2));
  EXPECT_EQ(bare->group("unit"), "");
  EXPECT_EQ(bare->opt_group(2), std::nullopt);
  EXPECT_EQ(bare->opt_group("num"), "12");
  EXPECT_EQ(bare->start(2), std::string::npos);
  EXPECT_EQ(bare->group_count(), 2u);
  EXPECT_THROW(bare->group(3), Error);
  EXPECT_THROW(bare->group("none"), Error);
  EXPECT_FALSE(bare->matched(7));
}

TEST(Regex, FinditerFollowsPythonEmptyMatchRule) {
  struct Case {
    const char* pattern;
    std::string subject;
    Spans want;
  };
  const std::vector<Case> cases = {
      {"x*", "abxd", {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 4}}},
      {"", "中文", {{0, 0}, {3, 3}, {6, 6}}},  // steps a code point, not a byte
      {R"(\b)", "ab cd", {{0, 0}, {2, 2}, {3, 3}, {5, 5}}},
      {R"((?:ab)*?)", "abab", {{0, 0}, {0, 2}, {2, 2}, {2, 4}, {4, 4}}},
      {R"(\d+)", "1a22b333", {{0, 1}, {2, 4}, {5, 8}}},
      {"aa", "aaaaa", {{0, 2}, {2, 4}}},
      {"z", "abc", {}},
      {"x*", "", {{0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
    EXPECT_EQ(spans(Regex(c.pattern).finditer(c.subject)), c.want);
  }
}

TEST(Regex, Findall) {
  EXPECT_EQ(Regex(R"(\d+)").findall("1a22b333"), (Strings{"1", "22", "333"}));
  EXPECT_EQ(Regex(R"((\d)x)").findall("1x2y3x"), (Strings{"1", "3"}));
  EXPECT_EQ(Regex(R"((?:ab)*?)").findall("abab"), (Strings{"", "ab", "", "ab", ""}));
  EXPECT_EQ(Regex("第[一二三]+章").findall("第一章 第二三章"), (Strings{"第一章", "第二三章"}));
}

TEST(Regex, SubTemplates) {
  struct Case {
    const char* pattern;
    const char* repl;
    std::string subject;
    size_t count;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"((\d+)-(\d+))", R"(\2~\1)", "1-2 3-4", 0, "2~1 4~3"},
      {R"((?P<y>\d{4})年)", R"(\g<y>/\g<1>/\g<0>)", "2024年", 0, "2024/2024/2024年"},
      {"x*", "-", "abxd", 0, "-a-b--d-"},
      {R"(\b)", "|", "ab cd", 0, "|ab| |cd|"},
      {",", R"(\n\t\\)", "a,b", 0, "a\n\t\\b"},
      {"a", R"(\.)", "a", 0, "\\."},  // an unknown non-letter escape stays as written
      {R"((a)|b)", R"([\1])", "ab", 0, "[a][]"},  // a group that did not take part is empty
      {R"(\d)", R"(\101)", "1", 0, "A"},        // three octal digits
      {R"(\d)", R"(<\0>)", "1", 0, std::string("<\0>", 3)},
      {R"(\s+)", " ", "a \u3000 b\u3000\u3000c", 1, "a b\u3000\u3000c"},
      {"半角", "全角", "半角半角", 0, "全角全角"},
      {"z", "y", "abc", 0, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " -> " + c.repl);
    EXPECT_EQ(Regex(c.pattern).sub(c.repl, c.subject, c.count), c.want);
  }
  const Regex two("(a)(b)");
  EXPECT_THROW(two.sub(R"(\3)", "ab"), Error);
  EXPECT_THROW(two.sub(R"(\g<name>)", "ab"), Error);
  EXPECT_THROW(two.sub(R"(\g<1)", "ab"), Error);
  EXPECT_THROW(two.sub(R"(\q)", "ab"), Error);
  EXPECT_THROW(two.sub("\\", "ab"), Error);
  EXPECT_THROW(two.sub(R"(\3)", "no match here"), Error);  // checked before any match
}

TEST(Regex, SubWithCallbackMayReenter) {
  static const Regex num(R"(\d+)");
  const std::string out = num.sub(
      [](const Match& m) {
        // Re-entering the same Regex inside the callback must be safe.
        return "[" + num.sub("#", m.group()) + ":" + std::to_string(m.group().size()) + "]";
      },
      "a12b345");
  EXPECT_EQ(out, "a[#:2]b[#:3]");
  EXPECT_EQ(num.sub([](const Match&) { return std::string("N"); }, "1 2 3", 2), "N N 3");
}

TEST(Regex, SplitIncludesGroups) {
  struct Case {
    const char* pattern;
    std::string subject;
    size_t maxsplit;
    Strings want;
  };
  const std::vector<Case> cases = {
      {"(,)", "a,b,c", 0, {"a", ",", "b", ",", "c"}},
      {",", "a,b,c", 1, {"a", "b,c"}},
      {R"(\s*)", "ab", 0, {"", "a", "b", ""}},
      {"(a)|b", "xaybz", 0, {"x", "a", "y", "", "z"}},
      {"[；;]", "甲；乙;丙", 0, {"甲", "乙", "丙"}},
      {",", "", 0, {""}},
      {",", "abc", 0, {"abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
    EXPECT_EQ(Regex(c.pattern).split(c.subject, c.maxsplit), c.want);
  }
}

TEST(Regex, InvalidUtf8SubjectNeverMatches) {
  const Regex any(".");
  const std::string bad = "ab\xff" "cd";
  EXPECT_FALSE(any.search(bad));
  EXPECT_FALSE(any.match(bad));
  EXPECT_FALSE(any.fullmatch("\xff"));
  EXPECT_TRUE(any.finditer(bad).empty());
  EXPECT_EQ(any.sub("x", bad), bad);
  EXPECT_EQ(any.split(bad), Strings{bad});
  // A start position inside a character is no match either.
  EXPECT_FALSE(any.search("中", 1));
}

TEST(Regex, BadPatternThrowsWithReason) {
  try {
    Regex bad("(abc");
    FAIL() << "compiled";
  } catch (const Error& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("(abc"), std::string::npos) << msg;
    EXPECT_NE(msg.find("missing closing parenthesis"), std::string::npos) << msg;
  }
  EXPECT_THROW(Regex("a{2,1}"), Error);
  EXPECT_THROW(search("[", "x"), Error);
}

TEST(Regex, RunawayBacktrackingGivesUp) {
  // Exponential in the length of the run of a's; must end as no match, not hang.
  EXPECT_FALSE(Regex(R"((a+)+$)").search(std::string(64, 'a') + "!"));
  EXPECT_FALSE(Regex(R"((x+x+)+y)").search(std::string(5000, 'x')));
  EXPECT_FALSE(Regex(R"(^(\w+\s?)*$)").fullmatch(std::string(200, 'a') + "！"));
  // Deep but linear work still matches.
  const std::string long_run(200000, 'a');
  EXPECT_TRUE(Regex("(a|b)*c").search(long_run + "c"));
}

// A repeated group over a long subject: the JIT's larger stack carries a paragraph of a few
// hundred thousand characters; one of megabytes is no match at once, not seconds of fallback.
TEST(Regex, LongSubjectsStayOnTheJit) {
  const Regex heading(R"(^(\d+\.)+\d*\s*\S*$)");
  std::string mid, huge;
  for (int i = 0; i < 100000; ++i) mid += "1.";
  for (int i = 0; i < 4000000; ++i) huge += "1.";
  EXPECT_TRUE(heading.match(mid + "1 绪论"));
  EXPECT_FALSE(heading.match(mid + "1 绪 论"));
  EXPECT_FALSE(heading.match(huge + "1 绪论"));
}

// A pattern is interpreted at first and compiled once it has worked enough: every form of match
// must answer alike before and after, and on subjects too long to interpret.
TEST(Regex, SameAnswersInterpretedAndCompiled) {
  const Regex re(R"(([A-Z])\d+|^x)");
  const std::string pad(5000, '-');
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(re.search("ab C12 D3")->group(1), "C");
    EXPECT_FALSE(re.match("ab C12"));
    EXPECT_EQ(re.match("C12 x")->group(), "C12");
    EXPECT_TRUE(re.fullmatch("Q7"));
    EXPECT_FALSE(re.fullmatch("Q7 "));
    EXPECT_EQ(re.findall("x A1 B22"), (Strings{"", "A", "B"}));
    EXPECT_FALSE(re.search("ax", 1));  // ^ only at the real start
    EXPECT_EQ(re.search(pad + "Z9")->start(), pad.size());
    EXPECT_FALSE(re.fullmatch(pad));
  }
}

TEST(Regex, SharedAcrossThreads) {
  static const Regex re(R"((\d+)\s*(pt|磅))");
  const std::string s = "正文 12pt，标题 16磅，页边距 2.54";
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto all = re.findall(s);
        auto full = re.fullmatch("16磅");  // builds the anchored form on first use
        if (all == Strings{"12", "16"} && full && full->group(2) == "磅") ++ok[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, (std::vector<int>{200, 200, 200, 200}));
}

}  // namespace
}  // namespace dorvane::re
