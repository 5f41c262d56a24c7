// Requirement texts of real school templates, with the element dicts and categories the rules give
// for them (worked out by hand from the rules).
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "core/docxutils/comment_cats.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/reqparse.hpp"
#include "support/corpus.hpp"

namespace dorvane::docxutils {
namespace {

// Goes unchanged to the corpus macro. The comment counts, keys and dicts below hold for this one
// document, so a changed template needs its cases worked out again.
constexpr const char* kDlnu = "templates/dlnu-professional-master-template-comments.docx";
constexpr const char* kScu = "templates/scu-software-college-template-comments.docx";

// One template comment and what the two functions under test must give for it. The pointers lead
// to string literals, so they stay valid for the whole run; key and spec may not be null, since
// both are read as C strings.
struct CorpusCase {
  const char* key;  // the whole comment text, or the start of the first comment that has it
  // Compared with the category of the comment's full text, so it may rest on words that come after
  // the key. A level-four heading is "misc" in these cases, as are style lines that name no part
  // of the thesis.
  const char* category;
  // JSON that is parsed and dumped again before it is compared, so blanks do not matter, but key
  // order does. "{}" means that the text must yield no key at all.
  const char* spec;
};

// Looks in two passes, so that a comment equal to the key wins over an earlier one that merely
// begins with it. Within a pass the first in list order wins, so a prefix key must be long enough
// to tell its comment from those before it. The pointer leads into `list`, which must outlive it.
const CommentRec* find_comment(const std::vector<CommentRec>& list, std::string_view key) {
  for (const auto& c : list)
    if (c.text == key) return &c;
  // Runs over the whole list again; joined with the loop above, an early prefix match would hide a
  // later exact one.
  for (const auto& c : list)
    if (text::starts_with(c.text, key)) return &c;
  // Callers assert on null before they read the record.
  return nullptr;
}

// Looks up the comment a case names and puts its text through both functions. When a key is not
// found, ASSERT_NE leaves only this helper: the cases after it go unchecked and the calling test
// carries on. gtest's fatal assertions need a function returning void, so the return type has to
// stay.
void check_cases(const std::vector<CommentRec>& list, const std::vector<CorpusCase>& cases) {
  for (const auto& c : cases) {
    const CommentRec* rec = find_comment(list, c.key);
    // Fatal, as the next two lines read through rec. The message shows the key, since there is no
    // comment text to show.
    ASSERT_NE(rec, nullptr) << "no comment " << c.key;
    // Not fatal, so a wrong category still leaves the dict to be compared and one run reports
    // both.
    EXPECT_EQ(categorize_comment(rec->text), c.category) << rec->text;
    // Comparing dumps makes this a string comparison: the literal's own spacing vanishes, while a
    // missing, extra or misplaced key fails.
    EXPECT_EQ(parse_comment_spec(rec->text).dump(), Json::parse(c.spec).dump()) << rec->text;
  }
}

// Texts built of short clauses set apart by commas, which makes this template the stricter of the
// two. The cases cover a selection of its comments, each parsed as a whole.
TEST(CorpusRequirementTexts, DlnuPrecisePrecept) {
  // Has to come first, as it introduces the `path` that the next line reads.
  DORVANE_CORPUS_FILE_OR_SKIP(path, kDlnu);
  // Kept in a local, because find_comment hands out pointers into it.
  const auto list = comments(path);
  // Fatal and ahead of the lookups: another count means another document, for which the keys and
  // dicts were not worked out. The bundle's "count" below is the same 39.
  ASSERT_EQ(list.size(), 39u);
  // sz is in half-points: 小三 is 15 points, so 30. 多倍行距1.25 becomes 1.25 × 240 = 300. In the 25号字
  // case 段前和段后0行 is followed by 段前12磅，段后18磅, so the points replace the lines and neither
  // before_lines nor after_lines is left; the size matches no name and goes to unread as written.
  // 首行缩进2.1厘米 is no count of characters, so indent_chars is null and the clause is kept under
  // unread.
  check_cases(list, {
      // The margins comment: 边距 decides, though 页边距 is never written.
      {"A4纸，左边距2.5厘米", "page",
       R"({"zh_font":"楷体","en_font":"Times New Roman","size":"五号","sz":21,"align":"center"})"},
      {"Times New Roman，25号字，居中对齐，首行无缩进，左右缩进0字符，段前和段后0行，单倍行距，段前12磅，段后18磅。",
       "misc",
       R"({"en_font":"Times New Roman","align":"center","indent_chars":0,"indent_type":"none","before_pt":12,"after_pt":18,"line_rule":"single","unread":{"size":"25号字"}})"},
      {"黑体，小三号字，左对齐，首行缩进2.1厘米，左右缩进0字符，段前和段后0行，单倍行距", "misc",
       R"({"zh_font":"黑体","size":"小三","sz":30,"align":"left","indent_chars":null,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"single","unread":{"indent":"首行缩进2.1厘米"}})"},
      {"黑体，小三号字，两端对齐，首行缩进12字符，左右缩进0字符，段前和段后0行，单倍行距", "misc",
       R"({"zh_font":"黑体","size":"小三","sz":30,"align":"both","indent_chars":12,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"single"})"},
      {"另起一页，黑体，三号，居中对齐，首行无缩进，段前和段后1.5行，多倍行距1.25。", "misc",
       R"({"zh_font":"黑体","size":"三号","sz":32,"align":"center","indent_chars":0,"indent_type":"none","before_lines":1.5,"after_lines":1.5,"line_rule":"auto","line_val":300,"page_break_before":true})"},
      {"中文摘要内容为中文字体为宋体", "abstract",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      {"“关键词：”黑体小四号", "keywords",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      {"另起一页，Times New Roman，三号，加粗，居中对齐，首行无缩进，段前和段后1.5行，多倍行距1.25。", "misc",
       R"({"en_font":"Times New Roman","size":"三号","sz":32,"bold":true,"align":"center","indent_chars":0,"indent_type":"none","before_lines":1.5,"after_lines":1.5,"line_rule":"auto","line_val":300,"page_break_before":true})"},
      {"英文摘要内容为Times New Roman", "en_abstract",
       R"({"en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      {"“Key words:”Times New Roman", "en_keywords",
       R"({"en_font":"Times New Roman","size":"小四","sz":24,"bold":true,"outline_level":0,"align":"both","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      // The table-of-contents comment opens with 大纲级别正文文本, an outline level; 目录 later in
      // the text decides.
      {"另起一页，黑体，三号，大纲级别正文文本，居中对齐", "toc",
       R"({"zh_font":"黑体","en_font":"Times New Roman","size":"三号","sz":32,"outline_level":0,"align":"center","indent_chars":1,"indent_type":"first","before_pt":0,"after_pt":0,"line_rule":"auto","line_val":300,"page_break_before":true})"},
      {"另起一页，一级标题：", "h1",
       R"({"zh_font":"黑体","en_font":"Times New Roman","size":"三号","sz":32,"outline_level":1,"align":"center","indent_chars":0,"indent_type":"none","before_lines":1.5,"after_lines":1.5,"line_rule":"auto","line_val":300,"page_break_before":true})"},
      {"二级标题：", "h2",
       R"({"zh_font":"黑体","en_font":"Times New Roman","size":"四号","sz":28,"outline_level":2,"align":"left","indent_chars":0,"indent_type":"none","before_lines":1,"after_lines":1,"line_rule":"auto","line_val":300})"},
      {"三级标题：", "h3",
       R"({"zh_font":"黑体","en_font":"Times New Roman","size":"四号","sz":28,"outline_level":3,"align":"left","indent_chars":0,"indent_type":"none","before_lines":1,"after_lines":1,"line_rule":"auto","line_val":300})"},
      {"四级标题：", "misc",
       R"({"zh_font":"黑体","en_font":"Times New Roman","size":"小四","sz":24,"outline_level":4,"align":"left","indent_chars":0,"indent_type":"none","before_lines":0.5,"after_lines":0.5,"line_rule":"auto","line_val":300})"},
      {"正文：", "body",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      {"脚注：", "footnote",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"小五","sz":18,"align":"left","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"single"})"},
      {"中英文表题：", "table",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"五号","sz":21,"align":"center","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      {"表注或数据来源说明：", "table_note",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"小五","sz":18,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      {"中英文图题：", "figure",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"五号","sz":21,"align":"center","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      {"图注或图片来源说明：", "figure_note",
       R"({"zh_font":"宋体","en_font":"Times New Roman","size":"小五","sz":18,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
      // 编号 holds 号, but no font or size is named; only the line rule reads.
      {"论文公式应分章编号", "misc", R"({"line_rule":"atLeast","line_val":18})"},
      {"如果一个图由两个或两个以上分图组成时", "figure", "{}"},
      {"如某个表需要转页接排", "table", "{}"},
      {"注意排版，不要在底部留下大片空白。", "misc", "{}"},
      {"引用的参考文献", "reference", "{}"},
      {"黑体，四号，大纲级别正文文本，左对齐，首行无缩进，段前和段后0行，多倍行距1.25", "misc",
       R"({"zh_font":"黑体","size":"四号","sz":28,"outline_level":0,"align":"left","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})"},
  });
}

// Follows the one comment that describes both the bibliography heading and its entries: it is
// categorised whole, then cut, and each part is parsed by itself. The two dicts equal
// reference_heading and reference in the bundle test below, so a change to one needs the same
// change there.
TEST(CorpusRequirementTexts, DlnuReferenceCommentSplitsWithTiers) {
  DORVANE_CORPUS_FILE_OR_SKIP(path, kDlnu);
  const auto list = comments(path);
  // A prefix key that ends at the marker, with the entry rules still to come. It is this long
  // because the table-of-contents comment also begins 另起一页，黑体，三号，大纲级别.
  const CommentRec* rec = find_comment(list, "另起一页，黑体，三号，大纲级别1级，居中对齐，首行无缩进，段前和段后1.5行，多倍行距1.25。参考文献内容：");
  ASSERT_NE(rec, nullptr);
  // Taken before the cut, so heading and entries fall under one category.
  EXPECT_EQ(categorize_comment(rec->text), "reference");
  auto [heading, entries] = split_reference_comment(rec->text);
  // Without a marker the first half is nullopt and *heading would be undefined, hence the fatal
  // check.
  ASSERT_TRUE(heading.has_value());
  // Neither the marker nor the 。 in front of it stays in the heading part.
  EXPECT_EQ(*heading, "另起一页，黑体，三号，大纲级别1级，居中对齐，首行无缩进，段前和段后1.5行，多倍行距1.25");
  // 段前和段后1.5行 has one number for two sides, so both get 1.5. 另起一页 opens the text, yet its key
  // comes last, because the dict follows its fixed order and not that of the text.
  EXPECT_EQ(parse_comment_spec(*heading).dump(),
            Json::parse(R"({"zh_font":"黑体","size":"三号","sz":32,"outline_level":1,"align":"center",
                "indent_chars":0,"indent_type":"none","before_lines":1.5,"after_lines":1.5,"line_rule":"auto",
                "line_val":300,"page_break_before":true})")
                .dump());
  // The tiers give the hanging indent by the width of the entry number: 0.6 cm for one digit, 0.74
  // for two, 0.9 for three. hanging_cm repeats the first of them, and no first-line indent keys
  // appear beside it.
  EXPECT_EQ(parse_comment_spec(entries).dump(),
            Json::parse(R"({"zh_font":"宋体","en_font":"Times New Roman","size":"五号","sz":21,
                "outline_level":0,"align":"both","hanging_cm":0.6,"hanging_tiers":[
                {"digits":1,"cm":0.6},{"digits":2,"cm":0.74},{"digits":3,"cm":0.9}],
                "before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300})")
                .dump());
}

// Checks the merge of all comments into one object. It is more than the dicts above put side by
// side: the English keywords comment is bold when parsed whole, but here bold belongs to
// en_keywords_label alone and en_keywords has none.
TEST(CorpusRequirementTexts, DlnuBundle) {
  DORVANE_CORPUS_FILE_OR_SKIP(path, kDlnu);
  // "cats" has no "misc" and no "page" entry. The level-four heading and the loose style lines
  // leave nothing behind, and the 楷体 and 五号 read from the margins comment above do not show up
  // either, yet these comments are part of the count.
  const Json bundle = extract_comment_specs(comments(path));
  // body comes from the 正文 comments only; 大纲级别正文文本 elsewhere names an outline level.
  // The margins comment names them without 页边距; its 厘米 are read.
  const Json expected = Json::parse(R"({"cats":{
      "abstract":{"zh_font":"宋体","en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "keywords_label":{"zh_font":"黑体","size":"小四","sz":24},
      "keywords":{"zh_font":"宋体","en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "en_abstract":{"en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "en_keywords_label":{"en_font":"Times New Roman","size":"小四","sz":24,"bold":true},
      "en_keywords":{"en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "toc":{"zh_font":"黑体","en_font":"Times New Roman","size":"三号","sz":32,"outline_level":0,"align":"center","indent_chars":1,"indent_type":"first","before_pt":0,"after_pt":0,"line_rule":"auto","line_val":300,"page_break_before":true},
      "h1":{"page_break_before":true,"zh_font":"黑体","en_font":"Times New Roman","size":"三号","sz":32,"outline_level":1,"align":"center","indent_chars":0,"indent_type":"none","before_lines":1.5,"after_lines":1.5,"line_rule":"auto","line_val":300},
      "h2":{"zh_font":"黑体","en_font":"Times New Roman","size":"四号","sz":28,"outline_level":2,"align":"left","indent_chars":0,"indent_type":"none","before_lines":1,"after_lines":1,"line_rule":"auto","line_val":300},
      "body":{"zh_font":"宋体","en_font":"Times New Roman","size":"小四","sz":24,"outline_level":0,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "footnote":{"zh_font":"宋体","en_font":"Times New Roman","size":"小五","sz":18,"align":"left","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"single"},
      "table":{"zh_font":"宋体","en_font":"Times New Roman","size":"五号","sz":21,"align":"center","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "table_note":{"zh_font":"宋体","en_font":"Times New Roman","size":"小五","sz":18,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "h3":{"zh_font":"黑体","en_font":"Times New Roman","size":"四号","sz":28,"outline_level":3,"align":"left","indent_chars":0,"indent_type":"none","before_lines":1,"after_lines":1,"line_rule":"auto","line_val":300},
      "figure":{"zh_font":"宋体","en_font":"Times New Roman","size":"五号","sz":21,"align":"center","indent_chars":0,"indent_type":"none","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "figure_note":{"zh_font":"宋体","en_font":"Times New Roman","size":"小五","sz":18,"align":"both","indent_chars":2,"indent_type":"first","before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300},
      "reference_heading":{"zh_font":"黑体","size":"三号","sz":32,"outline_level":1,"align":"center","indent_chars":0,"indent_type":"none","before_lines":1.5,"after_lines":1.5,"line_rule":"auto","line_val":300,"page_break_before":true},
      "reference":{"zh_font":"宋体","en_font":"Times New Roman","size":"五号","sz":21,"outline_level":0,"align":"both","hanging_cm":0.6,"hanging_tiers":[{"digits":1,"cm":0.6},{"digits":2,"cm":0.74},{"digits":3,"cm":0.9}],"before_lines":0,"after_lines":0,"line_rule":"auto","line_val":300}},
    "page":{"top_cm":2.5,"bottom_cm":2.5,"left_cm":2.5,"right_cm":2.5,"header_cm":1.5,"footer_cm":1.75,"paper":"A4"},"count":39})");
  // The indented dump spreads the object over many lines, so gtest can report a mismatch as a line
  // diff. Order counts here too: h3 comes after table_note, and h1 starts with page_break_before,
  // which the parser by itself puts near the end.
  EXPECT_EQ(bundle.dump(2), expected.dump(2));
}

// Looser wording than the other template: sizes with Arabic digits, blanks in place of commas,
// whole sentences. 小2号字 must still come out under the name 小二, which is 18 points and so sz 36.
TEST(CorpusRequirementTexts, ScuFreeProse) {
  DORVANE_CORPUS_FILE_OR_SKIP(path, kScu);
  const auto list = comments(path);
  // Guards the keys below in the same way as the count in the first test.
  ASSERT_EQ(list.size(), 44u);
  // Many keys are only the opening words, so a value can come from further on: 目录排式… names no size
  // in its key, yet 小三 is expected. 固定值20磅 gives line_val 20 in points, not in the 240ths used
  // with "auto". 与题目之间空1行 names neither the upper nor the lower side, so no spacing key is
  // expected.
  check_cases(list, {
      // 标宋 is the font asked for (no known name); the bracketed 或黑体 only allows another.
      {"论文题目排式用小2号字", "title", R"({"size":"小二","sz":36,"align":"center"})"},
      {"楷体 四号 居中 排在与论文题目正下方，与题目之间空1行。", "title",
       R"({"zh_font":"楷体","size":"四号","sz":28,"align":"center"})"},
      {"楷体，4号字，居中", "misc", R"({"zh_font":"楷体","size":"四号","sz":28,"align":"center"})"},
      {"行间距固定值20磅（选：格式→段落→固定值→20磅）", "misc", R"({"line_rule":"exact","line_val":20})"},
      {"[摘要] 楷体 5号字", "abstract", R"({"zh_font":"楷体","size":"五号","sz":21})"},
      // The first 加粗 is asked for; the negated second one does not undo it.
      {"关键词名称需要加粗后面的关键词不需要加粗", "keywords", R"({"zh_font":"楷体","size":"五号","sz":21,"bold":true})"},
      // "Key Words" is not the token "Key words"; 黑体 follows the size name.
      {"“Key Words”用五号黑体。内容用五号。", "misc", R"({"size":"五号","sz":21})"},
      // 一级标题 straddles the 20th character, so 目录 decides.
      {"目录排式目录中的标题不能超过三级。", "toc", R"({"size":"小三","sz":30})"},
      // 「标题与上下文字之间空一行」 is a line before and after; 「标题与标题之间不空行」 asks nothing.
      {"1级标题  小3号 标宋黑体。", "h1",
       R"({"zh_font":"黑体","size":"小三","sz":30,"align":"center","before_lines":1,"after_lines":1,"page_break_before":true})"},
      {"2级标题：4号宋体加粗", "misc", R"({"zh_font":"宋体","size":"四号","sz":28,"bold":true,"align":"center","before_lines":1})"},
      {"3级标题：小4号楷体", "misc", R"({"zh_font":"楷体","size":"小四","sz":24})"},
      // The whole text: 4号宋体加粗 of the level-2 clause makes it bold (the bundle cuts clauses).
      {"标题的字级、字体", "h1", R"({"zh_font":"黑体","size":"三号","sz":32,"bold":true})"},
      {"表格排式表格标题在表格正上方。", "table", R"({"zh_font":"黑体","size":"五号","sz":21})"},
      {"附录排式附录应标明序号", "appendix", R"({"size":"四号","sz":28})"},
      {"页码排式用5号字排在页脚居中。", "misc", R"({"size":"五号","sz":21,"align":"center"})"},
      {"书眉排式", "title", R"({"size":"五号","sz":21})"},
      {"参考文献的著录要求", "reference", "{}"},
      {"声明在前，致谢在后，不要搞反了", "ack", "{}"},
      {"公式排式公式需要居中，然后标号应靠右", "misc", R"({"align":"center"})"},
  });
}

}  // namespace
}  // namespace dorvane::docxutils
