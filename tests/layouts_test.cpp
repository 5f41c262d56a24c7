// Layouts that real theses combine, crossed with each other: chapters in a style only the profile's
// heading map names, a reference list after each chapter, plain paragraphs after the last list, a
// landscape section for a wide table, acknowledgements before the list, Word-numbered entries, the
// plain paragraphs in the entries' own look, a chapter and a list inside content controls, the back
// matter in sections of its own. Each row goes through the profile reader, the check, the fix and the
// reference rewrite, which must read the same thesis: no paragraph outside an entry is lost or
// joined, chapter titles are headings, and every section from the first chapter's to the end gets
// the profile's margins, no two sides alike, on the paper's edges.
#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_profile/extract.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/fix.hpp"
#include "core/ref_reformat/writeback.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;

struct Layout {
  bool mapped = false;        // chapters in ChapTitle: no outline level, no number
  bool list_each = false;     // the first chapter ends with a list of its own
  bool plain_after = false;   // three body paragraphs after the last list
  bool landscape = false;     // a landscape section for a wide table in the middle of the body
  bool ack_before = false;    // 致谢 between the chapters and the last list
  bool word_numbered = false; // the last list's entries numbered by Word, not typed
  bool entry_look = false;    // the plain paragraphs after the last list in the entries' style, unindented
  bool in_controls = false;   // the second chapter and the last list's entries inside block content controls
  bool back_sections = false; // 致谢 and an appendix each in a section of its own, on other margins

  std::string name() const {
    std::string n;
    for (auto [on, tag] : {std::pair{mapped, "mapped"}, {list_each, "each"}, {plain_after, "plain"},
                           {landscape, "landscape"}, {ack_before, "ack"}, {word_numbered, "numbered"},
                           {entry_look, "entry_look"}, {in_controls, "controls"}, {back_sections, "back_sections"}})
      if (on) n += std::string(n.empty() ? "" : "_") + tag;
    return n.empty() ? "plain_layout" : n;
  }
};

const char* const kStyles =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="ChapTitle"><w:name w:val="章标题"/><w:basedOn w:val="Normal"/><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="RefEntry"><w:name w:val="参考文献条目"/><w:basedOn w:val="Normal"/><w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr><w:rPr><w:sz w:val="21"/></w:rPr></w:style>)";

const char* const kNumbering =
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="[%1]"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";

std::string sect(bool landscape) {
  return landscape
             ? R"(<w:sectPr><w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/><w:pgMar w:top="1797" w:right="1440" w:bottom="1797" w:left="1440" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)"
             : R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1797" w:bottom="1440" w:left="1797" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";
}

const char* const kIndent = R"(<w:ind w:firstLineChars="200"/>)";

std::string control(const std::string& inner) {
  return "<w:sdt><w:sdtPr><w:id w:val=\"7\"/></w:sdtPr><w:sdtContent>" + inner + "</w:sdtContent></w:sdt>";
}

struct Built {
  fs::path path;
  std::vector<bool> landscape;  // each section's orientation, in order
  std::vector<std::string> kept;   // every paragraph text outside the entries, in order
  std::vector<std::string> chapters;
  size_t entries = 0;
  size_t paragraphs = 0;
};

Built build(const Layout& l) {
  Built b;
  std::string body;
  auto keep = [&](const std::string& xml, const std::string& text) {
    body += xml;
    b.kept.push_back(text);
    ++b.paragraphs;
  };
  auto entry = [&](const std::string& xml) {
    body += xml;
    ++b.entries;
    ++b.paragraphs;
  };
  const std::string chap_style = l.mapped ? "ChapTitle" : "Heading1";
  auto chapter = [&](const std::string& title) {
    keep(para(title, chap_style), title);
    b.chapters.push_back(title);
  };
  auto prose = [&](const std::string& text) { keep(para(text, "", kIndent), text); };
  auto heading = [&](const char* t) { keep(para(t, chap_style), t); };
  auto section_end = [&](bool landscape) {
    keep("<w:p><w:pPr>" + sect(landscape) + "</w:pPr></w:p>", "");
    b.landscape.push_back(landscape);
  };

  keep(para("某某大学硕士学位论文"), "某某大学硕士学位论文");
  keep(para("摘要"), "摘要");
  prose("本文研究资源嗅探与流量分析的方法，提出一种新的检测框架并在真实数据上验证其效果。");
  // The front matter's own section: other margins, never the profile's business.
  section_end(false);
  chapter("研究现状分析");
  prose("研究现状分析这一部分的正文，介绍国内外的研究进展与存在的不足之处。");
  prose("现有方法在大规模流量下的性能仍有明显不足，需要进一步改进。");
  if (l.list_each) {
    heading("参考文献");
    entry(para("[1] 作者甲. 论文题目一[J]. 某学报, 2010, 3(2): 1-9.", "RefEntry"));
    entry(para("[2] 作者乙. 书名[M]. 北京: 某出版社, 2011.", "RefEntry"));
  }
  if (l.landscape) {
    section_end(false);
    body += "<w:tbl><w:tblPr/><w:tr><w:tc>" + para("宽表格") + "</w:tc></w:tr><w:tr><w:tc>" + para("数据") +
            "</w:tc></w:tr></w:tbl>";
    b.kept.push_back("宽表格");
    b.kept.push_back("数据");
    b.paragraphs += 2;
    section_end(true);
  }
  {
    const std::string before = body;
    body.clear();
    chapter("方法与实验设计");
    prose("方法与实验设计这一部分的正文，说明实验的数据来源与评价指标。");
    prose("实验在三台服务器上进行，每组实验重复五次取平均值。");
    body = before + (l.in_controls ? control(body) : body);
  }
  if (l.ack_before) {
    heading("致谢");
    prose("感谢导师的悉心指导。");
  }
  heading("参考文献");
  {
    const std::string before = body;
    body.clear();
    for (int k = 1; k <= 3; ++k) {
      const std::string text = "作者" + std::to_string(k) + ". 文献题目" + std::to_string(k) + "[J]. 某学报, 2020, 1(2): 3-4.";
      if (l.word_numbered)
        entry(para(text, "RefEntry", R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)"));
      else
        entry(para("[" + std::to_string(k) + "] " + text, "RefEntry"));
    }
    body = before + (l.in_controls ? control(body) : body);
  }
  if (l.plain_after)
    for (const char* t : {"本章的实验结果表明方法有效。", "后续工作将扩展到更多数据集。", "相关代码已经整理完毕。"}) {
      if (l.entry_look) keep(para(t, "RefEntry"), t);
      else prose(t);
    }
  if (!l.ack_before) {
    if (l.back_sections) section_end(false);
    heading("致谢");
    prose("感谢导师的悉心指导。");
  }
  if (l.back_sections) {
    section_end(false);
    heading("附录A 程序清单");
    prose("附录给出实验所用程序的主要部分。");
  }
  b.landscape.push_back(false);  // the document's last section
  b.path = testing::DocxBuilder()
               .styles(kStyles)
               .numbering(kNumbering)
               .body(body)
               .sect_pr(sect(false))
               .write(testing::scratch_dir("layouts_" + l.name()) / "thesis.docx");
  return b;
}

Json profile_of(const Layout& l) {
  Json p = Json::parse(R"({"spec": {"page": {"top_cm": 2.5, "bottom_cm": 2.0, "left_cm": 3.0, "right_cm": 2.2}},
                           "levels": {"1": {"zh_font": "黑体", "sz": 32, "size": "三号", "align": "center"},
                                      "body": {"zh_font": "宋体", "sz": 24, "size": "小四", "indent_chars": 2, "indent_type": "first"},
                                      "reference": {"zh_font": "宋体", "sz": 21, "size": "五号"}}})");
  p["headingStyles"]["1"] = {{"styleId", l.mapped ? "ChapTitle" : "Heading1"}, {"name", l.mapped ? "章标题" : "heading 1"}};
  docxutils::normalize_heading_styles(p);
  return p;
}

// The texts of the document's paragraphs, in order.
std::vector<std::string> texts_of(const fs::path& docx) {
  const docxutils::Thesis t = docxutils::load_thesis(docx);
  std::vector<std::string> out;
  for (const docxutils::Paragraph& p : t.paras) out.push_back(p.text);
  return out;
}

// `want` appears in `have` in order, each as a whole paragraph.
::testing::AssertionResult in_order(const std::vector<std::string>& want, const std::vector<std::string>& have) {
  size_t k = 0;
  for (const std::string& w : want) {
    while (k < have.size() && have[k] != w) ++k;
    if (k == have.size()) return ::testing::AssertionFailure() << "lost or changed: 「" << w << "」";
    ++k;
  }
  return ::testing::AssertionSuccess();
}

// The profile's margins in twips, top, bottom, left, right of the paper.
const char* const kPaper[] = {"1417", "1134", "1701", "1247"};

// The section's w:pgMar sides as the profile puts them: a landscape page's top lies on the paper's
// left, its left on the paper's bottom.
std::vector<std::string> wanted_sides(bool landscape) {
  return landscape ? std::vector<std::string>{kPaper[2], kPaper[3], kPaper[1], kPaper[0]}
                   : std::vector<std::string>{kPaper[0], kPaper[1], kPaper[2], kPaper[3]};
}

TEST(Layouts, EveryToolReadsTheSameThesisAndLosesNoText) {
  for (int bits = 0; bits < 512; ++bits) {
    // Every shape alone and in pairs with the others, every one of the first six's crossings.
    if (bits >= 64 && __builtin_popcount(static_cast<unsigned>(bits)) > 3) continue;
    const Layout l{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16), bool(bits & 32),
                   bool(bits & 64), bool(bits & 128), bool(bits & 256)};
    if (l.entry_look && !l.plain_after) continue;
    SCOPED_TRACE(l.name());
    const Built b = build(l);
    const Json profile = profile_of(l);

    // One reading under the profile: both chapter titles are headings of level 1 in the body, every
    // entry is one, and every section from the first chapter's on takes the profile's margins.
    {
      const docxutils::Thesis t = docxutils::load_thesis(b.path);
      const docxutils::Reading rd = docxutils::read_thesis(t, format_profile::reading_view(profile, t.styles));
      EXPECT_EQ(rd.ref_entries().size(), b.entries);
      for (const std::string& c : b.chapters)
        for (size_t i = 0; i < t.paras.size(); ++i)
          if (t.paras[i].text == c) {
            EXPECT_TRUE(rd.role(i) == docxutils::Role::chapter || rd.role(i) == docxutils::Role::body) << c;
            EXPECT_TRUE(rd.headings().chapter_title(i)) << c;
            EXPECT_EQ(rd.heading_level(i), 1) << c;
          }
      EXPECT_EQ(rd.all_sections().size(), b.landscape.size());
      EXPECT_EQ(rd.front_sections().size(), 1u);
      for (size_t i = 0; i < t.paras.size(); ++i)
        if (t.paras[i].text == "宽表格") EXPECT_TRUE(rd.section(i).landscape);
    }

    // The profile reader takes the list's sample from an entry.
    const Json read_back = format_profile::extract(b.path);
    for (const auto& ex : read_back.value("refExample", Json::array()))
      EXPECT_TRUE(text::contains(ex.get<std::string>(), "[")) << ex.dump();

    // The check counts the entries and judges no chapter as one.
    const format_checker::Diagnosis d = format_checker::_diagnose(b.path, profile);
    for (const auto& i : d.all)
      for (const std::string& c : b.chapters)
        EXPECT_FALSE(text::contains(i.msg, "参考文献条目") && text::contains(i.msg, c)) << i.msg;

    // The fix: chapter titles in the heading style, no text lost, every body section's margins.
    const fs::path fixed = b.path.parent_path() / "fixed.docx";
    std::ostringstream err;
    Json fix_profile = profile;
    headings_fix::fix(b.path, fixed, fix_profile, headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
    {
      const docxutils::Thesis t = docxutils::load_thesis(fixed);
      std::vector<std::string> texts;
      for (const docxutils::Paragraph& p : t.paras) {
        texts.push_back(p.text);
        for (const std::string& c : b.chapters)
          if (p.text == c) {
            EXPECT_EQ(p.style.value_or(""), l.mapped ? "ChapTitle" : "Heading1") << c;
            // A title, not body text: no first-line indent of the body's.
            EXPECT_FALSE(xml::attr(xml::child(xml::child(p.elem, "w:pPr"), "w:ind"), "w:firstLine")) << c;
          }
      }
      EXPECT_EQ(texts.size(), b.paragraphs);
      EXPECT_TRUE(in_order(b.kept, texts));
      // Every section from the first chapter's to the end: the profile's margins on the paper's
      // edges, each section keeping its orientation; the front matter's keeps its own.
      const std::vector<pugi::xml_node> sects = xml::descendants(t.root(), "w:sectPr");
      ASSERT_EQ(sects.size(), b.landscape.size());
      for (size_t k = 0; k < sects.size(); ++k) {
        const pugi::xml_node mar = xml::child(sects[k], "w:pgMar");
        std::vector<std::string> have;
        for (const char* side : {"w:top", "w:bottom", "w:left", "w:right"}) have.push_back(xml::attr(mar, side).value_or(""));
        const std::vector<std::string> front = {"1440", "1440", "1797", "1797"};
        EXPECT_EQ(have, k == 0 ? front : wanted_sides(b.landscape[k])) << "section " << k;
        EXPECT_EQ(xml::attr(xml::child(sects[k], "w:pgSz"), "w:orient") == "landscape", b.landscape[k]) << "section " << k;
      }
      // Re-checked: no section differs, the front matter's is named as the author's.
      const format_checker::Diagnosis again = format_checker::_diagnose(fixed, profile);
      for (const auto& i : again.all) EXPECT_FALSE(text::starts_with(i.msg, "页边距")) << i.msg;
    }

    // The reference rewrite: every paragraph outside an entry stays as it was.
    const fs::path rewritten = b.path.parent_path() / "refs.docx";
    std::ostringstream out, rerr;
    EXPECT_EQ(ref_reformat::main({"ref-reformat", b.path.string(), "-o", rewritten.string()}, out, rerr), 0);
    const std::vector<std::string> after = texts_of(rewritten);
    EXPECT_EQ(after.size(), b.paragraphs);
    EXPECT_TRUE(in_order(b.kept, after));
  }
}

}  // namespace
}  // namespace dorvane
