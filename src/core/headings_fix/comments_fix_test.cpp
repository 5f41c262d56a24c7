#include "core/headings_fix/comments_fix.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/package.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

using testing::comment;
using testing::para;
using testing::run;

std::string marked(const std::string& id, const std::string& t) {
  return "<w:p><w:commentRangeStart w:id=\"" + id + "\"/>" + run(t) + "<w:commentRangeEnd w:id=\"" + id +
         "\"/><w:r><w:commentReference w:id=\"" + id + "\"/></w:r></w:p>";
}

TEST(CommentTexts, Table) {
  Change h;
  h.kind = "heading";
  h.new_name = "标题 1";
  EXPECT_EQ(_comment_text_for_change(h), "标题样式：当前为「无样式」；学校要求标题使用「标题 1」样式（套用后可生成目录）");
  // What is wrong and what the school asks, the style by its name, the numbering kept named too.
  h.level = 2;
  h.old = "正文";
  h.note = "保留论文原有的标题自动编号";
  EXPECT_EQ(_comment_text_for_change(h),
            "标题样式：当前为「正文」；学校要求二级标题使用「标题 1」样式（套用后可生成目录）；保留论文原有的标题自动编号");
  Change b;
  b.kind = "body";
  b.old = "宋体 五号";
  b.new_ = "宋体 小四 首行缩进2字符";
  EXPECT_EQ(_comment_text_for_change(b), "正文格式：当前为 宋体 五号；学校要求 宋体 小四 首行缩进2字符");
  Change p;
  p.kind = "punctuation";
  p.count = 3;
  EXPECT_EQ(_comment_text_for_change(p), "标点修正：半角→全角（3处）");
  Change o;
  o.kind = "structural";
  EXPECT_EQ(_comment_text_for_change(o), "页面正文格式：按学校模板调整");
  o.kind = "something";
  EXPECT_EQ(_comment_text_for_change(o), "格式要求：按学校模板调整");
  // A record made with its paragraph's look names its changes, before → after.
  Change d;
  d.kind = "body";
  d.before = ParaLook();
  d.entries = {{"line", "1.5 倍", "1.25 倍"}, {"jc", "两端对齐", "左对齐"}, {"grid", "", "取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）"}};
  EXPECT_EQ(_comment_text_for_change(d), "正文格式：行距 1.5 倍 → 1.25 倍；两端对齐 → 左对齐；取消“对齐到网格”（行距按所设值排，不再被文档网格撑大）");
  Change m;
  m.kind = "margin";
  m.text = "上边距";
  m.old = "2.54 厘米";
  m.new_ = "2.5 厘米";
  EXPECT_EQ(_comment_text_for_change(m), "页边距：上边距 2.54 厘米 → 2.5 厘米");
  EXPECT_EQ(_initials_for(std::string("张老师")), "张老");
  EXPECT_EQ(_initials_for(std::string("   ")), "DRVN");
  EXPECT_EQ(_initials_for(std::nullopt), "Do");
}

TEST(CommentStrip, OnlyProgramCommentsAndAllTheirMarks) {
  // 3: student; 7: our change comment; 8: advisor's own text under our name; 9: hint, mark in a table
  auto path = testing::DocxBuilder()
                  .body(marked("3", "学生") + marked("7", "段落") + marked("8", "老师") +
                        "<w:tbl><w:tr><w:tc>" + marked("9", "格") + "</w:tc></w:tr></w:tbl>")
                  .comments(comment("3", "学生", {"请看"}) + comment("7", "Dorvane", {"正文格式：按模板统一字体/字号/缩进/行距"}) +
                            comment("8", "Dorvane", {"这里论证不足"}) +
                            comment("9", "Dorvane·提示", {"题注格式：按模板修正"}))
                  .write(testing::scratch_dir("cstrip") / "a.docx");
  auto pkg = docxutils::load(path);
  docxutils::PartMap rep;
  EXPECT_EQ(_strip_our_comments(pkg.z, pkg.root(), rep, std::nullopt), 2);
  const std::string doc = xml::serialize_node(pkg.root());
  EXPECT_FALSE(text::contains(doc, "w:id=\"7\""));
  EXPECT_FALSE(text::contains(doc, "w:id=\"9\""));
  EXPECT_TRUE(text::contains(doc, "w:id=\"3\""));
  EXPECT_TRUE(text::contains(doc, "w:id=\"8\""));
  ASSERT_TRUE(rep.get("word/comments.xml"));
  EXPECT_TRUE(text::contains(*rep.get("word/comments.xml"), "这里论证不足"));
  EXPECT_FALSE(text::contains(*rep.get("word/comments.xml"), "题注格式"));

  // New ids continue after the input's largest (9), not after what is left.
  std::vector<Change> ch(2);
  ch[0].kind = "heading";
  ch[0]._para = xml::descendants(pkg.root(), "w:p")[0];
  ch[1].kind = "punctuation";
  ch[1]._para = ch[0]._para;
  EXPECT_EQ(_apply_comments(pkg.z, pkg.root(), ch, rep, std::string("张老师")), 2);
  const std::string cx = *rep.get("word/comments.xml");
  EXPECT_TRUE(text::contains(cx, "w:id=\"10\""));
  EXPECT_TRUE(text::contains(cx, "w:id=\"11\""));
  EXPECT_TRUE(text::contains(cx, "张老师"));
}

// Whatever the program writes on a line, a second run with the same name takes it away again.
TEST(CommentStrip, EveryKindOfOwnCommentIsRemoved) {
  const char* kinds[] = {"heading", "body", "image", "reference", "reference_heading", "numbering", "punctuation",
                         "table_caption", "table_note", "footnote", "margin", "suspected_caption", "appendix_note",
                         "keywords_note", "restyled", "structural_title", "structural", "keywords", "other"};
  std::string body, notes;
  int id = 0;
  for (const char* k : kinds) {
    Change c;
    c.kind = k;
    c.old = "五号";
    c.new_ = "小四";
    const std::string sid = std::to_string(id++);
    body += marked(sid, std::string("行 ") + k);
    notes += comment(sid, _is_hint_kind(k) ? "Dorvane·提示" : "Dorvane", {_comment_text_for_change(c)});
  }
  auto path = testing::DocxBuilder().body(body).comments(notes).write(testing::scratch_dir("cstrip_kinds") / "a.docx");
  auto pkg = docxutils::load(path);
  docxutils::PartMap rep;
  EXPECT_EQ(_strip_our_comments(pkg.z, pkg.root(), rep, std::nullopt), static_cast<long long>(std::size(kinds)));
  ASSERT_TRUE(rep.get("word/comments.xml"));
  EXPECT_FALSE(text::contains(*rep.get("word/comments.xml"), "<w:t")) << *rep.get("word/comments.xml");
}

// A hint that a line was left as it was stays off a line the program's own comment says it changed,
// whoever signed that comment; other hints, and lines told nothing or told "left alone", take it.
TEST(CommentApply, NoLeftAloneHintBesideAChangeComment) {
  const std::string kw_change = "关键词行格式：字号 五号 → 小四";
  const std::string kw_note = _comment_text_for_change([] {
    Change c;
    c.kind = "keywords_note";
    return c;
  }());
  struct Case {
    const char* name;
    std::string author, kept;  // the comment the line holds
    const char* kind;
    bool added;
  } cases[] = {
      {"own change, another name", "张老师", kw_change, "keywords_note", false},
      {"own change, suspected caption", "Dorvane", "正文格式：字号 五号 → 小四", "suspected_caption", false},
      {"own change, a change record", "张老师", kw_change, "keywords", true},
      {"own change, appendix note", "张老师", "页面标题格式：字号 五号 → 小四", "appendix_note", true},
      {"a person's words", "学生", "关键词太多", "keywords_note", true},
      {"own note left alone", "张老师·提示", kw_note, "suspected_caption", true},
  };
  for (const Case& c : cases) {
    auto path = testing::DocxBuilder()
                    .body(marked("4", "关键词：嗅探；流量"))
                    .comments(comment("4", c.author, {c.kept}))
                    .write(testing::scratch_dir("capply_told") / "a.docx");
    auto pkg = docxutils::load(path);
    const docxutils::NodeSet told = _lines_told_changed(pkg.z, pkg.root());
    docxutils::PartMap rep;
    _strip_our_comments(pkg.z, pkg.root(), rep, std::nullopt);
    std::vector<Change> ch(1);
    ch[0].kind = c.kind;
    ch[0]._para = xml::descendants(pkg.root(), "w:p")[0];
    EXPECT_EQ(_apply_comments(pkg.z, pkg.root(), ch, rep, std::nullopt, told), c.added ? 1 : 0) << c.name;
  }
}

// The comments of a paragraph in a written copy, by its text.
std::map<std::string, std::vector<std::string>> comments_by_line(const std::filesystem::path& path) {
  auto list = docxutils::comments(path);
  auto pkg = docxutils::load(path);
  docxutils::read_comment_anchors(list, pkg.root(), nullptr);
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& c : list) out[c.anchor_text.value_or("")].push_back(c.text);
  return out;
}

// A fix of a fixed copy: the line the first run changed reads "changed" or nothing, never
// "changed" and "not changed"; a line no run changed keeps its note.
TEST(CommentApply, SecondFixSaysOneThingPerLine) {
  const std::filesystem::path dir = testing::scratch_dir("second_fix_lines");
  const std::string kai5 = R"(<w:r><w:rPr><w:rFonts w:eastAsia="楷体"/><w:sz w:val="21"/></w:rPr><w:t>关键词：嗅探；流量</w:t></w:r>)";
  const auto src = testing::DocxBuilder()
                       .body(para("摘要") + para("本文研究资源嗅探，这是足够长的一段摘要正文内容。") + "<w:p>" + kai5 + "</w:p>" +
                             para("Abstract") + para("This thesis studies resource sniffing at some length.") +
                             para("Keywords: sniffing; traffic") + para("第一章 绪论", "Heading1") +
                             para("本章介绍研究背景，这是足够长的一段正文内容。"))
                       .write(dir / "thesis.docx");
  Json profile = Json::object();
  profile["levels"]["1"] = {{"sz", 32}};
  profile["levels"]["keywords"] = {{"zh_font", "宋体"}, {"sz", 24}};
  std::ostringstream err;
  fix(src, dir / "once.docx", profile, FixContext{.modify = true, .add_comments = true, .author = ""}, err);
  auto once = comments_by_line(dir / "once.docx");
  ASSERT_EQ(once["关键词：嗅探；流量"].size(), 1u);
  ASSERT_TRUE(text::starts_with(once["关键词：嗅探；流量"][0], "关键词行格式：")) << once["关键词：嗅探；流量"][0];
  ASSERT_EQ(once["Keywords: sniffing; traffic"].size(), 1u);
  const std::string note = once["Keywords: sniffing; traffic"][0];
  ASSERT_TRUE(text::contains(note, "未自动修改")) << note;

  for (const std::string author : {"", "张老师"}) {
    Json p = profile;
    const FixResult again =
        fix(dir / "once.docx", dir / "twice.docx", p, FixContext{.modify = true, .add_comments = true, .author = author}, err);
    auto twice = comments_by_line(dir / "twice.docx");
    const auto& kw = twice["关键词：嗅探；流量"];
    if (author.empty()) {
      EXPECT_EQ(again.style_info.removed_comments, static_cast<long long>(docxutils::comments(dir / "once.docx").size()));
      EXPECT_TRUE(kw.empty()) << ::testing::PrintToString(kw);
    } else {
      ASSERT_EQ(kw.size(), 1u) << ::testing::PrintToString(kw);
      EXPECT_TRUE(text::starts_with(kw[0], "关键词行格式：")) << kw[0];
    }
    const auto& en = twice["Keywords: sniffing; traffic"];
    EXPECT_EQ(en, std::vector<std::string>{note});
  }
}

TEST(CommentApply, NoParagraphRecordsTouchNothingAndHintDedup) {
  auto path = testing::DocxBuilder()
                  .body(marked("0", "表3-1 的来源"))
                  .comments(comment("0", "学生", {"此段紧邻表格/图片且字号较小，可能是题注或来源说明，已保留原格式，请确认"}))
                  .write(testing::scratch_dir("capply") / "a.docx");
  auto pkg = docxutils::load(path);
  docxutils::PartMap rep;
  std::vector<Change> margin(1);
  margin[0].kind = "margin";
  EXPECT_EQ(_apply_comments(pkg.z, pkg.root(), margin, rep, std::nullopt), 0);
  EXPECT_TRUE(rep.empty());
  std::vector<Change> hint(1);
  hint[0].kind = "suspected_caption";
  hint[0]._para = xml::descendants(pkg.root(), "w:p")[0];
  EXPECT_EQ(_apply_comments(pkg.z, pkg.root(), hint, rep, std::nullopt), 0);
}

}  // namespace
}  // namespace dorvane::headings_fix
