// Change records name what the copy shows differently, before and after in the same words; a
// second fix of the copy finds nothing to change; the annotated copy says what a fix would change.
#include "core/headings_fix/record_text.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/headings_fix/comments_fix.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::para;
using testing::style;

// Body text inheriting 宋体 小四, a first-line indent of two characters, 1.5 lines and justified
// alignment from its style; a chapter heading in 「heading 1」; an abstract title before it.
std::filesystem::path thesis(const std::string& name, const std::string& body_ppr = "", const std::string& body_rpr = "") {
  const std::string styles =
      R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/></w:rPr></w:rPrDefault></w:docDefaults>)"
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:pPr>)"
      R"(<w:spacing w:line="360" w:lineRule="auto"/><w:ind w:firstLineChars="200"/><w:jc w:val="both"/></w:pPr></w:style>)" +
      style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/><w:ind w:firstLineChars="0"/>)", "", "paragraph", "Normal");
  return testing::DocxBuilder()
      .styles(styles)
      .body(para("摘要") + para("本文研究了一个问题，这是摘要的正文，足够长。") + para("第1章 绪论", "Heading1") +
            para("这是正文第一段，内容足够长，用来让正文的规则生效。", "", body_ppr, body_rpr) +
            para("这是正文第二段，同样足够长，也用来让正文的规则生效。"))
      .write(testing::scratch_dir("record_text") / (name + ".docx"));
}

Json profile(const Json& body) {
  Json p = Json::object();
  p["levels"]["body"] = body;
  p["levels"]["1"] = {{"zh_font", "黑体"}, {"sz", 32}, {"size", "三号"}, {"bold", true}, {"align", "center"}};
  p["levels"]["abstract_title"] = {{"zh_font", "黑体"}, {"sz", 32}, {"size", "三号"}, {"align", "center"}};
  return p;
}

const Json kBody = {{"zh_font", "宋体"}, {"sz", 24}, {"size", "小四"}, {"indent_type", "first"},
                    {"indent_chars", 2}, {"line_rule", "auto"}, {"line_val", 300}};

FixResult run_fix(const std::filesystem::path& src, const std::filesystem::path& dst, const Json& prof,
                  bool modify = true, bool comments = false) {
  Json p = prof;
  std::ostringstream err;
  return fix(src, dst, p, FixContext{.modify = modify, .add_comments = comments, .author = ""}, err);
}

std::vector<const Change*> of_kind(const FixResult& r, const std::string& kind) {
  std::vector<const Change*> out;
  for (const auto* list : {&r.applied, &r.low_conf})
    for (const Change& c : *list)
      if (c.kind == kind) out.push_back(&c);
  return out;
}

std::vector<std::string> keys(const Change& c) {
  std::vector<std::string> k;
  for (const LookEntry& e : c.entries) k.push_back(e.key);
  return k;
}

// Item by item, a body paragraph whose only difference from the requirement is one dimension gets
// a record naming that dimension alone; the dimensions that already met it are not named.
TEST(RecordText, BodyRecordsNameExactlyTheDimensionsThatChanged) {
  struct Case {
    const char* name;
    Json extra;  // added to the body requirement
    std::vector<std::string> keys;
    std::string old_text, new_text;
  };
  const Case cases[] = {
      // The section lays lines on a grid (Word's default): a new line height leaves it.
      {"line", Json::object(), {"line", "grid"}, "行距 1.5 倍", "行距 1.25 倍 / 取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）"},
      {"align", {{"line_val", 360}, {"align", "left"}}, {"jc"}, "两端对齐", "左对齐"},
      {"before", {{"line_val", 360}, {"before_lines", 0.5}}, {"before"}, "段前 0", "段前 0.5 行"},
      {"all", {{"align", "left"}, {"before_lines", 0.5}}, {"jc", "before", "line", "grid"},
       "两端对齐 / 段前 0 / 行距 1.5 倍", "左对齐 / 段前 0.5 行 / 行距 1.25 倍 / 取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）"},
  };
  for (const Case& c : cases) {
    Json body = kBody;
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it) body[it.key()] = it.value();
    const auto src = thesis(std::string("body-") + c.name);
    const FixResult r = run_fix(src, src.parent_path() / (std::string("body-") + c.name + "-out.docx"), profile(body));
    const auto recs = of_kind(r, "body");
    ASSERT_EQ(recs.size(), 2u) << c.name;
    for (const Change* rec : recs) {
      EXPECT_EQ(keys(*rec), c.keys) << c.name;
      EXPECT_EQ(rec->old, c.old_text) << c.name;
      EXPECT_EQ(rec->new_, c.new_text) << c.name;
    }
  }
  // Already as required: no body record at all.
  const auto src = thesis("body-none");
  Json body = kBody;
  body["line_val"] = 360;
  EXPECT_TRUE(of_kind(run_fix(src, src.parent_path() / "body-none-out.docx", profile(body)), "body").empty());
}

// Where two passes formatted one paragraph, the first record ends where the second begins and the
// second at the copy; a record whose paragraph shows no change goes, the others keep their order.
TEST(RecordText, EachRecordEndsWhereTheNextOnTheSameParagraphBegins) {
  const auto src = testing::DocxBuilder()
                       .body(para("第一段", "", "", R"(<w:sz w:val="28"/>)") + para("第二段", "", "", R"(<w:sz w:val="28"/>)"))
                       .write(testing::scratch_dir("record_ends") / "in.docx");
  const docxutils::Thesis t = docxutils::load_thesis(src);
  const pugi::xml_node p1 = t.paras[0].elem, p2 = t.paras[1].elem;
  auto record = [&](pugi::xml_node p, long long size) {
    Change c;
    c.kind = "body";
    c.conf = 1.0;
    c._para = p;
    c.before = read_look(t.fmt, p);
    c.before->sizes = {size};
    return c;
  };
  Change margin;
  margin.kind = "margin";
  margin.old = "2.54 厘米";
  std::vector<Change> changes = {margin, record(p1, 21), record(p2, 28), record(p1, 24)};
  describe_changes(changes, t.fmt);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].kind, "margin");
  EXPECT_EQ(changes[0].old, "2.54 厘米");
  EXPECT_EQ(changes[1].old, "字号 五号");
  EXPECT_EQ(changes[1].new_, "字号 小四");
  EXPECT_EQ(changes[2].old, "字号 小四");
  EXPECT_EQ(changes[2].new_, "字号 四号");
}

// The before value is the effective one, in the words of the after value: an indent in twips is
// an indent, a size is named as the requirement names it.
TEST(RecordText, BeforeIsWhatTheReaderSees) {
  const auto src = thesis("effective", R"(<w:ind w:firstLine="420"/>)", R"(<w:sz w:val="21"/>)");
  Json body = kBody;
  body["line_val"] = 360;
  const FixResult r = run_fix(src, src.parent_path() / "effective-out.docx", profile(body));
  const auto recs = of_kind(r, "body");
  ASSERT_EQ(recs.size(), 1u);
  // 420 twips beside 五号 is two characters: the indent did not change, only the size.
  EXPECT_EQ(recs[0]->old, "字号 五号");
  EXPECT_EQ(recs[0]->new_, "字号 小四 / 取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）");
  EXPECT_EQ(_comment_text_for_change(*recs[0]), "正文格式：字号 五号 → 小四；取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）");
}

// A font is named in the slot that renders the text: the Chinese font of a run of digits shows
// nothing, so a record never lists it beside the Chinese text's font (「楷体 → 宋体、楷体」).
TEST(RecordText, FontsOfTheSlotThatRendersTheText) {
  const std::string kai = R"(<w:rPr><w:rFonts w:eastAsia="楷体"/></w:rPr>)";
  const std::string body =
      R"(<w:p><w:pPr><w:ind w:firstLineChars="200"/></w:pPr><w:r>)" + kai + R"(<w:t>本文在</w:t></w:r><w:r>)" +
      R"(<w:rPr><w:rFonts w:eastAsia="楷体" w:ascii="Times New Roman" w:hAnsi="Times New Roman"/></w:rPr><w:t>2023</w:t></w:r><w:r>)" + kai +
      R"(<w:t>年完成了足够长的一段正文内容。</w:t></w:r></w:p>)";
  const auto src = testing::DocxBuilder()
                       .styles(R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)")
                       .body(para("第1章 绪论") + body)
                       .write(testing::scratch_dir("record_text") / "slots.docx");
  const FixResult r = run_fix(src, src.parent_path() / "slots-out.docx", profile({{"zh_font", "宋体"}}));
  const auto recs = of_kind(r, "body");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]->old, "字体 楷体");
  EXPECT_EQ(recs[0]->new_, "字体 宋体");
}

// A heading record says the formatting it applies and what changed, never the same style in two
// languages; the structural title likewise.
TEST(RecordText, HeadingAndTitleRecordsSayTheFormattingTheyApply) {
  const auto src = thesis("heading");
  Json body = kBody;
  body["line_val"] = 360;
  const FixResult r = run_fix(src, src.parent_path() / "heading-out.docx", profile(body));
  const auto heads = of_kind(r, "heading");
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(keys(*heads[0]), (std::vector<std::string>{"zh_font", "size", "bold", "jc", "grid"}));
  const std::string comment = _comment_text_for_change(*heads[0]);
  EXPECT_EQ(comment,
            "标题格式：一级标题设为 黑体 三号 加粗 居中：字体 宋体 → 黑体；字号 小四 → 三号；不加粗 → 加粗；两端对齐 → 居中；"
            "取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）");
  EXPECT_FALSE(text::contains(comment, "heading")) << comment;
  const auto titles = of_kind(r, "structural_title");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0]->old, "字体 宋体 / 字号 小四 / 两端对齐");
  EXPECT_EQ(titles[0]->new_, "字体 黑体 / 字号 三号 / 居中 / 取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）");
}

// A fixed copy fixed again with the same profile: no record, no change.
TEST(RecordText, SecondFixFindsNothing) {
  const auto src = thesis("twice", R"(<w:spacing w:before="120"/>)");
  const Json prof = profile([] {
    Json b = kBody;
    b["align"] = "left";
    b["before_lines"] = 0.5;
    return b;
  }());
  const auto once = src.parent_path() / "twice-1.docx", again = src.parent_path() / "twice-2.docx";
  const FixResult first = run_fix(src, once, prof);
  EXPECT_FALSE(first.applied.empty());
  const FixResult second = run_fix(once, again, prof);
  for (const Change& c : second.applied) ADD_FAILURE() << c.kind << " 「" << c.text << "」 " << c.old << " → " << c.new_;
  EXPECT_EQ(zip::Reader(once).read("word/document.xml"), zip::Reader(again).read("word/document.xml"));
}

// The annotated copy's comments carry the words of the fixed copy's comments.
TEST(RecordText, AnnotatedCopySaysWhatTheFixWouldChange) {
  const auto src = thesis("annotate");
  const Json prof = profile(kBody);
  const FixResult fixed = run_fix(src, src.parent_path() / "annotate-fixed.docx", prof, true, true);
  const FixResult noted = run_fix(src, src.parent_path() / "annotate-noted.docx", prof, false, true);
  auto texts = [](const FixResult& r) {
    std::vector<std::string> out;
    for (const Change& c : r.applied)
      if (c.kind == "body" || c.kind == "heading" || c.kind == "structural_title") out.push_back(_comment_text_for_change(c));
    return out;
  };
  EXPECT_EQ(texts(noted), texts(fixed));
  const std::vector<std::string> noted_texts = texts(noted);
  EXPECT_NE(std::find(noted_texts.begin(), noted_texts.end(), "正文格式：行距 1.5 倍 → 1.25 倍；取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）"),
            noted_texts.end())
      << ::testing::PrintToString(noted_texts);
  const std::string comments = zip::Reader(src.parent_path() / "annotate-noted.docx").read("word/comments.xml");
  EXPECT_TRUE(text::contains(comments, "行距 1.5 倍 → 1.25 倍")) << comments;
  // The annotated copy's text is the thesis's.
  EXPECT_EQ(text::contains(zip::Reader(src.parent_path() / "annotate-noted.docx").read("word/document.xml"), "w:line=\"300\""),
            false);
}

// Where the runs of a paragraph show different fonts, the words give the font of most of the text
// and say which text keeps the others, in each slot: never 「宋体、楷体」, which reads as one font
// to use with another.
TEST(RecordText, MixedFontsSayWhichTextHasThem) {
  const std::string body =
      R"(<w:p><w:pPr><w:ind w:firstLineChars="200"/></w:pPr>)" +
      testing::run("本文在", R"(<w:rFonts w:eastAsia="黑体" w:ascii="Arial" w:hAnsi="Arial"/>)") +
      testing::run("2023", R"(<w:rFonts w:eastAsia="黑体" w:ascii="Arial" w:hAnsi="Arial"/>)") +
      testing::run("年完成了足够长的一段正文内容，v1.0", R"(<w:rFonts w:eastAsia="楷体" w:ascii="Times New Roman" w:hAnsi="Times New Roman"/>)") +
      "</w:p>";
  const auto src = testing::DocxBuilder()
                       .styles(R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)")
                       .body(para("第1章 绪论") + body)
                       .write(testing::scratch_dir("record_text") / "mixed.docx");
  Json want = {{"zh_font", "宋体"}, {"en_font", "Times New Roman"}};
  const FixResult r = run_fix(src, src.parent_path() / "mixed-out.docx", profile(want));
  const auto recs = of_kind(r, "body");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]->old, "字体 楷体（其余文字 黑体） / 西文字体 Arial（其余数字与字母 Times New Roman）");
  EXPECT_EQ(recs[0]->new_, "字体 宋体 / 西文字体 Times New Roman");
}

// A chapter heading whose style numbers it shows its list level's hanging indent. Where the fix
// sets the heading's own indent, the record names the indent it takes away.
TEST(RecordText, HeadingRecordNamesTheListIndentItRemoves) {
  const std::string styles =
      R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:eastAsia="宋体"/><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>)"
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)" +
      style("Heading1", "heading 1", R"(<w:numPr><w:numId w:val="1"/></w:numPr><w:outlineLvl w:val="0"/>)", "", "paragraph", "Normal");
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="none"/><w:lvlText w:val=""/>)"
      R"(<w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
  const auto src = testing::DocxBuilder()
                       .styles(styles)
                       .numbering(numbering)
                       .body(para("绪  论", "Heading1") + para("这是正文第一段，内容足够长，用来让正文的规则生效。"))
                       .write(testing::scratch_dir("record_text") / "numbered-chapter.docx");
  Json prof = Json::object();
  prof["levels"]["1"] = {{"zh_font", "黑体"}, {"sz", 32}, {"size", "三号"}, {"align", "center"}, {"indent_type", "none"}};
  const auto out = src.parent_path() / "numbered-chapter-out.docx";
  const FixResult r = run_fix(src, out, prof);
  const auto heads = of_kind(r, "heading");
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0]->old, "字体 宋体 / 字号 五号 / 左对齐 / 悬挂缩进 2 字符 / 左缩进 2 字符");
  EXPECT_TRUE(text::ends_with(heads[0]->new_, "（字体 黑体 / 字号 三号 / 居中 / 无缩进 / 左缩进 0 / 取消“对齐到网格”（行距按所设值排，不再被文档网格撑大））"))
      << heads[0]->new_;
  // The copy shows no indent: fixed again, the heading is left as it is.
  const FixResult again = run_fix(out, src.parent_path() / "numbered-chapter-again.docx", prof);
  EXPECT_TRUE(of_kind(again, "heading").empty());
}

}  // namespace
}  // namespace dorvane::headings_fix
