// Headings the document declares and sentences that only look like titles: an English chapter
// title in Heading 1 wider than thirty Chinese characters, a sentence that opens with a chapter's
// number next to the real title or at a chapter's end, a sentence in a heading style, and chapters
// whose number Word draws from the list numbering of their style. The check and the fix must read
// every title at its level and every sentence as body text, before the fix and in its copy.
#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/docxutils/toc.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;

const std::string kStyles =
    testing::style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", R"(<w:b/><w:sz w:val="44"/>)") +
    testing::style("Heading2", "heading 2", R"(<w:outlineLvl w:val="1"/>)") +
    testing::style("NumChap", "chapter numbered",
                   R"(<w:numPr><w:numId w:val="7"/></w:numPr><w:outlineLvl w:val="0"/>)", R"(<w:b/>)");

// Chapters numbered 「第%1章」 by the list their style carries.
const std::string kNumbering =
    R"(<w:abstractNum w:abstractNumId="3"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
    R"(<w:lvlText w:val="第%1章"/><w:suff w:val="space"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="7"><w:abstractNumId w:val="3"/></w:num>)";

Json profile() {
  Json p = Json::parse(R"({"levels": {"1": {"zh_font": "黑体", "sz": 32, "size": "三号", "align": "center"},
                                      "2": {"zh_font": "黑体", "sz": 28, "size": "四号"},
                                      "body": {"zh_font": "宋体", "sz": 24, "size": "小四", "indent_chars": 2,
                                               "indent_type": "first"}}})");
  p["headingStyles"]["1"] = {{"styleId", "Heading1"}, {"name", "heading 1"}};
  p["headingStyles"]["2"] = {{"styleId", "Heading2"}, {"name", "heading 2"}};
  docxutils::normalize_heading_styles(p);
  return p;
}

std::string prose(int k) { return para("这是第" + std::to_string(k) + "段正文，内容用于检查格式是否正确。"); }

struct Case {
  const char* name;
  std::string body;
  std::vector<std::string> headings;   // level-1 titles: a heading in the check and in the copy
  std::vector<std::string> sentences;  // body text: never a heading, in the check or the copy
  std::vector<std::string> demoted;    // a sentence in a heading style: the fix says so
};

std::vector<Case> cases() {
  const std::string intro = para("第1章 绪论", "Heading1") + prose(1) + prose(2);
  return {
      {"English titles wider than thirty letters",
       intro + para("CHAPTER 2 EXPERIMENTAL RESULTS AND ANALYSIS", "Heading1") + prose(3) +
           para("2.1 Background", "Heading2") + prose(4) + para("Chapter 3 Introduction to the Experiments", "Heading1") +
           prose(5) + para("Chapter 4 A Model of the Network", "Heading1") + prose(6),
       {"CHAPTER 2 EXPERIMENTAL RESULTS AND ANALYSIS", "Chapter 3 Introduction to the Experiments",
        "Chapter 4 A Model of the Network"},
       {},
       {}},
      {"a sentence under the title opens with its number",
       intro + para("第2章 系统设计", "Heading1") + para("第二章的正文，给出系统的结构与各模块的关系。") + prose(3),
       {"第2章 系统设计"},
       {"第二章的正文，给出系统的结构与各模块的关系。"},
       {}},
      {"a sentence above the title names the next chapter",
       para("第1章 绪论", "Heading1") + para("1.1 研究内容", "Heading2") + para("第二章介绍系统的总体设计。") +
           para("第2章 系统设计", "Heading1") + prose(3) + prose(4),
       {"第1章 绪论", "第2章 系统设计"},
       {"第二章介绍系统的总体设计。"},
       {}},
      {"a chapter's summary sentence at its end",
       intro + para("第2章 系统设计", "Heading1") + prose(3) + para("第二章小结：本章给出了系统的设计。") +
           para("第3章 系统实现", "Heading1") + prose(4),
       {"第2章 系统设计", "第3章 系统实现"},
       {"第二章小结：本章给出了系统的设计。"},
       {}},
      // Body text in a heading style: a body-length passage of several clauses.
      {"a sentence in a heading style",
       intro + para("第2章 系统设计", "Heading1") + prose(3) + para("本章介绍了系统的总体结构与各模块的关系，说明数据在模块之间如何流动，并给出接口。", "Heading1") +
           prose(4),
       {"第2章 系统设计"},
       {"本章介绍了系统的总体结构与各模块的关系，说明数据在模块之间如何流动，并给出接口。"},
       {"本章介绍了系统的总体结构与各模块的关系，说明数据在模块之间如何流动，并给出接口。"}},
  };
}

const docxutils::Paragraph* find(const docxutils::Thesis& t, const std::string& text) {
  for (const docxutils::Paragraph& p : t.paras)
    if (text::strip(p.text) == text) return &p;
  return nullptr;
}

// The check's findings that quote `text`: a heading rule names a heading level.
std::vector<std::string> findings_on(const fs::path& p, const std::string& text) {
  std::vector<std::string> out;
  const std::string head = text::slice(text, 0, 12);
  for (const auto& i : format_checker::_diagnose(p, profile()).all)
    if (text::contains(i.msg, head)) out.push_back(i.msg);
  return out;
}

TEST(HeadingShapes, DeclaredTitlesKeepTheirLevelAndSentencesStayBody) {
  const fs::path dir = testing::scratch_dir("heading_shapes");
  int n = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const fs::path src = testing::DocxBuilder()
                             .styles(kStyles)
                             .body(para("摘要", "Heading1") + para("本文研究一个系统的设计与实现。") + c.body)
                             .write(dir / ("case" + std::to_string(n++) + ".docx"));
    for (const std::string& t : c.headings)
      for (const std::string& m : findings_on(src, t)) EXPECT_FALSE(text::contains(m, "读作正文")) << m;
    // A sentence in a heading style is told as such, and judged by no heading's rule.
    for (const std::string& t : c.sentences)
      for (const std::string& m : findings_on(src, t))
        if (!text::contains(m, "读作正文")) EXPECT_FALSE(text::contains(m, "标题")) << m;

    const fs::path dst = src.parent_path() / ("fixed" + std::to_string(n) + ".docx");
    std::ostringstream err;
    Json p = profile();
    headings_fix::FixContext ctx;
    const auto res = headings_fix::fix(src, dst, p, ctx, err);
    for (const auto& ch : res.applied) {
      const std::string t = text::strip(ch.text);
      if (std::find(c.headings.begin(), c.headings.end(), t) != c.headings.end())
        EXPECT_NE(ch.kind, "body") << t;
      if (std::find(c.sentences.begin(), c.sentences.end(), t) != c.sentences.end())
        EXPECT_NE(ch.kind, "heading") << t;
      const bool told = ch.note && text::contains(*ch.note, docxutils::DEMOTED_HEADING);
      EXPECT_EQ(told, std::find(c.demoted.begin(), c.demoted.end(), t) != c.demoted.end()) << t;
    }

    const docxutils::Thesis fixed = docxutils::load_thesis(dst);
    for (const std::string& t : c.headings) {
      const docxutils::Paragraph* rec = find(fixed, t);
      ASSERT_NE(rec, nullptr) << t;
      EXPECT_EQ(docxutils::outline_level(fixed.fmt, rec->elem), 1) << t;
      const pugi::xml_node ppr = xml::child(rec->elem, "w:pPr");
      EXPECT_EQ(xml::attr(xml::child(ppr, "w:ind"), "w:firstLine").value_or("0"), "0") << t;
    }
    for (const std::string& t : c.sentences) {
      const docxutils::Paragraph* rec = find(fixed, t);
      ASSERT_NE(rec, nullptr) << t;
      EXPECT_EQ(docxutils::outline_level(fixed.fmt, rec->elem), std::nullopt) << t;
      bool listed = false;
      for (const std::string& m : findings_on(dst, t)) {
        // The check of the copy asks the advisor to confirm a heading the fix made body text.
        if (text::contains(m, docxutils::DEMOTED_HEADING)) {
          listed = true;
          continue;
        }
        EXPECT_FALSE(text::contains(m, "标题")) << m;
      }
      EXPECT_EQ(listed, std::find(c.demoted.begin(), c.demoted.end(), t) != c.demoted.end()) << t;
    }
  }
}

// Chapters 1 and 2 take their number from their style's list, chapter 3 is typed: the chapter
// span is whole, before the fix and in its copy.
TEST(HeadingShapes, ANumberWordDrawsCountsAsTyped) {
  const fs::path dir = testing::scratch_dir("heading_shapes_numbered");
  const fs::path src =
      testing::DocxBuilder()
          .styles(kStyles)
          .numbering(kNumbering)
          .body(para("摘要", "Heading1") + para("本文研究一个系统的设计与实现。") + para("绪论", "NumChap") + prose(1) +
                prose(2) + para("相关技术", "NumChap") + prose(3) + prose(4) +
                para("第3章 系统实现", "Heading1") + prose(5))
          .write(dir / "thesis.docx");
  auto missing = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& i : format_checker::_diagnose(p, profile()).all)
      if (text::contains(i.msg, "缺少第") || text::contains(i.msg, "不连续")) out.push_back(i.msg);
    return out;
  };
  EXPECT_EQ(missing(src), std::vector<std::string>{});
  const docxutils::Thesis t = docxutils::load_thesis(src);
  ASSERT_NE(find(t, "绪论"), nullptr);
  EXPECT_EQ(find(t, "绪论")->label, std::optional<std::string>("第1章"));
  EXPECT_EQ(find(t, "相关技术")->label, std::optional<std::string>("第2章"));

  const fs::path dst = dir / "fixed.docx";
  std::ostringstream err;
  Json p = profile();
  headings_fix::FixContext ctx;
  ctx.add_comments = false;
  headings_fix::fix(src, dst, p, ctx, err);
  EXPECT_EQ(missing(dst), std::vector<std::string>{});
}

}  // namespace
}  // namespace dorvane
