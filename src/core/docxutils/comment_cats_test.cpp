#include "core/docxutils/comment_cats.hpp"

#include <gtest/gtest.h>

namespace dorvane::docxutils {
namespace {

std::vector<CommentRec> recs(const std::vector<std::string>& texts) {
  std::vector<CommentRec> out;
  int id = 0;
  for (const auto& t : texts) out.push_back({std::to_string(id++), "作者", t});
  return out;
}

void expect_bundle(const std::vector<std::string>& texts, const char* expected) {
  EXPECT_EQ(extract_comment_specs(recs(texts)).dump(), Json::parse(expected).dump());
}

TEST(CategorizeComment, SpecificTokensWinAndTheOpeningDecides) {
  const std::string filler16 = "一二三四五六七八九十一二三四五六";
  const std::pair<std::string, const char*> cases[] = {
      {"章标题：黑体三号", "h1"},
      {"章节标题：黑体三号", "h1"},
      {"一级节标题：黑体四号", "h2"},
      {"二级标题：黑体四号", "h2"},
      {"节标题：黑体四号", "h2"},
      {"二级节：黑体小四号", "h3"},
      {"小节标题：宋体小四号", "h3"},
      {"三级标题：楷体", "h3"},
      {"结论标题：黑体", "conclusion"},
      {"致谢标题：黑体", "ack_title"},
      {"附录标题：黑体", "appendix_title"},
      {"Acknowledgements: Times", "ack"},
      {"图表标题：宋体五号", "figure"},
      {"图注：小五号", "figure_note"},
      {"数据来源：小五号", "table_note"},
      {"表头：黑体", "table"},
      {"脚注：小五号", "footnote"},
      {"目录：标题黑体三号，居中，段后24磅；条目宋体小四号。目录中的摘要，致谢，附录均不要空格", "toc"},
      {"目录：黑体三号，居中。目录中的摘要，致谢，附录均不要空格", "ack"},
      {"目录" + filler16 + "致谢", "ack"},         // 致谢 ends at character 20
      {"目录" + filler16 + "一致谢", "toc"},       // 致谢 straddles the 20th character
      {"References: Times New Roman 12pt", "reference"},
      {"REFERENCES: Times New Roman", "misc"},
      {"__REF_HEADING__黑体三号", "reference_heading"},
      {"Key words：Times New Roman", "en_keywords"},
      {"Key Words：Times New Roman", "misc"},
      {"关键词：黑体", "keywords"},
      {"英文摘要：Times New Roman", "en_abstract"},
      {"摘要标题：黑体三号", "abstract_title"},
      {"摘要：宋体", "abstract"},
      {"论文题目：黑体二号", "title"},
      {"页边距：上2.5cm", "page"},
      {"正文：宋体小四号", "body"},
      {"黑体小三号，加粗，居中无缩进，大纲级别1级，段前24磅，段后18磅，单倍行距。参考文献内容：宋体", "reference"},
      {"请注意格式统一", "misc"},
      {"", "misc"},
      // 大纲级别正文文本 names an outline level, not the body text.
      {"另起一页，黑体，三号，大纲级别正文文本，居中对齐。目录项显示到3级。", "toc"},
      {"黑体，四号，大纲级别正文文本，左对齐，首行无缩进", "misc"},
      {"黑体，四号，大纲级别：正文文本", "misc"},
      {"正文：宋体小四号，大纲级别正文文本", "body"},
      // 在正文中 / 与正文中 say where a thing stands.
      {"图和表应安排在正文中第1次提及该图、表的文字的下方。图的编号与图题应置于图下方的居中位置。", "figure"},
      {"坐标上的符号必须与正文中一致，居中", "misc"},
      {"正文中文字体为宋体，英文为Times New Roman", "body"},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(categorize_comment(t), want) << t;
}

TEST(ExtractCommentSpecs, ReferenceCommentSplitsIntoHeadingAndEntries) {
  expect_bundle(
      {"黑体小三号，加粗，居中无缩进，大纲级别1级，段前24磅，段后18磅，单倍行距。参考文献内容：中文字体为宋体，"
       "西文字体为Times New Roman，小四号，两端对齐，固定值20磅。"},
      R"({"cats":{
            "reference_heading":{"zh_font":"黑体","size":"小三","sz":30,"bold":true,"outline_level":1,
              "align":"center","indent_chars":0,"indent_type":"none","before_pt":24,"after_pt":18,
              "line_rule":"single"},
            "reference":{"zh_font":"宋体","en_font":"Times New Roman","size":"小四","sz":24,
              "align":"both","line_rule":"exact","line_val":20}},
          "page":null,"count":1})");
  // Without the marker the whole text describes the entries; an empty heading part is dropped.
  expect_bundle({"参考文献：宋体五号", "参考文献内容：居中", "__REF_HEADING__黑体三号"},
                R"({"cats":{"reference":{"zh_font":"宋体","size":"五号","sz":21,"align":"center"},
                            "reference_heading":{"zh_font":"黑体","size":"三号","sz":32}},
                    "page":null,"count":3})");
}

TEST(ExtractCommentSpecs, MergesKeyByKeyInArrivalOrder) {
  expect_bundle({"二级标题：黑体四号", "正文：宋体小四号", "一级标题：黑体三号", "正文：五号",
                 "二级标题：加粗"},
                R"({"cats":{"h2":{"zh_font":"黑体","size":"四号","sz":28,"bold":true},
                            "body":{"zh_font":"宋体","size":"五号","sz":21},
                            "h1":{"zh_font":"黑体","size":"三号","sz":32}},
                    "page":null,"count":5})");
}

TEST(ExtractCommentSpecs, PageMiscAndEmptyRequirements) {
  expect_bundle({}, R"({"cats":{},"page":null,"count":0})");
  expect_bundle({"请注意格式统一", "正文：按学校要求"}, R"({"cats":{},"page":null,"count":2})");
  expect_bundle({"页边距：上2.5cm", "页边距：按学校要求"}, R"({"cats":{},"page":{},"count":2})");
  expect_bundle({"页边距：按学校要求", "页边距：上2.5cm，左3cm"},
                R"({"cats":{},"page":{"top_cm":2.5,"left_cm":3.0},"count":2})");
}

// Each clause gives only the requirements of the level it names: the level-2 clause's 加粗 and 宋体
// stay with level 2, the preamble's sizes with nobody's, and a level the profile has no entry
// for takes its clause with it.
TEST(ExtractCommentSpecs, ClausesBelongToTheLevelTheyName) {
  expect_bundle({"标题的字级、字体（可在3号字与小4号之间区别，如加黑或不加黑）一级标题用小3号字，字体选用标宋黑体；"
                 "\n二级标题用4号字，字体选用4号宋体加粗（或黑体）；\n三级标题用小4号字，字体选用楷体；"
                 "\n最末一级标题用小4号字，字体选用宋体加粗（或黑体）。"},
                R"({"cats":{"h1":{"size":"小三","sz":30,"zh_font":"黑体"},
                            "h2":{"zh_font":"宋体","size":"四号","sz":28,"bold":true},
                            "h3":{"zh_font":"楷体","size":"小四","sz":24}},
                    "page":null,"count":1})");
  // A clause that only qualifies the part keeps it; 另起一页 before the name belongs to it too.
  expect_bundle({"另起一页，一级标题：黑体，三号，段前和段后1.5行，多倍行距1.25。题序与标题间空1个空格。"},
                R"({"cats":{"h1":{"page_break_before":true,"zh_font":"黑体","size":"三号","sz":32,
                            "before_lines":1.5,"after_lines":1.5,"line_rule":"auto","line_val":300}},
                    "page":null,"count":1})");
  // Blank lines each level's clause asks stay with that level.
  expect_bundle({"标题占行一级标题文字上下各空一行；居中排；二级标题的上面空一行，居中排；三级标题及其以下标题上下不空行，居左排。"},
                R"({"cats":{"h1":{"align":"center","before_lines":1,"after_lines":1},
                            "h2":{"align":"center","before_lines":1}},
                    "page":null,"count":1})");
  // Contents comments name the levels of their entries: not cut.
  expect_bundle({"目录排式：目录中的标题不能超过三级。一级标题用小3号字；二级标题用4号字。"},
                R"({"cats":{"toc":{"size":"小三","sz":30}},"page":null,"count":1})");
}

// A keyword comment that names the label in quotes states the label's look apart from the words'
// after it: the label's 黑体 or 加粗 is no requirement of the whole line.
TEST(ExtractCommentSpecs, KeywordLabelInQuotesIsItsOwnPart) {
  struct Case {
    const char* text;
    const char* cats;
  } cases[] = {
      {"“关键词：”黑体小四号，其后关键词中文字体为宋体，小四号",
       R"({"keywords_label":{"zh_font":"黑体","size":"小四","sz":24},"keywords":{"zh_font":"宋体","size":"小四","sz":24}})"},
      {"关键词：宋体小四，两端对齐，“关键词：”黑体小四号",
       R"({"keywords":{"zh_font":"宋体","size":"小四","sz":24,"align":"both"},"keywords_label":{"zh_font":"黑体","size":"小四","sz":24}})"},
      {"“Key words:”Times New Roman，加粗，其后关键词为Times New Roman，小四号",
       R"({"en_keywords_label":{"en_font":"Times New Roman","bold":true},"en_keywords":{"en_font":"Times New Roman","size":"小四","sz":24}})"},
      {"英文关键词：「Keywords:」加粗；关键词内容为Times New Roman，小四",
       R"({"en_keywords_label":{"bold":true},"en_keywords":{"en_font":"Times New Roman","size":"小四","sz":24}})"},
      // The label named without quotes, its words told apart inside one clause.
      {"关键词名称需要加粗后面的关键词不需要加粗楷体5号字  “主题词”三字加黑第一行的行头缩进四格，行尾缩进两格。",
       R"({"keywords_label":{"bold":true},"keywords":{"zh_font":"楷体","size":"五号","sz":21}})"},
      // No label named: the line's requirement, as before.
      {"关键词：黑体小四", R"({"keywords":{"zh_font":"黑体","size":"小四","sz":24}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extract_comment_specs(recs({c.text}))["cats"].dump(), Json::parse(c.cats).dump()) << c.text;
}

// A dimension stated but unread replaces what an earlier comment read for it, and is cleared by a
// later one that reads it.
TEST(ExtractCommentSpecs, UnreadDimensionsMergeByStatement) {
  expect_bundle({"正文：宋体小四号，固定值20磅，段前6磅", "正文：行距为1.2倍"},
                R"({"cats":{"body":{"zh_font":"宋体","size":"小四","sz":24,"before_pt":6,
                            "unread":{"line":"正文：行距为1.2倍"}}},"page":null,"count":2})");
  expect_bundle({"正文：行距为1.2倍，段前0.5行", "正文：1.5倍行距，段前6磅"},
                R"({"cats":{"body":{"before_pt":6,"line_rule":"auto","line_val":360}},"page":null,"count":2})");
}

// A comment that names no part is read by the paragraph it is anchored on, where that paragraph is
// a page's title; words that name a part still decide, and one placed on body text says nothing.
TEST(ExtractCommentSpecs, CommentsThatNameNoPartFollowTheTitleTheyAreOn) {
  const std::string req = "另起一页，黑体，三号，居中对齐，首行无缩进，段前和段后1.5行，多倍行距1.25。";
  const struct {
    const char* anchor;
    std::string text;
    const char* category;
  } cases[] = {
      {"摘  要", req, "abstract_title"},
      {"ABSTRACT", req, "en_abstract_title"},
      {"致  谢", req, "ack_title"},
      {"附录A 程序清单", req, "appendix_title"},
      {"本章介绍课题的背景与意义。", req, "misc"},
      {"主要符号对照表", req, "misc"},
      {nullptr, req, "misc"},
      {"摘  要", "正文：宋体小四号", "body"},
      {"摘  要", "中文摘要内容为宋体，小四号", "abstract"},
      {"ABSTRACT", "页码排式用5号字排在页脚居中。", "misc"},
  };
  for (const auto& c : cases) {
    CommentRec rec{"0", "学校", c.text};
    if (c.anchor) rec.anchor_text = c.anchor;
    EXPECT_EQ(comment_category(rec), c.category) << (c.anchor ? c.anchor : "(no anchor)") << " " << c.text;
  }
  CommentRec on_title{"0", "学校", "黑体，三号，居中对齐，首行无缩进，多倍行距1.25"};
  on_title.anchor_text = "摘  要";
  CommentRec on_body{"1", "学校", "黑体，三号，居中对齐，首行无缩进，多倍行距1.25"};
  on_body.anchor_text = "本章介绍课题的背景与意义。";
  EXPECT_EQ(extract_comment_specs({on_title, on_body}).dump(),
            Json::parse(R"({"cats":{"abstract_title":{"zh_font":"黑体","size":"三号","sz":32,"align":"center",
                                "indent_chars":0,"indent_type":"none","line_rule":"auto","line_val":300}},
                            "page":null,"count":2})")
                .dump());
}

// One mistyped number in one comment must not cost the whole template its requirements.
TEST(ExtractCommentSpecs, MalformedNumbersDoNotEndTheBundle) {
  expect_bundle({"正文：悬挂缩进..厘米，宋体五号", "页边距：上1.2.3cm，左3cm", "一级标题：黑体三号"},
                R"({"cats":{"body":{"zh_font":"宋体","size":"五号","sz":21},
                            "h1":{"zh_font":"黑体","size":"三号","sz":32}},
                    "page":{"left_cm":3.0},"count":3})");
}

}  // namespace
}  // namespace dorvane::docxutils
