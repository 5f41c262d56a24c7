/*
 * Draws the plan of a layout's back pages and writes those pages, a decoy heading and text boxes
 * as paragraphs. plan_back only settles the order and writes nothing; the add_ functions append
 * XML through the sink and, for back pages and text boxes, note in RandomLayout the paragraph
 * index of what they wrote. Those indexes come from sink.next(), so they must be read before the
 * matching sink.add, whose last argument carries one role letter per paragraph. Adding, dropping
 * or reordering a random draw changes the documents that existing seeds give.
 */
#include "support/random_layout_back.hpp"

#include <algorithm>
#include <vector>

#include "support/docx_fixture.hpp"

namespace dorvane::testing {

namespace {

// The range 0 to 99 is inclusive, so 30 holds for draws 0 to 29. A draw is spent even when percent
// is 0 or 100.
bool chance(std::mt19937_64& rng, int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; }

// firstLineChars counts hundredths of a character: 200 is the two-character indent that the
// profile asks of 致谢 text.
const char* const kIndent = R"(<w:ind w:firstLineChars="200"/>)";

}  // namespace

BackPlan plan_back(std::mt19937_64& rng) {
  BackPlan plan;
  plan.list = !chance(rng, 8);
  std::vector<std::string> others;
  for (const char* k : {"publications", "resume", "appendix"})
    if (chance(rng, 50)) others.push_back(k);
  // The standard leaves the shuffle's algorithm to the library, so a seed's page order can differ
  // between standard libraries.
  std::shuffle(others.begin(), others.end(), rng);
  plan.after = {"ack"};
  plan.after.insert(plan.after.end(), others.begin(), others.end());
  // Another page first after the chapters: 致谢 then follows it.
  if (!others.empty() && chance(rng, 30)) std::swap(plan.after[0], plan.after[1]);
  if (plan.list && !others.empty() && chance(rng, 20)) {
    // The list after a back page: the publications page or an appendix first, the list under it.
    plan.before.push_back(plan.after.back());
    // With others non-empty, after holds at least two pages, so one always remains. For example,
    // ack, resume, appendix becomes appendix before the list and ack, resume after it.
    plan.after.pop_back();
    plan.same_named = chance(rng, 50);
  }
  return plan;
}

void add_back_page(LayoutSink& sink, RandomLayout& out, const std::string& kind, const std::string& title_style) {
  // Must run before line, which appends to the last back_pages record.
  auto page = [&](const std::string& title, const std::string& style) {
    out.back_pages.push_back({kind, title, sink.next(), {}});
    sink.add(para(title, style), "o");
  };
  auto line = [&](const std::string& xml) {
    out.back_pages.back().lines.push_back(sink.next());
    sink.add(xml, "o");
  };
  if (kind == "ack") {
    page("致谢", title_style);
    line(para("感谢导师的悉心指导。", "", chance(sink.rng, 50) ? kIndent : ""));
    if (chance(sink.rng, 30)) line(para("感谢实验室的同学们在学习和生活上给予的帮助。"));
    return;
  }
  // 致谢 has returned by now with its title always styled; the other titles go without a style about
  // half the time.
  const std::string style = chance(sink.rng, 50) ? title_style : "";
  if (kind == "publications") {
    sink.shape("publications");
    page(chance(sink.rng, 50) ? "攻读学位期间发表的论文" : "在学期间的研究成果", style);
    line(para("[1] 本人, 导师. 学位论文中的网络方法[J]. 某学报, 2021, 3(2): 1-5."));
    line(para("[2] 本人, 导师. 流量分类的新框架[C]//某会议论文集. 北京, 2022: 10-15."));
  } else if (kind == "resume") {
    sink.shape("resume");
    page(chance(sink.rng, 50) ? "个人简历" : "作者简介", style);
    line(para("本人于2015年进入某某大学学习，2019年获得学士学位。", "", chance(sink.rng, 50) ? kIndent : ""));
  } else {
    sink.shape("appendix");
    page(chance(sink.rng, 50) ? "附录" : "附录A 调查问卷", style);
    line(para("A.1 问卷设计", "Heading2"));
    line(para("问卷共分三个部分，分别调查用户的基本信息和使用习惯。"));
    // One add writes both table cells, so their two indexes are recorded by hand beforehand,
    // matching the two letters in "oo".
    out.back_pages.back().lines.push_back(sink.next());
    out.back_pages.back().lines.push_back(sink.next() + 1);
    sink.add(R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="8000"/></w:tblGrid><w:tr><w:tc>)" +
                 para("题目") + "</w:tc></w:tr><w:tr><w:tc>" + para("选项") + "</w:tc></w:tr></w:tbl>",
             "oo");
    line(para("A.2 访谈提纲", "Heading2"));
    line(para("访谈围绕系统的使用体验展开。"));
  }
}

// Takes no RandomLayout, so the heading is not entered in lists or back_pages here.
void add_same_named_heading(LayoutSink& sink, const std::string& title_style) {
  sink.shape("same-named-heading-first");
  sink.add(para(chance(sink.rng, 50) ? "References" : "参考文献", title_style), "o");
  sink.add(para("本节说明文献的检索范围与筛选方法，所引文献均列于文末。", "", kIndent), "o");
}

void add_text_box(LayoutSink& sink, RandomLayout& out, int chapter) {
  sink.shape("text-box");
  const size_t at = sink.next();
  const std::string body = "文本框中的一段正文，说明图中各部分的含义。";
  const std::string caption = "图" + std::to_string(chapter) + "-9 文本框中的图题";
  const bool caption_first = chance(sink.rng, 50);
  const std::string inner = caption_first ? para(caption) + para(body) : para(body) + para(caption);
  // The paragraph that holds the box comes first among the records, then the box's own.
  sink.add(R"(<w:p><w:r><w:pict><v:shape id="box)" + std::to_string(at) +
               R"(" style="width:200pt;height:80pt"><v:textbox><w:txbxContent>)" + inner +
               "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
           "ooo");
  // If the holder is paragraph 40 and the caption comes first, the caption is 41 and the prose 42.
  // The prose is still recorded first, so text_boxes need not be in paragraph order.
  out.text_boxes.push_back({caption_first ? at + 2 : at + 1, "正文"});
  out.text_boxes.push_back({caption_first ? at + 1 : at + 2, "图题"});
}

// The 致谢 levels are always set, while the appendix title and figure levels come and go by seed.
void add_back_requirements(std::mt19937_64& rng, Json& profile) {
  profile["levels"]["ack"] = {{"zh_font", "宋体"}, {"sz", 24}, {"size", "小四"}, {"indent_chars", 2},
                              {"indent_type", "first"}, {"align", "justify"}};
  profile["levels"]["ack_title"] = {{"zh_font", "黑体"}, {"sz", 32}, {"size", "三号"}, {"align", "center"}};
  if (chance(rng, 30)) profile["levels"]["appendix_title"] = {{"zh_font", "黑体"}, {"sz", 32}, {"align", "center"}};
  if (chance(rng, 50)) profile["levels"]["figure"] = {{"zh_font", "宋体"}, {"sz", 21}, {"size", "五号"}, {"align", "center"}};
}

}  // namespace dorvane::testing
