// A heading the fix gives the thesis's own heading style (Word's recent look: dark blue, keep with
// next, theme fonts) keeps the look it had where no requirement names it; a second fix of a fixed
// copy says how many of the first run's explanations it removed.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/text.hpp"
#include "base/zip.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/headings_fix/cli.hpp"
#include "core/headings_fix/fix.hpp"
#include "core/headings_fix/keep_looks.hpp"
#include "core/headings_fix/report_data.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix {
namespace {

namespace fs = std::filesystem;
using testing::para;
using testing::style;

constexpr const char* kBlue = R"(<w:color w:val="0F4761" w:themeColor="accent1" w:themeShade="BF"/>)";

std::string heading_def(int level, bool with_ns) {
  const std::string id = std::to_string(level);
  const std::string rpr = std::string(R"(<w:rFonts w:asciiTheme="majorHAnsi" w:hAnsiTheme="majorHAnsi" )"
                                      R"(w:eastAsiaTheme="majorEastAsia"/>)") +
                          (level == 3 ? "<w:i/>" : "") + kBlue + "<w:sz w:val=\"" + std::to_string(36 - 4 * level) + "\"/>";
  const std::string ppr = "<w:keepNext/><w:keepLines/><w:spacing w:before=\"360\" w:after=\"80\"/><w:outlineLvl w:val=\"" +
                          std::to_string(level - 1) + "\"/>";
  std::string s = style(id, "heading " + id, ppr, rpr, "paragraph", "a");
  if (with_ns) s.insert(s.find(' '), " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"");
  return s;
}

// Three black headings without a style, prose under each, in a thesis whose heading styles 「1」
// 「2」「3」 carry the blue look.
fs::path thesis_with_blue_styles(const fs::path& dir) {
  std::string styles = testing::kChineseStyles;
  for (int level = 1; level <= 3; ++level) styles += heading_def(level, false);
  const std::string prose = "本文研究论文格式的自动检查，并给出修改的依据与方法。";
  return testing::DocxBuilder()
      .body(para("第1章 绪论", "", "", "<w:b/><w:sz w:val=\"32\"/>") + para(prose) +
            para("1.1 研究背景", "", "", "<w:b/><w:sz w:val=\"28\"/>") + para(prose) +
            para("1.1.1 问题定义", "", "", "<w:b/><w:sz w:val=\"24\"/>") + para(prose))
      .styles(styles)
      .member("word/theme/theme1.xml", testing::kChineseTheme)
      .write(dir / "thesis.docx");
}

Json heading_levels() {
  Json p = Json::object();
  p["levels"]["1"] = {{"zh_font", "黑体"}, {"sz", 32}, {"bold", true}};
  p["levels"]["2"] = {{"zh_font", "黑体"}, {"sz", 28}, {"bold", true}};
  p["levels"]["3"] = {{"zh_font", "黑体"}, {"sz", 24}, {"bold", true}};
  return p;
}

// The school's own definitions of 「1」「2」「3」, blue too, replace the thesis's.
Json school_styles() {
  Json p = heading_levels();
  for (int level = 1; level <= 3; ++level)
    p["headingStyles"][std::to_string(level)] = {{"level", level},
                                                 {"styleId", std::to_string(level)},
                                                 {"name", "heading " + std::to_string(level)},
                                                 {"xml", heading_def(level, true)}};
  return p;
}

TEST(KeepLooks, HeadingsGivenABlueStyleStayAsTheyLooked) {
  const fs::path dir = testing::scratch_dir("keep-looks-blue");
  const fs::path src = thesis_with_blue_styles(dir);
  const struct {
    const char* name;
    Json profile;
  } cases[] = {{"general rules", Json()}, {"levels only", heading_levels()}, {"school's styles", school_styles()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json profile = c.profile;
    std::ostringstream err;
    const fs::path dst = dir / (std::string(c.name) + ".docx");
    fix(src, dst, profile, FixContext{.modify = true, .add_comments = false, .author = ""}, err);
    const docxutils::Thesis t = docxutils::load_thesis(dst);
    int headings = 0;
    for (pugi::xml_node p : xml::descendants(t.root(), "w:p")) {
      const std::string txt = docxutils::para_text(p);
      if (text::contains(txt, "本文")) continue;
      SCOPED_TRACE(txt);
      // The fix did give the heading the thesis's heading style: that is what brings the blue.
      const std::map<std::string, int> level = {{"第1章 绪论", 1}, {"1.1 研究背景", 2}, {"1.1.1 问题定义", 3}};
      ASSERT_TRUE(level.count(txt));
      ASSERT_EQ(docxutils::outline_level(t.fmt, p), level.at(txt));
      ++headings;
      const std::vector<pugi::xml_node> pprs = docxutils::ppr_chain(t.fmt, p);
      for (const char* k : {"w:keepNext", "w:keepLines"})
        EXPECT_EQ(docxutils::shown_prop(docxutils::nearest_prop(pprs, k)), "") << k;
      for (pugi::xml_node r : docxutils::text_runs(p)) {
        const std::vector<pugi::xml_node> chain = docxutils::run_rpr_chain(t.fmt, p, r);
        for (const char* k : {"w:color", "w:i"}) EXPECT_EQ(docxutils::shown_prop(docxutils::nearest_prop(chain, k)), "") << k;
        // The requirement names the Chinese font alone: the digits keep the thesis's Latin font.
        if (docxutils::run_shows_latin_font(r))
          EXPECT_EQ(docxutils::effective_run(t.fmt, p, r).ascii.value_or("-"), "Times New Roman");
      }
    }
    EXPECT_EQ(headings, 3);
  }
}

// The program's own comments in `docx`.
long long own_comments(const fs::path& docx) {
  const zip::Reader z(docx);
  if (!z.has("word/comments.xml")) return 0;
  const std::string part = z.read("word/comments.xml");
  long long n = 0;
  for (size_t at = part.find("<w:comment "); at != std::string::npos; at = part.find("<w:comment ", at + 1)) ++n;
  return n;
}

TEST(KeepLooks, SecondFixSaysWhatItRemoved) {
  const fs::path dir = testing::scratch_dir("keep-looks-second");
  const fs::path src = thesis_with_blue_styles(dir);
  const fs::path once = dir / "once.docx", twice = dir / "twice.docx", thrice = dir / "thrice.docx";
  std::ostringstream out1, out2, out3, err;
  ASSERT_EQ(main({"headings-fix", src.string(), once.string()}, out1, err), 0) << err.str();
  const long long first = own_comments(once);
  ASSERT_GT(first, 0);
  EXPECT_EQ(out1.str().find("已删除上次修正"), std::string::npos);  // nothing to remove the first time
  ASSERT_EQ(main({"headings-fix", once.string(), twice.string(), "--report", (dir / "twice-report.docx").string()},
                 out2, err),
            0)
      << err.str();
  const std::string said = "已删除上次修正时本程序添加的 " + std::to_string(first) + " 条说明批注";
  EXPECT_NE(out2.str().find(said), std::string::npos) << out2.str();
  EXPECT_NE(out2.str().find("仍保留在文档中"), std::string::npos);
  // The change report says it too.
  Json none;
  const FixResult res =
      fix(once, thrice, none, FixContext{.modify = true, .add_comments = true, .author = ""}, err);
  EXPECT_EQ(res.style_info.removed_comments, first);
  const ReportData d = _build_report_data(res.applied, res.low_conf, res.skipped_residue, res.style_info);
  bool reported = false;
  for (const std::string& line : d.summary) reported = reported || text::contains(line, said);
  EXPECT_TRUE(reported);
}

// Runs of one paragraph under different character styles each keep what they showed when the
// paragraph is given a style that colours its text: the look below a run's own properties depends
// on its character style as well as on the paragraph's.
TEST(KeepLooks, EachRunKeepsItsOwnCharacterStylesLook) {
  const std::string ns = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
  docxutils::DocFormat f = docxutils::doc_format(
      xml::parse("<w:styles" + ns + ">" + style("Body", "Body") +
                     style("Green", "Green", "", R"(<w:color w:val="00FF00"/>)") +
                     style("Red", "Red", "", R"(<w:i/><w:color w:val="FF0000"/>)", "character") +
                     style("Under", "Under", "", R"(<w:u w:val="single"/>)", "character") + "</w:styles>",
                 "word/styles.xml"),
      std::nullopt, std::nullopt);
  xml::Document doc = xml::parse(
      "<w:document" + ns + R"(><w:body><w:p><w:pPr><w:pStyle w:val="Body"/></w:pPr>)"
      R"(<w:r><w:rPr><w:rStyle w:val="Red"/></w:rPr><w:t>红字</w:t></w:r>)"
      R"(<w:r><w:t>黑字</w:t></w:r>)"
      R"(<w:r><w:rPr><w:rStyle w:val="Under"/></w:rPr><w:t>下划线</w:t></w:r></w:p></w:body></w:document>)",
      "word/document.xml");
  const pugi::xml_node p = xml::first_descendant(doc.root(), "w:p");
  auto shown = [&](const char* prop) {
    std::vector<std::string> out;
    for (pugi::xml_node r : docxutils::text_runs(p))
      out.push_back(docxutils::shown_prop(docxutils::nearest_prop(docxutils::run_rpr_chain(f, p, r), prop)));
    return out;
  };
  const auto colour = shown("w:color"), italic = shown("w:i"), underline = shown("w:u");
  const ShownLooks before = read_shown(f, {p});
  xml::set_attr(xml::child(xml::child(p, "w:pPr"), "w:pStyle"), "w:val", "Green");
  ASSERT_NE(shown("w:color"), colour);  // the new style alone would colour the plain runs green
  keep_shown(before, f, nullptr);
  EXPECT_EQ(shown("w:color"), colour);
  EXPECT_EQ(shown("w:i"), italic);
  EXPECT_EQ(shown("w:u"), underline);
}

}  // namespace
}  // namespace dorvane::headings_fix
