#include "gui/wrap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace dorvane::gui {
namespace {

// Ten pixels a Chinese character, five a Latin one, as the window's fonts roughly measure.
int measure(const std::string& s) {
  int w = 0;
  for (char32_t c : text::to_u32(s)) w += c >= 0x2E80 ? 10 : 5;
  return w;
}

TEST(WrapText, BreaksBetweenWordsAndNeverBeforePunctuation) {
  struct Case {
    const char* text;
    int width;
    const char* want;
  };
  const Case cases[] = {
      {"短句", 100, "短句"},
      // Between words: never 「处 / 理」 or 「论 / 文」.
      {"已批量处理 4 篇论文，结果保存在：", 60, "已批量\n处理 4 篇\n论文，结果\n保存在："},
      // "：" and "。" never open a line; "（" never ends one.
      {"甲乙丙丁：戊", 40, "甲乙丙\n丁：戊"},
      {"甲乙丙丁。", 40, "甲乙丙\n丁。"},
      {"甲乙丙（丁）", 40, "甲乙丙\n（丁）"},
      // A short aside in brackets stays whole; a long one breaks between its words.
      {"是本程序生成的结果（已修正稿），将作为论文处理。", 110, "是本程序生成的结果\n（已修正稿），将作为\n论文处理。"},
      {"open the folder now", 50, "open the\nfolder now"},
      {"/tmp/zuk_batch_ab12/论文_已修正.docx", 80, "/tmp/\nzuk_batch_ab12/\n论文_已修正.docx"},
      {"第一行\n\n第三行", 100, "第一行\n\n第三行"},
      {"", 50, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_text(c.text, c.width, measure), c.want) << c.text;
  // No line is wider than asked where a break allows it, and nothing is lost but blanks at breaks.
  const std::string long_text =
      "每篇均生成：论文（批注副本/修正稿）+ 同名 _修改明细.xlsx；另含一份「汇总_修改明细.xlsx」便于整体核对。";
  const std::string wrapped = wrap_text(long_text, 120, measure);
  for (const std::string& line : text::split(wrapped, "\n")) {
    EXPECT_LE(measure(line), 120) << line;
    EXPECT_FALSE(line.empty());
    for (const char* p : {"，", "。", "：", "；", "」", "）"}) EXPECT_FALSE(line.starts_with(p)) << line;
  }
  EXPECT_EQ(text::replace_all(text::replace_all(wrapped, "\n", ""), " ", ""), text::replace_all(long_text, " ", ""));
  // A word wider than the line is cut rather than overflowing.
  EXPECT_EQ(wrap_text("abcdefghij", 20, measure), "abcd\nefgh\nij");
}

// The window's own messages at every width from narrow to wide: what belongs together stays on one
// line, and no line starts with punctuation that closes.
TEST(WrapText, KeepsNamesUnitsAndNumbersWithTheirUnitsTogetherAtEveryWidth) {
  struct Case {
    std::string text;
    std::vector<std::string> together;
  };
  const Case cases[] = {
      {"「正文行距(磅)」填写的「1.25」磅小于 6 磅，请填写 6 磅以上的数值。", {"「正文行距(磅)」", "「1.25」", "6 磅"}},
      {"「正文 · 行距值(磅)」填写的「1.25」磅小于 6 磅。", {"「正文 · 行距值(磅)」", "6 磅"}},
      {"行距类型为多倍行距(倍)时，行距值按倍数填写，如 1.5 倍。", {"距(倍)", "1.5 倍"}},
      {"另有 5 个文件是本程序生成的结果（批注副本、已修正稿、报告或汇总），未作为论文导入。", {"5 个"}},
      {"正在处理第 2/4 篇：硕士论文_张同学.docx", {"2/4 篇"}},
      {"共检查12篇论文，发现3处问题。", {"12篇", "3处"}},
      // The manual form's refusals: a value with its unit, and a comparison with its measure.
      {"「正文 · 行距值(磅)」填写的 1.25 磅低于 6 磅，各行会叠在一起。固定值、最小值行距以磅为单位（如 20）；如要 1.25 倍行距，请把行距类型选为「多倍行距(倍)」。",
       {"1.25 磅", "低于 6 磅", "1.25 倍", "「多倍行距(倍)」"}},
  };
  for (const Case& c : cases) {
    // From the width of the longest piece that may not break (the quoted name) to a wide box.
    for (int width = 110; width <= 400; width += 5) {
      SCOPED_TRACE(c.text + " at " + std::to_string(width));
      const std::string wrapped = wrap_text(c.text, width, measure);
      const auto lines = text::split(wrapped, "\n");
      for (const std::string& line : lines) {
        for (const char* p : {"、", "，", "。", "）", "：", "」"}) EXPECT_FALSE(line.starts_with(p)) << wrapped;
      }
      for (const std::string& t : c.together) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(t) != std::string::npos; }))
            << t << " split in\n" << wrapped;
      }
      EXPECT_EQ(text::replace_all(text::replace_all(wrapped, "\n", ""), " ", ""), text::replace_all(c.text, " ", ""));
    }
  }
  // A quote that does not close on its line holds nothing together.
  EXPECT_EQ(wrap_text("「甲乙丙丁戊己", 40, measure), "「甲乙丙\n丁戊己");
}

// File names are kept whole wherever they stand, and a path breaks after a separator only.
TEST(WrapText, FileNamesStayWholeAndPathsBreakAfterASeparator) {
  struct Case {
    std::string text;
    std::vector<std::string> whole;
  };
  const Case cases[] = {
      {"每篇生成：批注副本（_批注副本.docx）、批注明细（_批注副本_修改明细.xlsx）、修正稿的检查报告（_格式检查报告.docx）；",
       {"（_批注副本.docx）、", "（_批注副本_修改明细.xlsx）、", "（_格式检查报告.docx）；"}},
      {"① 批注副本：/tmp/dorvane_x/论文甲/论文_王同学_批注副本.docx", {"论文_王同学_批注副本.docx"}},
      {"已保存至：C:\\Users\\王老师\\论文_批注副本.docx", {"论文_批注副本.docx"}},
      {"请打开 论文_张同学_修改明细.xlsx 核对。", {"论文_张同学_修改明细.xlsx"}},
  };
  for (const Case& c : cases) {
    for (int width = 150; width <= 500; width += 5) {
      SCOPED_TRACE(c.text + " at " + std::to_string(width));
      const std::string wrapped = wrap_text(c.text, width, measure);
      const auto lines = text::split(wrapped, "\n");
      for (const std::string& w : c.whole) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(w) != std::string::npos; }))
            << w << " broken in\n" << wrapped;
      }
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LE(measure(lines[i]), width) << wrapped;
        // Inside a path a line ends after its separator, never in the middle of a folder's name.
        const std::string& l = lines[i];
        const bool in_path = text::contains(l, "/tmp") || text::contains(l, "C:");
        if (in_path) EXPECT_TRUE(l.ends_with("/") || l.ends_with("\\") || l.ends_with("：")) << wrapped;
      }
      EXPECT_EQ(text::replace_all(text::replace_all(wrapped, "\n", ""), " ", ""), text::replace_all(c.text, " ", ""));
    }
  }
  // With room for 「/tmp/dorvane_x/论文甲/」 the break falls right after it.
  EXPECT_EQ(wrap_text("/tmp/dorvane_x/论文甲/论文_王同学_批注副本.docx", 140, measure),
            "/tmp/dorvane_x/论文甲/\n论文_王同学_批注副本.docx");
}

// A name as Windows users write them, blanks and brackets in it, stays one unit wherever it stands;
// a path around it breaks after a separator only, and where the name alone is wider than the line
// it breaks at a blank inside it.
TEST(WrapText, NamesWithBlanksAndBracketsStayWhole) {
  const std::string name = "学位 论文 (硕士) {终稿}";
  struct Case {
    std::string text, whole;
  };
  const Case cases[] = {
      {"① 批注副本：/home/王老师/s6/" + name + "_批注副本.docx", name + "_批注副本.docx"},
      {"已保存至：/tmp/A 的结果/" + name + "_已修正.docx", name + "_已修正.docx"},
      {"已保存至：C:\\Users\\A 的结果\\" + name + ".docx", name + ".docx"},
      {name + "_修改明细.xlsx", name + "_修改明细.xlsx"},
      {"检查报告：" + name + "_格式检查报告.docx（已保存）", name + "_格式检查报告.docx"},
  };
  for (const Case& c : cases) {
    for (int width = measure(c.whole); width <= 600; width += 5) {
      SCOPED_TRACE(c.text + " at " + std::to_string(width));
      const std::string wrapped = wrap_text(c.text, width, measure);
      const auto lines = text::split(wrapped, "\n");
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return text::contains(l, c.whole); }))
          << wrapped;
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        EXPECT_LE(measure(l), width) << wrapped;
        // A line that ends in the path ends after a separator (or before the path: "：").
        if (text::contains(lines[i + 1], "结果") || text::contains(lines[i + 1], name)) {
          EXPECT_TRUE(l.ends_with("/") || l.ends_with("\\") || l.ends_with("：")) << wrapped;
        }
      }
      EXPECT_EQ(text::replace_all(text::replace_all(wrapped, "\n", ""), " ", ""), text::replace_all(c.text, " ", ""));
    }
  }
  // With room for the folder, the break falls after it, not inside the brackets.
  EXPECT_EQ(wrap_text("/tmp/A 的结果/" + name + "_已修正.docx", 200, measure),
            "/tmp/A 的结果/\n" + name + "_已修正.docx");
  // Wider than the line: broken at a blank of the name, never inside 「(硕士)」 or 「{终稿}」.
  EXPECT_EQ(wrap_text(name + "_已修正.docx", 110, measure), "学位 论文 (硕士)\n{终稿}_已修正.docx");
  // A number with a point is no name: the sentence around it breaks as before.
  EXPECT_EQ(wrap_text("行距 1.25 倍，字号小四", 60, measure), "行距 1.25\n倍，字号小四");
}

// The program's own messages break between words at every width: never inside 处理, 论文, 没有.
TEST(WrapText, ChineseTextBreaksBetweenWords) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"更换学校模板后，这些结果将被删除，需从第①步重新处理。", {"重新", "处理。", "删除", "结果", "模板"}},
      {"换选论文后，这些结果将被删除，第②③步需重新处理。", {"换选", "论文", "重新", "处理。"}},
      {"当前步骤正在处理已选的论文，请等处理结束后再选择论文。", {"处理", "结束", "选择", "论文。", "步骤"}},
      {"无法写入 /tmp/结果/论文.docx：没有访问权限（Permission denied）", {"没有", "访问", "权限"}},
      {"无法读取 Word 文档 /tmp/x/论文.docx：不是有效的 .docx 文件（不是 ZIP 压缩包）", {"压缩包）", "有效", "文件"}},
      {"该模板【未检测到批注】。学校批注是最权威的格式要求；无批注时以下要求来自模板样式定义 / 通用规范，可能与学校规定有出入，请仔细核对后再确认。",
       {"模板", "样式", "定义", "规范", "权威", "核对", "确认。", "学校"}},
      {"标题层级、字体字号、页边距、行距与参考文献，逐一对照，改至合乎规范；三线表，逐一查验，留待人工调整。",
       {"逐一", "对照", "文献", "层级", "规范；", "三线表，", "查验，", "人工", "调整。"}},
      {"批量结果临时目录丢失，请点「上一步」重新处理。", {"临时", "目录", "丢失", "处理。"}},
  };
  for (const Case& c : cases) {
    for (int width = 60; width <= 500; width += 5) {
      SCOPED_TRACE(c.text + " at " + std::to_string(width));
      const std::string wrapped = wrap_text(c.text, width, measure);
      const auto lines = text::split(wrapped, "\n");
      for (const std::string& w : c.words) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return text::contains(l, w); }))
            << w << " broken in\n" << wrapped;
      }
      EXPECT_EQ(text::replace_all(text::replace_all(wrapped, "\n", ""), " ", ""), text::replace_all(c.text, " ", ""));
    }
  }
}

// A list of values breaks between values; a value too wide for a line breaks inside it only.
TEST(WrapList, BreaksAfterTheCommaBeforeAValueThatDoesNotFit) {
  const std::string line = "· 正文：字体 宋体，字号 小四，首行缩进 2 字符，行距 1.25 倍";
  EXPECT_EQ(wrap_list(line, 400, measure), line);
  EXPECT_EQ(wrap_list(line, 220, measure), "· 正文：字体 宋体，字号 小四，\n首行缩进 2 字符，行距 1.25 倍");
  EXPECT_EQ(wrap_list(line, 140, measure), "· 正文：字体 宋体，\n字号 小四，首行缩进 2 字符，\n行距 1.25 倍");
  EXPECT_EQ(wrap_list("甲乙丙丁戊己庚辛，子", 40, measure), "甲乙丙丁\n戊己\n庚辛，子");
  EXPECT_EQ(wrap_list("第一行\n\n第三行", 100, measure), "第一行\n\n第三行");
}

}  // namespace
}  // namespace dorvane::gui
