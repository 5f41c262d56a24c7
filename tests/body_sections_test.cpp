// Every section from the first chapter's to the document's end gets the profile's margins and is
// compared by the check: a landscape section for a wide table between two portrait ones, the
// acknowledgements in the body's last section or in one of their own after the body's end. A cover
// and front matter in sections of their own margins are named by the check and left as they are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::para;
using testing::style;

const std::string kStyles = style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)");

// Top, bottom, left, right as the paper has them; a landscape section writes them turned, as
// Word does when a section's orientation changes.
struct Paper {
  int top, bottom, left, right;
};
std::string sect(const Paper& m, bool landscape) {
  const std::string size = landscape ? R"(<w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>)"
                                     : R"(<w:pgSz w:w="11906" w:h="16838"/>)";
  const int top = landscape ? m.left : m.top, bottom = landscape ? m.right : m.bottom,
            left = landscape ? m.bottom : m.left, right = landscape ? m.top : m.right;
  return "<w:sectPr>" + size + R"(<w:pgMar w:top=")" + std::to_string(top) + R"(" w:right=")" + std::to_string(right) +
         R"(" w:bottom=")" + std::to_string(bottom) + R"(" w:left=")" + std::to_string(left) +
         R"(" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";
}
std::string section_end(const Paper& m, bool landscape = false) {
  return "<w:p><w:pPr>" + sect(m, landscape) + "</w:pPr></w:p>";
}
std::string h1(std::string_view t) { return para(t, "Heading1"); }

const Paper kCover{2835, 2835, 2835, 2835};
const Paper kWordDefault{1440, 1440, 1797, 1797};  // 2.54 / 3.17 cm
// 2.5 / 2.0 / 3.0 / 2.2 cm: no side like another, so a side on the wrong edge shows.
const Json kProfile = Json::parse(
    R"({"spec": {"page": {"top_cm": 2.5, "bottom_cm": 2.0, "left_cm": 3.0, "right_cm": 2.2, "source": "comments"}}})");
const Paper kWanted{1417, 1134, 1701, 1247};

struct Layout {
  const char* name;
  bool cover_section;  // cover and abstract in a section of 5 cm margins
  bool ack_section;    // the acknowledgements in a section of their own
};

fs::path build(const Layout& l) {
  std::string body = para("某某大学硕士学位论文") + para("论文题目：某某方法研究");
  if (l.cover_section) body += section_end(kCover);
  body += h1("摘要") + para("本文研究某某问题。");
  if (l.cover_section) body += section_end(kCover);
  body += h1("第一章 绪论") + para("本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字。") + section_end(kWordDefault) +
          para("表 2-1 各方法的结果") + "<w:tbl><w:tr><w:tc>" + para("方法") + "</w:tc><w:tc>" + para("结果") +
          "</w:tc></w:tr></w:tbl>" + section_end(kWordDefault, true) + h1("第二章 结论") +
          para("本章总结全文，内容足够长，用作正文段落的示例文字。") + h1("参考文献") +
          para("[1] 张三. 书名[M]. 北京: 出版社, 2019.");
  if (l.ack_section) body += section_end(kWordDefault);
  body += h1("致谢") + para("感谢导师的指导。");
  return testing::DocxBuilder()
      .styles(kStyles)
      .body(body)
      .sect_pr(sect(kWordDefault, false))
      .write(testing::scratch_dir("body_sections") / (std::string(l.name) + ".docx"));
}

// The margin findings of a check, and whether margins were compared at all.
std::vector<std::string> margin_findings(const fs::path& p, bool* compared = nullptr) {
  docxutils::Thesis t = docxutils::load_thesis(p);
  const format_checker::Diagnosis d = format_checker::_diagnose(t, kProfile);
  if (compared) *compared = d.compared.kinds.count("页边距") > 0;
  std::vector<std::string> out;
  for (const auto& i : d.all)
    if (text::starts_with(i.msg, "页边距")) out.push_back(i.msg);
  return out;
}

// The findings that name a section before the first chapter.
std::vector<std::string> front_findings(const fs::path& p) {
  const format_checker::Diagnosis d = format_checker::_diagnose(docxutils::load_thesis(p), kProfile);
  std::vector<std::string> out;
  for (const auto& i : d.all)
    if (text::contains(i.msg, "在第一章之前")) out.push_back(i.msg);
  return out;
}

TEST(BodySections, EverySectionOfTheBodyIsFixedAndChecked) {
  // The body's sections, by their names in findings and records: the cover's, the front matter's
  // and the acknowledgements' own are none.
  const std::string cover = "某某大学硕士学位论文", first = "第一章 绪论", wide = "表 2-1 各方法的结果", last = "第二章 结论";
  for (const Layout& l : {Layout{"cover_ack_last", true, false}, Layout{"cover_ack_own", true, true},
                          Layout{"no_cover_ack_own", false, true}}) {
    SCOPED_TRACE(l.name);
    const fs::path src = build(l);
    const size_t k = l.cover_section ? 2 : 0;  // sections before the body's
    std::vector<std::string> names = {"第 " + std::to_string(k + 1) + " 节（自「" + (k ? first : cover) + "」起）",
                                      "第 " + std::to_string(k + 2) + " 节（横向，自「" + wide + "」起）",
                                      "第 " + std::to_string(k + 3) + " 节（自「" + last + "」起）"};
    if (l.ack_section) names.push_back("第 " + std::to_string(k + 4) + " 节（自「致谢」起）");

    // The check names each body section that differs: three sides each (top is within the
    // tolerance), on the paper's edges in the landscape one.
    const std::vector<std::string> before = margin_findings(src);
    EXPECT_EQ(before.size(), 3 * names.size());
    for (const std::string& n : names) {
      size_t found = 0;
      for (const std::string& m : before) found += m.find(n) != std::string::npos;
      EXPECT_EQ(found, 3u) << n;
    }
    EXPECT_THAT(before, ::testing::Contains("页边距左边应为 3.0cm（批注要求），" + names[1] +
                                            "上边距（横向页的上边即纸张左边）当前约 3.17cm，不符。"));
    for (const std::string& m : before)
      if (k) EXPECT_THAT(m, ::testing::Not(HasSubstr("某某大学")));
    // The front sections: each named once, as the author's to change.
    if (k) {
      const std::vector<std::string> front = front_findings(src);
      EXPECT_EQ(front.size(), 2u);
      EXPECT_THAT(front, ::testing::Contains(HasSubstr("第 1 节（自「" + cover + "」起）在第一章之前（封面/前置部分）")));
      EXPECT_THAT(front, ::testing::Contains(HasSubstr("第 2 节（自「摘要」起）在第一章之前")));
    }

    docxutils::Thesis t = docxutils::load_thesis(src);
    Json profile = kProfile;
    std::ostringstream err;
    const fs::path dst = src.parent_path() / ("fixed_" + src.filename().string());
    const auto res = headings_fix::fix(t, src, dst, profile,
                                       headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
    EXPECT_EQ(err.str(), "");
    // Each record names its section; all four sides of each differ by a twip or more.
    std::vector<std::string> records;
    for (const auto& c : res.applied)
      if (c.kind == "margin") records.push_back(c.text);
    EXPECT_EQ(records.size(), 4 * names.size());
    for (size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(text::starts_with(records[i], names[i / 4])) << records[i];
    EXPECT_THAT(records, ::testing::Contains(names[1] + "上边距（纸张左边）"));

    // The copy: the cover's sections as they were; each section from the first chapter's on
    // with the profile's margins on the paper's edges, the landscape one still landscape.
    docxutils::Thesis fixed = docxutils::load_thesis(dst);
    std::vector<pugi::xml_node> sects = xml::descendants(xml::child(fixed.root(), "w:body"), "w:sectPr");
    ASSERT_EQ(sects.size(), k + names.size());
    for (size_t i = 0; i < sects.size(); ++i) {
      const std::string want = i < k ? sect(kCover, false) : sect(kWanted, i == k + 1);
      EXPECT_EQ(xml::serialize_node(sects[i]), want) << i;
    }

    // Re-checked: margins compared, none differs; the front sections are still named.
    bool compared = false;
    EXPECT_TRUE(margin_findings(dst, &compared).empty());
    EXPECT_TRUE(compared);
    EXPECT_EQ(front_findings(dst).size(), k);
  }
}

// A picture wider than the portrait text fits the text of its own section: one in a landscape
// section keeps its 22 cm there (the paper's 29.7 cm less the bottom and top margins on that page's
// sides); one in a portrait section is scaled to 21.0 cm less the left and right.
TEST(BodySections, APictureFitsTheTextOfItsOwnSection) {
  auto pic = [](int id) {
    const std::string cx = std::to_string(22 * 360000), n = std::to_string(id);
    return R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:drawing><wp:inline><wp:extent cx=")" + cx +
           R"(" cy="3600000"/><wp:docPr id=")" + n + R"(" name="p"/><a:graphic><a:graphicData uri="x"><pic:pic><pic:spPr><a:xfrm><a:ext cx=")" +
           cx + R"(" cy="3600000"/></a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
  };
  const fs::path src = testing::DocxBuilder()
                           .styles(kStyles)
                           .body(para("某某大学硕士学位论文") + section_end(kCover) + h1("第一章 绪论") +
                                 para("本章介绍研究背景与意义，内容足够长，用作正文段落的示例文字。") + section_end(kWordDefault) +
                                 pic(1) + para("图 1-1 宽图") + section_end(kWordDefault, true) + h1("第二章 结论") + pic(2) +
                                 para("图 2-1 窄页上的宽图"))
                           .sect_pr(sect(kWordDefault, false))
                           .write(testing::scratch_dir("body_sections") / "pictures.docx");
  Json profile = kProfile;
  std::ostringstream err;
  const fs::path dst = src.parent_path() / "fixed_pictures.docx";
  headings_fix::fix(src, dst, profile, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
  const docxutils::Thesis fixed = docxutils::load_thesis(dst);
  std::vector<std::string> widths;
  for (pugi::xml_node e : xml::descendants(fixed.root(), "wp:extent")) widths.push_back(xml::attr(e, "cx").value_or(""));
  EXPECT_EQ(widths, (std::vector<std::string>{std::to_string(22 * 360000), std::to_string((11906 - 1701 - 1247) * 635)}));
}

}  // namespace
}  // namespace dorvane
