#include "core/docxutils/reference_list.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/package.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

using testing::para;

// The headings of records read with no formats, or with the document's.
ParagraphHeadings heads_of(const std::vector<Paragraph>& ps, const DocFormat* fmt = nullptr) {
  static const DocFormat none;
  return ParagraphHeadings(ps, fmt ? *fmt : none, {});
}

Paragraph rec(std::string text, bool in_toc = false) {
  Paragraph p;
  p.text = std::move(text);
  p.in_toc = in_toc;
  return p;
}

TEST(FindRefStart, NoneWithoutAHeading) {
  EXPECT_EQ(find_ref_start({}, nullptr, heads_of({})), std::nullopt);
  const std::vector<Paragraph> prose(40, rec("正文"));
  EXPECT_EQ(find_ref_start(prose, nullptr, heads_of(prose)), std::nullopt);
}

std::vector<Paragraph> recs_of(std::initializer_list<const char*> texts) {
  std::vector<Paragraph> out;
  for (const char* t : texts) out.push_back(rec(t));
  return out;
}

// The reference start is the heading of the list, wherever else the word stands: body sentences
// that begin with it, a section of the body about references, an appendix's own list, a typed
// contents page, acknowledgements before the list.
TEST(FindRefStart, TheListsHeadingAmongOtherUsesOfTheWord) {
  struct Case {
    const char* what;
    std::vector<Paragraph> paras;
    std::optional<size_t> start;
  };
  const Case cases[] = {
      {"body sentence in chapter 1",
       recs_of({"第1章 绪论", "参考文献的著录格式应符合国家标准的规定。", "第2章 方法", "正文一。", "正文二。",
                "参考文献", "[1] 甲. 乙[J]. 丙, 2020.", "致谢"}),
       5},
      {"sentence in the English abstract",
       recs_of({"Abstract", "Reference materials from earlier studies were gathered and compared in this work",
                "第一章 绪论", "正文。"}),
       std::nullopt},
      {"section of the body, then the list",
       recs_of({"第4章 其他", "参考文献", "参考文献的管理建议依托管理软件。", "第5章 结论", "正文。", "参考文献",
                "[1] 甲. 乙[J]. 丙, 2020.", "附录A 博士期间工作成果", "参考文献", "[1] 本人. 论文[J]. 刊, 2021.",
                "致谢"}),
       5},
      {"typed contents lines without page numbers",
       recs_of({"目录", "第一章 绪论", "参考文献", "致谢", "第一章 绪论", "正文。", "参考文献",
                "[1] 甲. 乙[J]. 丙, 2020.", "致谢", "感谢。"}),
       6},
      {"acknowledgements before the list", recs_of({"第一章 绪论", "正文。", "致  谢", "感谢老师。", "参考文献", "[1] 甲. 乙[J]. 丙, 2020."}),
       4},
      {"English half of one list",
       recs_of({"第一章 绪论", "正文。", "参考文献", "[1] 甲. 乙[J]. 丙, 2020.", "References",
                "[2] Smith J. Title[J]. Journal, 2019.", "致谢"}),
       2},
      {"a heading with a bare mark", recs_of({"第一章 绪论", "正文。", "REFERENCES.", "[1] Smith J. Title[J]. J, 2019."}), 2},
      {"only an empty heading", recs_of({"第一章 绪论", "正文。", "参考文献", "致谢"}), 2},
      {"a table cell after the list", [] {
         auto ps = recs_of({"第一章 绪论", "参考文献", "[1] 甲. 乙[J]. 丙, 2020.", "参考文献类型", "专著", "致谢"});
         ps[3].in_table = ps[4].in_table = true;
         return ps;
       }(),
       1},
  };
  for (const Case& c : cases) EXPECT_EQ(find_ref_start(c.paras, nullptr, heads_of(c.paras)), c.start) << c.what;
}

TEST(FindRefStart, HeadingLinesAndBackMatterTitles) {
  for (const char* t : {"参考文献", "参 考 文 献", "参考文献：", "References", "7.参考文献：", "第七章 参考文献",
                        "参考文献（References）"})
    EXPECT_TRUE(is_reference_heading_line(t)) << t;
  for (const char* t : {"参考文献的著录格式应符合国家标准的规定。", "参考文献45", "1.参考文献的作用很大", "参考文献著录项目：",
                        "References were collected from three databases over a period of two years", ""})
    EXPECT_FALSE(is_reference_heading_line(t)) << t;
  for (const char* t : {"致谢", "致  谢", "8.致谢", "附录A 调查问卷", "攻读硕士学位期间发表的论文",
                        "本科期间的主要工作和成果", "Acknowledgements", "作者简介", "后记", "谢 辞", "  个人简历",
                        "3. 作者简历", "APPENDIX A", "在学期间取得的科研成果"})
    EXPECT_TRUE(is_back_matter_title(t)) << t;
  for (const char* t : {"致谢老师们多年来的悉心指导和帮助，以及同学们的支持与鼓励。", "致谢 45", "第一章 绪论", "结论"})
    EXPECT_FALSE(is_back_matter_title(t)) << t;
  for (const char* t : {"原创性声明", "学位论文使用授权说明", "北京大学学位论文原创性声明和使用授权说明", "学位论文独创性声明（2）",
                        "学位论文版权使用授权书"}) {
    EXPECT_TRUE(is_declaration_title(t)) << t;
    EXPECT_TRUE(is_back_matter_title(t)) << t;
  }
  for (const char* t : {"本人郑重声明：所呈交的学位论文，是本人在导师的指导下独立完成的。", "论文作者签名：", "声明",
                        "原创性声明……………………3"})
    EXPECT_EQ(is_declaration_title(t), std::string_view(t) == "声明") << t;
}

// Each back page's kind by its title, and an appendix's label: the one word list and the one
// pattern the lists, the regions and the pages ask.
TEST(ReferenceList, BackMatterKindsAndAppendixLabels) {
  const std::pair<const char*, std::optional<BackKind>> kinds[] = {
      {"致谢", BackKind::ack},
      {"谢 辞", BackKind::ack},
      {"ACKNOWLEDGEMENTS", BackKind::ack},
      {"8.致谢", BackKind::ack},
      {"附录A 调查问卷", BackKind::appendix},
      {"Appendix B", BackKind::appendix},
      {"第六章 附录", BackKind::appendix},
      {"攻读硕士学位期间发表的论文", BackKind::publications},
      {"攻读博士学位时发表的学术论文", BackKind::publications},
      {"在学期间取得的科研成果", BackKind::publications},
      {"个人简历", BackKind::resume},
      {"作者简介", BackKind::resume},
      {"后记", BackKind::other},
      {"学位论文原创性声明", BackKind::other},
      {"致谢老师们多年来的悉心指导和帮助，以及同学们的支持与鼓励。", std::nullopt},
      {"附录……………… 45", std::nullopt},
      {"结论", std::nullopt},
  };
  for (const auto& [t, kind] : kinds) EXPECT_EQ(back_matter_kind(t), kind) << t;
  const std::pair<const char*, std::optional<size_t>> labels[] = {
      {"附录A", 7},     {"附录 A 程序清单", 8}, {"附录12：数据", 8}, {"附录一 问卷", 9}, {"附录一", 9},
      {"附录", std::nullopt}, {"附录一些数据", std::nullopt}, {"附录AB", std::nullopt}, {"附录123", std::nullopt},
      {"见附录A", std::nullopt}};
  for (const auto& [t, end] : labels) EXPECT_EQ(appendix_label_end(t), end) << t;
}

// What ends a reference list, what reads as an entry wherever it stands, and the notes a
// template puts among its entries.
TEST(ReferenceList, EndsEntriesAndNotes) {
  for (const char* t : {"致谢", "附录A 调查问卷", "声    明", "学位论文原创性声明", "结论", "References", "攻读硕士学位期间发表的论文"})
    EXPECT_TRUE(ends_reference_list(t)) << t;
  for (const char* t : {"参考文献的数量：", "参考文献著录项目：", "参考文献的著录格式应符合国家标准的规定。",
                        "本人声明所引文献均已列出", "[1] 张三. 论文题目[J]. 期刊, 2020.",
                        "[5] 李四. 疫情期间论文写作[J]. 教育研究, 2021.", "王五. 攻读期间的成果[D]. 北京: 北京大学, 2019.", ""})
    EXPECT_FALSE(ends_reference_list(t)) << t;
  for (const char* t : {"[1] 张三. 论文题目", "［12］李四", "【3】王五 论文题目", "魏正英,唐一平.滴灌管的快速制造方法研究[J].农业工程学报, 2001",
                        "江向东．互联网环境下的信息处理［J/OL］．情报学报", "SCITOR C. Project scheduler[CP/DK]."})
    EXPECT_TRUE(reads_as_reference_entry(t)) << t;
  for (const char* t : {"学位论文独创性声明（2）", "科研获奖，列出格式为：", "数组 a[i] 的值", "1. 列表项"})
    EXPECT_FALSE(reads_as_reference_entry(t)) << t;
  // Parts alone: an entry without marks, which only Word's numbering places in a list.
  for (const char* t : {"张三，李四. 论文题目一. 某学报，2020，12(3)：45-50.", "王五. 书名. 北京: 出版社",
                        "某部门. 交通强国建设纲要 https://www.gov.cn/", "Smith J. Notes, 1998-2001"})
    EXPECT_TRUE(reference_entry_signs(t).parts && !reference_entry_signs(t).marks) << t;
  for (const char* t : {"本章介绍研究背景与意义。", "版本 3.2 的说明", "共 12 篇", "1. 列表项"})
    EXPECT_FALSE(reference_entry_signs(t).parts) << t;
  // The whole shape, which keeps a line's punctuation in any region; prose with a year does not.
  for (const char* t : {"张三，李四. 论文题目一. 某学报，2020，12(3)：45-50.", "王五. 书名. 北京: 出版社, 2019.",
                        "Smith J, Brown K. Deep learning for text. Nature, 2015, 521: 436-444.",
                        "[1] 张三. 论文题目"})
    EXPECT_TRUE(keeps_entry_punctuation(t)) << t;
  for (const char* t : {"本文于2020年完成,共分五章.", "在2019年,张三等人提出了该方法.其后,李四在2021年改进了它.",
                        "We ran it in 2019. It failed. Then, in 2020, it worked.", "版本 3.2.1 于 2020 年发布",
                        "王五. 书名. 北京: 出版社"})
    EXPECT_FALSE(keeps_entry_punctuation(t)) << t;

  ReferenceNotes notes;
  const std::vector<std::pair<const char*, bool>> section = {
      {"（10 ~ 20篇）", true},
      {"[1] 主要责任者．书名［M］．出版地：出版者，出版年．", false},
      {"(2) 张三. 书名[M]. 北京: 出版社, (2019)", false},
      {"", false},
      {"｛注意：参考文献与注释的区别：参考文献是作者写作论著时所参考的文献书目。", true},
      {"私人通讯和未发表著作一般不能作为参考文献引用。", true},
      {"以纸张为载体的传统文献在引作参考文献时不必注明其载体类型。｝", true},
      {"[2] 刘少奇．论共产党员的修养[M]．北京：人民出版社，1962．", false},
      {"注：外文文献按原文著录。", true},
      {"Note: entries in English follow the Chinese ones.", true},
      {"Smith J. A study of notes. Journal, 2001.", false},
  };
  for (const auto& [t, note] : section) EXPECT_EQ(notes.next(t), note) << t;
}

// Which headings open a list of their own: every heading that entries follow, wherever it stands (at
// a chapter's end whether or not the chapter's title is known, after a heading of the same name
// over prose, after a back page, in an appendix); a section of the body about references, a typed
// contents line and a heading inside a list that runs on past it are none. Each case gives the
// headings of its lists and which of them ends the body.
TEST(ReferenceList, EveryListOfTheThesis) {
  const std::vector<Paragraph> chapter_one = {rec("第一章 绪论"), rec("正文内容，足够长足够长足够长足够长。")};
  const std::vector<Paragraph> back = {rec("参考文献"), rec("[1] 张三. 题目[J]. 刊, 2020."), rec("致谢"), rec("感谢。")};
  const Paragraph prose = rec("方法正文内容，足够长足够长足够长。");
  struct Case {
    const char* what;
    std::vector<Paragraph> middle;
    std::vector<size_t> headings;
    size_t main;  // the index of the list that ends the body
  };
  const Case cases[] = {
      {"no list before the last", {rec("第二章 方法"), prose}, {4}, 0},
      {"a chapter's own list",
       {rec("参考文献"), rec("[1] 甲. 书[M]. 2001."), rec("[2] 乙. 文[J]. 刊, 2002."), rec("第二章 方法")},
       {2, 6}, 1},
      // A title in a style only a profile names reads as a short line to the general rules.
      {"a chapter's own list under a title the words do not tell",
       {rec("参考文献"), rec("[1] 甲. 书[M]. 2001."), rec("[2] 乙. 文[J]. 刊, 2002."), rec("相关技术"), prose},
       {2, 7}, 1},
      {"a section about references",
       {rec("参考文献"), rec("本节回顾已有文献。已有研究表明方法有效。"), rec("第二章 方法")},
       {5}, 0},
      {"one list over a second heading, its group label, up to the back matter",
       {rec("第二章 方法"), rec("参考文献"), rec("[1] 甲. 书[M]. 2001."), rec("References")},
       {3}, 0},
      {"after a heading of the same name over prose and an appendix",
       {rec("References"), rec("This section describes how the works cited were searched for."),
        rec("附录A 调查问卷"), rec("问卷共分三个部分。")},
       {6}, 0},
      {"after a heading of the same name and the publications page",
       {rec("参考文献"), prose, rec("攻读学位期间发表的论文"), rec("[1] 本人. 论文[J]. 某学报, 2021, 3(2): 1-5.")},
       {6}, 0},
      {"after another level-1 heading", {rec("References"), prose, rec("第二章 方法"), prose}, {6}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Paragraph> ps = chapter_one;
    ps.insert(ps.end(), c.middle.begin(), c.middle.end());
    ps.insert(ps.end(), back.begin(), back.end());
    std::vector<size_t> headings;
    size_t main = 99;
    for (const ReferenceList& l : reference_lists(ps, nullptr, heads_of(ps), &main)) headings.push_back(l.heading);
    EXPECT_EQ(headings, c.headings) << c.what;
    EXPECT_EQ(main, c.main) << c.what;
    EXPECT_EQ(find_ref_start(ps, nullptr, heads_of(ps)), c.headings[c.main]) << c.what;
  }
  // The main list, then an appendix's own list: both found, the first ends the body.
  const std::vector<Paragraph> ps = {rec("第一章 绪论"), prose, rec("参考文献"), rec("[1] 甲. 书[M]. 北京: 出版社, 2001."),
                                     rec("附录A 外文文献译文"), rec("参考文献"), rec("[1] Smith J. A study[J]. Journal, 2019, 3: 1-9."),
                                     rec("致谢")};
  size_t main = 99;
  std::vector<size_t> headings;
  for (const ReferenceList& l : reference_lists(ps, nullptr, heads_of(ps), &main)) headings.push_back(l.heading);
  EXPECT_EQ(headings, (std::vector<size_t>{2, 5}));
  EXPECT_EQ(main, 0u);
}

// The notes a list holds, above its first entry and between entries, though they hold an entry's
// part (a year, an address); an entry typed without its number between numbered ones, which joins
// no entry; a chapter's title by its words right under an entry broken off inside a part, which
// ends the list and joins nothing.
TEST(ReferenceList, NotesEntriesWithoutNumbersAndTitlesUnderABrokenEntry) {
  const std::vector<Paragraph> ps = {
      rec("第一章 绪论"), rec("正文内容，足够长足够长足够长足够长。"), rec("参考文献"),
      rec("注：以下文献按2015年版国家标准著录"),                      // 3
      rec("[1] 作者甲. 书名一[M]. 北京: 科学出版社, 2015."),          // 4
      rec("说明：电子文献的网址见 http://www.example.com/list"),     // 5
      rec("作者乙. 书名二[M]. 北京: 科学出版社, 2016."),              // 6: no number
      rec("[2] 作者丙, 作者丁. 论文题目三[J]. 某学报,"),               // 7: broken inside a part
      rec("第二章 方法"),                                               // 8
      rec("正文内容，足够长足够长足够长足够长。"), rec("参考文献"), rec("[1] 甲. 乙[J]. 丙, 2020.")};
  const std::vector<ReferenceList> lists = reference_lists(ps, nullptr, heads_of(ps));
  ASSERT_EQ(lists.size(), 2u);
  const ReferenceList& l = lists.front();
  EXPECT_EQ(l.end, 8u);
  EXPECT_TRUE(l.rests.empty());
  const std::vector<std::pair<size_t, RefLine>> want = {
      {3, RefLine::note}, {4, RefLine::entry}, {5, RefLine::note}, {6, RefLine::entry}, {7, RefLine::entry}};
  EXPECT_EQ(l.lines, want);
  // Nor does a section's title by its words, where the list goes on under it.
  const std::vector<Paragraph> section = {rec("第一章 绪论"), rec("正文内容，足够长足够长足够长足够长。"), rec("参考文献"),
                                          rec("[1] 作者丙, 作者丁. 论文题目三[J]. 某学报,"), rec("1.2 研究内容"),
                                          rec("[2] 甲. 乙[J]. 丙, 2020.")};
  const ReferenceList s = reference_list(section, 2, nullptr, heads_of(section));
  EXPECT_TRUE(s.rests.empty()) << "joined 「" << section[s.rests.empty() ? 0 : s.rests[0].first].text << "」";
}

// A document of `body` whose numId 1 is a decimal list shown as 「[1]」, 「[2]」, …
std::filesystem::path list_docx(const std::string& body, const std::string& styles, const char* name) {
  testing::DocxBuilder b;
  if (!styles.empty()) b.styles(styles);
  return b.numbering(R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/>)"
                     R"(<w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum>)"
                     R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)")
      .body(body)
      .write(testing::scratch_dir("regions") / name);
}

// A line the template marks by colour alone is an instruction; a coloured line that reads as an
// entry stays one.
TEST(ReferenceList, ColouredInstructionsAreNotes) {
  const std::string red = R"(<w:color w:val="FF0000"/>)";
  const std::string num_pr = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  struct Line {
    std::string xml;
    const char* text;
    bool note, note_without_styles;
  };
  auto colored = [](const char* t, std::string_view rpr) { return para(t, "", "", rpr); };
  const std::vector<Line> lines = {
      {colored("本部分列出论文引用的主要文献，不少于15篇", red), "本部分列出论文引用的主要文献，不少于15篇", true, true},
      {colored("按正文中引用的先后顺序排列，行距1.5倍。", R"(<w:color w:val="0070C0"/>)"), "按正文中引用的先后顺序排列，行距1.5倍。",
       true, true},
      // Red by its paragraph style: only the formats tell. Above the first numbered entry and
      // holding no part of one, it is the template's lead-in all the same.
      {para("定稿时删去本部分的全部说明文字", "Instr"), "定稿时删去本部分的全部说明文字", true, true},
      {colored("[1] 张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.", red),
       "[1] 张三, 李四. 论文题目一[J]. 某学报, 2020, 12(3): 45-50.", false, false},
      {colored("王五. 没有类型标志的书名. 北京: 出版社", red), "王五. 没有类型标志的书名. 北京: 出版社", false, false},
      {para("赵六. 一份带自动编号的文献", "", num_pr, red), "赵六. 一份带自动编号的文献", false, false},
      {colored("Smith J. A study of colour. Journal of Things, 2001.", red),
       "Smith J. A study of colour. Journal of Things, 2001.", false, false},
      {colored("https://example.com/a/wrapped/address", red), "https://example.com/a/wrapped/address", false, false},
      // A near-black slate (pasted from a web page), the automatic colour, and a line only partly red.
      {colored("钱七. 深灰色的文献条目", R"(<w:color w:val="2E414F"/>)"), "钱七. 深灰色的文献条目", false, false},
      {colored("孙八. 自动颜色的文献条目", R"(<w:color w:val="auto"/>)"), "孙八. 自动颜色的文献条目", false, false},
      {"<w:p>" + testing::run("周九. ") + testing::run("部分标红的文献条目", red) + "</w:p>", "周九. 部分标红的文献条目", false,
       false},
  };
  std::string body = para("第一章 绪论") + para("本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字。") + para("参考文献");
  for (const auto& l : lines) body += l.xml;
  body += para("致谢");
  const auto path = list_docx(body, testing::style("Instr", "说明文字", "", red), "coloured_notes.docx");
  const Package pkg = load(path);
  const StylesMap styles = load_styles(path);
  const std::vector<Paragraph> ps = paragraphs(pkg.root(), &styles);
  const DocFormat fmt = load_doc_format(pkg.z);
  const auto start = find_ref_start(ps, &fmt, heads_of(ps, &fmt));
  ASSERT_EQ(start, std::optional<size_t>(2));
  for (const bool with_styles : {true, false}) {
    const ReferenceList list = reference_list(ps, *start, with_styles ? &fmt : nullptr, heads_of(ps, with_styles ? &fmt : nullptr));
    ASSERT_EQ(list.lines.size(), lines.size());
    EXPECT_EQ(list.end, lines.size() + 3);
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(text::strip(ps[list.lines[k].first].text), lines[k].text);
      EXPECT_EQ(list.lines[k].second == RefLine::note, with_styles ? lines[k].note : lines[k].note_without_styles)
          << lines[k].text << (with_styles ? "" : " (without styles)");
    }
  }
}

// A list grouped by document type under the template's own words on how to write it: the words are
// notes, the type names labels (「学位论文」 too, though it also names a thesis's cover), and the
// list runs on to the appendix, whose title shows only its number.
TEST(ReferenceList, PreambleSentencesAndGroupsByType) {
  const std::string num_pr = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
  auto numbered = [&](const char* t) { return para(t, "", num_pr); };
  const std::vector<std::pair<std::string, std::optional<RefLine>>> lines = {
      {para("列出作者直接阅读过或在正文中引用过的文献资料。"), RefLine::note},
      {para("参考文献采用顺序编码制，文献类型和标识代码为：普通图书[M]、期刊[J]。"), RefLine::note},
      {para("普通图书"), RefLine::label},
      {numbered("哈里森, 沃尔德伦. 经济数学与金融数学[M]. 北京: 中国人民大学出版社, 2012."), RefLine::entry},
      {para("学位论文"), RefLine::label},
      {numbered("张志祥. 间断动力系统的随机扰动[D]. 北京: 北京大学数学学院, 1998."), RefLine::entry},
      {para("专利"), RefLine::label},
      {numbered("邓一刚. 全智能节电器: 200610171314[P]. 2006-12-13."), RefLine::entry},
      // The appendix's title is its number alone, from its numbered heading style.
      {para("", "AppTitle"), std::nullopt},
  };
  std::string body = para("第一章 绪论") + para("本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字。") + para("参考文献");
  for (const auto& l : lines) body += l.first;
  body += para("附录编号依次编为附录A，附录B。附录标题各占一行。");
  const auto path = list_docx(
      body, testing::style("AppTitle", "附录标题 1", R"(<w:outlineLvl w:val="0"/>)" + num_pr), "grouped_by_type.docx");
  const Package pkg = load(path);
  const StylesMap styles = load_styles(path);
  const std::vector<Paragraph> ps = paragraphs(pkg.root(), &styles);
  const DocFormat fmt = load_doc_format(pkg.z);
  ASSERT_EQ(find_ref_start(ps, &fmt, heads_of(ps, &fmt)), std::optional<size_t>(2));
  const ReferenceList list = reference_list(ps, 2, &fmt, heads_of(ps, &fmt));
  EXPECT_EQ(list.end, lines.size() + 2);
  ASSERT_EQ(list.lines.size(), lines.size() - 1);
  for (size_t k = 0; k + 1 < lines.size(); ++k)
    EXPECT_EQ(list.lines[k].second, *lines[k].second) << text::strip(ps[list.lines[k].first].text);
}

// The contents line of the reference section comes first in nearly every thesis; taking it would
// end the body region before the first chapter.
TEST(FindRefStart, ContentsLinesAreNotTheHeading) {
  struct Case {
    const char* what;
    Paragraph contents;
  };
  const std::vector<Case> cases = {
      {"in a TOC", rec("参考文献", /*in_toc=*/true)},
      {"page number, style not known as TOC", rec("参考文献45")},
      {"spaced page number", rec("参 考 文 献 24")},
      {"dotted leader", rec("参考文献……………… 45")},
      {"dash leader without number", rec("7.参考文献--------------------------")},
      {"dash leader", rec("7.参考文献------------------------5")},
      {"english", rec("References 12")},
      {"toc residue", rec("7 参考文献 45")},
  };
  for (const auto& c : cases) {
    std::vector<Paragraph> ps = {rec("目录"), c.contents, rec("第一章 绪论"), rec("正文"),
                                            rec("参考文献"), rec("[1] 某某. 题名[J]. 2020.")};
    EXPECT_EQ(find_ref_start(ps, nullptr, heads_of(ps)), 4u) << c.what;
  }
}

TEST(FindRefStart, NumberedHeadingCountsButNotNumberedSentences) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"7.参考文献：", true},   {"7. 参考文献", true},       {"第七章 参考文献", true},
      {"8、References", true}, {"参考文献：", true},         {"参 考 文 献", true},
      {"1.参考文献的作用很大", false}, {"3 references were found", false}, {"参考", false},
      {"2019 参考文献", false}};
  for (const auto& [t, want] : cases) {
    std::vector<Paragraph> ps = {rec("正文"), rec(t)};
    EXPECT_EQ(find_ref_start(ps, nullptr, heads_of(ps)).has_value(), want) << t;
  }
}

// Real theses: the reference start is the real heading, past the contents.
TEST(FindRefStartCorpus, LandsOnRealHeading) {
  struct Case {
    const char* rel;
    const char* heading;
  };
  for (const Case& c : {Case{"theses/ahnu-2015-hand-formatted.docx", "7.参考文献："},
                        Case{"theses/swjtu-2023-full.docx", "参考文献"},
                        Case{"theses/zutxs-2018.docx", "参考文献"},
                        Case{"theses/njxz-2018-final.docx", "参 考 文 献"},
                        Case{"theses/pku-2018-with-advisor-comments.docx", "参考文献"},
                        Case{"theses/fudan-2023.docx", "参考文献"}}) {
    auto path_opt = testing::corpus_file(c.rel);
    if (!path_opt) GTEST_SKIP() << "corpus file absent (set DORVANE_CORPUS): " << c.rel;
    Package pkg = load(*path_opt);
    // Without the styles map a TOC style named 「toc 1」 is not recognised; the start must hold
    // either way.
    for (bool with_styles : {false, true}) {
      auto styles = load_styles(*path_opt);
      auto paras = paragraphs(pkg.root(), with_styles ? &styles : nullptr);
      auto start = find_ref_start(paras, nullptr, heads_of(paras));
      ASSERT_TRUE(start.has_value()) << c.rel;
      EXPECT_EQ(text::strip(paras[*start].text), c.heading) << c.rel;
      EXPECT_FALSE(paras[*start].in_toc) << c.rel;
      // The contents come before the first chapter; the heading comes after most of the text.
      EXPECT_GT(*start, paras.size() / 2) << c.rel << " with_styles=" << with_styles;
    }
    pkg.close();
  }
}

}  // namespace
}  // namespace dorvane::docxutils
